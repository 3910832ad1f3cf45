// Feature pages written record by record, checked against the picture a real GDI
// (Wine's gdi32) made of the same EMF. Page and picture are kept in
// tests/data/gdi-features/; they are made by hand:
//   QRP_GDI_FEATURES_WRITE=DIR test_metafile --gtest_filter='GdiFeatures.*'
//   ref.sh DIR/NAME.emf DIR/NAME.png 794 1123      (one per page)
#include "EmfBuilder.h"
#include "TestUtil.h"
#include "gdi/GdiState.h"
#include "metafile/MetafilePlayer.h"
#include "metafile/TextCollector.h"
#include "read/EmfRecords.h"

#include <QDir>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

namespace
{
using enum emf::RecordType;

constexpr int PageW = 794, PageH = 1123; // A4 at 96 dpi
const qint32 SystemFont = qint32(emf::StockObjectFlag | gdi::SYSTEM_FONT);

// A page and, for text pages, the cell of each text record in device pixels (record order).
struct Scene {
    EmfBuilder b;
    QVector<QRect> textCells;
};

void cross(EmfBuilder &b, int x, int y)
{
    b.rec(EMR_MOVETOEX, {x - 8, y}).rec(EMR_LINETO, {x + 9, y});
    b.rec(EMR_MOVETOEX, {x, y - 8}).rec(EMR_LINETO, {x, y + 9});
}

// Rotated text under mappings that flip an axis, in both graphics modes: each cell holds
// one text at escapement 0, 900, 1800 or 2700 on a cross at its reference point, aligned
// top-left, baseline-centre or bottom-right. The compatible mode counts the angle and the
// alignment from the logical axes; the advanced mode maps the glyphs themselves.
void flippedTextPage(Scene &s)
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
void bitBrush(EmfBuilder &b, quint32 type, int handle, int usage, const QVector<QRgb> &table,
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

qint32 colorRef(QRgb c)
{
    return qint32(qRed(c) | qGreen(c) << 8 | qBlue(c) << 16);
}

// One-bit pattern brushes: a monochrome brush fills 0 bits in the text colour and 1 bits
// in the background colour, in either background mode; a DIB pattern brush keeps its own
// colours. (Wine's player takes a top-down monochrome brush as blank: not on this page.)
void monoBrushPage(Scene &s)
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

const Page pages[] = {
    {"text_flipped_axes", flippedTextPage, 0.97, 0.03},
    {"mono_brushes", monoBrushPage, 0.99, 0.01}, // the colours swapped still pass 0.97 and 0.03
};

Scene built(const Page &page)
{
    Scene s;
    page.scene(s);
    return s;
}

QImage played(const Metafile &mf, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    drawMetafile(p, mf, QRectF(QPointF(0, 0), size));
    return img;
}

Metafile kept(const Page &page)
{
    return Metafile::fromBytes(
        testutil::readFile(testutil::testData(QStringLiteral("gdi-features/%1.emf").arg(page.name))));
}

QImage reference(const Page &page)
{
    return QImage(testutil::testData(QStringLiteral("gdi-features/%1.png").arg(page.name)));
}

bool ink(QRgb c)
{
    return std::min({qRed(c), qGreen(c), qBlue(c)}) < 232;
}

} // namespace

// Writes the pages for the reference renderer when asked; nothing otherwise.
TEST(GdiFeatures, WritePagesWhenAsked)
{
    const QString out = qEnvironmentVariable("QRP_GDI_FEATURES_WRITE");
    if (out.isEmpty())
        GTEST_SKIP() << "set QRP_GDI_FEATURES_WRITE=DIR to write the pages";
    QDir().mkpath(out);
    for (const Page &page : pages)
        testutil::writeFile(out + "/" + page.name + ".emf", built(page).b.bytes());
}

// The kept pages are the ones the scenes write today, and our player draws them as GDI did.
TEST(GdiFeatures, PagesPlayLikeGdi)
{
    for (const Page &page : pages) {
        SCOPED_TRACE(page.name);
        const Metafile mf = kept(page);
        ASSERT_FALSE(mf.isNull());
        EXPECT_EQ(mf.bytes(), built(page).b.bytes()) << "rewrite the page and its picture";
        const QImage ref = reference(page);
        ASSERT_FALSE(ref.isNull());
        const QImage ours = played(mf, ref.size());
        if (!qEnvironmentVariableIsEmpty("QRP_GDI_FEATURES_DUMP"))
            ours.save(qEnvironmentVariable("QRP_GDI_FEATURES_DUMP") + page.name + ".png");
        const testutil::ImageScore s = testutil::compareImages(ours, ref);
        EXPECT_GE(s.inkF1, page.minInkF1) << "colour " << s.colour;
        EXPECT_LE(s.colour, page.maxColour) << "ink F1 " << s.inkF1;
    }
}

// The text collector puts each run where GDI drew it: the glyph boxes it reports hold
// the reference's ink of that run's cell (the cross at the reference point left out).
TEST(GdiFeatures, CollectedTextLiesOnTheDrawnText)
{
    for (const Page &page : pages) {
        const Scene s = built(page);
        if (s.textCells.isEmpty())
            continue;
        SCOPED_TRACE(page.name);
        const QImage ref = reference(page);
        ASSERT_EQ(ref.size(), QSize(PageW, PageH));
        const QVector<TextRun> runs = collectText(kept(page));
        ASSERT_EQ(runs.size(), s.textCells.size());
        const double pxPerUnit = 96.0 / 254.0; // 0.1 mm -> pixels
        for (int i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(runs[i].text.toStdString() + " in cell " + std::to_string(i));
            QRectF boxes;
            for (const QRectF &g : runs[i].glyphBoxes)
                boxes |= QRectF(g.topLeft() * pxPerUnit, g.bottomRight() * pxPerUnit);
            boxes.adjust(-2, -2, 2, 2);
            const QRect cell = s.textCells[i];
            const QPoint c = cell.center();
            int total = 0, inside = 0;
            QRect inkBox;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x) {
                    const bool onCross = (std::abs(y - c.y()) <= 1 && std::abs(x - c.x()) <= 10) ||
                                         (std::abs(x - c.x()) <= 1 && std::abs(y - c.y()) <= 10);
                    if (onCross || !ink(ref.pixel(x, y)))
                        continue;
                    ++total;
                    inside += boxes.contains(QPointF(x + 0.5, y + 0.5));
                    inkBox |= QRect(x, y, 1, 1);
                }
            ASSERT_GT(total, 20);
            EXPECT_GE(inside, total * 95 / 100) << inside << " of " << total;
            // No bigger than the text: the boxes' centre is the ink's.
            EXPECT_NEAR(boxes.center().x(), inkBox.center().x(), 6);
            EXPECT_NEAR(boxes.center().y(), inkBox.center().y(), 6);
        }
    }
}

// A monochrome brush is its bits whatever table the bitmap carries (DIB_PAL_INDICES: none,
// rows from the top): 0 bits fill in the text colour, 1 bits in the background colour.
TEST(GdiFeatures, MonochromeBrushesFillTheirBitsInTheDcColours)
{
    const quint8 rows[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0x00, 0x18, 0x18, 0x01};
    const QRgb text = qRgb(0, 0, 128), bk = qRgb(255, 255, 0);
    const struct {
        const char *name;
        int usage;
        QVector<QRgb> table;
        bool topDown;
    } cases[] = {
        {"black and white", 0, {qRgb(0, 0, 0), qRgb(255, 255, 255)}, false},
        {"white and black", 0, {qRgb(255, 255, 255), qRgb(0, 0, 0)}, false},
        {"colours, top-down", 0, {qRgb(200, 30, 30), qRgb(250, 240, 200)}, true},
        {"palette indices, top-down", 2, {}, true},
        {"palette indices, positive height", 2, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EmfBuilder b;
        // DIB_PAL_INDICES rows come from the top even with a positive height.
        const bool storedTopDown = c.topDown || c.usage == 2;
        quint8 stored[8];
        for (int i = 0; i < 8; ++i)
            stored[i] = rows[storedTopDown == c.topDown ? i : 7 - i];
        bitBrush(b, EMR_CREATEMONOBRUSH, 1, c.usage, c.table, stored, c.topDown);
        b.rec(EMR_SELECTOBJECT, {1});
        b.rec(EMR_SELECTOBJECT, {qint32(emf::StockObjectFlag | gdi::NULL_PEN)});
        b.rec(EMR_SETTEXTCOLOR, {colorRef(text)});
        b.rec(EMR_SETBKCOLOR, {colorRef(bk)});
        b.rec(EMR_SETBKMODE, {gdi::TRANSPARENT});
        b.rec(EMR_RECTANGLE, {8, 8, 41, 41});
        const QImage img = played(b.metafile(), QSize(PageW, PageH));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool one = rows[y] & (0x80 >> x);
                EXPECT_EQ(img.pixel(16 + x, 16 + y), one ? bk : text) << x << "," << y;
            }
    }
}
