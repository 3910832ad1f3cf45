/*
 * Holds the device context's clip as a GdiClip: unclipped, a rectangle, a whole-pixel region, or
 * an outline path. New clips merge into it by the GDI region modes. Cheap cases are settled
 * directly: copy, AND with unclipped, AND of two rectangles, and OR with unclipped. All others
 * convert both sides to regions of output pixels, with outlines filled by scanline in pathRegion.
 * Each change to the clip or meta clip ends in updateDeviceClip, which gives the device their
 * intersection. The fill, frame and invert methods map regions to output paths.
 */
#include "dc/GdiContext.h"
#include "gdi/GdiContextSupport.h"
#include "gdi/RegionBuilder.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace gdisupport;

// ---------------------------------------------------------------- GdiClip

GdiClip GdiClip::fromRect(const QRectF &r)
{
    // Normalizing keeps width and height non-negative even when the corners arrive reversed.
    GdiClip c;
    c.kind = Rect;
    c.rect = r.normalized();
    return c;
}

GdiClip GdiClip::fromRegion(const QRegion &r)
{
    // A region of at most one rectangle is stored as a rectangle, so the Rect fast paths apply. An
    // empty region becomes a null rectangle, which isEmpty reports as empty.
    if (r.rectCount() <= 1)
        return fromRect(r.isEmpty() ? QRectF() : QRectF(r.boundingRect()));
    GdiClip c;
    c.kind = Region;
    c.region = r;
    return c;
}

GdiClip GdiClip::fromPath(const QPainterPath &p)
{
    GdiClip c;
    c.kind = Path;
    c.path = p;
    return c;
}

QPainterPath GdiClip::toPath() const
{
    QPainterPath p;
    switch (kind) {
    case Unclipped:
        p.addRect(everything());
        return p;
    case Rect:
        p.addRect(rect);
        return p;
    case Region:
        p.addRegion(region);
        return p;
    case Path:
        break;
    }
    return path;
}

bool GdiClip::isEmpty() const
{
    switch (kind) {
    case Unclipped:
        return false;
    case Region:
        return region.isEmpty();
    case Rect:
        // A zero or negative extent clips everything away.
        return rect.width() <= 0 || rect.height() <= 0;
    case Path:
        break;
    }
    return path.isEmpty();
}

// ---------------------------------------------------------------- clipping

namespace
{
bool integral(const QRectF &r)
{
    // An edge passes within 1e-6 of a whole number and under 1e8 in size, so the int conversion is
    // exact. E.g. 10.0000004 passes and 10.01 fails.
    auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-6 && std::fabs(v) < 1e8; };
    return whole(r.left()) && whole(r.top()) && whole(r.right()) && whole(r.bottom());
}

// The clip as a region when it is made of whole-pixel rectangles.
bool asRegion(const GdiClip &c, QRegion *out)
{
    if (c.kind == GdiClip::Unclipped) {
        *out = QRegion(QRect(-int(kHuge), -int(kHuge), 2 * int(kHuge), 2 * int(kHuge)));
        return true;
    }
    if (c.kind == GdiClip::Region) {
        *out = c.region;
        return true;
    }
    // QRect's right and bottom are inclusive, hence the -1: edges 0..10 become a 10x10 region of
    // pixels 0 to 9.
    if (c.kind == GdiClip::Rect && integral(c.rect)) {
        const QRectF r = c.rect.normalized();
        *out = r.isEmpty()
                   ? QRegion()
                   : QRegion(QRect(QPoint(int(std::round(r.left())), int(std::round(r.top()))),
                                   QPoint(int(std::round(r.right())) - 1, int(std::round(r.bottom())) - 1)));
        return true;
    }
    // False sends the clip through pathRegion's scanline fill.
    return false;
}
} // namespace

void GdiContext::combineClip(const GdiClip &with, int mode)
{
    using namespace gdi;
    if (!m_graphics)
        return; // the text collector keeps no clip
    GdiClip &c = m_dc.clip;
    if (mode == RGN_COPY) {
        c = with;
        updateDeviceClip();
        return;
    }
    // AND with no clip yet is simply the new clip.
    if (mode == RGN_AND && c.kind == GdiClip::Unclipped) {
        c = with;
        updateDeviceClip();
        return;
    }
    // A union with the unclipped case covers everything.
    if (mode == RGN_OR && (c.kind == GdiClip::Unclipped || with.kind == GdiClip::Unclipped)) {
        c = GdiClip();
        updateDeviceClip();
        return;
    }
    // Two rectangles intersect exactly, with no rounding to pixels.
    if (mode == RGN_AND && c.kind == GdiClip::Rect && with.kind == GdiClip::Rect) {
        c = GdiClip::fromRect(c.rect.intersected(with.rect));
        updateDeviceClip();
        return;
    }
    // Modes outside RGN_AND..RGN_DIFF are warned and leave the clip as it was. The default branch
    // below takes the one in-range mode not named.
    if (mode < RGN_AND || mode > RGN_DIFF) {
        warn(QStringLiteral("unknown region mode %1").arg(mode));
        return;
    }
    // Everything combines as regions of whole output pixels, as GDI makes them: whole-pixel
    // rectangles and regions directly (fast, whatever their number), outlines (a turned
    // rectangle, a clip path) by scanline fill, since boolean operations on outlines have no
    // bound on their cost.
    const QRegion a = clipRegion(c), b = clipRegion(with);
    switch (mode) {
    case RGN_AND:
        c = GdiClip::fromRegion(a.intersected(b));
        break;
    case RGN_OR:
        c = GdiClip::fromRegion(a.united(b));
        break;
    case RGN_DIFF:
        c = GdiClip::fromRegion(a.subtracted(b));
        break;
    default:
        c = GdiClip::fromRegion(a.xored(b));
        break;
    }
    updateDeviceClip();
}

QRegion GdiContext::clipRegion(const GdiClip &c)
{
    QRegion r;
    if (asRegion(c, &r))
        return r;
    // Outlines and fractional rectangles become pixels by scanline fill.
    return pathRegion(c.toPath());
}

void GdiContext::updateDeviceClip()
{
    if (!m_graphics)
        return;
    m_device.setClip(intersectedClip(m_dc.metaClip, m_dc.clip));
}

GdiClip GdiContext::intersectedClip(const GdiClip &a, const GdiClip &b)
{
    if (a.kind == GdiClip::Unclipped)
        return b;
    if (b.kind == GdiClip::Unclipped)
        return a;
    if (a.kind == GdiClip::Rect && b.kind == GdiClip::Rect)
        return GdiClip::fromRect(a.rect.intersected(b.rect));
    // Mixed kinds meet as pixel regions.
    return GdiClip::fromRegion(clipRegion(a).intersected(clipRegion(b)));
}

void GdiContext::intersectClipRect(const QRectF &ltrb)
{
    combineClipRect(ltrb, gdi::RGN_AND);
}

void GdiContext::excludeClipRect(const QRectF &ltrb)
{
    combineClipRect(ltrb, gdi::RGN_DIFF);
}

void GdiContext::combineClipRect(const QRectF &ltrb, int mode)
{
    GdiClip r;
    // Aligned rectangles stay rectangles. Any other mapping turns the rectangle into an outline
    // path.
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

void GdiContext::offsetClipRegion(const QPointF &logicalOffset)
{
    if (m_dc.clip.kind == GdiClip::Unclipped)
        return;
    // The offset is the difference of two mapped points, which removes the translation. It is
    // rounded to whole pixels so a Region stays whole-pixel.
    const QPointF d = m_toOutput.map(logicalOffset) - m_toOutput.map(QPointF(0, 0));
    const QPointF dr(rnd(d.x()), rnd(d.y()));
    GdiClip &c = m_dc.clip;
    switch (c.kind) {
    case GdiClip::Unclipped:
        break;
    case GdiClip::Rect:
        c.rect.translate(dr);
        break;
    case GdiClip::Region: {
        // Whole pixels moved by whole pixels; a region sent beyond what int coordinates
        // hold lies off every device and shows nothing.
        const QRect b = c.region.boundingRect();
        const double limit = 1 << 30;
        if (std::fabs(b.left() + dr.x()) < limit && std::fabs(b.right() + dr.x()) < limit &&
            std::fabs(b.top() + dr.y()) < limit && std::fabs(b.bottom() + dr.y()) < limit)
            c.region.translate(int(dr.x()), int(dr.y()));
        else
            c = GdiClip::fromRegion(QRegion());
        break;
    }
    case GdiClip::Path:
        c.path.translate(dr);
        break;
    }
    updateDeviceClip();
}

QPainterPath GdiContext::deviceRegionToOutput(const QRegion &rgn) const
{
    QPainterPath p;
    for (const QRect &r : rgn) {
        // Inclusive right and bottom become exclusive edges: pixel (0,0) covers 0..1. m_base maps
        // each rectangle to output.
        const QRectF rf(QPointF(r.left(), r.top()), QPointF(r.right() + 1.0, r.bottom() + 1.0));
        p.addPolygon(m_base.map(QPolygonF(rf)));
        p.closeSubpath();
    }
    return p;
}

QPainterPath GdiContext::regionToOutput(const QRegion &rgn) const
{
    QPainterPath p;
    const bool aligned = axisAligned();
    for (const QRect &r : rgn) {
        const QRectF rf(QPointF(r.left(), r.top()), QPointF(r.right() + 1.0, r.bottom() + 1.0));
        if (aligned) {
            // Normalized, since a flipped mapping reverses corners.
            p.addRect(QRectF(toOut(rf.topLeft()), toOut(rf.bottomRight())).normalized());
        } else {
            p.addPolygon(m_toOutput.map(QPolygonF(rf)));
            p.closeSubpath();
        }
    }
    return p;
}

void GdiContext::selectClipRegion(const QRegion *deviceRegion, int mode)
{
    if (!m_graphics)
        return; // the text collector keeps no clip
    // A null region only matters for RGN_COPY, where it removes the clip; other modes leave it as
    // it was.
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
            const QRectF o =
                m_base.mapRect(QRectF(QPointF(d.left(), d.top()), QPointF(d.right() + 1.0, d.bottom() + 1.0)))
                    .intersected(everything());
            // Rectangles that map to non-finite coordinates are dropped.
            if (!std::isfinite(o.left() + o.top() + o.width() + o.height()))
                continue;
            // Each edge is rounded, and a rectangle empty after rounding is dropped. E.g. at scale
            // 2, device pixel (0,0) maps to 0..2 and becomes QRect (0,0)-(1,1).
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
        // A rotated or sheared base keeps the region as an outline.
        r = GdiClip::fromPath(deviceRegionToOutput(*deviceRegion));
    }
    combineClip(r, mode);
}

void GdiContext::setMetaRegion()
{
    // The current clip is folded into the meta clip, and the clip resets to unclipped.
    m_dc.metaClip = intersectedClip(m_dc.metaClip, m_dc.clip);
    m_dc.clip = GdiClip();
    updateDeviceClip();
}

void GdiContext::selectClipPath(int mode)
{
    // Acts only on a finished path outside a path bracket. The path is discarded afterwards even
    // when nothing is drawn.
    if (m_inPath || !m_hasPathResult)
        return;
    // The text collector keeps no clip: nothing to build.
    if (m_graphics) {
        QPainterPath p = m_path;
        p.setFillRule(fillRule());
        combineClip(GdiClip::fromRegion(pathRegion(p)), mode);
    }
    abortPath();
}

// A clip path becomes what GDI makes of it, a region of whole output pixels: built by
// scanlines over the part of the path the device can show, whatever its shape (path
// simplification of a self-intersecting outline costs far too much).
QRegion GdiContext::pathRegion(const QPainterPath &path)
{
    // Scanlines cover only the path's control-point box, cut to the device bounds with a 2-pixel
    // margin and to everything().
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
    // Fewer than three points enclose no area.
    if (poly.size() < 3)
        return {};
    return regionFromPolygon(poly, area, path.fillRule() == Qt::WindingFill);
}

// ---------------------------------------------------------------- regions

void GdiContext::fillRegion(const QRegion &rgn, const GdiBrush &brush)
{
    if (m_graphics)
        fillOutput(regionToOutput(rgn), brush);
}

void GdiContext::frameRegion(const QRegion &rgn, const GdiBrush &brush, double w, double h)
{
    if (!m_graphics)
        return;
    // The frame size is rounded and at least one pixel. A pixel is inner only if the region still
    // holds it shifted by iw both ways and by ih both ways. E.g. columns 0..9 with iw = 2 keep
    // 2..7 inner, so the frame is columns 0, 1, 8 and 9.
    const int iw = std::max(1, int(rnd(std::fabs(w)))), ih = std::max(1, int(rnd(std::fabs(h))));
    const QRegion inner = rgn.intersected(rgn.translated(iw, 0))
                              .intersected(rgn.translated(-iw, 0))
                              .intersected(rgn.translated(0, ih))
                              .intersected(rgn.translated(0, -ih));
    fillOutput(regionToOutput(rgn.subtracted(inner)), brush);
}

void GdiContext::paintRegion(const QRegion &rgn)
{
    // Paints with the brush currently selected in the DC.
    fillRegion(rgn, m_dc.brush);
}

void GdiContext::invertRegion(const QRegion &rgn)
{
    if (m_graphics)
        m_device.invertPath(regionToOutput(rgn));
}
