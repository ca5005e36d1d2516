#pragma once
// The whole screen as seen through the screen device context.

#include <windows.h>

#include <string>

// Saves the screen as a 24-bit bottom-up .bmp file; false when it cannot be written.
bool SaveScreenBitmap(const std::string& path);

// A checksum of the screen's pixels, to tell when the picture has settled.
unsigned long ScreenChecksum();

// How many pixels of the screen area differ from the icon drawn at its own size at
// the area's top left on the colour of the area's top-left pixel.
long IconDifference(const RECT& area, HICON icon);

// The colour of one screen pixel as 0xRRGGBB, or -1 outside the screen.
long ScreenPixel(int x, int y);
