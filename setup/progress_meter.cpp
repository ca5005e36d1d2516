#include "progress_meter.h"
namespace ProgressMeter {
std::int32_t LastPercent = 0;
void SetUp(HWND) {}
std::int32_t PercentOf(std::int32_t, std::int32_t) { return 0; }
void Draw(std::int32_t, std::int32_t) {}
void TearDown() {}
}
