#pragma once
// Small helpers the GdiContext*.cpp files share.
#include <QRect>
#include <QRectF>
#include <algorithm>
#include <cmath>

namespace gdisupport
{

constexpr double kHuge = 1e7;               // "everything" for clip arithmetic
constexpr int kMaxPathElements = 2'000'000; // glyph outlines one path bracket may collect

inline double rnd(double v)
{
    return std::floor(v + 0.5);
}

inline QRectF everything()
{
    return QRectF(-kHuge, -kHuge, 2 * kHuge, 2 * kHuge);
}

// Source and dest as stretchImage draws them: a negative source extent mirrors the destination instead.
inline bool normalizeBlit(QRectF *src, QRectF *dst)
{
    if (src->width() < 0) {
        *src = QRectF(src->left() + src->width(), src->top(), -src->width(), src->height());
        *dst = QRectF(dst->left() + dst->width(), dst->top(), -dst->width(), dst->height());
    }
    if (src->height() < 0) {
        *src = QRectF(src->left(), src->top() + src->height(), src->width(), -src->height());
        *dst = QRectF(dst->left(), dst->top() + dst->height(), dst->width(), -dst->height());
    }
    return src->width() > 0 && src->height() > 0 && dst->width() != 0 && dst->height() != 0 &&
           std::isfinite(src->width() + src->height() + src->left() + src->top());
}

// r with edges out to whole pixels, within the int range.
inline QRect outerPixels(const QRectF &r)
{
    auto c = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, -1e9, 1e9); };
    const double l = std::floor(c(r.left())), t = std::floor(c(r.top()));
    const double rr = std::ceil(c(r.right())), b = std::ceil(c(r.bottom()));
    return QRect(QPoint(int(l), int(t)), QPoint(int(rr) - 1, int(b) - 1));
}

} // namespace gdisupport
