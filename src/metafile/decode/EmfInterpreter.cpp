/*
 * Walks the records from EmfReader and dispatches each one through kRecords to its section
 * decoder. The header, mapping, attribute, path and clipping sections are defined here.
 * interpretEmfRecords counts records in PlayResult and refuses those shorter than their fixed
 * fields. It counts types nobody plays as unknown and flags truncation when the reader hits
 * damage. emfDeviceTransform separately maps the metafile's frame onto a target rectangle.
 */
#include "decode/EmfInterpreter.h"

#include "decode/EmfDecode.h"

#include <array>
#include <cmath>

using namespace emfdecode;

namespace emfdecode
{

bool decodeHeader(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_HEADER: {
        // nHandles sizes the object table that later create and select records index into.
        const quint16 handles = f.u16(emr::Header::nHandles);
        ops.setTableSize(handles);
        break;
    }
    case EMR_EOF:
        // EOF is accepted so that it is not counted as unknown; it plays nothing.
        break;
    default:
        return false;
    }
    return true;
}

bool decodeMapping(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_SETMAPMODE:
        ops.setMapMode(int(f.u32(emr::SetValue::iMode)));
        break;
    case EMR_SETWINDOWEXTEX:
        ops.setWindowExt(QSizeF(f.i32(emr::SetExtEx::cx), f.i32(emr::SetExtEx::cy)));
        break;
    case EMR_SETWINDOWORGEX:
        ops.setWindowOrg(f.point(emr::SetOrgEx::ptlOrigin));
        break;
    case EMR_SETVIEWPORTEXTEX:
        ops.setViewportExt(QSizeF(f.i32(emr::SetExtEx::cx), f.i32(emr::SetExtEx::cy)));
        break;
    case EMR_SETVIEWPORTORGEX:
        ops.setViewportOrg(f.point(emr::SetOrgEx::ptlOrigin));
        break;
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
        const double xn = f.i32(emr::ScaleExtEx::xNum), xd = f.i32(emr::ScaleExtEx::xDenom),
                     yn = f.i32(emr::ScaleExtEx::yNum), yd = f.i32(emr::ScaleExtEx::yDenom);
        if (rec.type == EMR_SCALEVIEWPORTEXTEX)
            ops.scaleViewportExt(xn, xd, yn, yd);
        else
            ops.scaleWindowExt(xn, xd, yn, yd);
        break;
    }
    case EMR_SETWORLDTRANSFORM: {
        const QTransform t = readXform(f, emr::WorldTransform::xform);
        // A transform with non-finite entries is dropped, so the DC's world transform never holds
        // NaN or infinity.
        if (finiteXform(t))
            ops.setWorldTransform(t);
        break;
    }
    case EMR_MODIFYWORLDTRANSFORM: {
        const QTransform t = readXform(f, emr::WorldTransform::xform);
        const quint32 mode = f.u32(emr::WorldTransform::iMode);
        if (finiteXform(t))
            ops.modifyWorldTransform(t, int(mode));
        break;
    }
    case EMR_SAVEDC:
        ops.saveDC();
        break;
    case EMR_RESTOREDC:
        // iRelative is passed signed; a negative value refers back from the latest save.
        ops.restoreDC(f.i32(emr::SetValue::iRelative));
        break;
    default:
        return false;
    }
    return true;
}

bool decodeAttributes(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_SETBKMODE:
        ops.setBkMode(int(f.u32(emr::SetValue::iMode)));
        break;
    case EMR_SETPOLYFILLMODE:
        ops.setPolyFillMode(int(f.u32(emr::SetValue::iMode)));
        break;
    case EMR_SETROP2:
        ops.setRop2(int(f.u32(emr::SetValue::iMode)));
        break;
    case EMR_SETSTRETCHBLTMODE:
        ops.setStretchMode(int(f.u32(emr::SetValue::iMode)));
        break;
    case EMR_SETTEXTALIGN:
        ops.setTextAlign(f.u32(emr::SetValue::iMode));
        break;
    case EMR_SETTEXTCOLOR:
        ops.setTextColor(colorRef(f.u32(emr::SetValue::crColor)));
        break;
    case EMR_SETBKCOLOR:
        ops.setBkColor(colorRef(f.u32(emr::SetValue::crColor)));
        break;
    case EMR_SETARCDIRECTION:
        ops.setArcDirection(int(f.u32(emr::SetValue::iArcDirection)));
        break;
    case EMR_SETMITERLIMIT: {
        const quint32 v = f.u32(emr::SetValue::eMiterLimit);
        // Some writers store the miter limit as an integer, others as a float. A raw word below
        // 1000 is taken as an integer (10 gives 10.0). Otherwise it is read as a float, so the
        // bits 0x41200000 give 10.0.
        ops.setMiterLimit(v < 1000 ? double(v) : double(f.f32(emr::SetValue::eMiterLimit)));
        break;
    }
    case EMR_SETBRUSHORGEX:
        ops.setBrushOrg(f.point(emr::SetOrgEx::ptlOrigin));
        break;
    case EMR_SETTEXTJUSTIFICATION:
        ops.setTextJustification(f.i32(emr::SetTextJustification::nBreakExtra),
                                 f.i32(emr::SetTextJustification::nBreakCount));
        break;
    case EMR_SETMAPPERFLAGS:
    // These records are accepted and ignored: they count as played, not as unknown.
    case EMR_SETICMMODE:
    case EMR_SETCOLORADJUSTMENT:
    case EMR_SETLAYOUT:
    case EMR_REALIZEPALETTE:
    case EMR_SETPALETTEENTRIES:
    case EMR_RESIZEPALETTE:
    case EMR_GDICOMMENT:
    case EMR_CREATECOLORSPACE:
    case EMR_CREATECOLORSPACEW:
    case EMR_SETCOLORSPACE:
    case EMR_DELETECOLORSPACE:
    case EMR_COLORCORRECTPALETTE:
    case EMR_SETICMPROFILEA:
    case EMR_SETICMPROFILEW:
    case EMR_COLORMATCHTOTARGETW:
    case EMR_FORCEUFIMAPPING:
    case EMR_SETLINKEDUFIS:
    case EMR_PIXELFORMAT:
        break;
    default:
        return false;
    }
    return true;
}

bool decodePaths(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_BEGINPATH:
        ops.beginPath();
        break;
    case EMR_ENDPATH:
        ops.endPath();
        break;
    case EMR_CLOSEFIGURE:
        ops.closeFigure();
        break;
    case EMR_ABORTPATH:
        ops.abortPath();
        break;
    case EMR_FILLPATH:
        ops.fillPath();
        break;
    case EMR_STROKEPATH:
        ops.strokePath();
        break;
    case EMR_STROKEANDFILLPATH:
        ops.strokeAndFillPath();
        break;
    case EMR_FLATTENPATH:
        ops.flattenPath();
        break;
    case EMR_WIDENPATH:
        ops.widenPath();
        break;
    case EMR_SELECTCLIPPATH:
        ops.selectClipPath(int(f.u32(emr::SetValue::iMode)));
        break;
    default:
        return false;
    }
    return true;
}

bool decodeClipping(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_INTERSECTCLIPRECT:
    case EMR_EXCLUDECLIPRECT: {
        const QRectF r = f.rect(emr::ClipRect::rclClip);
        if (rec.type == EMR_INTERSECTCLIPRECT)
            ops.intersectClipRect(r);
        else
            ops.excludeClipRect(r);
        break;
    }
    case EMR_OFFSETCLIPRGN:
        ops.offsetClipRegion(f.point(emr::OffsetClipRgn::ptlOffset));
        break;
    case EMR_EXTSELECTCLIPRGN: {
        const quint32 cb = f.u32(emr::ExtSelectClipRgn::cbRgnData),
                      mode = f.u32(emr::ExtSelectClipRgn::iMode);
        // Without region data, RGN_COPY resets the clip to none; any other mode leaves it
        // unchanged.
        if (cb == 0 || rec.size <= emr::ExtSelectClipRgn::rgnData) {
            if (mode == RGN_COPY)
                ops.selectClipRegion(nullptr, RGN_COPY);
            break;
        }
        QRegion rg;
        if (!readRegion(f, emr::ExtSelectClipRgn::rgnData, cb, &rg)) {
            ops.warn(QStringLiteral("a damaged clip region was ignored"));
            break;
        }
        ops.selectClipRegion(&rg, int(mode));
        break;
    }
    case EMR_SETMETARGN:
        ops.setMetaRegion();
        break;
    default:
        return false;
    }
    return true;
}

} // namespace emfdecode

namespace
{
// The records this decoder reads, by section: type, the fewest bytes (with the type and size
// words) its fixed fields take, the section that plays it. A shorter record is skipped with a
// warning; what a record's fixed fields locate (points, strings, bitmaps, regions) the
// section reads with bounded reads. Not played (counted as unknown): EMR_EXTFLOODFILL,
// EMR_PLGBLT, EMR_GLSRECORD, EMR_GLSBOUNDEDRECORD, EMR_DRAWESCAPE, EMR_EXTESCAPE, EMR_NAMEDESCAPE.
struct RecordEntry {
    // Type values must stay below 128, the size of entryFor's table.
    quint32 type;
    // This byte count includes the type and size words.
    quint32 minSize;
    bool (*decode)(const EmfReader::Record &, EmfFields &, GdiOperations &);
};

// A type listed twice keeps its last entry, because the table below is filled in order.
const RecordEntry kRecords[] = {
    // header
    {EMR_HEADER, emr::Header::size, decodeHeader},
    {EMR_EOF, emr::Record::size, decodeHeader},
    // mapping
    {EMR_SETMAPMODE, emr::SetValue::size, decodeMapping},
    {EMR_SETWINDOWEXTEX, emr::SetExtEx::size, decodeMapping},
    {EMR_SETWINDOWORGEX, emr::SetOrgEx::size, decodeMapping},
    {EMR_SETVIEWPORTEXTEX, emr::SetExtEx::size, decodeMapping},
    {EMR_SETVIEWPORTORGEX, emr::SetOrgEx::size, decodeMapping},
    {EMR_SCALEVIEWPORTEXTEX, emr::ScaleExtEx::size, decodeMapping},
    {EMR_SCALEWINDOWEXTEX, emr::ScaleExtEx::size, decodeMapping},
    {EMR_SETWORLDTRANSFORM, emr::WorldTransform::setSize, decodeMapping},
    {EMR_MODIFYWORLDTRANSFORM, emr::WorldTransform::size, decodeMapping},
    {EMR_SAVEDC, emr::Record::size, decodeMapping},
    {EMR_RESTOREDC, emr::SetValue::size, decodeMapping},
    // attributes
    {EMR_SETBKMODE, emr::SetValue::size, decodeAttributes},
    {EMR_SETPOLYFILLMODE, emr::SetValue::size, decodeAttributes},
    {EMR_SETROP2, emr::SetValue::size, decodeAttributes},
    {EMR_SETSTRETCHBLTMODE, emr::SetValue::size, decodeAttributes},
    {EMR_SETTEXTALIGN, emr::SetValue::size, decodeAttributes},
    {EMR_SETTEXTCOLOR, emr::SetValue::size, decodeAttributes},
    {EMR_SETBKCOLOR, emr::SetValue::size, decodeAttributes},
    {EMR_SETARCDIRECTION, emr::SetValue::size, decodeAttributes},
    {EMR_SETMITERLIMIT, emr::SetValue::size, decodeAttributes},
    {EMR_SETBRUSHORGEX, emr::SetOrgEx::size, decodeAttributes},
    {EMR_SETTEXTJUSTIFICATION, emr::SetTextJustification::size, decodeAttributes},
    {EMR_SETMAPPERFLAGS, emr::Record::size, decodeAttributes},
    {EMR_SETICMMODE, emr::Record::size, decodeAttributes},
    {EMR_SETCOLORADJUSTMENT, emr::Record::size, decodeAttributes},
    {EMR_SETLAYOUT, emr::Record::size, decodeAttributes},
    {EMR_REALIZEPALETTE, emr::Record::size, decodeAttributes},
    {EMR_SETPALETTEENTRIES, emr::Record::size, decodeAttributes},
    {EMR_RESIZEPALETTE, emr::Record::size, decodeAttributes},
    {EMR_GDICOMMENT, emr::Record::size, decodeAttributes},
    {EMR_CREATECOLORSPACE, emr::Record::size, decodeAttributes},
    {EMR_CREATECOLORSPACEW, emr::Record::size, decodeAttributes},
    {EMR_SETCOLORSPACE, emr::Record::size, decodeAttributes},
    {EMR_DELETECOLORSPACE, emr::Record::size, decodeAttributes},
    {EMR_COLORCORRECTPALETTE, emr::Record::size, decodeAttributes},
    {EMR_SETICMPROFILEA, emr::Record::size, decodeAttributes},
    {EMR_SETICMPROFILEW, emr::Record::size, decodeAttributes},
    {EMR_COLORMATCHTOTARGETW, emr::Record::size, decodeAttributes},
    {EMR_FORCEUFIMAPPING, emr::Record::size, decodeAttributes},
    {EMR_SETLINKEDUFIS, emr::Record::size, decodeAttributes},
    {EMR_PIXELFORMAT, emr::Record::size, decodeAttributes},
    // objects
    {EMR_CREATEPEN, emr::CreatePen::size, decodeObjects},
    {EMR_EXTCREATEPEN, emr::ExtCreatePen::size, decodeObjects},
    {EMR_CREATEBRUSHINDIRECT, emr::CreateBrushIndirect::size, decodeObjects},
    {EMR_CREATEMONOBRUSH, emr::CreatePatternBrush::size, decodeObjects},
    {EMR_CREATEDIBPATTERNBRUSHPT, emr::CreatePatternBrush::size, decodeObjects},
    {EMR_EXTCREATEFONTINDIRECTW, emr::ExtCreateFontIndirectW::size, decodeObjects},
    {EMR_CREATEPALETTE, emr::CreatePalette::size, decodeObjects},
    {EMR_SELECTOBJECT, emr::ObjectHandle::size, decodeObjects},
    {EMR_SELECTPALETTE, emr::ObjectHandle::size, decodeObjects},
    {EMR_DELETEOBJECT, emr::ObjectHandle::size, decodeObjects},
    // lines and pixels
    {EMR_MOVETOEX, emr::Point::size, decodeLines},
    {EMR_LINETO, emr::Point::size, decodeLines},
    {EMR_SETPIXELV, emr::SetPixelV::size, decodeLines},
    // point lists
    {EMR_POLYBEZIER, emr::Poly::size, decodePolys},
    {EMR_POLYGON, emr::Poly::size, decodePolys},
    {EMR_POLYLINE, emr::Poly::size, decodePolys},
    {EMR_POLYBEZIERTO, emr::Poly::size, decodePolys},
    {EMR_POLYLINETO, emr::Poly::size, decodePolys},
    {EMR_POLYBEZIER16, emr::Poly::size, decodePolys},
    {EMR_POLYGON16, emr::Poly::size, decodePolys},
    {EMR_POLYLINE16, emr::Poly::size, decodePolys},
    {EMR_POLYBEZIERTO16, emr::Poly::size, decodePolys},
    {EMR_POLYLINETO16, emr::Poly::size, decodePolys},
    {EMR_POLYPOLYLINE, emr::PolyPoly::size, decodePolys},
    {EMR_POLYPOLYGON, emr::PolyPoly::size, decodePolys},
    {EMR_POLYPOLYLINE16, emr::PolyPoly::size, decodePolys},
    {EMR_POLYPOLYGON16, emr::PolyPoly::size, decodePolys},
    {EMR_POLYDRAW, emr::Poly::size, decodePolys},
    {EMR_POLYDRAW16, emr::Poly::size, decodePolys},
    // shapes
    {EMR_RECTANGLE, emr::Box::size, decodeShapes},
    {EMR_ELLIPSE, emr::Box::size, decodeShapes},
    {EMR_ROUNDRECT, emr::Box::roundRectSize, decodeShapes},
    {EMR_ARC, emr::Box::arcSize, decodeShapes},
    {EMR_ARCTO, emr::Box::arcSize, decodeShapes},
    {EMR_CHORD, emr::Box::arcSize, decodeShapes},
    {EMR_PIE, emr::Box::arcSize, decodeShapes},
    {EMR_ANGLEARC, emr::AngleArc::size, decodeShapes},
    // paths
    {EMR_BEGINPATH, emr::Record::size, decodePaths},
    {EMR_ENDPATH, emr::Record::size, decodePaths},
    {EMR_CLOSEFIGURE, emr::Record::size, decodePaths},
    {EMR_ABORTPATH, emr::Record::size, decodePaths},
    {EMR_FILLPATH, emr::Record::size, decodePaths},
    {EMR_STROKEPATH, emr::Record::size, decodePaths},
    {EMR_STROKEANDFILLPATH, emr::Record::size, decodePaths},
    {EMR_FLATTENPATH, emr::Record::size, decodePaths},
    {EMR_WIDENPATH, emr::Record::size, decodePaths},
    {EMR_SELECTCLIPPATH, emr::SetValue::size, decodePaths},
    // clipping
    {EMR_INTERSECTCLIPRECT, emr::ClipRect::size, decodeClipping},
    {EMR_EXCLUDECLIPRECT, emr::ClipRect::size, decodeClipping},
    {EMR_OFFSETCLIPRGN, emr::OffsetClipRgn::size, decodeClipping},
    {EMR_EXTSELECTCLIPRGN, emr::ExtSelectClipRgn::size, decodeClipping},
    {EMR_SETMETARGN, emr::Record::size, decodeClipping},
    // regions
    {EMR_FILLRGN, emr::Rgn::fillSize, decodeRegions},
    {EMR_FRAMERGN, emr::Rgn::frameSize, decodeRegions},
    {EMR_INVERTRGN, emr::Rgn::size, decodeRegions},
    {EMR_PAINTRGN, emr::Rgn::size, decodeRegions},
    // text
    {EMR_EXTTEXTOUTA, emr::TextOut::extSize, decodeText},
    {EMR_EXTTEXTOUTW, emr::TextOut::extSize, decodeText},
    {EMR_POLYTEXTOUTA, emr::TextOut::polySize, decodeText},
    {EMR_POLYTEXTOUTW, emr::TextOut::polySize, decodeText},
    {EMR_SMALLTEXTOUT, emr::SmallTextOut::size, decodeText},
    // bitmaps
    {EMR_BITBLT, emr::Blt::size, decodeBitmaps},
    {EMR_STRETCHBLT, emr::Blt::size, decodeBitmaps},
    {EMR_MASKBLT, emr::Blt::size, decodeBitmaps},
    {EMR_ALPHABLEND, emr::Blt::size, decodeBitmaps},
    {EMR_TRANSPARENTBLT, emr::Blt::size, decodeBitmaps},
    {EMR_STRETCHDIBITS, emr::DiBits::size, decodeBitmaps},
    {EMR_SETDIBITSTODEVICE, emr::DiBits::setDiBitsSize, decodeBitmaps},
    {EMR_GRADIENTFILL, emr::GradientFill::size, decodeBitmaps},
};

const RecordEntry *entryFor(quint32 type)
{
    // The table is built once, on the first call, as a static local.
    static const std::array<const RecordEntry *, 128> byType = [] {
        std::array<const RecordEntry *, 128> t{};
        for (const RecordEntry &e : kRecords)
            t[e.type] = &e;
        return t;
    }();
    // Types of 128 or more have no entry and are counted as unknown.
    return type < byType.size() ? byType[type] : nullptr;
}
} // namespace

// The frame is in 0.01 mm and is scaled to reference pixels by px / (mm × 100). For example, 1000
// px over 250 mm gives 0.04, so a frame left of 2500 becomes 100. If the reference sizes or the
// frame extent are zero, the inclusive device bounds are used instead, with +1 on the far edges.
QTransform emfDeviceTransform(const Metafile &mf, const QRectF &target)
{
    const QRect fr = mf.frame();
    const QSize px = mf.referencePixels(), mm = mf.referenceMillimeters();
    double l, t, r, b;
    if (px.width() > 0 && px.height() > 0 && mm.width() > 0 && mm.height() > 0 && fr.right() != fr.left() &&
        fr.bottom() != fr.top()) {
        const double kx = px.width() / (mm.width() * 100.0), ky = px.height() / (mm.height() * 100.0);
        l = fr.left() * kx;
        r = fr.right() * kx;
        t = fr.top() * ky;
        b = fr.bottom() * ky;
    } else {
        const QRect bo = mf.bounds();
        l = bo.left();
        t = bo.top();
        r = bo.right() + 1.0;
        b = bo.bottom() + 1.0;
    }
    // An empty extent would divide by zero, so only a translation to the target is returned.
    if (r == l || b == t)
        return QTransform::fromTranslate(target.left(), target.top());
    const double sx = target.width() / (r - l), sy = target.height() / (b - t);
    // This maps l..r onto the target: l 100, r 300 and target 0..400 give sx 2 and dx −200, so 100
    // maps to 0 and 300 to 400.
    return QTransform(sx, 0, 0, sy, target.left() - l * sx, target.top() - t * sy);
}

void interpretEmfRecords(const QByteArray &emf, GdiOperations &ops)
{
    EmfReader reader(emf);
    EmfReader::Record rec;
    PlayResult &res = ops.result();
    // The lambda captures rec by reference, so it names whichever record is current.
    auto tooShort = [&] {
        ops.warn(QStringLiteral("record %1 is too short for its fields; skipped").arg(rec.type));
    };
    while (reader.next(&rec)) {
        // The work budget is checked before the record is counted, so a record cut off here is not
        // counted.
        if (ops.outOfWork())
            break;
        ++res.records;
        // res.records is incremented first, so record numbers start at 1.
        ops.beginRecord(res.records, rec.type, false);
        const RecordEntry *e = entryFor(rec.type);
        if (!e) {
            ++res.unknownRecords;
            continue;
        }
        // Fixed fields checked here, what they locate by the section's bounded reads.
        EmfFields f(rec.data, rec.size);
        // A short record is warned about and never decoded, so the decoder's fixed-field reads
        // always lie in bounds.
        if (rec.size < e->minSize)
            tooShort();
        else if (!e->decode(rec, f, ops))
            ++res.unknownRecords;
        else if (!f.ok())
            tooShort();
    }
    // The records played before the damage are kept; the result is only flagged truncated, with
    // the reader's error as a warning.
    if (reader.damaged()) {
        res.truncated = true;
        ops.warn(reader.error());
    }
}
