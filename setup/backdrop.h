#pragma once
// The borderless full-screen backdrop behind every page: gradient, title with its
// shadow, logo and notice, painted again in full at every WM_PAINT.

#include "backdrop_colours.h"  // MinByte, MaxByte

#include <windows.h>

LRESULT CALLBACK BackdropWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PaintBackdrop();
