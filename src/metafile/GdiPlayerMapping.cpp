/*
 * Keeps the mapping from logical units to output coordinates: the page transform from mapping
 * mode, window and viewport, the world transform before it, and the base transform last. Each
 * setter changes m_dc.map, then calls updateTransform, which caches m_page and m_toOutput. Every
 * later conversion reads m_toOutput, so a change to m_dc.map that skips updateTransform leaves
 * drawing in stale coordinates. The remaining helpers map points, paths and rectangles and derive
 * scale factors for pens.
 */
#include "GdiPlayer.h"
#include "GdiPlayerSupport.h"

#include <cmath>

using namespace gdisupport;

// ---------------------------------------------------------------- mapping

void GdiPlayer::updateTransform()
{
    m_page = m_dc.map.page();
    // Qt maps row vectors, so a point goes through world first, then page, then base.
    m_toOutput = m_dc.map.world * m_page * m_base;
}

QTransform GdiPlayer::logicalToDevice() const
{
    return m_dc.map.world * m_page;
}

void GdiPlayer::setMapMode(int mode)
{
    // An unknown mode leaves the mapping and the cached transform unchanged.
    if (!m_dc.map.setMapMode(mode, m_ref)) {
        warn(QStringLiteral("unknown mapping mode %1").arg(mode));
        return;
    }
    updateTransform();
}

void GdiPlayer::setWindowOrg(const QPointF &p)
{
    m_dc.map.windowOrg = p;
    updateTransform();
}

void GdiPlayer::setViewportOrg(const QPointF &p)
{
    m_dc.map.viewportOrg = p;
    updateTransform();
}

void GdiPlayer::offsetWindowOrg(const QPointF &d)
{
    setWindowOrg(m_dc.map.windowOrg + d);
}
void GdiPlayer::offsetViewportOrg(const QPointF &d)
{
    setViewportOrg(m_dc.map.viewportOrg + d);
}

void GdiPlayer::setWindowExt(const QSizeF &s)
{
    // The transform is recomputed even when the extent was refused; it then equals the old one.
    if (!m_dc.map.setWindowExt(s, m_ref))
        warn(QStringLiteral("a zero window extent was ignored"));
    updateTransform();
}

void GdiPlayer::setViewportExt(const QSizeF &s)
{
    if (!m_dc.map.setViewportExt(s, m_ref))
        warn(QStringLiteral("a zero viewport extent was ignored"));
    updateTransform();
}

void GdiPlayer::scaleWindowExt(double xNum, double xDen, double yNum, double yDen)
{
    if (!m_dc.map.scaleWindowExt(xNum, xDen, yNum, yDen, m_ref))
        warn(QStringLiteral("a zero window extent was ignored"));
    updateTransform();
}

void GdiPlayer::scaleViewportExt(double xNum, double xDen, double yNum, double yDen)
{
    if (!m_dc.map.scaleViewportExt(xNum, xDen, yNum, yDen, m_ref))
        warn(QStringLiteral("a zero viewport extent was ignored"));
    updateTransform();
}

void GdiPlayer::setWorldTransform(const QTransform &t)
{
    if (!m_dc.map.setWorldTransform(t))
        warn(QStringLiteral("a singular world transform was ignored"));
    updateTransform();
}

void GdiPlayer::modifyWorldTransform(const QTransform &t, int mode)
{
    if (mode < gdi::MWT_IDENTITY || mode > gdi::MWT_SET) {
        warn(QStringLiteral("unknown world transform mode %1").arg(mode));
        return;
    }
    if (!m_dc.map.modifyWorldTransform(t, mode))
        warn(QStringLiteral("a singular world transform was ignored"));
    updateTransform();
}

void GdiPlayer::setGraphicsMode(int mode)
{
    // Any other mode is ignored without a warning.
    if (mode == gdi::GM_COMPATIBLE || mode == gdi::GM_ADVANCED)
        m_dc.graphicsMode = mode;
}

QPointF GdiPlayer::toOut(const QPointF &p) const
{
    // Points are snapped with rnd after mapping; paths, mapped by the overload below, are not.
    const QPointF q = m_toOutput.map(p);
    return QPointF(rnd(q.x()), rnd(q.y()));
}

QPainterPath GdiPlayer::toOut(const QPainterPath &p) const
{
    return m_toOutput.map(p);
}

bool GdiPlayer::axisAligned() const
{
    // Any rotation or skew makes this false.
    return qFuzzyIsNull(m_toOutput.m12()) && qFuzzyIsNull(m_toOutput.m21());
}

double GdiPlayer::deviceScale() const
{
    // The geometric mean of the two axis scales: scaling x by 2 and y by 8 gives a determinant of
    // 16 and a scale of 4.
    return std::sqrt(std::fabs(m_toOutput.determinant()));
}

double GdiPlayer::penScale() const
{
    // Only the x axis counts: for the same 2 by 8 scaling this gives 2.
    return std::hypot(m_toOutput.m11(), m_toOutput.m12());
}

void GdiPlayer::inGraphicsMode(int mode, const std::function<void()> &play)
{
    // The caller's mode is put back after play returns, so only play's drawing sees the temporary
    // mode.
    const int keep = m_dc.graphicsMode;
    setGraphicsMode(mode);
    play();
    setGraphicsMode(keep);
}

// A logical rectangle as an output path: on whole output coordinates as GDI rounds
// them while the mapping keeps axes, else its four corners mapped.
QPainterPath GdiPlayer::outputRect(const QRectF &ltrb) const
{
    QPainterPath p;
    if (axisAligned()) {
        // Normalised because the mapping may flip an axis and swap the corners.
        p.addRect(QRectF(toOut(ltrb.topLeft()), toOut(ltrb.bottomRight())).normalized());
    } else {
        QPainterPath lp;
        lp.addRect(ltrb.normalized());
        p = toOut(lp);
    }
    return p;
}
