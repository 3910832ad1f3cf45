/*
 * Turns a canvas font at a resolution into a LOGFONT height and a resolved font, and lays runs out
 * with integer advances and GDI-style alignment. The font comes from fontmap::resolve with a
 * negative height, so the em equals the pixel height and both canvases share playback's metrics.
 */
#include "write/CanvasText.h"
#include "text/FontResolver.h"

#include <cmath>

namespace
{
// Drawing's font for the same LOGFONT, so both canvases and playback agree.
ResolvedFont resolveFor(const CanvasFont &font, int px)
{
    // Negative, so px is the character height rather than the cell height.
    GdiFont g;
    g.height = -px;
    g.weight = font.bold ? 700 : 400;
    g.italic = font.italic;
    g.underline = font.underline;
    g.strikeOut = font.strikeOut;
    g.charset = font.charset;
    g.face = font.face;
    return fontmap::resolve(g, std::max(px, 1));
}
QFont makeFont(const CanvasFont &font, int px)
{
    QFont f = resolveFor(font, px).font;
    f.setUnderline(font.underline);
    f.setStrikeOut(font.strikeOut);
    return f;
}
int heightFor(const CanvasFont &font, int dpi)
{
    // A non-finite size becomes 10 points and sizes are clamped to 0..10000; the result is at
    // least 1 pixel. Example: 12 pt at 96 dpi is 16 pixels, returned as -16.
    const double pt = std::isfinite(font.pointSize) ? std::clamp(font.pointSize, 0.0, 10000.0) : 10.0;
    const double px = pt * std::clamp(dpi, 1, 100000) / 72.0;
    return -int(std::max<long>(1, std::lround(px)));
}
} // namespace

// m_metrics is built from m_qfont in this list, which works because m_qfont is declared before it.
CanvasTextMetrics::CanvasTextMetrics(const CanvasFont &font, int dpi)
    : m_lfHeight(heightFor(font, dpi)), m_qfont(makeFont(font, -m_lfHeight)), m_metrics(m_qfont)
{
    const ResolvedFont r = resolveFor(font, -m_lfHeight);
    m_ascent = int(r.ascent);
    m_descent = int(r.descent);
}

QVector<int> CanvasTextMetrics::advances(const QString &text) const
{
    QVector<int> dx(text.size(), 0);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is measured as one character; its advance goes to the high unit and the
        // low unit keeps 0.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            dx[i] = m_metrics.horizontalAdvance(text.mid(i, 2));
            ++i;
        } else {
            dx[i] = m_metrics.horizontalAdvance(text[i]);
        }
    }
    return dx;
}

QPoint CanvasTextMetrics::origin(int x, int y, const QVector<int> &dx, int align) const
{
    qint64 w = 0;
    for (int d : dx)
        w += d;
    int x0 = x;
    // Mask 6 selects horizontal alignment and mask 24 vertical; with neither set the reference
    // point is the top, so the baseline sits an ascent below y. Centring rounds toward zero: a
    // width of 101 starts 50 left of x.
    if ((align & 6) == TextAlign::Center)
        x0 = int(x - w / 2);
    else if ((align & 6) == TextAlign::Right)
        x0 = int(x - w);
    int base = y + ascent();
    if ((align & 24) == TextAlign::Baseline)
        base = y;
    else if ((align & 24) == TextAlign::Bottom)
        base = y - descent();
    return QPoint(x0, base);
}

QRect CanvasTextMetrics::textBox(int x, int y, const QVector<int> &dx, int align) const
{
    qint64 w = 0;
    for (int d : dx)
        w += d;
    const QPoint o = origin(x, y, dx, align);
    // The width is clamped to 0..2^24 so an oversized sum still fits an int.
    return QRect(o.x(), o.y() - ascent(), int(std::clamp<qint64>(w, 0, 1 << 24)), ascent() + descent());
}
