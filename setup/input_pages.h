#pragma once
// The three input pages (Main, License, Group) and the helpers every page shares.
// Each procedure returns FALSE for every message; the pages set the focus themselves.

#include <windows.h>

#include <string>

INT_PTR CALLBACK MainPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK LicensePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK GroupPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// Moves the window so that it is centred on the screen; its size stays.
void CentreOnScreen(HWND window);
// Asks "Exit Quillmark" whether to stop; true on Yes.
bool ConfirmExit();
// Creates the destination directory (last component only) and makes it current;
// on success DestDir is the full path of that directory, and CreatedDestination says
// whether this call created it. An installation there that a killed run left half
// placed is then finished or undone (RecoverInterruptedPlacement), before anything
// else; a recovery that fails raises.
bool EnterDestination(const std::string& path);
