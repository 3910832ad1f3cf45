#include "EmfPlayer.h"

#include "CharsetText.h"
#include "EmfReader.h"
#include "EmfRecords.h"
#include "GdiPlayer.h"
#include "RegionBuilder.h"

#if __has_include("metafile/Dib.h")
#include "metafile/Dib.h"
#define QRP_HAVE_DIB 1
#endif

#include <QRegion>
#include <cmath>

namespace {
using enum emf::RecordType;

QColor colorRef(quint32 c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// Region data (RGNDATA) in its own units.
bool readRegion(EmfFields &f, qint64 off, qint64 size, QRegion *out)
{
    if (size < 32 || !f.has(off, size))
        return false;
    const quint32 count = f.u32(off + 8);
    if (qint64(count) * 16 > size - 32)
        return false;
    QVector<QRect> rects;
    rects.reserve(int(std::min<quint32>(count, 1u << 20)));
    for (quint32 i = 0; i < count; ++i) {
        const qint64 o = off + 32 + qint64(i) * 16;
        const int l = f.i32(o), t = f.i32(o + 4), r = f.i32(o + 8), b = f.i32(o + 12);
        if (r > l && b > t)
            rects.append(QRect(QPoint(l, t), QPoint(r - 1, b - 1)));
    }
    bool whole = true;
    *out = regionFromRects(rects, &whole);
    return f.ok() && whole;
}

QPolygonF readPoints(EmfFields &f, qint64 off, quint32 count, bool small)
{
    QPolygonF pts;
    const qint64 each = small ? 4 : 8;
    if (!f.need(off, qint64(count) * each))
        return pts;
    pts.reserve(int(count));
    for (quint32 i = 0; i < count; ++i)
        pts.append(small ? f.point16(off + i * each) : f.point(off + i * each));
    return pts;
}

#ifdef QRP_HAVE_DIB
// The bitmap fields of a record (offBmi, cbBmi, offBits, cbBits at offBmiField) and its header;
// false, with a warning when it is damaged, or when the record carries none.
struct BitmapRef {
    const char *bmi = nullptr, *bits = nullptr;
    qint64 cbBmi = 0, cbBits = 0;
    quint32 usage = 0;
    dib::Header header;
    QSize size() const { return QSize(header.width, int(header.absHeight())); }
};

bool bitmapRef(EmfFields &f, GdiPlayer &pl, qint64 offBmiField, qint64 usage, BitmapRef *out)
{
    const quint32 offBmi = f.u32(offBmiField), cbBmi = f.u32(offBmiField + 4);
    const quint32 offBits = f.u32(offBmiField + 8), cbBits = f.u32(offBmiField + 12);
    if (!f.ok() || cbBmi == 0)
        return false;
    if (!f.has(offBmi, cbBmi) || !f.has(offBits, cbBits)) {
        pl.warn(QStringLiteral("a bitmap lies outside its record"));
        return false;
    }
    out->bmi = f.data() + offBmi;
    out->cbBmi = cbBmi;
    out->bits = f.data() + offBits;
    out->cbBits = cbBits;
    out->usage = quint32(usage);
    QString err;
    if (!dib::parseHeader(out->bmi, cbBmi, out->usage, &out->header, &err)) {
        pl.warn(QStringLiteral("bitmap not drawn: %1").arg(err));
        return false;
    }
    return true;
}

// The bitmap, or the part of it that window names at its size; null (with a warning when
// it cannot be decoded).
QImage decodeRef(GdiPlayer &pl, const BitmapRef &b, bool keepAlpha, const QRect &part = QRect(),
                 const QSize &size = QSize())
{
    QString err;
    dib::DecodeOptions opt;
    opt.keepAlpha = keepAlpha;
    opt.part = part;
    opt.size = size;
    QVector<QRgb> pal;
    if (pl.dc().hasPalette) {
        pal = pl.dc().palette.colors;
        opt.palette = &pal;
    }
    QImage img = decodeDib(b.bmi, b.cbBmi, b.bits, b.cbBits, b.usage, opt, &err);
    if (img.isNull())
        pl.warn(QStringLiteral("bitmap not drawn: %1").arg(err));
    return img;
}

// A blit's bitmap decoded only as far as source -> dest shows it on the device; *part says
// what the image holds. Null when nothing of it shows.
QImage readBlitBitmap(GdiPlayer &pl, const BitmapRef &b, const QRectF &source, const QRectF &dest, bool keepAlpha,
                      QRect *part)
{
    QSize size;
    if (!pl.bitmapWindow(b.size(), source, dest, part, &size))
        return {};
    return decodeRef(pl, b, keepAlpha, *part, size);
}

// A pattern brush's tile: whole, or sampled down when it is absurdly large.
QImage readTile(GdiPlayer &pl, const BitmapRef &b)
{
    QSize size = b.size();
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > GdiPlayer::MaxTilePixels) {
        pl.warn(QStringLiteral("a brush bitmap of %1 x %2 pixels was sampled down").arg(size.width()).arg(size.height()));
        size.scale(1024, 1024, Qt::KeepAspectRatio);
    }
    return decodeRef(pl, b, false, QRect(QPoint(0, 0), b.size()), size.expandedTo(QSize(1, 1)));
}
#endif

// Gradient rectangles paint every pixel they cover, so one that later rectangles of the
// same record cover wholly cannot show: found back to front, against the pixels covered
// so far (kept while that stays a simple region).
std::vector<bool> hiddenGradientRects(EmfFields &f, const GdiPlayer &pl, qint64 io, quint32 count, qsizetype nVer)
{
    std::vector<bool> hidden(count, false);
    const QTransform t = pl.logicalToOutput();
    if (!qFuzzyIsNull(t.m12()) || !qFuzzyIsNull(t.m21()))
        return hidden;
    QRegion covered;
    for (quint32 i = count; i-- > 0;) {
        const quint32 a = f.u32(io + i * 8), b = f.u32(io + i * 8 + 4);
        if (a >= nVer || b >= nVer)
            continue;
        const QPointF p = f.point(36 + qint64(a) * 16), q = f.point(36 + qint64(b) * 16);
        const QRectF r = t.mapRect(QRectF(p, q).normalized()).intersected(QRectF(-1e8, -1e8, 2e8, 2e8));
        const QRect outer(QPoint(int(std::floor(r.left())), int(std::floor(r.top()))),
                          QPoint(int(std::ceil(r.right())) - 1, int(std::ceil(r.bottom())) - 1));
        if (!covered.isEmpty() && QRegion(outer).subtracted(covered).isEmpty()) {
            hidden[i] = true;
            continue;
        }
        const QRect inner(QPoint(int(std::ceil(r.left())), int(std::ceil(r.top()))),
                          QPoint(int(std::floor(r.right())) - 1, int(std::floor(r.bottom())) - 1));
        if (inner.isValid() && covered.rectCount() < 256)
            covered += inner;
    }
    return hidden;
}

QString readUtf16(EmfFields &f, qint64 off, quint32 chars)
{
    if (!f.need(off, qint64(chars) * 2))
        return {};
    QString s(qsizetype(chars), Qt::Uninitialized);
    for (quint32 i = 0; i < chars; ++i)
        s[qsizetype(i)] = QChar(qFromLittleEndian<quint16>(f.data() + off + 2 * i));
    return s;
}

// One EMRTEXT at off (ptlReference, nChars, offString, fOptions, rcl, offDx).
void playEmrText(EmfFields &f, qint64 off, bool wide, GdiPlayer &pl)
{
    const QPointF ref = f.point(off);
    const quint32 n = f.u32(off + 8), offString = f.u32(off + 12), options = f.u32(off + 16);
    QRectF rect;
    qint64 offDxField = off + 36;
    if (options & gdi::ETO_NO_RECT)
        offDxField = off + 20;
    else
        rect = f.rect(off + 20);
    const quint32 offDx = f.u32(offDxField);
    if (!f.ok())
        return;
    if (n > 1000000) {
        pl.warn(QStringLiteral("a text of %1 characters was refused").arg(n));
        return;
    }
    QString text;
    if (n > 0) {
        if (!f.has(offString, qint64(n) * (wide ? 2 : 1))) {
            pl.warn(QStringLiteral("a text record's string lies outside it"));
            return;
        }
        if (wide)
            text = readUtf16(f, offString, n);
        else
            text = pl.decodeText(QByteArray(f.data() + offString, qsizetype(n)));
        if (options & gdi::ETO_GLYPH_INDEX)
            text.clear();   // glyph indices of a font we do not have: nothing sensible to draw
    }
    QVector<double> dx;
    const int per = (options & gdi::ETO_PDY) ? 2 : 1;
    if (offDx != 0 && n > 0 && f.has(offDx, qint64(n) * 4 * per)) {
        dx.resize(qsizetype(n) * per);
        for (qsizetype i = 0; i < dx.size(); ++i)
            dx[i] = qFromLittleEndian<qint32>(f.data() + offDx + 4 * i);
    }
    if (!wide && n > 0 && !(options & gdi::ETO_GLYPH_INDEX) && !(options & gdi::ETO_PDY)) {
        // Double-byte and other code pages: one character may take two bytes and their advances.
        CharsetText decoded;
        if (decodeCharsetText(QByteArray(f.data() + offString, qsizetype(n)), pl.dc().font.charset,
                              pl.dc().font.face, dx, &decoded)) {
            text = decoded.text;
            dx = decoded.dx;
        }
    }
    if (!wide && !dx.isEmpty() && dx.size() != text.size() * per)
        dx.clear();
    pl.textOut(ref, text, options, rect, dx);
}

GdiPen readExtPen(EmfFields &f, GdiPlayer &pl)
{
    GdiPen p;
    p.extended = true;
    p.style = int(f.u32(28));
    p.width = f.u32(32);
    const quint32 brushStyle = f.u32(36);
    p.color = colorRef(f.u32(40));
    const quint32 entries = f.u32(48);
    if (brushStyle == gdi::BS_NULL)
        p.style = (p.style & ~gdi::PS_STYLE_MASK) | gdi::PS_NULL;
    if (entries > 0 && entries <= 64 && f.has(52, qint64(entries) * 4))
        for (quint32 i = 0; i < entries; ++i)
            p.userStyle.append(f.u32(52 + 4 * i));
    Q_UNUSED(pl);
    return p;
}

QTransform readXform(EmfFields &f, qint64 off)
{
    return QTransform(f.f32(off), f.f32(off + 4), f.f32(off + 8), f.f32(off + 12), f.f32(off + 16), f.f32(off + 20));
}

bool finiteXform(const QTransform &t)
{
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) && std::isfinite(t.m22())
        && std::isfinite(t.dx()) && std::isfinite(t.dy());
}
} // namespace

QTransform emfDeviceTransform(const Metafile &mf, const QRectF &target)
{
    const QRect fr = mf.frame();
    const QSize px = mf.referencePixels(), mm = mf.referenceMillimeters();
    double l, t, r, b;
    if (px.width() > 0 && px.height() > 0 && mm.width() > 0 && mm.height() > 0 && fr.right() != fr.left()
        && fr.bottom() != fr.top()) {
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
    if (r == l || b == t)
        return QTransform::fromTranslate(target.left(), target.top());
    const double sx = target.width() / (r - l), sy = target.height() / (b - t);
    return QTransform(sx, 0, 0, sy, target.left() - l * sx, target.top() - t * sy);
}

void playEmfRecords(const QByteArray &emf, GdiPlayer &pl)
{
    using namespace gdi;
    EmfReader reader(emf);
    EmfReader::Record rec;
    PlayResult &res = pl.result();
    while (reader.next(&rec)) {
        ++res.records;
        EmfFields f(rec.data, rec.size);
        bool known = true;
        switch (rec.type) {
        case EMR_HEADER: {
            const quint16 handles = f.u16(56);
            pl.setTableSize(handles);
            break;
        }
        case EMR_EOF: break;

        // ---- mapping
        case EMR_SETMAPMODE: pl.setMapMode(int(f.u32(8))); break;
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
            if (f.ok() && finiteXform(t))
                pl.setWorldTransform(t);
            break;
        }
        case EMR_MODIFYWORLDTRANSFORM: {
            const QTransform t = readXform(f, 8);
            const quint32 mode = f.u32(32);
            if (f.ok() && finiteXform(t))
                pl.modifyWorldTransform(t, int(mode));
            break;
        }
        case EMR_SAVEDC: pl.saveDC(); break;
        case EMR_RESTOREDC: {
            const qint32 i = f.i32(8);
            if (f.ok())
                pl.restoreDC(i);
            break;
        }

        // ---- attributes
        case EMR_SETBKMODE: pl.setBkMode(int(f.u32(8))); break;
        case EMR_SETPOLYFILLMODE: pl.setPolyFillMode(int(f.u32(8))); break;
        case EMR_SETROP2: pl.setRop2(int(f.u32(8))); break;
        case EMR_SETSTRETCHBLTMODE: pl.setStretchMode(int(f.u32(8))); break;
        case EMR_SETTEXTALIGN: pl.setTextAlign(f.u32(8)); break;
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
        case EMR_SETARCDIRECTION: pl.setArcDirection(int(f.u32(8))); break;
        case EMR_SETMITERLIMIT: {
            const quint32 v = f.u32(8);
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
        case EMR_PIXELFORMAT: break;

        // ---- objects
        case EMR_CREATEPEN: {
            const quint32 ih = f.u32(8);
            GdiPen p;
            p.style = int(f.u32(12));
            p.width = f.i32(16);
            p.color = colorRef(f.u32(24));
            if (f.ok())
                pl.createObject(int(ih), p);
            break;
        }
        case EMR_EXTCREATEPEN: {
            const quint32 ih = f.u32(8);
            GdiPen p = readExtPen(f, pl);
            if (f.ok())
                pl.createObject(int(ih), p);
            break;
        }
        case EMR_CREATEBRUSHINDIRECT: {
            const quint32 ih = f.u32(8);
            GdiBrush b;
            b.style = int(f.u32(12));
            b.color = colorRef(f.u32(16));
            b.hatch = int(f.u32(20));
            if (b.style != BS_SOLID && b.style != BS_NULL && b.style != BS_HATCHED)
                b.style = BS_SOLID;
            if (f.ok())
                pl.createObject(int(ih), b);
            break;
        }
        case EMR_CREATEMONOBRUSH:
        case EMR_CREATEDIBPATTERNBRUSHPT: {
            const quint32 ih = f.u32(8), usage = f.u32(12);
            if (!f.ok())
                break;
            GdiBrush b;
            b.style = BS_DIBPATTERNPT;
            b.color = Qt::black;
#ifdef QRP_HAVE_DIB
            // The text collector draws no pixels: no tile to decode.
            BitmapRef ref;
            if (pl.drawsPixels() && bitmapRef(f, pl, 16, usage, &ref))
                b.pattern = readTile(pl, ref);
            b.monochrome = rec.type == EMR_CREATEMONOBRUSH;
            if (b.pattern.isNull())
                b.style = BS_SOLID;
#else
            Q_UNUSED(usage);
            b.style = BS_SOLID;
            b.color = QColor(0x80, 0x80, 0x80);
#endif
            pl.createObject(int(ih), b);
            break;
        }
        case EMR_EXTCREATEFONTINDIRECTW: {
            const quint32 ih = f.u32(8);
            GdiFont ft;
            ft.height = f.i32(12);
            ft.width = f.i32(16);
            ft.escapement = f.i32(20);
            ft.orientation = f.i32(24);
            ft.weight = f.i32(28);
            ft.italic = f.u8(32);
            ft.underline = f.u8(33);
            ft.strikeOut = f.u8(34);
            ft.charset = f.u8(35);
            ft.pitchAndFamily = f.u8(39);
            if (!f.ok())
                break;
            QString face;
            for (int i = 0; i < 32 && f.has(40 + 2 * i, 2); ++i) {
                const quint16 c = f.u16(40 + 2 * i);
                if (c == 0)
                    break;
                face.append(QChar(c));
            }
            ft.face = face;
            pl.createObject(int(ih), ft);
            break;
        }
        case EMR_CREATEPALETTE: {
            const quint32 ih = f.u32(8);
            const quint16 count = f.u16(14);
            GdiPalette p;
            if (f.ok() && f.has(16, qint64(count) * 4))
                for (int i = 0; i < count; ++i) {
                    const qint64 o = 16 + 4 * i;
                    p.colors.append(qRgb(f.u8(o), f.u8(o + 1), f.u8(o + 2)));
                }
            if (f.ok())
                pl.createObject(int(ih), p);
            break;
        }
        case EMR_SELECTOBJECT:
        case EMR_SELECTPALETTE: {
            const quint32 ih = f.u32(8);
            if (!f.ok())
                break;
            if (ih & 0x80000000u)
                pl.selectStockObject(int(ih & 0x7FFFFFFF));
            else
                pl.selectObject(int(ih));
            break;
        }
        case EMR_DELETEOBJECT: {
            const quint32 ih = f.u32(8);
            if (f.ok() && !(ih & 0x80000000u))
                pl.deleteObject(int(ih));
            break;
        }

        // ---- drawing
        case EMR_MOVETOEX: {
            const QPointF p = f.point(8);
            if (f.ok())
                pl.moveTo(p);
            break;
        }
        case EMR_LINETO: {
            const QPointF p = f.point(8);
            if (f.ok())
                pl.lineTo(p);
            break;
        }
        case EMR_POLYBEZIER:
        case EMR_POLYGON:
        case EMR_POLYLINE:
        case EMR_POLYBEZIERTO:
        case EMR_POLYLINETO:
        case EMR_POLYBEZIER16:
        case EMR_POLYGON16:
        case EMR_POLYLINE16:
        case EMR_POLYBEZIERTO16:
        case EMR_POLYLINETO16: {
            const bool small = rec.type >= EMR_POLYBEZIER16;
            const quint32 count = f.u32(24);
            if (!f.ok())
                break;
            if (count > MaxPoints) {
                pl.warn(QStringLiteral("a record with %1 points was refused").arg(count));
                break;
            }
            const QPolygonF pts = readPoints(f, 28, count, small);
            if (!f.ok())
                break;
            switch (small ? rec.type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : rec.type) {
            case EMR_POLYBEZIER: pl.polyBezier(pts); break;
            case EMR_POLYGON: pl.polygon(pts); break;
            case EMR_POLYLINE: pl.polyline(pts); break;
            case EMR_POLYBEZIERTO: pl.polyBezierTo(pts); break;
            case EMR_POLYLINETO: pl.polylineTo(pts); break;
            }
            break;
        }
        case EMR_POLYPOLYLINE:
        case EMR_POLYPOLYGON:
        case EMR_POLYPOLYLINE16:
        case EMR_POLYPOLYGON16: {
            const bool small = rec.type >= EMR_POLYPOLYLINE16;
            const quint32 nPolys = f.u32(24), total = f.u32(28);
            if (!f.ok())
                break;
            if (total > MaxPoints || nPolys > MaxPoints || !f.has(32, qint64(nPolys) * 4)) {
                pl.warn(QStringLiteral("a poly-polygon record was refused"));
                break;
            }
            const qint64 ptsOff = 32 + qint64(nPolys) * 4;
            const QPolygonF all = readPoints(f, ptsOff, total, small);
            if (!f.ok())
                break;
            QVector<QPolygonF> polys;
            qint64 at = 0;
            for (quint32 i = 0; i < nPolys; ++i) {
                const quint32 c = f.u32(32 + 4 * i);
                if (at + c > all.size()) {
                    pl.warn(QStringLiteral("a poly-polygon's counts exceed its points"));
                    break;
                }
                polys.append(all.mid(at, c));
                at += c;
            }
            if (rec.type == EMR_POLYPOLYLINE || rec.type == EMR_POLYPOLYLINE16)
                pl.polyPolyline(polys);
            else
                pl.polyPolygon(polys);
            break;
        }
        case EMR_POLYDRAW:
        case EMR_POLYDRAW16: {
            const bool small = rec.type == EMR_POLYDRAW16;
            const quint32 count = f.u32(24);
            if (!f.ok() || count > MaxPoints)
                break;
            const QPolygonF pts = readPoints(f, 28, count, small);
            const qint64 typesOff = 28 + qint64(count) * (small ? 4 : 8);
            if (!f.ok() || !f.has(typesOff, count))
                break;
            QVector<quint8> types(static_cast<qsizetype>(count));
            for (quint32 i = 0; i < count; ++i)
                types[qsizetype(i)] = quint8(f.data()[typesOff + i]);
            pl.polyDraw(pts, types);
            break;
        }
        case EMR_RECTANGLE:
        case EMR_ELLIPSE: {
            const QRectF r = f.rect(8);
            if (!f.ok())
                break;
            if (rec.type == EMR_RECTANGLE)
                pl.rectangle(r);
            else
                pl.ellipse(r);
            break;
        }
        case EMR_ROUNDRECT: {
            const QRectF r = f.rect(8);
            const QSizeF c(f.i32(24), f.i32(28));
            if (f.ok())
                pl.roundRect(r, c);
            break;
        }
        case EMR_ARC:
        case EMR_ARCTO:
        case EMR_CHORD:
        case EMR_PIE: {
            const QRectF r = f.rect(8);
            const QPointF s = f.point(24), e = f.point(32);
            if (!f.ok())
                break;
            if (rec.type == EMR_ARC)
                pl.arc(r, s, e);
            else if (rec.type == EMR_ARCTO)
                pl.arcTo(r, s, e);
            else if (rec.type == EMR_CHORD)
                pl.chord(r, s, e);
            else
                pl.pie(r, s, e);
            break;
        }
        case EMR_ANGLEARC: {
            const QPointF c = f.point(8);
            const quint32 r = f.u32(16);
            const float a = f.f32(20), s = f.f32(24);
            if (f.ok())
                pl.angleArc(c, r, a, s);
            break;
        }
        case EMR_SETPIXELV: {
            const QPointF p = f.point(8);
            const quint32 c = f.u32(16);
            if (f.ok())
                pl.setPixel(p, colorRef(c));
            break;
        }

        // ---- paths
        case EMR_BEGINPATH: pl.beginPath(); break;
        case EMR_ENDPATH: pl.endPath(); break;
        case EMR_CLOSEFIGURE: pl.closeFigure(); break;
        case EMR_ABORTPATH: pl.abortPath(); break;
        case EMR_FILLPATH: pl.fillPath(); break;
        case EMR_STROKEPATH: pl.strokePath(); break;
        case EMR_STROKEANDFILLPATH: pl.strokeAndFillPath(); break;
        case EMR_FLATTENPATH: pl.flattenPath(); break;
        case EMR_WIDENPATH: pl.widenPath(); break;
        case EMR_SELECTCLIPPATH: pl.selectClipPath(int(f.u32(8))); break;

        // ---- clipping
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
            const quint32 cb = f.u32(8), mode = f.u32(12);
            if (!f.ok())
                break;
            if (cb == 0 || rec.size <= 16) {
                if (mode == RGN_COPY)
                    pl.selectClipRegion(nullptr, RGN_COPY);
                break;
            }
            QRegion rg;
            if (!readRegion(f, 16, cb, &rg)) {
                pl.warn(QStringLiteral("a damaged clip region was ignored"));
                break;
            }
            pl.selectClipRegion(&rg, int(mode));
            break;
        }
        case EMR_SETMETARGN: pl.setMetaRegion(); break;

        // ---- regions
        case EMR_FILLRGN:
        case EMR_FRAMERGN: {
            const quint32 cb = f.u32(24), ih = f.u32(28);
            const bool frame = rec.type == EMR_FRAMERGN;
            const double w = frame ? f.i32(32) : 0, h = frame ? f.i32(36) : 0;
            QRegion rg;
            if (!f.ok() || !readRegion(f, frame ? 40 : 32, cb, &rg)) {
                pl.warn(QStringLiteral("a damaged region was ignored"));
                break;
            }
            GdiBrush brush;
            if (ih & 0x80000000u) {
                const GdiBrush keep = pl.dc().brush;
                pl.selectStockObject(int(ih & 0x7FFFFFFF));
                brush = pl.dc().brush;
                pl.dc().brush = keep;
            } else if (const GdiObject *o = pl.object(int(ih)); o && std::holds_alternative<GdiBrush>(*o)) {
                brush = std::get<GdiBrush>(*o);
            } else {
                pl.warn(QStringLiteral("a region record names no brush"));
                break;
            }
            if (frame)
                pl.frameRegion(rg, brush, w, h);
            else
                pl.fillRegion(rg, brush);
            break;
        }
        case EMR_INVERTRGN:
        case EMR_PAINTRGN: {
            const quint32 cb = f.u32(24);
            QRegion rg;
            if (!f.ok() || !readRegion(f, 28, cb, &rg)) {
                pl.warn(QStringLiteral("a damaged region was ignored"));
                break;
            }
            if (rec.type == EMR_INVERTRGN)
                pl.invertRegion(rg);
            else
                pl.paintRegion(rg);
            break;
        }

        // ---- text
        case EMR_EXTTEXTOUTA:
        case EMR_EXTTEXTOUTW: {
            const quint32 mode = f.u32(24);
            if (!f.ok())
                break;
            // The text record carries the graphics mode it was written in (EMF has no
            // record of its own for it): it decides whether the world transform turns glyphs.
            const int keep = pl.dc().graphicsMode;
            pl.setGraphicsMode(int(mode));
            playEmrText(f, 36, rec.type == EMR_EXTTEXTOUTW, pl);
            pl.setGraphicsMode(keep);
            break;
        }
        case EMR_POLYTEXTOUTA:
        case EMR_POLYTEXTOUTW: {
            const quint32 mode = f.u32(24), count = f.u32(36);
            if (!f.ok() || !f.has(40, qint64(count) * 40))
                break;
            const int keep = pl.dc().graphicsMode;
            pl.setGraphicsMode(int(mode));
            for (quint32 i = 0; i < count && f.ok(); ++i)
                playEmrText(f, 40 + qint64(i) * 40, rec.type == EMR_POLYTEXTOUTW, pl);
            pl.setGraphicsMode(keep);
            break;
        }
        case EMR_SMALLTEXTOUT: {
            const QPointF ref = f.point(8);
            const quint32 n = f.u32(16), options = f.u32(20);
            if (!f.ok() || n > 1000000)
                break;
            QRectF rect;
            qint64 off = 36;
            if (!(options & ETO_NO_RECT)) {
                rect = f.rect(36);
                off = 52;
            }
            const bool small = options & 0x200;   // ETO_SMALL_CHARS
            QString text;
            if (small) {
                if (f.has(off, n))
                    text = pl.decodeText(QByteArray(f.data() + off, qsizetype(n)));
            } else {
                text = readUtf16(f, off, n);
            }
            if (f.ok())
                pl.textOut(ref, text, options & ~0x200u, rect, {});
            break;
        }

        // ---- bitmaps
        case EMR_BITBLT:
        case EMR_STRETCHBLT:
        case EMR_MASKBLT:
        case EMR_ALPHABLEND:
        case EMR_TRANSPARENTBLT: {
            const double x = f.i32(24), y = f.i32(28), cx = f.i32(32), cy = f.i32(36);
            const quint32 rop = f.u32(40);
            const double xs = f.i32(44), ys = f.i32(48);
            const quint32 usage = f.u32(80), cbBmi = f.u32(88);
            if (!f.ok())
                break;
            const QRectF dest(x, y, cx, cy);
            if (cbBmi == 0) {
                pl.patBlt(dest, rec.type == EMR_MASKBLT ? ((rop >> 8) & 0xFF0000) | 0x0021 : rop);
                break;
            }
#ifdef QRP_HAVE_DIB
            double cxs = cx, cys = cy;
            if (rec.type == EMR_STRETCHBLT || rec.type == EMR_ALPHABLEND || rec.type == EMR_TRANSPARENTBLT) {
                cxs = f.i32(100);
                cys = f.i32(104);
            }
            const bool srcAlpha = rec.type == EMR_ALPHABLEND && ((rop >> 24) & 0x01);
            const QRectF src(xs, ys, cxs, cys);
            BitmapRef ref;
            if (!pl.drawsPixels() || !bitmapRef(f, pl, 84, usage, &ref))
                break;
            QRect part;
            QImage img = readBlitBitmap(pl, ref, src, dest, srcAlpha, &part);
            if (img.isNull() || !f.ok())
                break;
            if (rec.type == EMR_ALPHABLEND)
                pl.alphaBlend(img, src, dest, int((rop >> 16) & 0xFF), srcAlpha, part);
            else if (rec.type == EMR_TRANSPARENTBLT)
                pl.transparentBlt(img, src, dest, colorRef(rop).rgb(), part);
            else if (rec.type == EMR_MASKBLT) {
                // The foreground ROP where the mask is 1 is the low ROP3 of the ROP4; without a
                // mask bitmap the foreground applies everywhere.
                const quint32 fore = (rop & 0x00FFFFFF);
                const quint32 usageMask = f.u32(108), cbMask = f.u32(116);
                BitmapRef maskRef;
                QImage mask;
                if (cbMask && bitmapRef(f, pl, 112, usageMask, &maskRef)) {
                    // The mask's pixel (xMask, yMask) lies under the source's (xSrc, ySrc): decode
                    // the same window of it, so that the two images match pixel for pixel.
                    const double dx = double(f.i32(100)) - xs, dy = double(f.i32(104)) - ys;
                    const double ml = part.left() + dx, mt = part.top() + dy;
                    if (std::fabs(ml) < 1e9 && std::fabs(mt) < 1e9) {
                        mask = decodeRef(pl, maskRef, false, QRect(int(ml), int(mt), part.width(), part.height()),
                                         img.size());
                    } else {   // the mask lies nowhere near the source: nothing is on
                        mask = QImage(img.size(), QImage::Format_RGB32);
                        mask.fill(Qt::black);
                    }
                }
                pl.maskBlt(img, mask, src, dest, fore, part);
            } else
                pl.stretchImage(img, src, dest, rop, part);
#else
            Q_UNUSED(xs);
            Q_UNUSED(ys);
            Q_UNUSED(usage);
#endif
            break;
        }
        case EMR_STRETCHDIBITS:
        case EMR_SETDIBITSTODEVICE: {
            const double x = f.i32(24), y = f.i32(28), xs = f.i32(32), ys = f.i32(36);
            const double cxs = f.i32(40), cys = f.i32(44);
            const bool stretch = rec.type == EMR_STRETCHDIBITS;
            const quint32 usage = f.u32(64);
            const quint32 rop = stretch ? f.u32(68) : SRCCOPY;
            const double cx = stretch ? f.i32(72) : cxs, cy = stretch ? f.i32(76) : cys;
            if (!f.ok())
                break;
#ifdef QRP_HAVE_DIB
            BitmapRef ref;
            if (!pl.drawsPixels() || !bitmapRef(f, pl, 48, usage, &ref))
                break;
            const double bitmapHeight = ref.size().height();
            // Source y counts from the bottom scan of the bitmap.
            double sy = bitmapHeight - ys - cys;
            if (stretch && sy < 0)
                sy = ys;
            const QRectF src(xs, sy, cxs, cys), dest(x, y, cx, cy);
            QRect part;
            const QImage img = readBlitBitmap(pl, ref, src, dest, false, &part);
            if (!img.isNull())
                pl.stretchImage(img, src, dest, rop, part);
#else
            Q_UNUSED(x);
            Q_UNUSED(y);
            Q_UNUSED(xs);
            Q_UNUSED(ys);
            Q_UNUSED(usage);
            Q_UNUSED(rop);
            Q_UNUSED(cx);
            Q_UNUSED(cy);
#endif
            break;
        }
        case EMR_GRADIENTFILL: {
            const quint32 nVer = f.u32(24), nTri = f.u32(28), mode = f.u32(32);
            if (!f.ok() || nVer > 100000 || nTri > 100000 || !f.has(36, qint64(nVer) * 16))
                break;
            if (!pl.drawsPixels())
                break;   // no text in it
            const QRectF deviceArea = pl.device().bounds();
            struct V {
                QPointF p;
                QColor c;
            };
            QVector<V> vs;
            for (quint32 i = 0; i < nVer; ++i) {
                const qint64 o = 36 + qint64(i) * 16;
                vs.append({f.point(o), QColor(f.u16(o + 8) >> 8, f.u16(o + 10) >> 8, f.u16(o + 12) >> 8)});
            }
            const qint64 io = 36 + qint64(nVer) * 16;
            if (mode <= 1) {   // GRADIENT_FILL_RECT_H / _V, drawn as bands
                const quint32 nRect = quint32(std::clamp<qint64>((qint64(f.size()) - io) / 8, 0, nTri));
                const std::vector<bool> hidden = hiddenGradientRects(f, pl, io, nRect, vs.size());
                for (quint32 i = 0; i < nRect; ++i) {
                    const quint32 a = f.u32(io + i * 8), b = f.u32(io + i * 8 + 4);
                    if (a >= nVer || b >= nVer || hidden[i])
                        continue;
                    const QRectF r = QRectF(vs[a].p, vs[b].p).normalized();
                    // No more bands than output pixels across the rectangle, none off the device.
                    const QRectF outRect = pl.logicalToOutput().mapRect(r);
                    if (deviceArea.width() > 0 && deviceArea.height() > 0 && !outRect.intersects(deviceArea))
                        continue;
                    const double across = mode == 0 ? outRect.width() : outRect.height();
                    const int bands = int(std::clamp(std::ceil(across), 1.0, 64.0));
                    const GdiBrush keep = pl.dc().brush;
                    const int keepPen = pl.dc().pen.style;
                    pl.dc().pen.style = PS_NULL;
                    for (int k = 0; k < bands; ++k) {
                        const double t0 = double(k) / bands, t1 = double(k + 1) / bands, tm = (t0 + t1) / 2;
                        const QColor &c0 = vs[a].c, &c1 = vs[b].c;
                        const QColor c(int(c0.red() + (c1.red() - c0.red()) * tm),
                                       int(c0.green() + (c1.green() - c0.green()) * tm),
                                       int(c0.blue() + (c1.blue() - c0.blue()) * tm));
                        pl.dc().brush = GdiPlayer::solidBrush(c);
                        QRectF band = mode == 0 ? QRectF(QPointF(r.left() + r.width() * t0, r.top()),
                                                         QPointF(r.left() + r.width() * t1, r.bottom()))
                                                : QRectF(QPointF(r.left(), r.top() + r.height() * t0),
                                                         QPointF(r.right(), r.top() + r.height() * t1));
                        pl.patBlt(band, PATCOPY);
                    }
                    pl.dc().brush = keep;
                    pl.dc().pen.style = keepPen;
                }
            } else {   // triangles: flat, in the mean colour
                for (quint32 i = 0; i < nTri && f.has(io + i * 12, 12); ++i) {
                    const quint32 a = f.u32(io + i * 12), b = f.u32(io + i * 12 + 4), c = f.u32(io + i * 12 + 8);
                    if (a >= nVer || b >= nVer || c >= nVer)
                        continue;
                    const GdiBrush keep = pl.dc().brush;
                    const int keepPen = pl.dc().pen.style;
                    pl.dc().pen.style = PS_NULL;
                    pl.dc().brush = GdiPlayer::solidBrush(
                        QColor((vs[a].c.red() + vs[b].c.red() + vs[c].c.red()) / 3,
                               (vs[a].c.green() + vs[b].c.green() + vs[c].c.green()) / 3,
                               (vs[a].c.blue() + vs[b].c.blue() + vs[c].c.blue()) / 3));
                    pl.polygon(QPolygonF({vs[a].p, vs[b].p, vs[c].p}));
                    pl.dc().brush = keep;
                    pl.dc().pen.style = keepPen;
                }
            }
            break;
        }
        case EMR_EXTFLOODFILL:
        case EMR_PLGBLT:
        case EMR_GLSRECORD:
        case EMR_GLSBOUNDEDRECORD:
        case EMR_DRAWESCAPE:
        case EMR_EXTESCAPE:
        case EMR_NAMEDESCAPE:
        default: known = false; break;
        }
        if (!known)
            ++res.unknownRecords;
        else if (!f.ok())
            pl.warn(QStringLiteral("record %1 is too short for its fields; skipped").arg(rec.type));
    }
    if (reader.damaged()) {
        res.truncated = true;
        pl.warn(reader.error());
    }
}
