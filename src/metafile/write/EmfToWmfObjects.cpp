// EMF to WMF: objects. EMF objects are kept as they are created; the WMF gets
// its own copy of one when it is selected, in a slot of the WMF's object table.

#include "write/WmfWriter.h"

#include "platform/Cp1251.h"

using enum wmf::Function;

namespace emftowmf
{

// Object table of the WMF.
int WmfWriter::allocSlot()
{
    // The lowest free slot is reused so the table stays small. Only a new slot raises peakSlots,
    // which is capped at 65535 to fit 16 bits.
    for (int i = 0; i < table.size(); ++i)
        if (!table[i]) {
            table[i] = true;
            return i;
        }
    table.append(true);
    peakSlots = quint16(std::min<qsizetype>(table.size(), 65535));
    return int(table.size() - 1);
}

void WmfWriter::deleteSlot(int i)
{
    // A negative index means there is nothing to delete.
    if (i < 0)
        return;
    out.begin(META_DELETEOBJECT).u16(quint16(i)).end();
    // The slot is freed for the next allocSlot.
    table[i] = false;
}

void WmfWriter::emitPen(const EmfObject &o)
{
    const int i = allocSlot();
    // Only the low 16 bits fit the WMF style field.
    quint32 style = o.style & 0xFFFF;
    // WMF pens know neither user styles nor PS_ALTERNATE: solid and dotted instead.
    if ((style & gdi::PS_STYLE_MASK) == gdi::PS_USERSTYLE)
        style &= ~quint32(gdi::PS_STYLE_MASK);
    if ((style & gdi::PS_STYLE_MASK) == gdi::PS_ALTERNATE)
        style = (style & ~quint32(gdi::PS_STYLE_MASK)) | gdi::PS_DOT;
    // A cosmetic pen gets width 0, which is one pixel at any scale; other pens are scaled by
    // xScale.
    const double w = o.cosmetic ? 0 : o.width * xScale();
    out.begin(META_CREATEPENINDIRECT).u16(quint16(style)).i16(c16(w)).i16(0).u32(o.color & 0xFFFFFF).end();
    // The new pen is selected before the old one is deleted, so the deleted object is never the
    // one selected. curPen then names the slot in use.
    select(i);
    deleteSlot(curPen);
    curPen = i;
}

void WmfWriter::emitBrush(const EmfObject &o)
{
    const int i = allocSlot();
    // A pattern brush carries its packed bitmap and colour usage. Other brushes take the style,
    // the colour's low 24 bits and the hatch.
    if (o.kind == EmfObject::PatternBrush)
        out.begin(META_DIBCREATEPATTERNBRUSH).u16(6).u16(o.usage).raw(o.dib).end();
    else
        out.begin(META_CREATEBRUSHINDIRECT)
            .u16(quint16(o.style))
            .u32(o.color & 0xFFFFFF)
            .u16(quint16(o.hatch))
            .end();
    select(i);
    deleteSlot(curBrush);
    curBrush = i;
}

void WmfWriter::emitFont(const EmfObject &o)
{
    const char *lf = o.logfont.constData();
    const double h = o.font.height, w = o.font.width;
    qint32 esc = o.font.escapement, orient = o.font.orientation;
    const qint32 weight = o.font.weight;
    // The world's rotation turns the text as well.
    const double angle = std::atan2(-full.m12(), full.m11()) * 1800 / M_PI;
    // A mirroring mapping (negative determinant) reverses the sense of the angles before the
    // rotation is added. The % 3600 keeps them within one turn.
    const double flip = full.m22() * full.m11() - full.m12() * full.m21() < 0 ? -1 : 1;
    esc = qint32(roundSafe(esc * flip + angle) % 3600);
    orient = qint32(roundSafe(orient * flip + angle) % 3600);
    const int i = allocSlot();
    out.begin(META_CREATEFONTINDIRECT)
        .i16(c16(h * yScale()))
        .i16(c16(w * xScale()))
        .i16(qint16(esc))
        .i16(qint16(orient))
        .i16(qint16(std::clamp(weight, 0, 1000)));
    // Bytes 20 to 27 of the LOGFONT are the one-byte fields that follow the five 32-bit ones,
    // italic through pitch and family, copied as they stand.
    for (int k = 20; k < 28; ++k)
        out.u8(quint8(lf[k]));
    const int charset = o.font.charset;
    // The face name is 32 UTF-16 units starting at byte 28, so the LOGFONT needs 92 bytes, as
    // createObject checks.
    QString face =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(lf + 28), std::min<qsizetype>(32, 32));
    // The name is cut at the first NUL and kept to at most 31 characters.
    face.truncate(face.indexOf(QChar(0)) < 0 ? 31 : std::min<qsizetype>(face.indexOf(QChar(0)), 31));
    // Charset 0 is ANSI and is encoded as Latin-1; any other charset goes through the Windows-1251
    // encoder.
    QByteArray name = charset == 0 ? face.toLatin1() : cp1251::encode(face);
    name = name.left(31);
    // Padding to 32 bytes keeps the field a fixed size and always leaves a terminating NUL.
    name.append(QByteArray(32 - name.size(), '\0'));
    out.raw(name).end();
    select(i);
    deleteSlot(curFont);
    curFont = i;
}

// Emits fresh WMF copies of the EMF's selected pen, brush and font, each replacing the slot in
// use.
void WmfWriter::reselectAll()
{
    if (haveSelPen)
        emitPen(selPen);
    if (haveSelBrush)
        emitBrush(selBrush);
    if (haveSelFont)
        emitFont(selFont);
}

namespace
{
QByteArray logFont(const GdiFont &f)
{
    FieldWriter w;
    emf::writeLogFont(w, f);
    return w.bytes();
}
} // namespace

// The device context's stock objects, in the form the converter keeps objects.
EmfObject WmfWriter::stockObject(quint32 id) const
{
    const GdiObject stock = gdi::stockObject(int(id), Qt::white, Qt::black);
    EmfObject o;
    if (auto *pen = std::get_if<GdiPen>(&stock)) {
        o.kind = EmfObject::Pen, o.style = quint32(pen->style), o.color = emf::toColorRef(pen->color);
        // A stock pen of width 0 is cosmetic.
        o.width = pen->width, o.cosmetic = pen->width == 0;
    } else if (auto *brush = std::get_if<GdiBrush>(&stock)) {
        o.kind = EmfObject::Brush, o.style = quint32(brush->style), o.color = emf::toColorRef(brush->color);
        o.hatch = quint32(brush->hatch);
    } else if (auto *font = std::get_if<GdiFont>(&stock)) {
        o.kind = EmfObject::Font, o.font = *font, o.logfont = logFont(*font);
    }
    return o;
}

EmfObject WmfWriter::objectAt(quint32 ih) const
{
    // With the stock flag set, the remaining bits pick a stock object. Otherwise the object is
    // looked up among those createObject kept.
    return ih & emf::StockObjectFlag ? stockObject(ih & ~emf::StockObjectFlag) : objects.value(ih);
}

void WmfWriter::selectEmf(quint32 ih)
{
    const EmfObject o = objectAt(ih);
    switch (o.kind) {
    case EmfObject::Pen:
        // The selection is remembered so that reselectAll and the saved states can recreate it
        // after RESTOREDC.
        selPen = o, haveSelPen = true, emitPen(o);
        break;
    case EmfObject::Brush:
    case EmfObject::PatternBrush:
        selBrush = o, haveSelBrush = true, emitBrush(o);
        break;
    case EmfObject::Font:
        selFont = o, haveSelFont = true, emitFont(o);
        break;
    default:
        break;
    }
}

// The objects a WMF can hold, kept as their records made them. An object the WMF cannot
// take (a font without its whole LOGFONTW, a pattern brush without its bitmap, a palette)
// leaves the index as it was.
void WmfWriter::createObject(int index, const GdiObject &object, const ObjectRecord &record)
{
    EmfObject o;
    if (auto *pen = std::get_if<GdiPen>(&object)) {
        o.kind = EmfObject::Pen;
        o.width = pen->width;
        o.color = emf::toColorRef(pen->color);
        if (pen->extended) {
            o.style = quint32(pen->style) & 0xFFFF;
            // An extended pen is cosmetic unless it has PS_GEOMETRIC. A plain pen is cosmetic when
            // its width is zero or less.
            o.cosmetic = !(pen->style & gdi::PS_GEOMETRIC);
            if (record.penBrushStyle == gdi::BS_NULL) // no line
                o.style = gdi::PS_NULL;
        } else {
            o.style = quint32(pen->style);
            o.cosmetic = o.width <= 0;
        }
    } else if (auto *brush = std::get_if<GdiBrush>(&object)) {
        if (record.pattern) {
            o.kind = EmfObject::PatternBrush;
            o.usage = quint16(record.pattern->usage);
            o.dib = record.pattern->packed();
            // A pattern without bitmap bytes returns here, leaving the index unchanged.
            if (o.dib.isEmpty())
                return;
        } else {
            o.kind = EmfObject::Brush, o.style = quint32(brush->style),
            o.color = emf::toColorRef(brush->color);
            o.hatch = quint32(brush->hatch);
        }
    } else if (auto *font = std::get_if<GdiFont>(&object)) {
        // emitFont reads the face name up to byte 92, so a shorter LOGFONTW is not kept.
        if (record.logFont.size() < 92)
            return;
        o.kind = EmfObject::Font;
        o.font = *font;
        o.logfont = record.logFont.toByteArray();
    } else {
        return;
    }
    // A new object at an index already in use replaces the old one.
    objects[quint32(index)] = o;
}

} // namespace emftowmf
