/*
 * Plays a WMF page through a GdiPlayer. playWmfRecords validates the file with WmfReader, sets the
 * player's mapping so the file's bounds fill the target rectangle, sizes the object table and
 * builds the natural transform for device-unit values. playRecords then reads the records in order
 * and passes each to playRecord, counting recognised and unknown records and flagging a truncated
 * file. playRecord checks each record's word count before reading it, decodes the parameters with
 * the helpers above it and calls the player. Objects live in the player's table: create records
 * take the first free slot, and later records name objects by index.
 */
#include "WmfPlayer.h"

#include "CharsetText.h"
#include "Dib.h"
#include "RegionBuilder.h"
#include "GdiPlayer.h"
#include "WmfReader.h"
#include "WmfRecords.h"
#include "platform/Cp1251.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

namespace {

using enum wmf::Function;


using Rec = WmfReader::Record;

// The transform pointed to belongs to the caller of playRecords and must outlive the playback.
struct WmfContext {
    // The page's natural device pixels -> the player's device (= output) coordinates.
    const QTransform *natural;
};

// A COLORREF; PALETTEINDEX values look up the selected palette (or the default one).
QColor colorRef(const GdiPlayer &p, quint32 c)
{
    // A high byte of 1 marks a palette index in the low 16 bits, and an index past the palette's
    // end takes entry 0. Any other value is read as red in the low byte, then green, then blue, so
    // 0x0000FF is pure red.
    if ((c >> 24) == 1) {
        const QVector<QRgb> &pal = (p.dc().hasPalette && !p.dc().palette.colors.isEmpty())
                                       ? p.dc().palette.colors
                                       : dib::defaultPalette();
        const int i = int(c & 0xFFFF);
        return QColor(pal[i < pal.size() ? i : 0]);
    }
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// A point is stored y first. iy and ix give the word that holds each coordinate.
QPointF pt(const Rec &r, int iy, int ix) { return QPointF(r.s(ix), r.s(iy)); }

// Four words bottom, right, top, left (the order WMF stores rectangles in).
QRectF boxBrtl(const Rec &r, int i)
{
    // For example, words 100, 200, 10, 20 give the rectangle from (20, 10) to (200, 100).
    return QRectF(QPointF(r.s(i + 3), r.s(i + 2)), QPointF(r.s(i + 1), r.s(i)));
}

// count points as x,y pairs starting at word i; false when they are not all there.
bool points(const Rec &r, int i, int count, QPolygonF *out)
{
    // The whole list must fit, or nothing is written to out. Three points from word 1 need every
    // word up to word 6.
    if (count < 0 || !r.has(i + 2 * count))
        return false;
    out->resize(count);
    for (int k = 0; k < count; ++k)
        (*out)[k] = QPointF(r.s(i + 2 * k), r.s(i + 2 * k + 1));
    return true;
}

const QVector<QRgb> *selectedPalette(const GdiPlayer &p)
{
    // Returns null rather than an empty list when no palette is selected or the selected one has
    // no colours.
    return p.dc().hasPalette && !p.dc().palette.colors.isEmpty() ? &p.dc().palette.colors : nullptr;
}

QImage packedDib(GdiPlayer &p, const Rec &r, int word, quint32 usage, const QRect &part = QRect(),
                 const QSize &size = QSize())
{
    dib::DecodeOptions opt;
    opt.palette = selectedPalette(p);
    opt.part = part;
    opt.size = size;
    QString error;
    // The DIB runs from the given word to the end of the parameters. part and size ask the decoder
    // for just one region at one size. On failure, the decoder's error becomes a warning naming
    // the function in hex and the record's offset.
    const QImage img = decodePackedDib(r.at(word), r.paramBytes - qint64(word) * 2, usage, opt, &error);
    if (img.isNull())
        p.warn(QStringLiteral("WMF record 0x%1 at offset %2: %3").arg(r.function, 0, 16).arg(r.offset).arg(error));
    return img;
}

// The header of the packed DIB at word; false (with a warning) when there is none to read.
bool dibHeader(GdiPlayer &p, const Rec &r, int word, quint32 usage, dib::Header *h)
{
    QString error;
    // At least one byte must follow the given word before the header is parsed.
    if (r.paramBytes > qint64(word) * 2
        && dib::parseHeader(r.at(word), r.paramBytes - qint64(word) * 2, usage, h, &error))
        return true;
    p.warn(QStringLiteral("WMF record 0x%1 at offset %2: %3").arg(r.function, 0, 16).arg(r.offset).arg(error));
    return false;
}

// A blit's packed DIB decoded only as far as source -> dest shows it; *part says what the
// image holds. Null when nothing of it shows (or the device draws no pixels).
QImage blitDib(GdiPlayer &p, const Rec &r, int word, quint32 usage, const QRectF &source, const QRectF &dest,
               QRect *part)
{
    // bitmapWindow works out which part of the bitmap the source-to-destination mapping shows and
    // the size to decode it at. When it returns false, nothing is decoded.
    dib::Header h;
    QSize size;
    if (!p.drawsPixels() || !dibHeader(p, r, word, usage, &h)
        || !p.bitmapWindow(QSize(h.width, int(h.absHeight())), source, dest, part, &size))
        return {};
    return packedDib(p, r, word, usage, *part, size);
}

// A pattern brush's tile: whole, or sampled down when it is absurdly large.
QImage tileDib(GdiPlayer &p, const Rec &r, int word, quint32 usage)
{
    dib::Header h;
    if (!p.drawsPixels() || !dibHeader(p, r, word, usage, &h))
        return {};
    const QSize whole(h.width, int(h.absHeight()));
    QSize size = whole;
    // Tiles above GdiPlayer::MaxTilePixels are scaled to fit within 1024 x 1024, keeping the
    // aspect ratio: 4000 x 2000 becomes 1024 x 512.
    if (qint64(whole.width()) * whole.height() > GdiPlayer::MaxTilePixels) {
        p.warn(QStringLiteral("a brush bitmap of %1 x %2 pixels was sampled down").arg(whole.width()).arg(whole.height()));
        size.scale(1024, 1024, Qt::KeepAspectRatio);
    }
    // expandedTo keeps each side at least 1, since a long, thin tile can scale down to 0 rows.
    return packedDib(p, r, word, usage, QRect(QPoint(0, 0), whole), size.expandedTo(QSize(1, 1)));
}

// A monochrome device bitmap blitted onto a colour surface takes the text colour
// for 0 bits and the background colour for 1 bits.
QImage colourMono(const QImage &mono, const GdiPlayer &p)
{
    if (mono.format() != QImage::Format_Mono)
        return mono;
    // Working on a copy leaves the caller's image unchanged when its colour table is replaced.
    QImage img = mono;
    img.setColor(0, p.dc().textColor.rgb());
    img.setColor(1, p.dc().bkColor.rgb());
    return img.convertToFormat(QImage::Format_RGB32);
}

void addObject(GdiPlayer &p, const GdiObject &object)
{
    // A negative slot means the table is full. The object is then dropped with a warning and takes
    // no slot.
    const int slot = p.firstFreeSlot();
    if (slot < 0) {
        p.warn(QStringLiteral("WMF object table full: object dropped"));
        return;
    }
    p.createObject(slot, object);
}

QString faceName(const Rec &r, int byteOffset, int charset)
{
    if (r.paramBytes <= byteOffset)
        return {};
    // The name is at most 32 bytes and ends at the first NUL among them. A record cut short reads
    // only the bytes present.
    const qint64 n = std::min<qint64>(32, r.paramBytes - byteOffset);
    const char *s = r.params + byteOffset;
    const qint64 len = qint64(qstrnlen(s, size_t(n)));
    // Charset 204 is decoded as CP1251; any other charset is decoded as Latin-1.
    return charset == 204 ? cp1251::decode(s, len) : QString::fromLatin1(s, len);
}

// CREATEREGION: a Region object of scans, each a band of [left, right) spans.
bool readRegion(const Rec &r, QRegion *out)
{
    if (!r.has(11))
        return false;
    // The scan count is at word 5, and scans start at word 11. Each scan is a count word, top,
    // bottom, count span words, and the count again.
    const int scans = r.u(5);
    int w = 11;
    QVector<QRect> rects;
    for (int s = 0; s < scans; ++s) {
        if (!r.has(w + 3))
            return false;
        const int count = r.u(w);
        const int top = r.s(w + 1), bottom = r.s(w + 2);
        // The whole scan, trailing count included, must be present, or the region is rejected.
        if (!r.has(w + 3 + count + 1))
            return false;
        // Spans pair left and right, with right exclusive, and an odd last word is ignored. Empty
        // spans, and scans whose bottom is not below their top, add nothing. A scan with count 4,
        // top 0, bottom 10 and spans 0-5 and 8-12 adds x 0-4 and 8-11 for y 0-9, and the next scan
        // starts 8 words later.
        for (int k = 0; k + 1 < count; k += 2) {
            const int left = r.s(w + 3 + k), right = r.s(w + 4 + k);
            if (right > left && bottom > top)
                rects.append(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
        }
        w += 3 + count + 1;   // count, top, bottom, spans, count again
    }
    bool whole = true;
    *out = regionFromRects(rects, &whole);
    // When regionFromRects passes its bound this returns false, so the CREATEREGION case keeps an
    // empty region rather than the bounding box.
    return whole;
}

const GdiRegion *regionAt(const GdiPlayer &p, int index)
{
    // Returns null for an empty slot or for an object of another kind.
    const GdiObject *o = p.object(index);
    return o ? std::get_if<GdiRegion>(o) : nullptr;
}

// A region selected for clipping is taken in device units, as GDI does.
void selectClip(GdiPlayer &p, int index, const WmfContext &ctx)
{
    if (const GdiRegion *g = regionAt(p, index)) {
        // The stored region is in natural device pixels, and ctx.natural maps it to output
        // coordinates. An index without a region passes a null region with RGN_COPY.
        const QRegion device = ctx.natural->map(g->region);
        p.selectClipRegion(&device, gdi::RGN_COPY);
    } else {
        p.selectClipRegion(nullptr, gdi::RGN_COPY);
    }
}

// Blits: the record forms without a bitmap are pattern operations.
bool noBitmap(const Rec &r) { return r.words() == (r.function >> 8); }

bool tooShort(GdiPlayer &p, const Rec &r)
{
    // Returning true counts a short record as played rather than unknown. It is skipped after the
    // warning.
    p.warn(QStringLiteral("WMF record 0x%1 at offset %2 is too short").arg(r.function, 0, 16).arg(r.offset));
    return true;
}

void textRecord(GdiPlayer &p, const QPointF &ref, const char *bytes, int len, quint32 options,
                const QRectF &rect, const QVector<double> &dx)
{
    const QByteArray raw(bytes, len);
    CharsetText decoded;
    // Decoding for the font's charset and face comes first and supplies its own advances. When it
    // does not apply, the player decodes the bytes.
    if (decodeCharsetText(raw, p.dc().font.charset, p.dc().font.face, dx, &decoded)) {
        p.textOut(ref, decoded.text, options, rect, decoded.dx);
        return;
    }
    // For example, four bytes with four advances that decode to two characters make textOut get no
    // advances.
    const QString text = p.decodeText(raw);
    // Dx holds one advance per byte; a decoder that joined bytes would leave them unmatched.
    p.textOut(ref, text, options, rect, dx.size() == text.size() ? dx : QVector<double>());
}

// Returns false for records we do not know.
bool playRecord(GdiPlayer &p, const Rec &r, const WmfContext &ctx)
{
    // Each case first checks that the record holds the words it reads, returning through tooShort
    // otherwise. Records with no parameters, such as SAVEDC, skip the check.
    switch (r.function) {
    case META_SETBKMODE:
        if (!r.has(1)) return tooShort(p, r);
        p.setBkMode(r.u(0));
        return true;
    case META_SETMAPMODE:
        if (!r.has(1)) return tooShort(p, r);
        p.setMapMode(r.u(0));
        return true;
    case META_SETROP2:
        if (!r.has(1)) return tooShort(p, r);
        p.setRop2(r.u(0));
        return true;
    case META_SETPOLYFILLMODE:
        if (!r.has(1)) return tooShort(p, r);
        p.setPolyFillMode(r.u(0));
        return true;
    case META_SETSTRETCHBLTMODE:
        if (!r.has(1)) return tooShort(p, r);
        p.setStretchMode(r.u(0));
        return true;
    case META_SETTEXTCHAREXTRA:
        if (!r.has(1)) return tooShort(p, r);
        p.setTextCharExtra(r.s(0));
        return true;
    case META_SETTEXTALIGN:
        if (!r.has(1)) return tooShort(p, r);
        p.setTextAlign(r.u(0));
        return true;
    case META_SETBKCOLOR:
        if (!r.has(2)) return tooShort(p, r);
        p.setBkColor(colorRef(p, r.u32(0)));
        return true;
    case META_SETTEXTCOLOR:
        if (!r.has(2)) return tooShort(p, r);
        p.setTextColor(colorRef(p, r.u32(0)));
        return true;
    case META_SETTEXTJUSTIFICATION:
        if (!r.has(2)) return tooShort(p, r);
        p.setTextJustification(r.s(1), r.s(0));
        return true;
    case META_SETRELABS:
    case META_SETMAPPERFLAGS:
    case META_SETLAYOUT:
    case META_REALIZEPALETTE:
    case META_ESCAPE:
        return true;   // nothing to draw (escapes: comments, embedded EMF copies GDI ignores too)

    case META_SETWINDOWORG:
        if (!r.has(2)) return tooShort(p, r);
        p.setWindowOrg(pt(r, 0, 1));
        return true;
    case META_SETWINDOWEXT:
        if (!r.has(2)) return tooShort(p, r);
        p.setWindowExt(QSizeF(r.s(1), r.s(0)));
        return true;
    case META_SETVIEWPORTORG:
        if (!r.has(2)) return tooShort(p, r);
        p.setViewportOrg(pt(r, 0, 1));
        return true;
    case META_SETVIEWPORTEXT:
        if (!r.has(2)) return tooShort(p, r);
        p.setViewportExt(QSizeF(r.s(1), r.s(0)));
        return true;
    case META_OFFSETWINDOWORG:
        if (!r.has(2)) return tooShort(p, r);
        p.offsetWindowOrg(pt(r, 0, 1));
        return true;
    case META_OFFSETVIEWPORTORG:
        if (!r.has(2)) return tooShort(p, r);
        p.offsetViewportOrg(pt(r, 0, 1));
        return true;
    case META_SCALEWINDOWEXT:
    case META_SCALEVIEWPORTEXT: {
        if (!r.has(4)) return tooShort(p, r);
        const double yDen = r.s(0), yNum = r.s(1), xDen = r.s(2), xNum = r.s(3);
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
        if (!r.has(1)) return tooShort(p, r);
        p.restoreDC(r.s(0));
        return true;

    case META_CREATEPENINDIRECT: {
        // The five words are style, width, an unread word and the two-word COLORREF.
        if (!r.has(5)) return tooShort(p, r);
        GdiPen pen;
        pen.style = r.u(0);
        pen.width = std::abs(int(r.s(1)));
        pen.color = colorRef(p, r.u32(3));
        addObject(p, pen);
        return true;
    }
    case META_CREATEBRUSHINDIRECT: {
        if (!r.has(4)) return tooShort(p, r);
        GdiBrush brush;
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
        if (!r.has(2)) return tooShort(p, r);
        GdiBrush brush;
        brush.style = gdi::BS_DIBPATTERNPT;
        // Style BS_PATTERN or BS_DIBPATTERN: either way a DIB follows, as GDI plays it.
        brush.pattern = tileDib(p, r, 2, r.u(1));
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
        // Here the tile is always converted to RGB32, and monochrome only records the depth of the
        // decoded bitmap.
        if (r.paramBytes > 32) {
            QByteArray b = QByteArray(r.params, 10) + QByteArray(r.params + 32, int(r.paramBytes - 32));
            const QImage bmp = decodeBitmap16(b.constData(), b.size());
            brush.monochrome = bmp.format() == QImage::Format_Mono;
            brush.pattern = bmp.convertToFormat(QImage::Format_RGB32);
        }
        if (brush.pattern.isNull()) {
            brush.style = gdi::BS_SOLID;
            brush.color = Qt::black;
        }
        addObject(p, brush);
        return true;
    }
    case META_CREATEFONTINDIRECT: {
        // Nine words cover the fixed bytes 0-17 read below; faceName checks the face name's length
        // itself.
        if (!r.has(9)) return tooShort(p, r);
        GdiFont f;
        f.height = r.s(0);
        f.width = r.s(1);
        f.escapement = r.s(2);
        f.orientation = r.s(3);
        f.weight = r.s(4);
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
        if (!r.has(2)) return tooShort(p, r);
        const int count = r.u(1);
        // Each entry takes four bytes after the first four parameter bytes, so 16 entries need 68
        // bytes.
        if (qint64(count) * 4 > r.paramBytes - 4) return tooShort(p, r);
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
        if (!readRegion(r, &rgn)) {
            p.warn(QStringLiteral("WMF region at offset %1 is damaged; taken as empty").arg(r.offset));
            rgn = QRegion();
        }
        addObject(p, GdiRegion{rgn});
        return true;
    }
    case META_SELECTOBJECT:
        if (!r.has(1)) return tooShort(p, r);
        if (regionAt(p, r.u(0)))
            selectClip(p, r.u(0), ctx);   // SelectObject with a region selects the clip region
        else
            p.selectObject(r.u(0));
        return true;
    case META_SELECTPALETTE:
        if (!r.has(1)) return tooShort(p, r);
        p.selectObject(r.u(0));
        return true;
    case META_DELETEOBJECT:
        if (!r.has(1)) return tooShort(p, r);
        p.deleteObject(r.u(0));
        return true;
    case META_SETPALENTRIES:
    case META_RESIZEPALETTE:
    case META_ANIMATEPALETTE:
        return true;   // palette animation does not change what a true-colour page shows

    case META_MOVETO:
        if (!r.has(2)) return tooShort(p, r);
        p.moveTo(pt(r, 0, 1));
        return true;
    case META_LINETO:
        if (!r.has(2)) return tooShort(p, r);
        p.lineTo(pt(r, 0, 1));
        return true;
    case META_POLYLINE:
    case META_POLYGON: {
        if (!r.has(1)) return tooShort(p, r);
        QPolygonF poly;
        // The list of r.u(0) points starts at word 1 as x, y pairs; a list longer than the record
        // drops the whole record.
        if (!points(r, 1, r.u(0), &poly)) return tooShort(p, r);
        if (r.function == META_POLYLINE)
            p.polyline(poly);
        else
            p.polygon(poly);
        return true;
    }
    case META_POLYPOLYGON: {
        if (!r.has(1)) return tooShort(p, r);
        const int n = r.u(0);
        // The n point counts must all be present before any list is read. Each list then starts
        // where the previous one ended, 2 words per point.
        if (!r.has(1 + n)) return tooShort(p, r);
        QVector<QPolygonF> polys;
        polys.reserve(n);
        int w = 1 + n;
        for (int i = 0; i < n; ++i) {
            QPolygonF poly;
            if (!points(r, w, r.u(1 + i), &poly)) return tooShort(p, r);
            w += 2 * r.u(1 + i);
            polys.append(poly);
        }
        p.polyPolygon(polys);
        return true;
    }
    case META_RECTANGLE:
        if (!r.has(4)) return tooShort(p, r);
        p.rectangle(boxBrtl(r, 0));
        return true;
    case META_ELLIPSE:
        if (!r.has(4)) return tooShort(p, r);
        p.ellipse(boxBrtl(r, 0));
        return true;
    case META_ROUNDRECT:
        if (!r.has(6)) return tooShort(p, r);
        p.roundRect(boxBrtl(r, 2), QSizeF(r.s(1), r.s(0)));
        return true;
    case META_ARC:
    case META_CHORD:
    case META_PIE: {
        if (!r.has(8)) return tooShort(p, r);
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
        if (!r.has(4)) return tooShort(p, r);
        p.setPixel(pt(r, 2, 3), colorRef(p, r.u32(0)));
        return true;

    case META_EXCLUDECLIPRECT:
        if (!r.has(4)) return tooShort(p, r);
        p.excludeClipRect(boxBrtl(r, 0));
        return true;
    case META_INTERSECTCLIPRECT:
        if (!r.has(4)) return tooShort(p, r);
        p.intersectClipRect(boxBrtl(r, 0));
        return true;
    case META_OFFSETCLIPRGN:
        if (!r.has(2)) return tooShort(p, r);
        p.offsetClipRegion(pt(r, 0, 1));
        return true;
    case META_SELECTCLIPREGION:
        if (!r.has(1)) return tooShort(p, r);
        selectClip(p, r.u(0), ctx);
        return true;

    case META_FILLREGION:
    case META_FRAMEREGION: {
        // Stored in reverse call order: FILLREGION brush, region; FRAMEREGION height,
        // width, brush, region (what GDI's own recorder writes and its player reads).
        const bool frame = r.function == META_FRAMEREGION;
        if (!r.has(frame ? 4 : 2)) return tooShort(p, r);
        const int brushIndex = frame ? r.u(2) : r.u(0);
        const int regionIndex = frame ? r.u(3) : r.u(1);
        const GdiRegion *rgn = regionAt(p, regionIndex);
        const GdiObject *bo = p.object(brushIndex);
        const GdiBrush *brush = bo ? std::get_if<GdiBrush>(bo) : nullptr;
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
        if (!r.has(1)) return tooShort(p, r);
        if (const GdiRegion *rgn = regionAt(p, r.u(0))) {
            if (r.function == META_PAINTREGION)
                p.paintRegion(rgn->region);
            else
                p.invertRegion(rgn->region);
        }
        return true;
    }

    case META_TEXTOUT: {
        if (!r.has(1)) return tooShort(p, r);
        const int len = r.u(0);
        const int after = 1 + (len + 1) / 2;
        // A 5-byte string fills words 1-3, so the point at words 4-5 needs 6 words in all.
        if (!r.has(after + 2)) return tooShort(p, r);
        textRecord(p, pt(r, after, after + 1), r.at(1), len, 0, QRectF(), {});
        return true;
    }
    case META_EXTTEXTOUT: {
        if (!r.has(4)) return tooShort(p, r);
        const QPointF ref = pt(r, 0, 1);
        const int len = r.u(2);
        const quint32 options = r.u(3);
        int w = 4;
        QRectF rect;
        if (options & (gdi::ETO_OPAQUE | gdi::ETO_CLIPPED)) {
            if (!r.has(8)) return tooShort(p, r);
            // The rectangle's words are left, top, right, bottom, and the string starts after them
            // at word 8.
            rect = QRectF(QPointF(r.s(4), r.s(5)), QPointF(r.s(6), r.s(7)));
            w = 8;
        }
        if (qint64(w) * 2 + len > r.paramBytes) return tooShort(p, r);
        const char *text = r.at(w);
        w += (len + 1) / 2;
        QVector<double> dx;
        // The advances come only when all len words follow the padded string; otherwise none are
        // passed on.
        if (len > 0 && r.has(w + len)) {
            dx.resize(len);
            for (int i = 0; i < len; ++i)
                dx[i] = r.s(w + i);
        }
        textRecord(p, ref, text, len, options, rect, dx);
        return true;
    }

    case META_PATBLT:
        if (!r.has(6)) return tooShort(p, r);
        p.patBlt(QRectF(r.s(5), r.s(4), r.s(3), r.s(2)), r.u32(0));
        return true;
    case META_BITBLT:
    case META_DIBBITBLT: {
        // Without a bitmap the record has one more word, so the destination moves to words 5-8 and
        // the record plays as a pattern blit.
        if (noBitmap(r)) {
            if (!r.has(9)) return tooShort(p, r);
            p.patBlt(QRectF(r.s(8), r.s(7), r.s(6), r.s(5)), r.u32(0));
            return true;
        }
        if (!r.has(8)) return tooShort(p, r);
        const quint32 rop = r.u32(0);
        const QRectF dest(r.s(7), r.s(6), r.s(5), r.s(4));
        // The source takes the destination's width and height because BitBlt copies without
        // scaling.
        const QRectF source(r.s(3), r.s(2), r.s(5), r.s(4));
        QRect part;
        // A Bitmap16 starts at byte 16; a monochrome one takes the DC's text and background
        // colours.
        const QImage img = r.function == META_DIBBITBLT ? blitDib(p, r, 8, dib::RgbColors, source, dest, &part)
                           : p.drawsPixels() ? colourMono(decodeBitmap16(r.at(8), r.paramBytes - 16), p)
                                             : QImage();
        if (!img.isNull())
            p.stretchImage(img, source, dest, rop, part);
        return true;
    }
    case META_STRETCHBLT:
    case META_DIBSTRETCHBLT: {
        if (noBitmap(r)) {
            if (!r.has(11)) return tooShort(p, r);
            p.patBlt(QRectF(r.s(10), r.s(9), r.s(8), r.s(7)), r.u32(0));
            return true;
        }
        if (!r.has(10)) return tooShort(p, r);
        const quint32 rop = r.u32(0);
        const QRectF source(r.s(5), r.s(4), r.s(3), r.s(2));
        const QRectF dest(r.s(9), r.s(8), r.s(7), r.s(6));
        QRect part;
        const QImage img = r.function == META_DIBSTRETCHBLT ? blitDib(p, r, 10, dib::RgbColors, source, dest, &part)
                           : p.drawsPixels() ? colourMono(decodeBitmap16(r.at(10), r.paramBytes - 20), p)
                                             : QImage();
        if (!img.isNull())
            p.stretchImage(img, source, dest, rop, part);
        return true;
    }
    case META_STRETCHDIB: {
        if (!r.has(11)) return tooShort(p, r);
        const quint32 rop = r.u32(0);
        dib::Header h;
        if (!p.drawsPixels() || !dibHeader(p, r, 11, r.u(2), &h))
            return true;
        // The source origin of a bottom-up DIB is its lower-left corner.
        const double srcH = r.s(3), ySrc = r.s(5);
        // A bottom-up DIB counts ySrc from its lower edge: 100 rows, ySrc 10 and height 20 give
        // top 70.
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
        if (!r.has(9)) return tooShort(p, r);
        const quint32 usage = r.u(0);
        const int scanCount = r.u(1), startScan = r.u(2);
        const double yDib = r.s(3), xDib = r.s(4), height = r.s(5), width = r.s(6);
        if (!p.drawsPixels())
            return true;
        dib::Header h;
        if (!dibHeader(p, r, 9, usage, &h))
            return true;
        const bool bottomUp = !h.topDown();
        // Only an uncompressed, non-core DIB with fewer rows held than its header states is
        // decoded as a band.
        const bool isBand = !h.core && scanCount > 0 && scanCount < h.absHeight()
            && (h.compression == dib::BiRgb || h.compression == dib::BiBitfields);
        // The bits hold scanCount rows from startScan up; the source origin is the lower-left corner.
        const double rowsHeld = scanCount > 0 ? std::min<double>(scanCount, double(h.absHeight())) : double(h.absHeight());
        // Worked case: startScan 0, 50 rows held, yDib 10 and height 20 give top 50 - 30 = 20.
        const double top = bottomUp ? (startScan + rowsHeld) - (yDib + height) : yDib - startScan;
        const QRectF source(xDib, top, width, height);
        // No stretching: the extent is in (natural) device pixels.
        const QTransform toNatural = p.logicalToDevice() * ctx.natural->inverted();
        const QPointF origin(r.s(8), r.s(7));
        // The extent is added in natural pixels and the far corner mapped back to logical
        // coordinates, so no mapping mode stretches it.
        const QPointF far = toNatural.inverted().map(toNatural.map(origin) + QPointF(width, height));
        const QRectF dest(origin, far);
        QImage img;
        QRect part;
        if (isBand) {
            // A band: the bits hold scanCount rows only (no more pixels than bytes present).
            QByteArray band(r.at(9), int(r.paramBytes - 18));
            // paramBytes - 18 is everything from word 9 on. The header height at byte 8 becomes
            // the row count held, negative when top-down, so only those rows are decoded.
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
    case META_FLOODFILL:
    case META_EXTFLOODFILL:
        p.warn(QStringLiteral("flood fill not supported"));
        return true;
    default:
        return false;
    }
}

} // namespace

// The 10-byte head holds width at byte 2, height at 4, bytes per row at 6, planes at 8 and bits
// per pixel at 9. Rows follow from byte 10, the first row becoming the image's top row. A failure
// returns a null image and, when error is given, the reason.
QImage decodeBitmap16(const char *data, qint64 size, QString *error)
{
    auto failed = [&](const QString &why) {
        if (error)
            *error = why;
        return QImage();
    };
    if (!data || size < 10)
        return failed(QStringLiteral("bitmap header truncated"));
    const int w = qFromLittleEndian<qint16>(data + 2);
    const int h = qFromLittleEndian<qint16>(data + 4);
    const int widthBytes = qFromLittleEndian<qint16>(data + 6);
    const int planes = uchar(data[8]);
    const int bpp = uchar(data[9]);
    if (w <= 0 || h <= 0 || planes != 1)
        return failed(QStringLiteral("bad bitmap size"));
    // The pixel count is bounded by dib::maxPixels before any image is allocated.
    if (qint64(w) * h > dib::maxPixels())
        return failed(QStringLiteral("bitmap too large"));
    // Each row must hold w * bpp bits rounded up to whole bytes, and all h rows must be present. A
    // width of 10 at 1 bit needs 2 bytes per row, so 8 such rows need 16 bytes after the head.
    if (widthBytes < (qint64(w) * bpp + 7) / 8 || qint64(widthBytes) * h > size - 10)
        return failed(QStringLiteral("bitmap bits truncated"));
    const uchar *bits = reinterpret_cast<const uchar *>(data + 10);
    if (bpp == 1) {
        QImage img(w, h, QImage::Format_Mono);
        if (img.isNull())
            return failed(QStringLiteral("out of memory"));
        // Index 0 is black and 1 is white; only (w + 7) / 8 bytes of each row are copied, and any
        // padding up to widthBytes is skipped.
        img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        for (int y = 0; y < h; ++y)
            std::memcpy(img.scanLine(y), bits + qint64(y) * widthBytes, size_t((w + 7) / 8));
        return img;
    }
    // Any depth other than 1, 24 or 32 is rejected, and the error gives the depth.
    if (bpp != 24 && bpp != 32)
        return failed(QStringLiteral("%1-bit device bitmaps are not supported").arg(bpp));
    QImage img(w, h, QImage::Format_RGB32);
    if (img.isNull())
        return failed(QStringLiteral("out of memory"));
    const int step = bpp / 8;
    for (int y = 0; y < h; ++y) {
        // Pixels are stored blue, green, red, with a fourth unused byte at 32 bits, so step is 3
        // or 4.
        const uchar *row = bits + qint64(y) * widthBytes;
        QRgb *out = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            out[x] = qRgb(row[step * x + 2], row[step * x + 1], row[step * x]);
    }
    return img;
}

namespace {
void playRecords(WmfReader &reader, GdiPlayer &player, const WmfContext &ctx)
{
    WmfReader::Record r;
    // Records are read until next fails, and each is counted once: as played when playRecord knows
    // it (even if it warned and skipped it), otherwise as unknown.
    while (reader.next(&r)) {
        if (playRecord(player, r, ctx))
            ++player.result().records;
        else
            ++player.result().unknownRecords;
    }
    // Truncation is checked after the loop, so the records before the damage are played and then
    // the reader's error is warned about.
    if (reader.truncated()) {
        player.warn(reader.error());
        player.result().truncated = true;
    }
}
} // namespace

void playWmfRecords(WmfReader &reader, GdiPlayer &player)
{
    // With the identity, device-unit values such as clip regions and SetDIBitsToDevice extents are
    // taken as output coordinates unchanged, and the player's mapping stays as the caller set it.
    const QTransform identity;
    playRecords(reader, player, WmfContext{&identity});
}

void playWmfRecords(const Metafile &mf, GdiPlayer &player, const QRectF &target)
{
    WmfReader reader(mf.bytes());
    // An invalid file plays nothing and is reported as truncated, with the reader's error as the
    // warning.
    if (!reader.isValid()) {
        player.warn(reader.error());
        player.result().truncated = true;
        return;
    }
    // GDI plays a WMF into the target DC: the bounding box is the window, the target
    // rectangle the viewport, and rounding happens on the output's pixel grid.
    const QRect box = reader.bounds();
    // Zero widths or heights become 1, so no extent is zero; negative values keep their sign.
    const double boxW = box.width() ? box.width() : 1, boxH = box.height() ? box.height() : 1;
    const QSizeF out(target.width() ? target.width() : 1, target.height() ? target.height() : 1);
    // With an identity device transform, the player's device coordinates are the output
    // coordinates.
    player.setDeviceTransform(QTransform());
    // A zero units-per-inch is taken as 1440. The reference device pairs the output size with the
    // bounds in millimetres: 14400 units at 1440 per inch is 254 mm.
    const int inch = reader.unitsPerInch() ? reader.unitsPerInch() : 1440;
    player.setReferenceDevice(QSizeF(std::abs(out.width()), std::abs(out.height())),
                              QSizeF(std::abs(boxW) * 25.4 / inch, std::abs(boxH) * 25.4 / inch));
    player.setTableSize(reader.numberOfObjects());
    // The window is the file's bounds and the viewport the target rectangle, so every logical
    // point maps into the target.
    player.setMapMode(gdi::MM_ANISOTROPIC);
    player.setWindowOrg(QPointF(box.left(), box.top()));
    player.setWindowExt(QSizeF(boxW, boxH));
    player.setViewportOrg(target.topLeft());
    player.setViewportExt(out);
    // What the page gives in device pixels (clip regions, SetDIBitsToDevice extents) is
    // taken at the page's natural size and scaled with it, so that zooming keeps the picture.
    double natW = std::abs(mf.width()), natH = std::abs(mf.height());
    // Without a usable natural size (under 1 in either direction) the output size stands in,
    // making the natural scale 1.
    if (natW < 1 || natH < 1) {
        natW = std::abs(out.width());
        natH = std::abs(out.height());
    }
    QTransform natural;
    natural.translate(target.left(), target.top());
    // The scale applies before the translation. With a natural width of 800 and a target 2100 wide
    // starting at x 50, natural pixel 100 lands at 50 + 100 × 2.625 = 312.5.
    natural.scale(out.width() / natW, out.height() / natH);
    WmfContext ctx{&natural};
    playRecords(reader, player, ctx);
}
