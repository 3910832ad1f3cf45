// Feature pages written record by record, checked against the picture a real GDI
// (Wine's gdi32) made of the same EMF. Page and picture are kept in
// tests/data/gdi-features/; they are made by hand:
//   QRP_GDI_FEATURES_WRITE=DIR test_metafile --gtest_filter='GdiFeatures.*'
//   ref.sh DIR/NAME.emf DIR/NAME.png 794 1123      (one per page)
#include "EmfBuilder.h"
#include "EmfRecords.h"
#include "GdiState.h"
#include "TestUtil.h"
#include "metafile/MetafilePlayer.h"
#include "metafile/TextCollector.h"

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

struct Page {
    const char *name;
    std::function<void(Scene &)> scene;
    double minInkF1, maxColour;
};

const Page pages[] = {
    {"text_flipped_axes", flippedTextPage, 0.97, 0.03},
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
