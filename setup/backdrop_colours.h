#pragma once
// The colour arithmetic of the backdrop, free of Windows: the gradient's row colours
// and the title's shadow. Colours are COLORREF words, 0x00BBGGRR.

#include <cstdint>

// The smaller and the larger of two bytes, compared unsigned.
std::uint8_t MinByte(std::uint8_t a, std::uint8_t b);
std::uint8_t MaxByte(std::uint8_t a, std::uint8_t b);

// The three channels of a colour.
struct GradientColour {
    std::uint8_t R, G, B;
};

GradientColour ChannelsOf(std::uint32_t colour);
std::uint32_t ColourOf(GradientColour channels);

// The largest channel difference: the number of one-unit steps from top to bottom.
std::int32_t GradientSteps(GradientColour top, GradientColour bottom);

// Moves each channel one unit toward its target (R, then G, then B).
GradientColour StepTowards(GradientColour current, GradientColour target);

// Calls paintRow(y, colour) for every row y from 0 to height - 1, top to bottom.
// The rows are grouped in bands of height / steps rows (every row its own band when
// that is 0); the colour moves one step after each band and stays at the bottom
// colour once it has reached it. Needs GradientSteps(top, bottom) > 0.
template <typename PaintRow>
void ForEachGradientRow(GradientColour top, GradientColour bottom, std::int32_t height, PaintRow paintRow)
{
    const std::int32_t band = height / GradientSteps(top, bottom);
    GradientColour colour = top;
    std::int32_t count = 0;
    for (std::int32_t y = 0; y < height; ++y) {
        paintRow(y, ColourOf(colour));
        ++count;
        if (count >= band) {
            count = 0;
            colour = StepTowards(colour, bottom);
        }
    }
}

// 0.3 R + 0.59 G + 0.11 B, rounded to the nearest integer, halves to even.
std::int32_t TitleLuminance(std::uint32_t colour);

// Black behind a light title (luminance 128 or more), white behind a dark one.
std::uint32_t ShadowColourFor(std::uint32_t titleColour);
