#pragma once
#include "platform/RoundHalfEven.h"

#include <cmath>

// Conversions to whole numbers round to the nearest integer, halves to the even one.
inline double roundHalfEven(double v)
{
    return std::nearbyint(v) + 0.0; // + 0.0 turns -0 into 0
}

// The same, clamped into the range of int (non-finite values give 0).
inline int roundToInt(double v)
{
    return std::isfinite(v) ? roundHalfEvenToInt(static_cast<long double>(v)) : 0;
}
