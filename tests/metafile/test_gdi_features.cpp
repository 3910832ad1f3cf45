// Feature pages written record by record, checked against the picture a real GDI
// (Wine's gdi32) made of the same EMF. Page and picture are kept in
// tests/data/gdi-features/; they are made by hand:
//   build/bin/write_test_pages DIR      (DIR/gdi-features/NAME.emf)
//   ref.sh DIR/NAME.emf DIR/NAME.png 794 1123      (one per page)
#include "GdiFeaturePages.h"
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

using namespace gdifeatures;
using enum emf::RecordType;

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
