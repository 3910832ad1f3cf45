/*
 * Plays an EMF byte stream record by record into a GdiOperations. interpretEmfRecords reads each
 * record with EmfReader, finds its entry in a table keyed by record type, checks the record's size
 * against the entry's minimum and hands it to that entry's section function. The section reads
 * fields through EmfFields and calls the matching operation. Counts of records and unknown
 * records, and truncation, go into the PlayResult, and problems become warnings rather than ending
 * play. emfDeviceTransform separately gives the transform from the metafile's frame to a target
 * rectangle.
 */
#include "EmfInterpreter.h"

#include "EmfDecode.h"

#include <array>
#include <cmath>

using namespace emfdecode;

namespace emfdecode
{

// The header sizes the object table from the 16-bit nHandles. EMR_EOF is accepted and does
// nothing; the loop keeps reading until the reader returns no more records.
bool decodeHeader(const EmfReader::Record &rec, EmfFields &f, GdiOperations &pl)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_HEADER: {
        const quint16 handles = f.u16(emr::Header::nHandles);
        pl.setTableSize(handles);
        break;
    }
    case EMR_EOF:
        break;
    default:
        return false;
    }
    return true;
}

// Window and viewport settings, world transforms, and DC save and restore, each forwarded to one
// GdiOperations call.
bool decodeMapping(const EmfReader::Record &rec, EmfFields &f, GdiOperations &pl)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_SETMAPMODE:
        pl.setMapMode(int(f.u32(emr::SetValue::iMode)));
        break;
    case EMR_SETWINDOWEXTEX:
        pl.setWindowExt(QSizeF(f.i32(emr::SetExtEx::cx), f.i32(emr::SetExtEx::cy)));
        break;
    case EMR_SETWINDOWORGEX:
        pl.setWindowOrg(f.point(emr::SetOrgEx::ptlOrigin));
        break;
    case EMR_SETVIEWPORTEXTEX:
        pl.setViewportExt(QSizeF(f.i32(emr::SetExtEx::cx), f.i32(emr::SetExtEx::cy)));
        break;
    case EMR_SETVIEWPORTORGEX:
        pl.setViewportOrg(f.point(emr::SetOrgEx::ptlOrigin));
        break;
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
        // The four factors are read as signed integers and passed on as doubles.
        const double xn = f.i32(emr::ScaleExtEx::xNum), xd = f.i32(emr::ScaleExtEx::xDenom),
                     yn = f.i32(emr::ScaleExtEx::yNum), yd = f.i32(emr::ScaleExtEx::yDenom);
        if (rec.type == EMR_SCALEVIEWPORTEXTEX)
            pl.scaleViewportExt(xn, xd, yn, yd);
        else
            pl.scaleWindowExt(xn, xd, yn, yd);
        break;
    }
    case EMR_SETWORLDTRANSFORM: {
        const QTransform t = readXform(f, emr::WorldTransform::xform);
        // A transform that finiteXform rejects is dropped, leaving the current one in place.
        if (finiteXform(t))
            pl.setWorldTransform(t);
        break;
    }
    case EMR_MODIFYWORLDTRANSFORM: {
        const QTransform t = readXform(f, emr::WorldTransform::xform);
        const quint32 mode = f.u32(emr::WorldTransform::iMode);
        if (finiteXform(t))
            pl.modifyWorldTransform(t, int(mode));
        break;
    }
    case EMR_SAVEDC:
        pl.saveDC();
        break;
    case EMR_RESTOREDC:
        // iRelative is read signed and passed on as it is.
        pl.restoreDC(f.i32(emr::SetValue::iRelative));
        break;
    default:
        return false;
    }
    return true;
}

bool decodeAttributes(const EmfReader::Record &rec, EmfFields &f, GdiOperations &pl)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_SETBKMODE:
        pl.setBkMode(int(f.u32(emr::SetValue::iMode)));
        break;
    case EMR_SETPOLYFILLMODE:
        pl.setPolyFillMode(int(f.u32(emr::SetValue::iMode)));
        break;
    case EMR_SETROP2:
        pl.setRop2(int(f.u32(emr::SetValue::iMode)));
        break;
    case EMR_SETSTRETCHBLTMODE:
        pl.setStretchMode(int(f.u32(emr::SetValue::iMode)));
        break;
    case EMR_SETTEXTALIGN:
        pl.setTextAlign(f.u32(emr::SetValue::iMode));
        break;
    case EMR_SETTEXTCOLOR:
        pl.setTextColor(colorRef(f.u32(emr::SetValue::crColor)));
        break;
    case EMR_SETBKCOLOR:
        pl.setBkColor(colorRef(f.u32(emr::SetValue::crColor)));
        break;
    case EMR_SETARCDIRECTION:
        pl.setArcDirection(int(f.u32(emr::SetValue::iArcDirection)));
        break;
    case EMR_SETMITERLIMIT: {
        const quint32 v = f.u32(emr::SetValue::eMiterLimit);
        // The field is read as an integer first: values below 1000 are taken as integers, so 4
        // stays 4, while the bits of a float such as 4.0 read far above 1000 and are reinterpreted
        // as a float.
        pl.setMiterLimit(v < 1000 ? double(v) : double(f.f32(emr::SetValue::eMiterLimit)));
        break;
    }
    case EMR_SETBRUSHORGEX:
        pl.setBrushOrg(f.point(emr::SetOrgEx::ptlOrigin));
        break;
    case EMR_SETTEXTJUSTIFICATION:
        pl.setTextJustification(f.i32(emr::SetTextJustification::nBreakExtra),
                                f.i32(emr::SetTextJustification::nBreakCount));
        break;
    // These records are accepted and ignored, so they count as played rather than unknown.
    case EMR_SETMAPPERFLAGS:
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

// Each path record maps to one GdiOperations call; only SELECTCLIPPATH carries a field, its iMode.
bool decodePaths(const EmfReader::Record &rec, EmfFields &f, GdiOperations &pl)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_BEGINPATH:
        pl.beginPath();
        break;
    case EMR_ENDPATH:
        pl.endPath();
        break;
    case EMR_CLOSEFIGURE:
        pl.closeFigure();
        break;
    case EMR_ABORTPATH:
        pl.abortPath();
        break;
    case EMR_FILLPATH:
        pl.fillPath();
        break;
    case EMR_STROKEPATH:
        pl.strokePath();
        break;
    case EMR_STROKEANDFILLPATH:
        pl.strokeAndFillPath();
        break;
    case EMR_FLATTENPATH:
        pl.flattenPath();
        break;
    case EMR_WIDENPATH:
        pl.widenPath();
        break;
    case EMR_SELECTCLIPPATH:
        pl.selectClipPath(int(f.u32(emr::SetValue::iMode)));
        break;
    default:
        return false;
    }
    return true;
}

bool decodeClipping(const EmfReader::Record &rec, EmfFields &f, GdiOperations &pl)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_INTERSECTCLIPRECT:
    case EMR_EXCLUDECLIPRECT: {
        const QRectF r = f.rect(emr::ClipRect::rclClip);
        if (rec.type == EMR_INTERSECTCLIPRECT)
            pl.intersectClipRect(r);
        else
            pl.excludeClipRect(r);
        break;
    }
    case EMR_OFFSETCLIPRGN:
        pl.offsetClipRegion(f.point(emr::OffsetClipRgn::ptlOffset));
        break;
    case EMR_EXTSELECTCLIPRGN: {
        const quint32 cb = f.u32(emr::ExtSelectClipRgn::cbRgnData),
                      mode = f.u32(emr::ExtSelectClipRgn::iMode);
        // A record with no region data acts only in RGN_COPY mode, where a null region is passed;
        // any other mode leaves the clip as it is.
        if (cb == 0 || rec.size <= emr::ExtSelectClipRgn::rgnData) {
            if (mode == RGN_COPY)
                pl.selectClipRegion(nullptr, RGN_COPY);
            break;
        }
        QRegion rg;
        // A region that readRegion cannot read leaves the clip unchanged and adds a warning.
        if (!readRegion(f, emr::ExtSelectClipRgn::rgnData, cb, &rg)) {
            pl.warn(QStringLiteral("a damaged clip region was ignored"));
            break;
        }
        pl.selectClipRegion(&rg, int(mode));
        break;
    }
    case EMR_SETMETARGN:
        pl.setMetaRegion();
        break;
    default:
        return false;
    }
    return true;
}

} // namespace emfdecode

namespace
{
// The records this player reads, by section: type, the fewest bytes (with the type and size
// words) its fixed fields take, the section that plays it. A shorter record is skipped with a
// warning; what a record's fixed fields locate (points, strings, bitmaps, regions) the
// section reads with bounded reads. Not played (counted as unknown): EMR_EXTFLOODFILL,
// EMR_PLGBLT, EMR_GLSRECORD, EMR_GLSBOUNDEDRECORD, EMR_DRAWESCAPE, EMR_EXTESCAPE, EMR_NAMEDESCAPE.
struct RecordEntry {
    // Record type. entryFor indexes a 128-slot array by it, so it must be below 128.
    quint32 type;
    // Bytes from the record's start, type and size words included, that the section's fixed-field
    // reads need.
    quint32 minSize;
    // Section function; it returns false for a type it does not play.
    bool (*decode)(const EmfReader::Record &, EmfFields &, GdiOperations &);
};

// One entry per type; a type listed twice would leave only its last entry in entryFor's array.
const RecordEntry kRecords[] = {
    // header
    {EMR_HEADER, 58, decodeHeader}, // as far as nHandles
    {EMR_EOF, 8, decodeHeader},
    // mapping
    {EMR_SETMAPMODE, 12, decodeMapping},
    {EMR_SETWINDOWEXTEX, 16, decodeMapping},
    {EMR_SETWINDOWORGEX, 16, decodeMapping},
    {EMR_SETVIEWPORTEXTEX, 16, decodeMapping},
    {EMR_SETVIEWPORTORGEX, 16, decodeMapping},
    {EMR_SCALEVIEWPORTEXTEX, 24, decodeMapping},
    {EMR_SCALEWINDOWEXTEX, 24, decodeMapping},
    {EMR_SETWORLDTRANSFORM, 32, decodeMapping},
    {EMR_MODIFYWORLDTRANSFORM, 36, decodeMapping},
    {EMR_SAVEDC, 8, decodeMapping},
    {EMR_RESTOREDC, 12, decodeMapping},
    // attributes
    {EMR_SETBKMODE, 12, decodeAttributes},
    {EMR_SETPOLYFILLMODE, 12, decodeAttributes},
    {EMR_SETROP2, 12, decodeAttributes},
    {EMR_SETSTRETCHBLTMODE, 12, decodeAttributes},
    {EMR_SETTEXTALIGN, 12, decodeAttributes},
    {EMR_SETTEXTCOLOR, 12, decodeAttributes},
    {EMR_SETBKCOLOR, 12, decodeAttributes},
    {EMR_SETARCDIRECTION, 12, decodeAttributes},
    {EMR_SETMITERLIMIT, 12, decodeAttributes},
    {EMR_SETBRUSHORGEX, 16, decodeAttributes},
    {EMR_SETTEXTJUSTIFICATION, 16, decodeAttributes},
    {EMR_SETMAPPERFLAGS, 8, decodeAttributes},
    {EMR_SETICMMODE, 8, decodeAttributes},
    {EMR_SETCOLORADJUSTMENT, 8, decodeAttributes},
    {EMR_SETLAYOUT, 8, decodeAttributes},
    {EMR_REALIZEPALETTE, 8, decodeAttributes},
    {EMR_SETPALETTEENTRIES, 8, decodeAttributes},
    {EMR_RESIZEPALETTE, 8, decodeAttributes},
    {EMR_GDICOMMENT, 8, decodeAttributes},
    {EMR_CREATECOLORSPACE, 8, decodeAttributes},
    {EMR_CREATECOLORSPACEW, 8, decodeAttributes},
    {EMR_SETCOLORSPACE, 8, decodeAttributes},
    {EMR_DELETECOLORSPACE, 8, decodeAttributes},
    {EMR_COLORCORRECTPALETTE, 8, decodeAttributes},
    {EMR_SETICMPROFILEA, 8, decodeAttributes},
    {EMR_SETICMPROFILEW, 8, decodeAttributes},
    {EMR_COLORMATCHTOTARGETW, 8, decodeAttributes},
    {EMR_FORCEUFIMAPPING, 8, decodeAttributes},
    {EMR_SETLINKEDUFIS, 8, decodeAttributes},
    {EMR_PIXELFORMAT, 8, decodeAttributes},
    // objects
    {EMR_CREATEPEN, 28, decodeObjects},
    {EMR_EXTCREATEPEN, 52, decodeObjects},
    {EMR_CREATEBRUSHINDIRECT, 24, decodeObjects},
    {EMR_CREATEMONOBRUSH, 16, decodeObjects},         // its bitmap fields only when a tile is decoded
    {EMR_CREATEDIBPATTERNBRUSHPT, 16, decodeObjects}, // as well
    {EMR_EXTCREATEFONTINDIRECTW, 40, decodeObjects},  // the face name as far as present
    {EMR_CREATEPALETTE, 16, decodeObjects},
    {EMR_SELECTOBJECT, 12, decodeObjects},
    {EMR_SELECTPALETTE, 12, decodeObjects},
    {EMR_DELETEOBJECT, 12, decodeObjects},
    // lines and pixels
    {EMR_MOVETOEX, 16, decodeLines},
    {EMR_LINETO, 16, decodeLines},
    {EMR_SETPIXELV, 20, decodeLines},
    // point lists
    {EMR_POLYBEZIER, 28, decodePolys},
    {EMR_POLYGON, 28, decodePolys},
    {EMR_POLYLINE, 28, decodePolys},
    {EMR_POLYBEZIERTO, 28, decodePolys},
    {EMR_POLYLINETO, 28, decodePolys},
    {EMR_POLYBEZIER16, 28, decodePolys},
    {EMR_POLYGON16, 28, decodePolys},
    {EMR_POLYLINE16, 28, decodePolys},
    {EMR_POLYBEZIERTO16, 28, decodePolys},
    {EMR_POLYLINETO16, 28, decodePolys},
    {EMR_POLYPOLYLINE, 32, decodePolys},
    {EMR_POLYPOLYGON, 32, decodePolys},
    {EMR_POLYPOLYLINE16, 32, decodePolys},
    {EMR_POLYPOLYGON16, 32, decodePolys},
    {EMR_POLYDRAW, 28, decodePolys},
    {EMR_POLYDRAW16, 28, decodePolys},
    // shapes
    {EMR_RECTANGLE, 24, decodeShapes},
    {EMR_ELLIPSE, 24, decodeShapes},
    {EMR_ROUNDRECT, 32, decodeShapes},
    {EMR_ARC, 40, decodeShapes},
    {EMR_ARCTO, 40, decodeShapes},
    {EMR_CHORD, 40, decodeShapes},
    {EMR_PIE, 40, decodeShapes},
    {EMR_ANGLEARC, 28, decodeShapes},
    // paths
    {EMR_BEGINPATH, 8, decodePaths},
    {EMR_ENDPATH, 8, decodePaths},
    {EMR_CLOSEFIGURE, 8, decodePaths},
    {EMR_ABORTPATH, 8, decodePaths},
    {EMR_FILLPATH, 8, decodePaths},
    {EMR_STROKEPATH, 8, decodePaths},
    {EMR_STROKEANDFILLPATH, 8, decodePaths},
    {EMR_FLATTENPATH, 8, decodePaths},
    {EMR_WIDENPATH, 8, decodePaths},
    {EMR_SELECTCLIPPATH, 12, decodePaths},
    // clipping
    {EMR_INTERSECTCLIPRECT, 24, decodeClipping},
    {EMR_EXCLUDECLIPRECT, 24, decodeClipping},
    {EMR_OFFSETCLIPRGN, 16, decodeClipping},
    {EMR_EXTSELECTCLIPRGN, 16, decodeClipping},
    {EMR_SETMETARGN, 8, decodeClipping},
    // regions
    {EMR_FILLRGN, 32, decodeRegions},
    {EMR_FRAMERGN, 40, decodeRegions},
    {EMR_INVERTRGN, 28, decodeRegions},
    {EMR_PAINTRGN, 28, decodeRegions},
    // text
    {EMR_EXTTEXTOUTA, 60, decodeText}, // to offDx of a text without rectangle
    {EMR_EXTTEXTOUTW, 60, decodeText},
    {EMR_POLYTEXTOUTA, 40, decodeText},
    {EMR_POLYTEXTOUTW, 40, decodeText},
    {EMR_SMALLTEXTOUT, 24, decodeText}, // rectangle and string as fuOptions says
    // bitmaps
    {EMR_BITBLT, 92, decodeBitmaps}, // blits: to cbBmiSrc, the rest only with a bitmap
    {EMR_STRETCHBLT, 92, decodeBitmaps},
    {EMR_MASKBLT, 92, decodeBitmaps},
    {EMR_ALPHABLEND, 92, decodeBitmaps},
    {EMR_TRANSPARENTBLT, 92, decodeBitmaps},
    {EMR_STRETCHDIBITS, 80, decodeBitmaps},
    {EMR_SETDIBITSTODEVICE, 68, decodeBitmaps},
    {EMR_GRADIENTFILL, 36, decodeBitmaps},
};

const RecordEntry *entryFor(quint32 type)
{
    // Built once, on the first call, as a direct lookup by type; slots for unlisted types stay
    // null.
    static const std::array<const RecordEntry *, 128> byType = [] {
        std::array<const RecordEntry *, 128> t{};
        for (const RecordEntry &e : kRecords)
            t[e.type] = &e;
        return t;
    }();
    // Types of 128 and above, like unlisted ones, give null and are counted as unknown.
    return type < byType.size() ? byType[type] : nullptr;
}
} // namespace

// Maps the metafile's picture onto target by scaling and translating, with no rotation.
QTransform emfDeviceTransform(const Metafile &mf, const QRectF &target)
{
    const QRect fr = mf.frame();
    const QSize px = mf.referencePixels(), mm = mf.referenceMillimeters();
    double l, t, r, b;
    // The frame is used only when both reference sizes are positive and the frame has width and
    // height; otherwise the bounds are used.
    if (px.width() > 0 && px.height() > 0 && mm.width() > 0 && mm.height() > 0 && fr.right() != fr.left() &&
        fr.bottom() != fr.top()) {
        // The frame is in hundredths of a millimetre, so kx is pixels per frame unit: 1000 pixels
        // over 250 mm gives 1000 / 25000 = 0.04, and a frame right of 25000 maps to 1000.
        const double kx = px.width() / (mm.width() * 100.0), ky = px.height() / (mm.height() * 100.0);
        l = fr.left() * kx;
        r = fr.right() * kx;
        t = fr.top() * ky;
        b = fr.bottom() * ky;
    } else {
        const QRect bo = mf.bounds();
        l = bo.left();
        t = bo.top();
        // Bounds are inclusive, so one is added to the right and bottom edges.
        r = bo.right() + 1.0;
        b = bo.bottom() + 1.0;
    }
    // An empty extent would divide by zero, so only the target's offset is kept.
    if (r == l || b == t)
        return QTransform::fromTranslate(target.left(), target.top());
    const double sx = target.width() / (r - l), sy = target.height() / (b - t);
    // Maps (l, t) to the target's top-left and (r, b) to its bottom-right: with l 0, r 1000 and a
    // target 500 wide, sx is 0.5.
    return QTransform(sx, 0, 0, sy, target.left() - l * sx, target.top() - t * sy);
}

// Plays records in file order until the reader stops or the operations report they are out of
// work.
void interpretEmfRecords(const QByteArray &emf, GdiOperations &pl)
{
    EmfReader reader(emf);
    EmfReader::Record rec;
    PlayResult &res = pl.result();
    auto tooShort = [&] {
        pl.warn(QStringLiteral("record %1 is too short for its fields; skipped").arg(rec.type));
    };
    while (reader.next(&rec)) {
        // Checked before counting, so a record that is not played is not counted.
        if (pl.outOfWork())
            break;
        ++res.records;
        // Records are numbered from 1.
        pl.beginRecord(res.records, rec.type, false);
        const RecordEntry *e = entryFor(rec.type);
        if (!e) {
            ++res.unknownRecords;
            continue;
        }
        // Fixed fields checked here, what they locate by the section's bounded reads.
        EmfFields f(rec.data, rec.size);
        // A record below its entry's minimum is not decoded. After decoding, false means the
        // section does not play that type; a failed read adds a warning, but whatever the section
        // already passed to pl stays.
        if (rec.size < e->minSize)
            tooShort();
        else if (!e->decode(rec, f, pl))
            ++res.unknownRecords;
        else if (!f.ok())
            tooShort();
    }
    // A damaged stream marks the result truncated and warns with the reader's error; records
    // already played stay played.
    if (reader.damaged()) {
        res.truncated = true;
        pl.warn(reader.error());
    }
}
