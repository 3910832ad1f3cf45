/*
 * Turns object records into GdiPen, GdiBrush, GdiFont and GdiPalette values and stores each one at
 * its handle-table index through createObject. It also plays the select and delete records, whose
 * handles use the high bit for stock objects. Alongside each object it passes an ObjectRecord with
 * raw parts of the record: the pen's brush style, the pattern bitmap reference, or the LOGFONT
 * bytes.
 */
#include "decode/EmfDecode.h"
#include "text/CharsetText.h"

#include <cmath>

namespace emfdecode
{

bool decodeObjects(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_CREATEPEN: {
        const quint32 ih = f.u32(emr::CreatePen::ihPen);
        GdiPen p;
        p.style = int(f.u32(emr::CreatePen::lopnStyle));
        p.width = f.i32(emr::CreatePen::lopnWidth);
        p.color = colorRef(f.u32(emr::CreatePen::lopnColor));
        // An empty ObjectRecord: a plain pen has nothing raw to keep.
        ops.createObject(int(ih), p, {});
        break;
    }
    case EMR_EXTCREATEPEN: {
        const quint32 ih = f.u32(emr::ExtCreatePen::ihPen);
        ObjectRecord written;
        written.penBrushStyle = f.u32(emr::ExtCreatePen::elpBrushStyle);
        ops.createObject(int(ih), readExtPen(f, ops), written);
        break;
    }
    case EMR_CREATEBRUSHINDIRECT: {
        const quint32 ih = f.u32(emr::CreateBrushIndirect::ihBrush);
        GdiBrush b;
        b.style = int(f.u32(emr::CreateBrushIndirect::lbStyle));
        b.color = colorRef(f.u32(emr::CreateBrushIndirect::lbColor));
        b.hatch = int(f.u32(emr::CreateBrushIndirect::lbHatch));
        // A style that needs data this record cannot give (such as a pattern) falls back to a
        // solid brush in lbColor.
        if (b.style != BS_SOLID && b.style != BS_NULL && b.style != BS_HATCHED)
            b.style = BS_SOLID;
        ops.createObject(int(ih), b, {});
        break;
    }
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT: {
        const quint32 ih = f.u32(emr::CreatePatternBrush::ihBrush),
                      usage = f.u32(emr::CreatePatternBrush::iUsage);
        GdiBrush b;
        b.style = BS_DIBPATTERNPT;
        b.color = Qt::black;
        // The text collector draws no pixels: no tile to decode.
        // (Its fields are read, and a short record told, as before: when a tile is decoded.)
        ObjectRecord written;
        // The text collector still records the bitmap reference when the 16 bytes of the four
        // bitmap fields are present. Otherwise it skips locating, so a read past the record cannot
        // mark it short.
        written.pattern = ops.drawsPixels() || f.has(emr::CreatePatternBrush::offBmi, 16)
                              ? locateBitmap(f, emr::CreatePatternBrush::offBmi, usage)
                              : BitmapRef();
        // The copy is what checkBitmap may change; written keeps the reference as located.
        BitmapRef ref = *written.pattern;
        b.monochrome = rec.type == EMR_CREATEMONOBRUSH;
        if (ops.drawsPixels() && checkBitmap(ops, &ref)) {
            // A monochrome brush is a monochrome bitmap: its bits, drawn in the DC's colours.
            const bool small =
                qint64(ref.size().width()) * ref.size().height() <= GdiOperations::MaxTilePixels;
            // A small 1-bit bitmap is decoded straight into a mask. Other monochrome brushes
            // decode a tile first and convert it with monoMask.
            if (b.monochrome && ref.header.bitCount == 1 && small)
                b.pattern = decodeMonoMask(ref.bmi, ref.cbBmi, ref.bits, ref.cbBits, ref.usage);
            else if (b.monochrome)
                b.pattern = monoMask(readTile(ops, ref));
            else
                b.pattern = readTile(ops, ref);
        }
        // With no usable tile (text collector, damaged bitmap or failed decode) the brush becomes
        // solid, and its colour was set to black above.
        if (b.pattern.isNull())
            b.style = BS_SOLID;
        ops.createObject(int(ih), b, written);
        break;
    }
    case EMR_EXTCREATEFONTINDIRECTW: {
        const quint32 ih = f.u32(emr::ExtCreateFontIndirectW::ihFont);
        GdiFont ft;
        ft.height = f.i32(emr::ExtCreateFontIndirectW::lfHeight);
        ft.width = f.i32(emr::ExtCreateFontIndirectW::lfWidth);
        ft.escapement = f.i32(emr::ExtCreateFontIndirectW::lfEscapement);
        ft.orientation = f.i32(emr::ExtCreateFontIndirectW::lfOrientation);
        ft.weight = f.i32(emr::ExtCreateFontIndirectW::lfWeight);
        ft.italic = f.u8(emr::ExtCreateFontIndirectW::lfItalic);
        ft.underline = f.u8(emr::ExtCreateFontIndirectW::lfUnderline);
        ft.strikeOut = f.u8(emr::ExtCreateFontIndirectW::lfStrikeOut);
        ft.charset = f.u8(emr::ExtCreateFontIndirectW::lfCharSet);
        ft.pitchAndFamily = f.u8(emr::ExtCreateFontIndirectW::lfPitchAndFamily);
        QString face;
        // The face name holds at most 32 UTF-16 units and stops at the first NUL or at the end of
        // the record.
        for (int i = 0; i < 32 && f.has(emr::ExtCreateFontIndirectW::lfFaceName + 2 * i, 2); ++i) {
            const quint16 c = f.u16(emr::ExtCreateFontIndirectW::lfFaceName + 2 * i);
            if (c == 0)
                break;
            face.append(QChar(c));
        }
        // Wide names are text; some writers widened the bytes of a name in the font's own
        // charset instead (DEFAULT_CHARSET says nothing of which).
        ft.face = ft.charset == 1 ? face : decodeFaceName(face, ft.charset);
        ObjectRecord written;
        constexpr qsizetype LogFontSize = 92;
        // The raw LOGFONTW takes 92 bytes, or fewer when the record ends sooner.
        written.logFont =
            QByteArrayView(f.data() + emr::ExtCreateFontIndirectW::elfw,
                           std::min<qsizetype>(f.size() - emr::ExtCreateFontIndirectW::elfw, LogFontSize));
        ops.createObject(int(ih), ft, written);
        break;
    }
    case EMR_CREATEPALETTE: {
        const quint32 ih = f.u32(emr::CreatePalette::ihPal);
        const quint16 count = f.u16(emr::CreatePalette::palNumEntries);
        GdiPalette p;
        // Entries are read only when all of them fit, as red, green, blue and a skipped flags byte
        // each. Otherwise an empty palette is still created at ih.
        if (f.has(emr::CreatePalette::palPalEntry, qint64(count) * 4))
            for (int i = 0; i < count; ++i) {
                const qint64 o = emr::CreatePalette::palPalEntry + 4 * i;
                p.colors.append(qRgb(f.u8(o), f.u8(o + 1), f.u8(o + 2)));
            }
        ops.createObject(int(ih), p, {});
        break;
    }
    case EMR_SELECTOBJECT:
    case EMR_SELECTPALETTE: {
        const quint32 ih = f.u32(emr::ObjectHandle::ihObject);
        // A handle with the high bit set names a stock object: 0x80000005 selects stock object 5.
        if (ih & 0x80000000u)
            ops.selectStockObject(int(ih & 0x7FFFFFFF));
        else
            ops.selectObject(int(ih));
        break;
    }
    case EMR_DELETEOBJECT: {
        const quint32 ih = f.u32(emr::ObjectHandle::ihObject);
        // Deleting a stock handle does nothing.
        if (!(ih & 0x80000000u))
            ops.deleteObject(int(ih));
        break;
    }
    default:
        return false;
    }
    return true;
}

} // namespace emfdecode
