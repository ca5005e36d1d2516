#pragma once
// The whole screen as seen through the screen device context.

#include <windows.h>

#include <string>

// Saves the screen as a 24-bit bottom-up .bmp file; false when it cannot be written.
bool SaveScreenBitmap(const std::string& path);

// The colour of one screen pixel as 0xRRGGBB, or -1 outside the screen.
long ScreenPixel(int x, int y);
