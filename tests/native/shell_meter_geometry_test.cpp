#include "setup/meter_geometry.h"

#include <gtest/gtest.h>

namespace {

TEST(MeterPercent, RoundsHalvesToEvenAndClampsNothing)
{
    struct Case {
        std::int32_t Done, Total, Percent;
    } cases[] = {
        {0, 100, 0},
        {100, 100, 100},
        {250, 100, 250},
        {1, 3, 33},
        {2, 3, 67},
        {1, 8, 12},   // 12.5
        {3, 8, 38},   // 37.5
        {1, 200, 0},  // 0.5
        {3, 200, 2},  // 1.5
        {5, 200, 2},  // 2.5
        {1330000, 1330000, 100},
        {2660000, 1330000, 200},
        {2147483647, 2147483647, 100},
        {1, 2147483647, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeterPercent(c.Done, c.Total), c.Percent) << c.Done << " of " << c.Total;
}

// A page at (200, 100)-(500, 220) on the screen whose frame control lies at
// (250, 160)-(496, 180), with 1-pixel borders and an 18-pixel caption.
MeterGeometry SampleGeometry()
{
    return MeterGeometryOf({250, 160, 496, 180}, {200, 100, 500, 220}, 1, 18, 1);
}

TEST(MeterGeometry, BarAndTextFromTheFrameAndTheMetrics)
{
    const MeterGeometry g = SampleGeometry();
    EXPECT_EQ(g.MeterRect.Left, 49);
    EXPECT_EQ(g.MeterRect.Top, 41);
    EXPECT_EQ(g.MeterRect.Right, 291);
    EXPECT_EQ(g.MeterRect.Bottom, 57);
    EXPECT_EQ(g.Width, 243);
    EXPECT_EQ(g.TextX, 160);  // 242 / 2 + 49 - 10
    EXPECT_EQ(g.TextY, 41);   // 16 / 2 + 41 - 8
}

TEST(MeterGeometry, TextHalvingTruncatesTowardZero)
{
    // A frame narrower than the bar's inset: right - left is -3, halved to -1.
    const MeterGeometry g = MeterGeometryOf({250, 160, 251, 163}, {200, 100, 500, 220}, 1, 18, 1);
    EXPECT_EQ(g.MeterRect.Right - g.MeterRect.Left, -3);
    EXPECT_EQ(g.TextX, -1 + g.MeterRect.Left - 10);
    EXPECT_EQ(g.MeterRect.Bottom - g.MeterRect.Top, -1);
    EXPECT_EQ(g.TextY, 0 + g.MeterRect.Top - 8);
}

TEST(MeterGeometry, BoundaryOfTheRedBlock)
{
    const MeterGeometry g = SampleGeometry();  // left 49, width 243
    struct Case {
        std::int32_t Done, Total, X;
    } cases[] = {
        {0, 7, 49},    // nothing red
        {7, 7, 292},   // right + 1: all red
        {1, 2, 171},   // 121.5 up to even 122
        {3, 2, 413},   // 364.5 down to even 364, past the bar
        {14, 7, 535},  // twice the width
        {1, 243, 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeterBoundary(g, c.Done, c.Total), c.X) << c.Done << " of " << c.Total;
}

}  // namespace
