/*
 * Checks the arithmetic of a vertical colour gradient and of the shadow behind a title, with
 * nothing drawn. The gradient tests gather the colour of each row through RowColours and compare
 * it with values worked out by hand. The title tests run tables of colours through the luminance
 * and through the black or white shadow chosen from it. Colours are integers with red in the
 * lowest byte, then green, then blue, so 0xFF0000 is blue.
 */
#include "setup/backdrop_colours.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<std::uint32_t> RowColours(std::uint32_t top, std::uint32_t bottom, std::int32_t height)
{
    std::vector<std::uint32_t> rows;
    ForEachGradientRow(ChannelsOf(top), ChannelsOf(bottom), height, [&](std::int32_t y, std::uint32_t colour) {
        // Rows must arrive from 0 upwards with none skipped or repeated, since the tests below use
        // the index in the vector as the row number.
        EXPECT_EQ(y, static_cast<std::int32_t>(rows.size()));
        rows.push_back(colour);
    });
    return rows;
}

constexpr std::uint32_t Blue = 0xFF0000, Black = 0x000000, Yellow = 0x00FFFF;

TEST(MinMaxByte, CompareUnsigned)
{
    EXPECT_EQ(MinByte(255, 0), 0);
    EXPECT_EQ(MaxByte(255, 0), 255);
    EXPECT_EQ(MinByte(128, 127), 127);  // 128 is not negative
    EXPECT_EQ(MaxByte(128, 127), 128);
    EXPECT_EQ(MinByte(7, 7), 7);
    EXPECT_EQ(MaxByte(7, 7), 7);
}

TEST(Gradient, StepsAreTheLargestChannelDistance)
{
    EXPECT_EQ(GradientSteps(ChannelsOf(Blue), ChannelsOf(Black)), 255);
    EXPECT_EQ(GradientSteps(ChannelsOf(0x102030), ChannelsOf(0x102030)), 0);
    // Blue moves by only 10 here, so the 15 of red decides.
    EXPECT_EQ(GradientSteps(ChannelsOf(0x0A00FF), ChannelsOf(0x0000F0)), 15);  // red 255 -> 240
    EXPECT_EQ(GradientSteps(ChannelsOf(0x000001), ChannelsOf(0x0000FF)), 254);
}

// 768 / 255 is 3 in whole numbers, so the 255 steps take 765 rows and the remaining 3 keep the
// target colour.
TEST(Gradient, BlueToBlackOn768RowsHasBandsOfThreeAndThreeBlackRows)
{
    const auto rows = RowColours(Blue, Black, 768);
    // Fatal, because the loops below index up to row 767.
    ASSERT_EQ(rows.size(), 768u);
    for (std::int32_t y = 0; y < 765; ++y)
        ASSERT_EQ(rows[y], static_cast<std::uint32_t>(255 - y / 3) << 16) << "row " << y;
    EXPECT_EQ(rows[762], 0x010000u);
    for (std::int32_t y = 765; y < 768; ++y)
        EXPECT_EQ(rows[y], Black) << "row " << y;
}

// 480 / 255 gives bands of a single row. The remainder is not spread over the height but stays
// black at the bottom.
TEST(Gradient, BlueToBlackOn480RowsReachesBlackAfter255Rows)
{
    const auto rows = RowColours(Blue, Black, 480);
    for (std::int32_t y = 0; y < 255; ++y)
        ASSERT_EQ(rows[y], static_cast<std::uint32_t>(255 - y) << 16) << "row " << y;
    for (std::int32_t y = 255; y < 480; ++y)
        ASSERT_EQ(rows[y], Black) << "row " << y;
}

// The single band is as high as the whole area, so the bottom colour never shows.
TEST(Gradient, OneStepHappensOnlyAfterTheLastRow)
{
    const auto rows = RowColours(0x000001, Black, 768);
    for (std::uint32_t colour : rows)
        ASSERT_EQ(colour, 0x000001u);
}

// 100 / 255 is 0 in whole numbers, yet each row still moves by one step. The last row has had 99
// steps and ends at blue 156.
TEST(Gradient, MoreStepsThanRowsMovesEveryRowAndStopsShort)
{
    const auto rows = RowColours(Blue, Black, 100);
    EXPECT_EQ(rows[0], 0xFF0000u);
    EXPECT_EQ(rows[1], 0xFE0000u);
    EXPECT_EQ(rows[99], static_cast<std::uint32_t>(255 - 99) << 16);
}

TEST(Gradient, ChannelsMoveTogetherAndStopAtTheirTargets)
{
    // red 10 -> 12 (up), green 200 -> 0 (down), blue 255 -> 250 (down); 200 steps on
    // 400 rows: bands of 2.
    const std::uint32_t top = 10 | 200 << 8 | 255u << 16, bottom = 12 | 0 << 8 | 250u << 16;
    // Each channel moves by 1 per band until it meets its own target. Row 10 is band 5, where red
    // has rested at 12 since band 2 and blue has just reached 250. Row 399 is band 199, so green
    // ends at 1, not 0.
    const auto rows = RowColours(top, bottom, 400);
    struct Case {
        std::int32_t Row;
        std::uint32_t Colour;
    } cases[] = {
        {0, top},
        {1, top},
        {2, 11 | 199 << 8 | 254u << 16},
        {4, 12 | 198 << 8 | 253u << 16},
        {10, 12 | 195 << 8 | 250u << 16},
        {12, 12 | 194 << 8 | 250u << 16},
        {398, 12 | 1 << 8 | 250u << 16},
        {399, 12 | 1 << 8 | 250u << 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rows[c.Row], c.Colour) << "row " << c.Row;
}

// A channel already at its target must stay there: one more step would wrap 255 to 0 or 0 to 255.
TEST(Gradient, StepTowardsAtTheEndsOfTheByteRange)
{
    const GradientColour up = StepTowards({254, 0, 255}, {255, 1, 255});
    EXPECT_EQ(up.R, 255);
    EXPECT_EQ(up.G, 1);
    EXPECT_EQ(up.B, 255);
    const GradientColour down = StepTowards({1, 255, 0}, {0, 0, 0});
    EXPECT_EQ(down.R, 0);
    EXPECT_EQ(down.G, 254);
    EXPECT_EQ(down.B, 0);
}

// The fractions beside the cases follow from 0.30 red + 0.59 green + 0.11 blue, as in 0.30 * 35 +
// 0.59 * 200 = 128.5.
TEST(TitleShadow, LuminanceRoundsHalvesToEven)
{
    struct Case {
        std::uint32_t Colour;
        std::int32_t Luminance;
    } cases[] = {
        {Yellow, 227},    // 226.95
        {Blue, 28},       // 28.05
        {0x0000FF, 76},   // red 255: 76.5, down to even
        {0x00C823, 128},  // red 35, green 200: 128.5, down to even
        {0x009682, 128},  // red 130, green 150: 127.5, up to even
        {0x00D800, 127},  // green 216: 127.44
        {0x00D900, 128},  // green 217: 128.03
        {0xFFFFFF, 255}, {0x000000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TitleLuminance(c.Colour), c.Luminance) << std::hex << c.Colour;
}

// Black starts at a rounded luminance of 128. The rounding comes first: 127.5 compared unrounded
// with 128 would give white.
TEST(TitleShadow, BlackBehindLightTitlesWhiteBehindDarkOnes)
{
    struct Case {
        std::uint32_t Title;
        std::uint32_t Shadow;
    } cases[] = {
        {Yellow, Black},       // 227
        {Blue, 0xFFFFFF},      // 28
        {0x00D800, 0xFFFFFF},  // 127
        {0x00D900, Black},     // 128
        {0x009682, Black},     // 127.5 rounds to 128
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShadowColourFor(c.Title), c.Shadow) << std::hex << c.Title;
}

}  // namespace
