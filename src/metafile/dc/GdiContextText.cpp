#include "dc/GdiContext.h"
#include "dc/WorkMeter.h"
#include "gdi/GdiContextSupport.h"
#include "platform/Cp1251.h"
#include "text/CharsetText.h"
#include "text/FontResolver.h"

#include <QFontMetricsF>
#include <QtMath>
#include <cmath>

using namespace gdisupport;

namespace
{
QString decodeCp1252(const QByteArray &b)
{
    static const ushort high[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                    0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    QString s;
    s.reserve(b.size());
    for (char ch : b) {
        const uchar c = uchar(ch);
        s.append(c >= 0x80 && c < 0xA0 ? QChar(high[c - 0x80]) : QChar(c));
    }
    return s;
}

// Scripts GDI joins, reorders or stacks when it places the characters itself: the
// combining marks, Hebrew to Myanmar, the Philippine to Mongolian blocks, Balinese to
// Lepcha, the Indic extensions and the Hebrew and Arabic presentation forms.
bool needsShaping(const QString &s)
{
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if ((u >= 0x0300 && u < 0x0370) || (u >= 0x0590 && u < 0x10A0) || (u >= 0x1700 && u < 0x18B0) ||
            (u >= 0x1A00 && u < 0x1C50) || (u >= 0xA800 && u < 0xABFF) || (u >= 0xFB1D && u < 0xFE00) ||
            (u >= 0xFE20 && u < 0xFE30) || (u >= 0xFE70 && u < 0xFF00))
            return true;
    }
    return false;
}

// Whether a run holds a symbol face's own codes (U+F0xx) and nothing else but controls.
bool holdsOnlySymbolCodes(const QString &s)
{
    for (const QChar c : s)
        if (c.unicode() >= 0x20 && (c.unicode() < 0xF000 || c.unicode() > 0xF0FF))
            return false;
    return true;
}
} // namespace

// ---------------------------------------------------------------- text

QString GdiContext::decodeText(const QByteArray &bytes) const
{
    if (fontmap::symbolFontOf(m_dc.font) != SymbolFont::None)
        return symbolText(symbolCodes(bytes), m_dc.font.face, m_dc.font.charset);
    switch (m_dc.font.charset) {
    case 204: // RUSSIAN_CHARSET
    case 1:   // DEFAULT_CHARSET: the system's code page, 1251 for these reports
        return cp1251::decode(bytes);
    default:
        return decodeCp1252(bytes);
    }
}

// What textOut works out, step by step.
struct GdiContext::TextLayout {
    QPointF ex, ey;              // text space axes in device space
    QPointF down;                // device direction of the TA_TOP / TA_BOTTOM offsets
    double k = 0;                // device units per logical unit across the baseline
    double unitsPerLogicalX = 0; // text-space x per logical unit along the baseline
    ResolvedFont rf;
    QFont font;
    double em = 0;
    int emInt = 0;
    QVector<QPointF> pos; // glyph origins, text space
    QVector<double> adv;
    double width = 0;
    bool dxGiven = false;
};

void GdiContext::textOut(const QPointF &refIn, const QString &text, quint32 options, const QRectF &ltrbRect,
                         const QVector<double> &dxIn)
{
    using namespace gdi;
    // GDI refuses the compatible mode while a world transform is set, so such a
    // transform always means the advanced mode.
    const bool advanced = m_dc.graphicsMode == GM_ADVANCED || !m_dc.map.world.isIdentity();
    const QTransform dev = logicalToDevice();
    const bool updateCp = m_dc.textAlign & TA_UPDATECP;
    const QPointF ref = updateCp ? m_dc.currentPos : refIn;

    // ETO_OPAQUE: the rectangle in the background colour, drawn even without text.
    const bool hasRect = !(options & ETO_NO_RECT) && (options & (ETO_OPAQUE | ETO_CLIPPED)) &&
                         ltrbRect.width() != 0 && ltrbRect.height() != 0;
    QPainterPath rectOut;
    if (hasRect)
        rectOut = textRectangle(ltrbRect, options & ETO_OPAQUE);
    if (text.isEmpty())
        return;
    // A run longer than the page's work can draw is not laid out in full: left-aligned, its
    // first glyphs still land where they belong; otherwise where they land depends on the
    // whole run, and none is drawn. Either way the page is cut here. (In a path bracket
    // only the glyphs that show become outlines, and the path's fill counts them.)
    QString shown = text;
    QVector<double> dx = dxIn;
    bool trimmed = false;
    if (m_meter && m_graphics && !m_inPath && qint64(text.size()) > m_meter->glyphsLeft()) {
        qsizetype keep = qsizetype(m_meter->glyphsLeft());
        if ((m_dc.textAlign & TA_CENTER) != TA_LEFT || updateCp)
            keep = 0;
        if (keep > 0 && text[keep - 1].isHighSurrogate())
            --keep;
        if (keep == 0) {
            m_meter->exhaust();
            return;
        }
        shown.truncate(keep);
        if (!dx.isEmpty())
            dx.resize(std::min(dx.size(), keep * ((options & ETO_PDY) ? 2 : 1)));
        trimmed = true;
    }

    TextLayout l;
    if (!textFrame(advanced, dev, &l) || !textFont(shown, &l))
        return;
    layoutGlyphs(shown, options & ETO_PDY, dx, &l);
    QPointF refDev;
    const DeviceText t = placeText(shown, ref, dev, l, &refDev);
    if (updateCp)
        advanceCurrentPosition(dev, refDev, l);
    if (m_inPath)
        addTextToPath(shown, t, l);
    else
        drawTextRun(t, rectOut, hasRect && (options & ETO_CLIPPED));
    if (trimmed)
        m_meter->exhaust();
}

// The ETO_OPAQUE / ETO_CLIPPED rectangle in output coordinates, filled when opaque.
QPainterPath GdiContext::textRectangle(const QRectF &ltrbRect, bool opaque)
{
    const QPainterPath rectOut = outputRect(ltrbRect);
    if (opaque && m_graphics) {
        DeviceBrush b;
        b.color = m_dc.bkColor;
        m_device.fillPath(rectOut, b, R2_COPYPEN);
    }
    return rectOut;
}

// The text frame in device space: UX along the baseline, UY down the glyphs, per logical
// unit. False when the mapping leaves no room for glyphs.
bool GdiContext::textFrame(bool advanced, const QTransform &dev, TextLayout *l) const
{
    // In the compatible mode the angle is counted from the logical axes: a mapping that
    // flips one of them turns the text the other way on the device (glyphs stay upright).
    const bool mirrored = !advanced && m_page.m11() * m_page.m22() < 0;
    const double esc = qDegreesToRadians((mirrored ? -1 : 1) * m_dc.font.escapement / 10.0);
    QPointF ux(std::cos(esc), -std::sin(esc)), uy(std::sin(esc), std::cos(esc));
    if (advanced) {
        const QTransform lin(dev.m11(), dev.m12(), dev.m21(), dev.m22(), 0, 0);
        ux = lin.map(ux);
        uy = lin.map(uy);
    } else {
        const double sx = std::fabs(m_page.m11()), sy = std::fabs(m_page.m22());
        ux *= sx;
        uy *= sy;
    }
    const double k = std::hypot(uy.x(), uy.y());
    if (!(k > 0) || !std::isfinite(k))
        return false;
    // Text space -> device. In the advanced mode glyphs follow the whole transform (an
    // anisotropic one stretches them); in the compatible mode they stay upright and
    // unstretched, only their positions follow the mapping.
    l->k = k;
    l->ex = ux / k;
    l->ey = uy / k;
    l->down = l->ey;
    if (advanced && dev.m12() == 0 && dev.m21() == 0) {
        // A mapping that only scales and flips turns the glyphs over, but GDI still moves
        // the baseline for TA_TOP / TA_BOTTOM as if they stood upright.
        const QPointF d(std::sin(esc) * std::fabs(dev.m11()), std::cos(esc) * std::fabs(dev.m22()));
        const double len = std::hypot(d.x(), d.y());
        if (len > 0)
            l->down = d / len;
    }
    l->unitsPerLogicalX = k;
    if (!advanced) {
        const double lx = std::hypot(ux.x(), ux.y());
        if (lx > 0)
            l->ex = ux / lx;
        l->unitsPerLogicalX = lx;
    }
    return true;
}

// The installed font at the em height the frame gives, stretched to the record's width.
bool GdiContext::textFont(const QString &text, TextLayout *l)
{
    GdiFont &f = m_dc.font;
    const double deviceHeight = f.height == 0 ? 16.0 : std::fabs(f.height) * l->k;
    FontMemo &memo = fontmap::memoOf(f);
    if (memo.ownSymbolFamily < 0)
        memo.ownSymbolFamily = fontmap::symbolFaceFamily(f.face).isEmpty() ? 0 : 1;
    // A symbol face's run that came out as Unicode's characters is drawn by the text faces:
    // the installed symbol face has no glyphs for them and Qt finds no other font for it.
    const bool textFaces = memo.ownSymbolFamily == 1 && !holdsOnlySymbolCodes(text);
    FontMemo::Sized &sized = memo.sized[textFaces ? 1 : 0];
    if (sized.deviceHeight != deviceHeight || sized.unitsPerLogicalX != l->unitsPerLogicalX) {
        GdiFont ff = f;
        ff.memo.reset();
        if (textFaces)
            ff.face.clear();
        if (f.height == 0)
            ff.height = 16;
        sized.deviceHeight = deviceHeight;
        sized.unitsPerLogicalX = l->unitsPerLogicalX;
        sized.em = fontmap::emForHeight(ff, deviceHeight);
        if (std::isfinite(sized.em) && sized.em <= 100000) {
            sized.rf = fontmap::resolve(ff, std::max(1, int(rnd(sized.em))));
            sized.font = sized.rf.font;
            if (f.width != 0 && sized.rf.averageWidth > 0) {
                const double stretch = std::fabs(f.width) * l->unitsPerLogicalX / sized.rf.averageWidth;
                if (stretch > 0.05 && stretch < 20 && std::fabs(stretch - 1) > 0.01)
                    sized.font.setStretch(std::clamp(int(rnd(stretch * 100)), 1, 4000));
            }
        }
    }
    l->em = sized.em;
    if (!std::isfinite(l->em) || l->em > 100000) {
        warn(QStringLiteral("a font of impossible size was ignored"));
        return false;
    }
    l->emInt = std::max(1, int(rnd(l->em)));
    l->rf = sized.rf;
    l->font = sized.font;
    return true;
}

// Glyph positions in text space (device pixels along the frame): the record's Dx
// when it has one for every glyph, else the font's advances with the DC's extra spacing.
void GdiContext::layoutGlyphs(const QString &text, bool pdy, const QVector<double> &dxIn, TextLayout *l) const
{
    const int n = text.size();
    QVector<QPointF> &pos = l->pos;
    QVector<double> &adv = l->adv;
    pos.resize(n);
    adv.resize(n);
    const double k = l->k;
    const double ratioX = l->unitsPerLogicalX / k; // logical dx -> text-space x, with k
    double x = 0, y = 0;
    const int step = pdy ? 2 : 1;
    const bool useDx = dxIn.size() >= qsizetype(n) * step;
    l->dxGiven = useDx;
    QFontMetricsF fm(l->font);
    for (int i = 0; i < n; ++i) {
        pos[i] = QPointF(x, y);
        double a;
        if (useDx) {
            a = dxIn[i * step] * k * ratioX;
            if (pdy)
                y -= dxIn[i * step + 1] * k;
        } else {
            if (text[i].isHighSurrogate() && i + 1 < n) {
                a = fm.horizontalAdvance(text.mid(i, 2));
                adv[i] = a;
                x += a;
                ++i;
                pos[i] = QPointF(x, y);
                adv[i] = 0;
                continue;
            }
            a = fm.horizontalAdvance(text[i]) + m_dc.textCharExtra * k * ratioX;
            if (m_dc.textJustBreaks > 0 && text[i] == QLatin1Char(' '))
                a += m_dc.textJustExtra * k * ratioX / m_dc.textJustBreaks;
        }
        adv[i] = a;
        x += a;
    }
    l->width = x;
}

// The run as the device gets it: aligned on the reference point (rounded to device
// pixels, returned in refDev), with the DC's colours and the font's style.
DeviceText GdiContext::placeText(const QString &text, const QPointF &ref, const QTransform &dev,
                                 const TextLayout &l, QPointF *refDev) const
{
    using namespace gdi;
    const double width = l.width;
    const quint32 ha = m_dc.textAlign & TA_CENTER;
    const quint32 va = m_dc.textAlign & TA_BASELINE;
    double startU = 0;
    int alignment = 0;
    if (ha == TA_CENTER) {
        startU = -width / 2;
        alignment = 2;
    } else if (ha == TA_RIGHT) {
        startU = -width;
        alignment = 1;
    }
    double v0 = 0;
    if (va == TA_TOP)
        v0 = l.rf.ascent;
    else if (va == TA_BOTTOM)
        v0 = -l.rf.descent;
    *refDev = dev.map(ref);
    *refDev = QPointF(rnd(refDev->x()), rnd(refDev->y()));
    const QPointF originDev = *refDev + l.ex * startU + l.down * v0;

    // text space -> device -> output
    const QTransform frame(l.ex.x(), l.ex.y(), l.ey.x(), l.ey.y(), originDev.x(), originDev.y());
    const GdiFont &f = m_dc.font;
    DeviceText t;
    t.text = text;
    t.positions = l.pos;
    t.advances = l.adv;
    t.width = width;
    t.font = l.font;
    t.face = f.face;
    t.emHeight = l.emInt;
    t.ascent = l.rf.ascent;
    t.descent = l.rf.descent;
    t.anchorX = -startU;
    t.alignment = alignment;
    t.toOutput = frame * m_base;
    t.color = m_dc.textColor;
    t.bkColor = m_dc.bkColor;
    t.opaque = m_dc.bkMode == OPAQUE;
    t.bold = f.weight >= 600;
    t.italic = f.italic;
    t.underline = f.underline;
    t.strikeOut = f.strikeOut;
    t.shaped = !l.dxGiven && needsShaping(text);
    return t;
}

// TA_UPDATECP: the current position moves to the run's far end (left and right alignment).
void GdiContext::advanceCurrentPosition(const QTransform &dev, const QPointF &refDev, const TextLayout &l)
{
    using namespace gdi;
    const quint32 ha = m_dc.textAlign & TA_CENTER;
    double du = 0;
    if (ha == TA_LEFT)
        du = l.width;
    else if (ha == TA_RIGHT)
        du = -l.width;
    bool inv = false;
    const QTransform devInv = dev.inverted(&inv);
    if (inv)
        m_dc.currentPos = devInv.map(refDev + l.ex * du);
}

// Text inside a path bracket adds its glyph outlines to the path. Nothing draws
// them for the text collector; elsewhere only glyphs that can reach the device
// are built, and no more than a path can sensibly hold.
void GdiContext::addTextToPath(const QString &text, const DeviceText &t, const TextLayout &l)
{
    m_pathOpen = false;
    if (!m_graphics)
        return;
    const int n = text.size();
    const double em = l.em;
    const QRectF out = m_device.bounds();
    const bool bounded = out.width() > 0 && out.height() > 0;
    QPainterPath glyphs;
    fontmap::clearOutlineShift(l.font);
    for (int i = 0; i < n; ++i) {
        int len = (text[i].isHighSurrogate() && i + 1 < n) ? 2 : 1;
        const QRectF cell(l.pos[i].x(), l.pos[i].y() - l.rf.ascent - em, std::max(l.adv[i], 2 * em),
                          l.rf.ascent + l.rf.descent + 2 * em);
        if (!bounded || t.toOutput.mapRect(cell).intersects(out)) {
            if (m_path.elementCount() + glyphs.elementCount() > kMaxPathElements) {
                warn(QStringLiteral("text in a path was cut short: the path is too large"));
                break;
            }
            glyphs.addText(l.pos[i], l.font, text.mid(i, len));
        }
        i += len - 1;
    }
    m_path.addPath(t.toOutput.map(glyphs));
}

// The run to the device: its cells first in OPAQUE mode, inside the ETO_CLIPPED rectangle.
void GdiContext::drawTextRun(const DeviceText &t, const QPainterPath &rectOut, bool clipped)
{
    using namespace gdi;
    GdiClip saved;
    if (clipped) {
        saved = m_dc.clip;
        combineClip(rectOut.elementCount() == 5 && axisAligned() ? GdiClip::fromRect(rectOut.boundingRect())
                                                                 : GdiClip::fromPath(rectOut),
                    RGN_AND);
    }
    if (t.opaque && m_graphics) {
        QPainterPath cell;
        cell.addRect(QRectF(0, -t.ascent, t.width, t.ascent + t.descent));
        DeviceBrush b;
        b.color = m_dc.bkColor;
        m_device.fillPath(t.toOutput.map(cell), b, R2_COPYPEN);
    }
    m_device.drawText(t);
    if (clipped) {
        m_dc.clip = saved;
        updateDeviceClip();
    }
}
