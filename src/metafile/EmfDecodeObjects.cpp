/*
 * Turns the object-creating records (pens, brushes, fonts, palettes) into Gdi objects stored
 * through createObject at the handle index read from offset 8, and forwards the select and delete
 * records. Along with some objects it passes an ObjectRecord holding raw data from the record: the
 * extended pen's style word, a pattern brush's bitmap reference, or up to 92 bytes of the font
 * record. A pattern brush's tile is decoded only when the GdiOperations draws pixels; otherwise
 * the brush ends up solid.
 */
#include "CharsetText.h"
#include "EmfDecode.h"

#include <cmath>

namespace emfdecode
{

bool decodeObjects(const EmfReader::Record &rec, EmfFields &f, GdiOperations &pl)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_CREATEPEN: {
        const quint32 ih = f.u32(8);
        GdiPen p;
        p.style = int(f.u32(12));
        p.width = f.i32(16);
        p.color = colorRef(f.u32(24));
        pl.createObject(int(ih), p, {});
        break;
    }
    case EMR_EXTCREATEPEN: {
        const quint32 ih = f.u32(8);
        ObjectRecord written;
        written.penBrushStyle = f.u32(36);
        pl.createObject(int(ih), readExtPen(f, pl), written);
        break;
    }
    case EMR_CREATEBRUSHINDIRECT: {
        const quint32 ih = f.u32(8);
        GdiBrush b;
        b.style = int(f.u32(12));
        b.color = colorRef(f.u32(16));
        b.hatch = int(f.u32(20));
        // Any style other than these three is played as solid in the record's colour.
        if (b.style != BS_SOLID && b.style != BS_NULL && b.style != BS_HATCHED)
            b.style = BS_SOLID;
        pl.createObject(int(ih), b, {});
        break;
    }
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT: {
        const quint32 ih = f.u32(8), usage = f.u32(12);
        GdiBrush b;
        b.style = BS_DIBPATTERNPT;
        b.color = Qt::black;
        // The text collector draws no pixels: no tile to decode.
        // (Its fields are read, and a short record told, as before: when a tile is decoded.)
        ObjectRecord written;
        // When no pixels are drawn, the bitmap is located only if the 16 bytes of bitmap fields
        // from offset 16 are present; otherwise an empty BitmapRef is stored.
        written.pattern = pl.drawsPixels() || f.has(16, 16) ? locateBitmap(f, 16, usage) : BitmapRef();
        BitmapRef ref = *written.pattern;
        b.monochrome = rec.type == EMR_CREATEMONOBRUSH;
        if (pl.drawsPixels() && checkBitmap(pl, &ref)) {
            // A monochrome brush is a monochrome bitmap: its bits, drawn in the DC's colours.
            const bool small =
                qint64(ref.size().width()) * ref.size().height() <= GdiOperations::MaxTilePixels;
            // The direct 1-bit decode is used only for tiles of at most MaxTilePixels; larger or
            // deeper monochrome bitmaps go through readTile and then monoMask.
            if (b.monochrome && ref.header.bitCount == 1 && small)
                b.pattern = decodeMonoMask(ref.bmi, ref.cbBmi, ref.bits, ref.cbBits, ref.usage);
            else if (b.monochrome)
                b.pattern = monoMask(readTile(pl, ref));
            else
                b.pattern = readTile(pl, ref);
        }
        // If no tile was decoded, because no pixels are drawn or checkBitmap failed, the brush
        // falls back to solid black.
        if (b.pattern.isNull())
            b.style = BS_SOLID;
        pl.createObject(int(ih), b, written);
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
        QString face;
        // The face name is at most 32 UTF-16 units from offset 40, ending at a NUL or at the
        // record's end.
        for (int i = 0; i < 32 && f.has(40 + 2 * i, 2); ++i) {
            const quint16 c = f.u16(40 + 2 * i);
            if (c == 0)
                break;
            face.append(QChar(c));
        }
        // Wide names are text; some writers widened the bytes of a name in the font's own
        // charset instead (DEFAULT_CHARSET says nothing of which).
        ft.face = ft.charset == 1 ? face : decodeFaceName(face, ft.charset);
        ObjectRecord written;
        // Up to 92 bytes from offset 12 are kept, fewer when the record is shorter.
        written.logFont = QByteArrayView(f.data() + 12, std::min<qsizetype>(f.size() - 12, 92));
        pl.createObject(int(ih), ft, written);
        break;
    }
    case EMR_CREATEPALETTE: {
        const quint32 ih = f.u32(8);
        const quint16 count = f.u16(14);
        GdiPalette p;
        // Entries are 4 bytes each from offset 16; unless all count entries fit, the palette is
        // created empty.
        if (f.has(16, qint64(count) * 4))
            for (int i = 0; i < count; ++i) {
                const qint64 o = 16 + 4 * i;
                p.colors.append(qRgb(f.u8(o), f.u8(o + 1), f.u8(o + 2)));
            }
        pl.createObject(int(ih), p, {});
        break;
    }
    case EMR_SELECTOBJECT:
    case EMR_SELECTPALETTE: {
        const quint32 ih = f.u32(8);
        // The high bit marks a stock object, so 0x80000005 selects stock object 5.
        if (ih & 0x80000000u)
            pl.selectStockObject(int(ih & 0x7FFFFFFF));
        else
            pl.selectObject(int(ih));
        break;
    }
    case EMR_DELETEOBJECT: {
        const quint32 ih = f.u32(8);
        // Stock object handles are never deleted.
        if (!(ih & 0x80000000u))
            pl.deleteObject(int(ih));
        break;
    }
    default:
        return false;
    }
    return true;
}

} // namespace emfdecode
