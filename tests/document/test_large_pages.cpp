// Every hostile page of the benchmarks and every page of the fuzz corpora drawn as large
// as the program draws pages: on A4 at 300 dpi (qrpconv render, printing) and at the
// window's largest images (a whole page just under the renderer's whole-image limit,
// and tiles of a page at 2000 %), the window's images drawn on its worker threads side
// by side as when pages are drawn ahead. Under the sanitizers (scripts/sanitize.sh) a
// heap fault in any of them fails the run.
#include "../../bench/HostilePages.h"

#include "document/PageRenderer.h"
#include "document/TQRPageList.h"
#include "document/TQRPrinter.h"
#include "metafile/Metafile.h"
#include "metafile/MetafilePlayer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{

struct Page {
    QString name;
    std::shared_ptr<const Metafile> mf;
};

// The hostile pages, then every distinct page the corpora hold: metafiles as they are,
// the first pages of the report files.
std::vector<Page> allPages()
{
    std::vector<Page> pages;
    QSet<QByteArray> seen;
    auto add = [&](const QString &name, const QByteArray &bytes) {
        const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
        if (seen.contains(digest))
            return;
        seen.insert(digest);
        try {
            pages.push_back({name, std::make_shared<const Metafile>(Metafile::fromBytes(bytes))});
        } catch (const std::exception &) {
            // not a page: what the fuzzers mutated into nothing
        }
    };
    for (const auto &[name, bytes] : hostile::all())
        add(name, bytes);
    QDirIterator it(QStringLiteral(QRP_SOURCE_DIR "/fuzz/corpus"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.read(64 << 20);
        if (!path.contains(QLatin1String("fuzz_report_loader"))) {
            add(path, bytes);
            continue;
        }
        try {
            TQRPageList store;
            store.LoadFromFile(path);
            for (int n = 1; n <= std::min(store.PageTotal(), 3); ++n) {
                try {
                    if (const std::unique_ptr<Metafile> mf = store.GetPage(n))
                        add(QStringLiteral("%1 page %2").arg(path).arg(n), mf->bytes());
                } catch (const std::exception &) {
                }
            }
        } catch (const std::exception &) {
        }
    }
    return pages;
}

// An A4 page's largest size the window still draws whole, and its size at 2000 %.
QSize largestWhole()
{
    const double scale = std::sqrt(double(PageRenderer::WholeLimit) / (794.0 * 1123.0));
    return QSize(int(794 * scale), int(1123 * scale));
}
const QSize kZoom400(794 * 4, 1123 * 4);
const QSize kZoom2000(794 * 20, 1123 * 20);
const QSize k300Dpi(2480, 3508);

// The first tile of a page at that size, the one at its centre and its last.
QVector<QRect> someTiles(const PageRenderer &r, QSize size)
{
    const QVector<QRect> all = r.tilesOf(size);
    return {all.first(), r.tilesIn(size, QRect(size.width() / 2, size.height() / 2, 1, 1)).value(0),
            all.last()};
}

Metafile hostilePage(const QString &name)
{
    for (const auto &[n, bytes] : hostile::all())
        if (n == name)
            return Metafile::fromBytes(bytes);
    return Metafile();
}

// Share of the pixels inside rect that are black.
double blackShare(const QImage &img, QRect rect)
{
    qint64 black = 0, all = 0;
    rect &= img.rect();
    for (int y = rect.top(); y <= rect.bottom(); y += 3)
        for (int x = rect.left(); x <= rect.right(); x += 3, ++all)
            black += qGray(img.pixel(x, y)) < 64;
    return all ? double(black) / double(all) : 0;
}

} // namespace

// The page that brought the program down: a clip path of 3,000 crossing edges, as the
// window draws it at 400 % (whole) and at 2000 % (tiles), beside its neighbours on the
// worker threads. The clip holds: the star's points show black, the paper around white.
TEST(LargePages, WindowDrawsTheStarPageAtItsLargestZoomsWithItsNeighbours)
{
    const Metafile star = hostilePage(QStringLiteral("clip-star-3000.emf"));
    const Metafile before = hostilePage(QStringLiteral("clip-star-600.emf"));
    const Metafile after = hostilePage(QStringLiteral("text-run-1m.emf"));
    ASSERT_FALSE(star.isNull());
    PageRenderer renderer;
    renderer.setBudget(qint64(1) << 30); // every image kept, to be looked at
    // At 400 % whole or in tiles, as the renderer draws that size; the largest whole image.
    const QVector<QRect> at400 = renderer.tilesOf(kZoom400);
    for (const QRect &tile : at400) {
        renderer.request({1, kZoom400, tile}, PageRenderer::Neighbour, &before);
        renderer.request({2, kZoom400, tile}, PageRenderer::Visible, &star);
        renderer.request({3, kZoom400, tile}, PageRenderer::Neighbour, &after);
    }
    const QSize whole = largestWhole();
    ASSERT_FALSE(renderer.tiled(whole));
    for (int page : {1, 2, 3})
        renderer.request({page, whole, QRect(QPoint(0, 0), whole)}, PageRenderer::Neighbour,
                         page == 1   ? &before
                         : page == 2 ? &star
                                     : &after);
    const QVector<QRect> tiles = someTiles(renderer, kZoom2000);
    for (const QRect &tile : tiles)
        renderer.request({2, kZoom2000, tile}, PageRenderer::Visible, &star);
    ASSERT_TRUE(renderer.waitForIdle(300000));
    EXPECT_EQ(renderer.jobsDrawn(), renderer.jobsStarted());
    // The star (radius 380 of 794 around (400, 560)): dense crossings inside, paper outside.
    auto share = [&](QPoint at, int side) {
        const QRect tile = renderer.tilesIn(kZoom400, QRect(at, QSize(1, 1))).value(0);
        const QImage img = renderer.image({2, kZoom400, tile});
        EXPECT_EQ(img.size(), tile.size());
        return blackShare(
            img, QRect(at - QPoint(side / 2, side / 2), QSize(side, side)).translated(-tile.topLeft()));
    };
    const double inside = share(QPoint(1600, 2240), 150);
    EXPECT_GT(inside, 0.2);
    EXPECT_LT(inside, 0.95);
    EXPECT_EQ(share(QPoint(120, 120), 150), 0.0) << "the corner outside the star is filled";
    for (const QRect &tile : tiles)
        EXPECT_EQ(renderer.image({2, kZoom2000, tile}).size(), tile.size());
}

// Every page drawn at each size with the same modest work budget (hostile pages stop
// early, in a known place), two pages at a time as the window's two workers draw.
TEST(LargePages, HostileAndFuzzPagesDrawAtEverySizeTheProgramUses)
{
    const std::vector<Page> pages = allPages();
    ASSERT_GE(pages.size(), hostile::all().size() + 500) << "the corpora were not found";
    QElapsedTimer timer;
    timer.start();
    PlayLimits limits;
    limits.work = 20'000'000;
    const PageRenderer tiling;
    const QVector<QRect> tiles = someTiles(tiling, kZoom2000);
    // What PageRenderer does for one image: the page stretched over size, tile in view.
    auto draw = [&](QImage &img, const Metafile &mf, QSize size, QRect tile) {
        QPainter p(&img);
        p.translate(-tile.topLeft());
        drawMetafile(p, mf, QRectF(QPointF(0, 0), QSizeF(size)), limits);
    };
    auto worker = [&](size_t first) {
        QImage print(k300Dpi, QImage::Format_RGB32);
        QImage whole(largestWhole(), QImage::Format_ARGB32_Premultiplied);
        QImage tile(tiles.first().size(), QImage::Format_ARGB32_Premultiplied);
        for (size_t i = first; i < pages.size(); i += 2) {
            const Metafile &mf = *pages[i].mf;
            draw(print, mf, k300Dpi, print.rect());
            draw(whole, mf, whole.size(), whole.rect());
            for (const QRect &t : tiles)
                draw(tile, mf, kZoom2000, t);
        }
    };
    std::thread second(worker, 1);
    worker(0);
    second.join();
    std::fprintf(stderr, "%zu pages at 300 dpi, %dx%d and in tiles at 2000 %%: %lld ms\n", pages.size(),
                 largestWhole().width(), largestWhole().height(), timer.elapsed());
}
