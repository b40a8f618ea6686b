#pragma once

#include <algorithm>
#include <vector>

namespace zav::bench {

// The middle of the figures of a measurement repeated: one slow or fast outlier moves it not.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace zav::bench
