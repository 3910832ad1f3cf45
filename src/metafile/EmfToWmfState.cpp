// EMF to WMF: the mapping and the DC state (saved states, drawing attributes).

#include "EmfToWmfConverter.h"

using enum emf::RecordType;
using enum wmf::Function;

namespace emftowmf
{

void Converter::updateFull()
{
    // Output units are device units shifted by outOrigin and scaled by outScale. With a scale of
    // 0.5 and an origin of (100, 0), the device point (300, 40) becomes (100, 20).
    const QTransform toOut(outScale, 0, 0, outScale, -outOrigin.x() * outScale, -outOrigin.y() * outScale);
    // The logical-to-device mapping is applied first and toOut second. Anything that changes map,
    // outOrigin or outScale must call this again.
    full = map.logicalToDevice() * toOut;
}

// The mapping records change the mapping as the players do.
bool Converter::mappingRecord(const Record &r)
{
    EmfFields &f = r.f;
    switch (r.type) {
    case EMR_SETMAPMODE:
        if (r.need(12))
            map.setMapMode(int(f.u32(8)), ref);
        break;
    case EMR_SETWINDOWEXTEX:
        if (r.need(16))
            map.setWindowExt(QSizeF(f.i32(8), f.i32(12)), ref);
        break;
    case EMR_SETWINDOWORGEX:
        if (r.need(16))
            map.windowOrg = f.point(8);
        break;
    case EMR_SETVIEWPORTEXTEX:
        if (r.need(16))
            map.setViewportExt(QSizeF(f.i32(8), f.i32(12)), ref);
        break;
    case EMR_SETVIEWPORTORGEX:
        if (r.need(16))
            map.viewportOrg = f.point(8);
        break;
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
        if (!r.need(24))
            break;
        const double xn = f.i32(8), xd = f.i32(12), yn = f.i32(16), yd = f.i32(20);
        if (r.type == EMR_SCALEVIEWPORTEXTEX)
            map.scaleViewportExt(xn, xd, yn, yd, ref);
        else
            map.scaleWindowExt(xn, xd, yn, yd, ref);
        break;
    }
    case EMR_SETWORLDTRANSFORM:
    case EMR_MODIFYWORLDTRANSFORM: {
        const QTransform t = emfdecode::readXform(f, 8);
        const bool set = r.type == EMR_SETWORLDTRANSFORM;
        // For a modify, the mode is read at offset 32, right after the 24-byte transform that
        // starts at offset 8.
        const int mode = set ? gdi::MWT_SET : int(f.u32(32));
        if (f.ok() && emfdecode::finiteXform(t))
            map.modifyWorldTransform(t, mode);
        break;
    }
    default:
        return false;
    }
    // Every handled type, even one whose record was too short, ends here, so full always follows
    // map.
    updateFull();
    return true;
}

bool Converter::stateRecord(const Record &r)
{
    EmfFields &f = r.f;
    switch (r.type) {
    case EMR_SAVEDC:
        if (saved.size() >= gdi::MaxSaveDepth) // as the players refuse it
            break;
        // This snapshot is what restoreDc brings back, and the WMF SAVEDC written with it keeps
        // the player's own stack in step.
        saved.append(
            {map, selPen, selBrush, selFont, haveSelPen, haveSelBrush, haveSelFont, curPos, clip, textAlign});
        out.begin(META_SAVEDC).end();
        break;
    case EMR_RESTOREDC:
        restoreDc(r);
        break;
    case EMR_SETBKMODE:
        if (r.need(12))
            out.begin(META_SETBKMODE).u16(quint16(f.u32(8))).u16(0).end();
        break;
    case EMR_SETPOLYFILLMODE:
        if (r.need(12)) {
            // fillWinding is also the fill rule that SELECTCLIPPATH uses when turning a path into
            // a clip region.
            fillWinding = f.u32(8) == gdi::WINDING;
            out.begin(META_SETPOLYFILLMODE).u16(quint16(f.u32(8))).u16(0).end();
        }
        break;
    case EMR_SETROP2:
        if (r.need(12)) {
            // rop2 is kept so that the mode can be put back after INVERTRGN switches it for its
            // drawing.
            rop2 = quint16(f.u32(8));
            out.begin(META_SETROP2).u16(rop2).u16(0).end();
        }
        break;
    case EMR_SETSTRETCHBLTMODE:
        if (r.need(12))
            out.begin(META_SETSTRETCHBLTMODE).u16(quint16(f.u32(8))).u16(0).end();
        break;
    case EMR_SETTEXTALIGN:
        if (r.need(12)) {
            textAlign = f.u32(8);
            out.begin(META_SETTEXTALIGN).u16(quint16(textAlign)).u16(0).end();
        }
        break;
    case EMR_SETTEXTCOLOR:
        if (r.need(12))
            out.begin(META_SETTEXTCOLOR).u32(f.u32(8) & 0xFFFFFF).end();
        break;
    case EMR_SETBKCOLOR:
        if (r.need(12))
            out.begin(META_SETBKCOLOR).u32(f.u32(8) & 0xFFFFFF).end();
        break;
    default:
        return false;
    }
    return true;
}

void Converter::restoreDc(const Record &r)
{
    if (!r.need(12) || saved.isEmpty())
        return;
    const qint32 rel = r.f.i32(8);
    const int idx = gdi::restoreTarget(rel, int(saved.size()));
    if (idx < 0)
        return;
    // The entry is copied before the resize, because the resize drops it along with every newer
    // entry.
    const Saved s = saved[idx];
    saved.resize(idx);
    map = s.map;
    selPen = s.pen, selBrush = s.brush, selFont = s.font;
    haveSelPen = s.havePen, haveSelBrush = s.haveBrush, haveSelFont = s.haveFont;
    curPos = s.pos;
    clip = s.clip;
    textAlign = s.textAlign;
    updateFull();
    // The relative count is clamped to the lowest value of the 16-bit field.
    out.begin(META_RESTOREDC).i16(qint16(std::max(rel, -32768))).end();
    // The restored DC selects objects we may have replaced since: select fresh ones.
    reselectAll();
}

} // namespace emftowmf
