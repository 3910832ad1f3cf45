#include "PngEncoder.h"

#include <QImage>
#include <QSet>
#include <gtest/gtest.h>

namespace
{
// A picture of n colours (n >= 1): stripes of every colour, the rest white.
QImage picture(int w, int h, int n)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (int i = 1; i < n; ++i)
        img.setPixel(i % w, (i / w) % h, qRgb(i % 251, (i * 7) % 256, i / 251));
    return img;
}

int colourCount(const QImage &img)
{
    QSet<QRgb> seen;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            seen.insert(img.pixel(x, y));
    return int(seen.size());
}
} // namespace

// Every kind of picture comes back pixel for pixel: a palette of 1, 2, 4 or 8 bits a pixel
// (row ends that do not fill a byte included), or RGB past 256 colours.
TEST(PngEncoder, PicturesComeBackAsTheyWere)
{
    const struct {
        int w, h, colours;
        int bits, type; // IHDR bit depth and colour type
    } cases[] = {
        {794, 20, 1, 1, 3}, {9, 5, 2, 1, 3},   {7, 3, 3, 2, 3},       {13, 4, 4, 2, 3},
        {5, 5, 5, 4, 3},    {17, 2, 16, 4, 3}, {17, 3, 17, 8, 3},     {64, 8, 256, 8, 3},
        {64, 8, 257, 8, 2}, {1, 1, 1, 1, 3},   {300, 40, 2000, 8, 2},
    };
    for (const auto &c : cases) {
        const QImage img = picture(c.w, c.h, c.colours);
        ASSERT_EQ(colourCount(img), c.colours) << c.w << "x" << c.h;
        QByteArray png;
        ASSERT_TRUE(encodePng(img, &png));
        EXPECT_EQ(int(uchar(png[24])), c.bits) << c.colours << " colours";
        EXPECT_EQ(int(uchar(png[25])), c.type) << c.colours << " colours";
        const QImage back = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(back.isNull()) << c.colours << " colours";
        EXPECT_TRUE(back == img) << c.w << "x" << c.h << ", " << c.colours << " colours";
    }
}

// The alpha channel is left out; a picture too large to hold twice is left to the caller.
TEST(PngEncoder, AlphaLeftOutAndLargePicturesRefused)
{
    QImage img(4, 2, QImage::Format_ARGB32);
    img.fill(qRgba(10, 20, 30, 40));
    QByteArray png;
    ASSERT_TRUE(encodePng(img, &png));
    const QImage back = QImage::fromData(png, "PNG");
    EXPECT_FALSE(back.hasAlphaChannel());
    EXPECT_EQ(back.pixel(3, 1), qRgb(10, 20, 30));
    EXPECT_FALSE(encodePng(QImage(), &png));
    const QImage huge(6000, 4001, QImage::Format_RGB32);
    if (!huge.isNull()) {
        EXPECT_FALSE(encodePng(huge, &png));
    }
}
