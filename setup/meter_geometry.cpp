#include "meter_geometry.h"

#include <cmath>

MeterGeometry MeterGeometryOf(const PixelRect& frame, const PixelRect& page, std::int32_t borderX,
                              std::int32_t captionY, std::int32_t borderY)
{
    MeterGeometry g{};
    g.MeterRect.left = frame.left - page.left - borderX;
    g.MeterRect.top = frame.top - page.top - captionY - borderY;
    g.MeterRect.right = frame.right - page.left - borderX - 4;
    g.MeterRect.bottom = frame.bottom - page.top - captionY - borderY - 4;
    g.TextX = (g.MeterRect.right - g.MeterRect.left) / 2 + g.MeterRect.left - 10;
    g.TextY = (g.MeterRect.bottom - g.MeterRect.top) / 2 + g.MeterRect.top - 8;
    g.Width = g.MeterRect.right - g.MeterRect.left + 1;
    return g;
}

std::int32_t MeterBoundary(const MeterGeometry& geometry, std::int32_t done, std::int32_t total)
{
    const double fraction = static_cast<double>(done) / total;
    return geometry.MeterRect.left + static_cast<std::int32_t>(std::lrint(fraction * geometry.Width));
}

std::int32_t MeterPercent(std::int32_t done, std::int32_t total)
{
    const double fraction = static_cast<double>(done) / total;
    return static_cast<std::int32_t>(std::lrint(fraction * 100));
}
