/*
 * Draws raster images and other metafiles into the recording. Images are flattened onto white,
 * turned into 24-bit bottom-up rows and written as one STRETCHDIBITS. A metafile is rasterized at
 * the destination size when it isn't enhanced or holds a record embeddableRecord rejects.
 * Otherwise its records are replayed inside SAVEDC/RESTOREDC, clipped to the destination and
 * placed by a world transform. Its object handles are renumbered into this canvas's handle table,
 * and any it leaves undeleted are deleted afterwards.
 */
#include "read/EmfReader.h"
#include "read/LittleEndian.h"
#include "write/CanvasPlayback.h"
#include "write/EmfCanvasState.h"

#include <QHash>
#include <QPainter>
#include <QtEndian>

using namespace emf;
using emfcanvas::InkBox;

void EmfCanvas::Impl::image(const QRect &dest, const QImage &src)
{
    if (src.isNull() || dest.isEmpty())
        return;
    // 24-bit bottom-up DIB; transparency is flattened on white, which is what
    // the page would show under it.
    QImage img(src.size(), QImage::Format_RGB888);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.drawImage(0, 0, src);
    }
    const int w = img.width(), h = img.height();
    // Rows pad to four bytes: w=5 gives 15, then 16.
    const int stride = (w * 3 + 3) & ~3;
    InkBox box;
    box.add(dest.left(), dest.top(), dest.right(), dest.bottom());
    addInk(box);
    out.begin(EMR_STRETCHDIBITS);
    rectl(out, box);
    out.i32(dest.left()).i32(dest.top()).i32(0).i32(0).i32(w).i32(h);
    // Bitmap info at byte 80 (the end of the fixed fields), 40 bytes long, and the bits right
    // after it at 120.
    out.u32(80).u32(40).u32(120).u32(quint32(stride) * quint32(h));
    out.u32(0);          // DIB_RGB_COLORS
    out.u32(0x00CC0020); // SRCCOPY
    out.i32(dest.width()).i32(dest.height());
    // BITMAPINFOHEADER
    out.u32(40)
        .i32(w)
        .i32(h)
        .u16(1)
        .u16(24)
        .u32(0)
        .u32(quint32(stride) * quint32(h))
        .i32(3780)
        .i32(3780)
        .u32(0)
        .u32(0);
    QByteArray row(stride, '\0');
    // Rows go out last scanline first, with red and blue swapped from RGB888's order into the
    // DIB's blue-first order.
    for (int y = h - 1; y >= 0; --y) {
        const uchar *s = img.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = char(s[3 * x + 2]);
            row[3 * x + 1] = char(s[3 * x + 1]);
            row[3 * x + 2] = char(s[3 * x]);
        }
        out.raw(row);
    }
    out.end();
}

void EmfCanvas::stretchDraw(const QRect &dest, const QImage &image)
{
    if (!d->finished)
        d->image(dest, image);
}

void EmfCanvas::stretchDraw(const QRect &dest, const Metafile &picture)
{
    if (!d->finished && !picture.isNull() && !dest.isEmpty())
        d->embed(dest, picture);
}

void EmfCanvas::Impl::embed(const QRect &dest, const Metafile &mf)
{
    if (!mf.enhanced()) {
        image(dest, rasterizeForEmbedding(mf, dest.size()));
        return;
    }
    // Records that change the mapping would defeat the transform we place the
    // picture with; such pictures go in as an image.
    QVector<EmfReader::Record> recs;
    EmfReader reader(mf.bytes());
    EmfReader::Record r;
    bool simple = true;
    // Every record is read first, and any one that embeddableRecord rejects sends the whole
    // picture to rasterization.
    while (reader.next(&r)) {
        if (!embeddableRecord(r.type))
            simple = false;
        recs.append(r);
    }
    if (!simple) {
        image(dest, rasterizeForEmbedding(mf, dest.size()));
        return;
    }
    const QRect frame = mf.frame();
    // The denominators are at least 1, so a zero-sized reference doesn't divide by zero.
    const double pxPerMmX =
        double(mf.referencePixels().width()) / std::max(1, mf.referenceMillimeters().width());
    const double pxPerMmY =
        double(mf.referencePixels().height()) / std::max(1, mf.referenceMillimeters().height());
    // The frame, in hundredths of a millimetre, is converted to reference pixels: 2000 at 4 px/mm
    // gives 80.
    const double fx = frame.left() * pxPerMmX / 100, fy = frame.top() * pxPerMmY / 100;
    const double fw = (double(frame.right()) - frame.left()) * pxPerMmX / 100;
    const double fh = (double(frame.bottom()) - frame.top()) * pxPerMmY / 100;
    // A degenerate frame draws nothing and adds no ink.
    if (fw <= 0 || fh <= 0)
        return;
    // With fw=80 and a destination 160 wide, sx=2; the translation maps the frame's left edge onto
    // dest.left().
    const double sx = dest.width() / fw, sy = dest.height() / fh;
    InkBox box;
    box.add(dest.left(), dest.top(), dest.right(), dest.bottom());
    addInk(box);

    out.begin(EMR_SAVEDC).end();
    out.begin(EMR_INTERSECTCLIPRECT);
    rectl(out, dest);
    out.end();
    out.begin(EMR_MODIFYWORLDTRANSFORM)
        .f32(float(sx))
        .f32(0)
        .f32(0)
        .f32(float(sy))
        .f32(float(dest.left() - fx * sx))
        .f32(float(dest.top() - fy * sy))
        .u32(2) // MWT_LEFTMULTIPLY
        .end();
    // Maps each handle from the picture to the slot allocated here.
    QHash<quint32, quint32> map;
    for (const EmfReader::Record &record : recs) {
        const quint32 type = record.type, size = record.size;
        if (type == EMR_HEADER || type == EMR_EOF)
            continue;
        QByteArray rec(record.data, qsizetype(size));
        const int at = handleOffset(type);
        // Records without a handle field, or too short to hold one, are copied unchanged.
        if (at >= 0 && at + 4 <= int(size)) {
            const quint32 ih = le::u32(rec.constData() + at);
            quint32 mapped = ih;
            // Stock objects keep their handle.
            if (!(ih & StockObjectFlag)) {
                if (createsObject(type)) {
                    if (map.contains(ih))
                        handles[int(map[ih])] = true; // re-created without delete: keep the old slot taken
                    mapped = allocHandle();
                    map[ih] = mapped;
                } else if (map.contains(ih)) {
                    mapped = map[ih];
                } else {
                    // The record is dropped altogether.
                    continue; // refers to an object the picture never made
                }
            }
            qToLittleEndian<quint32>(mapped, rec.data() + at);
            // Deleting frees both our slot and the mapping, so a later use of that handle is
            // dropped.
            if (type == EMR_DELETEOBJECT && !(ih & StockObjectFlag)) {
                handles[int(mapped)] = false;
                map.remove(ih);
            }
        }
        out.record(rec);
    }
    // Restoring -1 undoes the clip and transform set above.
    out.begin(EMR_RESTOREDC).i32(-1).end();
    // Objects the picture left behind are deleted after the restore has unselected them.
    for (quint32 h : map) {
        out.begin(EMR_DELETEOBJECT).u32(h).end();
        handles[int(h)] = false;
    }
}
