/*
 * Measures and places text as GDI lays it out. A CanvasFont becomes a QFont whose pixel size is
 * the cell height, advances are whole pixels per UTF-16 unit, and origin and textBox turn an
 * alignment reference point into a baseline origin and a text cell. Callers may override
 * individual advances before placing.
 */
#include "CanvasText.h"

#include <cmath>

QString canvasFamilyFor(const QString &face)
{
    const QString f = face.trimmed().toLower();
    if (f == u"arial" || f == u"ms sans serif" || f == u"tahoma" || f == u"helvetica" || f == u"verdana"
        || f == u"microsoft sans serif" || f == u"arial cyr" || f == u"ms shell dlg" || f == u"ms shell dlg 2")
        return QStringLiteral("Liberation Sans");
    if (f == u"times new roman" || f == u"times" || f == u"times new roman cyr" || f == u"ms serif")
        return QStringLiteral("Liberation Serif");
    if (f == u"courier new" || f == u"courier" || f == u"courier new cyr" || f == u"lucida console")
        return QStringLiteral("Liberation Mono");
    return face;
}

namespace {
QFont makeFont(const CanvasFont &font, int px)
{
    QFont f(canvasFamilyFor(font.face));
    f.setPixelSize(std::max(px, 1));
    f.setWeight(font.bold ? QFont::Bold : QFont::Normal);
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    f.setStrikeOut(font.strikeOut);
    // Kerning is off so that a character's advance does not depend on its neighbour, which keeps
    // the per-unit advances additive.
    f.setKerning(false);
    return f;
}
int heightFor(const CanvasFont &font, int dpi)
{
    // Example: 10 pt at 96 dpi gives 13.33, which rounds to 13 and is returned as -13. Point sizes
    // are clamped to 0..10000, and the height never rounds below 1 pixel.
    const double px = std::clamp(font.pointSize, 0.0, 10000.0) * dpi / 72.0;
    return -int(std::max<long>(1, std::lround(px)));
}
} // namespace

// The font is built from m_lfHeight, so m_lfHeight must be declared before m_qfont and m_metrics,
// because members initialise in declaration order.
CanvasTextMetrics::CanvasTextMetrics(const CanvasFont &font, int dpi)
    : m_lfHeight(heightFor(font, dpi)), m_qfont(makeFont(font, -m_lfHeight)), m_metrics(m_qfont)
{
}

QVector<int> CanvasTextMetrics::advances(const QString &text) const
{
    QVector<int> dx(text.size(), 0);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair puts its whole advance on the high unit and leaves the low unit at 0,
        // so there is still one entry per UTF-16 unit.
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
    // Example: advances 7, 7, 7 with Center and x = 100 give w = 21 and x0 = 100 - 10 = 90;
    // integer division drops the half pixel.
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
    return QRect(o.x(), o.y() - ascent(), int(std::clamp<qint64>(w, 0, 1 << 24)), ascent() + descent());
}
