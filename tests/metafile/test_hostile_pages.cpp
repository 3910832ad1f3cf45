// Small crafted pages that used to cost minutes or gigabytes, or clipped wrongly: each
// must play within what its output needs, and draw what GDI draws.
#include "EmfBuilder.h"
#include "read/EmfRecords.h"

#include "devices/PainterDevice.h"
#include "gdi/RegionBuilder.h"
#include "metafile/EmfToWmf.h"
#include "metafile/MetafilePlayer.h"
#include "metafile/TextCollector.h"
#include "read/Dib.h"

#include <QPainter>
#include <QtEndian>
#include <climits>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using enum emf::RecordType;

namespace
{
const QRectF kPage(0, 0, 794, 1123);

using W = std::initializer_list<qint32>;

// An RLE8 bitmap header: w x h, colour 0 white, colour 1 red.
QByteArray rleHeader(int w, int h, int streamBytes)
{
    return EmfBuilder::words({40, w, h, 1 | (8 << 16), 1 /*BI_RLE8*/, streamBytes, 0, 0, 2, 0}) +
           EmfBuilder::words({0xFFFFFF, 0xFF0000});
}

// rows rows of `width` red pixels from the bottom-left corner, then end of bitmap.
QByteArray rleRedCorner(int width, int rows)
{
    QByteArray s;
    for (int r = 0; r < rows; ++r)
        s += QByteArray(1, char(width)) + QByteArray(1, 1) + QByteArray(2, '\0');
    return s + QByteArray("\0\1", 2);
}

// STRETCHDIBITS: source (bitmap pixels, y from the bottom) to dest (logical).
void stretchDib(EmfBuilder &b, QRect dest, QRect source, const QByteArray &bmi, QByteArray bits)
{
    while (bits.size() % 4)
        bits.append('\0');
    const int offBmi = 80, offBits = offBmi + int(bmi.size());
    b.raw(EMR_STRETCHDIBITS,
          EmfBuilder::words({0, 0, 0, 0, dest.x(), dest.y(), source.x(), source.y(), source.width(),
                             source.height(), offBmi, int(bmi.size()), offBits, int(bits.size()), 0,
                             0x00CC0020, dest.width(), dest.height()}) +
              bmi + bits);
}

// MASKBLT of an image through a mask, both given as header + bits.
void maskBlt(EmfBuilder &b, QRect dest, QPoint src, QPoint maskAt, const QByteArray &bmi,
             const QByteArray &bits, const QByteArray &maskBmi, const QByteArray &maskBits)
{
    const int offBmi = 128, offBits = offBmi + int(bmi.size());
    const int offMask = offBits + int(bits.size()), offMaskBits = offMask + int(maskBmi.size());
    QByteArray p = EmfBuilder::words(
        {0, 0, 0, 0, dest.x(), dest.y(), dest.width(), dest.height(), qint32(0xAACC0020), src.x(), src.y()});
    p += EmfBuilder::words({0x3F800000, 0, 0, 0x3F800000, 0, 0, 0, 0});
    p += EmfBuilder::words({offBmi, int(bmi.size()), offBits, int(bits.size()), maskAt.x(), maskAt.y(), 0,
                            offMask, int(maskBmi.size()), offMaskBits, int(maskBits.size())});
    b.raw(EMR_MASKBLT, p + bmi + bits + maskBmi + maskBits);
}

// A device of known size that records like RecordingDevice.
class BoundedDevice : public RecordingDevice
{
public:
    explicit BoundedDevice(QRectF area) : m_area(area) {}
    QRectF bounds() const override { return m_area; }

private:
    QRectF m_area;
};

// The text collector's view of the page: no pixels.
class TextOnlyDevice : public RecordingDevice
{
public:
    bool wantsGraphics() const override { return false; }
};

// Nearest-centre sampling, the decoder's contract for a part decoded at a size.
TEST(HostileBitmaps, PartOfABitmapDecodesAsSampledFromTheWhole)
{
    // 8-bit 6 x 4, colour i = grey 40 * i, pixel (x, y) = index (x + 2 y) % 6; and the same as RLE8.
    QByteArray bmi = EmfBuilder::words({40, 6, 4, 1 | (8 << 16), 0, 0, 0, 0, 6, 0});
    QByteArray rleBmi = EmfBuilder::words({40, 6, 4, 1 | (8 << 16), 1, 0, 0, 0, 6, 0});
    for (int i = 0; i < 6; ++i) {
        bmi += EmfBuilder::words({40 * i * 0x010101});
        rleBmi += EmfBuilder::words({40 * i * 0x010101});
    }
    QByteArray bits, rle;
    for (int y = 3; y >= 0; --y) { // bottom-up
        QByteArray row;
        for (int x = 0; x < 6; ++x)
            row.append(char((x + 2 * y) % 6));
        bits += row + QByteArray(2, '\0');
        rle +=
            QByteArray(1, '\0') + QByteArray(1, 6) + row + QByteArray(2, '\0'); // absolute run, end of line
    }
    rle += QByteArray("\0\1", 2);
    const QImage whole = decodeDib(bmi.constData(), bmi.size(), bits.constData(), bits.size(), 0);
    ASSERT_EQ(whole.size(), QSize(6, 4));
    struct Case {
        QRect part;
        QSize size;
    } cases[] = {
        {QRect(0, 0, 6, 4), QSize(6, 4)}, // all of it
        {QRect(1, 1, 4, 2), QSize(4, 2)}, // a window
        {QRect(0, 0, 6, 4), QSize(3, 2)}, // halved
        {QRect(2, 0, 4, 4), QSize(2, 3)}, // window and sampling
        {QRect(4, 2, 4, 4), QSize(4, 4)}, // reaching past the bitmap: 0 there
        {QRect(1, 1, 2, 2), QSize(8, 8)}, // never enlarged
    };
    for (const Case &c : cases) {
        dib::DecodeOptions opt;
        opt.part = c.part;
        opt.size = c.size;
        const QSize want = c.size.boundedTo(c.part.size());
        for (bool useRle : {false, true}) {
            const QByteArray &h = useRle ? rleBmi : bmi;
            const QByteArray &b = useRle ? rle : bits;
            const QImage img = decodeDib(h.constData(), h.size(), b.constData(), b.size(), 0, opt);
            ASSERT_EQ(img.size(), want) << c.part.x() << "," << c.part.y() << " rle " << useRle;
            for (int v = 0; v < want.height(); ++v)
                for (int u = 0; u < want.width(); ++u) {
                    const int sx = c.part.x() + (2 * u + 1) * c.part.width() / (2 * want.width());
                    const int sy = c.part.y() + (2 * v + 1) * c.part.height() / (2 * want.height());
                    const QRgb expect = whole.rect().contains(sx, sy) ? whole.pixel(sx, sy) : 0u;
                    EXPECT_EQ(img.pixel(u, v) & 0xFFFFFF, expect & 0xFFFFFF)
                        << "pixel " << u << "," << v << " rle " << useRle;
                }
        }
    }
}

// A 16384 x 16384 RLE bitmap of a few bytes is decoded at the size it covers on the
// output, and only the part that shows; the collector decodes nothing.
TEST(HostileBitmaps, HugeRleBitmapsDecodeOnlyWhatTheOutputShows)
{
    const int n = 16384;
    const QByteArray corner = rleRedCorner(10, 10);
    {
        // The whole bitmap into 100 x 100 pixels.
        EmfBuilder b;
        stretchDib(b, QRect(0, 0, 100, 100), QRect(0, 0, n, n), rleHeader(n, n, int(corner.size())), corner);
        RecordingDevice dev;
        playMetafile(b.metafile(), dev, kPage);
        ASSERT_EQ(dev.images.size(), 1);
        EXPECT_LE(dev.images[0].image.width(), 102);
        EXPECT_LE(dev.images[0].image.height(), 102);
        // Its source still spans the whole output rectangle.
        const QRectF out = dev.images[0].toOutput.mapRect(dev.images[0].source);
        EXPECT_NEAR(out.left(), 0, 1);
        EXPECT_NEAR(out.right(), 100, 1);
        EXPECT_NEAR(out.bottom(), 100, 1);
    }
    {
        // Its bottom-left 10 x 10 pixels (source y counts from the bottom) enlarged over 100 x 100.
        EmfBuilder b;
        stretchDib(b, QRect(0, 0, 100, 100), QRect(0, 0, 10, 10), rleHeader(n, n, int(corner.size())),
                   corner);
        QImage img(794, 1123, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            drawMetafile(p, b.metafile(), kPage);
        }
        EXPECT_EQ(img.pixel(5, 5), qRgb(255, 0, 0));
        EXPECT_EQ(img.pixel(95, 95), qRgb(255, 0, 0));
        EXPECT_EQ(img.pixel(105, 50), qRgb(255, 255, 255));
        RecordingDevice dev;
        playMetafile(b.metafile(), dev, kPage);
        ASSERT_EQ(dev.images.size(), 1);
        EXPECT_LE(dev.images[0].image.width() * dev.images[0].image.height(), 16 * 16);
    }
    {
        // Placed far off the device: nothing to decode.
        EmfBuilder b;
        stretchDib(b, QRect(5000, 5000, 100, 100), QRect(0, 0, n, n), rleHeader(n, n, int(corner.size())),
                   corner);
        BoundedDevice dev(kPage);
        playMetafile(b.metafile(), dev, kPage);
        EXPECT_TRUE(dev.images.isEmpty());
    }
    {
        // A damaged bitmap warns where pixels are drawn; the collector never reads it.
        EmfBuilder b;
        QByteArray bad = rleHeader(n, n, 2);
        qToLittleEndian<quint32>(7, bad.data() + 16); // unknown compression
        stretchDib(b, QRect(0, 0, 100, 100), QRect(0, 0, n, n), bad, corner);
        RecordingDevice drawing;
        EXPECT_FALSE(playMetafile(b.metafile(), drawing, kPage).warnings.isEmpty());
        TextOnlyDevice text;
        EXPECT_TRUE(playMetafile(b.metafile(), text, kPage).warnings.isEmpty());
    }
}

// MASKBLT keeps the source where the mask is white, image and mask decoded over the same
// window; huge ones cost no more than the output, and a source at INT_MIN overflows nothing.
TEST(HostileBitmaps, MaskBltDecodesImageAndMaskOverTheSameWindow)
{
    // 4 x 2 red image; 1-bit mask 6 x 2 whose columns alternate white, black from column 0.
    QByteArray bmi = EmfBuilder::words({40, 4, 2, 1 | (24 << 16), 0, 0, 0, 0, 0, 0});
    QByteArray bits;
    for (int y = 0; y < 2; ++y)
        bits += QByteArray::fromHex("0000ff0000ff0000ff0000ff");
    QByteArray maskBmi =
        EmfBuilder::words({40, 6, 2, 1 | (1 << 16), 0, 0, 0, 0, 2, 0}) + EmfBuilder::words({0, 0xFFFFFF});
    QByteArray maskBits;
    for (int y = 0; y < 2; ++y)
        maskBits += QByteArray::fromHex("a8000000"); // 101010..
    for (int maskX : {0, 1}) {
        EmfBuilder b;
        maskBlt(b, QRect(10, 10, 4, 2), QPoint(0, 0), QPoint(maskX, 0), bmi, bits, maskBmi, maskBits);
        RecordingDevice dev;
        playMetafile(b.metafile(), dev, kPage);
        ASSERT_EQ(dev.images.size(), 1);
        const QImage &img = dev.images[0].image;
        ASSERT_EQ(img.size(), QSize(4, 2));
        for (int x = 0; x < 4; ++x) {
            const bool on = (x + maskX) % 2 == 0;
            EXPECT_EQ(qAlpha(img.pixel(x, 0)), on ? 255 : 0) << "mask x " << maskX << " column " << x;
        }
    }
    const int n = 16384;
    const QByteArray end("\0\1\0\0", 4);
    for (int srcX : {0, INT_MIN}) {
        EmfBuilder b;
        maskBlt(b, QRect(0, 0, 794, 1123), QPoint(srcX, 0), QPoint(0, 0), rleHeader(n, n, 2), end,
                rleHeader(n, n, 2), end);
        RecordingDevice dev;
        playMetafile(b.metafile(), dev, kPage);
        for (const auto &im : dev.images)
            EXPECT_LE(qint64(im.image.width()) * im.image.height(), 800LL * 1130);
    }
}

// The clip of a self-intersecting path follows the fill mode: a pentagram's centre is
// inside by winding and outside by alternate; a 601-point star clips as a region at once.
TEST(HostileClip, ClipPathOfAnyShapeIsARegionByFillMode)
{
    auto star = [](int points, int step, int fillMode) {
        EmfBuilder b;
        b.rec(EMR_SETPOLYFILLMODE, {fillMode});
        b.rec(EMR_BEGINPATH, {});
        QByteArray p = EmfBuilder::words({0, 0, 0, 0, points});
        for (int i = 0; i < points; ++i) {
            const double a = 2 * M_PI * double(i * step % points) / points - M_PI / 2;
            p += EmfBuilder::words(
                {qint32(std::lround(400 + 300 * std::cos(a))), qint32(std::lround(500 + 300 * std::sin(a)))});
        }
        b.raw(EMR_POLYGON, p);
        b.rec(EMR_ENDPATH, {});
        b.rec(EMR_SELECTCLIPPATH, {5}); // RGN_COPY
        b.rec(EMR_RECTANGLE, {0, 0, 794, 1123});
        return b;
    };
    for (int mode : {1 /*ALTERNATE*/, 2 /*WINDING*/}) {
        RecordingDevice dev;
        const PlayResult r = playMetafile(star(5, 2, mode).metafile(), dev, kPage);
        EXPECT_TRUE(r.warnings.isEmpty());
        ASSERT_FALSE(dev.clips.isEmpty());
        const GdiClip &c = dev.clips.last();
        ASSERT_EQ(c.kind, GdiClip::Region);
        EXPECT_EQ(c.region.contains(QPoint(400, 500)), mode == 2) << "mode " << mode;
        EXPECT_TRUE(c.region.contains(QPoint(400, 230))); // in the top tip
        EXPECT_FALSE(c.region.contains(QPoint(100, 100)));
        EXPECT_FALSE(c.region.contains(QPoint(400, 850))); // between the bottom tips
    }
    {
        // A turned clip rectangle (a diamond round the centre) on top of it combines as pixels too.
        EmfBuilder b = star(5, 2, 2);
        const float c = float(std::sqrt(0.5));
        quint32 cu, su;
        const float ms = -c;
        std::memcpy(&cu, &c, 4);
        std::memcpy(&su, &ms, 4);
        b.rec(EMR_SETWORLDTRANSFORM,
              {qint32(cu), qint32(cu), qint32(su), qint32(cu), 0x43C80000 /*400*/, 0x43FA0000 /*500*/});
        b.rec(EMR_INTERSECTCLIPRECT, {-50, -50, 50, 50});
        b.rec(EMR_RECTANGLE, {-300, -300, 300, 300});
        RecordingDevice dev;
        const PlayResult r = playMetafile(b.metafile(), dev, kPage);
        EXPECT_TRUE(r.warnings.isEmpty());
        ASSERT_FALSE(dev.clips.isEmpty());
        const GdiClip &clip = dev.clips.last();
        ASSERT_EQ(clip.kind, GdiClip::Region);
        EXPECT_TRUE(clip.region.contains(QPoint(400, 500)));
        EXPECT_TRUE(clip.region.contains(QPoint(400, 440)));
        EXPECT_FALSE(clip.region.contains(QPoint(400, 300))); // in the star's tip, outside the diamond
        EXPECT_FALSE(clip.region.contains(QPoint(460, 560))); // in the star, outside the diamond
    }
    RecordingDevice dev;
    const Metafile big = star(601, 299, 1).metafile();
    const PlayResult r = playMetafile(big, dev, kPage);
    EXPECT_TRUE(r.warnings.isEmpty());
    ASSERT_FALSE(dev.clips.isEmpty());
    EXPECT_EQ(dev.clips.last().kind, GdiClip::Region);
    EXPECT_LE(dev.clips.last().region.boundingRect().width(), 602);
    // The WMF converter makes the same clip region of it (it used Qt's polygon region, as
    // slow), as far as a WMF region holds it: banded, a little wider, never narrower.
    RecordingDevice wdev;
    playMetafile(Metafile::fromBytes(emfToPlaceableWmf(big)), wdev, kPage);
    ASSERT_FALSE(wdev.clips.isEmpty());
    EXPECT_LE(wdev.clips.last().region.boundingRect().width(), 604);
    EXPECT_GT(wdev.clips.last().region.rectCount(), 200);
    const QRegion lost = dev.clips.last().region.subtracted(wdev.clips.last().region);
    qint64 lostPixels = 0;
    for (const QRect &l : lost)
        lostPixels += qint64(l.width()) * l.height();
    EXPECT_LT(lostPixels, 600); // rounding at the edges of output units only
}

// Region rectangles at the integer limits: cut to sane coordinates, no int overflows.
TEST(HostileRegions, RectanglesAtTheIntegerLimitsAreCut)
{
    const QByteArray rgn = EmfBuilder::words(
        {32, 1, 1, 16, INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MIN, INT_MAX, INT_MAX});
    EmfBuilder b;
    b.raw(EMR_EXTSELECTCLIPRGN, EmfBuilder::words({int(rgn.size()), 5}) + rgn);
    b.raw(EMR_FILLRGN, EmfBuilder::words({0, 0, 0, 0, int(rgn.size()), qint32(0x80000004)}) + rgn);
    RecordingDevice dev;
    playMetafile(b.metafile(), dev, kPage);
    ASSERT_FALSE(dev.clips.isEmpty());
    EXPECT_NE(dev.clips.last().kind, GdiClip::Unclipped);
    EXPECT_TRUE(dev.clips.last().rect.contains(QPointF(400, 500)));
    ASSERT_EQ(dev.fills.size(), 1);
    EXPECT_TRUE(dev.fills[0].path.contains(QPointF(400, 500)));
    EXPECT_TRUE(collectText(b.metafile()).isEmpty());
    bool ok = false;
    const QRegion cut = regionFromRects({QRect(QPoint(INT_MIN, 0), QPoint(INT_MAX, 10))}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(cut.contains(QPoint(0, 5)));
    EXPECT_GT(cut.boundingRect().width(), 0);
}

// Text in a path bracket becomes outlines only where they can show, and not at all for
// the text collector: a million characters cost neither.
TEST(HostileText, TextInAPathBuildsOnlyTheGlyphsThatShow)
{
    EmfBuilder b;
    b.font(1, -16, QStringLiteral("Arial"));
    b.rec(EMR_SELECTOBJECT, {1});
    b.rec(EMR_SELECTOBJECT, {qint32(0x80000004)}); // BLACK_BRUSH
    b.rec(EMR_BEGINPATH, {});
    b.text(10, 40, QString(1000000, QLatin1Char('W')));
    b.rec(EMR_ENDPATH, {});
    b.rec(EMR_FILLPATH, {0, 0, 0, 0});
    const Metafile mf = b.metafile();
    QImage img(200, 100, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        const PlayResult r = drawMetafile(p, mf, kPage);
        EXPECT_TRUE(r.warnings.isEmpty());
    }
    int black = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            black += qGray(img.pixel(x, y)) < 128;
    EXPECT_GT(black, 100); // the first glyphs are there
    EXPECT_TRUE(collectText(mf).isEmpty());
}

// Rectangles in any order give their union; GDI's sorted bands are kept as they are.
TEST(HostileRegions, RectanglesInAnyOrderGiveTheirUnion)
{
    const QVector<QVector<QRect>> cases = {
        {QRect(0, 0, 10, 10), QRect(20, 0, 10, 10), QRect(0, 20, 30, 5)}, // sorted bands
        {QRect(0, 20, 30, 5), QRect(0, 0, 10, 10)},                       // bottom first
        {QRect(20, 0, 10, 10), QRect(0, 0, 10, 10)},                      // right first in a band
        {QRect(0, 0, 10, 10), QRect(5, 5, 10, 10), QRect(5, 5, 10, 10)},  // overlapping, repeated
        {QRect(0, 0, 10, 10), QRect(10, 0, 10, 10)},                      // touching
        {QRect(0, 0, 10, 10), QRect(0, 5, 10, 10)},                       // bands overlapping
        {},
    };
    for (const auto &rects : cases) {
        QRegion want;
        for (const QRect &r : rects)
            want += r;
        bool ok = false;
        const QRegion got = regionFromRects(rects, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(got, want) << rects.size() << " rectangles from " << (rects.isEmpty() ? 0 : rects[0].y());
    }
    // A union past the bound comes back as the box, said so.
    QVector<QRect> grid;
    for (int i = 0; i < 200; ++i) {
        grid.append(QRect(2 * i, 0, 1, 400));
        grid.append(QRect(0, 2 * i, 400, 1));
    }
    bool ok = true;
    EXPECT_EQ(regionFromRects(grid, &ok, 1000).boundingRect(), QRect(0, 0, 400, 400));
    EXPECT_FALSE(ok);
}

// RGNDATA with its rectangles bottom first: the clip and a fill hold both, also after an
// AND with the whole page, in the player and through the WMF converter.
TEST(HostileRegions, UnsortedRegionRecordsClipAndFillTheirUnion)
{
    // Region (10,10)-(110,60) and (10,200)-(110,260), listed bottom first.
    const QByteArray rgn =
        EmfBuilder::words({32, 1, 2, 32, 10, 10, 110, 260, 10, 200, 110, 260, 10, 10, 110, 60});
    const QByteArray page = EmfBuilder::words({32, 1, 1, 16, 0, 0, 794, 1123, 0, 0, 794, 1123});
    EmfBuilder b;
    b.raw(EMR_EXTSELECTCLIPRGN, EmfBuilder::words({int(rgn.size()), 5 /*RGN_COPY*/}) + rgn);
    b.raw(EMR_EXTSELECTCLIPRGN, EmfBuilder::words({int(page.size()), 1 /*RGN_AND*/}) + page);
    b.rec(EMR_SELECTOBJECT, {qint32(0x80000004)}); // BLACK_BRUSH
    b.rec(EMR_SELECTOBJECT, {qint32(0x80000008)}); // NULL_PEN
    b.rec(EMR_RECTANGLE, {0, 0, 794, 1123});
    RecordingDevice dev;
    playMetafile(b.metafile(), dev, kPage);
    ASSERT_FALSE(dev.clips.isEmpty());
    const GdiClip &c = dev.clips.last();
    ASSERT_EQ(c.kind, GdiClip::Region);
    EXPECT_TRUE(c.region.contains(QPoint(50, 30)));
    EXPECT_TRUE(c.region.contains(QPoint(50, 230)));
    EXPECT_FALSE(c.region.contains(QPoint(50, 100)));
    EXPECT_FALSE(c.region.contains(QPoint(300, 300)));

    // FILLRGN (brush: stock black) with the same region.
    EmfBuilder f;
    f.raw(EMR_FILLRGN, EmfBuilder::words({0, 0, 0, 0, int(rgn.size()), qint32(0x80000004)}) + rgn);
    RecordingDevice fd;
    playMetafile(f.metafile(), fd, kPage);
    ASSERT_EQ(fd.fills.size(), 1);
    EXPECT_TRUE(fd.fills[0].path.contains(QPointF(50, 30)));
    EXPECT_TRUE(fd.fills[0].path.contains(QPointF(50, 230)));
    EXPECT_FALSE(fd.fills[0].path.contains(QPointF(50, 100)));

    // Painted, directly and through the WMF converter: both parts of the clip, nothing else
    // (the painter used to lose a clip region that followed another clip).
    for (const Metafile &mf : {b.metafile(), Metafile::fromBytes(emfToPlaceableWmf(b.metafile()))}) {
        QImage img(794, 1123, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            drawMetafile(p, mf, kPage);
        }
        EXPECT_EQ(img.pixel(50, 30), qRgb(0, 0, 0));
        EXPECT_EQ(img.pixel(50, 230), qRgb(0, 0, 0));
        EXPECT_EQ(img.pixel(50, 100), qRgb(255, 255, 255));
        EXPECT_EQ(img.pixel(300, 300), qRgb(255, 255, 255));
    }
}

// Gradient rectangles: no more bands than pixels across, none for rectangles that later
// ones cover, and the colours still run from one vertex to the other.
TEST(HostileGradients, GradientWorkFollowsWhatCanShow)
{
    auto gradient = [](const QVector<QRect> &rects) {
        EmfBuilder b;
        b.gradient(rects);
        return b;
    };
    {
        RecordingDevice dev;
        playMetafile(gradient({QRect(10, 10, 3, 50)}).metafile(), dev, kPage);
        EXPECT_GE(dev.fills.size(), 1);
        EXPECT_LE(dev.fills.size(), 3);
    }
    {
        RecordingDevice dev;
        playMetafile(gradient({QRect(0, 0, 200, 10)}).metafile(), dev, kPage);
        ASSERT_EQ(dev.fills.size(), 64);
        EXPECT_LT(dev.fills.first().brush.color.red(), 10);
        EXPECT_GT(dev.fills.last().brush.color.red(), 245);
    }
    {
        // 2000 rectangles under a last one that covers them all: only that one is drawn.
        QVector<QRect> many(2000, QRect(100, 100, 50, 50));
        many.append(QRect(0, 0, 794, 1123));
        RecordingDevice dev;
        playMetafile(gradient(many).metafile(), dev, kPage);
        EXPECT_EQ(dev.fills.size(), 64);
        TextOnlyDevice text;
        playMetafile(gradient(many).metafile(), text, kPage);
        EXPECT_TRUE(text.fills.isEmpty());
    }
}
} // namespace
