#pragma once
// The median of a benchmark's runs with the lowest and the highest of them.

#include <algorithm>
#include <vector>

struct Spread {
    double Median, Low, High;
};

// The middle value (the upper one of an even count), the least and the greatest.
inline Spread SpreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}
