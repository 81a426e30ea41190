// Real values become integers by truncation toward zero; this one stays defined for values no
// int can hold (NaN gives 0, the rest clamp), since resolutions and sizes come from files.
#pragma once

#include <climits>
#include <cmath>

namespace vardelo {

inline int IETruncToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= double(INT_MAX)) return INT_MAX;
    if (v <= double(INT_MIN)) return INT_MIN;
    return int(v);
}

} // namespace vardelo
