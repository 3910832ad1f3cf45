#include "RegionBuilder.h"

namespace {
// QRegion::setRects wants y-x sorted bands: rectangles of a band share top and bottom,
// lie left to right without touching, and bands follow each other downwards.
bool banded(const QVector<QRect> &r)
{
    for (qsizetype i = 1; i < r.size(); ++i) {
        const QRect &a = r[i - 1], &b = r[i];
        if (a.top() == b.top() && a.bottom() == b.bottom()) {
            if (b.left() <= a.right() + 1)
                return false;
        } else if (b.top() <= a.bottom()) {
            return false;
        }
    }
    return true;
}

// The union of r[from, to) by halves, so that each rectangle takes part in few unions.
QRegion unite(const QVector<QRect> &r, qsizetype from, qsizetype to, qsizetype maxRects, bool *ok)
{
    if (!*ok)
        return {};
    if (to - from == 1)
        return QRegion(r[from]);
    const qsizetype mid = from + (to - from) / 2;
    const QRegion a = unite(r, from, mid, maxRects, ok);
    const QRegion b = unite(r, mid, to, maxRects, ok);
    if (!*ok || a.rectCount() + b.rectCount() > maxRects) {
        *ok = false;
        return {};
    }
    QRegion u = a.united(b);
    if (u.rectCount() > maxRects)
        *ok = false;
    return u;
}
} // namespace

QRegion regionFromRects(const QVector<QRect> &rectsIn, bool *okOut, qsizetype maxRects)
{
    QVector<QRect> rects;
    rects.reserve(rectsIn.size());
    for (const QRect &r : rectsIn)
        if (r.isValid())
            rects.append(r);
    if (okOut)
        *okOut = true;
    QRegion out;
    if (rects.isEmpty())
        return out;
    if (banded(rects)) {
        out.setRects(rects.constData(), int(rects.size()));
        return out;
    }
    bool ok = true;
    out = unite(rects, 0, rects.size(), maxRects, &ok);
    if (!ok) {
        QRect box;
        for (const QRect &r : rects)
            box = box.united(r);
        out = QRegion(box);
    }
    if (okOut)
        *okOut = ok;
    return out;
}
