#pragma once
// The arithmetic of the progress meter, free of Windows: where the bar and its text
// go inside the page's frame control, the percentage, and where red gives way to white.

#include <cstdint>

// A rectangle in pixels, as Windows gives it (right and bottom exclusive).
struct PixelRect {
    std::int32_t Left, Top, Right, Bottom;
};

struct MeterGeometry {
    PixelRect MeterRect;  // the bar, in pixels of the page's client area
    std::int32_t Width;   // right - left + 1
    std::int32_t TextX, TextY;
};

// The bar 2 pixels inside the frame (screen rectangle) of a page (screen rectangle)
// with a modal frame, given the border widths and the caption height.
MeterGeometry MeterGeometryOf(const PixelRect& frame, const PixelRect& page, std::int32_t borderX,
                              std::int32_t captionY, std::int32_t borderY);

// The x where the red block of done / total ends and the white block begins; nothing
// is clamped, so done > total reaches past the bar.
std::int32_t MeterBoundary(const MeterGeometry& geometry, std::int32_t done, std::int32_t total);

// done / total * 100, rounded to the nearest integer, halves to even; total > 0.
std::int32_t MeterPercent(std::int32_t done, std::int32_t total);
