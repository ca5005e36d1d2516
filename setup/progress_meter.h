#pragma once
// The percentage bar of the work pages, drawn into the page inside its control 101:
// red for the part done, white for the rest, the percentage in the middle. One page
// at a time uses it, between SetUp and TearDown.

#include "meter_geometry.h"

#include <windows.h>

#include <cstdint>

namespace ProgressMeter {
// Takes the page's drawing context and the drawing objects, centres the page and
// sets Proceed to 1. Draws nothing.
void SetUp(HWND page);
// The percentage that Draw shows for done / total: MeterPercent, rounded halves to even.
std::int32_t PercentOf(std::int32_t done, std::int32_t total);
// Draws the bar for done / total and its percentage; LastPercent becomes that.
void Draw(std::int32_t done, std::int32_t total);
// Restores the drawing context, deletes the drawing objects and releases the context.
void TearDown();
// The percentage Draw drew last; SetUp and TearDown leave it alone.
extern std::int32_t LastPercent;
}  // namespace ProgressMeter
