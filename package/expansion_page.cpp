#include "expansion_page.h"
INT_PTR CALLBACK ProgressPageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
void StagingFileReader(std::uint8_t*, std::uint16_t, std::uint16_t& delivered) { delivered = 0; }
void MainFileWriter(const std::uint8_t*, std::uint16_t count, std::uint16_t& taken) { taken = count; }
