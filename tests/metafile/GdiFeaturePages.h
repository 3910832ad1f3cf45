#pragma once
// The feature pages written record by record for the comparison with a real GDI's pictures
// (test_gdi_features.cpp); write_test_pages writes them for the reference renderer.
#include "EmfBuilder.h"
#include "gdi/GdiState.h"
#include "read/EmfRecords.h"

#include <QRect>
#include <QVector>
#include <functional>

namespace gdifeatures
{
using enum emf::RecordType;

constexpr int PageW = 794, PageH = 1123; // A4 at 96 dpi
const qint32 SystemFont = qint32(emf::StockObjectFlag | gdi::SYSTEM_FONT);

// A page and, for text pages, the cell of each text record in device pixels (record order).
struct Scene {
    EmfBuilder b;
    QVector<QRect> textCells;
};

inline void cross(EmfBuilder &b, int x, int y)
{
    b.rec(EMR_MOVETOEX, {x - 8, y}).rec(EMR_LINETO, {x + 9, y});
    b.rec(EMR_MOVETOEX, {x, y - 8}).rec(EMR_LINETO, {x, y + 9});
}

// Rotated text under mappings that flip an axis, in both graphics modes: each cell holds
// one text at escapement 0, 900, 1800 or 2700 on a cross at its reference point, aligned
// top-left, baseline-centre or bottom-right. The compatible mode counts the angle and the
// alignment from the logical axes; the advanced mode maps the glyphs themselves.
inline void flippedTextPage(Scene &s)
{
    EmfBuilder &b = s.b;
    b.rec(EMR_SETBKMODE, {gdi::TRANSPARENT});
    const struct {
        int mode;
        QSize window;
    } sections[] = {
        {gdi::GM_COMPATIBLE, {1000, -1000}}, // y up
        {gdi::GM_COMPATIBLE, {-1000, 1000}}, // x flipped
        {gdi::GM_ADVANCED, {1000, -1000}},
        {gdi::GM_ADVANCED, {-1000, 1000}},
    };
    const quint32 aligns[] = {gdi::TA_TOP | gdi::TA_LEFT, gdi::TA_BASELINE | gdi::TA_CENTER,
                              gdi::TA_BOTTOM | gdi::TA_RIGHT};
    int top = 12;
    for (const auto &sec : sections) {
        // EMF keeps the graphics mode in each text record.
        b.rec(EMR_SETMAPMODE, {gdi::MM_ANISOTROPIC});
        b.rec(EMR_SETWINDOWEXTEX, {sec.window.width(), sec.window.height()});
        b.rec(EMR_SETVIEWPORTEXTEX, {1000, 1000});
        for (int col = 0; col < 4; ++col) {
            const int esc = col * 900;
            b.font(1, -13, QStringLiteral("Arial"), 400, esc);
            b.rec(EMR_SELECTOBJECT, {1});
            for (int row = 0; row < 3; ++row) {
                const int cx = 110 + col * 190, cy = top + 45 + row * 90;
                b.rec(EMR_SETVIEWPORTORGEX, {cx, cy});
                b.rec(EMR_SETTEXTALIGN, {qint32(aligns[row])});
                cross(b, 0, 0);
                b.text(0, 0, QStringLiteral("Ab%1").arg(esc / 100), {}, 0, QRect(), false, {}, sec.mode);
                s.textCells.append(QRect(cx - 90, cy - 44, 180, 88));
            }
            b.rec(EMR_SELECTOBJECT, {SystemFont});
            b.rec(EMR_DELETEOBJECT, {1});
        }
        top += 275;
    }
}

// A brush record with an 8 x 8 one-bit bitmap (rows top first in rows; a table of
// two colours, or none for DIB_PAL_INDICES), stored bottom-up unless topDown.
inline void bitBrush(EmfBuilder &b, quint32 type, int handle, int usage, const QVector<QRgb> &table,
                     const quint8 (&rows)[8], bool topDown = false)
{
    QByteArray bmi = EmfBuilder::words({40, 8, topDown ? -8 : 8, 1 | (1 << 16), 0, 32, 0, 0, 0, 0});
    for (QRgb c : table)
        EmfBuilder::put(bmi, quint32(qBlue(c) | qGreen(c) << 8 | qRed(c) << 16));
    QByteArray bits;
    for (int i = 0; i < 8; ++i)
        bits += QByteArray(1, char(rows[topDown ? i : 7 - i])) + QByteArray(3, '\0');
    const int offBmi = 32, offBits = offBmi + int(bmi.size());
    b.raw(type, EmfBuilder::words({handle, usage, offBmi, int(bmi.size()), offBits, int(bits.size())}) + bmi +
                    bits);
}

inline qint32 colorRef(QRgb c)
{
    return qint32(qRed(c) | qGreen(c) << 8 | qBlue(c) << 16);
}

// One-bit pattern brushes: a monochrome brush fills 0 bits in the text colour and 1 bits
// in the background colour, in either background mode; a DIB pattern brush keeps its own
// colours. (Wine's player takes a top-down monochrome brush as blank: not on this page.)
inline void monoBrushPage(Scene &s)
{
    EmfBuilder &b = s.b;
    const quint8 rows[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0x00, 0x18, 0x18, 0x01};
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255), red = qRgb(200, 30, 30),
               blue = qRgb(30, 30, 200);
    const struct {
        quint32 type;
        int usage;
        QVector<QRgb> table;
        bool topDown;
    } brushes[] = {
        {EMR_CREATEMONOBRUSH, 0, {black, white}, false},
        {EMR_CREATEDIBPATTERNBRUSHPT, 0, {red, blue}, false},
        {EMR_CREATEDIBPATTERNBRUSHPT, 0, {black, white}, true},
    };
    const struct {
        QRgb text, bk;
        int mode;
    } colours[] = {
        {qRgb(0, 0, 128), qRgb(255, 255, 255), gdi::OPAQUE},
        {qRgb(220, 0, 0), qRgb(255, 255, 0), gdi::TRANSPARENT},
        {qRgb(0, 128, 0), qRgb(200, 200, 255), gdi::OPAQUE},
    };
    b.rec(EMR_SELECTOBJECT, {qint32(emf::StockObjectFlag | gdi::NULL_PEN)});
    for (int i = 0; i < int(std::size(brushes)); ++i) {
        bitBrush(b, brushes[i].type, 1, brushes[i].usage, brushes[i].table, rows, brushes[i].topDown);
        b.rec(EMR_SELECTOBJECT, {1});
        for (int j = 0; j < int(std::size(colours)); ++j) {
            b.rec(EMR_SETTEXTCOLOR, {colorRef(colours[j].text)});
            b.rec(EMR_SETBKCOLOR, {colorRef(colours[j].bk)});
            b.rec(EMR_SETBKMODE, {colours[j].mode});
            const int x = 40 + j * 250, y = 30 + i * 200;
            b.rec(EMR_RECTANGLE, {x, y, x + 201, y + 171});
        }
        b.rec(EMR_SELECTOBJECT, {qint32(emf::StockObjectFlag | gdi::WHITE_BRUSH)});
        b.rec(EMR_DELETEOBJECT, {1});
    }
}

struct Page {
    const char *name;
    std::function<void(Scene &)> scene;
    double minInkF1, maxColour;
};

inline const Page pages[] = {
    {"text_flipped_axes", flippedTextPage, 0.97, 0.03},
    {"mono_brushes", monoBrushPage, 0.99, 0.01}, // the colours swapped still pass 0.97 and 0.03
};

inline Scene built(const Page &page)
{
    Scene s;
    page.scene(s);
    return s;
}

} // namespace gdifeatures
