#include "GdiPlayer.h"

#include "FontResolver.h"
#include "RegionBuilder.h"
#include "platform/Cp1251.h"

#include <QFontMetricsF>
#include <QPainterPathStroker>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {
constexpr double kHuge = 1e7;   // "everything" for clip arithmetic
constexpr int kMaxPathElements = 2'000'000;   // glyph outlines one path bracket may collect

double rnd(double v) { return std::floor(v + 0.5); }

QRectF everything() { return QRectF(-kHuge, -kHuge, 2 * kHuge, 2 * kHuge); }

bool normalizeBlit(QRectF *src, QRectF *dst)
{
    if (src->width() < 0) {
        *src = QRectF(src->left() + src->width(), src->top(), -src->width(), src->height());
        *dst = QRectF(dst->left() + dst->width(), dst->top(), -dst->width(), dst->height());
    }
    if (src->height() < 0) {
        *src = QRectF(src->left(), src->top() + src->height(), src->width(), -src->height());
        *dst = QRectF(dst->left(), dst->top() + dst->height(), dst->width(), -dst->height());
    }
    return src->width() > 0 && src->height() > 0 && dst->width() != 0 && dst->height() != 0
        && std::isfinite(src->width() + src->height() + src->left() + src->top());
}

// r with edges out to whole pixels, within the int range.
QRect outerPixels(const QRectF &r)
{
    auto c = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, -1e9, 1e9); };
    const double l = std::floor(c(r.left())), t = std::floor(c(r.top()));
    const double rr = std::ceil(c(r.right())), b = std::ceil(c(r.bottom()));
    return QRect(QPoint(int(l), int(t)), QPoint(int(rr) - 1, int(b) - 1));
}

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
} // namespace

// ---------------------------------------------------------------- GdiClip

GdiClip GdiClip::fromRect(const QRectF &r)
{
    GdiClip c;
    c.none = false;
    c.isRect = true;
    c.rect = r.normalized();
    return c;
}

GdiClip GdiClip::fromRegion(const QRegion &r)
{
    if (r.rectCount() <= 1)
        return fromRect(r.isEmpty() ? QRectF() : QRectF(r.boundingRect()));
    GdiClip c;
    c.none = false;
    c.isRegion = true;
    c.region = r;
    return c;
}

GdiClip GdiClip::fromPath(const QPainterPath &p)
{
    GdiClip c;
    c.none = false;
    c.path = p;
    return c;
}

QPainterPath GdiClip::toPath() const
{
    if (none) {
        QPainterPath p;
        p.addRect(everything());
        return p;
    }
    if (isRect) {
        QPainterPath p;
        p.addRect(rect);
        return p;
    }
    if (isRegion) {
        QPainterPath p;
        p.addRegion(region);
        return p;
    }
    return path;
}

bool GdiClip::isEmpty() const
{
    if (none)
        return false;
    if (isRegion)
        return region.isEmpty();
    return isRect ? (rect.width() <= 0 || rect.height() <= 0) : path.isEmpty();
}

// ---------------------------------------------------------------- set-up

GdiPlayer::GdiPlayer(GdiDevice &device) : m_device(device), m_graphics(device.wantsGraphics())
{
    m_objects.resize(64);
    updateTransform();
}

void GdiPlayer::setDeviceTransform(const QTransform &deviceToOutput)
{
    m_base = deviceToOutput;
    updateTransform();
}

void GdiPlayer::setReferenceDevice(const QSizeF &pixels, const QSizeF &millimeters)
{
    if (pixels.width() > 0 && pixels.height() > 0 && millimeters.width() > 0 && millimeters.height() > 0) {
        m_refPixels = pixels;
        m_refMm = millimeters;
    }
}

void GdiPlayer::warn(const QString &message)
{
    if (m_result.warnings.size() < 100)
        m_result.warnings.append(message);
}

bool GdiPlayer::tooMany(qint64 points)
{
    if (points > gdi::MaxPoints) {
        warn(QStringLiteral("a record with %1 points was refused").arg(points));
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- mapping

void GdiPlayer::updateTransform()
{
    const GdiDcState &d = m_dc;
    double sx = 1, sy = 1;
    if (d.mapMode != gdi::MM_TEXT) {
        sx = d.windowExt.width() != 0 ? d.viewportExt.width() / d.windowExt.width() : 1;
        sy = d.windowExt.height() != 0 ? d.viewportExt.height() / d.windowExt.height() : 1;
    }
    m_page = QTransform::fromTranslate(-d.windowOrg.x(), -d.windowOrg.y()) * QTransform::fromScale(sx, sy)
        * QTransform::fromTranslate(d.viewportOrg.x(), d.viewportOrg.y());
    m_toOutput = d.world * m_page * m_base;
}

QTransform GdiPlayer::logicalToDevice() const { return m_dc.world * m_page; }

void GdiPlayer::setMapMode(int mode)
{
    using namespace gdi;
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) {
        warn(QStringLiteral("unknown mapping mode %1").arg(mode));
        return;
    }
    GdiDcState &d = m_dc;
    const double mw = m_refMm.width(), mh = m_refMm.height();
    const QSizeF px = m_refPixels;
    auto metric = [&](double unitsPerMm) {
        d.windowExt = QSizeF(mw * unitsPerMm, mh * unitsPerMm);
        d.viewportExt = QSizeF(px.width(), -px.height());
    };
    switch (mode) {
    case MM_TEXT: d.windowExt = d.viewportExt = QSizeF(1, 1); break;
    case MM_LOMETRIC: metric(10); break;
    case MM_HIMETRIC: metric(100); break;
    case MM_LOENGLISH: metric(100 / 25.4); break;
    case MM_HIENGLISH: metric(1000 / 25.4); break;
    case MM_TWIPS: metric(1440 / 25.4); break;
    case MM_ISOTROPIC:
        if (d.mapMode != MM_ISOTROPIC && d.mapMode != MM_ANISOTROPIC)
            metric(10);
        break;
    case MM_ANISOTROPIC: break;
    }
    d.mapMode = mode;
    updateTransform();
}

void GdiPlayer::setWindowOrg(const QPointF &p)
{
    m_dc.windowOrg = p;
    updateTransform();
}

void GdiPlayer::setViewportOrg(const QPointF &p)
{
    m_dc.viewportOrg = p;
    updateTransform();
}

void GdiPlayer::offsetWindowOrg(const QPointF &d) { setWindowOrg(m_dc.windowOrg + d); }
void GdiPlayer::offsetViewportOrg(const QPointF &d) { setViewportOrg(m_dc.viewportOrg + d); }

namespace {
// MM_ISOTROPIC: one logical unit is as long in x as in y on the reference device.
void fixIsotropic(GdiDcState &d, const QSizeF &px, const QSizeF &mm)
{
    if (d.mapMode != gdi::MM_ISOTROPIC || d.windowExt.width() == 0 || d.windowExt.height() == 0)
        return;
    const double xdim = std::fabs(d.viewportExt.width() * mm.width() / (px.width() * d.windowExt.width()));
    const double ydim = std::fabs(d.viewportExt.height() * mm.height() / (px.height() * d.windowExt.height()));
    if (xdim == 0 || ydim == 0)
        return;
    if (xdim > ydim) {
        double v = rnd(d.viewportExt.width() * ydim / xdim);
        if (v == 0)
            v = d.viewportExt.width() >= 0 ? 1 : -1;
        d.viewportExt.setWidth(v);
    } else {
        double v = rnd(d.viewportExt.height() * xdim / ydim);
        if (v == 0)
            v = d.viewportExt.height() >= 0 ? 1 : -1;
        d.viewportExt.setHeight(v);
    }
}
} // namespace

void GdiPlayer::setWindowExt(const QSizeF &s)
{
    if (m_dc.mapMode != gdi::MM_ISOTROPIC && m_dc.mapMode != gdi::MM_ANISOTROPIC)
        return;
    if (s.width() == 0 || s.height() == 0) {
        warn(QStringLiteral("a zero window extent was ignored"));
        return;
    }
    m_dc.windowExt = s;
    fixIsotropic(m_dc, m_refPixels, m_refMm);
    updateTransform();
}

void GdiPlayer::setViewportExt(const QSizeF &s)
{
    if (m_dc.mapMode != gdi::MM_ISOTROPIC && m_dc.mapMode != gdi::MM_ANISOTROPIC)
        return;
    if (s.width() == 0 || s.height() == 0) {
        warn(QStringLiteral("a zero viewport extent was ignored"));
        return;
    }
    m_dc.viewportExt = s;
    fixIsotropic(m_dc, m_refPixels, m_refMm);
    updateTransform();
}

void GdiPlayer::scaleWindowExt(double xNum, double xDen, double yNum, double yDen)
{
    if (xDen == 0 || yDen == 0)
        return;
    setWindowExt(QSizeF(m_dc.windowExt.width() * xNum / xDen, m_dc.windowExt.height() * yNum / yDen));
}

void GdiPlayer::scaleViewportExt(double xNum, double xDen, double yNum, double yDen)
{
    if (xDen == 0 || yDen == 0)
        return;
    setViewportExt(QSizeF(m_dc.viewportExt.width() * xNum / xDen, m_dc.viewportExt.height() * yNum / yDen));
}

void GdiPlayer::setWorldTransform(const QTransform &t)
{
    if (!t.isInvertible()) {
        warn(QStringLiteral("a singular world transform was ignored"));
        return;
    }
    m_dc.world = t;
    updateTransform();
}

void GdiPlayer::modifyWorldTransform(const QTransform &t, int mode)
{
    switch (mode) {
    case gdi::MWT_IDENTITY: m_dc.world = QTransform(); break;
    case gdi::MWT_LEFTMULTIPLY: setWorldTransform(t * m_dc.world); return;
    case gdi::MWT_RIGHTMULTIPLY: setWorldTransform(m_dc.world * t); return;
    case gdi::MWT_SET: setWorldTransform(t); return;
    default: warn(QStringLiteral("unknown world transform mode %1").arg(mode)); return;
    }
    updateTransform();
}

void GdiPlayer::setGraphicsMode(int mode)
{
    if (mode == gdi::GM_COMPATIBLE || mode == gdi::GM_ADVANCED)
        m_dc.graphicsMode = mode;
}

QPointF GdiPlayer::toOut(const QPointF &p) const
{
    const QPointF q = m_toOutput.map(p);
    return QPointF(rnd(q.x()), rnd(q.y()));
}

QPainterPath GdiPlayer::toOut(const QPainterPath &p) const { return m_toOutput.map(p); }

bool GdiPlayer::axisAligned() const
{
    return qFuzzyIsNull(m_toOutput.m12()) && qFuzzyIsNull(m_toOutput.m21());
}

double GdiPlayer::deviceScale() const { return std::sqrt(std::fabs(m_toOutput.determinant())); }

double GdiPlayer::penScale() const { return std::hypot(m_toOutput.m11(), m_toOutput.m12()); }

// ---------------------------------------------------------------- SaveDC

bool GdiPlayer::saveDC()
{
    if (int(m_saved.size()) >= gdi::MaxSaveDepth) {
        warn(QStringLiteral("SaveDC deeper than %1 levels was refused").arg(gdi::MaxSaveDepth));
        return false;
    }
    m_saved.push_back(m_dc);
    return true;
}

bool GdiPlayer::restoreDC(int index)
{
    const int n = int(m_saved.size());
    int target;   // position in m_saved to restore
    if (index < 0)
        target = n + index;
    else
        target = index - 1;
    if (target < 0 || target >= n) {
        warn(QStringLiteral("RestoreDC(%1) with %2 saved states was ignored").arg(index).arg(n));
        return false;
    }
    m_dc = m_saved[size_t(target)];
    m_saved.resize(size_t(target));
    updateTransform();
    updateDeviceClip();
    return true;
}

// ---------------------------------------------------------------- objects

void GdiPlayer::setTableSize(int handles)
{
    if (handles > 0 && handles <= 65536 && size_t(handles) > m_objects.size())
        m_objects.resize(size_t(handles));
}

int GdiPlayer::firstFreeSlot() const
{
    // Every slot below the hint is taken, so a full table costs nothing per record.
    size_t i = std::min(m_freeHint, m_objects.size());
    while (i < m_objects.size() && !std::holds_alternative<std::monostate>(m_objects[i]))
        ++i;
    m_freeHint = i;
    return int(i);
}

void GdiPlayer::createObject(int index, const GdiObject &object)
{
    if (index < 0 || index > 65535) {
        warn(QStringLiteral("object index %1 out of range").arg(index));
        return;
    }
    if (size_t(index) >= m_objects.size())
        m_objects.resize(size_t(index) + 1);
    m_objects[size_t(index)] = object;
    if (std::holds_alternative<std::monostate>(object))
        m_freeHint = std::min(m_freeHint, size_t(index));
}

const GdiObject *GdiPlayer::object(int index) const
{
    if (index < 0 || size_t(index) >= m_objects.size())
        return nullptr;
    return &m_objects[size_t(index)];
}

void GdiPlayer::selectObject(int index)
{
    const GdiObject *o = object(index);
    if (!o || std::holds_alternative<std::monostate>(*o)) {
        warn(QStringLiteral("selecting object %1 that does not exist").arg(index));
        return;
    }
    if (auto *p = std::get_if<GdiPen>(o))
        m_dc.pen = *p;
    else if (auto *b = std::get_if<GdiBrush>(o))
        m_dc.brush = *b;
    else if (auto *f = std::get_if<GdiFont>(o))
        m_dc.font = *f;
    else if (auto *pal = std::get_if<GdiPalette>(o)) {
        m_dc.palette = *pal;
        m_dc.hasPalette = true;
    } else if (auto *r = std::get_if<GdiRegion>(o))
        selectClipRegion(&r->region, gdi::RGN_COPY);
}

GdiBrush GdiPlayer::solidBrush(const QColor &c)
{
    GdiBrush b;
    b.style = gdi::BS_SOLID;
    b.color = c;
    return b;
}

void GdiPlayer::selectStockObject(int id)
{
    using namespace gdi;
    auto pen = [](const QColor &c, int style) {
        GdiPen p;
        p.color = c;
        p.style = style;
        return p;
    };
    switch (id) {
    case WHITE_BRUSH: m_dc.brush = solidBrush(Qt::white); break;
    case LTGRAY_BRUSH: m_dc.brush = solidBrush(QColor(0xC0, 0xC0, 0xC0)); break;
    case GRAY_BRUSH: m_dc.brush = solidBrush(QColor(0x80, 0x80, 0x80)); break;
    case DKGRAY_BRUSH: m_dc.brush = solidBrush(QColor(0x40, 0x40, 0x40)); break;
    case BLACK_BRUSH: m_dc.brush = solidBrush(Qt::black); break;
    case NULL_BRUSH: m_dc.brush = GdiBrush{BS_NULL, Qt::white, 0, {}, false}; break;
    case DC_BRUSH: m_dc.brush = solidBrush(m_dc.dcBrushColor); break;
    case WHITE_PEN: m_dc.pen = pen(Qt::white, PS_SOLID); break;
    case BLACK_PEN: m_dc.pen = pen(Qt::black, PS_SOLID); break;
    case NULL_PEN: m_dc.pen = pen(Qt::black, PS_NULL); break;
    case DC_PEN: m_dc.pen = pen(m_dc.dcPenColor, PS_SOLID); break;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT: {
        GdiFont f;
        f.height = 12;
        f.face = QStringLiteral("Courier New");
        f.pitchAndFamily = 0x31;
        m_dc.font = f;
        break;
    }
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
    case DEFAULT_GUI_FONT: {
        GdiFont f;
        f.height = id == DEFAULT_GUI_FONT ? -11 : 16;
        f.weight = id == SYSTEM_FONT ? 700 : 400;
        f.face = QStringLiteral("MS Sans Serif");
        m_dc.font = f;
        break;
    }
    case DEFAULT_PALETTE: m_dc.hasPalette = false; break;
    default: warn(QStringLiteral("unknown stock object %1").arg(id)); break;
    }
}

void GdiPlayer::deleteObject(int index)
{
    if (index >= 0 && size_t(index) < m_objects.size()) {
        m_objects[size_t(index)] = std::monostate{};
        m_freeHint = std::min(m_freeHint, size_t(index));
    }
}

void GdiPlayer::setTextJustification(double extra, int breaks)
{
    m_dc.textJustExtra = extra;
    m_dc.textJustBreaks = breaks;
}

// ---------------------------------------------------------------- pens and brushes

DevicePen GdiPlayer::devicePen(bool *nullPen) const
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
    const bool onePixel = p.width == 0 || (!p.extended && w < 1.5) || (p.extended && !geometric) || w < 1.5;
    d.width = onePixel ? 0 : rnd(w);
    int kind = p.kind();
    if (kind == PS_INSIDEFRAME)
        kind = PS_SOLID;
    // Wide pens of CreatePen are always solid.
    if (!onePixel && !p.extended)
        kind = PS_SOLID;
    if (onePixel) {
        d.cap = Qt::FlatCap;   // GDI leaves the last pixel of a line out
        d.join = Qt::MiterJoin;
        switch (kind) {
        case PS_DASH: d.dashes = {18, 6}; break;
        case PS_DOT: d.dashes = {3, 3}; break;
        case PS_DASHDOT: d.dashes = {9, 6, 3, 6}; break;
        case PS_DASHDOTDOT: d.dashes = {9, 3, 3, 3, 3, 3}; break;
        case PS_ALTERNATE: d.dashes = {1, 1}; break;
        case PS_USERSTYLE:
            for (double v : p.userStyle)
                d.dashes.append(std::max(1.0, v));
            break;
        default: break;
        }
    } else if (!p.extended) {
        // CreatePen knows no caps or joins: round, whatever the style word says.
        d.cap = Qt::RoundCap;
        d.join = Qt::RoundJoin;
    } else {
        switch (p.style & PS_ENDCAP_MASK) {
        case PS_ENDCAP_SQUARE: d.cap = Qt::SquareCap; break;
        case PS_ENDCAP_FLAT: d.cap = Qt::FlatCap; break;
        default: d.cap = Qt::RoundCap; break;
        }
        switch (p.style & PS_JOIN_MASK) {
        case PS_JOIN_BEVEL: d.join = Qt::BevelJoin; break;
        case PS_JOIN_MITER: d.join = Qt::SvgMiterJoin; break;
        default: d.join = Qt::RoundJoin; break;
        }
        d.miterLimit = m_dc.miterLimit;
    }
    if (!onePixel && p.extended) {
        switch (kind) {
        case PS_DASH: d.dashes = {3, 1}; break;
        case PS_DOT: d.dashes = {1, 1}; break;
        case PS_DASHDOT: d.dashes = {3, 1, 1, 1}; break;
        case PS_DASHDOTDOT: d.dashes = {3, 1, 1, 1, 1, 1}; break;
        case PS_USERSTYLE:
            if (p.width > 0)
                for (double v : p.userStyle)
                    d.dashes.append(std::max(0.01, v / p.width));
            break;
        default: break;
        }
    }
    if (d.dashes.size() % 2)
        d.dashes += d.dashes;   // Qt wants pairs
    if (!d.dashes.isEmpty()) {
        d.style = Qt::CustomDashLine;
        if (m_dc.bkMode == OPAQUE)
            d.gapColor = m_dc.bkColor;
    }
    return d;
}

bool GdiPlayer::deviceBrush(const GdiBrush &b, DeviceBrush *out) const
{
    using namespace gdi;
    DeviceBrush d;
    d.origin = m_base.map(m_dc.brushOrg);
    switch (b.style) {
    case BS_NULL: return false;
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
        if (b.pattern.isNull()) {
            d.kind = DeviceBrush::Solid;
            d.color = b.color;
            break;
        }
        d.kind = DeviceBrush::Pattern;
        if (b.monochrome) {
            QImage mono = b.pattern.convertToFormat(QImage::Format_Mono);
            mono.setColorCount(2);
            mono.setColor(0, m_dc.textColor.rgb());
            mono.setColor(1, m_dc.bkColor.rgb());
            d.pattern = mono.convertToFormat(QImage::Format_RGB32);
        } else {
            d.pattern = b.pattern;
        }
        break;
    }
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

void GdiPlayer::fillOutput(const QPainterPath &outPath, const GdiBrush &brush)
{
    if (!m_graphics || m_dc.rop2 == R2_NOP)
        return;
    if (m_dc.rop2 == R2_NOT) {
        m_device.invertPath(outPath);
        return;
    }
    DeviceBrush d;
    if (!deviceBrush(brush, &d))
        return;
    m_device.fillPath(outPath, d, m_dc.rop2);
}

void GdiPlayer::strokeOutput(const QPainterPath &outPath)
{
    if (!m_graphics || m_dc.rop2 == R2_NOP)
        return;
    bool null = false;
    const DevicePen pen = devicePen(&null);
    if (null)
        return;
    if (m_dc.rop2 == R2_NOT) {
        QPainterPathStroker s;
        s.setWidth(std::max(1.0, pen.width));
        m_device.invertPath(s.createStroke(outPath));
        return;
    }
    m_device.strokePath(outPath, pen, m_dc.rop2);
}

// ---------------------------------------------------------------- lines

void GdiPlayer::addToPath(const QPainterPath &outPath, bool connect)
{
    if (connect && !m_pathOpen) {
        // outPath starts at the current position as it was before the record
        if (outPath.elementCount() > 0)
            m_path.moveTo(outPath.elementAt(0).x, outPath.elementAt(0).y);
        m_pathOpen = true;
    }
    if (connect) {
        // continue the open figure with outPath's elements (first element is its start)
        for (int i = 1; i < outPath.elementCount(); ++i) {
            const QPainterPath::Element e = outPath.elementAt(i);
            if (e.type == QPainterPath::LineToElement)
                m_path.lineTo(e.x, e.y);
            else if (e.type == QPainterPath::CurveToElement && i + 2 < outPath.elementCount()) {
                const auto c2 = outPath.elementAt(i + 1), ep = outPath.elementAt(i + 2);
                m_path.cubicTo(QPointF(e.x, e.y), QPointF(c2.x, c2.y), QPointF(ep.x, ep.y));
                i += 2;
            } else if (e.type == QPainterPath::MoveToElement)
                m_path.moveTo(e.x, e.y);
        }
    } else {
        m_path.addPath(outPath);
        m_pathOpen = false;
    }
}

void GdiPlayer::moveTo(const QPointF &p)
{
    m_dc.currentPos = p;
    if (m_inPath)
        m_pathOpen = false;
}

void GdiPlayer::lineTo(const QPointF &p)
{
    QPainterPath path;
    path.moveTo(toOut(m_dc.currentPos));
    path.lineTo(toOut(p));
    m_dc.currentPos = p;
    strokeFromCurrent(path);
}

// The points as one open figure in output coordinates.
QPainterPath GdiPlayer::outputPolyline(const QPolygonF &pts) const
{
    QPainterPath path;
    path.moveTo(toOut(pts[0]));
    for (int i = 1; i < pts.size(); ++i)
        path.lineTo(toOut(pts[i]));
    return path;
}

// A figure of its own: stroked, or added to the open path as a separate figure.
void GdiPlayer::strokeFigure(const QPainterPath &path)
{
    if (m_inPath) {
        m_path.addPath(path);
        m_pathOpen = false;
    } else {
        strokeOutput(path);
    }
}

// A figure drawn on from the current position: stroked, or continuing the open path's figure.
void GdiPlayer::strokeFromCurrent(const QPainterPath &path)
{
    if (m_inPath)
        addToPath(path, true);
    else
        strokeOutput(path);
}

void GdiPlayer::polyline(const QPolygonF &pts)
{
    if (pts.size() < 2 || tooMany(pts.size()))
        return;
    QPainterPath path = outputPolyline(pts);
    strokeFigure(path);
}

void GdiPlayer::polylineTo(const QPolygonF &pts)
{
    if (pts.isEmpty() || tooMany(pts.size()))
        return;
    QPainterPath path;
    path.moveTo(toOut(m_dc.currentPos));
    for (const QPointF &p : pts)
        path.lineTo(toOut(p));
    m_dc.currentPos = pts.last();
    strokeFromCurrent(path);
}

void GdiPlayer::polygon(const QPolygonF &pts)
{
    if (pts.size() < 2 || tooMany(pts.size()))
        return;
    QPainterPath path = outputPolyline(pts);
    path.closeSubpath();
    drawShape(path, true, true);
}

void GdiPlayer::polyPolyline(const QVector<QPolygonF> &lines)
{
    qint64 total = 0;
    for (const auto &l : lines)
        total += l.size();
    if (tooMany(total))
        return;
    QPainterPath path;
    for (const auto &l : lines) {
        if (l.size() < 2)
            continue;
        path.moveTo(toOut(l[0]));
        for (int i = 1; i < l.size(); ++i)
            path.lineTo(toOut(l[i]));
    }
    strokeFigure(path);
}

void GdiPlayer::polyPolygon(const QVector<QPolygonF> &polys)
{
    qint64 total = 0;
    for (const auto &l : polys)
        total += l.size();
    if (tooMany(total))
        return;
    QPainterPath path;
    for (const auto &l : polys) {
        if (l.size() < 2)
            continue;
        path.moveTo(toOut(l[0]));
        for (int i = 1; i < l.size(); ++i)
            path.lineTo(toOut(l[i]));
        path.closeSubpath();
    }
    drawShape(path, true, true);
}

void GdiPlayer::polyBezier(const QPolygonF &pts)
{
    if (pts.size() < 4 || tooMany(pts.size()))
        return;
    QPainterPath path;
    path.moveTo(toOut(pts[0]));
    for (int i = 1; i + 2 < pts.size(); i += 3)
        path.cubicTo(toOut(pts[i]), toOut(pts[i + 1]), toOut(pts[i + 2]));
    strokeFigure(path);
}

void GdiPlayer::polyBezierTo(const QPolygonF &pts)
{
    if (pts.size() < 3 || tooMany(pts.size()))
        return;
    QPainterPath path;
    path.moveTo(toOut(m_dc.currentPos));
    int i = 0;
    for (; i + 2 < pts.size(); i += 3)
        path.cubicTo(toOut(pts[i]), toOut(pts[i + 1]), toOut(pts[i + 2]));
    m_dc.currentPos = pts[i - 1];
    strokeFromCurrent(path);
}

void GdiPlayer::polyDraw(const QPolygonF &pts, const QVector<quint8> &types)
{
    if (pts.size() != types.size() || tooMany(pts.size()))
        return;
    QPainterPath path;
    path.moveTo(toOut(m_dc.currentPos));
    QPointF figureStart = m_dc.currentPos;
    for (int i = 0; i < pts.size(); ++i) {
        const quint8 t = types[i];
        switch (t & ~1) {
        case 6:   // PT_MOVETO
            path.moveTo(toOut(pts[i]));
            figureStart = pts[i];
            m_dc.currentPos = pts[i];
            break;
        case 2:   // PT_LINETO
            path.lineTo(toOut(pts[i]));
            m_dc.currentPos = pts[i];
            break;
        case 4:   // PT_BEZIERTO
            if (i + 2 < pts.size()) {
                path.cubicTo(toOut(pts[i]), toOut(pts[i + 1]), toOut(pts[i + 2]));
                m_dc.currentPos = pts[i + 2];
                i += 2;
            }
            break;
        default: break;
        }
        if ((types[i] & 1) && (t & ~1) != 6) {   // PT_CLOSEFIGURE
            path.closeSubpath();
            m_dc.currentPos = figureStart;
        }
    }
    strokeFigure(path);
}

// ---------------------------------------------------------------- shapes

void GdiPlayer::drawShape(const QPainterPath &outPath, bool closed, bool fill)
{
    if (m_inPath) {
        m_path.addPath(outPath);
        m_pathOpen = false;
        return;
    }
    if (fill) {
        QPainterPath f = outPath;
        f.setFillRule(m_dc.polyFillMode == gdi::WINDING ? Qt::WindingFill : Qt::OddEvenFill);
        fillOutput(f, m_dc.brush);
    }
    Q_UNUSED(closed);
    strokeOutput(outPath);
}

QRectF GdiPlayer::outputBox(const QRectF &ltrb, bool *ok) const
{
    if (!axisAligned()) {
        *ok = false;
        return {};
    }
    *ok = true;
    const QPointF a = toOut(ltrb.topLeft()), b = toOut(ltrb.bottomRight());
    double l = std::min(a.x(), b.x()), r = std::max(a.x(), b.x());
    double t = std::min(a.y(), b.y()), bo = std::max(a.y(), b.y());
    // GDI leaves the right and bottom edge out of boxes in the compatible mode; a wide
    // pen is centred on the full box.
    bool nullPen = false;
    const DevicePen pen = devicePen(&nullPen);
    if (m_dc.graphicsMode == gdi::GM_COMPATIBLE && (nullPen || pen.width <= 1)) {
        r -= 1;
        bo -= 1;
    }
    // PS_INSIDEFRAME keeps a wide pen inside the box.
    if (m_dc.pen.kind() == gdi::PS_INSIDEFRAME) {
        const double w = m_dc.pen.width * penScale();
        if (w > 1.5) {
            const double h = std::floor(w / 2);
            l += h;
            t += h;
            r -= w - h - 1;
            bo -= w - h - 1;
        }
    }
    if (r < l)
        r = l;
    if (bo < t)
        bo = t;
    return QRectF(QPointF(l, t), QPointF(r, bo));
}

void GdiPlayer::rectangle(const QRectF &ltrb)
{
    bool ok;
    const QRectF box = outputBox(ltrb, &ok);
    QPainterPath path;
    if (ok) {
        path.addRect(box);
    } else {
        QPainterPath lp;
        lp.addRect(ltrb.normalized());
        path = toOut(lp);
    }
    drawShape(path, true, true);
}

void GdiPlayer::roundRect(const QRectF &ltrb, const QSizeF &corner)
{
    bool ok;
    const QRectF box = outputBox(ltrb, &ok);
    QPainterPath path;
    if (ok) {
        const double sx = std::fabs(m_toOutput.m11()), sy = std::fabs(m_toOutput.m22());
        const double rx = std::min(box.width() / 2, std::fabs(corner.width()) * sx / 2);
        const double ry = std::min(box.height() / 2, std::fabs(corner.height()) * sy / 2);
        path.addRoundedRect(box, rx, ry);
    } else {
        QPainterPath lp;
        lp.addRoundedRect(ltrb.normalized(), std::fabs(corner.width()) / 2, std::fabs(corner.height()) / 2);
        path = toOut(lp);
    }
    drawShape(path, true, true);
}

void GdiPlayer::ellipse(const QRectF &ltrb)
{
    bool ok;
    const QRectF box = outputBox(ltrb, &ok);
    QPainterPath path;
    if (ok) {
        path.addEllipse(box);
    } else {
        QPainterPath lp;
        lp.addEllipse(ltrb.normalized());
        path = toOut(lp);
    }
    drawShape(path, true, true);
}

// closeKind: 0 open arc, 1 chord, 2 pie. connectFromCurrent: ArcTo's line from the current position.
QPainterPath GdiPlayer::arcPath(const QRectF &ltrb, const QPointF &start, const QPointF &end, int closeKind,
                                bool connectFromCurrent)
{
    bool ok = false;
    QRectF box;
    QPointF s, e;
    bool ccw = m_dc.arcDirection != gdi::AD_CLOCKWISE;
    if (m_dc.graphicsMode == gdi::GM_COMPATIBLE)
        box = outputBox(ltrb, &ok);
    if (ok) {
        s = toOut(start);
        e = toOut(end);
    } else {
        box = ltrb.normalized();
        s = start;
        e = end;
    }
    const QPointF c = box.center();
    const double rx = std::max(box.width() / 2, 1e-9), ry = std::max(box.height() / 2, 1e-9);
    const double a0 = qRadiansToDegrees(std::atan2(-(s.y() - c.y()) / ry, (s.x() - c.x()) / rx));
    const double a1 = qRadiansToDegrees(std::atan2(-(e.y() - c.y()) / ry, (e.x() - c.x()) / rx));
    double sweep = a1 - a0;
    if (ccw) {
        while (sweep <= 0)
            sweep += 360;
        while (sweep > 360)
            sweep -= 360;
    } else {
        while (sweep >= 0)
            sweep -= 360;
        while (sweep < -360)
            sweep += 360;
    }
    QPainterPath p;
    if (closeKind == 2) {
        p.moveTo(c);
        p.arcTo(box, a0, sweep);
        p.closeSubpath();
    } else {
        if (connectFromCurrent) {
            p.moveTo(ok ? toOut(m_dc.currentPos) : m_dc.currentPos);
            QPainterPath tmp;
            tmp.arcMoveTo(box, a0);
            p.lineTo(tmp.currentPosition());
        } else {
            p.arcMoveTo(box, a0);
        }
        p.arcTo(box, a0, sweep);
        if (closeKind == 1)
            p.closeSubpath();
    }
    if (connectFromCurrent) {
        QPainterPath tmp;
        tmp.arcMoveTo(box, a0 + sweep);
        const QPointF endPt = tmp.currentPosition();
        m_dc.currentPos = ok ? m_toOutput.inverted().map(endPt) : endPt;
    }
    return ok ? p : toOut(p);
}

void GdiPlayer::arc(const QRectF &ltrb, const QPointF &start, const QPointF &end)
{
    const QPainterPath p = arcPath(ltrb, start, end, 0, false);
    if (m_inPath) {
        m_path.addPath(p);
        m_pathOpen = false;
    } else {
        strokeOutput(p);
    }
}

void GdiPlayer::arcTo(const QRectF &ltrb, const QPointF &start, const QPointF &end)
{
    const QPainterPath p = arcPath(ltrb, start, end, 0, true);
    if (m_inPath)
        addToPath(p, true);
    else
        strokeOutput(p);
}

void GdiPlayer::chord(const QRectF &ltrb, const QPointF &start, const QPointF &end)
{
    drawShape(arcPath(ltrb, start, end, 1, false), true, true);
}

void GdiPlayer::pie(const QRectF &ltrb, const QPointF &start, const QPointF &end)
{
    drawShape(arcPath(ltrb, start, end, 2, false), true, true);
}

void GdiPlayer::angleArc(const QPointF &c, double r, double startDeg, double sweepDeg)
{
    if (!std::isfinite(r) || !std::isfinite(startDeg) || !std::isfinite(sweepDeg))
        return;
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    QPainterPath p;
    p.moveTo(m_dc.currentPos);
    QPainterPath tmp;
    tmp.arcMoveTo(box, startDeg);
    p.lineTo(tmp.currentPosition());
    sweepDeg = std::clamp(sweepDeg, -3600.0, 3600.0);
    p.arcTo(box, startDeg, sweepDeg);
    m_dc.currentPos = p.currentPosition();
    const QPainterPath out = toOut(p);
    if (m_inPath)
        addToPath(out, true);
    else
        strokeOutput(out);
}

void GdiPlayer::setPixel(const QPointF &p, const QColor &c)
{
    if (!m_graphics)
        return;
    const QPointF o = toOut(p);
    const double s = std::max(1.0, rnd(deviceScale()));
    QPainterPath path;
    path.addRect(QRectF(o, QSizeF(s, s)));
    DeviceBrush b;
    b.color = c;
    m_device.fillPath(path, b, R2_COPYPEN);
}

// ---------------------------------------------------------------- paths

void GdiPlayer::beginPath()
{
    m_inPath = true;
    m_pathOpen = false;
    m_path = QPainterPath();
    m_hasPathResult = false;
}

void GdiPlayer::endPath()
{
    m_inPath = false;
    m_hasPathResult = true;
}

void GdiPlayer::closeFigure()
{
    if (m_inPath) {
        m_path.closeSubpath();
        m_pathOpen = false;
    }
}

void GdiPlayer::abortPath()
{
    m_inPath = false;
    m_hasPathResult = false;
    m_path = QPainterPath();
}

void GdiPlayer::fillPath()
{
    if (m_inPath || !m_hasPathResult)
        return;
    QPainterPath p = m_path;
    p.setFillRule(m_dc.polyFillMode == gdi::WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    fillOutput(p, m_dc.brush);
    abortPath();
}

void GdiPlayer::strokePath()
{
    if (m_inPath || !m_hasPathResult)
        return;
    strokeOutput(m_path);
    abortPath();
}

void GdiPlayer::strokeAndFillPath()
{
    if (m_inPath || !m_hasPathResult)
        return;
    QPainterPath p = m_path;
    p.setFillRule(m_dc.polyFillMode == gdi::WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    fillOutput(p, m_dc.brush);
    strokeOutput(m_path);
    abortPath();
}

void GdiPlayer::flattenPath()
{
    if (!m_hasPathResult)
        return;
    QPainterPath flat;
    for (const QPolygonF &poly : m_path.toSubpathPolygons())
        flat.addPolygon(poly);
    m_path = flat;
}

void GdiPlayer::widenPath()
{
    if (!m_hasPathResult)
        return;
    bool null = false;
    const DevicePen pen = devicePen(&null);
    QPainterPathStroker s;
    s.setWidth(std::max(1.0, pen.width));
    s.setCapStyle(pen.cap);
    s.setJoinStyle(pen.join);
    m_path = s.createStroke(m_path);
    m_path.setFillRule(Qt::WindingFill);
}

void GdiPlayer::selectClipPath(int mode)
{
    if (m_inPath || !m_hasPathResult)
        return;
    // The text collector keeps no clip: nothing to build.
    if (m_graphics) {
        QPainterPath p = m_path;
        p.setFillRule(m_dc.polyFillMode == gdi::WINDING ? Qt::WindingFill : Qt::OddEvenFill);
        combineClip(GdiClip::fromRegion(pathRegion(p)), mode);
    }
    abortPath();
}

// A clip path becomes what GDI makes of it, a region of whole output pixels: built by
// scanlines over the part of the path the device can show, whatever its shape (path
// simplification of a self-intersecting outline costs far too much).
QRegion GdiPlayer::pathRegion(const QPainterPath &path)
{
    QRectF limit = path.controlPointRect();
    const QRectF out = m_device.bounds();
    if (out.width() > 0 && out.height() > 0)
        limit = limit.intersected(out.adjusted(-2, -2, 2, 2));
    limit = limit.intersected(everything());
    if (limit.isEmpty())
        return {};
    // Subpaths joined into one polygon through their start points fill as the path does.
    const QPolygonF poly = path.toFillPolygon();
    const QRect area = outerPixels(limit);
    // Work is edges x scanlines; an outline far beyond any page's is cut to its box.
    if (double(poly.size()) * area.height() > 2e8) {
        warn(QStringLiteral("a clip path too complex for its size was taken as its bounding box"));
        return QRegion(area);
    }
    if (poly.size() < 3)
        return {};
    return regionFromPolygon(poly, area, path.fillRule() == Qt::WindingFill);
}

// ---------------------------------------------------------------- clipping

namespace {
bool integral(const QRectF &r)
{
    auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-6 && std::fabs(v) < 1e8; };
    return whole(r.left()) && whole(r.top()) && whole(r.right()) && whole(r.bottom());
}

// The clip as a region when it is made of whole-pixel rectangles.
bool asRegion(const GdiClip &c, QRegion *out)
{
    if (c.none) {
        *out = QRegion(QRect(-int(kHuge), -int(kHuge), 2 * int(kHuge), 2 * int(kHuge)));
        return true;
    }
    if (c.isRegion) {
        *out = c.region;
        return true;
    }
    if (c.isRect && integral(c.rect)) {
        const QRectF r = c.rect.normalized();
        *out = r.isEmpty() ? QRegion() : QRegion(QRect(QPoint(int(std::round(r.left())), int(std::round(r.top()))),
                                                       QPoint(int(std::round(r.right())) - 1, int(std::round(r.bottom())) - 1)));
        return true;
    }
    return false;
}
} // namespace

void GdiPlayer::combineClip(const GdiClip &with, int mode)
{
    using namespace gdi;
    if (!m_graphics)
        return;   // the text collector keeps no clip
    GdiClip &c = m_dc.clip;
    if (mode == RGN_COPY) {
        c = with;
        updateDeviceClip();
        return;
    }
    if (mode == RGN_AND && c.none) {
        c = with;
        updateDeviceClip();
        return;
    }
    if (mode == RGN_OR && (c.none || with.none)) {
        c = GdiClip();
        updateDeviceClip();
        return;
    }
    if (mode == RGN_AND && c.isRect && with.isRect) {
        c = GdiClip::fromRect(c.rect.intersected(with.rect));
        updateDeviceClip();
        return;
    }
    // Whole-pixel rectangles and regions combine as regions: fast, whatever their number.
    QRegion a, b;
    if (asRegion(c, &a) && asRegion(with, &b)) {
        switch (mode) {
        case RGN_AND: c = GdiClip::fromRegion(a.intersected(b)); break;
        case RGN_OR: c = GdiClip::fromRegion(a.united(b)); break;
        case RGN_DIFF: c = GdiClip::fromRegion(a.subtracted(b)); break;
        case RGN_XOR: c = GdiClip::fromRegion(a.xored(b)); break;
        default: warn(QStringLiteral("unknown region mode %1").arg(mode)); return;
        }
        updateDeviceClip();
        return;
    }
    // Outlines (a turned rectangle, a clip path) combine as what GDI makes of them, whole
    // output pixels: boolean operations on outlines have no bound on their cost.
    if (mode < RGN_AND || mode > RGN_DIFF) {
        warn(QStringLiteral("unknown region mode %1").arg(mode));
        return;
    }
    a = clipRegion(c);
    b = clipRegion(with);
    switch (mode) {
    case RGN_AND: c = GdiClip::fromRegion(a.intersected(b)); break;
    case RGN_OR: c = GdiClip::fromRegion(a.united(b)); break;
    case RGN_DIFF: c = GdiClip::fromRegion(a.subtracted(b)); break;
    default: c = GdiClip::fromRegion(a.xored(b)); break;
    }
    updateDeviceClip();
}

QRegion GdiPlayer::clipRegion(const GdiClip &c)
{
    QRegion r;
    if (asRegion(c, &r))
        return r;
    return pathRegion(c.toPath());
}

void GdiPlayer::updateDeviceClip()
{
    if (!m_graphics)
        return;
    const GdiClip &a = m_dc.metaClip, &b = m_dc.clip;
    GdiClip eff;
    if (a.none)
        eff = b;
    else if (b.none)
        eff = a;
    else if (a.isRect && b.isRect)
        eff = GdiClip::fromRect(a.rect.intersected(b.rect));
    else
        eff = GdiClip::fromRegion(clipRegion(a).intersected(clipRegion(b)));
    m_device.setClip(eff);
}

void GdiPlayer::intersectClipRect(const QRectF &ltrb)
{
    combineClipRect(ltrb, gdi::RGN_AND);
}

void GdiPlayer::excludeClipRect(const QRectF &ltrb)
{
    combineClipRect(ltrb, gdi::RGN_DIFF);
}

void GdiPlayer::combineClipRect(const QRectF &ltrb, int mode)
{
    GdiClip r;
    if (axisAligned()) {
        const QPointF a = toOut(ltrb.topLeft()), b = toOut(ltrb.bottomRight());
        r = GdiClip::fromRect(QRectF(a, b));
    } else {
        QPainterPath p;
        p.addRect(ltrb.normalized());
        r = GdiClip::fromPath(toOut(p));
    }
    combineClip(r, mode);
}

void GdiPlayer::offsetClipRegion(const QPointF &logicalOffset)
{
    if (m_dc.clip.none)
        return;
    const QPointF d = m_toOutput.map(logicalOffset) - m_toOutput.map(QPointF(0, 0));
    const QPointF dr(rnd(d.x()), rnd(d.y()));
    if (m_dc.clip.isRect)
        m_dc.clip.rect.translate(dr);
    else
        m_dc.clip.path.translate(dr);
    updateDeviceClip();
}

QPainterPath GdiPlayer::deviceRegionToOutput(const QRegion &rgn) const
{
    QPainterPath p;
    for (const QRect &r : rgn) {
        const QRectF rf(QPointF(r.left(), r.top()), QPointF(r.right() + 1.0, r.bottom() + 1.0));
        p.addPolygon(m_base.map(QPolygonF(rf)));
        p.closeSubpath();
    }
    return p;
}

QPainterPath GdiPlayer::regionToOutput(const QRegion &rgn) const
{
    QPainterPath p;
    const bool aligned = axisAligned();
    for (const QRect &r : rgn) {
        const QRectF rf(QPointF(r.left(), r.top()), QPointF(r.right() + 1.0, r.bottom() + 1.0));
        if (aligned) {
            p.addRect(QRectF(toOut(rf.topLeft()), toOut(rf.bottomRight())).normalized());
        } else {
            p.addPolygon(m_toOutput.map(QPolygonF(rf)));
            p.closeSubpath();
        }
    }
    return p;
}

void GdiPlayer::selectClipRegion(const QRegion *deviceRegion, int mode)
{
    if (!m_graphics)
        return;   // the text collector keeps no clip
    if (!deviceRegion) {
        if (mode == gdi::RGN_COPY) {
            m_dc.clip = GdiClip();
            updateDeviceClip();
        }
        return;
    }
    GdiClip r;
    if (deviceRegion->isEmpty()) {
        r = GdiClip::fromRect(QRectF());
    } else if (qFuzzyIsNull(m_base.m12()) && qFuzzyIsNull(m_base.m21())) {
        // Each rectangle to whole output pixels, as GDI does on the target device.
        QVector<QRect> rects;
        rects.reserve(deviceRegion->rectCount());
        for (const QRect &d : *deviceRegion) {
            const QRectF o = m_base.mapRect(QRectF(QPointF(d.left(), d.top()), QPointF(d.right() + 1.0, d.bottom() + 1.0)))
                                 .intersected(everything());
            if (!std::isfinite(o.left() + o.top() + o.width() + o.height()))
                continue;
            const int l = int(std::lround(o.left())), t = int(std::lround(o.top()));
            const int rr = int(std::lround(o.right())), bb = int(std::lround(o.bottom()));
            if (rr > l && bb > t)
                rects.append(QRect(QPoint(l, t), QPoint(rr - 1, bb - 1)));
        }
        // Scaling can make neighbours overlap or touch: build their union.
        r = GdiClip::fromRegion(regionFromRects(rects));
    } else if (deviceRegion->isEmpty()) {
        r = GdiClip::fromRect(QRectF());
    } else {
        r = GdiClip::fromPath(deviceRegionToOutput(*deviceRegion));
    }
    combineClip(r, mode);
}

void GdiPlayer::setMetaRegion()
{
    GdiClip &m = m_dc.metaClip;
    const GdiClip &c = m_dc.clip;
    if (m.none)
        m = c;
    else if (!c.none) {
        if (m.isRect && c.isRect)
            m = GdiClip::fromRect(m.rect.intersected(c.rect));
        else
            m = GdiClip::fromRegion(clipRegion(m).intersected(clipRegion(c)));
    }
    m_dc.clip = GdiClip();
    updateDeviceClip();
}

// ---------------------------------------------------------------- regions

void GdiPlayer::fillRegion(const QRegion &rgn, const GdiBrush &brush)
{
    if (m_graphics)
        fillOutput(regionToOutput(rgn), brush);
}

void GdiPlayer::frameRegion(const QRegion &rgn, const GdiBrush &brush, double w, double h)
{
    if (!m_graphics)
        return;
    const int iw = std::max(1, int(rnd(std::fabs(w)))), ih = std::max(1, int(rnd(std::fabs(h))));
    const QRegion inner = rgn.intersected(rgn.translated(iw, 0)).intersected(rgn.translated(-iw, 0))
                              .intersected(rgn.translated(0, ih)).intersected(rgn.translated(0, -ih));
    fillOutput(regionToOutput(rgn.subtracted(inner)), brush);
}

void GdiPlayer::paintRegion(const QRegion &rgn) { fillRegion(rgn, m_dc.brush); }

void GdiPlayer::invertRegion(const QRegion &rgn)
{
    if (m_graphics)
        m_device.invertPath(regionToOutput(rgn));
}

// ---------------------------------------------------------------- text

QString GdiPlayer::decodeText(const QByteArray &bytes) const
{
    switch (m_dc.font.charset) {
    case 204:   // RUSSIAN_CHARSET
    case 1:     // DEFAULT_CHARSET: the system's code page, 1251 for these reports
        return cp1251::decode(bytes);
    default: return decodeCp1252(bytes);
    }
}

void GdiPlayer::textOut(const QPointF &refIn, const QString &text, quint32 options, const QRectF &ltrbRect,
                        const QVector<double> &dxIn)
{
    using namespace gdi;
    const GdiFont &f = m_dc.font;
    // GDI refuses the compatible mode while a world transform is set, so such a
    // transform always means the advanced mode.
    const bool advanced = m_dc.graphicsMode == GM_ADVANCED || !m_dc.world.isIdentity();
    const QTransform dev = logicalToDevice();
    const bool updateCp = m_dc.textAlign & TA_UPDATECP;
    const QPointF ref = updateCp ? m_dc.currentPos : refIn;

    // ETO_OPAQUE: the rectangle in the background colour, drawn even without text.
    const bool hasRect = !(options & ETO_NO_RECT) && (options & (ETO_OPAQUE | ETO_CLIPPED))
        && ltrbRect.width() != 0 && ltrbRect.height() != 0;
    QPainterPath rectOut;
    if (hasRect) {
        if (axisAligned()) {
            rectOut.addRect(QRectF(toOut(ltrbRect.topLeft()), toOut(ltrbRect.bottomRight())).normalized());
        } else {
            QPainterPath lp;
            lp.addRect(ltrbRect.normalized());
            rectOut = toOut(lp);
        }
        if ((options & ETO_OPAQUE) && m_graphics) {
            DeviceBrush b;
            b.color = m_dc.bkColor;
            m_device.fillPath(rectOut, b, R2_COPYPEN);
        }
    }
    if (text.isEmpty())
        return;

    // The text frame in device space: UX along the baseline, UY down the glyphs, per logical unit.
    const double esc = qDegreesToRadians(f.escapement / 10.0);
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
        return;
    // Text space -> device. In the advanced mode glyphs follow the whole transform (an
    // anisotropic one stretches them); in the compatible mode they stay upright and
    // unstretched, only their positions follow the mapping.
    QPointF ex = ux / k, ey = uy / k;
    double unitsPerLogicalX = k;   // text-space x per logical unit along the baseline
    if (!advanced) {
        const double lx = std::hypot(ux.x(), ux.y());
        if (lx > 0)
            ex = ux / lx;
        unitsPerLogicalX = lx;
    }

    double deviceHeight = f.height == 0 ? 16.0 : std::fabs(f.height) * k;
    GdiFont ff = f;
    if (f.height == 0)
        ff.height = 16;
    double em = fontmap::emForHeight(ff, deviceHeight);
    if (!std::isfinite(em) || em > 100000) {
        warn(QStringLiteral("a font of impossible size was ignored"));
        return;
    }
    const int emInt = std::max(1, int(rnd(em)));
    ResolvedFont rf = fontmap::resolve(ff, emInt);
    QFont font = rf.font;
    double stretch = 1;
    if (f.width != 0 && rf.averageWidth > 0) {
        stretch = std::fabs(f.width) * unitsPerLogicalX / rf.averageWidth;
        if (stretch > 0.05 && stretch < 20 && std::fabs(stretch - 1) > 0.01)
            font.setStretch(std::clamp(int(rnd(stretch * 100)), 1, 4000));
        else
            stretch = 1;
    }

    // Glyph positions in text space (device pixels along the frame).
    const int n = text.size();
    const bool pdy = options & ETO_PDY;
    QVector<QPointF> pos(n);
    QVector<double> adv(n);
    const double ratioX = unitsPerLogicalX / k;   // logical dx -> text-space x, with k
    double x = 0, y = 0;
    const int step = pdy ? 2 : 1;
    const bool useDx = dxIn.size() >= qsizetype(n) * step;
    QFontMetricsF fm(font);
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
    const double width = x;

    // Alignment: the reference point's place on the run.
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
        v0 = rf.ascent;
    else if (va == TA_BOTTOM)
        v0 = -rf.descent;
    QPointF refDev = dev.map(ref);
    refDev = QPointF(rnd(refDev.x()), rnd(refDev.y()));
    const QPointF originDev = refDev + ex * startU + ey * v0;

    // text space -> device -> output
    const QTransform frame(ex.x(), ex.y(), ey.x(), ey.y(), originDev.x(), originDev.y());
    DeviceText t;
    t.text = text;
    t.positions = pos;
    t.advances = adv;
    t.width = width;
    t.font = font;
    t.face = f.face;
    t.emHeight = emInt;
    t.ascent = rf.ascent;
    t.descent = rf.descent;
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

    if (updateCp) {
        double du = 0;
        if (ha == TA_LEFT)
            du = width;
        else if (ha == TA_RIGHT)
            du = -width;
        bool inv = false;
        const QTransform devInv = dev.inverted(&inv);
        if (inv)
            m_dc.currentPos = devInv.map(refDev + ex * du);
    }

    if (m_inPath) {
        // Text inside a path bracket adds its glyph outlines to the path. Nothing draws
        // them for the text collector; elsewhere only glyphs that can reach the device
        // are built, and no more than a path can sensibly hold.
        m_pathOpen = false;
        if (!m_graphics)
            return;
        const QRectF out = m_device.bounds();
        const bool bounded = out.width() > 0 && out.height() > 0;
        QPainterPath glyphs;
        for (int i = 0; i < n; ++i) {
            int len = (text[i].isHighSurrogate() && i + 1 < n) ? 2 : 1;
            const QRectF cell(pos[i].x(), pos[i].y() - rf.ascent - em, std::max(adv[i], 2 * em),
                              rf.ascent + rf.descent + 2 * em);
            if (!bounded || t.toOutput.mapRect(cell).intersects(out)) {
                if (m_path.elementCount() + glyphs.elementCount() > kMaxPathElements) {
                    warn(QStringLiteral("text in a path was cut short: the path is too large"));
                    break;
                }
                glyphs.addText(pos[i], font, text.mid(i, len));
            }
            i += len - 1;
        }
        m_path.addPath(t.toOutput.map(glyphs));
        return;
    }
    const bool clipped = hasRect && (options & ETO_CLIPPED);
    GdiClip saved;
    if (clipped) {
        saved = m_dc.clip;
        combineClip(rectOut.elementCount() == 5 && axisAligned() ? GdiClip::fromRect(rectOut.boundingRect())
                                                                   : GdiClip::fromPath(rectOut),
                    RGN_AND);
    }
    if (t.opaque && m_graphics) {
        QPainterPath cell;
        cell.addRect(QRectF(0, -t.ascent, width, t.ascent + t.descent));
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

// ---------------------------------------------------------------- bitmaps

void GdiPlayer::patBlt(const QRectF &dest, quint32 rop)
{
    using namespace gdi;
    if (!m_graphics)
        return;
    QPainterPath p;
    if (axisAligned())
        p.addRect(QRectF(toOut(dest.topLeft()), toOut(dest.bottomRight())).normalized());
    else {
        QPainterPath lp;
        lp.addRect(dest.normalized());
        p = toOut(lp);
    }
    DeviceBrush b;
    switch (rop) {
    case BLACKNESS: b.color = Qt::black; m_device.fillPath(p, b, R2_COPYPEN); break;
    case WHITENESS: b.color = Qt::white; m_device.fillPath(p, b, R2_COPYPEN); break;
    case DSTINVERT: m_device.invertPath(p); break;
    case 0x00AA0029: break;   // D: nothing
    case PATINVERT:
        if (deviceBrush(m_dc.brush, &b))
            m_device.fillPath(p, b, R2_XORPEN);
        break;
    default:
        if (deviceBrush(m_dc.brush, &b))
            m_device.fillPath(p, b, R2_COPYPEN);
        break;
    }
}

void GdiPlayer::stretchImage(const QImage &image, const QRectF &source, const QRectF &dest, quint32 rop,
                             const QRect &part)
{
    using namespace gdi;
    if (!m_graphics || image.isNull())
        return;
    ImageOp op = ImageOp::Copy;
    switch (rop) {
    case SRCCOPY: op = ImageOp::Copy; break;
    case SRCAND: op = ImageOp::And; break;
    case SRCPAINT: op = ImageOp::Or; break;
    case SRCINVERT: op = ImageOp::Xor; break;
    case SRCERASE: op = ImageOp::AndNotDest; break;
    case NOTSRCCOPY: op = ImageOp::NotCopy; break;
    case MERGEPAINT: op = ImageOp::NotOr; break;
    case BLACKNESS:
    case WHITENESS:
    case DSTINVERT:
    case PATCOPY:
    case PATINVERT:
    case PATPAINT:
    case 0x00AA0029:
        patBlt(dest, rop);
        return;
    case 0x00B8074A:   // PSDPxax: pattern where the source is black
    case 0x00E20746: { // DSPDxax: pattern where the source is white
        DeviceBrush b;
        if (!deviceBrush(m_dc.brush, &b))
            return;
        const bool whereWhite = rop == 0x00E20746;
        QImage mask = image.convertToFormat(QImage::Format_ARGB32);
        const QRgb c = b.color.rgb();
        for (int yy = 0; yy < mask.height(); ++yy) {
            QRgb *row = reinterpret_cast<QRgb *>(mask.scanLine(yy));
            for (int xx = 0; xx < mask.width(); ++xx) {
                const bool white = qGray(row[xx]) >= 128;
                row[xx] = (white == whereWhite) ? (c | 0xFF000000u) : 0u;
            }
        }
        stretchImage(mask, source, dest, 0xFFFFFFFF, part);
        return;
    }
    case 0xFFFFFFFF: op = ImageOp::AlphaOver; break;   // internal: image carries alpha
    default: op = ImageOp::Copy; break;
    }
    // A negative source extent mirrors like a negative destination extent.
    QRectF src = source, dst = dest;
    if (!normalizeBlit(&src, &dst))
        return;
    if (!part.isEmpty()) {
        // The image holds part of the bitmap, maybe at a lower resolution: source in its pixels.
        const double kx = double(image.width()) / part.width(), ky = double(image.height()) / part.height();
        src = QRectF((src.left() - part.left()) * kx, (src.top() - part.top()) * ky, src.width() * kx,
                     src.height() * ky);
    }
    drawImageRect(image, src, dst, op);
}

QTransform GdiPlayer::imageToOutput(const QRectF &source, const QRectF &dest) const
{
    QPointF p0, p1, p2;
    if (axisAligned()) {
        p0 = toOut(dest.topLeft());
        p1 = toOut(QPointF(dest.right(), dest.top()));
        p2 = toOut(QPointF(dest.left(), dest.bottom()));
    } else {
        p0 = m_toOutput.map(dest.topLeft());
        p1 = m_toOutput.map(QPointF(dest.right(), dest.top()));
        p2 = m_toOutput.map(QPointF(dest.left(), dest.bottom()));
    }
    const QPointF u = (p1 - p0) / source.width(), v = (p2 - p0) / source.height();
    const QPointF o = p0 - u * source.left() - v * source.top();
    return QTransform(u.x(), u.y(), v.x(), v.y(), o.x(), o.y());
}

void GdiPlayer::drawImageRect(const QImage &image, const QRectF &source, const QRectF &dest, ImageOp op)
{
    m_device.drawImage(image, source, imageToOutput(source, dest), op, m_dc.stretchMode == gdi::HALFTONE);
}


bool GdiPlayer::bitmapWindow(const QSize &bitmap, const QRectF &source, const QRectF &dest, QRect *part,
                             QSize *size) const
{
    if (!m_graphics || bitmap.isEmpty())
        return false;
    QRectF src = source, dst = dest;
    if (!normalizeBlit(&src, &dst))
        return false;
    const QTransform t = imageToOutput(src, dst);
    bool invertible = false;
    const QTransform inv = t.inverted(&invertible);
    if (!invertible || !std::isfinite(t.m11() + t.m12() + t.m21() + t.m22() + t.dx() + t.dy()))
        return false;
    QRectF visible = src.intersected(QRectF(QPointF(0, 0), QSizeF(bitmap)));
    const QRectF out = m_device.bounds();
    if (out.width() > 0 && out.height() > 0)
        visible = visible.intersected(inv.mapRect(out));
    if (visible.isEmpty())
        return false;
    // A pixel of margin for smooth scaling at the edges.
    const QRect p = outerPixels(visible.adjusted(-1, -1, 1, 1)).intersected(QRect(QPoint(0, 0), bitmap));
    if (p.isEmpty())
        return false;
    // Output pixels per bitmap pixel along each axis of the bitmap.
    const double sx = std::hypot(t.m11(), t.m12()), sy = std::hypot(t.m21(), t.m22());
    double w = sx >= 1 ? p.width() : std::ceil(p.width() * sx) + 1;
    double h = sy >= 1 ? p.height() : std::ceil(p.height() * sy) + 1;
    // An output of unknown bounds far bigger than any screen: keep the decoded image sane.
    constexpr double kMaxPixels = 64.0 * 1024 * 1024;
    if (w * h > kMaxPixels) {
        const double k = std::sqrt(kMaxPixels / (w * h));
        w = std::max(1.0, std::floor(w * k));
        h = std::max(1.0, std::floor(h * k));
    }
    *part = p;
    *size = QSize(int(std::min<double>(w, p.width())), int(std::min<double>(h, p.height())));
    return true;
}

void GdiPlayer::alphaBlend(QImage image, const QRectF &source, const QRectF &dest, int constantAlpha,
                           bool useSourceAlpha, const QRect &part)
{
    if (!m_graphics || image.isNull())
        return;
    image = image.convertToFormat(useSourceAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32)
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (constantAlpha < 255) {
        const int a = std::clamp(constantAlpha, 0, 255);
        for (int yy = 0; yy < image.height(); ++yy) {
            QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(yy));
            for (int xx = 0; xx < image.width(); ++xx) {
                const QRgb p = row[xx];
                row[xx] = qRgba(qRed(p) * a / 255, qGreen(p) * a / 255, qBlue(p) * a / 255, qAlpha(p) * a / 255);
            }
        }
    }
    stretchImage(image, source, dest, 0xFFFFFFFF, part);
}

void GdiPlayer::transparentBlt(const QImage &image, const QRectF &source, const QRectF &dest, QRgb transparent,
                               const QRect &part)
{
    if (!m_graphics || image.isNull())
        return;
    QImage img = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = transparent & 0xFFFFFF;
    for (int yy = 0; yy < img.height(); ++yy) {
        QRgb *row = reinterpret_cast<QRgb *>(img.scanLine(yy));
        for (int xx = 0; xx < img.width(); ++xx)
            if ((row[xx] & 0xFFFFFF) == key)
                row[xx] = 0;
            else
                row[xx] |= 0xFF000000u;
    }
    stretchImage(img, source, dest, 0xFFFFFFFF, part);
}
