/*
 * Makes determinate progress from any double: 1.7 becomes 1, -0.2 becomes 0.
 */
#include "app/updates/UpdateWindowStep.h"

#include <algorithm>
#include <cmath>

namespace tovrin::updates {

UpdateProgress UpdateProgress::determinate(double value)
{
    // NaN is tested apart because clamp() would pass it through.
    return {.kind = Kind::determinate, .value = std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0)};
}

}
