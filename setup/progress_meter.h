#pragma once
// The percentage bar of the work pages, drawn into the page inside its control 101.

#include <windows.h>

#include <cstdint>

namespace ProgressMeter {
void SetUp(HWND page);
std::int32_t PercentOf(std::int32_t done, std::int32_t total);
void Draw(std::int32_t done, std::int32_t total);
void TearDown();
extern std::int32_t LastPercent;
}  // namespace ProgressMeter
