/*
 * Plays an EMF picture onto a GdiPlayer. playEmfRecords walks the records with EmfReader and looks
 * up each type in a 128-slot table that decoderFor builds once from kRecords. It then passes the
 * record, with an EmfFields view over its bytes, to that type's section decoder. Each decoder
 * reads parameters at fixed byte offsets, calls the matching player method, and returns false for
 * any type it does not handle. Counts, truncation and warnings all go to the player's PlayResult
 * and warn(). emfDeviceTransform is separate: it maps the picture's reference-device pixels onto a
 * target rectangle.
 */
#include "EmfPlayer.h"

#include "EmfDecode.h"

#include <array>
#include <cmath>

using namespace emfdecode;

namespace emfdecode
{

// Accepts the header and EOF records. The header's 16-bit value at byte 56 sizes the player's
// object table before any object record can use it. EOF needs no action but returns true, so it is
// not counted as unknown.
bool decodeHeader(const EmfReader::Record &rec, EmfFields &f, GdiPlayer &pl)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_HEADER: {
        // Offsets count from the start of the record, including its type and size words, so every
        // decoder's first parameter sits at byte 8.
        const quint16 handles = f.u16(56);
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

// Handles window/viewport mapping, world transforms and the DC save stack. Most cases act only
// when f.ok() shows that every read stayed inside the record. SETMAPMODE and SAVEDC act
// unconditionally.
bool decodeMapping(const EmfReader::Record &rec, EmfFields &f, GdiPlayer &pl)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_SETMAPMODE:
        pl.setMapMode(int(f.u32(8)));
        break;
    case EMR_SETWINDOWEXTEX: {
        const QSizeF s(f.i32(8), f.i32(12));
        if (f.ok())
            pl.setWindowExt(s);
        break;
    }
    case EMR_SETWINDOWORGEX: {
        const QPointF p = f.point(8);
        if (f.ok())
            pl.setWindowOrg(p);
        break;
    }
    case EMR_SETVIEWPORTEXTEX: {
        const QSizeF s(f.i32(8), f.i32(12));
        if (f.ok())
            pl.setViewportExt(s);
        break;
    }
    case EMR_SETVIEWPORTORGEX: {
        const QPointF p = f.point(8);
        if (f.ok())
            pl.setViewportOrg(p);
        break;
    }
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
        // Both scale records share one layout: x numerator, x denominator, y numerator, y
        // denominator at bytes 8 to 20. Only the record type decides which extent they scale.
        const double xn = f.i32(8), xd = f.i32(12), yn = f.i32(16), yd = f.i32(20);
        if (!f.ok())
            break;
        if (rec.type == EMR_SCALEVIEWPORTEXTEX)
            pl.scaleViewportExt(xn, xd, yn, yd);
        else
            pl.scaleWindowExt(xn, xd, yn, yd);
        break;
    }
    case EMR_SETWORLDTRANSFORM: {
        const QTransform t = readXform(f, 8);
        // A transform is applied only when it was read in full and finiteXform accepts it;
        // otherwise the current one stays.
        if (f.ok() && finiteXform(t))
            pl.setWorldTransform(t);
        break;
    }
    case EMR_MODIFYWORLDTRANSFORM: {
        const QTransform t = readXform(f, 8);
        // The six transform values fill bytes 8 to 31, so the combine mode follows at byte 32.
        const quint32 mode = f.u32(32);
        if (f.ok() && finiteXform(t))
            pl.modifyWorldTransform(t, int(mode));
        break;
    }
    case EMR_SAVEDC:
        pl.saveDC();
        break;
    case EMR_RESTOREDC: {
        // The index is signed and passed through unchanged, so the player receives negative
        // (relative) values as they are.
        const qint32 i = f.i32(8);
        if (f.ok())
            pl.restoreDC(i);
        break;
    }
    default:
        return false;
    }
    return true;
}

// Handles single-value device-context attributes; the two colour records convert their 32-bit
// value with colorRef first.
bool decodeAttributes(const EmfReader::Record &rec, EmfFields &f, GdiPlayer &pl)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_SETBKMODE:
        pl.setBkMode(int(f.u32(8)));
        break;
    case EMR_SETPOLYFILLMODE:
        pl.setPolyFillMode(int(f.u32(8)));
        break;
    case EMR_SETROP2:
        pl.setRop2(int(f.u32(8)));
        break;
    case EMR_SETSTRETCHBLTMODE:
        pl.setStretchMode(int(f.u32(8)));
        break;
    case EMR_SETTEXTALIGN:
        pl.setTextAlign(f.u32(8));
        break;
    case EMR_SETTEXTCOLOR: {
        const quint32 c = f.u32(8);
        if (f.ok())
            pl.setTextColor(colorRef(c));
        break;
    }
    case EMR_SETBKCOLOR: {
        const quint32 c = f.u32(8);
        if (f.ok())
            pl.setBkColor(colorRef(c));
        break;
    }
    case EMR_SETARCDIRECTION:
        pl.setArcDirection(int(f.u32(8)));
        break;
    case EMR_SETMITERLIMIT: {
        const quint32 v = f.u32(8);
        // Values below 1000 are taken as an integer. Otherwise the same four bytes are reread as
        // an IEEE float. Example: a stored 10 gives 10.0, while a stored 10.0f has the bit pattern
        // 0x41200000 (1092616192), which exceeds 1000 and is read back as 10.0.
        if (f.ok())
            pl.setMiterLimit(v < 1000 ? double(v) : double(f.f32(8)));
        break;
    }
    case EMR_SETBRUSHORGEX: {
        const QPointF p = f.point(8);
        if (f.ok())
            pl.setBrushOrg(p);
        break;
    }
    case EMR_SETTEXTJUSTIFICATION: {
        const qint32 extra = f.i32(8), breaks = f.i32(12);
        if (f.ok())
            pl.setTextJustification(extra, breaks);
        break;
    }
    // These records are accepted with no effect, so they count as played rather than unknown.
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

// Forwards path construction and use to the player. Only SELECTCLIPPATH carries a parameter, its
// combine mode at byte 8.
bool decodePaths(const EmfReader::Record &rec, EmfFields &f, GdiPlayer &pl)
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
        pl.selectClipPath(int(f.u32(8)));
        break;
    default:
        return false;
    }
    return true;
}

// Handles clip rectangles, clip offset, clip-region selection and the meta region.
bool decodeClipping(const EmfReader::Record &rec, EmfFields &f, GdiPlayer &pl)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_INTERSECTCLIPRECT:
    case EMR_EXCLUDECLIPRECT: {
        const QRectF r = f.rect(8);
        if (!f.ok())
            break;
        if (rec.type == EMR_INTERSECTCLIPRECT)
            pl.intersectClipRect(r);
        else
            pl.excludeClipRect(r);
        break;
    }
    case EMR_OFFSETCLIPRGN: {
        const QPointF p = f.point(8);
        if (f.ok())
            pl.offsetClipRegion(p);
        break;
    }
    case EMR_EXTSELECTCLIPRGN: {
        // cb is the byte count of the region data, which starts at byte 16; mode is how the region
        // combines with the current clip.
        const quint32 cb = f.u32(8), mode = f.u32(12);
        if (!f.ok())
            break;
        // With no region bytes, for example a 16-byte record, only RGN_COPY acts: the player gets
        // a null region. Any other mode is dropped.
        if (cb == 0 || rec.size <= 16) {
            if (mode == RGN_COPY)
                pl.selectClipRegion(nullptr, RGN_COPY);
            break;
        }
        QRegion rg;
        // A region that readRegion cannot read leaves the current clip unchanged, and the player
        // is warned.
        if (!readRegion(f, 16, cb, &rg)) {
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
using Decoder = bool (*)(const EmfReader::Record &, EmfFields &, GdiPlayer &);

// The records this player reads, by section. Not played (counted as unknown): EMR_EXTFLOODFILL, EMR_PLGBLT,
// EMR_GLSRECORD, EMR_GLSBOUNDEDRECORD, EMR_DRAWESCAPE, EMR_EXTESCAPE, EMR_NAMEDESCAPE.
const struct {
    // Used as an index into decoderFor's 128-slot table, so each listed type must be below 128.
    quint32 type;
    // One decoder serves a whole section and switches on rec.type again. A type listed here but
    // missing from that switch still counts as unknown.
    Decoder decode;
} kRecords[] = {
    // header
    {EMR_HEADER, decodeHeader},
    {EMR_EOF, decodeHeader},
    // mapping
    {EMR_SETMAPMODE, decodeMapping},
    {EMR_SETWINDOWEXTEX, decodeMapping},
    {EMR_SETWINDOWORGEX, decodeMapping},
    {EMR_SETVIEWPORTEXTEX, decodeMapping},
    {EMR_SETVIEWPORTORGEX, decodeMapping},
    {EMR_SCALEVIEWPORTEXTEX, decodeMapping},
    {EMR_SCALEWINDOWEXTEX, decodeMapping},
    {EMR_SETWORLDTRANSFORM, decodeMapping},
    {EMR_MODIFYWORLDTRANSFORM, decodeMapping},
    {EMR_SAVEDC, decodeMapping},
    {EMR_RESTOREDC, decodeMapping},
    // attributes
    {EMR_SETBKMODE, decodeAttributes},
    {EMR_SETPOLYFILLMODE, decodeAttributes},
    {EMR_SETROP2, decodeAttributes},
    {EMR_SETSTRETCHBLTMODE, decodeAttributes},
    {EMR_SETTEXTALIGN, decodeAttributes},
    {EMR_SETTEXTCOLOR, decodeAttributes},
    {EMR_SETBKCOLOR, decodeAttributes},
    {EMR_SETARCDIRECTION, decodeAttributes},
    {EMR_SETMITERLIMIT, decodeAttributes},
    {EMR_SETBRUSHORGEX, decodeAttributes},
    {EMR_SETTEXTJUSTIFICATION, decodeAttributes},
    {EMR_SETMAPPERFLAGS, decodeAttributes},
    {EMR_SETICMMODE, decodeAttributes},
    {EMR_SETCOLORADJUSTMENT, decodeAttributes},
    {EMR_SETLAYOUT, decodeAttributes},
    {EMR_REALIZEPALETTE, decodeAttributes},
    {EMR_SETPALETTEENTRIES, decodeAttributes},
    {EMR_RESIZEPALETTE, decodeAttributes},
    {EMR_GDICOMMENT, decodeAttributes},
    {EMR_CREATECOLORSPACE, decodeAttributes},
    {EMR_CREATECOLORSPACEW, decodeAttributes},
    {EMR_SETCOLORSPACE, decodeAttributes},
    {EMR_DELETECOLORSPACE, decodeAttributes},
    {EMR_COLORCORRECTPALETTE, decodeAttributes},
    {EMR_SETICMPROFILEA, decodeAttributes},
    {EMR_SETICMPROFILEW, decodeAttributes},
    {EMR_COLORMATCHTOTARGETW, decodeAttributes},
    {EMR_FORCEUFIMAPPING, decodeAttributes},
    {EMR_SETLINKEDUFIS, decodeAttributes},
    {EMR_PIXELFORMAT, decodeAttributes},
    // objects
    {EMR_CREATEPEN, decodeObjects},
    {EMR_EXTCREATEPEN, decodeObjects},
    {EMR_CREATEBRUSHINDIRECT, decodeObjects},
    {EMR_CREATEMONOBRUSH, decodeObjects},
    {EMR_CREATEDIBPATTERNBRUSHPT, decodeObjects},
    {EMR_EXTCREATEFONTINDIRECTW, decodeObjects},
    {EMR_CREATEPALETTE, decodeObjects},
    {EMR_SELECTOBJECT, decodeObjects},
    {EMR_SELECTPALETTE, decodeObjects},
    {EMR_DELETEOBJECT, decodeObjects},
    // lines and pixels
    {EMR_MOVETOEX, decodeLines},
    {EMR_LINETO, decodeLines},
    {EMR_SETPIXELV, decodeLines},
    // point lists
    {EMR_POLYBEZIER, decodePolys},
    {EMR_POLYGON, decodePolys},
    {EMR_POLYLINE, decodePolys},
    {EMR_POLYBEZIERTO, decodePolys},
    {EMR_POLYLINETO, decodePolys},
    {EMR_POLYBEZIER16, decodePolys},
    {EMR_POLYGON16, decodePolys},
    {EMR_POLYLINE16, decodePolys},
    {EMR_POLYBEZIERTO16, decodePolys},
    {EMR_POLYLINETO16, decodePolys},
    {EMR_POLYPOLYLINE, decodePolys},
    {EMR_POLYPOLYGON, decodePolys},
    {EMR_POLYPOLYLINE16, decodePolys},
    {EMR_POLYPOLYGON16, decodePolys},
    {EMR_POLYDRAW, decodePolys},
    {EMR_POLYDRAW16, decodePolys},
    // shapes
    {EMR_RECTANGLE, decodeShapes},
    {EMR_ELLIPSE, decodeShapes},
    {EMR_ROUNDRECT, decodeShapes},
    {EMR_ARC, decodeShapes},
    {EMR_ARCTO, decodeShapes},
    {EMR_CHORD, decodeShapes},
    {EMR_PIE, decodeShapes},
    {EMR_ANGLEARC, decodeShapes},
    // paths
    {EMR_BEGINPATH, decodePaths},
    {EMR_ENDPATH, decodePaths},
    {EMR_CLOSEFIGURE, decodePaths},
    {EMR_ABORTPATH, decodePaths},
    {EMR_FILLPATH, decodePaths},
    {EMR_STROKEPATH, decodePaths},
    {EMR_STROKEANDFILLPATH, decodePaths},
    {EMR_FLATTENPATH, decodePaths},
    {EMR_WIDENPATH, decodePaths},
    {EMR_SELECTCLIPPATH, decodePaths},
    // clipping
    {EMR_INTERSECTCLIPRECT, decodeClipping},
    {EMR_EXCLUDECLIPRECT, decodeClipping},
    {EMR_OFFSETCLIPRGN, decodeClipping},
    {EMR_EXTSELECTCLIPRGN, decodeClipping},
    {EMR_SETMETARGN, decodeClipping},
    // regions
    {EMR_FILLRGN, decodeRegions},
    {EMR_FRAMERGN, decodeRegions},
    {EMR_INVERTRGN, decodeRegions},
    {EMR_PAINTRGN, decodeRegions},
    // text
    {EMR_EXTTEXTOUTA, decodeText},
    {EMR_EXTTEXTOUTW, decodeText},
    {EMR_POLYTEXTOUTA, decodeText},
    {EMR_POLYTEXTOUTW, decodeText},
    {EMR_SMALLTEXTOUT, decodeText},
    // bitmaps
    {EMR_BITBLT, decodeBitmaps},
    {EMR_STRETCHBLT, decodeBitmaps},
    {EMR_MASKBLT, decodeBitmaps},
    {EMR_ALPHABLEND, decodeBitmaps},
    {EMR_TRANSPARENTBLT, decodeBitmaps},
    {EMR_STRETCHDIBITS, decodeBitmaps},
    {EMR_SETDIBITSTODEVICE, decodeBitmaps},
    {EMR_GRADIENTFILL, decodeBitmaps},
};

// Returns the decoder for a record type, or nullptr when the type is unlisted or 128 or above.
Decoder decoderFor(quint32 type)
{
    // Built once on first use as a function-local static. Unlisted slots stay value-initialised to
    // nullptr, and a type listed twice keeps its last entry.
    static const std::array<Decoder, 128> byType = [] {
        std::array<Decoder, 128> t{};
        for (const auto &r : kRecords)
            t[r.type] = r.decode;
        return t;
    }();
    return type < byType.size() ? byType[type] : nullptr;
}
} // namespace

// Prefers the frame, in hundredths of a millimetre, converted to reference pixels. When the
// reference sizes or the frame are degenerate, it uses the bounds instead.
QTransform emfDeviceTransform(const Metafile &mf, const QRectF &target)
{
    const QRect fr = mf.frame();
    const QSize px = mf.referencePixels(), mm = mf.referenceMillimeters();
    double l, t, r, b;
    if (px.width() > 0 && px.height() > 0 && mm.width() > 0 && mm.height() > 0 && fr.right() != fr.left() &&
        fr.bottom() != fr.top()) {
        // kx is pixels per hundredth of a millimetre. Example: 1920 px across 508 mm gives 1920 /
        // 50800, so a frame right edge of 10160 maps to 384 px.
        const double kx = px.width() / (mm.width() * 100.0), ky = px.height() / (mm.height() * 100.0);
        l = fr.left() * kx;
        r = fr.right() * kx;
        t = fr.top() * ky;
        b = fr.bottom() * ky;
    } else {
        const QRect bo = mf.bounds();
        l = bo.left();
        t = bo.top();
        // QRect right and bottom are inclusive, so 1 is added. Bounds 0 to 99 give a width of 100.
        r = bo.right() + 1.0;
        b = bo.bottom() + 1.0;
    }
    // A zero-width or zero-height source would divide by zero, so only the move to the target's
    // corner is applied.
    if (r == l || b == t)
        return QTransform::fromTranslate(target.left(), target.top());
    // Scales the source box onto the target and shifts (l, t) to the target's top-left. Example: l
    // = 0, r = 384 into a 768-wide target gives sx = 2 with no x offset.
    const double sx = target.width() / (r - l), sy = target.height() / (b - t);
    return QTransform(sx, 0, 0, sy, target.left() - l * sx, target.top() - t * sy);
}

// Counts every record the reader yields. A record counts as unknown when no decoder exists or the
// decoder declines it. A record that was decoded but read past its end is reported by type
// instead.
void playEmfRecords(const QByteArray &emf, GdiPlayer &pl)
{
    EmfReader reader(emf);
    EmfReader::Record rec;
    PlayResult &res = pl.result();
    while (reader.next(&rec)) {
        ++res.records;
        // Each record gets a fresh EmfFields, so a short read in one record does not affect f.ok()
        // for the next.
        EmfFields f(rec.data, rec.size);
        const Decoder decode = decoderFor(rec.type);
        if (!decode || !decode(rec, f, pl))
            ++res.unknownRecords;
        else if (!f.ok())
            pl.warn(QStringLiteral("record %1 is too short for its fields; skipped").arg(rec.type));
    }
    // Checked after the loop: when the reader stopped on damaged data, the result is marked
    // truncated and the reader's own message becomes a warning.
    if (reader.damaged()) {
        res.truncated = true;
        pl.warn(reader.error());
    }
}
