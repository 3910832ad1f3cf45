/*
 * Decodes WMF records in seven groups: state attributes, window and viewport mapping, object
 * creation and selection, shapes, clipping and region painting, text, and bitmap blits. Each
 * function switches on the record's function number, reads its parameter words and calls the
 * matching GdiPlayer method. It returns true when the record belongs to its group, even when it
 * only warns about the record or skips it, and false otherwise. Shared helpers such as colorRef,
 * pt, boxBrtl, tooShort, textRecord and blitDib do the reading and warning. The WmfContext carries
 * the transform from the page's natural device pixels to output coordinates, used where a record
 * gives device units: clip regions and SetDIBitsToDevice extents.
 */
#include "WmfDecode.h"

#include "WmfPlayer.h"

#include <QtEndian>
#include <cmath>

namespace wmfdecode
{

// Most mode records hold one word. The colour records hold a 32-bit COLORREF at words 0-1, which
// colorRef looks up in the selected palette when it is a palette index.
bool decodeAttributes(GdiPlayer &p, const Rec &r, const WmfContext &)
{
    switch (r.function) {
    case META_SETBKMODE:
        p.setBkMode(r.u(0));
        return true;
    case META_SETMAPMODE:
        p.setMapMode(r.u(0));
        return true;
    case META_SETROP2:
        p.setRop2(r.u(0));
        return true;
    case META_SETPOLYFILLMODE:
        p.setPolyFillMode(r.u(0));
        return true;
    case META_SETSTRETCHBLTMODE:
        p.setStretchMode(r.u(0));
        return true;
    case META_SETTEXTCHAREXTRA:
        p.setTextCharExtra(r.s(0));
        return true;
    case META_SETTEXTALIGN:
        p.setTextAlign(r.u(0));
        return true;
    case META_SETBKCOLOR:
        p.setBkColor(colorRef(p, r.u32(0)));
        return true;
    case META_SETTEXTCOLOR:
        p.setTextColor(colorRef(p, r.u32(0)));
        return true;
    case META_SETTEXTJUSTIFICATION:
        // The words are stored in reverse argument order: word 1 becomes the first argument and
        // word 0 the second.
        p.setTextJustification(r.s(1), r.s(0));
        return true;
    case META_SETRELABS:
    case META_SETMAPPERFLAGS:
    case META_SETLAYOUT:
    case META_REALIZEPALETTE:
    case META_ESCAPE:
        return true; // nothing to draw (escapes: comments, embedded EMF copies GDI ignores too)
    default:
        return false;
    }
}

// Points arrive y first: pt(r, 0, 1) takes word 0 as y and word 1 as x. Extents follow the same
// order, with word 1 as the width and word 0 as the height.
bool decodeMapping(GdiPlayer &p, const Rec &r, const WmfContext &)
{
    switch (r.function) {
    case META_SETWINDOWORG:
        p.setWindowOrg(pt(r, 0, 1));
        return true;
    case META_SETWINDOWEXT:
        p.setWindowExt(QSizeF(r.s(1), r.s(0)));
        return true;
    case META_SETVIEWPORTORG:
        p.setViewportOrg(pt(r, 0, 1));
        return true;
    case META_SETVIEWPORTEXT:
        p.setViewportExt(QSizeF(r.s(1), r.s(0)));
        return true;
    case META_OFFSETWINDOWORG:
        p.offsetWindowOrg(pt(r, 0, 1));
        return true;
    case META_OFFSETVIEWPORTORG:
        p.offsetViewportOrg(pt(r, 0, 1));
        return true;
    case META_SCALEWINDOWEXT:
    case META_SCALEVIEWPORTEXT: {
        // The four words are y denominator, y numerator, x denominator and x numerator. Halving
        // the window width, for instance, is xNum 1 over xDen 2, with the y pair 1 over 1.
        const double yDen = r.s(0), yNum = r.s(1), xDen = r.s(2), xNum = r.s(3);
        // A zero in either denominator skips the whole record, x and y alike, after a warning. The
        // record still counts as handled.
        if (xDen == 0 || yDen == 0) {
            p.warn(QStringLiteral("WMF scale record with a zero denominator ignored"));
            return true;
        }
        if (r.function == META_SCALEWINDOWEXT)
            p.scaleWindowExt(xNum, xDen, yNum, yDen);
        else
            p.scaleViewportExt(xNum, xDen, yNum, yDen);
        return true;
    }

    case META_SAVEDC:
        p.saveDC();
        return true;
    case META_RESTOREDC:
        p.restoreDC(r.s(0));
        return true;
    default:
        return false;
    }
}

// Each create record builds one object and passes it to addObject, which puts it in the first free
// table slot. Select and delete records then name objects by that slot number.
bool decodeObjects(GdiPlayer &p, const Rec &r, const WmfContext &ctx)
{
    switch (r.function) {
    case META_CREATEPENINDIRECT: {
        GdiPen pen;
        pen.style = r.u(0);
        // Word 1 is the width, made non-negative. Word 2 is not read, and the colour sits at words
        // 3-4.
        pen.width = std::abs(int(r.s(1)));
        pen.color = colorRef(p, r.u32(3));
        addObject(p, pen);
        return true;
    }
    case META_CREATEBRUSHINDIRECT: {
        GdiBrush brush;
        // The words are style at 0, COLORREF at 1-2 and hatch at 3.
        brush.style = r.u(0);
        brush.color = colorRef(p, r.u32(1));
        brush.hatch = r.u(3);
        // Pattern styles need a bitmap this record cannot carry: GDI falls back to a solid brush.
        if (brush.style != gdi::BS_SOLID && brush.style != gdi::BS_NULL && brush.style != gdi::BS_HATCHED)
            brush.style = gdi::BS_SOLID;
        addObject(p, brush);
        return true;
    }
    case META_DIBCREATEPATTERNBRUSH: {
        GdiBrush brush;
        brush.style = gdi::BS_DIBPATTERNPT;
        // Style BS_PATTERN or BS_DIBPATTERN: either way a DIB follows, as GDI plays it.
        brush.pattern = tileDib(p, r, 2, r.u(1));
        // The tile is null when the device draws no pixels, the header is unreadable or decoding
        // fails. A null tile gives a solid black brush, so the object still takes its slot.
        if (brush.pattern.isNull()) {
            brush.style = gdi::BS_SOLID;
            brush.color = Qt::black;
        }
        addObject(p, brush);
        return true;
    }
    case META_CREATEPATTERNBRUSH: {
        // Bitmap16 head (14 bytes with its unused bits pointer), 18 reserved bytes, then the bits.
        GdiBrush brush;
        brush.style = gdi::BS_DIBPATTERNPT;
        // The first 10 bytes are joined directly to the bits at byte 32, skipping the bits pointer
        // and the reserved bytes, because decodeBitmap16 reads a 10-byte head followed by the
        // rows. A record of 32 bytes or fewer holds no bits and ends as a solid black brush.
        if (r.paramBytes > 32) {
            QByteArray b = QByteArray(r.params, 10) + QByteArray(r.params + 32, int(r.paramBytes - 32));
            const QImage bmp = decodeBitmap16(b.constData(), b.size());
            // A monochrome bitmap keeps its bits: they take the DC's colours when it fills.
            brush.monochrome = bmp.format() == QImage::Format_Mono;
            // Any other depth is converted to RGB32. A failed decode stays null here and falls
            // through to the black brush below.
            brush.pattern = brush.monochrome ? bmp : bmp.convertToFormat(QImage::Format_RGB32);
        }
        if (brush.pattern.isNull()) {
            brush.style = gdi::BS_SOLID;
            brush.color = Qt::black;
        }
        addObject(p, brush);
        return true;
    }
    case META_CREATEFONTINDIRECT: {
        GdiFont f;
        f.height = r.s(0);
        f.width = r.s(1);
        f.escapement = r.s(2);
        f.orientation = r.s(3);
        f.weight = r.s(4);
        // Bytes 10-13 are italic, underline, strike-out and charset, and byte 17 is pitch and
        // family. Bytes 14-16 are not read. The face name starts at byte 18.
        const auto *b = reinterpret_cast<const uchar *>(r.params);
        f.italic = b[10] != 0;
        f.underline = b[11] != 0;
        f.strikeOut = b[12] != 0;
        f.charset = b[13];
        f.pitchAndFamily = b[17];
        f.face = faceName(r, 18, f.charset);
        addObject(p, f);
        return true;
    }
    case META_CREATEPALETTE: {
        // Word 0 is not read, and word 1 is the entry count. Each entry is four bytes from byte 4:
        // red, green, blue, then a flags byte that is ignored. A 16-entry palette needs 68
        // parameter bytes.
        const int count = r.u(1);
        if (qint64(count) * 4 > r.paramBytes - 4)
            return tooShort(p, r);
        GdiPalette pal;
        pal.colors.reserve(count);
        for (int i = 0; i < count; ++i) {
            const auto *e = reinterpret_cast<const uchar *>(r.params + 4 + 4 * i);
            pal.colors.append(qRgb(e[0], e[1], e[2]));
        }
        addObject(p, pal);
        return true;
    }
    case META_CREATEREGION: {
        QRegion rgn;
        // A damaged region still becomes an object, so it takes a table slot and later indices
        // name the same objects as the file's.
        if (!readRegion(r, &rgn)) {
            p.warn(QStringLiteral("WMF region at offset %1 is damaged; taken as empty").arg(r.offset));
            rgn = QRegion();
        }
        addObject(p, GdiRegion{rgn});
        return true;
    }
    case META_SELECTOBJECT:
        // The type of the object at the index decides what happens. A region goes to the clip;
        // anything else, including an empty slot, goes to selectObject.
        if (regionAt(p, r.u(0)))
            selectClip(p, r.u(0), ctx); // SelectObject with a region selects the clip region
        else
            p.selectObject(r.u(0));
        return true;
    case META_SELECTPALETTE:
        p.selectObject(r.u(0));
        return true;
    case META_DELETEOBJECT:
        p.deleteObject(r.u(0));
        return true;
    case META_SETPALENTRIES:
    case META_RESIZEPALETTE:
    case META_ANIMATEPALETTE:
        return true; // palette animation does not change what a true-colour page shows
    default:
        return false;
    }
}

// Single points read through pt store y before x, while point lists read by points store x then y.
// Rectangles are stored bottom, right, top, left.
bool decodeDrawing(GdiPlayer &p, const Rec &r, const WmfContext &)
{
    switch (r.function) {
    case META_MOVETO:
        p.moveTo(pt(r, 0, 1));
        return true;
    case META_LINETO:
        p.lineTo(pt(r, 0, 1));
        return true;
    case META_POLYLINE:
    case META_POLYGON: {
        QPolygonF poly;
        if (!points(r, 1, r.u(0), &poly))
            return tooShort(p, r);
        if (r.function == META_POLYLINE)
            p.polyline(poly);
        else
            p.polygon(poly);
        return true;
    }
    case META_POLYPOLYGON: {
        // Word 0 is the polygon count, words 1 to n hold each polygon's point count, and the
        // points follow. With n = 2 and counts 3 and 4, the first polygon's points fill words 3-8
        // and the second's words 9-16. Any list that runs past the record drops the whole record.
        const int n = r.u(0);
        if (!r.has(1 + n))
            return tooShort(p, r);
        QVector<QPolygonF> polys;
        polys.reserve(n);
        int w = 1 + n;
        for (int i = 0; i < n; ++i) {
            QPolygonF poly;
            if (!points(r, w, r.u(1 + i), &poly))
                return tooShort(p, r);
            w += 2 * r.u(1 + i);
            polys.append(poly);
        }
        p.polyPolygon(polys);
        return true;
    }
    case META_RECTANGLE:
        p.rectangle(boxBrtl(r, 0));
        return true;
    case META_ELLIPSE:
        p.ellipse(boxBrtl(r, 0));
        return true;
    case META_ROUNDRECT:
        // Words 0 and 1 are the corner ellipse's height and width, and the box starts at word 2.
        p.roundRect(boxBrtl(r, 2), QSizeF(r.s(1), r.s(0)));
        return true;
    case META_ARC:
    case META_CHORD:
    case META_PIE: {
        // The end point is at words 0-1, the start point at 2-3 and the bounding box at 4-7.
        const QPointF end = pt(r, 0, 1), start = pt(r, 2, 3);
        const QRectF box = boxBrtl(r, 4);
        if (r.function == META_ARC)
            p.arc(box, start, end);
        else if (r.function == META_CHORD)
            p.chord(box, start, end);
        else
            p.pie(box, start, end);
        return true;
    }
    case META_SETPIXEL:
        // The colour is at words 0-1 and the point at words 2-3.
        p.setPixel(pt(r, 2, 3), colorRef(p, r.u32(0)));
        return true;
    case META_FLOODFILL:
    case META_EXTFLOODFILL:
        // These records are recognised but not drawn; they only produce a warning.
        p.warn(QStringLiteral("flood fill not supported"));
        return true;
    default:
        return false;
    }
}

// Clip rectangles are logical coordinates and are passed as read. Only region selection goes
// through ctx, because a selected region is in device units.
bool decodeClipping(GdiPlayer &p, const Rec &r, const WmfContext &ctx)
{
    switch (r.function) {
    case META_EXCLUDECLIPRECT:
        p.excludeClipRect(boxBrtl(r, 0));
        return true;
    case META_INTERSECTCLIPRECT:
        p.intersectClipRect(boxBrtl(r, 0));
        return true;
    case META_OFFSETCLIPRGN:
        p.offsetClipRegion(pt(r, 0, 1));
        return true;
    case META_SELECTCLIPREGION:
        selectClip(p, r.u(0), ctx);
        return true;

    case META_FILLREGION:
    case META_FRAMEREGION: {
        // Stored in reverse call order: FILLREGION brush, region; FRAMEREGION height,
        // width, brush, region (what GDI's own recorder writes and its player reads).
        const bool frame = r.function == META_FRAMEREGION;
        if (!r.has(frame ? 4 : 2))
            return tooShort(p, r);
        const int brushIndex = frame ? r.u(2) : r.u(0);
        const int regionIndex = frame ? r.u(3) : r.u(1);
        const GdiRegion *rgn = regionAt(p, regionIndex);
        const GdiObject *bo = p.object(brushIndex);
        const GdiBrush *brush = bo ? std::get_if<GdiBrush>(bo) : nullptr;
        // A missing object, or an index that holds another kind of object, skips the record with a
        // warning.
        if (!rgn || !brush) {
            p.warn(QStringLiteral("WMF region record at offset %1 names no region or brush").arg(r.offset));
            return true;
        }
        if (frame)
            p.frameRegion(rgn->region, *brush, r.s(1), r.s(0));
        else
            p.fillRegion(rgn->region, *brush);
        return true;
    }
    case META_PAINTREGION:
    case META_INVERTREGION: {
        // When there is no region at the index, nothing happens and no warning is given.
        if (const GdiRegion *rgn = regionAt(p, r.u(0))) {
            if (r.function == META_PAINTREGION)
                p.paintRegion(rgn->region);
            else
                p.invertRegion(rgn->region);
        }
        return true;
    }
    default:
        return false;
    }
}

bool decodeText(GdiPlayer &p, const Rec &r, const WmfContext &)
{
    switch (r.function) {
    case META_TEXTOUT: {
        const int len = r.u(0);
        // Word 0 is the byte count. The string takes (len + 1) / 2 words, padded to a whole word,
        // and then y and x follow. A 5-byte string fills words 1-3, so the point is at words 4-5
        // and the record needs 6 words.
        const int after = 1 + (len + 1) / 2;
        if (!r.has(after + 2))
            return tooShort(p, r);
        textRecord(p, pt(r, after, after + 1), r.at(1), len, 0, QRectF(), {});
        return true;
    }
    case META_EXTTEXTOUT: {
        // The words are y at 0, x at 1, byte count at 2 and options at 3. The rectangle (left,
        // top, right, bottom at words 4-7) is present only when ETO_OPAQUE or ETO_CLIPPED is set,
        // and it moves the string to word 8.
        const QPointF ref = pt(r, 0, 1);
        const int len = r.u(2);
        const quint32 options = r.u(3);
        int w = 4;
        QRectF rect;
        if (options & (gdi::ETO_OPAQUE | gdi::ETO_CLIPPED)) {
            if (!r.has(8))
                return tooShort(p, r);
            rect = QRectF(QPointF(r.s(4), r.s(5)), QPointF(r.s(6), r.s(7)));
            w = 8;
        }
        // This check requires the string's bytes to lie within the parameters.
        if (qint64(w) * 2 + len > r.paramBytes)
            return tooShort(p, r);
        const char *text = r.at(w);
        w += (len + 1) / 2;
        QVector<double> dx;
        // Advances are read only when all len words follow the padded string. Otherwise dx stays
        // empty and textRecord gets none.
        if (len > 0 && r.has(w + len)) {
            dx.resize(len);
            for (int i = 0; i < len; ++i)
                dx[i] = r.s(w + i);
        }
        textRecord(p, ref, text, len, options, rect, dx);
        return true;
    }
    default:
        return false;
    }
}

// The raster operation is a 32-bit value at words 0-1. Rectangles list height, width, y, x in that
// order.
bool decodeBitmaps(GdiPlayer &p, const Rec &r, const WmfContext &ctx)
{
    switch (r.function) {
    case META_PATBLT:
        // x is at word 5, y at 4, width at 3 and height at 2.
        p.patBlt(QRectF(r.s(5), r.s(4), r.s(3), r.s(2)), r.u32(0));
        return true;
    case META_BITBLT:
    case META_DIBBITBLT: {
        // A blit without a bitmap carries one extra word, so its destination sits one word further
        // on, at words 5-8. It becomes a pattern blit.
        if (noBitmap(r)) {
            if (!r.has(9))
                return tooShort(p, r);
            p.patBlt(QRectF(r.s(8), r.s(7), r.s(6), r.s(5)), r.u32(0));
            return true;
        }
        if (!r.has(8))
            return tooShort(p, r);
        const quint32 rop = r.u32(0);
        const QRectF dest(r.s(7), r.s(6), r.s(5), r.s(4));
        // BitBlt does not scale, so the source takes the destination's width and height (words 5
        // and 4).
        const QRectF source(r.s(3), r.s(2), r.s(5), r.s(4));
        QRect part;
        // The DIB form decodes only what shows, through blitDib. The older form is a Bitmap16 from
        // word 8 (byte 16), decoded whole and, when monochrome, coloured from the DC's text and
        // background colours. A device that draws no pixels decodes nothing.
        const QImage img = r.function == META_DIBBITBLT
                               ? blitDib(p, r, 8, dib::RgbColors, source, dest, &part)
                           : p.drawsPixels() ? colourMono(decodeBitmap16(r.at(8), r.paramBytes - 16), p)
                                             : QImage();
        if (!img.isNull())
            p.stretchImage(img, source, dest, rop, part);
        return true;
    }
    case META_STRETCHBLT:
    case META_DIBSTRETCHBLT: {
        if (noBitmap(r)) {
            if (!r.has(11))
                return tooShort(p, r);
            p.patBlt(QRectF(r.s(10), r.s(9), r.s(8), r.s(7)), r.u32(0));
            return true;
        }
        if (!r.has(10))
            return tooShort(p, r);
        const quint32 rop = r.u32(0);
        // The words are rop at 0-1, then the source's height, width, y and x at 2-5, then the
        // destination's height, width, y and x at 6-9. The bitmap starts at word 10.
        const QRectF source(r.s(5), r.s(4), r.s(3), r.s(2));
        const QRectF dest(r.s(9), r.s(8), r.s(7), r.s(6));
        QRect part;
        const QImage img = r.function == META_DIBSTRETCHBLT
                               ? blitDib(p, r, 10, dib::RgbColors, source, dest, &part)
                           : p.drawsPixels() ? colourMono(decodeBitmap16(r.at(10), r.paramBytes - 20), p)
                                             : QImage();
        if (!img.isNull())
            p.stretchImage(img, source, dest, rop, part);
        return true;
    }
    // Usage is at word 2, the source at words 3-6, the destination at words 7-10 and the DIB from
    // word 11.
    case META_STRETCHDIB: {
        const quint32 rop = r.u32(0);
        dib::Header h;
        if (!p.drawsPixels() || !dibHeader(p, r, 11, r.u(2), &h))
            return true;
        // The source origin of a bottom-up DIB is its lower-left corner.
        const double srcH = r.s(3), ySrc = r.s(5);
        // For example, a 100-row bottom-up DIB with ySrc 10 and srcH 20 gives top = 100 - 10 - 20
        // = 70 in top-down row order.
        const double top = !h.topDown() ? h.absHeight() - ySrc - srcH : ySrc;
        const QRectF source(r.s(6), top, r.s(4), srcH);
        const QRectF dest(r.s(10), r.s(9), r.s(8), r.s(7));
        QRect part;
        const QImage img = blitDib(p, r, 11, r.u(2), source, dest, &part);
        if (!img.isNull())
            p.stretchImage(img, source, dest, rop, part);
        return true;
    }
    case META_SETDIBTODEV: {
        const quint32 usage = r.u(0);
        // The words are usage at 0, scan count at 1, first scan at 2, then source y, x, height and
        // width at 3-6, destination y at 7 and x at 8. The DIB starts at word 9.
        const int scanCount = r.u(1), startScan = r.u(2);
        const double yDib = r.s(3), xDib = r.s(4), height = r.s(5), width = r.s(6);
        if (!p.drawsPixels())
            return true;
        dib::Header h;
        if (!dibHeader(p, r, 9, usage, &h))
            return true;
        const bool bottomUp = !h.topDown();
        // A band is an uncompressed, non-core DIB whose record holds fewer rows than its header
        // states. Compressed data, or a record holding every row, goes through blitDib instead.
        const bool isBand = !h.core && scanCount > 0 && scanCount < h.absHeight() &&
                            (h.compression == dib::BiRgb || h.compression == dib::BiBitfields);
        // The bits hold scanCount rows from startScan up; the source origin is the lower-left corner.
        const double rowsHeld =
            scanCount > 0 ? std::min<double>(scanCount, double(h.absHeight())) : double(h.absHeight());
        // In a bottom-up band the held rows count up from startScan, so the top is measured down
        // from the band's highest row. With startScan 0, 50 rows held, yDib 10 and height 20, top
        // = 50 - 30 = 20.
        const double top = bottomUp ? (startScan + rowsHeld) - (yDib + height) : yDib - startScan;
        const QRectF source(xDib, top, width, height);
        // No stretching: the extent is in (natural) device pixels.
        const QTransform toNatural = p.logicalToDevice() * ctx.natural->inverted();
        const QPointF origin(r.s(8), r.s(7));
        // toNatural maps logical coordinates to the page's natural device pixels. The width and
        // height are added in that space and the far corner is mapped back, so the destination
        // spans exactly that many natural pixels whatever the mapping mode.
        const QPointF far = toNatural.inverted().map(toNatural.map(origin) + QPointF(width, height));
        const QRectF dest(origin, far);
        QImage img;
        QRect part;
        if (isBand) {
            // A band: the bits hold scanCount rows only (no more pixels than bytes present).
            QByteArray band(r.at(9), int(r.paramBytes - 18));
            // The copy's header height at byte 8 is rewritten to the number of rows held, negative
            // for a top-down DIB, so the decoder reads only the rows present. The part rectangle
            // stays empty, and the whole band goes to stretchImage.
            qToLittleEndian<qint32>(h.topDown() ? -scanCount : scanCount, band.data() + 8);
            dib::DecodeOptions opt;
            opt.palette = selectedPalette(p);
            img = decodePackedDib(band.constData(), band.size(), usage, opt);
        } else {
            img = blitDib(p, r, 9, usage, source, dest, &part);
        }
        if (!img.isNull())
            p.stretchImage(img, source, dest, gdi::SRCCOPY, part);
        return true;
    }
    default:
        return false;
    }
}

} // namespace wmfdecode
