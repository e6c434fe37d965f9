#pragma once

#include <algorithm>
#include <vector>

// The middle value of the rounds: what a benchmark reports, since the machine may be shared.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
