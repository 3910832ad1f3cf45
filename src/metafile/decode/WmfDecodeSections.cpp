/*
 * Turns each parsed WMF record into calls on a GdiContext, with one section per record family:
 * attributes, mapping, objects, drawing, clipping, text and bitmaps. Each section switches on the
 * record's function and reads parameters by 16-bit word index through the Rec accessors. It
 * returns true when it handled the function, even if it only warned or drew nothing, and false for
 * functions it does not own. The interpreter's table picks the section and checks a minimum word
 * count first; entries whose minimum is zero check their own length here and report through
 * tooShort. Objects created here go into the context's object table through addObject, and select,
 * delete and region records later name them by index.
 */
#include "decode/WmfDecode.h"

#include "decode/WmfInterpreter.h"

#include <QtEndian>
#include <cmath>

namespace wmfdecode
{

// Modes are single parameter words stored straight into the DC state, and colours are a 32-bit
// COLORREF passed through colorRef with the context. The no-op functions still return true, so
// they count as played rather than unknown.
bool decodeAttributes(const Rec &r, const WmfContext &, GdiContext &p)
{
    switch (r.function) {
    case META_SETBKMODE:
        p.setBkMode(r.u(wmr::SetValue::Mode));
        return true;
    case META_SETMAPMODE:
        p.setMapMode(r.u(wmr::SetValue::Mode));
        return true;
    case META_SETROP2:
        p.setRop2(r.u(wmr::SetValue::Mode));
        return true;
    case META_SETPOLYFILLMODE:
        p.setPolyFillMode(r.u(wmr::SetValue::Mode));
        return true;
    case META_SETSTRETCHBLTMODE:
        p.setStretchMode(r.u(wmr::SetValue::Mode));
        return true;
    case META_SETTEXTCHAREXTRA:
        p.setTextCharExtra(r.s(wmr::SetValue::CharExtra));
        return true;
    case META_SETTEXTALIGN:
        p.setTextAlign(r.u(wmr::SetValue::Mode));
        return true;
    case META_SETBKCOLOR:
        p.setBkColor(colorRef(p, r.u32(wmr::SetValue::ColorRef)));
        return true;
    case META_SETTEXTCOLOR:
        p.setTextColor(colorRef(p, r.u32(wmr::SetValue::ColorRef)));
        return true;
    case META_SETTEXTJUSTIFICATION:
        // The break extra is passed before the break count, and both are read as signed words.
        p.setTextJustification(r.s(wmr::SetTextJustification::BreakExtra),
                               r.s(wmr::SetTextJustification::BreakCount));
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

// Point records store Y before X, so pt and the QSizeF builds name the Y and X indices explicitly.
// Extents are read as signed words, so negative extents pass through unchanged.
bool decodeMapping(const Rec &r, const WmfContext &, GdiContext &p)
{
    switch (r.function) {
    case META_SETWINDOWORG:
        p.setWindowOrg(pt(r, wmr::PointYX::Y, wmr::PointYX::X));
        return true;
    case META_SETWINDOWEXT:
        p.setWindowExt(QSizeF(r.s(wmr::PointYX::X), r.s(wmr::PointYX::Y)));
        return true;
    case META_SETVIEWPORTORG:
        p.setViewportOrg(pt(r, wmr::PointYX::Y, wmr::PointYX::X));
        return true;
    case META_SETVIEWPORTEXT:
        p.setViewportExt(QSizeF(r.s(wmr::PointYX::X), r.s(wmr::PointYX::Y)));
        return true;
    case META_OFFSETWINDOWORG:
        p.offsetWindowOrg(pt(r, wmr::PointYX::Y, wmr::PointYX::X));
        return true;
    case META_OFFSETVIEWPORTORG:
        p.offsetViewportOrg(pt(r, wmr::PointYX::Y, wmr::PointYX::X));
        return true;
    case META_SCALEWINDOWEXT:
    case META_SCALEVIEWPORTEXT: {
        // All four factors are signed words. The record keeps the y pair ahead of the x pair, but
        // the context calls take x first.
        const double yDen = r.s(wmr::ScaleExt::yDenom), yNum = r.s(wmr::ScaleExt::yNum),
                     xDen = r.s(wmr::ScaleExt::xDenom), xNum = r.s(wmr::ScaleExt::xNum);
        // When either denominator is zero the record is dropped with a warning, yet returning true
        // still counts it as played.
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
        // The saved-state index is read as a signed word and handed to the context unchanged.
        p.restoreDC(r.s(wmr::SetValue::nSavedDC));
        return true;
    default:
        return false;
    }
}

// Each create record builds one value (pen, brush, font, palette or region) and hands it to
// addObject. Select, select-palette and delete records name table slots by their index word.
bool decodeObjects(const Rec &r, const WmfContext &ctx, GdiContext &p)
{
    switch (r.function) {
    case META_CREATEPENINDIRECT: {
        GdiPen pen;
        pen.style = r.u(wmr::CreatePenIndirect::PenStyle);
        // The width is a signed word made non-negative: a stored -3 gives a 3-unit pen.
        pen.width = std::abs(int(r.s(wmr::CreatePenIndirect::Width)));
        pen.color = colorRef(p, r.u32(wmr::CreatePenIndirect::ColorRef));
        addObject(p, pen);
        return true;
    }
    case META_CREATEBRUSHINDIRECT: {
        GdiBrush brush;
        brush.style = r.u(wmr::CreateBrushIndirect::BrushStyle);
        brush.color = colorRef(p, r.u32(wmr::CreateBrushIndirect::ColorRef));
        brush.hatch = r.u(wmr::CreateBrushIndirect::BrushHatch);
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
        brush.pattern =
            tileDib(p, r, wmr::DibCreatePatternBrush::Target, r.u(wmr::DibCreatePatternBrush::ColorUsage));
        // When the DIB cannot be tiled into an image, a solid black brush is still added, so the
        // record still occupies an object slot.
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
        // This runs only when bytes follow the reserved block. The first Bitmap16Head bytes are
        // joined to the bits found after the reserved bytes, which gives decodeBitmap16 one
        // contiguous buffer.
        if (r.paramBytes > wmr::CreatePatternBrush::Bits) {
            QByteArray b = QByteArray(r.params, wmr::CreatePatternBrush::Bitmap16Head) +
                           QByteArray(r.params + wmr::CreatePatternBrush::Bits,
                                      int(r.paramBytes - wmr::CreatePatternBrush::Bits));
            const QImage bmp = decodeBitmap16(b.constData(), b.size());
            // A monochrome bitmap keeps its bits: they take the DC's colours when it fills.
            brush.monochrome = bmp.format() == QImage::Format_Mono;
            brush.pattern = brush.monochrome ? bmp : bmp.convertToFormat(QImage::Format_RGB32);
        }
        // Same fallback as the DIB pattern brush: a missing or undecodable bitmap still adds a
        // solid black brush.
        if (brush.pattern.isNull()) {
            brush.style = gdi::BS_SOLID;
            brush.color = Qt::black;
        }
        addObject(p, brush);
        return true;
    }
    case META_CREATEFONTINDIRECT: {
        GdiFont f;
        f.height = r.s(wmr::CreateFontIndirect::Height);
        f.width = r.s(wmr::CreateFontIndirect::Width);
        f.escapement = r.s(wmr::CreateFontIndirect::Escapement);
        f.orientation = r.s(wmr::CreateFontIndirect::Orientation);
        f.weight = r.s(wmr::CreateFontIndirect::Weight);
        // The style flags, charset and pitch are single bytes inside the parameter block, so they
        // are read by byte offset rather than word index. Any non-zero flag byte counts as set.
        const auto *b = reinterpret_cast<const uchar *>(r.params);
        f.italic = b[wmr::CreateFontIndirect::ItalicByte] != 0;
        f.underline = b[wmr::CreateFontIndirect::UnderlineByte] != 0;
        f.strikeOut = b[wmr::CreateFontIndirect::StrikeOutByte] != 0;
        f.charset = b[wmr::CreateFontIndirect::CharSetByte];
        f.pitchAndFamily = b[wmr::CreateFontIndirect::PitchAndFamilyByte];
        // The face name is decoded using the charset just read, so the charset must be set before
        // this call.
        f.face = faceName(r, wmr::CreateFontIndirect::FacenameByte, f.charset);
        addObject(p, f);
        return true;
    }
    case META_CREATEPALETTE: {
        const int count = r.u(wmr::CreatePalette::NumberOfEntries);
        // Each palette entry takes 4 bytes. The check compares count * 4, in 64 bits, with the
        // bytes after the entries' word offset: 16 entries need 64 bytes there. A count of 0
        // passes and yields an empty palette.
        if (qint64(count) * 4 > r.paramBytes - 2 * wmr::CreatePalette::aPaletteEntries)
            return tooShort(p, r);
        GdiPalette pal;
        pal.colors.reserve(count);
        for (int i = 0; i < count; ++i) {
            const auto *e =
                reinterpret_cast<const uchar *>(r.at(wmr::CreatePalette::aPaletteEntries) + 4 * i);
            // The first three bytes of each entry become red, green and blue; the fourth byte is
            // not read.
            pal.colors.append(qRgb(e[0], e[1], e[2]));
        }
        addObject(p, pal);
        return true;
    }
    case META_CREATEREGION: {
        QRegion rgn;
        // A damaged region still becomes an empty region object, so the record fills its slot;
        // only a warning with the record offset is given.
        if (!readRegion(r, &rgn)) {
            p.warn(QStringLiteral("WMF region at offset %1 is damaged; taken as empty").arg(r.offset));
            rgn = QRegion();
        }
        addObject(p, GdiRegion{rgn});
        return true;
    }
    case META_SELECTOBJECT:
        // The slot is looked up first. A region there goes to selectClip; anything else, including
        // an empty slot, goes to selectObject.
        if (regionAt(p, r.u(wmr::ObjectRecord::ObjectIndex)))
            selectClip(p, r.u(wmr::ObjectRecord::ObjectIndex),
                       ctx); // SelectObject with a region selects the clip region
        else
            p.selectObject(r.u(wmr::ObjectRecord::ObjectIndex));
        return true;
    case META_SELECTPALETTE:
        p.selectObject(r.u(wmr::ObjectRecord::ObjectIndex));
        return true;
    case META_DELETEOBJECT:
        p.deleteObject(r.u(wmr::ObjectRecord::ObjectIndex));
        return true;
    case META_SETPALENTRIES:
    case META_RESIZEPALETTE:
    case META_ANIMATEPALETTE:
        return true; // palette animation does not change what a true-colour page shows
    default:
        return false;
    }
}

// Coordinates are signed words with Y stored before X; the context supplies the current pen, brush
// and position.
bool decodeDrawing(const Rec &r, const WmfContext &, GdiContext &p)
{
    switch (r.function) {
    case META_MOVETO:
        p.moveTo(pt(r, wmr::PointYX::Y, wmr::PointYX::X));
        return true;
    case META_LINETO:
        p.lineTo(pt(r, wmr::PointYX::Y, wmr::PointYX::X));
        return true;
    case META_POLYLINE:
    case META_POLYGON: {
        QPolygonF poly;
        // When points reports failure, the record goes through tooShort and nothing is drawn.
        if (!points(r, wmr::Poly::aPoints, r.u(wmr::Poly::NumberOfPoints), &poly))
            return tooShort(p, r);
        if (r.function == META_POLYLINE)
            p.polyline(poly);
        else
            p.polygon(poly);
        return true;
    }
    case META_POLYPOLYGON: {
        // The layout is the polygon count, then one point-count word per polygon, then all the
        // points back to back.
        const int n = r.u(wmr::PolyPolygon::NumberOfPolygons);
        // All per-polygon counts must be present before any of them is read.
        if (!r.has(wmr::PolyPolygon::aPointsPerPolygon + n))
            return tooShort(p, r);
        QVector<QPolygonF> polys;
        polys.reserve(n);
        // w is the word index where the next polygon's points start, and each point takes two
        // words. With n = 2 and counts 3 and 4, the first polygon starts at aPointsPerPolygon + 2
        // and the second 6 words later.
        int w = wmr::PolyPolygon::aPointsPerPolygon + n;
        for (int i = 0; i < n; ++i) {
            QPolygonF poly;
            // A single polygon running past the record rejects the whole record, so no partial set
            // is drawn.
            if (!points(r, w, r.u(wmr::PolyPolygon::aPointsPerPolygon + i), &poly))
                return tooShort(p, r);
            w += 2 * r.u(wmr::PolyPolygon::aPointsPerPolygon + i);
            polys.append(poly);
        }
        p.polyPolygon(polys);
        return true;
    }
    case META_RECTANGLE:
        p.rectangle(boxBrtl(r, wmr::Box::BottomRect));
        return true;
    case META_ELLIPSE:
        p.ellipse(boxBrtl(r, wmr::Box::BottomRect));
        return true;
    case META_ROUNDRECT:
        p.roundRect(boxBrtl(r, wmr::RoundRect::BottomRect),
                    QSizeF(r.s(wmr::RoundRect::Width), r.s(wmr::RoundRect::Height)));
        return true;
    case META_ARC:
    case META_CHORD:
    case META_PIE: {
        // Arc records store the end point ahead of the start point; the calls below take start
        // first.
        const QPointF end = pt(r, wmr::ArcBox::YEndArc, wmr::ArcBox::XEndArc),
                      start = pt(r, wmr::ArcBox::YStartArc, wmr::ArcBox::XStartArc);
        const QRectF box = boxBrtl(r, wmr::ArcBox::BottomRect);
        if (r.function == META_ARC)
            p.arc(box, start, end);
        else if (r.function == META_CHORD)
            p.chord(box, start, end);
        else
            p.pie(box, start, end);
        return true;
    }
    case META_SETPIXEL:
        p.setPixel(pt(r, wmr::SetPixel::Y, wmr::SetPixel::X), colorRef(p, r.u32(wmr::SetPixel::ColorRef)));
        return true;
    case META_FLOODFILL:
    case META_EXTFLOODFILL:
        // Flood fills are not drawn; they count as played with a warning.
        p.warn(QStringLiteral("flood fill not supported"));
        return true;
    default:
        return false;
    }
}

// Clip rectangles and offsets change the context's clip directly. Region records look up a region
// object by index, and fill and frame also need a brush object.
bool decodeClipping(const Rec &r, const WmfContext &ctx, GdiContext &p)
{
    switch (r.function) {
    case META_EXCLUDECLIPRECT:
        p.excludeClipRect(boxBrtl(r, wmr::Box::BottomRect));
        return true;
    case META_INTERSECTCLIPRECT:
        p.intersectClipRect(boxBrtl(r, wmr::Box::BottomRect));
        return true;
    case META_OFFSETCLIPRGN:
        p.offsetClipRegion(pt(r, wmr::PointYX::Y, wmr::PointYX::X));
        return true;
    case META_SELECTCLIPREGION:
        selectClip(p, r.u(wmr::ObjectRecord::ObjectIndex), ctx);
        return true;

    case META_FILLREGION:
    case META_FRAMEREGION: {
        // Stored in reverse call order: FILLREGION brush, region; FRAMEREGION height,
        // width, brush, region (what GDI's own recorder writes and its player reads).
        const bool frame = r.function == META_FRAMEREGION;
        // Both functions have a zero table minimum, so the region index, the last field in each
        // layout, is checked here.
        if (!r.has(frame ? wmr::FrameRegion::Region + 1 : wmr::FillRegion::Region + 1))
            return tooShort(p, r);
        const int brushIndex = frame ? r.u(wmr::FrameRegion::Brush) : r.u(wmr::FillRegion::Brush);
        const int regionIndex = frame ? r.u(wmr::FrameRegion::Region) : r.u(wmr::FillRegion::Region);
        const GdiRegion *rgn = regionAt(p, regionIndex);
        const GdiObject *bo = p.object(brushIndex);
        // std::get_if yields null when the slot holds something other than a GdiBrush, and so does
        // an empty slot.
        const GdiBrush *brush = bo ? std::get_if<GdiBrush>(bo) : nullptr;
        // A missing region or brush skips the drawing with a warning; the record still counts as
        // played.
        if (!rgn || !brush) {
            p.warn(QStringLiteral("WMF region record at offset %1 names no region or brush").arg(r.offset));
            return true;
        }
        if (frame)
            p.frameRegion(rgn->region, *brush, r.s(wmr::FrameRegion::Width), r.s(wmr::FrameRegion::Height));
        else
            p.fillRegion(rgn->region, *brush);
        return true;
    }
    case META_PAINTREGION:
    case META_INVERTREGION: {
        // If the index does not name a region, nothing is drawn and no warning is given.
        if (const GdiRegion *rgn = regionAt(p, r.u(wmr::ObjectRecord::ObjectIndex))) {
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

// String bytes are packed two to a word and padded to a whole word. They are passed undecoded to
// textRecord along with the reference point, options, rectangle and per-character advances.
bool decodeText(const Rec &r, const WmfContext &, GdiContext &p)
{
    switch (r.function) {
    case META_TEXTOUT: {
        const int len = r.u(wmr::TextOut::StringLength);
        // The string takes (len + 1) / 2 words, and Y then X follow it. With len 5 the string
        // takes 3 words, Y sits at String + 3 and X at String + 4, so the record must hold String
        // + 5 words.
        const int after = wmr::TextOut::String + (len + 1) / 2;
        if (!r.has(after + 2))
            return tooShort(p, r);
        textRecord(p, pt(r, after, after + 1), r.at(wmr::TextOut::String), len, 0, QRectF(), {});
        return true;
    }
    case META_EXTTEXTOUT: {
        const QPointF ref = pt(r, wmr::ExtTextOut::Y, wmr::ExtTextOut::X);
        const int len = r.u(wmr::ExtTextOut::StringLength);
        const quint32 options = r.u(wmr::ExtTextOut::fwOpts);
        int w = wmr::ExtTextOut::StringNoRect;
        QRectF rect;
        // A four-word rectangle precedes the string only when ETO_OPAQUE or ETO_CLIPPED is set.
        // Otherwise the string starts earlier, at StringNoRect.
        if (options & (gdi::ETO_OPAQUE | gdi::ETO_CLIPPED)) {
            if (!r.has(wmr::ExtTextOut::String))
                return tooShort(p, r);
            // The rectangle is built from two corners: words 0 and 1, then words 2 and 3, of the
            // rectangle field.
            rect = QRectF(QPointF(r.s(wmr::ExtTextOut::Rectangle), r.s(wmr::ExtTextOut::Rectangle + 1)),
                          QPointF(r.s(wmr::ExtTextOut::Rectangle + 2), r.s(wmr::ExtTextOut::Rectangle + 3)));
            w = wmr::ExtTextOut::String;
        }
        // Computed in 64 bits, the len string bytes must fit inside the parameter bytes counted
        // from word w.
        if (qint64(w) * 2 + len > r.paramBytes)
            return tooShort(p, r);
        const char *text = r.at(w);
        w += (len + 1) / 2;
        QVector<double> dx;
        // Advances are optional: one signed word per character after the padded string. They are
        // used only when all len of them are present; otherwise dx stays empty.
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

// Bitmap records draw through stretchImage with source and destination rectangles and the raster
// operation. Records without a bitmap fall back to patBlt, and pixel decoding is skipped when the
// context does not draw pixels.
bool decodeBitmaps(const Rec &r, const WmfContext &ctx, GdiContext &p)
{
    switch (r.function) {
    case META_PATBLT:
        p.patBlt(QRectF(r.s(wmr::PatBlt::XLeft), r.s(wmr::PatBlt::YLeft), r.s(wmr::PatBlt::Width),
                        r.s(wmr::PatBlt::Height)),
                 r.u32(wmr::PatBlt::RasterOperation));
        return true;
    case META_BITBLT:
    case META_DIBBITBLT: {
        // noBitmap picks the shorter layout without source fields, which is played as a pattern
        // fill of the destination.
        if (noBitmap(r)) {
            if (!r.has(wmr::BitBltNoBitmap::End))
                return tooShort(p, r);
            p.patBlt(QRectF(r.s(wmr::BitBltNoBitmap::XDest), r.s(wmr::BitBltNoBitmap::YDest),
                            r.s(wmr::BitBltNoBitmap::Width), r.s(wmr::BitBltNoBitmap::Height)),
                     r.u32(wmr::BitBltNoBitmap::RasterOperation));
            return true;
        }
        if (!r.has(wmr::BitBlt::Target))
            return tooShort(p, r);
        const quint32 rop = r.u32(wmr::BitBlt::RasterOperation);
        // BitBlt has one width and height shared by source and destination, so the image is not
        // resized.
        const QRectF dest(r.s(wmr::BitBlt::XDest), r.s(wmr::BitBlt::YDest), r.s(wmr::BitBlt::Width),
                          r.s(wmr::BitBlt::Height));
        const QRectF source(r.s(wmr::BitBlt::XSrc), r.s(wmr::BitBlt::YSrc), r.s(wmr::BitBlt::Width),
                            r.s(wmr::BitBlt::Height));
        QRect part;
        // DIBBITBLT carries a DIB that blitDib decodes with RGB colour usage, and it may also set
        // part. BITBLT carries a device bitmap running from Target to the record's end, passed
        // through colourMono with the context. When the context draws no pixels, the image stays
        // null.
        const QImage img =
            r.function == META_DIBBITBLT
                ? blitDib(p, r, wmr::BitBlt::Target, dib::RgbColors, source, dest, &part)
            : p.drawsPixels()
                ? colourMono(
                      decodeBitmap16(r.at(wmr::BitBlt::Target), r.paramBytes - 2 * wmr::BitBlt::Target), p)
                : QImage();
        // A null image, whether from failed decoding or a context that draws no pixels, draws
        // nothing, but the record still counts as played.
        if (!img.isNull())
            p.stretchImage(img, source, dest, rop, part);
        return true;
    }
    case META_STRETCHBLT:
    case META_DIBSTRETCHBLT: {
        if (noBitmap(r)) {
            if (!r.has(wmr::StretchBltNoBitmap::End))
                return tooShort(p, r);
            p.patBlt(QRectF(r.s(wmr::StretchBltNoBitmap::XDest), r.s(wmr::StretchBltNoBitmap::YDest),
                            r.s(wmr::StretchBltNoBitmap::DestWidth),
                            r.s(wmr::StretchBltNoBitmap::DestHeight)),
                     r.u32(wmr::StretchBltNoBitmap::RasterOperation));
            return true;
        }
        // Unlike BitBlt, source and destination carry their own sizes here, so stretchImage may
        // scale the image.
        if (!r.has(wmr::StretchBlt::Target))
            return tooShort(p, r);
        const quint32 rop = r.u32(wmr::StretchBlt::RasterOperation);
        const QRectF source(r.s(wmr::StretchBlt::XSrc), r.s(wmr::StretchBlt::YSrc),
                            r.s(wmr::StretchBlt::SrcWidth), r.s(wmr::StretchBlt::SrcHeight));
        const QRectF dest(r.s(wmr::StretchBlt::XDest), r.s(wmr::StretchBlt::YDest),
                          r.s(wmr::StretchBlt::DestWidth), r.s(wmr::StretchBlt::DestHeight));
        QRect part;
        const QImage img = r.function == META_DIBSTRETCHBLT
                               ? blitDib(p, r, wmr::StretchBlt::Target, dib::RgbColors, source, dest, &part)
                           : p.drawsPixels()
                               ? colourMono(decodeBitmap16(r.at(wmr::StretchBlt::Target),
                                                           r.paramBytes - 2 * wmr::StretchBlt::Target),
                                            p)
                               : QImage();
        if (!img.isNull())
            p.stretchImage(img, source, dest, rop, part);
        return true;
    }
    case META_STRETCHDIB: {
        const quint32 rop = r.u32(wmr::StretchDib::RasterOperation);
        dib::Header h;
        // Nothing is drawn when the context draws no pixels or the DIB header cannot be read; the
        // record still counts as played.
        if (!p.drawsPixels() || !dibHeader(p, r, wmr::StretchDib::DIB, r.u(wmr::StretchDib::ColorUsage), &h))
            return true;
        // The source origin of a bottom-up DIB is its lower-left corner.
        const double srcH = r.s(wmr::StretchDib::SrcHeight), ySrc = r.s(wmr::StretchDib::YSrc);
        // Source Y in a bottom-up DIB counts from the bottom, so it is flipped to a top-based row.
        // With height 100, YSrc 10 and SrcHeight 20, the source starts at row 70.
        const double top = !h.topDown() ? h.absHeight() - ySrc - srcH : ySrc;
        const QRectF source(r.s(wmr::StretchDib::XSrc), top, r.s(wmr::StretchDib::SrcWidth), srcH);
        const QRectF dest(r.s(wmr::StretchDib::xDst), r.s(wmr::StretchDib::yDst),
                          r.s(wmr::StretchDib::DestWidth), r.s(wmr::StretchDib::DestHeight));
        QRect part;
        const QImage img =
            blitDib(p, r, wmr::StretchDib::DIB, r.u(wmr::StretchDib::ColorUsage), source, dest, &part);
        if (!img.isNull())
            p.stretchImage(img, source, dest, rop, part);
        return true;
    }
    case META_SETDIBTODEV: {
        const quint32 usage = r.u(wmr::SetDibToDev::ColorUsage);
        const int scanCount = r.u(wmr::SetDibToDev::ScanCount), startScan = r.u(wmr::SetDibToDev::StartScan);
        const double yDib = r.s(wmr::SetDibToDev::yDib), xDib = r.s(wmr::SetDibToDev::xDib),
                     height = r.s(wmr::SetDibToDev::Height), width = r.s(wmr::SetDibToDev::Width);
        if (!p.drawsPixels())
            return true;
        dib::Header h;
        if (!dibHeader(p, r, wmr::SetDibToDev::DIB, usage, &h))
            return true;
        const bool bottomUp = !h.topDown();
        // A band holds fewer scan lines than the header's height. It is treated as one only for a
        // non-core header with uncompressed or bitfield bits.
        const bool isBand = !h.core && scanCount > 0 && scanCount < h.absHeight() &&
                            (h.compression == dib::BiRgb || h.compression == dib::BiBitfields);
        // The bits hold scanCount rows from startScan up; the source origin is the lower-left corner.
        const double rowsHeld =
            scanCount > 0 ? std::min<double>(scanCount, double(h.absHeight())) : double(h.absHeight());
        // Bottom-up rows count up from startScan, so the top of the wanted part is measured from
        // the top of the rows held. With startScan 0, 100 rows held, yDib 10 and height 30, top is
        // 60. Top-down bits only subtract startScan.
        const double top = bottomUp ? (startScan + rowsHeld) - (yDib + height) : yDib - startScan;
        const QRectF source(xDib, top, width, height);
        // No stretching: the extent is in (natural) device pixels.
        const QTransform toNatural = p.logicalToDevice() * ctx.natural->inverted();
        const QPointF origin(r.s(wmr::SetDibToDev::xDest), r.s(wmr::SetDibToDev::yDest));
        // The far corner adds the pixel extent in natural space and maps back, so dest stays in
        // logical units like every other record.
        const QPointF far = toNatural.inverted().map(toNatural.map(origin) + QPointF(width, height));
        const QRectF dest(origin, far);
        QImage img;
        QRect part;
        if (isBand) {
            // A band: the bits hold scanCount rows only (no more pixels than bytes present).
            QByteArray band(r.at(wmr::SetDibToDev::DIB), int(r.paramBytes - 2 * wmr::SetDibToDev::DIB));
            // Byte 8 of an info header is its height. It is set to scanCount, negated for top-down
            // bits, so the decoder sizes the image to the rows the record actually holds.
            qToLittleEndian<qint32>(h.topDown() ? -scanCount : scanCount, band.data() + 8);
            dib::DecodeOptions opt;
            // Indexed colours are resolved through the palette currently selected in the context.
            opt.palette = selectedPalette(p);
            img = decodePackedDib(band.constData(), band.size(), usage, opt);
        } else {
            img = blitDib(p, r, wmr::SetDibToDev::DIB, usage, source, dest, &part);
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
