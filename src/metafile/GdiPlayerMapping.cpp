#include "GdiPlayer.h"
#include "GdiPlayerSupport.h"

#include <cmath>

using namespace gdisupport;

// ---------------------------------------------------------------- mapping

void GdiPlayer::updateTransform()
{
    const GdiDcState &d = m_dc;
    double sx = 1, sy = 1;
    if (d.mapMode != gdi::MM_TEXT) {
        sx = d.windowExt.width() != 0 ? d.viewportExt.width() / d.windowExt.width() : 1;
        sy = d.windowExt.height() != 0 ? d.viewportExt.height() / d.windowExt.height() : 1;
    }
    m_page = QTransform::fromTranslate(-d.windowOrg.x(), -d.windowOrg.y()) * QTransform::fromScale(sx, sy) *
             QTransform::fromTranslate(d.viewportOrg.x(), d.viewportOrg.y());
    m_toOutput = d.world * m_page * m_base;
}

QTransform GdiPlayer::logicalToDevice() const
{
    return m_dc.world * m_page;
}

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
    case MM_TEXT:
        d.windowExt = d.viewportExt = QSizeF(1, 1);
        break;
    case MM_LOMETRIC:
        metric(10);
        break;
    case MM_HIMETRIC:
        metric(100);
        break;
    case MM_LOENGLISH:
        metric(100 / 25.4);
        break;
    case MM_HIENGLISH:
        metric(1000 / 25.4);
        break;
    case MM_TWIPS:
        metric(1440 / 25.4);
        break;
    case MM_ISOTROPIC:
        if (d.mapMode != MM_ISOTROPIC && d.mapMode != MM_ANISOTROPIC)
            metric(10);
        break;
    case MM_ANISOTROPIC:
        break;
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

void GdiPlayer::offsetWindowOrg(const QPointF &d)
{
    setWindowOrg(m_dc.windowOrg + d);
}
void GdiPlayer::offsetViewportOrg(const QPointF &d)
{
    setViewportOrg(m_dc.viewportOrg + d);
}

namespace
{
// MM_ISOTROPIC: one logical unit is as long in x as in y on the reference device.
void fixIsotropic(GdiDcState &d, const QSizeF &px, const QSizeF &mm)
{
    if (d.mapMode != gdi::MM_ISOTROPIC || d.windowExt.width() == 0 || d.windowExt.height() == 0)
        return;
    const double xdim = std::fabs(d.viewportExt.width() * mm.width() / (px.width() * d.windowExt.width()));
    const double ydim =
        std::fabs(d.viewportExt.height() * mm.height() / (px.height() * d.windowExt.height()));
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
    case gdi::MWT_IDENTITY:
        m_dc.world = QTransform();
        break;
    case gdi::MWT_LEFTMULTIPLY:
        setWorldTransform(t * m_dc.world);
        return;
    case gdi::MWT_RIGHTMULTIPLY:
        setWorldTransform(m_dc.world * t);
        return;
    case gdi::MWT_SET:
        setWorldTransform(t);
        return;
    default:
        warn(QStringLiteral("unknown world transform mode %1").arg(mode));
        return;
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

QPainterPath GdiPlayer::toOut(const QPainterPath &p) const
{
    return m_toOutput.map(p);
}

bool GdiPlayer::axisAligned() const
{
    return qFuzzyIsNull(m_toOutput.m12()) && qFuzzyIsNull(m_toOutput.m21());
}

double GdiPlayer::deviceScale() const
{
    return std::sqrt(std::fabs(m_toOutput.determinant()));
}

double GdiPlayer::penScale() const
{
    return std::hypot(m_toOutput.m11(), m_toOutput.m12());
}

void GdiPlayer::inGraphicsMode(int mode, const std::function<void()> &play)
{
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
        p.addRect(QRectF(toOut(ltrb.topLeft()), toOut(ltrb.bottomRight())).normalized());
    } else {
        QPainterPath lp;
        lp.addRect(ltrb.normalized());
        p = toOut(lp);
    }
    return p;
}
