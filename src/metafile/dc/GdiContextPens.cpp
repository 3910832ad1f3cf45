/*
 * Turns the selected GDI pen, a given brush and the DC's raster-operation and background state
 * into DevicePen and DeviceBrush descriptions, then hands output paths to m_device. fillOutput and
 * strokeOutput apply the raster operation first: R2_NOP draws nothing, R2_NOT inverts the covered
 * area, and other values go to the device. R2_BLACK and R2_WHITE force the colour inside devicePen
 * and deviceBrush. devicePen separates one-pixel pens, whose dash lengths are in pixels, from wide
 * pens, whose dash lengths are in pen widths.
 */
#include "dc/GdiContext.h"
#include "gdi/GdiContextSupport.h"
#include "read/Dib.h"

#include <cmath>

using namespace gdisupport;

// ---------------------------------------------------------------- pens and brushes

DevicePen GdiContext::devicePen(bool *nullPen) const
{
    using namespace gdi;
    const GdiPen &p = m_dc.pen;
    DevicePen d;
    *nullPen = p.kind() == PS_NULL;
    d.color = p.color;
    if (m_dc.rop2 == R2_BLACK)
        d.color = Qt::black;
    else if (m_dc.rop2 == R2_WHITE)
        d.color = Qt::white;
    const bool geometric = p.extended && (p.style & PS_TYPE_MASK) == PS_GEOMETRIC;
    // GDI measures a pen along the transformed x axis.
    double w = p.width * penScale();
    // Width 2 at an x scale of 0.5 gives w = 1 and a one-pixel pen. A CreatePen pen of width 3 at
    // scale 1 gives a 3-wide pen.
    const bool onePixel = p.width == 0 || (!p.extended && w < 1.5) || (p.extended && !geometric) || w < 1.5;
    // A width of 0 marks the one-pixel case for the device.
    d.width = onePixel ? 0 : rnd(w);
    int kind = p.kind();
    if (kind == PS_INSIDEFRAME)
        kind = PS_SOLID;
    // Wide pens of CreatePen are always solid.
    if (!onePixel && !p.extended)
        kind = PS_SOLID;
    if (onePixel) {
        d.cap = Qt::FlatCap; // GDI leaves the last pixel of a line out
        d.join = Qt::MiterJoin;
        switch (kind) {
        case PS_DASH:
            // One-pixel patterns are lengths in pixels: PS_DASH is 18 on and 6 off.
            d.dashes = {18, 6};
            break;
        case PS_DOT:
            d.dashes = {3, 3};
            break;
        case PS_DASHDOT:
            d.dashes = {9, 6, 3, 6};
            break;
        case PS_DASHDOTDOT:
            d.dashes = {9, 3, 3, 3, 3, 3};
            break;
        case PS_ALTERNATE:
            d.dashes = {1, 1};
            break;
        case PS_USERSTYLE:
            for (double v : p.userStyle)
                d.dashes.append(std::max(1.0, v));
            break;
        default:
            break;
        }
    } else if (!p.extended) {
        // CreatePen knows no caps or joins: round, whatever the style word says.
        d.cap = Qt::RoundCap;
        d.join = Qt::RoundJoin;
    } else {
        switch (p.style & PS_ENDCAP_MASK) {
        case PS_ENDCAP_SQUARE:
            d.cap = Qt::SquareCap;
            break;
        case PS_ENDCAP_FLAT:
            d.cap = Qt::FlatCap;
            break;
        default:
            d.cap = Qt::RoundCap;
            break;
        }
        switch (p.style & PS_JOIN_MASK) {
        case PS_JOIN_BEVEL:
            d.join = Qt::BevelJoin;
            break;
        case PS_JOIN_MITER:
            d.join = Qt::SvgMiterJoin;
            break;
        default:
            d.join = Qt::RoundJoin;
            break;
        }
        d.miterLimit = m_dc.miterLimit;
    }
    if (!onePixel && p.extended) {
        switch (kind) {
        case PS_DASH:
            // Wide patterns count in pen widths, which is why user entries are divided by the
            // width: {8, 4} at width 4 becomes {2, 1}.
            d.dashes = {3, 1};
            break;
        case PS_DOT:
            d.dashes = {1, 1};
            break;
        case PS_DASHDOT:
            d.dashes = {3, 1, 1, 1};
            break;
        case PS_DASHDOTDOT:
            d.dashes = {3, 1, 1, 1, 1, 1};
            break;
        case PS_USERSTYLE:
            if (p.width > 0)
                for (double v : p.userStyle)
                    d.dashes.append(std::max(0.01, v / p.width));
            break;
        default:
            break;
        }
    }
    // An odd pattern is doubled, so {9, 3, 3} becomes {9, 3, 3, 9, 3, 3}; the second pass swaps
    // the roles of dashes and gaps.
    if (d.dashes.size() % 2)
        d.dashes += d.dashes; // Qt wants pairs
    if (!d.dashes.isEmpty()) {
        d.style = Qt::CustomDashLine;
        // Gaps are painted in the background colour only in OPAQUE mode.
        if (m_dc.bkMode == OPAQUE)
            d.gapColor = m_dc.bkColor;
    }
    return d;
}

bool GdiContext::deviceBrush(const GdiBrush &b, DeviceBrush *out) const
{
    using namespace gdi;
    DeviceBrush d;
    // The brush origin goes through m_base only, not through the world or page transform.
    d.origin = m_base.map(m_dc.brushOrg);
    switch (b.style) {
    case BS_NULL:
        // Returning false tells the caller to draw no fill.
        return false;
    case BS_SOLID:
        d.kind = DeviceBrush::Solid;
        d.color = b.color;
        break;
    case BS_HATCHED:
        d.kind = DeviceBrush::Hatch;
        d.color = b.color;
        d.hatch = b.hatch;
        d.background = m_dc.bkColor;
        d.opaqueBackground = m_dc.bkMode == OPAQUE;
        break;
    default:
        // A pattern brush without an image falls back to a solid fill in b.color.
        if (b.pattern.isNull()) {
            d.kind = DeviceBrush::Solid;
            d.color = b.color;
            break;
        }
        d.kind = DeviceBrush::Pattern;
        if (b.monochrome) {
            // The bits as created: 0 takes the text colour, 1 the background colour.
            QImage mono = b.pattern.format() == QImage::Format_Mono ? b.pattern : monoMask(b.pattern);
            mono.setColor(0, m_dc.textColor.rgb());
            mono.setColor(1, m_dc.bkColor.rgb());
            d.pattern = mono.convertToFormat(QImage::Format_RGB32);
        } else {
            d.pattern = b.pattern;
        }
        break;
    }
    // These raster operations override every brush kind, patterns included.
    if (m_dc.rop2 == R2_BLACK) {
        d.kind = DeviceBrush::Solid;
        d.color = Qt::black;
    } else if (m_dc.rop2 == R2_WHITE) {
        d.kind = DeviceBrush::Solid;
        d.color = Qt::white;
    }
    *out = d;
    return true;
}

void GdiContext::fillOutput(const QPainterPath &outPath, const GdiBrush &brush)
{
    if (!m_graphics || m_dc.rop2 == R2_NOP)
        return;
    // Inversion does not consult the brush, so it happens even for a null brush.
    if (m_dc.rop2 == R2_NOT) {
        m_device.invertPath(outPath);
        return;
    }
    DeviceBrush d;
    if (!deviceBrush(brush, &d))
        return;
    m_device.fillPath(outPath, d, m_dc.rop2);
}

void GdiContext::strokeOutput(const QPainterPath &outPath)
{
    if (!m_graphics || m_dc.rop2 == R2_NOP)
        return;
    bool null = false;
    const DevicePen pen = devicePen(&null);
    // A null pen draws nothing, not even under R2_NOT.
    if (null)
        return;
    if (m_dc.rop2 == R2_NOT) {
        QPainterPathStroker s;
        // The inverted stroke is at least 1 wide and uses the stroker's default caps and joins.
        s.setWidth(std::max(1.0, pen.width));
        m_device.invertPath(s.createStroke(outPath));
        return;
    }
    m_device.strokePath(outPath, pen, m_dc.rop2);
}
