/*
 * Plays the bitmap records (the blits, the DIB records and gradient fills) by reading their fields
 * at fixed byte offsets and passing rectangles, ROP codes and located bitmaps to GdiOperations.
 * Bitmaps are found through locateBitmap from the offset where their fields begin, and gradient
 * vertices and meshes are read only as far as the record holds them. Any other record type returns
 * false, so the interpreter counts it as unknown.
 */
#include "EmfDecode.h"

#include "RegionBuilder.h"

#include <cmath>

namespace emfdecode
{

// Field offsets count from the record's start, type and size words included; the interpreter has
// already checked that the fixed fields up to each type's minimum size are present.
bool decodeBitmaps(const EmfReader::Record &rec, EmfFields &f, GdiOperations &pl)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_MASKBLT:
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT: {
        const double x = f.i32(24), y = f.i32(28), cx = f.i32(32), cy = f.i32(36);
        const quint32 rop = f.u32(40);
        const double xs = f.i32(44), ys = f.i32(48);
        const quint32 usage = f.u32(80), cbBmi = f.u32(88);
        const QRectF dest(x, y, cx, cy);
        if (cbBmi == 0) {
            // With no source bitmap the blit is a pattern blit. For MASKBLT the ROP4's high byte
            // becomes the ROP3 byte: rop 0xF0CC0020 gives (0x00F0CC00 & 0xFF0000) | 0x21 =
            // 0x00F00021.
            pl.patBlt(dest, rec.type == EMR_MASKBLT ? ((rop >> 8) & 0xFF0000) | 0x0021 : rop);
            break;
        }
        // BITBLT and MASKBLT copy at the destination's size; the three stretching blits read their
        // own source size at 100 and 104.
        double cxs = cx, cys = cy;
        if (rec.type == EMR_STRETCHBLT || rec.type == EMR_ALPHABLEND || rec.type == EMR_TRANSPARENTBLT) {
            cxs = f.i32(100);
            cys = f.i32(104);
        }
        // The blend function sits in the rop word: bits 16 to 23 hold the constant alpha and bit
        // 24 asks for the source's alpha, so 0x01FF0000 gives 255 with source alpha.
        const bool srcAlpha = rec.type == EMR_ALPHABLEND && ((rop >> 24) & 0x01);
        const QRectF src(xs, ys, cxs, cys);
        // If any read ran past the record, stop before locating the bitmap; the interpreter then
        // reports the record as too short.
        if (!f.ok())
            break;
        const BitmapRef ref = locateBitmap(f, 84, usage);
        if (rec.type == EMR_ALPHABLEND)
            pl.alphaBlend(ref, src, dest, int((rop >> 16) & 0xFF), srcAlpha);
        else if (rec.type == EMR_TRANSPARENTBLT)
            pl.transparentBlt(ref, src, dest, colorRef(rop).rgb());
        else if (rec.type == EMR_MASKBLT) {
            // The foreground ROP where the mask is 1 is the low ROP3 of the ROP4; without a
            // mask bitmap the foreground applies everywhere. The mask's pixel (xMask, yMask)
            // lies under the source's (xSrc, ySrc).
            const quint32 fore = (rop & 0x00FFFFFF);
            const quint32 usageMask = f.u32(108), cbMask = f.u32(116);
            BitmapRef maskRef;
            QPointF maskOffset;
            if (cbMask) {
                maskRef = locateBitmap(f, 112, usageMask);
                // The offset is taken only for a located mask: with xMask 10 and xSrc 4 the mask
                // is read 6 pixels to the right.
                if (maskRef.state != BitmapRef::None)
                    maskOffset = QPointF(double(f.i32(100)) - xs, double(f.i32(104)) - ys);
            }
            pl.maskBlt(ref, maskRef, maskOffset, src, dest, fore);
        } else
            pl.stretchImage(ref, src, dest, rop);
        break;
    }
    case EMR_STRETCHDIBITS:
    case EMR_SETDIBITSTODEVICE: {
        const double x = f.i32(24), y = f.i32(28), xs = f.i32(32), ys = f.i32(36);
        const double cxs = f.i32(40), cys = f.i32(44);
        const bool stretch = rec.type == EMR_STRETCHDIBITS;
        const quint32 usage = f.u32(64);
        // SETDIBITSTODEVICE has no ROP or destination size fields, so it copies unscaled.
        const quint32 rop = stretch ? f.u32(68) : SRCCOPY;
        const double cx = stretch ? f.i32(72) : cxs, cy = stretch ? f.i32(76) : cys;
        const BitmapRef ref = locateBitmap(f, 48, usage);
        const QRectF src(xs, ys, cxs, cys), dest(x, y, cx, cy);
        if (stretch)
            pl.stretchDIBits(ref, src, dest, rop);
        else
            pl.setDIBitsToDevice(ref, src, dest);
        break;
    }
    case EMR_GRADIENTFILL: {
        const quint32 nVer = f.u32(24), nTri = f.u32(28), mode = f.u32(32);
        // Each vertex takes 16 bytes from offset 36, x and y followed by 16-bit red, green and
        // blue; every vertex must be present, and counts above 100000 drop the record.
        if (nVer > 100000 || nTri > 100000 || !f.has(36, qint64(nVer) * 16))
            break;
        if (!pl.drawsPixels())
            break; // no text in it
        struct V {
            QPointF p;
            QColor c;
        };
        QVector<V> vs;
        for (quint32 i = 0; i < nVer; ++i) {
            const qint64 o = 36 + qint64(i) * 16;
            // Only the high byte of each 16-bit channel is kept, so 0xFF00 becomes 255.
            vs.append({f.point(o), QColor(f.u16(o + 8) >> 8, f.u16(o + 10) >> 8, f.u16(o + 12) >> 8)});
        }
        const qint64 io = 36 + qint64(nVer) * 16;
        if (mode <= 1) { // GRADIENT_FILL_RECT_H / _V, drawn as bands
            // The rectangle count is capped both by nTri and by the 8-byte pairs that fit after
            // the vertices: a 100-byte record with 3 vertices (io 84) holds 2.
            const quint32 nRect = quint32(std::clamp<qint64>((qint64(f.size()) - io) / 8, 0, nTri));
            const std::vector<bool> hidden = hiddenGradientRects(f, pl, io, nRect, vs.size());
            for (quint32 i = 0; i < nRect && !pl.outOfWork(); ++i) {
                const quint32 a = f.u32(io + i * 8), b = f.u32(io + i * 8 + 4);
                // Indices past the vertex list, and rectangles that hiddenGradientRects marks, are
                // skipped.
                if (a >= nVer || b >= nVer || hidden[i])
                    continue;
                pl.gradientRectangle(QRectF(vs[a].p, vs[b].p).normalized(), vs[a].c, vs[b].c, mode == 1);
            }
        } else { // triangles: flat, in the mean colour
            // Each triangle is 12 bytes of three indices; the loop ends at the first one not
            // wholly inside the record.
            for (quint32 i = 0; i < nTri && f.has(io + i * 12, 12) && !pl.outOfWork(); ++i) {
                const quint32 a = f.u32(io + i * 12), b = f.u32(io + i * 12 + 4), c = f.u32(io + i * 12 + 8);
                if (a >= nVer || b >= nVer || c >= nVer)
                    continue;
                pl.gradientTriangle({vs[a].p, vs[b].p, vs[c].p}, {vs[a].c, vs[b].c, vs[c].c});
            }
        }
        break;
    }
    default:
        // Not a bitmap record, so the caller counts it as unknown.
        return false;
    }
    return true;
}

} // namespace emfdecode
