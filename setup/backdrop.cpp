#include "backdrop.h"
LRESULT CALLBACK BackdropWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }
void PaintBackdrop() {}
std::uint8_t MinByte(std::uint8_t a, std::uint8_t b) { return a < b ? a : b; }
std::uint8_t MaxByte(std::uint8_t a, std::uint8_t b) { return a > b ? a : b; }
