#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tovrin::bench {

// The middle of the rounds' figures (the mean of the two middle ones for an even count): a round
// that a burst of the machine's load slowed moves it little.
inline double median(std::vector<double> values)
{
    std::ranges::sort(values);
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}
