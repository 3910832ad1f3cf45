#pragma once
#include <cmath>

// Conversions to whole numbers round to the nearest integer, halves to the even one.
inline double roundHalfEven(double v)
{
    return std::nearbyint(v) + 0.0;   // + 0.0 turns -0 into 0
}

// The same, clamped into the range of int (non-finite values give 0).
inline int roundToInt(double v)
{
    if (!std::isfinite(v))
        return 0;
    const double r = roundHalfEven(v);
    if (r >= 2147483647.0)
        return 2147483647;
    if (r <= -2147483648.0)
        return -2147483647 - 1;
    return int(r);
}
