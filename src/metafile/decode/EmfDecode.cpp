/*
 * Reads EMF record fields through EmfFields, whose has/need checks keep each read inside the
 * record and whose ok() reports any read that failed, and turns them into Qt values or
 * GdiOperations calls. Bitmaps go through three steps: locateBitmap finds the BITMAPINFO and bits,
 * checkBitmap warns about and parses the header, and decodeRef or readTile decodes the pixels.
 * playEmrText turns an EMRTEXT into text and advances, and then calls ops.textOut.
 * hiddenGradientRects works out which gradient rectangles later ones paint over, and the rest read
 * pens and transforms.
 */
#include "decode/EmfDecode.h"

#include "gdi/GdiContextSupport.h"
#include "gdi/RegionBuilder.h"
#include "text/CharsetText.h"
#include "text/FontResolver.h"

#include <cmath>

namespace emfdecode
{

// Region data (RGNDATA) in its own units.
bool readRegion(EmfFields &f, qint64 off, qint64 size, QRegion *out)
{
    // The size must cover the RGNDATA header before the count is read.
    if (size < emr::RgnData::buffer || !f.has(off, size))
        return false;
    const quint32 count = f.u32(off + emr::RgnData::nCount);
    // Each rectangle takes 16 bytes and the product is computed in 64 bits; a count of 3 needs 48
    // bytes after the header.
    if (qint64(count) * 16 > size - emr::RgnData::buffer)
        return false;
    QVector<QRect> rects;
    // The reservation is capped at 2^20 entries; more rectangles still append.
    rects.reserve(int(std::min<quint32>(count, 1u << 20)));
    for (quint32 i = 0; i < count; ++i) {
        const qint64 o = off + emr::RgnData::buffer + qint64(i) * 16;
        const int l = f.i32(o), t = f.i32(o + 4), r = f.i32(o + 8), b = f.i32(o + 12);
        // Empty or inverted rectangles are dropped, and the exclusive right and bottom edges
        // become QRect's inclusive ones: l = 0, r = 10 gives x from 0 to 9, ten pixels wide.
        if (r > l && b > t)
            rects.append(QRect(QPoint(l, t), QPoint(r - 1, b - 1)));
    }
    bool whole = true;
    *out = regionFromRects(rects, &whole);
    // Also false when regionFromRects clears whole.
    return f.ok() && whole;
}

QPolygonF readPoints(EmfFields &f, qint64 off, quint32 count, bool small)
{
    QPolygonF pts;
    const qint64 each = small ? 4 : 8;
    // The whole array is checked once, so a short record gives an empty polygon; 16-bit points
    // take 4 bytes each and full ones take 8.
    if (!f.need(off, qint64(count) * each))
        return pts;
    pts.reserve(int(count));
    for (quint32 i = 0; i < count; ++i)
        pts.append(small ? f.point16(off + i * each) : f.point(off + i * each));
    return pts;
}

BitmapRef locateBitmap(EmfFields &f, qint64 offBmiField, qint64 usage)
{
    BitmapRef out;
    const quint32 offBmi = f.u32(offBmiField + emr::BitmapFields::offBmi),
                  cbBmi = f.u32(offBmiField + emr::BitmapFields::cbBmi);
    const quint32 offBits = f.u32(offBmiField + emr::BitmapFields::offBits),
                  cbBits = f.u32(offBmiField + emr::BitmapFields::cbBits);
    // Without a BITMAPINFO size the reference is returned as constructed.
    if (!f.ok() || cbBmi == 0)
        return out;
    // Marked Outside until both ranges are confirmed inside the record.
    out.state = BitmapRef::Outside;
    if (!f.has(offBmi, cbBmi) || !f.has(offBits, cbBits))
        return out;
    out.state = BitmapRef::Inside;
    // These point into the record's buffer, so the reference is usable only while that buffer
    // lives.
    out.bmi = f.data() + offBmi;
    out.cbBmi = cbBmi;
    out.bits = f.data() + offBits;
    out.cbBits = cbBits;
    out.usage = quint32(usage);
    return out;
}

bool checkBitmap(GdiOperations &ops, BitmapRef *b)
{
    if (b->state == BitmapRef::None)
        return false;
    if (b->state == BitmapRef::Outside) {
        ops.warn(QStringLiteral("a bitmap lies outside its record"));
        return false;
    }
    QString err;
    if (!dib::parseHeader(b->bmi, b->cbBmi, b->usage, &b->header, &err)) {
        ops.warn(QStringLiteral("bitmap not drawn: %1").arg(err));
        return false;
    }
    return true;
}

// The bitmap, or the part of it that window names at its size; null (with a warning when
// it cannot be decoded).
QImage decodeRef(GdiOperations &ops, const BitmapRef &b, bool keepAlpha, const QRect &part, const QSize &size)
{
    QString err;
    dib::DecodeOptions opt;
    opt.keepAlpha = keepAlpha;
    opt.part = part;
    opt.size = size;
    QVector<QRgb> pal;
    // opt.palette points at the local copy, which lives through the decodeDib call.
    if (ops.dc().hasPalette) {
        pal = ops.dc().palette.colors;
        opt.palette = &pal;
    }
    QImage img = decodeDib(b.bmi, b.cbBmi, b.bits, b.cbBits, b.usage, opt, &err);
    if (img.isNull())
        ops.warn(QStringLiteral("bitmap not drawn: %1").arg(err));
    return img;
}

// A pattern brush's tile: whole, or sampled down when it is absurdly large.
QImage readTile(GdiOperations &ops, const BitmapRef &b)
{
    QSize size = b.size();
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > GdiOperations::MaxTilePixels) {
        ops.warn(QStringLiteral("a brush bitmap of %1 x %2 pixels was sampled down")
                     .arg(size.width())
                     .arg(size.height()));
        // The size is fitted into 1024 x 1024 keeping the aspect ratio, so 4000 x 2000 becomes
        // 1024 x 512; at 100000 x 1 the height comes out 0, and expandedTo below raises it to 1.
        size.scale(1024, 1024, Qt::KeepAspectRatio);
    }
    return decodeRef(ops, b, false, QRect(QPoint(0, 0), b.size()), size.expandedTo(QSize(1, 1)));
}

// Gradient rectangles paint every pixel they cover, so one that later rectangles of the
// same record cover wholly cannot show: found back to front, against the pixels covered
// so far (kept while that stays a simple region). The pixels are those the bands fill:
// the corners mapped and rounded as the device context rounds them, edges between pixels too.
std::vector<bool> hiddenGradientRects(EmfFields &f, const GdiOperations &ops, qint64 io, quint32 count,
                                      qsizetype nVer)
{
    std::vector<bool> hidden(count, false);
    const QTransform t = ops.logicalToOutput();
    // Under rotation or shear the painted areas are not axis-aligned rectangles, so nothing is
    // marked hidden.
    if (!qFuzzyIsNull(t.m12()) || !qFuzzyIsNull(t.m21()))
        return hidden;
    QRegion covered;
    // Back to front, so each rectangle is tested against those drawn after it.
    for (quint32 i = count; i-- > 0;) {
        // Each GRADIENT_RECT holds two 4-byte vertex indices; a rectangle with an index out of
        // range is neither hidden nor used as cover.
        const quint32 a = f.u32(io + i * 8), b = f.u32(io + i * 8 + 4);
        if (a >= nVer || b >= nVer)
            continue;
        const QRectF r = QRectF(f.point(emr::GradientFill::aVer + qint64(a) * emr::TriVertex::size),
                                f.point(emr::GradientFill::aVer + qint64(b) * emr::TriVertex::size))
                             .normalized();
        const QPointF p = t.map(r.topLeft()), q = t.map(r.bottomRight());
        // Edges are rounded to device pixels and the right and bottom ones are exclusive: corners
        // at 0.4 and 10.6 round to 0 and 11, which paints pixels 0 to 10.
        const double x0 = gdisupport::rnd(std::min(p.x(), q.x())),
                     x1 = gdisupport::rnd(std::max(p.x(), q.x()));
        const double y0 = gdisupport::rnd(std::min(p.y(), q.y())),
                     y1 = gdisupport::rnd(std::max(p.y(), q.y()));
        if (!(x0 > -1e8 && x1 < 1e8 && y0 > -1e8 && y1 < 1e8))
            continue; // far off any device: drawn (and clipped) as it is
        const QRect painted(QPoint(int(x0), int(y0)), QPoint(int(x1) - 1, int(y1) - 1));
        // A rectangle that paints no pixel is hidden too.
        if (!painted.isValid() || (!covered.isEmpty() && QRegion(painted).subtracted(covered).isEmpty())) {
            hidden[i] = true;
            continue;
        }
        // Cover grows only while it holds fewer than 256 rectangles, which keeps the subtraction
        // cheap; rectangles after that are still tested but no longer added.
        if (covered.rectCount() < 256)
            covered += painted;
    }
    return hidden;
}

QString readUtf16(EmfFields &f, qint64 off, quint32 chars)
{
    // A string that does not fit gives an empty result.
    if (!f.need(off, qint64(chars) * 2))
        return {};
    QString s(qsizetype(chars), Qt::Uninitialized);
    for (quint32 i = 0; i < chars; ++i)
        s[qsizetype(i)] = QChar(le::u16(f.data() + off + 2 * i));
    return s;
}

// One EMRTEXT at off (ptlReference, nChars, offString, fOptions, rcl, offDx).
void playEmrText(EmfFields &f, qint64 off, bool wide, GdiOperations &ops)
{
    const QPointF ref = f.point(off + emr::EmrText::ptlReference);
    const quint32 n = f.u32(off + emr::EmrText::nChars), offString = f.u32(off + emr::EmrText::offString),
                  options = f.u32(off + emr::EmrText::fOptions);
    QRectF rect;
    qint64 offDxField = off + emr::EmrText::offDx;
    // Records with ETO_NO_RECT leave out rcl, so offDx sits at another offset.
    if (options & gdi::ETO_NO_RECT)
        offDxField = off + emr::EmrText::offDxNoRect;
    else
        rect = f.rect(off + emr::EmrText::rcl);
    const quint32 offDx = f.u32(offDxField);
    if (!f.ok())
        return;
    // Longer texts are refused outright.
    if (n > 1000000) {
        ops.warn(QStringLiteral("a text of %1 characters was refused").arg(n));
        return;
    }
    QString text;
    if (n > 0) {
        if (!f.has(offString, qint64(n) * (wide ? 2 : 1))) {
            ops.warn(QStringLiteral("a text record's string lies outside it"));
            return;
        }
        if (wide)
            text = readUtf16(f, offString, n);
        else
            text = ops.decodeText(QByteArray(f.data() + offString, qsizetype(n)));
        if (options & gdi::ETO_GLYPH_INDEX)
            text.clear(); // glyph indices of a font we do not have: nothing sensible to draw
    }
    QVector<double> dx;
    const int per = (options & gdi::ETO_PDY) ? 2 : 1;
    // The advances are read only when the whole array lies in the record; with ETO_PDY each
    // character has an x and a y value.
    if (offDx != 0 && n > 0 && f.has(offDx, qint64(n) * 4 * per)) {
        dx.resize(qsizetype(n) * per);
        for (qsizetype i = 0; i < dx.size(); ++i)
            dx[i] = le::i32(f.data() + offDx + 4 * i);
    }
    // The record's raw bytes and advances are kept before any symbol or charset remapping.
    const TextRecord written{
        wide, n > 0 ? QByteArrayView(f.data() + offString, qsizetype(n) * (wide ? 2 : 1)) : QByteArrayView(),
        dx};
    // A symbol font's codes as drawn; a character outside the first plane takes two units.
    if (wide && !text.isEmpty())
        text = symbolText(text, fontmap::symbolFontOf(ops.dc().font), ops.dc().font.face, &dx,
                          options & gdi::ETO_PDY);
    // Text and advances are replaced only when decodeCharsetText succeeds; otherwise the code-page
    // decoding above stands.
    if (!wide && n > 0 && !(options & gdi::ETO_GLYPH_INDEX) && !(options & gdi::ETO_PDY)) {
        // Double-byte and other code pages: one character may take two bytes and their advances.
        CharsetText decoded;
        if (decodeCharsetText(QByteArray(f.data() + offString, qsizetype(n)), ops.dc().font.charset,
                              ops.dc().font.face, dx, &decoded)) {
            text = decoded.text;
            dx = decoded.dx;
        }
    }
    // Narrow text whose advances no longer match its characters (counting pairs with ETO_PDY) is
    // drawn with the font's advances instead.
    if (!wide && !dx.isEmpty() && dx.size() != text.size() * per)
        dx.clear();
    ops.textOut(ref, text, options, rect, dx, written);
}

GdiPen readExtPen(EmfFields &f, GdiOperations &ops)
{
    GdiPen p;
    p.extended = true;
    // The fields are read at fixed offsets from the start of the record.
    p.style = int(f.u32(emr::ExtCreatePen::elpPenStyle));
    p.width = f.u32(emr::ExtCreatePen::elpWidth);
    const quint32 brushStyle = f.u32(emr::ExtCreatePen::elpBrushStyle);
    p.color = colorRef(f.u32(emr::ExtCreatePen::elpColor));
    const quint32 entries = f.u32(emr::ExtCreatePen::elpNumEntries);
    // A null brush turns the pen's line style into PS_NULL and keeps its other style bits.
    if (brushStyle == gdi::BS_NULL)
        p.style = (p.style & ~gdi::PS_STYLE_MASK) | gdi::PS_NULL;
    // Custom dash entries are read only when there are 1 to 64 of them and they all lie in the
    // record; otherwise userStyle stays empty.
    if (entries > 0 && entries <= 64 && f.has(emr::ExtCreatePen::elpStyleEntry, qint64(entries) * 4))
        for (quint32 i = 0; i < entries; ++i)
            p.userStyle.append(f.u32(emr::ExtCreatePen::elpStyleEntry + 4 * i));
    Q_UNUSED(ops);
    return p;
}

QTransform readXform(EmfFields &f, qint64 off)
{
    using X = emr::XForm;
    return QTransform(f.f32(off + X::eM11), f.f32(off + X::eM12), f.f32(off + X::eM21), f.f32(off + X::eM22),
                      f.f32(off + X::eDx), f.f32(off + X::eDy));
}

bool finiteXform(const QTransform &t)
{
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) &&
           std::isfinite(t.m22()) && std::isfinite(t.dx()) && std::isfinite(t.dy());
}

} // namespace emfdecode
