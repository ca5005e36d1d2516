#include "input_pages.h"
INT_PTR CALLBACK MainPageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
INT_PTR CALLBACK LicensePageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
INT_PTR CALLBACK GroupPageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
void CentreOnScreen(HWND) {}
bool ConfirmExit() { return false; }
bool EnterDestination(const std::string&) { return false; }
