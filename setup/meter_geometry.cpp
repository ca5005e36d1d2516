/*
 * Turns screen rectangles into client positions for the bar and its text, and progress into a
 * pixel boundary and a percentage.
 */
#include "meter_geometry.h"

#include <cmath>

MeterGeometry MeterGeometryOf(const PixelRect& frame, const PixelRect& page, std::int32_t borderX,
                              std::int32_t captionY, std::int32_t borderY)
{
    MeterGeometry g{};
    // With frame.Left 110, page.Left 100 and a border of 1, the bar starts at client x 9.
    g.MeterRect.Left = frame.Left - page.Left - borderX;
    g.MeterRect.Top = frame.Top - page.Top - captionY - borderY;
    g.MeterRect.Right = frame.Right - page.Left - borderX - 4;
    g.MeterRect.Bottom = frame.Bottom - page.Top - captionY - borderY - 4;
    g.TextX = (g.MeterRect.Right - g.MeterRect.Left) / 2 + g.MeterRect.Left - 10;
    g.TextY = (g.MeterRect.Bottom - g.MeterRect.Top) / 2 + g.MeterRect.Top - 8;
    g.Width = g.MeterRect.Right - g.MeterRect.Left + 1;
    return g;
}

std::int32_t MeterBoundary(const MeterGeometry& geometry, std::int32_t done, std::int32_t total)
{
    // Dividing as double keeps the fraction that integer division would drop. With Left 9 and
    // Width 197, half done gives 98.5, rounded to 98, so x is 107.
    const double fraction = static_cast<double>(done) / total;
    return geometry.MeterRect.Left + static_cast<std::int32_t>(std::lrint(fraction * geometry.Width));
}

std::int32_t MeterPercent(std::int32_t done, std::int32_t total)
{
    const double fraction = static_cast<double>(done) / total;
    return static_cast<std::int32_t>(std::lrint(fraction * 100));
}
