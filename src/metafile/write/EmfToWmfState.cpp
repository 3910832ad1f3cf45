// EMF to WMF: the mapping and the DC state (saved states, drawing attributes).

#include "write/WmfWriter.h"

using enum wmf::Function;

namespace emftowmf
{

void WmfWriter::updateFull()
{
    // Output coordinates are device coordinates minus outOrigin, times outScale. With scale 0.5
    // and origin (100, 0), device (300, 40) becomes (100, 20).
    const QTransform toOut(outScale, 0, 0, outScale, -outOrigin.x() * outScale, -outOrigin.y() * outScale);
    // Qt composes left to right, so logicalToDevice applies first and toOut after it.
    full = map.logicalToDevice() * toOut;
}

// The mapping changes as the device context's does; the WMF gets none of it, only coordinates mapped.
void WmfWriter::setMapMode(int mode)
{
    map.setMapMode(mode, ref);
    updateFull();
}

void WmfWriter::setWindowOrg(const QPointF &p)
{
    map.windowOrg = p;
    updateFull();
}

void WmfWriter::setWindowExt(const QSizeF &s)
{
    map.setWindowExt(s, ref);
    updateFull();
}

void WmfWriter::setViewportOrg(const QPointF &p)
{
    map.viewportOrg = p;
    updateFull();
}

void WmfWriter::setViewportExt(const QSizeF &s)
{
    map.setViewportExt(s, ref);
    updateFull();
}

void WmfWriter::scaleWindowExt(double xNum, double xDen, double yNum, double yDen)
{
    map.scaleWindowExt(xNum, xDen, yNum, yDen, ref);
    updateFull();
}

void WmfWriter::scaleViewportExt(double xNum, double xDen, double yNum, double yDen)
{
    map.scaleViewportExt(xNum, xDen, yNum, yDen, ref);
    updateFull();
}

void WmfWriter::setWorldTransform(const QTransform &t)
{
    map.modifyWorldTransform(t, gdi::MWT_SET);
    updateFull();
}

void WmfWriter::modifyWorldTransform(const QTransform &t, int mode)
{
    map.modifyWorldTransform(t, mode);
    updateFull();
}

bool WmfWriter::saveDC()
{
    // When the stack is full, it is left unchanged and no record is written.
    if (saved.size() >= gdi::MaxSaveDepth) // as the device context refuses it
        return false;
    // Only the EMF-side selections are saved, not the WMF slots, which is why restoreDC reselects.
    saved.append({map, selPen, selBrush, selFont, haveSelPen, haveSelBrush, haveSelFont, curPos, clip,
                  textAlign, arcDirection});
    out.begin(META_SAVEDC).end();
    return true;
}

bool WmfWriter::restoreDC(int rel)
{
    if (saved.isEmpty())
        return false;
    // restoreTarget turns rel into a stack index. A negative result fails with nothing changed.
    const int idx = gdi::restoreTarget(rel, int(saved.size()));
    if (idx < 0)
        return false;
    const Saved s = saved[idx];
    // That state and every later one leave the stack.
    saved.resize(idx);
    map = s.map;
    selPen = s.pen, selBrush = s.brush, selFont = s.font;
    haveSelPen = s.havePen, haveSelBrush = s.haveBrush, haveSelFont = s.haveFont;
    curPos = s.pos;
    clip = s.clip;
    textAlign = s.textAlign;
    arcDirection = s.arcDirection;
    updateFull();
    // The 16-bit field cannot hold a value below -32768.
    out.begin(META_RESTOREDC).i16(qint16(std::max(rel, -32768))).end();
    // The restored DC selects objects we may have replaced since: select fresh ones.
    reselectAll();
    return true;
}

void WmfWriter::setBkMode(int m)
{
    out.begin(META_SETBKMODE).u16(quint16(m)).u16(0).end();
}

void WmfWriter::setPolyFillMode(int m)
{
    // The fill mode is remembered as well as written.
    fillWinding = m == gdi::WINDING;
    out.begin(META_SETPOLYFILLMODE).u16(quint16(m)).u16(0).end();
}

void WmfWriter::setRop2(int r)
{
    rop2 = quint16(r);
    out.begin(META_SETROP2).u16(rop2).u16(0).end();
}

void WmfWriter::setStretchMode(int m)
{
    out.begin(META_SETSTRETCHBLTMODE).u16(quint16(m)).u16(0).end();
}

void WmfWriter::setTextAlign(quint32 a)
{
    textAlign = a;
    out.begin(META_SETTEXTALIGN).u16(quint16(textAlign)).u16(0).end();
}

void WmfWriter::setTextColor(const QColor &c)
{
    out.begin(META_SETTEXTCOLOR).u32(emf::toColorRef(c)).end();
}

void WmfWriter::setBkColor(const QColor &c)
{
    out.begin(META_SETBKCOLOR).u32(emf::toColorRef(c)).end();
}

} // namespace emftowmf
