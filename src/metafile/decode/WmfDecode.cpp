#include "decode/WmfDecode.h"

#include "gdi/RegionBuilder.h"
#include "platform/Cp1251.h"
#include "text/CharsetText.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

namespace wmfdecode
{

// A COLORREF; PALETTEINDEX values look up the selected palette (or the default one).
QColor colorRef(const GdiContext &p, quint32 c)
{
    if ((c >> 24) == 1) {
        const QVector<QRgb> &pal = (p.dc().hasPalette && !p.dc().palette.colors.isEmpty())
                                       ? p.dc().palette.colors
                                       : dib::defaultPalette();
        const int i = int(c & 0xFFFF);
        return QColor(pal[i < pal.size() ? i : 0]);
    }
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Four words bottom, right, top, left (the order WMF stores rectangles in).
QRectF boxBrtl(const Rec &r, int i)
{
    return QRectF(QPointF(r.s(i + 3), r.s(i + 2)), QPointF(r.s(i + 1), r.s(i)));
}

// count points as x,y pairs starting at word i; false when they are not all there.
bool points(const Rec &r, int i, int count, QPolygonF *out)
{
    if (count < 0 || !r.has(i + 2 * count))
        return false;
    out->resize(count);
    for (int k = 0; k < count; ++k)
        (*out)[k] = QPointF(r.s(i + 2 * k), r.s(i + 2 * k + 1));
    return true;
}

const QVector<QRgb> *selectedPalette(const GdiContext &p)
{
    return p.dc().hasPalette && !p.dc().palette.colors.isEmpty() ? &p.dc().palette.colors : nullptr;
}

QImage packedDib(GdiContext &p, const Rec &r, int word, quint32 usage, const QRect &part, const QSize &size)
{
    dib::DecodeOptions opt;
    opt.palette = selectedPalette(p);
    opt.part = part;
    opt.size = size;
    QString error;
    const QImage img = decodePackedDib(r.at(word), r.paramBytes - qint64(word) * 2, usage, opt, &error);
    if (img.isNull())
        p.warn(QStringLiteral("WMF record 0x%1 at offset %2: %3")
                   .arg(r.function, 0, 16)
                   .arg(r.offset)
                   .arg(error));
    return img;
}

// The header of the packed DIB at word; false (with a warning) when there is none to read.
bool dibHeader(GdiContext &p, const Rec &r, int word, quint32 usage, dib::Header *h)
{
    QString error;
    if (r.paramBytes > qint64(word) * 2 &&
        dib::parseHeader(r.at(word), r.paramBytes - qint64(word) * 2, usage, h, &error))
        return true;
    p.warn(
        QStringLiteral("WMF record 0x%1 at offset %2: %3").arg(r.function, 0, 16).arg(r.offset).arg(error));
    return false;
}

// A blit's packed DIB decoded only as far as source -> dest shows it; *part says what the
// image holds. Null when nothing of it shows (or the device draws no pixels).
QImage blitDib(GdiContext &p, const Rec &r, int word, quint32 usage, const QRectF &source, const QRectF &dest,
               QRect *part)
{
    dib::Header h;
    QSize size;
    if (!p.drawsPixels() || !dibHeader(p, r, word, usage, &h) ||
        !p.bitmapWindow(QSize(h.width, int(h.absHeight())), source, dest, part, &size))
        return {};
    return packedDib(p, r, word, usage, *part, size);
}

// A pattern brush's tile: whole, or sampled down when it is absurdly large.
QImage tileDib(GdiContext &p, const Rec &r, int word, quint32 usage)
{
    dib::Header h;
    if (!p.drawsPixels() || !dibHeader(p, r, word, usage, &h))
        return {};
    const QSize whole(h.width, int(h.absHeight()));
    QSize size = whole;
    if (qint64(whole.width()) * whole.height() > GdiContext::MaxTilePixels) {
        p.warn(QStringLiteral("a brush bitmap of %1 x %2 pixels was sampled down")
                   .arg(whole.width())
                   .arg(whole.height()));
        size.scale(1024, 1024, Qt::KeepAspectRatio);
    }
    return packedDib(p, r, word, usage, QRect(QPoint(0, 0), whole), size.expandedTo(QSize(1, 1)));
}

// A monochrome device bitmap blitted onto a colour surface takes the text colour
// for 0 bits and the background colour for 1 bits.
QImage colourMono(const QImage &mono, const GdiContext &p)
{
    if (mono.format() != QImage::Format_Mono)
        return mono;
    QImage img = mono;
    img.setColor(0, p.dc().textColor.rgb());
    img.setColor(1, p.dc().bkColor.rgb());
    return img.convertToFormat(QImage::Format_RGB32);
}

void addObject(GdiContext &p, const GdiObject &object)
{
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
    const qint64 n = std::min<qint64>(32, r.paramBytes - byteOffset);
    const char *s = r.params + byteOffset;
    const qint64 len = qint64(qstrnlen(s, size_t(n)));
    return decodeFaceName(QString::fromLatin1(s, len), charset);
}

// CREATEREGION: a Region object of scans, each a band of [left, right) spans.
bool readRegion(const Rec &r, QRegion *out)
{
    if (!r.has(wmr::CreateRegion::aScans))
        return false;
    const int scans = r.u(wmr::CreateRegion::ScanCount);
    int w = wmr::CreateRegion::aScans;
    QVector<QRect> rects;
    for (int s = 0; s < scans; ++s) {
        if (!r.has(w + 3))
            return false;
        const int count = r.u(w + wmr::RegionScan::Count);
        const int top = r.s(w + wmr::RegionScan::Top), bottom = r.s(w + wmr::RegionScan::Bottom);
        if (!r.has(w + wmr::RegionScan::ScanLines + count + 1))
            return false;
        for (int k = 0; k + 1 < count; k += 2) {
            const int left = r.s(w + wmr::RegionScan::ScanLines + k),
                      right = r.s(w + wmr::RegionScan::ScanLines + 1 + k);
            if (right > left && bottom > top)
                rects.append(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
        }
        w += wmr::RegionScan::ScanLines + count + 1; // count, top, bottom, spans, count again
    }
    bool whole = true;
    *out = regionFromRects(rects, &whole);
    return whole;
}

const GdiRegion *regionAt(const GdiContext &p, int index)
{
    const GdiObject *o = p.object(index);
    return o ? std::get_if<GdiRegion>(o) : nullptr;
}

// A region selected for clipping is taken in device units, as GDI does.
void selectClip(GdiContext &p, int index, const WmfContext &ctx)
{
    if (const GdiRegion *g = regionAt(p, index)) {
        const QRegion device = ctx.natural->map(g->region);
        p.selectClipRegion(&device, gdi::RGN_COPY);
    } else {
        p.selectClipRegion(nullptr, gdi::RGN_COPY);
    }
}

// Blits: the record forms without a bitmap are pattern operations.

bool tooShort(GdiContext &p, const Rec &r)
{
    p.warn(QStringLiteral("WMF record 0x%1 at offset %2 is too short").arg(r.function, 0, 16).arg(r.offset));
    return true;
}

void textRecord(GdiContext &p, const QPointF &ref, const char *bytes, int len, quint32 options,
                const QRectF &rect, const QVector<double> &dx)
{
    const QByteArray raw(bytes, len);
    CharsetText decoded;
    if (decodeCharsetText(raw, p.dc().font.charset, p.dc().font.face, dx, &decoded)) {
        p.textOut(ref, decoded.text, options, rect, decoded.dx);
        return;
    }
    const QString text = p.decodeText(raw);
    // Dx holds one advance per byte; a decoder that joined bytes would leave them unmatched.
    p.textOut(ref, text, options, rect, dx.size() == text.size() ? dx : QVector<double>());
}

} // namespace wmfdecode
