/*
 * Works out colours one byte-sized channel at a time. A colour word is split into channels, moved
 * toward its target by repeated single steps and packed again for painting. Nothing is kept
 * between calls, so the caller carries the current colour from step to step.
 */
#include "backdrop_colours.h"

#include <cmath>
#include <cstdlib>

std::uint8_t MinByte(std::uint8_t a, std::uint8_t b)
{
    return a < b ? a : b;
}

std::uint8_t MaxByte(std::uint8_t a, std::uint8_t b)
{
    return a > b ? a : b;
}

GradientColour ChannelsOf(std::uint32_t colour)
{
    return {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
            static_cast<std::uint8_t>(colour >> 16)};
}

std::uint32_t ColourOf(GradientColour channels)
{
    return channels.R | static_cast<std::uint32_t>(channels.G) << 8 | static_cast<std::uint32_t>(channels.B) << 16;
}

static std::uint8_t Distance(std::uint8_t a, std::uint8_t b)
{
    // The bytes are subtracted as int, so 0 - 255 is -255 rather than a wrapped byte, and its
    // absolute value still fits a byte.
    return static_cast<std::uint8_t>(std::abs(a - b));
}

std::int32_t GradientSteps(GradientColour top, GradientColour bottom)
{
    return MaxByte(MaxByte(Distance(top.R, bottom.R), Distance(top.G, bottom.G)), Distance(top.B, bottom.B));
}

static std::uint8_t ChannelStep(std::uint8_t channel, std::uint8_t target)
{
    // A channel below its target is at most 254, so adding 1 cannot wrap.
    if (channel < target)
        return MinByte(255, static_cast<std::uint8_t>(channel + 1));
    if (channel > target)
        return MaxByte(0, static_cast<std::uint8_t>(channel - 1));
    return channel;
}

GradientColour StepTowards(GradientColour current, GradientColour target)
{
    current.R = ChannelStep(current.R, target.R);
    current.G = ChannelStep(current.G, target.G);
    current.B = ChannelStep(current.B, target.B);
    return current;
}

std::int32_t TitleLuminance(std::uint32_t colour)
{
    const GradientColour c = ChannelsOf(colour);
    return static_cast<std::int32_t>(std::lrint(0.3 * c.R + 0.59 * c.G + 0.11 * c.B));
}

std::uint32_t ShadowColourFor(std::uint32_t titleColour)
{
    // Yellow 0x0000FFFF has luminance 227 and so gets a black shadow.
    return TitleLuminance(titleColour) >= 128 ? 0x000000 : 0xFFFFFF;
}
