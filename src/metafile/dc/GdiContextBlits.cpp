// The EMF blits as their records carry them: each bitmap decoded only as far as it shows on
// the device, and not at all on a device that draws no pixels.
#include "dc/GdiContext.h"
#include "decode/EmfDecode.h"

#include <cmath>

namespace
{
// A blit's bitmap decoded only as far as source -> dest shows it on the device; *part says
// what the image holds. Null when nothing of it shows (or it is damaged: warned).
QImage readBlitBitmap(GdiContext &ops, BitmapRef *b, const QRectF &source, const QRectF &dest, bool keepAlpha,
                      QRect *part)
{
    if (!ops.drawsPixels() || !emfdecode::checkBitmap(ops, b))
        return {};
    QSize size;
    if (!ops.bitmapWindow(b->size(), source, dest, part, &size))
        return {};
    return emfdecode::decodeRef(ops, *b, keepAlpha, *part, size);
}
} // namespace

void GdiContext::stretchImage(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest, quint32 rop)
{
    BitmapRef b = bitmap;
    QRect part;
    const QImage img = readBlitBitmap(*this, &b, source, dest, false, &part);
    if (!img.isNull())
        stretchImage(img, source, dest, rop, part);
}

void GdiContext::alphaBlend(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest,
                            int constantAlpha, bool useSourceAlpha)
{
    BitmapRef b = bitmap;
    QRect part;
    const QImage img = readBlitBitmap(*this, &b, source, dest, useSourceAlpha, &part);
    if (!img.isNull())
        alphaBlend(img, source, dest, constantAlpha, useSourceAlpha, part);
}

void GdiContext::transparentBlt(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest,
                                QRgb transparent)
{
    BitmapRef b = bitmap;
    QRect part;
    const QImage img = readBlitBitmap(*this, &b, source, dest, false, &part);
    if (!img.isNull())
        transparentBlt(img, source, dest, transparent, part);
}

void GdiContext::maskBlt(const BitmapRef &bitmap, const BitmapRef &mask, const QPointF &maskOffset,
                         const QRectF &source, const QRectF &dest, quint32 foreRop)
{
    BitmapRef b = bitmap, m = mask;
    QRect part;
    const QImage img = readBlitBitmap(*this, &b, source, dest, false, &part);
    if (img.isNull())
        return;
    QImage maskImage;
    if (emfdecode::checkBitmap(*this, &m)) {
        // Decode the same window of the mask, so that the two images match pixel for pixel.
        const double ml = part.left() + maskOffset.x(), mt = part.top() + maskOffset.y();
        if (std::fabs(ml) < 1e9 && std::fabs(mt) < 1e9) {
            maskImage = emfdecode::decodeRef(
                *this, m, false, QRect(int(ml), int(mt), part.width(), part.height()), img.size());
        } else { // the mask lies nowhere near the source: nothing is on
            maskImage = QImage(img.size(), QImage::Format_RGB32);
            maskImage.fill(Qt::black);
        }
    }
    maskBlt(img, maskImage, source, dest, foreRop, part);
}

void GdiContext::stretchDIBits(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest, quint32 rop)
{
    dibBlit(bitmap, source, dest, rop, true);
}

void GdiContext::setDIBitsToDevice(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest)
{
    dibBlit(bitmap, source, dest, gdi::SRCCOPY, false);
}

void GdiContext::dibBlit(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest, quint32 rop,
                         bool stretch)
{
    BitmapRef b = bitmap;
    if (!drawsPixels() || !emfdecode::checkBitmap(*this, &b))
        return;
    // Source y counts from the bottom scan of the bitmap.
    double sy = b.size().height() - source.y() - source.height();
    if (stretch && sy < 0)
        sy = source.y();
    const QRectF src(source.x(), sy, source.width(), source.height());
    QRect part;
    QSize size;
    if (!bitmapWindow(b.size(), src, dest, &part, &size))
        return;
    const QImage img = emfdecode::decodeRef(*this, b, false, part, size);
    if (!img.isNull())
        stretchImage(img, src, dest, rop, part);
}

bool GdiContext::regionBrush(quint32 index, GdiBrush *brush)
{
    if (index & 0x80000000u) {
        *brush = stockBrush(int(index & 0x7FFFFFFF));
    } else if (const GdiObject *o = object(int(index)); o && std::holds_alternative<GdiBrush>(*o)) {
        *brush = std::get<GdiBrush>(*o);
    } else {
        warn(QStringLiteral("a region record names no brush"));
        return false;
    }
    return true;
}

void GdiContext::fillRegion(const QRegion &rgn, quint32 brush)
{
    GdiBrush b;
    if (regionBrush(brush, &b))
        fillRegion(rgn, b);
}

void GdiContext::frameRegion(const QRegion &rgn, quint32 brush, double w, double h)
{
    GdiBrush b;
    if (regionBrush(brush, &b))
        frameRegion(rgn, b, w, h);
}
