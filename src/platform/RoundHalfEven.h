#pragma once
#include <QtGlobal>

#include <cmath>

// Nearest integer with halves to the even neighbour (the FPU's default
// rounding), clamped to the 32-bit range; NaN gives 0. (Export's roundHalfEven
// keeps a double and does not clamp.)
inline qint32 roundHalfEvenToInt(long double v)
{
    if (std::isnan(v))
        return 0;
    v = std::nearbyintl(v);
    if (v > 2147483647.0L)
        return 2147483647;
    if (v < -2147483648.0L)
        return -2147483647 - 1;
    return qint32(v);
}
