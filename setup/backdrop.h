#pragma once
// The borderless full-screen backdrop behind every page: gradient, title with its
// shadow, logo and notice, painted again in full at every WM_PAINT.

#include <windows.h>

#include <cstdint>

LRESULT CALLBACK BackdropWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PaintBackdrop();
std::uint8_t MinByte(std::uint8_t a, std::uint8_t b);
std::uint8_t MaxByte(std::uint8_t a, std::uint8_t b);
