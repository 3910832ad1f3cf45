/*
 * Records GDI path brackets in output coordinates. beginPath clears m_path and starts recording,
 * drawing calls append figures while m_inPath is set, and endPath marks a result as ready.
 * fillPath, strokePath and strokeAndFillPath draw that result only outside the bracket, then
 * discard it through abortPath. flattenPath and widenPath rewrite the result in place.
 */
#include "dc/GdiContext.h"
#include "gdi/GdiContextSupport.h"

#include <QPainterPathStroker>

using namespace gdisupport;

// ---------------------------------------------------------------- paths

void GdiContext::beginPath()
{
    m_inPath = true;
    m_pathOpen = false;
    // Any earlier path that was never used is discarded here.
    m_path = QPainterPath();
    m_hasPathResult = false;
}

void GdiContext::endPath()
{
    m_inPath = false;
    m_hasPathResult = true;
}

void GdiContext::closeFigure()
{
    if (m_inPath) {
        m_path.closeSubpath();
        m_pathOpen = false;
    }
}

void GdiContext::abortPath()
{
    m_inPath = false;
    m_hasPathResult = false;
    m_path = QPainterPath();
}

void GdiContext::fillPath()
{
    if (m_inPath || !m_hasPathResult)
        return;
    QPainterPath p = m_path;
    p.setFillRule(fillRule());
    fillOutput(p, m_dc.brush);
    // The path is used up, so a second fillPath draws nothing.
    abortPath();
}

void GdiContext::strokePath()
{
    if (m_inPath || !m_hasPathResult)
        return;
    strokeOutput(m_path);
    abortPath();
}

void GdiContext::strokeAndFillPath()
{
    if (m_inPath || !m_hasPathResult)
        return;
    QPainterPath p = m_path;
    p.setFillRule(fillRule());
    fillOutput(p, m_dc.brush);
    strokeOutput(m_path);
    abortPath();
}

void GdiContext::flattenPath()
{
    if (!m_hasPathResult)
        return;
    QPainterPath flat;
    // Curves come back as line segments, with each subpath as its own polygon.
    for (const QPolygonF &poly : m_path.toSubpathPolygons())
        flat.addPolygon(poly);
    m_path = flat;
}

void GdiContext::widenPath()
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
    // Winding fill keeps the overlapping parts of the widened outline solid.
    m_path.setFillRule(Qt::WindingFill);
}
