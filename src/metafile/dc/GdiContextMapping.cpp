/*
 * Keeps the logical-to-output mapping in step with the window, viewport, world-transform and
 * mapping-mode state in m_dc.map. Every setter changes the map and then calls updateTransform,
 * which caches the page transform and the composite m_toOutput. toOut, axisAligned, deviceScale,
 * penScale and outputRect all read that cache, so any change to m_dc.map that skips
 * updateTransform leaves drawing on the old mapping.
 */
#include "dc/GdiContext.h"
#include "gdi/GdiContextSupport.h"

#include <cmath>

using namespace gdisupport;

// ---------------------------------------------------------------- mapping

void GdiContext::updateTransform()
{
    m_page = m_dc.map.page();
    // Qt composes left to right, so a logical point passes through the world transform, then the
    // page transform, then m_base.
    m_toOutput = m_dc.map.world * m_page * m_base;
}

QTransform GdiContext::logicalToDevice() const
{
    // The same chain as m_toOutput, but without m_base.
    return m_dc.map.world * m_page;
}

void GdiContext::setMapMode(int mode)
{
    // A rejected mode returns before updateTransform, so the mapping stays as it was.
    if (!m_dc.map.setMapMode(mode, m_ref)) {
        warn(QStringLiteral("unknown mapping mode %1").arg(mode));
        return;
    }
    updateTransform();
}

void GdiContext::setWindowOrg(const QPointF &p)
{
    m_dc.map.windowOrg = p;
    updateTransform();
}

void GdiContext::setViewportOrg(const QPointF &p)
{
    m_dc.map.viewportOrg = p;
    updateTransform();
}

void GdiContext::offsetWindowOrg(const QPointF &d)
{
    setWindowOrg(m_dc.map.windowOrg + d);
}
void GdiContext::offsetViewportOrg(const QPointF &d)
{
    setViewportOrg(m_dc.map.viewportOrg + d);
}

void GdiContext::setWindowExt(const QSizeF &s)
{
    // When the map refuses the extent, only a warning is given; the transform is rebuilt either
    // way.
    if (!m_dc.map.setWindowExt(s, m_ref))
        warn(QStringLiteral("a zero window extent was ignored"));
    updateTransform();
}

void GdiContext::setViewportExt(const QSizeF &s)
{
    if (!m_dc.map.setViewportExt(s, m_ref))
        warn(QStringLiteral("a zero viewport extent was ignored"));
    updateTransform();
}

void GdiContext::scaleWindowExt(double xNum, double xDen, double yNum, double yDen)
{
    if (!m_dc.map.scaleWindowExt(xNum, xDen, yNum, yDen, m_ref))
        warn(QStringLiteral("a zero window extent was ignored"));
    updateTransform();
}

void GdiContext::scaleViewportExt(double xNum, double xDen, double yNum, double yDen)
{
    if (!m_dc.map.scaleViewportExt(xNum, xDen, yNum, yDen, m_ref))
        warn(QStringLiteral("a zero viewport extent was ignored"));
    updateTransform();
}

void GdiContext::setWorldTransform(const QTransform &t)
{
    if (!m_dc.map.setWorldTransform(t))
        warn(QStringLiteral("a singular world transform was ignored"));
    updateTransform();
}

void GdiContext::modifyWorldTransform(const QTransform &t, int mode)
{
    // Unknown modes are turned away here, before the map sees them.
    if (mode < gdi::MWT_IDENTITY || mode > gdi::MWT_SET) {
        warn(QStringLiteral("unknown world transform mode %1").arg(mode));
        return;
    }
    if (!m_dc.map.modifyWorldTransform(t, mode))
        warn(QStringLiteral("a singular world transform was ignored"));
    updateTransform();
}

void GdiContext::setGraphicsMode(int mode)
{
    // Any other value is ignored without a warning.
    if (mode == gdi::GM_COMPATIBLE || mode == gdi::GM_ADVANCED)
        m_dc.graphicsMode = mode;
}

QPointF GdiContext::toOut(const QPointF &p) const
{
    const QPointF q = m_toOutput.map(p);
    // Points are rounded with rnd, while the path overload below keeps fractional coordinates.
    return QPointF(rnd(q.x()), rnd(q.y()));
}

QPainterPath GdiContext::toOut(const QPainterPath &p) const
{
    return m_toOutput.map(p);
}

bool GdiContext::axisAligned() const
{
    // This tests for no rotation or shear terms. Mirroring (m11 = -1) still counts as aligned, but
    // a 90-degree rotation (m12 = 1) does not.
    return qFuzzyIsNull(m_toOutput.m12()) && qFuzzyIsNull(m_toOutput.m21());
}

double GdiContext::deviceScale() const
{
    // This is the geometric mean of the two axis scales: x by 2 and y by 8 give a determinant of
    // 16 and a result of 4.
    return std::sqrt(std::fabs(m_toOutput.determinant()));
}

double GdiContext::penScale() const
{
    // This is the length of the mapped x unit vector, so rotation leaves it unchanged: m11 = 3 and
    // m12 = 4 give 5.
    return std::hypot(m_toOutput.m11(), m_toOutput.m12());
}

void GdiContext::inGraphicsMode(int mode, const std::function<void()> &play)
{
    const int keep = m_dc.graphicsMode;
    // setGraphicsMode ignores unknown values, so with such a value play runs in the current mode.
    setGraphicsMode(mode);
    play();
    setGraphicsMode(keep);
}

// A logical rectangle as an output path: on whole output coordinates as GDI rounds
// them while the mapping keeps axes, else its four corners mapped.
QPainterPath GdiContext::outputRect(const QRectF &ltrb) const
{
    QPainterPath p;
    if (axisAligned()) {
        p.addRect(QRectF(toOut(ltrb.topLeft()), toOut(ltrb.bottomRight())).normalized());
    } else {
        QPainterPath lp;
        lp.addRect(ltrb.normalized());
        p = toOut(lp);
    }
    return p;
}
