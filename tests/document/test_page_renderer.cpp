#include "DocumentTestUtil.h"
#include "document/PageRenderer.h"
#include "metafile/Canvas.h"
#include "metafile/Metafile.h"
#include "metafile/MetafilePlayer.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace doctest;

namespace
{

// The page as the window drew it before the workers: white paper, then the page
// stretched over the whole image, transparent outside the paper.
QImage direct(const Metafile &mf, QSize size)
{
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.fillRect(QRect(1, 1, size.width() - 4, size.height() - 4), Qt::white);
    drawMetafile(p, mf, QRectF(QPointF(0, 0), QSizeF(size)));
    return out;
}

// The whole page put together from what the renderer kept.
QImage assembled(PageRenderer &r, int page, QSize size)
{
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    for (const QRect &tile : r.tilesOf(size)) {
        const QImage part = r.image(PageRenderer::Key{page, size, tile});
        if (part.isNull())
            return QImage();
        EXPECT_EQ(part.size(), tile.size());
        p.drawImage(tile.topLeft(), part);
    }
    return out;
}

int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += qAbs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 8 ||
                 qAlpha(a.pixel(x, y)) != qAlpha(b.pixel(x, y));
    return n;
}

class PageRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        doc.Load(writeBlocks(dir.filePath("blocks.qrp"), 6));
    }
    QTemporaryDir dir;
    TQRPrinter doc;
};

} // namespace

// Whole pages and tiled pages (a seam or an offset tile would show), at sizes with odd
// and fractional scales: the workers draw what the GUI thread drew.
TEST_F(PageRendererTest, WorkersDrawWhatThePagePlaysWholeAndTiled)
{
    struct Case {
        QSize size;
        qint64 wholeLimit;
        int tileSide;
    };
    for (const Case &c : {Case{QSize(404, 564), PageRenderer::WholeLimit, PageRenderer::TileSide},
                          Case{QSize(291, 407), PageRenderer::WholeLimit, PageRenderer::TileSide},
                          Case{QSize(804, 1124), 100 * 100, 128}, Case{QSize(333, 479), 1000, 100}}) {
        PageRenderer r;
        r.setTiling(c.wholeLimit, c.tileSide);
        r.setDocument(&doc);
        for (const QRect &tile : r.tilesOf(c.size))
            r.request(PageRenderer::Key{3, c.size, tile}, PageRenderer::Visible);
        ASSERT_TRUE(r.waitForIdle());
        EXPECT_EQ(r.tiled(c.size), c.wholeLimit < 100000) << c.size.width();
        const QImage ours = assembled(r, 3, c.size);
        ASSERT_FALSE(ours.isNull()) << c.size.width();
        // A seam or an offset tile differs along whole rows or columns; the rasteriser may
        // round a lone edge pixel of a tile otherwise.
        const int diff = differingPixels(ours, direct(*doc.GetPage(3), c.size));
        EXPECT_GE(diff, 0);
        EXPECT_LE(diff, 3) << c.size.width();
    }
}

TEST_F(PageRendererTest, TilesCoverTheAreaAskedForOnly)
{
    PageRenderer r;
    r.setTiling(100, 16);
    const QSize size(40, 20);
    EXPECT_EQ(r.tilesOf(size).size(), 3 * 2);
    const QVector<QRect> some = r.tilesIn(size, QRect(12, 3, 10, 5)); // x 12..21, y 3..7
    EXPECT_EQ(some, (QVector<QRect>{QRect(0, 0, 16, 16), QRect(16, 0, 16, 16)}));
    EXPECT_EQ(r.tilesIn(size, QRect(20, 3, 10, 5)), (QVector<QRect>{QRect(16, 0, 16, 16)}));
    EXPECT_EQ(r.tilesIn(size, QRect(35, 18, 50, 50)),
              (QVector<QRect>{QRect(32, 16, 8, 4)})); // cut at the edge
    EXPECT_TRUE(r.tilesIn(size, QRect(40, 0, 5, 5)).isEmpty());
    EXPECT_EQ(r.tilesOf(QSize(10, 10)), (QVector<QRect>{QRect(0, 0, 10, 10)})); // up to the limit: whole
    EXPECT_TRUE(r.tilesOf(QSize(0, 10)).isEmpty());
}

// The kept images stay within the budget, the ones used longest ago go first, and the
// one just drawn stays even when it alone is over the budget.
TEST_F(PageRendererTest, KeptImagesStayWithinTheBudget)
{
    PageRenderer r;
    r.setDocument(&doc);
    const QSize size(404, 564);
    const qint64 one = qint64(size.width()) * size.height() * 4;
    r.setBudget(3 * one);
    auto whole = [&](int page) { return PageRenderer::Key{page, size, QRect(QPoint(0, 0), size)}; };
    for (int page = 1; page <= 3; ++page)
        r.request(whole(page), PageRenderer::Visible);
    ASSERT_TRUE(r.waitForIdle());
    EXPECT_EQ(r.imagesKept(), 3);
    // The workers finish in any order: use the pages again so that page 2 is the oldest.
    for (int page : {2, 3, 1})
        EXPECT_FALSE(r.image(whole(page)).isNull());
    r.request(whole(4), PageRenderer::Visible);
    ASSERT_TRUE(r.waitForIdle());
    EXPECT_EQ(r.imagesKept(), 3);
    EXPECT_LE(r.bytesKept(), r.budget());
    EXPECT_FALSE(r.has(whole(2)));
    EXPECT_TRUE(r.has(whole(1)));
    EXPECT_TRUE(r.has(whole(4)));

    r.setBudget(one / 2);
    EXPECT_EQ(r.imagesKept(), 0);
    r.request(whole(5), PageRenderer::Visible);
    ASSERT_TRUE(r.waitForIdle());
    EXPECT_TRUE(r.has(whole(5)));
    EXPECT_EQ(r.imagesKept(), 1);
}

// Jobs for pages scrolled past and for a zoom left are cancelled: they hand nothing back.
TEST_F(PageRendererTest, CancelledJobsHandNothingBack)
{
    PageRenderer r;
    r.setDocument(&doc);
    const QSize a(404, 564), b(202, 282);
    for (int page = 1; page <= 6; ++page) {
        r.request(PageRenderer::Key{page, a, QRect(QPoint(0, 0), a)}, PageRenderer::Neighbour);
        r.request(PageRenderer::Key{page, b, QRect(QPoint(0, 0), b)}, PageRenderer::Neighbour);
    }
    EXPECT_EQ(r.pendingJobs(), 12);
    r.keepOnly({2, 3}, a);
    EXPECT_EQ(r.pendingJobs(), 2);
    QList<int> drawnPages;
    QObject::connect(&r, &PageRenderer::drawn, [&](int page) { drawnPages << page; });
    ASSERT_TRUE(r.waitForIdle());
    QCoreApplication::processEvents(); // results of cancelled jobs would arrive now
    std::sort(drawnPages.begin(), drawnPages.end());
    EXPECT_EQ(drawnPages, (QList<int>{2, 3}));
    EXPECT_EQ(r.imagesKept(), 2);
    EXPECT_FALSE(r.has(PageRenderer::Key{2, b, QRect(QPoint(0, 0), b)}));
}

// Another file loaded into the same document: no page of the old one is shown, also
// not one whose job was under way when the pages were replaced.
TEST_F(PageRendererTest, PagesOfAReplacedReportAreNeverShown)
{
    PageRenderer r;
    r.setDocument(&doc);
    const QSize size(404, 564);
    const PageRenderer::Key key{2, size, QRect(QPoint(0, 0), size)};
    r.request(key, PageRenderer::Visible);
    ASSERT_TRUE(r.waitForIdle());
    ASSERT_TRUE(r.has(key));
    r.request(PageRenderer::Key{3, size, QRect(QPoint(0, 0), size)}, PageRenderer::Visible); // under way
    doc.Load(writeBlocks(dir.filePath("red.qrp"), 4, Qt::red));
    EXPECT_TRUE(r.image(key).isNull());
    QCoreApplication::processEvents();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(r.has(PageRenderer::Key{3, size, QRect(QPoint(0, 0), size)}));
    r.request(key, PageRenderer::Visible);
    ASSERT_TRUE(r.waitForIdle());
    const QImage now = r.image(key);
    ASSERT_FALSE(now.isNull());
    EXPECT_EQ(differingPixels(now, direct(*doc.GetPage(2), size)), 0);
}
