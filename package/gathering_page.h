#pragma once
// The gathering page: reads the trailer and joins the volumes into the staging file.

#include <windows.h>

#include <cstdint>

constexpr std::int32_t PackedSize = 1330000;  // the expected total size of the volumes

INT_PTR CALLBACK IProgressPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
