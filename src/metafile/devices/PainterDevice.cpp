#include "devices/PainterDevice.h"
#include "devices/PixelLines.h"
#include "text/FontResolver.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <algorithm>
#include <cmath>

PainterDevice::PainterDevice(QPainter &painter) : m_p(painter)
{
    m_p.save();
    m_base = m_p.worldTransform();
    m_toDevice = m_p.deviceTransform();
    m_hadClip = m_p.hasClipping();
    if (m_hadClip)
        m_baseClip = m_p.clipPath();
    m_rasterOps = m_p.paintEngine() && m_p.paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
    m_raster = m_p.paintEngine() && m_p.paintEngine()->type() == QPaintEngine::Raster;
    // On an image with no viewport of its own, one-pixel lines can be set as pixel runs.
    const QPaintDevice *d = m_p.device();
    m_pixelRuns = d && d->devType() == QInternal::Image && m_p.paintEngine() &&
                  m_p.paintEngine()->type() == QPaintEngine::Raster && m_toDevice == m_base;
    if (m_pixelRuns) {
        const QImage::Format f = static_cast<const QImage *>(d)->format();
        m_pixelRuns = f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
                      f == QImage::Format_ARGB32_Premultiplied;
    }
    if (m_pixelRuns)
        m_deviceRect = QRect(0, 0, d->width(), d->height());
    // On an image without a clip of the painter's own and turning, a clip is one rectangle set
    // directly; a printer's device size need not be the painter's page, so it keeps the slow way.
    m_directClip = !m_hadClip && d && d->devType() == QInternal::Image && m_raster && m_base.isAffine() &&
                   m_base.m12() == 0 && m_base.m21() == 0 && m_toDevice.isInvertible();
    if (m_directClip)
        m_wholeDevice = m_toDevice.inverted().mapRect(QRectF(-1, -1, d->width() + 2.0, d->height() + 2.0));
}

PainterDevice::~PainterDevice()
{
    m_p.restore();
}

QRectF PainterDevice::bounds() const
{
    const QPaintDevice *d = m_p.device();
    if (!d)
        return {};
    bool invertible = false;
    const QTransform inv = m_toDevice.inverted(&invertible);
    if (!invertible)
        return {};
    QRectF r = inv.mapRect(QRectF(0, 0, d->width(), d->height()));
    // The painter's own clip (a widget's exposed area) narrows it further.
    if (m_hadClip)
        r = r.intersected(m_baseClip.boundingRect());
    return r;
}

namespace
{
bool sameClip(const GdiClip &a, const GdiClip &b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case GdiClip::Unclipped:
        return true;
    case GdiClip::Rect:
        return a.rect == b.rect;
    case GdiClip::Region:
        return a.region == b.region;
    case GdiClip::Path:
        return a.path == b.path;
    }
    return false;
}
} // namespace

void PainterDevice::setWorld(const QTransform &t)
{
    if (m_p.worldTransform() != t)
        m_p.setWorldTransform(t);
}

void PainterDevice::setHint(QPainter::RenderHint hint, bool on)
{
    if (m_p.testRenderHint(hint) != on)
        m_p.setRenderHint(hint, on);
}

void PainterDevice::setClip(const GdiClip &clip)
{
    if (m_clipSet && sameClip(clip, m_clip))
        return;
    m_clip = clip;
    m_clipSet = true;
    m_slices.clear();
    if (m_directClip && (clip.kind == GdiClip::Unclipped || clip.kind == GdiClip::Rect)) {
        // Clipping is never switched off (Qt's raster engine then ignores a clip region set
        // later): no clip is one around the whole device.
        setWorld(m_base);
        m_p.setClipRect(clip.kind == GdiClip::Rect ? clip.rect : m_wholeDevice, Qt::ReplaceClip);
        return;
    }
    // Back to the painter's own state, its own clip included.
    m_p.restore();
    m_p.save();
    m_p.setWorldTransform(m_base);
    m_clipOp = m_hadClip ? Qt::IntersectClip : Qt::ReplaceClip;
    switch (clip.kind) {
    case GdiClip::Unclipped:
        break;
    case GdiClip::Rect:
        m_p.setClipRect(clip.rect, m_clipOp);
        break;
    case GdiClip::Region:
        if (m_raster && clip.region.rectCount() > 1)
            splitClip(clip.region);
        if (m_slices.isEmpty())
            m_p.setClipRegion(clip.region, m_clipOp);
        break;
    case GdiClip::Path:
        m_p.setClipPath(clip.path, m_clipOp);
        break;
    }
}

void PainterDevice::splitClip(const QRegion &region)
{
    // Device rows per output row, and what the device shows of the region.
    const double sy = std::max(1e-6, m_toDevice.mapRect(QRectF(0, 0, 1, 1)).height());
    const QRectF shown = bounds();
    QRegion r = region;
    if (shown.isValid() && std::isfinite(shown.width() + shown.height()))
        r &= QRectF(shown).toAlignedRect();
    if (r.rectCount() <= 1)
        return;
    auto spans = [&](qint64 rects, int top, int bottom) {
        return double(rects) * (std::ceil((double(bottom) - top + 1) * sy) + 1);
    };
    if (spans(r.rectCount(), r.boundingRect().top(), r.boundingRect().bottom()) <= double(MaxClipSpans))
        return;
    QVector<QRect> slice;
    int sliceTop = 0;
    auto close = [&] {
        if (slice.isEmpty())
            return;
        QRegion part;
        part.setRects(slice.constData(), int(slice.size()));
        m_slices.append({part, QRectF(part.boundingRect())});
        slice.clear();
    };
    auto add = [&](const QRect *from, const QRect *to, int top, int bottom) {
        if (slice.isEmpty())
            sliceTop = top;
        for (const QRect *x = from; x != to; ++x)
            slice.append(QRect(QPoint(x->left(), top), QPoint(x->right(), bottom)));
    };
    // The region's bands (rectangles sharing top and bottom) gathered greedily into slices;
    // a band too costly on its own is cut into runs of rows.
    for (const QRect *it = r.begin(), *end = r.end(); it != end;) {
        const QRect *bandEnd = it;
        while (bandEnd != end && bandEnd->top() == it->top())
            ++bandEnd;
        const qint64 k = bandEnd - it;
        int top = it->top();
        const int bottom = it->bottom();
        while (top <= bottom) {
            if (spans(slice.size() + k, slice.isEmpty() ? top : sliceTop, bottom) <= double(MaxClipSpans)) {
                add(it, bandEnd, top, bottom);
                top = bottom + 1;
            } else if (!slice.isEmpty()) {
                close();
            } else {
                const double rows = std::floor((double(MaxClipSpans) / double(k) - 1) / sy);
                const int last = int(std::min<double>(bottom, top + std::max(1.0, rows) - 1));
                add(it, bandEnd, top, last);
                close();
                top = last + 1;
            }
        }
        it = bandEnd;
    }
    close();
}

template <typename Draw> void PainterDevice::clipped(const QRectF &area, Draw draw)
{
    if (m_slices.isEmpty()) {
        draw();
        return;
    }
    const bool everywhere =
        !(area.width() > 0 && area.height() > 0) || !std::isfinite(area.width() + area.height());
    for (const ClipSlice &s : std::as_const(m_slices)) {
        if (!everywhere && !area.intersects(s.box))
            continue;
        m_p.restore();
        m_p.save();
        m_p.setWorldTransform(m_base);
        m_p.setClipRegion(s.region, m_clipOp);
        draw();
    }
}

void PainterDevice::applyRop(int rop2)
{
    QPainter::CompositionMode m = QPainter::CompositionMode_SourceOver;
    if (m_rasterOps) {
        switch (rop2) {
        case R2_XORPEN:
            m = QPainter::RasterOp_SourceXorDestination;
            break;
        case R2_NOTXORPEN:
            m = QPainter::RasterOp_NotSourceXorDestination;
            break;
        case R2_MASKPEN:
            m = QPainter::RasterOp_SourceAndDestination;
            break;
        case R2_MERGEPEN:
            m = QPainter::RasterOp_SourceOrDestination;
            break;
        case R2_NOTCOPYPEN:
            m = QPainter::RasterOp_NotSource;
            break;
        case R2_NOTMASKPEN:
            m = QPainter::RasterOp_NotSourceOrNotDestination;
            break;
        case R2_NOTMERGEPEN:
            m = QPainter::RasterOp_NotSourceAndNotDestination;
            break;
        case R2_MASKPENNOT:
            m = QPainter::RasterOp_SourceAndNotDestination;
            break;
        case R2_MASKNOTPEN:
            m = QPainter::RasterOp_NotSourceAndDestination;
            break;
        case R2_MERGEPENNOT:
            m = QPainter::RasterOp_SourceOrNotDestination;
            break;
        case R2_MERGENOTPEN:
            m = QPainter::RasterOp_NotSourceOrDestination;
            break;
        default:
            break;
        }
    }
    m_p.setCompositionMode(m);
}

QImage PainterDevice::hatchTile(int hatch, const QColor &fg, const QColor &bk)
{
    QImage img(8, 8, QImage::Format_ARGB32_Premultiplied);
    img.fill(bk.isValid() ? bk.rgba() : 0u);
    // The 8 x 8 bit patterns of GDI's hatches, most significant bit leftmost.
    static const uchar bits[6][8] = {
        {0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00}, // HS_HORIZONTAL
        {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08}, // HS_VERTICAL
        {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, // HS_FDIAGONAL
        {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, // HS_BDIAGONAL
        {0x08, 0x08, 0x08, 0xff, 0x08, 0x08, 0x08, 0x08}, // HS_CROSS
        {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}, // HS_DIAGCROSS
    };
    const QRgb c = fg.rgba();
    if (hatch < 0 || hatch > 5)
        return img;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (bits[hatch][y] & (0x80 >> x))
                img.setPixel(x, y, c);
    return img;
}

void PainterDevice::fillPath(const QPainterPath &path, const DeviceBrush &brush, int rop2)
{
    setWorld(m_base);
    QBrush b;
    switch (brush.kind) {
    case DeviceBrush::Solid:
        b = QBrush(brush.color);
        break;
    case DeviceBrush::Hatch:
        b = QBrush(hatchTile(brush.hatch, brush.color, brush.opaqueBackground ? brush.background : QColor()));
        break;
    case DeviceBrush::Pattern:
        b = QBrush(brush.pattern);
        break;
    }
    if (brush.kind != DeviceBrush::Solid) {
        // Patterns are in output pixels, anchored at the brush origin, whatever the painter's scale.
        const QTransform inv = m_base.inverted();
        QTransform bt = QTransform::fromTranslate(brush.origin.x(), brush.origin.y());
        // undo the painter's scale so a tile pixel stays one device pixel
        const double sx = std::hypot(m_base.m11(), m_base.m12()), sy = std::hypot(m_base.m21(), m_base.m22());
        if (sx > 0 && sy > 0)
            bt = bt * QTransform::fromScale(1 / sx, 1 / sy);
        Q_UNUSED(inv);
        b.setTransform(bt);
    }
    clipped(path.controlPointRect(), [&] {
        setHint(QPainter::Antialiasing, false);
        setHint(QPainter::SmoothPixmapTransform, false);
        applyRop(rop2);
        m_p.fillPath(path, b);
    });
    m_p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// A solid one-pixel line on an image: the pixels Qt's stroker would set, filled as runs.
bool PainterDevice::strokeAsPixelRuns(const QPainterPath &path, const DevicePen &pen, int rop2)
{
    if (!m_pixelRuns || pen.width > 0 || pen.style != Qt::SolidLine || !pen.dashes.isEmpty() ||
        rop2 != R2_COPYPEN || pen.color.alpha() != 255 || pen.cap != Qt::FlatCap)
        return false;
    if (!pixelLineRuns(path, m_base, m_deviceRect, &m_runs))
        return false;
    clipped(path.controlPointRect().adjusted(-2, -2, 2, 2), [&] {
        setWorld(QTransform());
        m_p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        setHint(QPainter::Antialiasing, false);
        for (const QRect &r : std::as_const(m_runs))
            m_p.fillRect(r, pen.color);
    });
    return true;
}

void PainterDevice::strokePath(const QPainterPath &path, const DevicePen &pen, int rop2)
{
    if (strokeAsPixelRuns(path, pen, rop2))
        return;
    QPen qp(pen.color);
    if (pen.width <= 0) {
        qp.setWidthF(1);
        qp.setCosmetic(true);
    } else {
        qp.setWidthF(pen.width);
    }
    qp.setCapStyle(pen.cap);
    qp.setJoinStyle(pen.join);
    qp.setMiterLimit(pen.miterLimit);
    QPen gap;
    bool gaps = false; // the gaps of a styled pen drawn first in the background colour
    if (pen.style == Qt::CustomDashLine && !pen.dashes.isEmpty()) {
        if (pen.gapColor.isValid()) {
            gaps = true;
            gap = qp;
            gap.setColor(pen.gapColor);
        }
        qp.setDashPattern(pen.dashes);
    } else {
        qp.setStyle(pen.style);
    }
    // Miter joins reach out up to miterLimit half widths.
    const double reach = std::max(1.0, pen.width) * std::max(1.0, pen.miterLimit) + 2;
    clipped(path.controlPointRect().adjusted(-reach, -reach, reach, reach), [&] {
        setWorld(m_base);
        setHint(QPainter::Antialiasing, false);
        applyRop(rop2);
        m_p.setBrush(Qt::NoBrush);
        if (gaps) {
            m_p.setPen(gap);
            m_p.drawPath(path);
        }
        m_p.setPen(qp);
        m_p.drawPath(path);
    });
    m_p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// The glyphs of one realised font, looked up through its cmap once per character.
struct PainterDevice::GlyphFont {
    QRawFont raw;
    QHash<char32_t, quint32> glyphs;
    double underlinePos = 0, strikeOutPos = 0, lineWidth = 1;

    quint32 glyph(char32_t c)
    {
        auto it = glyphs.constFind(c);
        if (it != glyphs.constEnd())
            return *it;
        quint32 g = 0;
        int n = 1;
        if (raw.isValid()) {
            const QChar units[2] = {QChar::highSurrogate(c), QChar::lowSurrogate(c)};
            const QChar one(char16_t(c & 0xFFFF));
            if (!QChar::requiresSurrogates(c))
                raw.glyphIndexesForChars(&one, 1, &g, &n);
            else
                raw.glyphIndexesForChars(units, 2, &g, &n);
            if (n != 1)
                g = 0;
        }
        glyphs.insert(c, g);
        return g;
    }
};

std::shared_ptr<PainterDevice::GlyphFont> PainterDevice::glyphFont(const QFont &font)
{
    auto it = m_fonts.constFind(font);
    if (it != m_fonts.constEnd())
        return *it;
    if (m_fonts.size() >= 64)
        m_fonts.clear();
    auto gf = std::make_shared<GlyphFont>();
    gf->raw = QRawFont::fromFont(font);
    const QFontMetricsF fm(font);
    gf->underlinePos = fm.underlinePos();
    gf->strikeOutPos = fm.strikeOutPos();
    gf->lineWidth = std::max(1.0, fm.lineWidth());
    m_fonts.insert(font, gf);
    return gf;
}

void PainterDevice::drawText(const DeviceText &t)
{
    if (t.text.isEmpty())
        return;
    QRectF area;
    if (!m_slices.isEmpty()) {
        // The run's cells, two ems around them for tall glyphs and overhangs.
        double left = 0, right = t.width, top = 0, bottom = 0;
        for (const QPointF &at : t.positions) {
            left = std::min(left, at.x());
            right = std::max(right, at.x());
            top = std::min(top, at.y());
            bottom = std::max(bottom, at.y());
        }
        const double em = std::max({t.emHeight, t.ascent + t.descent, 1.0});
        area = t.toOutput.mapRect(
            QRectF(QPointF(left - 2 * em, top - 2 * em), QPointF(right + 2 * em, bottom + 2 * em)));
    }
    clipped(area, [&] { drawRun(t); });
}

void PainterDevice::drawRun(const DeviceText &t)
{
    m_p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    setHint(QPainter::Antialiasing, true);
    setHint(QPainter::TextAntialiasing, true);
    const QTransform full = t.toOutput * m_base;
    // Render at the size the glyphs really have on the device so hinting and caching work at every zoom.
    const double s = std::sqrt(std::fabs(full.determinant()));
    QFont font = t.font;
    double k = 1; // text space per drawing unit
    if (s > 0 && std::fabs(s - 1) > 0.02 && t.emHeight > 0) {
        const int px = std::max(1, int(std::lround(t.emHeight * s)));
        font.setPixelSize(px);
        k = t.emHeight / px;
    }
    const QTransform glyphToOutput = QTransform::fromScale(k, k) * full;
    setWorld(glyphToOutput);
    // Glyphs take only the pen's colour.
    const QPen &pen = m_p.pen();
    if (pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern || pen.color() != t.color)
        m_p.setPen(t.color);
    // Qt's glyph cache rasterises each glyph under the whole transform and fails on
    // huge or strongly anisotropic ones (a crash inside the font engine), so such
    // text is filled as outlines; ordinary text keeps the cached, hinted glyphs.
    const double em = t.emHeight > 0 ? t.emHeight / k : 1;
    const double ex = em * std::hypot(glyphToOutput.m11(), glyphToOutput.m12());
    const double ey = em * std::hypot(glyphToOutput.m21(), glyphToOutput.m22());
    if (!std::isfinite(ex) || !std::isfinite(ey) || std::max(ex, ey) > 1e6)
        return; // nothing of it could land on a page
    const bool asOutlines = std::max(ex, ey) > 256 || std::max(ex, ey) > 4 * std::max(1.0, std::min(ex, ey));
    if (asOutlines || std::max(ex, ey) >= 48) // Qt fills glyphs from 64 pixels up as outlines
        fontmap::clearOutlineShift(font);
    const std::shared_ptr<GlyphFont> gf = glyphFont(font);
    const int n = t.text.size();
    // Qt's own text drawing (the painter's font) only for shaping and fallback faces.
    bool fontSet = false;
    auto qtText = [&](const QPointF &at, const QString &str) {
        if (!fontSet)
            m_p.setFont(font);
        fontSet = true;
        m_p.drawText(at, str);
    };
    if (t.shaped && !asOutlines) {
        // GDI joins and orders these scripts itself: the run is shaped as a whole.
        qtText(t.positions.value(0) / k, t.text);
    } else {
        // As GDI draws: each character's glyph from the font's cmap, at the record's
        // advance; a character the face lacks is drawn by a fallback face.
        m_glyphs.clear();
        m_glyphPos.clear();
        for (int i = 0; i < n; ++i) {
            int len = 1;
            if (t.text[i].isHighSurrogate() && i + 1 < n && t.text[i + 1].isLowSurrogate())
                len = 2;
            const QChar c = t.text[i];
            if (!(len == 1 && (c == QLatin1Char(' ') || c.unicode() < 0x20))) {
                const char32_t code = len == 2 ? QChar::surrogateToUcs4(c, t.text[i + 1]) : c.unicode();
                const quint32 g = asOutlines ? 0 : gf->glyph(code);
                if (g != 0) {
                    m_glyphs.append(g);
                    m_glyphPos.append(t.positions[i] / k);
                } else if (asOutlines) {
                    QPainterPath glyph;
                    glyph.addText(t.positions[i] / k, font, t.text.mid(i, len));
                    m_p.fillPath(glyph, t.color);
                } else {
                    qtText(t.positions[i] / k, t.text.mid(i, len));
                }
            }
            i += len - 1;
        }
        if (!m_glyphs.isEmpty()) {
            QGlyphRun run;
            run.setRawFont(gf->raw);
            run.setGlyphIndexes(m_glyphs);
            run.setPositions(m_glyphPos);
            m_p.drawGlyphRun(QPointF(0, 0), run);
        }
    }
    if (t.underline || t.strikeOut) {
        // Lines measured on the text-space font (t.font), the same at every zoom.
        const std::shared_ptr<GlyphFont> lf = font == t.font ? gf : glyphFont(t.font);
        const double lw = lf->lineWidth;
        setWorld(full);
        setHint(QPainter::Antialiasing, false);
        const double y0 = t.positions.isEmpty() ? 0 : t.positions[0].y();
        if (t.underline)
            m_p.fillRect(QRectF(0, y0 + lf->underlinePos - lw / 2 + 0.5, t.width, lw), t.color);
        if (t.strikeOut)
            m_p.fillRect(QRectF(0, y0 - lf->strikeOutPos - lw / 2, t.width, lw), t.color);
    }
}

void PainterDevice::drawImage(const QImage &image, const QRectF &source, const QTransform &imageToOutput,
                              ImageOp op, bool smooth)
{
    QPainter::CompositionMode m = QPainter::CompositionMode_SourceOver;
    QImage img = image;
    if (op == ImageOp::NotCopy || op == ImageOp::NotOr) {
        img = image.convertToFormat(QImage::Format_RGB32);
        img.invertPixels();
    }
    if (m_rasterOps) {
        switch (op) {
        case ImageOp::And:
            m = QPainter::RasterOp_SourceAndDestination;
            break;
        case ImageOp::Or:
        case ImageOp::NotOr:
            m = QPainter::RasterOp_SourceOrDestination;
            break;
        case ImageOp::Xor:
            m = QPainter::RasterOp_SourceXorDestination;
            break;
        case ImageOp::AndNotDest:
            m = QPainter::RasterOp_SourceAndNotDestination;
            break;
        default:
            break;
        }
    }
    if (op != ImageOp::AlphaOver && img.hasAlphaChannel() && m == QPainter::CompositionMode_SourceOver)
        m = QPainter::CompositionMode_SourceOver; // transparent pixels (RLE skips) show what is below
    clipped(imageToOutput.mapRect(source), [&] {
        m_p.setCompositionMode(m);
        setWorld(imageToOutput * m_base);
        setHint(QPainter::SmoothPixmapTransform, smooth);
        setHint(QPainter::Antialiasing, false);
        m_p.drawImage(source, img, source);
    });
    m_p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void PainterDevice::invertPath(const QPainterPath &path)
{
    clipped(path.controlPointRect(), [&] {
        setWorld(m_base);
        setHint(QPainter::Antialiasing, false);
        if (m_rasterOps) {
            m_p.setCompositionMode(QPainter::RasterOp_NotDestination);
            m_p.fillPath(path, Qt::black);
        } else {
            m_p.setCompositionMode(QPainter::CompositionMode_Difference);
            m_p.fillPath(path, Qt::white);
        }
    });
    m_p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}
