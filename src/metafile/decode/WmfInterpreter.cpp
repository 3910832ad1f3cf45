/*
 * Plays a WMF record stream into a GdiContext. A static table maps each known function to a
 * minimum parameter length and one decode section. playRecord looks a record up, rejects it as
 * unknown or too short, and otherwise calls the section. playRecords walks the reader, numbering
 * records and tallying played and unknown ones. The entry points first set up the context, either
 * with an identity natural transform or by mapping the file's bounding box onto a target
 * rectangle.
 */
#include "decode/WmfInterpreter.h"

#include "decode/WmfDecode.h"
#include "read/LittleEndian.h"

#include <QHash>
#include <QtEndian>
#include <cmath>
#include <cstring>

using namespace wmfdecode;

namespace
{
// The records this decoder reads: function, the fewest parameter words it needs (where its
// fixed parameters end; a shorter record is skipped with a warning), the section that plays
// it. 0: the section checks what it reads itself (records whose layout depends on their
// size or flags, or that read nothing). Records not listed are unknown (counted, skipped).
struct RecordEntry {
    quint16 function;
    quint16 minWords;
    bool (*decode)(const Rec &, const WmfContext &, GdiContext &);
};
const RecordEntry kRecords[] = {
    {META_SETBKMODE, wmr::SetValue::End, decodeAttributes},
    {META_SETMAPMODE, wmr::SetValue::End, decodeAttributes},
    {META_SETROP2, wmr::SetValue::End, decodeAttributes},
    {META_SETPOLYFILLMODE, wmr::SetValue::End, decodeAttributes},
    {META_SETSTRETCHBLTMODE, wmr::SetValue::End, decodeAttributes},
    {META_SETTEXTCHAREXTRA, wmr::SetValue::End, decodeAttributes},
    {META_SETTEXTALIGN, wmr::SetValue::End, decodeAttributes},
    {META_SETBKCOLOR, wmr::SetValue::ColorRefEnd, decodeAttributes},
    {META_SETTEXTCOLOR, wmr::SetValue::ColorRefEnd, decodeAttributes},
    {META_SETTEXTJUSTIFICATION, wmr::SetTextJustification::End, decodeAttributes},
    {META_SETRELABS, 0, decodeAttributes},
    {META_SETMAPPERFLAGS, 0, decodeAttributes},
    {META_SETLAYOUT, 0, decodeAttributes},
    {META_REALIZEPALETTE, 0, decodeAttributes},
    {META_ESCAPE, 0, decodeAttributes},
    {META_SETWINDOWORG, wmr::PointYX::End, decodeMapping},
    {META_SETWINDOWEXT, wmr::PointYX::End, decodeMapping},
    {META_SETVIEWPORTORG, wmr::PointYX::End, decodeMapping},
    {META_SETVIEWPORTEXT, wmr::PointYX::End, decodeMapping},
    {META_OFFSETWINDOWORG, wmr::PointYX::End, decodeMapping},
    {META_OFFSETVIEWPORTORG, wmr::PointYX::End, decodeMapping},
    {META_SCALEWINDOWEXT, wmr::ScaleExt::End, decodeMapping},
    {META_SCALEVIEWPORTEXT, wmr::ScaleExt::End, decodeMapping},
    {META_SAVEDC, 0, decodeMapping},
    {META_RESTOREDC, wmr::SetValue::End, decodeMapping},
    {META_CREATEPENINDIRECT, wmr::CreatePenIndirect::End, decodeObjects},
    {META_CREATEBRUSHINDIRECT, wmr::CreateBrushIndirect::End, decodeObjects},
    {META_DIBCREATEPATTERNBRUSH, wmr::DibCreatePatternBrush::End, decodeObjects},
    {META_CREATEPATTERNBRUSH, 0, decodeObjects},
    {META_CREATEFONTINDIRECT, wmr::CreateFontIndirect::End, decodeObjects},
    {META_CREATEPALETTE, wmr::CreatePalette::End, decodeObjects},
    {META_CREATEREGION, 0, decodeObjects},
    {META_SELECTOBJECT, wmr::ObjectRecord::End, decodeObjects},
    {META_SELECTPALETTE, wmr::ObjectRecord::End, decodeObjects},
    {META_DELETEOBJECT, wmr::ObjectRecord::End, decodeObjects},
    {META_SETPALENTRIES, 0, decodeObjects},
    {META_RESIZEPALETTE, 0, decodeObjects},
    {META_ANIMATEPALETTE, 0, decodeObjects},
    {META_MOVETO, wmr::PointYX::End, decodeDrawing},
    {META_LINETO, wmr::PointYX::End, decodeDrawing},
    {META_POLYLINE, wmr::Poly::End, decodeDrawing},
    {META_POLYGON, wmr::Poly::End, decodeDrawing},
    {META_POLYPOLYGON, wmr::PolyPolygon::End, decodeDrawing},
    {META_RECTANGLE, wmr::Box::End, decodeDrawing},
    {META_ELLIPSE, wmr::Box::End, decodeDrawing},
    {META_ROUNDRECT, wmr::RoundRect::End, decodeDrawing},
    {META_ARC, wmr::ArcBox::End, decodeDrawing},
    {META_CHORD, wmr::ArcBox::End, decodeDrawing},
    {META_PIE, wmr::ArcBox::End, decodeDrawing},
    {META_SETPIXEL, wmr::SetPixel::End, decodeDrawing},
    {META_FLOODFILL, 0, decodeDrawing},
    {META_EXTFLOODFILL, 0, decodeDrawing},
    {META_EXCLUDECLIPRECT, wmr::Box::End, decodeClipping},
    {META_INTERSECTCLIPRECT, wmr::Box::End, decodeClipping},
    {META_OFFSETCLIPRGN, wmr::PointYX::End, decodeClipping},
    {META_SELECTCLIPREGION, wmr::ObjectRecord::End, decodeClipping},
    {META_FILLREGION, 0, decodeClipping},
    {META_FRAMEREGION, 0, decodeClipping},
    {META_PAINTREGION, wmr::ObjectRecord::End, decodeClipping},
    {META_INVERTREGION, wmr::ObjectRecord::End, decodeClipping},
    {META_TEXTOUT, wmr::TextOut::End, decodeText},
    {META_EXTTEXTOUT, wmr::ExtTextOut::End, decodeText},
    {META_PATBLT, wmr::PatBlt::End, decodeBitmaps},
    {META_BITBLT, 0, decodeBitmaps},
    {META_DIBBITBLT, 0, decodeBitmaps},
    {META_STRETCHBLT, 0, decodeBitmaps},
    {META_DIBSTRETCHBLT, 0, decodeBitmaps},
    {META_STRETCHDIB, wmr::StretchDib::End, decodeBitmaps},
    {META_SETDIBTODEV, wmr::SetDibToDev::End, decodeBitmaps},
};

// Returns false for records we do not know.
bool playRecord(GdiContext &p, const Rec &r, const WmfContext &ctx)
{
    // The map is built once, on first call, from kRecords, and its pointers refer to the static
    // array. If a function appeared twice, the later entry would win, since insert replaces.
    static const QHash<quint16, const RecordEntry *> byFunction = [] {
        QHash<quint16, const RecordEntry *> h;
        for (const RecordEntry &e : kRecords)
            h.insert(e.function, &e);
        return h;
    }();
    const RecordEntry *e = byFunction.value(r.function);
    if (!e)
        return false;
    // This runs before dispatch so sections can read their fixed fields directly. Entries with
    // minWords 0 leave the length check to the section.
    if (!r.has(e->minWords))
        return tooShort(p, r);
    // The section's result is returned as is: true counts the record as played, false as unknown.
    return e->decode(r, ctx, p);
}

} // namespace

// A Bitmap16 head is 10 bytes: width at byte 2, height at 4, bytes per row at 6, plane count at 8
// and bits per pixel at 9. The rows follow, and the first stored row becomes the image's top row.
// On failure a null image is returned, and the reason is stored if error is given.
QImage decodeBitmap16(const char *data, qint64 size, QString *error)
{
    auto failed = [&](const QString &why) {
        if (error)
            *error = why;
        return QImage();
    };
    if (!data || size < 10)
        return failed(QStringLiteral("bitmap header truncated"));
    const int w = le::i16(data + 2);
    const int h = le::i16(data + 4);
    const int widthBytes = le::i16(data + 6);
    const int planes = uchar(data[8]);
    const int bpp = uchar(data[9]);
    // Only a single plane with positive width and height is accepted.
    if (w <= 0 || h <= 0 || planes != 1)
        return failed(QStringLiteral("bad bitmap size"));
    if (qint64(w) * h > dib::maxPixels())
        return failed(QStringLiteral("bitmap too large"));
    // Rows must be wide enough for w pixels, and all h rows must fit after the 10-byte head. For
    // example, w 10 at 24 bits needs at least 30 bytes per row.
    if (widthBytes < (qint64(w) * bpp + 7) / 8 || qint64(widthBytes) * h > size - 10)
        return failed(QStringLiteral("bitmap bits truncated"));
    const uchar *bits = reinterpret_cast<const uchar *>(data + 10);
    if (bpp == 1) {
        QImage img(w, h, QImage::Format_Mono);
        if (img.isNull())
            return failed(QStringLiteral("out of memory"));
        // Bit value 0 maps to black and 1 to white. Only the (w + 7) / 8 bytes that hold pixels
        // are copied from each padded row.
        img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        for (int y = 0; y < h; ++y)
            std::memcpy(img.scanLine(y), bits + qint64(y) * widthBytes, size_t((w + 7) / 8));
        return img;
    }
    if (bpp != 24 && bpp != 32)
        return failed(QStringLiteral("%1-bit device bitmaps are not supported").arg(bpp));
    QImage img(w, h, QImage::Format_RGB32);
    if (img.isNull())
        return failed(QStringLiteral("out of memory"));
    // Pixels are stored blue, green, red, and a step of 4 skips the fourth byte of 32-bit pixels.
    const int step = bpp / 8;
    for (int y = 0; y < h; ++y) {
        const uchar *row = bits + qint64(y) * widthBytes;
        QRgb *out = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            out[x] = qRgb(row[step * x + 2], row[step * x + 1], row[step * x]);
    }
    return img;
}

namespace
{
void playRecords(WmfReader &reader, GdiContext &context, const WmfContext &ctx)
{
    WmfReader::Record r;
    // Numbering starts at 1 so the header is record 1 and the first played record is 2.
    int number = 1; // the header
    while (reader.next(&r)) {
        // This is checked before each record, so a context that is out of work stops without
        // starting another record.
        if (context.outOfWork())
            break;
        context.beginRecord(++number, r.function, true);
        if (playRecord(context, r, ctx))
            ++context.result().records;
        else
            ++context.result().unknownRecords;
    }
    // Records already played are kept; a truncated stream is only flagged with a warning.
    if (reader.truncated()) {
        context.warn(reader.error());
        context.result().truncated = true;
    }
}
} // namespace

void interpretWmfRecords(WmfReader &reader, GdiContext &context)
{
    // With an identity natural transform, natural pixels are plain device pixels.
    const QTransform identity;
    playRecords(reader, context, WmfContext{&identity});
}

void interpretWmfRecords(const Metafile &mf, GdiContext &context, const QRectF &target)
{
    WmfReader reader(mf.bytes());
    // An unreadable header stops before any context setup and is reported as truncated.
    if (!reader.isValid()) {
        context.warn(reader.error());
        context.result().truncated = true;
        return;
    }
    // GDI plays a WMF into the target DC: the bounding box is the window, the target
    // rectangle the viewport, and rounding happens on the output's pixel grid.
    const QRect box = reader.bounds();
    // A zero width or height becomes 1 so that neither extent is zero.
    const double boxW = box.width() ? box.width() : 1, boxH = box.height() ? box.height() : 1;
    const QSizeF out(target.width() ? target.width() : 1, target.height() ? target.height() : 1);
    context.setDeviceTransform(QTransform());
    // Without a units-per-inch value, 1440 is assumed. The reference size in millimetres is the
    // box size * 25.4 / inch: a 2880-unit box at 1440 per inch gives 50.8 mm.
    const int inch = reader.unitsPerInch() ? reader.unitsPerInch() : 1440;
    context.setReferenceDevice(QSizeF(std::abs(out.width()), std::abs(out.height())),
                               QSizeF(std::abs(boxW) * 25.4 / inch, std::abs(boxH) * 25.4 / inch));
    context.setTableSize(reader.numberOfObjects());
    // Anisotropic mapping, with the bounding box as window and the target as viewport, fits the
    // picture to the target and scales each axis on its own.
    context.setMapMode(gdi::MM_ANISOTROPIC);
    context.setWindowOrg(QPointF(box.left(), box.top()));
    context.setWindowExt(QSizeF(boxW, boxH));
    context.setViewportOrg(target.topLeft());
    context.setViewportExt(out);
    // What the page gives in device pixels (clip regions, SetDIBitsToDevice extents) is
    // taken at the page's natural size and scaled with it, so that zooming keeps the picture.
    double natW = std::abs(mf.width()), natH = std::abs(mf.height());
    // A page without a natural size falls back to the target size, which makes the natural
    // transform scale by 1.
    if (natW < 1 || natH < 1) {
        natW = std::abs(out.width());
        natH = std::abs(out.height());
    }
    QTransform natural;
    natural.translate(target.left(), target.top());
    // A page 100 natural units wide drawn into a 200-pixel target scales natural pixels by 2.
    natural.scale(out.width() / natW, out.height() / natH);
    // ctx holds a pointer to natural, so natural must stay alive while playRecords runs; both live
    // in this frame.
    WmfContext ctx{&natural};
    playRecords(reader, context, ctx);
}
