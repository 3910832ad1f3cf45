/*
 * Turns decoded bitmap images into drawing on the device. Raster operations become image
 * operations or pattern fills, and colour keys, masks and constant alpha are built into the
 * image's alpha channel. Each image path ends in placeImage, which rescales source coordinates
 * into the image's own pixels and hands off to drawImageRect. bitmapWindow runs before decoding:
 * it picks the bitmap pixels a blit can show and the size worth decoding them at. Its part
 * rectangle must then come back into these methods unchanged, so placeImage can translate the
 * source to match. Nothing is drawn while m_graphics is unset.
 */
#include "dc/GdiContext.h"
#include "gdi/GdiContextSupport.h"

#include <cmath>

using namespace gdisupport;

// ---------------------------------------------------------------- bitmaps

void GdiContext::patBlt(const QRectF &dest, quint32 rop)
{
    using namespace gdi;
    if (!m_graphics)
        return;
    // The destination as an output path, shared by every fill case below.
    const QPainterPath p = outputRect(dest);
    DeviceBrush b;
    // Only black, white, destination invert, the no-op code and pattern XOR get their own
    // handling; every other code fills with the current brush.
    switch (rop) {
    case BLACKNESS:
        b.color = Qt::black;
        m_device.fillPath(p, b, R2_COPYPEN);
        break;
    case WHITENESS:
        b.color = Qt::white;
        m_device.fillPath(p, b, R2_COPYPEN);
        break;
    case DSTINVERT:
        m_device.invertPath(p);
        break;
    // This code leaves the destination as it is, so nothing is drawn.
    case 0x00AA0029:
        break; // D: nothing
    case PATINVERT:
        // When deviceBrush gives no usable brush, the fill is skipped and nothing is drawn.
        if (deviceBrush(m_dc.brush, &b))
            m_device.fillPath(p, b, R2_XORPEN);
        break;
    default:
        if (deviceBrush(m_dc.brush, &b))
            m_device.fillPath(p, b, R2_COPYPEN);
        break;
    }
}

void GdiContext::stretchImage(const QImage &image, const QRectF &source, const QRectF &dest, quint32 rop,
                              const QRect &part)
{
    using namespace gdi;
    if (!m_graphics || image.isNull())
        return;
    // Source ROPs map to an ImageOp. Pattern-only ROPs go to patBlt and ignore the image. Any
    // unknown code falls back to a plain copy.
    ImageOp op = ImageOp::Copy;
    switch (rop) {
    case SRCCOPY:
        op = ImageOp::Copy;
        break;
    case SRCAND:
        op = ImageOp::And;
        break;
    case SRCPAINT:
        op = ImageOp::Or;
        break;
    case SRCINVERT:
        op = ImageOp::Xor;
        break;
    case SRCERASE:
        op = ImageOp::AndNotDest;
        break;
    case NOTSRCCOPY:
        op = ImageOp::NotCopy;
        break;
    case MERGEPAINT:
        op = ImageOp::NotOr;
        break;
    // These ignore the source, so patBlt fills dest and the image is never used.
    case BLACKNESS:
    case WHITENESS:
    case DSTINVERT:
    case PATCOPY:
    case PATINVERT:
    case PATPAINT:
    case 0x00AA0029:
        patBlt(dest, rop);
        return;
    case 0x00B8074A:   // PSDPxax: pattern where the source is black
    case 0x00E20746: { // DSPDxax: pattern where the source is white
        DeviceBrush b;
        if (!deviceBrush(m_dc.brush, &b))
            return;
        // A pixel whose gray is at least 128 counts as white. Pixels on the chosen side become the
        // opaque brush colour and all others fully transparent, so AlphaOver paints the brush only
        // there. E.g. gray 200 gives the brush colour under the where-white code and transparency
        // under the other.
        const bool whereWhite = rop == 0x00E20746;
        QImage mask = image.convertToFormat(QImage::Format_ARGB32);
        const QRgb c = b.color.rgb();
        for (int yy = 0; yy < mask.height(); ++yy) {
            QRgb *row = reinterpret_cast<QRgb *>(mask.scanLine(yy));
            for (int xx = 0; xx < mask.width(); ++xx) {
                const bool white = qGray(row[xx]) >= 128;
                row[xx] = (white == whereWhite) ? (c | 0xFF000000u) : 0u;
            }
        }
        placeImage(mask, source, dest, ImageOp::AlphaOver, part);
        return;
    }
    default:
        op = ImageOp::Copy;
        break;
    }
    placeImage(image, source, dest, op, part);
}

void GdiContext::placeImage(const QImage &image, const QRectF &source, const QRectF &dest, ImageOp op,
                            const QRect &part)
{
    // A negative source extent mirrors like a negative destination extent.
    QRectF src = source, dst = dest;
    if (!normalizeBlit(&src, &dst))
        return;
    // An empty part means the image is the whole bitmap at full size, so source is already in
    // image pixels.
    if (!part.isEmpty()) {
        // The image holds part of the bitmap, maybe at a lower resolution: source in its pixels.
        const double kx = double(image.width()) / part.width(), ky = double(image.height()) / part.height();
        // E.g. part (100,50) sized 400x200 decoded into a 200x100 image gives kx = ky = 0.5;
        // source left 300 becomes (300-100)*0.5 = 100.
        src = QRectF((src.left() - part.left()) * kx, (src.top() - part.top()) * ky, src.width() * kx,
                     src.height() * ky);
    }
    drawImageRect(image, src, dst, op);
}

QTransform GdiContext::imageToOutput(const QRectF &source, const QRectF &dest) const
{
    // Three destination corners in output space define an affine map from source pixels. u is the
    // output step per source pixel along x, v along y, and o is where source (0,0) lands. E.g.
    // source left 10, width 20 onto output x 100..140 gives u.x = 2 and o.x = 100 - 2*10 = 80, so
    // source x 10 lands at 100.
    QPointF p0, p1, p2;
    // Aligned mappings send the corners through toOut, as the clip code does for aligned
    // rectangles; others use the full m_toOutput transform.
    if (axisAligned()) {
        p0 = toOut(dest.topLeft());
        p1 = toOut(QPointF(dest.right(), dest.top()));
        p2 = toOut(QPointF(dest.left(), dest.bottom()));
    } else {
        p0 = m_toOutput.map(dest.topLeft());
        p1 = m_toOutput.map(QPointF(dest.right(), dest.top()));
        p2 = m_toOutput.map(QPointF(dest.left(), dest.bottom()));
    }
    const QPointF u = (p1 - p0) / source.width(), v = (p2 - p0) / source.height();
    const QPointF o = p0 - u * source.left() - v * source.top();
    return QTransform(u.x(), u.y(), v.x(), v.y(), o.x(), o.y());
}

void GdiContext::drawImageRect(const QImage &image, const QRectF &source, const QRectF &dest, ImageOp op)
{
    // Smooth scaling is requested only when the stretch mode is HALFTONE.
    m_device.drawImage(image, source, imageToOutput(source, dest), op, m_dc.stretchMode == gdi::HALFTONE);
}

// Returns false when nothing would show. The visible part is the source, cut to the bitmap and to
// the device bounds mapped back into bitmap pixels, then widened by one pixel. Its decoded size
// shrinks toward the output size when the output is smaller than the bitmap.
bool GdiContext::bitmapWindow(const QSize &bitmap, const QRectF &source, const QRectF &dest, QRect *part,
                              QSize *size) const
{
    if (!m_images || bitmap.isEmpty())
        return false;
    QRectF src = source, dst = dest;
    if (!normalizeBlit(&src, &dst))
        return false;
    const QTransform t = imageToOutput(src, dst);
    bool invertible = false;
    const QTransform inv = t.inverted(&invertible);
    // A singular or non-finite map cannot be mapped back into bitmap pixels, so the blit is
    // dropped.
    if (!invertible || !std::isfinite(t.m11() + t.m12() + t.m21() + t.m22() + t.dx() + t.dy()))
        return false;
    QRectF visible = src.intersected(QRectF(QPointF(0, 0), QSizeF(bitmap)));
    const QRectF out = m_device.bounds();
    // Empty device bounds are taken as unknown, and no cut is made for them.
    if (out.width() > 0 && out.height() > 0)
        visible = visible.intersected(inv.mapRect(out));
    if (visible.isEmpty())
        return false;
    // A pixel of margin for smooth scaling at the edges.
    const QRect p = outerPixels(visible.adjusted(-1, -1, 1, 1)).intersected(QRect(QPoint(0, 0), bitmap));
    if (p.isEmpty())
        return false;
    // Output pixels per bitmap pixel along each axis of the bitmap.
    const double sx = std::hypot(t.m11(), t.m12()), sy = std::hypot(t.m21(), t.m22());
    // When shrinking, one extra pixel keeps the edge: 1000 bitmap pixels at 0.25 output pixels
    // each give ceil(250)+1 = 251.
    double w = sx >= 1 ? p.width() : std::ceil(p.width() * sx) + 1;
    double h = sy >= 1 ? p.height() : std::ceil(p.height() * sy) + 1;
    // An output of unknown bounds far bigger than any screen: keep the decoded image sane.
    constexpr double kMaxPixels = 64.0 * 1024 * 1024;
    // Both sides shrink by the same factor. E.g. 16384 x 16384 is four times the limit, k = 0.5,
    // giving 8192 x 8192.
    if (w * h > kMaxPixels) {
        const double k = std::sqrt(kMaxPixels / (w * h));
        w = std::max(1.0, std::floor(w * k));
        h = std::max(1.0, std::floor(h * k));
    }
    *part = p;
    *size = QSize(int(std::min<double>(w, p.width())), int(std::min<double>(h, p.height())));
    return true;
}

void GdiContext::alphaBlend(QImage image, const QRectF &source, const QRectF &dest, int constantAlpha,
                            bool useSourceAlpha, const QRect &part)
{
    if (!m_graphics || image.isNull())
        return;
    // Without source alpha, the RGB32 step discards alpha so every pixel is opaque before it
    // becomes premultiplied.
    image = image.convertToFormat(useSourceAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32)
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // All four premultiplied channels scale alike, which keeps them premultiplied. E.g. a = 128
    // turns (255,255,255,255) into (128,128,128,128).
    if (constantAlpha < 255) {
        const int a = std::clamp(constantAlpha, 0, 255);
        for (int yy = 0; yy < image.height(); ++yy) {
            QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(yy));
            for (int xx = 0; xx < image.width(); ++xx) {
                const QRgb p = row[xx];
                row[xx] =
                    qRgba(qRed(p) * a / 255, qGreen(p) * a / 255, qBlue(p) * a / 255, qAlpha(p) * a / 255);
            }
        }
    }
    placeImage(image, source, dest, ImageOp::AlphaOver, part);
}

void GdiContext::transparentBlt(const QImage &image, const QRectF &source, const QRectF &dest,
                                QRgb transparent, const QRect &part)
{
    if (!m_graphics || image.isNull())
        return;
    QImage img = image.convertToFormat(QImage::Format_ARGB32);
    // Only the RGB bits are compared. Matching pixels become fully transparent, and all others are
    // forced opaque whatever alpha they had.
    const QRgb key = transparent & 0xFFFFFF;
    for (int yy = 0; yy < img.height(); ++yy) {
        QRgb *row = reinterpret_cast<QRgb *>(img.scanLine(yy));
        for (int xx = 0; xx < img.width(); ++xx)
            if ((row[xx] & 0xFFFFFF) == key)
                row[xx] = 0;
            else
                row[xx] |= 0xFF000000u;
    }
    placeImage(img, source, dest, ImageOp::AlphaOver, part);
}

// MASKBLT: the foreground ROP where the mask is 1, nothing where it is 0; without a
// mask the foreground applies everywhere. mask covers the same bitmap pixels as image.
void GdiContext::maskBlt(const QImage &image, const QImage &mask, const QRectF &source, const QRectF &dest,
                         quint32 foreRop, const QRect &part)
{
    if (!m_graphics || image.isNull())
        return;
    // Without a mask, the foreground ROP applies everywhere.
    if (mask.isNull()) {
        stretchImage(image, source, dest, foreRop, part);
        return;
    }
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    // Pixels beyond the mask's extent count as mask 0 and are cleared. Inside it, a mask gray
    // below 128 clears the pixel; the others keep their colour and alpha.
    const int h = std::min(out.height(), mask.height()), w = std::min(out.width(), mask.width());
    for (int yy = 0; yy < out.height(); ++yy) {
        QRgb *row = reinterpret_cast<QRgb *>(out.scanLine(yy));
        const QRgb *m = yy < h ? reinterpret_cast<const QRgb *>(mask.constScanLine(yy)) : nullptr;
        for (int xx = 0; xx < out.width(); ++xx)
            if (!m || xx >= w || qGray(m[xx]) < 128)
                row[xx] = 0;
    }
    placeImage(out, source, dest, ImageOp::AlphaOver, part);
}
