// EMF to WMF: the mapping and the DC state (saved states, drawing attributes).

#include "EmfToWmfConverter.h"

using enum emf::RecordType;
using enum wmf::Function;

namespace emftowmf
{

void Converter::updateFull()
{
    QTransform page;
    double sx = 1, sy = 1;
    switch (map.mapMode) {
    case gdi::MM_LOMETRIC:
        sx = pxPerMmX / 10, sy = -pxPerMmY / 10;
        break;
    case gdi::MM_HIMETRIC:
        sx = pxPerMmX / 100, sy = -pxPerMmY / 100;
        break;
    case gdi::MM_LOENGLISH:
        sx = pxPerMmX * 0.254, sy = -pxPerMmY * 0.254;
        break;
    case gdi::MM_HIENGLISH:
        sx = pxPerMmX * 0.0254, sy = -pxPerMmY * 0.0254;
        break;
    case gdi::MM_TWIPS:
        sx = pxPerMmX * 25.4 / 1440, sy = -pxPerMmY * 25.4 / 1440;
        break;
    case gdi::MM_ISOTROPIC:
    case gdi::MM_ANISOTROPIC: {
        const double wx = map.winExt.width() ? map.winExt.width() : 1;
        const double wy = map.winExt.height() ? map.winExt.height() : 1;
        sx = map.vpExt.width() / wx, sy = map.vpExt.height() / wy;
        if (map.mapMode == 7) {
            const double s = std::min(std::abs(sx), std::abs(sy));
            sx = sx < 0 ? -s : s, sy = sy < 0 ? -s : s;
        }
        break;
    }
    default:
        break;
    }
    page = QTransform(sx, 0, 0, sy, map.vpOrg.x() - map.winOrg.x() * sx, map.vpOrg.y() - map.winOrg.y() * sy);
    const QTransform toOut(outScale, 0, 0, outScale, -outOrigin.x() * outScale, -outOrigin.y() * outScale);
    full = map.world * page * toOut;
}

bool Converter::mappingRecord(const Record &r)
{
    const quint32 type = r.type;
    EmfFields &f = r.f;
    switch (type) {
    case EMR_SETMAPMODE:
        if (r.need(12))
            map.mapMode = int(f.u32(8)), updateFull();
        break;
    case EMR_SETWINDOWEXTEX:
        if (r.need(16))
            map.winExt = QSizeF(f.i32(8), f.i32(12)), updateFull();
        break;
    case EMR_SETWINDOWORGEX:
        if (r.need(16))
            map.winOrg = QPointF(f.i32(8), f.i32(12)), updateFull();
        break;
    case EMR_SETVIEWPORTEXTEX:
        if (r.need(16))
            map.vpExt = QSizeF(f.i32(8), f.i32(12)), updateFull();
        break;
    case EMR_SETVIEWPORTORGEX:
        if (r.need(16))
            map.vpOrg = QPointF(f.i32(8), f.i32(12)), updateFull();
        break;
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
        if (!r.need(24))
            break;
        const double xn = f.i32(8), xd = f.i32(12), yn = f.i32(16), yd = f.i32(20);
        if (!xd || !yd)
            break;
        QSizeF &ext = type == EMR_SCALEVIEWPORTEXTEX ? map.vpExt : map.winExt;
        ext = QSizeF(ext.width() * xn / xd, ext.height() * yn / yd);
        updateFull();
        break;
    }
    case EMR_SETWORLDTRANSFORM:
    case EMR_MODIFYWORLDTRANSFORM: {
        if (!r.need(32))
            break;
        const QTransform x(finite(f.f32(8)), finite(f.f32(12)), finite(f.f32(16)), finite(f.f32(20)),
                           finite(f.f32(24)), finite(f.f32(28)));
        if (type == EMR_SETWORLDTRANSFORM) {
            map.world = x;
        } else if (r.need(36)) {
            switch (f.u32(32)) {
            case gdi::MWT_IDENTITY:
                map.world = QTransform();
                break;
            case gdi::MWT_LEFTMULTIPLY:
                map.world = x * map.world;
                break;
            case gdi::MWT_RIGHTMULTIPLY:
                map.world = map.world * x;
                break;
            case gdi::MWT_SET:
                map.world = x;
                break;
            default:
                break;
            }
        }
        updateFull();
        break;
    }
    default:
        return false;
    }
    return true;
}

bool Converter::stateRecord(const Record &r)
{
    EmfFields &f = r.f;
    switch (r.type) {
    case EMR_SAVEDC:
        saved.append({map, selPen, selBrush, selFont, haveSelPen, haveSelBrush, haveSelFont, curPos, clip});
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
            fillWinding = f.u32(8) == 2;
            out.begin(META_SETPOLYFILLMODE).u16(quint16(f.u32(8))).u16(0).end();
        }
        break;
    case EMR_SETROP2:
        if (r.need(12)) {
            rop2 = quint16(f.u32(8));
            out.begin(META_SETROP2).u16(rop2).u16(0).end();
        }
        break;
    case EMR_SETSTRETCHBLTMODE:
        if (r.need(12))
            out.begin(META_SETSTRETCHBLTMODE).u16(quint16(f.u32(8))).u16(0).end();
        break;
    case EMR_SETTEXTALIGN:
        if (r.need(12))
            out.begin(META_SETTEXTALIGN).u16(quint16(f.u32(8))).u16(0).end();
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
    const int idx = rel < 0 ? int(saved.size()) + rel : rel - 1;
    if (idx < 0 || idx >= saved.size())
        return;
    const Saved s = saved[idx];
    saved.resize(idx);
    map = s.map;
    selPen = s.pen, selBrush = s.brush, selFont = s.font;
    haveSelPen = s.havePen, haveSelBrush = s.haveBrush, haveSelFont = s.haveFont;
    curPos = s.pos;
    clip = s.clip;
    updateFull();
    out.begin(META_RESTOREDC).i16(qint16(std::max(rel, -32768))).end();
    // The restored DC selects objects we may have replaced since: select fresh ones.
    reselectAll();
}

} // namespace emftowmf
