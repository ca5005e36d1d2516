#include "gathering_page.h"
INT_PTR CALLBACK IProgressPageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
