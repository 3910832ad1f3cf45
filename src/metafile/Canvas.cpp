/*
 * Sums the per-character advances, so textWidth always equals their total.
 */
#include "Canvas.h"

int Canvas::textWidth(const QString &text) const
{
    int w = 0;
    for (int a : advances(text))
        w += a;
    return w;
}
