/*
 * Canvas helpers built only on advances and fillRect.
 */
#include "metafile/Canvas.h"

int Canvas::textWidth(const QString &text) const
{
    int w = 0;
    for (int a : advances(text))
        w += a;
    return w;
}

void Canvas::frameRect(const QRect &r)
{
    if (r.isEmpty())
        return;
    // Each pixel is filled once: the top row, the bottom row when taller than 1, and sides only
    // between them; a 3x3 rect gets two rows and two 1-pixel sides.
    fillRect(QRect(r.left(), r.top(), r.width(), 1));
    if (r.height() > 1)
        fillRect(QRect(r.left(), r.bottom(), r.width(), 1));
    if (r.height() > 2) {
        fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2));
        fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2));
    }
}
