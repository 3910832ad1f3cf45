/*
 * Tests for the DIB decoders. They build headers, colour tables, bit-field masks and pixel rows
 * byte by byte, pass them to decodeDib, decodePackedDib or decodeMonoDib, and compare chosen
 * pixels, the image format and the error text. Most cases live in one table, where each entry
 * holds a header block, a bits block, a colour-usage value, and either an expected size with
 * pixels or an error substring. The remaining tests cover embedded PNG and JPEG data, packed DIBs,
 * mono images that keep their colour table, and optional alpha.
 */
#include "read/Dib.h"

#include <QBuffer>
#include <QtEndian>
#include <algorithm>
#include <gtest/gtest.h>

namespace
{
// Writes v little-endian at byte offset off. b must already be long enough, because nothing here
// grows it.
void put32(QByteArray &b, int off, quint32 v)
{
    qToLittleEndian<quint32>(v, b.data() + off);
}
void put16(QByteArray &b, int off, quint16 v)
{
    qToLittleEndian<quint16>(v, b.data() + off);
}

// BITMAPINFOHEADER (or a longer V4/V5 header of hdr bytes) without its table.
QByteArray info(int w, int h, int bpp, quint32 comp = dib::BiRgb, quint32 clrUsed = 0, int hdr = 40,
                quint32 sizeImage = 0)
{
    // Always allocates at least 40 bytes so every fixed field below can be written, then cuts back
    // to hdr. A hdr of 20 therefore gives a 20-byte block whose size field says 20, and 108 or 124
    // leaves zeroed room for the masks and extra fields of a longer header.
    QByteArray b(std::max(hdr, 40), '\0');
    put32(b, 0, hdr);
    // The width and height go through quint32, so a negative height is stored in two's complement;
    // the decoder reads that as a top-down image.
    put32(b, 4, quint32(w));
    put32(b, 8, quint32(h));
    put16(b, 12, 1);
    put16(b, 14, bpp);
    put32(b, 16, comp);
    put32(b, 20, sizeImage);
    put32(b, 32, clrUsed);
    b.truncate(hdr);
    return b;
}

// Builds the 12-byte core header: 16-bit width, height, planes and bit count, with no compression
// field.
QByteArray core(int w, int h, int bpp)
{
    QByteArray b(12, '\0');
    put32(b, 0, 12);
    put16(b, 4, w);
    put16(b, 6, h);
    put16(b, 8, 1);
    put16(b, 10, bpp);
    return b;
}

// Builds colour-table entries as blue, green, red and one zero byte; the core-header case writes
// its three-byte entries with bytes() instead.
QByteArray quads(std::initializer_list<QRgb> colours)
{
    QByteArray b;
    for (QRgb c : colours)
        b.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c))).append('\0');
    return b;
}

// Builds the three bit-field masks that follow a 40-byte header when the compression is bit
// fields.
QByteArray dwords(std::initializer_list<quint32> v)
{
    QByteArray b(int(v.size()) * 4, '\0');
    int i = 0;
    for (quint32 x : v)
        put32(b, 4 * i++, x);
    return b;
}

QByteArray bytes(std::initializer_list<int> v)
{
    QByteArray b;
    for (int x : v)
        b.append(char(x));
    return b;
}

// None has zero alpha. The test loop only checks the alpha of such pixels, which stands for "never
// written".
constexpr QRgb Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF, Black = 0xFF000000,
               White = 0xFFFFFFFF, None = 0x00000000;

struct Px {
    int x, y;
    QRgb rgba;
};

// One table row. An invalid size means the decode must return a null image with an error text
// containing error; otherwise only the listed pixels are checked.
struct Case {
    const char *name;
    QByteArray bmi, bits;
    quint32 usage;
    QSize size; // invalid = decoding must fail
    std::vector<Px> pixels;
    const char *error = nullptr;
};

std::vector<Case> cases()
{
    // Every row is padded to four bytes. In the first case the bottom row 0x80 sets only pixel 0,
    // so (0,1) is Blue and (1,1) is Red; the top row 0x40 gives (0,0) Red and (1,0) Blue.
    std::vector<Case> c;
    // Rows are stored bottom-up: the first row of bits is the image's last.
    c.push_back({"1bpp bottom-up",
                 info(2, 2, 1) + quads({Red, Blue}),
                 bytes({0x80, 0, 0, 0, 0x40, 0, 0, 0}),
                 dib::RgbColors,
                 {2, 2},
                 {{0, 1, Blue}, {1, 1, Red}, {0, 0, Red}, {1, 0, Blue}}});
    // The height of -1 makes the rows top-down. The nibbles 1, 2 and 3 index Red, Green and Blue,
    // and the trailing 0 nibble is padding past the width of 3.
    c.push_back({"4bpp top-down",
                 info(3, -1, 4) + quads({Black, Red, Green, Blue}),
                 bytes({0x12, 0x30, 0, 0}),
                 dib::RgbColors,
                 {3, 1},
                 {{0, 0, Red}, {1, 0, Green}, {2, 0, Blue}}});
    // With clrUsed set to 2, index 5 lies outside the table even though the row itself is valid,
    // so it decodes as black.
    c.push_back({"8bpp index past clrUsed is black",
                 info(2, 1, 8, dib::BiRgb, 2) + quads({Red, Green}),
                 bytes({1, 5, 0, 0}),
                 dib::RgbColors,
                 {2, 1},
                 {{0, 0, Green}, {1, 0, Black}}});
    c.push_back({"8bpp short colour table",
                 info(2, 1, 8) + quads({Red}),
                 bytes({0, 1, 0, 0}),
                 dib::RgbColors,
                 {2, 1},
                 {{0, 0, Red}, {1, 0, Black}}});
    // 0x1B splits into the two-bit indices 00 01 10 11, which are read high bits first.
    c.push_back({"2bpp",
                 info(4, 1, 2) + quads({Black, Red, Green, Blue}),
                 bytes({0x1B, 0, 0, 0}),
                 dib::RgbColors,
                 {4, 1},
                 {{0, 0, Black}, {1, 0, Red}, {2, 0, Green}, {3, 0, Blue}}});
    // Without masks, 16 bits are 5-5-5. The value 0x7C00 fills red. The value 0x0010 has blue 16
    // of 31, and widening that to 8 bits gives (16 << 3) | (16 >> 2) = 132 = 0x84.
    c.push_back({"16bpp default 5-5-5",
                 info(2, 1, 16),
                 bytes({0x00, 0x7C, 0x10, 0x00}),
                 dib::RgbColors,
                 {2, 1},
                 {{0, 0, Red}, {1, 0, qRgb(0, 0, 0x84)}}});
    // The pixel 0x07E0 fills only the green mask, and 0xF81F fills red and blue, which gives
    // magenta.
    c.push_back({"16bpp bit fields 5-6-5",
                 info(2, 1, 16, dib::BiBitfields) + dwords({0xF800, 0x07E0, 0x001F}),
                 bytes({0xE0, 0x07, 0x1F, 0xF8}),
                 dib::RgbColors,
                 {2, 1},
                 {{0, 0, Green}, {1, 0, qRgb(255, 0, 255)}}});
    // A 1-pixel row is 3 bytes padded to 4. The first row, FF 00 00 in blue-green-red order, is
    // the bottom one, so (0,1) is Blue.
    c.push_back({"24bpp rows padded",
                 info(1, 2, 24),
                 bytes({0xFF, 0, 0, 0, 0, 0, 0xFF, 0}),
                 dib::RgbColors,
                 {1, 2},
                 {{0, 1, Blue}, {0, 0, Red}}});
    c.push_back({"32bpp alpha byte ignored",
                 info(1, 1, 32),
                 bytes({0x10, 0x20, 0x30, 0x00}),
                 dib::RgbColors,
                 {1, 1},
                 {{0, 0, qRgb(0x30, 0x20, 0x10)}}});
    // The red mask here is 0xFF, so the first byte, 0x10, becomes red and the result is the
    // reverse of the case above.
    c.push_back({"32bpp bit fields swapped",
                 info(1, 1, 32, dib::BiBitfields) + dwords({0xFF, 0xFF00, 0xFF0000}),
                 bytes({0x10, 0x20, 0x30, 0x00}),
                 dib::RgbColors,
                 {1, 1},
                 {{0, 0, qRgb(0x10, 0x20, 0x30)}}});
    {
        // A 124-byte header carries its masks inside the header at offsets 40 to 48, with no
        // separate dwords block.
        QByteArray v5 = info(1, 1, 16, dib::BiBitfields, 0, 124);
        put32(v5, 40, 0x001F); // red in the low bits
        put32(v5, 44, 0x03E0);
        put32(v5, 48, 0x7C00);
        c.push_back(
            {"V5 header masks", v5, bytes({0x1F, 0x00, 0, 0}), dib::RgbColors, {1, 1}, {{0, 0, Red}}});
    }
    // A 108-byte header leaves its mask fields zero. With BiRgb the pixel 0x001F is read as 5-5-5,
    // so it gives full blue.
    c.push_back({"V4 header BI_RGB ignores masks",
                 info(1, 1, 16, dib::BiRgb, 0, 108),
                 bytes({0x1F, 0x00, 0, 0}),
                 dib::RgbColors,
                 {1, 1},
                 {{0, 0, Blue}}});
    // The core header's table uses three-byte entries: 00 00 FF is Red and FF 00 00 is Blue. The
    // bits 0x40 pick entry 0 and then entry 1.
    c.push_back({"core header RGB triples",
                 core(2, 1, 1) + bytes({0, 0, 0xFF, 0xFF, 0, 0}),
                 bytes({0x40, 0, 0, 0}),
                 dib::RgbColors,
                 {2, 1},
                 {{0, 0, Red}, {1, 0, Blue}}});
    {
        // With PalColors the table holds 16-bit palette indices, two bytes each, instead of
        // colours.
        QByteArray pal(4, '\0');
        put16(pal, 0, 13); // default palette red
        put16(pal, 2, 36); // wraps to 16: blue
        c.push_back({"palette indices wrap",
                     info(2, 1, 1) + pal,
                     bytes({0x40, 0, 0, 0}),
                     dib::PalColors,
                     {2, 1},
                     {{0, 0, Red}, {1, 0, Blue}}});
    }
    // RLE8 of a 4 x 3 image: row 0 two red, end of line; row 1 absolute 3 pixels;
    // delta (0, 1) to (3, 2), one green, a run past the right edge clipped, end of bitmap.
    // Pixels never written stay transparent.
    c.push_back({"RLE8 runs, absolute, delta, end",
                 info(4, 3, 8, dib::BiRle8) + quads({Red, Green, Blue}),
                 bytes({2, 0, 0, 0, 0, 3, 1, 2, 1, 0, 0, 2, 0, 1, 1, 1, 2, 0, 0, 1}),
                 dib::RgbColors,
                 {4, 3},
                 {{0, 2, Red},
                  {1, 2, Red},
                  {2, 2, None},
                  {0, 1, Green},
                  {1, 1, Blue},
                  {2, 1, Green},
                  {3, 1, None},
                  {3, 0, Green},
                  {0, 0, None}}});
    // The run {3, 0x12} alternates the nibbles 1, 2, 1. The absolute run {0, 3} takes the nibbles
    // 3, 1 and 0, and the third pixel falls past the width of 5.
    c.push_back({"RLE4 run alternates nibbles, absolute",
                 info(5, 1, 4, dib::BiRle4) + quads({Black, Red, Green, Blue}),
                 bytes({3, 0x12, 0, 3, 0x31, 0x00, 0, 1}),
                 dib::RgbColors,
                 {5, 1},
                 {{0, 0, Red}, {1, 0, Green}, {2, 0, Red}, {3, 0, Blue}, {4, 0, Red}}});
    // The run of 5 is clipped to the width of 3. The stream then stops after a lone escape byte,
    // and the pixels already written are kept.
    c.push_back({"RLE8 stream ends early",
                 info(3, 1, 8, dib::BiRle8) + quads({Red}),
                 bytes({5, 0, 0}),
                 dib::RgbColors,
                 {3, 1},
                 {{0, 0, Red}, {2, 0, Red}}});
    // The absolute run asks for 9 pixels but only one byte follows, so only (0,0) is written.
    c.push_back({"RLE8 absolute run past the data",
                 info(3, 1, 8, dib::BiRle8) + quads({Red}),
                 bytes({0, 9, 0}),
                 dib::RgbColors,
                 {3, 1},
                 {{0, 0, Red}, {1, 0, None}}});

    // A 4 x 4 image at 24 bits has 12-byte rows and needs 48 bytes; 47 are given.
    c.push_back(
        {"bits truncated", info(4, 4, 24), QByteArray(47, '\0'), dib::RgbColors, {}, {}, "truncated"});
    // The size field still says 40, but only 30 bytes of header are passed.
    c.push_back({"header larger than block",
                 info(4, 4, 24).left(30),
                 QByteArray(64, '\0'),
                 dib::RgbColors,
                 {},
                 {},
                 "header"});
    c.push_back({"unknown header size",
                 info(1, 1, 24, 0, 0, 20),
                 QByteArray(4, '\0'),
                 dib::RgbColors,
                 {},
                 {},
                 "header size"});
    c.push_back({"bit count 3", info(1, 1, 3), QByteArray(4, '\0'), dib::RgbColors, {}, {}, "bit count"});
    c.push_back(
        {"top-down RLE", info(1, -1, 8, dib::BiRle8), bytes({0, 1}), dib::RgbColors, {}, {}, "top-down"});
    c.push_back(
        {"RLE8 on 16 bits", info(1, 1, 16, dib::BiRle8), bytes({0, 1}), dib::RgbColors, {}, {}, "RLE8"});
    c.push_back({"zero width", info(0, 1, 24), QByteArray(4, '\0'), dib::RgbColors, {}, {}, "size"});
    // 17000 x 16000 is 272,000,000 pixels. The four bytes of bits are never needed, because the
    // size check fails first.
    c.push_back({"over 256 megapixels",
                 info(17000, 16000, 1),
                 QByteArray(4, '\0'),
                 dib::RgbColors,
                 {},
                 {},
                 "too large"});
    // The compression is bit fields but no masks follow the 40-byte header.
    c.push_back({"bit fields masks missing",
                 info(1, 1, 16, dib::BiBitfields),
                 QByteArray(4, '\0'),
                 dib::RgbColors,
                 {},
                 {},
                 "masks"});
    c.push_back({"unknown compression",
                 info(1, 1, 24, 9),
                 QByteArray(4, '\0'),
                 dib::RgbColors,
                 {},
                 {},
                 "compression"});
    c.push_back({"no bits", info(1, 1, 24), QByteArray(), dib::RgbColors, {}, {}, "missing"});
    return c;
}
} // namespace

TEST(Dib, DecodesTheCaseTable)
{
    for (const Case &k : cases()) {
        SCOPED_TRACE(k.name);
        QString error;
        const QImage img =
            decodeDib(k.bmi.constData(), k.bmi.size(), k.bits.constData(), k.bits.size(), k.usage, &error);
        // Expected failures must give a null image, and the error text only has to contain the
        // case's substring in any letter case.
        if (!k.size.isValid()) {
            EXPECT_TRUE(img.isNull());
            EXPECT_TRUE(error.contains(QLatin1String(k.error), Qt::CaseInsensitive)) << error.toStdString();
            continue;
        }
        ASSERT_FALSE(img.isNull()) << error.toStdString();
        EXPECT_EQ(k.size, img.size());
        for (const Px &p : k.pixels) {
            const QRgb got = img.pixel(p.x, p.y);
            // Pixels expected as None are checked only for zero alpha, because the colour of an
            // unwritten pixel is not specified.
            if (qAlpha(p.rgba) == 0)
                EXPECT_EQ(0, qAlpha(got)) << p.x << "," << p.y;
            else
                EXPECT_EQ(p.rgba, got) << p.x << "," << p.y << " got " << std::hex << got;
        }
    }
}

TEST(Dib, EmbeddedPngAndJpeg)
{
    QImage src(3, 2, QImage::Format_RGB32);
    src.fill(qRgb(10, 200, 30));
    src.setPixel(2, 1, qRgb(250, 0, 0));
    for (const char *fmt : {"PNG", "JPEG"}) {
        SCOPED_TRACE(fmt);
        QByteArray file;
        QBuffer buf(&file);
        buf.open(QIODevice::WriteOnly);
        ASSERT_TRUE(src.save(&buf, fmt, 100));
        // A bit count of 0 with PNG or JPEG compression, and sizeImage set to the exact length of
        // the embedded file.
        const QByteArray bmi =
            info(3, 2, 0, QByteArray(fmt) == "PNG" ? dib::BiPng : dib::BiJpeg, 0, 40, quint32(file.size()));
        file.append("trailing"); // sizeImage bounds the embedded file
        QString error;
        const QImage img = decodeDib(bmi.constData(), bmi.size(), file.constData(), file.size(), 0, &error);
        ASSERT_FALSE(img.isNull()) << error.toStdString();
        EXPECT_EQ(QSize(3, 2), img.size());
        // JPEG is lossy even at quality 100, hence the tolerance of 12 on green.
        EXPECT_NEAR(200, qGreen(img.pixel(0, 0)), 12);
        // garbage instead of the file
        const QByteArray junk(40, 'x');
        EXPECT_TRUE(
            decodeDib(bmi.constData(), bmi.size(), junk.constData(), junk.size(), 0, &error).isNull());
    }
}

// decodePackedDib takes the header, the table and the bits in one block, and must work out where
// the bits start.
TEST(Dib, PackedDibFindsItsBitsAfterTableOrMasks)
{
    QByteArray pal(4, '\0');
    put16(pal, 0, 13);
    put16(pal, 2, 14);
    // Header (40) + two 16-bit palette indices (4) + one padded row (4). The bit 0x40 selects
    // index 14 for pixel 1.
    const QByteArray packed = info(2, 1, 1) + pal + bytes({0x40, 0, 0, 0});
    QString error;
    QImage img = decodePackedDib(packed.constData(), packed.size(), dib::PalColors, &error);
    ASSERT_FALSE(img.isNull()) << error.toStdString();
    EXPECT_EQ(Red, img.pixel(0, 0));
    EXPECT_EQ(Green, img.pixel(1, 0));

    // Here the bits follow the 12 mask bytes. The little-endian pixel 0xF800 fills the red mask.
    const QByteArray fields =
        info(1, 1, 16, dib::BiBitfields) + dwords({0xF800, 0x07E0, 0x001F}) + bytes({0, 0xF8, 0, 0});
    img = decodePackedDib(fields.constData(), fields.size(), dib::RgbColors, &error);
    ASSERT_FALSE(img.isNull()) << error.toStdString();
    EXPECT_EQ(Red, img.pixel(0, 0));

    // A logical palette given by the page replaces the default one.
    const QVector<QRgb> own = {Blue, White};
    dib::DecodeOptions opt;
    opt.palette = &own;
    img = decodePackedDib(packed.constData(), packed.size(), dib::PalColors, opt, &error);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(White, img.pixel(0, 0)); // 13 % 2
    EXPECT_EQ(Blue, img.pixel(1, 0));  // 14 % 2

    // The header and table are there but no row follows, so the decode fails.
    const QByteArray noBits = info(2, 1, 1) + pal;
    EXPECT_TRUE(decodePackedDib(noBits.constData(), noBits.size(), dib::PalColors, &error).isNull());
}

// Width 9 needs 2 bytes per row, padded to 4. The bottom row FF 80 sets pixel 8 and the top row
// clears it, so (8,1) is Blue and (8,0) is Red.
TEST(Dib, MonoDibKeepsBitsForRecolouring)
{
    const QByteArray bmi = info(9, 2, 1) + quads({Red, Blue});
    const QByteArray bits = bytes({0xFF, 0x80, 0, 0, 0x00, 0x00, 0, 0});
    QImage img = decodeMonoDib(bmi.constData(), bmi.size(), bits.constData(), bits.size(), 0);
    // Format_Mono keeps the two-entry colour table, so setColor(0, …) below repaints every pixel
    // with index 0 without decoding again.
    ASSERT_EQ(QImage::Format_Mono, img.format());
    EXPECT_EQ(Red, img.pixel(8, 0));
    EXPECT_EQ(Blue, img.pixel(8, 1));
    img.setColor(0, White);
    EXPECT_EQ(White, img.pixel(0, 0));
    const QByteArray bmi8 = info(1, 1, 8);
    // Only 1-bit DIBs are accepted here; an 8-bit header gives a null image.
    EXPECT_TRUE(decodeMonoDib(bmi8.constData(), bmi8.size(), bits.constData(), bits.size(), 0).isNull());
}

TEST(Dib, AlphaKeptOnlyWhenAsked)
{
    const QByteArray bmi = info(1, 1, 32);
    const QByteArray bits = bytes({0x40, 0x40, 0xC0, 0x80}); // red over-saturated for alpha 0x80
    dib::DecodeOptions opt;
    opt.keepAlpha = true;
    const QImage img = decodeDib(bmi.constData(), bmi.size(), bits.constData(), bits.size(), 0, opt);
    ASSERT_EQ(QImage::Format_ARGB32_Premultiplied, img.format());
    // The scanline is read directly because QImage::pixel would return an unpremultiplied value.
    // The stored bytes are blue 0x40, green 0x40, red 0xC0 and alpha 0x80.
    const QRgb p = reinterpret_cast<const QRgb *>(img.constScanLine(0))[0];
    EXPECT_EQ(0x80, qAlpha(p));
    EXPECT_EQ(0x80, qRed(p)); // clamped to stay a valid premultiplied pixel
    EXPECT_EQ(0x40, qGreen(p));
}
