/*
 * Plays the bitmap records: the block transfers (BitBlt, StretchBlt, MaskBlt, AlphaBlend,
 * TransparentBlt), the two DIB transfers and GradientFill. Each case reads the record's fixed
 * fields through EmfFields and turns them into destination and source rectangles. It locates any
 * bitmap with locateBitmap and makes one GdiOperations call per transfer, or one per rectangle or
 * triangle for gradients. Other record types return false, so the interpreter counts them as
 * unknown.
 */
#include "decode/EmfDecode.h"

#include "gdi/RegionBuilder.h"

#include <cmath>

namespace emfdecode
{

bool decodeBitmaps(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_MASKBLT:
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT: {
        // The destination is held as doubles in logical units; a negative extent is kept as it
        // stands in the QRectF.
        const double x = f.i32(emr::Blt::xDest), y = f.i32(emr::Blt::yDest), cx = f.i32(emr::Blt::cxDest),
                     cy = f.i32(emr::Blt::cyDest);
        const quint32 rop = f.u32(emr::Blt::dwRop);
        const double xs = f.i32(emr::Blt::xSrc), ys = f.i32(emr::Blt::ySrc);
        const quint32 usage = f.u32(emr::Blt::iUsageSrc), cbBmi = f.u32(emr::Blt::cbBmiSrc);
        const QRectF dest(x, y, cx, cy);
        // No source bitmap means the ROP is applied as a pattern blit. For MaskBlt the ROP4's top
        // byte is shifted into the ROP3 position: rop 0xAACC0020 gives (0x00AACC00 & 0xFF0000) |
        // 0x21 = 0xAA0021.
        if (cbBmi == 0) {
            ops.patBlt(dest, rec.type == EMR_MASKBLT ? ((rop >> 8) & 0xFF0000) | 0x0021 : rop);
            break;
        }
        // BitBlt and MaskBlt carry no source extent, so the source is as large as the destination
        // and nothing is stretched.
        double cxs = cx, cys = cy;
        if (rec.type == EMR_STRETCHBLT || rec.type == EMR_ALPHABLEND || rec.type == EMR_TRANSPARENTBLT) {
            cxs = f.i32(emr::Blt::cxSrc);
            cys = f.i32(emr::Blt::cySrc);
        }
        // For AlphaBlend, dwRop holds a BLENDFUNCTION. Bits 16–23 are the constant alpha and bit
        // 24 says whether the source has per-pixel alpha. For example, 0x01FF0000 gives constant
        // alpha 255 with source alpha.
        const bool srcAlpha = rec.type == EMR_ALPHABLEND && ((rop >> 24) & 0x01);
        const QRectF src(xs, ys, cxs, cys);
        // A failed read of any field above leaves f not ok, so no bitmap is located from possibly
        // wrong offsets.
        if (!f.ok())
            break;
        // Locating reads only the four bitmap fields and gives no warning.
        const BitmapRef ref = locateBitmap(f, emr::Blt::offBmiSrc, usage);
        if (rec.type == EMR_ALPHABLEND)
            ops.alphaBlend(ref, src, dest, int((rop >> 16) & 0xFF), srcAlpha);
        else if (rec.type == EMR_TRANSPARENTBLT)
            ops.transparentBlt(ref, src, dest, colorRef(rop).rgb());
        else if (rec.type == EMR_MASKBLT) {
            // The foreground ROP where the mask is 1 is the low ROP3 of the ROP4; without a
            // mask bitmap the foreground applies everywhere. The mask's pixel (xMask, yMask)
            // lies under the source's (xSrc, ySrc).
            const quint32 fore = (rop & 0x00FFFFFF);
            // These mask fields follow the common Blt fields and are read only for MaskBlt.
            const quint32 usageMask = f.u32(emr::MaskBlt::iUsageMask),
                          cbMask = f.u32(emr::MaskBlt::cbBmiMask);
            BitmapRef maskRef;
            QPointF maskOffset;
            if (cbMask) {
                maskRef = locateBitmap(f, emr::MaskBlt::offBmiMask, usageMask);
                // The mask offset is relative to the source origin: with xMask 10 and xSrc 4, mask
                // pixel 6 lies under source pixel 0.
                if (maskRef.state != BitmapRef::None)
                    maskOffset = QPointF(double(f.i32(emr::MaskBlt::xMask)) - xs,
                                         double(f.i32(emr::MaskBlt::yMask)) - ys);
            }
            ops.maskBlt(ref, maskRef, maskOffset, src, dest, fore);
        } else
            ops.stretchImage(ref, src, dest, rop);
        break;
    }
    case EMR_STRETCHDIBITS:
    case EMR_SETDIBITSTODEVICE: {
        const double x = f.i32(emr::DiBits::xDest), y = f.i32(emr::DiBits::yDest),
                     xs = f.i32(emr::DiBits::xSrc), ys = f.i32(emr::DiBits::ySrc);
        const double cxs = f.i32(emr::DiBits::cxSrc), cys = f.i32(emr::DiBits::cySrc);
        const bool stretch = rec.type == EMR_STRETCHDIBITS;
        const quint32 usage = f.u32(emr::DiBits::iUsageSrc);
        // SetDIBitsToDevice has no ROP and no destination extent, so it copies with SRCCOPY at the
        // source size.
        const quint32 rop = stretch ? f.u32(emr::DiBits::dwRop) : SRCCOPY;
        const double cx = stretch ? f.i32(emr::DiBits::cxDest) : cxs,
                     cy = stretch ? f.i32(emr::DiBits::cyDest) : cys;
        const BitmapRef ref = locateBitmap(f, emr::DiBits::offBmiSrc, usage);
        const QRectF src(xs, ys, cxs, cys), dest(x, y, cx, cy);
        if (stretch)
            ops.stretchDIBits(ref, src, dest, rop);
        else
            ops.setDIBitsToDevice(ref, src, dest);
        break;
    }
    case EMR_GRADIENTFILL: {
        const quint32 nVer = f.u32(emr::GradientFill::nVer), nTri = f.u32(emr::GradientFill::nTri),
                      mode = f.u32(emr::GradientFill::ulMode);
        // Counts above 100000 are refused to bound the work, and the whole vertex array must lie
        // inside the record before any vertex is read.
        if (nVer > 100000 || nTri > 100000 ||
            !f.has(emr::GradientFill::aVer, qint64(nVer) * emr::TriVertex::size))
            break;
        struct V {
            QPointF p;
            QColor c;
        };
        QVector<V> vs;
        for (quint32 i = 0; i < nVer; ++i) {
            const qint64 o = emr::GradientFill::aVer + qint64(i) * emr::TriVertex::size;
            // TRIVERTEX channels are 16-bit; keeping the high byte maps 0xFF00 to 255 and 0x8000
            // to 128.
            vs.append({f.point(o + emr::TriVertex::x),
                       QColor(f.u16(o + emr::TriVertex::red) >> 8, f.u16(o + emr::TriVertex::green) >> 8,
                              f.u16(o + emr::TriVertex::blue) >> 8)});
        }
        // The mesh array (rectangles or triangles) starts right after the last vertex.
        const qint64 io = emr::GradientFill::aVer + qint64(nVer) * emr::TriVertex::size;
        if (mode <= 1) { // GRADIENT_FILL_RECT_H / _V, drawn as bands
            // In the rectangle modes nTri counts GRADIENT_RECTs of 8 bytes each. Only as many as
            // fit are played: with 20 bytes after io and nTri 5, nRect is 2.
            const quint32 nRect = quint32(std::clamp<qint64>((qint64(f.size()) - io) / 8, 0, nTri));
            const std::vector<bool> hidden = hiddenGradientRects(f, ops, io, nRect, vs.size());
            for (quint32 i = 0; i < nRect && !ops.outOfWork(); ++i) {
                const quint32 a = f.u32(io + i * 8), b = f.u32(io + i * 8 + 4);
                // A rectangle naming a vertex past nVer, or one flagged by hiddenGradientRects, is
                // skipped without a warning.
                if (a >= nVer || b >= nVer || hidden[i])
                    continue;
                // Normalising lets the two vertices be given in any corner order; mode 1 makes the
                // colours vary vertically.
                ops.gradientRectangle(QRectF(vs[a].p, vs[b].p).normalized(), vs[a].c, vs[b].c, mode == 1);
            }
        } else { // triangles: flat, in the mean colour
            // Each 12-byte triangle is checked for presence before it is read, so a short mesh
            // ends the loop early instead of failing the record.
            for (quint32 i = 0; i < nTri && f.has(io + i * 12, 12) && !ops.outOfWork(); ++i) {
                const quint32 a = f.u32(io + i * 12), b = f.u32(io + i * 12 + 4), c = f.u32(io + i * 12 + 8);
                if (a >= nVer || b >= nVer || c >= nVer)
                    continue;
                ops.gradientTriangle({vs[a].p, vs[b].p, vs[c].p}, {vs[a].c, vs[b].c, vs[c].c});
            }
        }
        break;
    }
    default:
        return false;
    }
    return true;
}

} // namespace emfdecode
