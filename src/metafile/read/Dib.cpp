/*
 * Decodes device-independent bitmaps from metafile records into QImages. parseHeader checks a core
 * (12-byte) or info (40-byte and longer) header and works out the colour masks, the colour-table
 * size and where the table ends. buildTable then turns that table into 256 colours. decodeDib
 * either hands embedded JPEG or PNG data to Qt, walks RLE codes in decodeRle, or reads
 * uncompressed rows through a Sampler that picks part of the bitmap and shrinks it to the asked
 * size. decodePackedDib splits one block at headerAndTableSize and decodes it the same way, while
 * the monochrome functions keep a 1-bit image with a two-colour table.
 */
#include "read/Dib.h"
#include "read/LittleEndian.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <vector>

using namespace le;

namespace
{
// Stores why in *error when the caller asked for it, and returns false so callers can write
// "return fail(...)".
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// The null-image form of fail for the decoders.
QImage failImage(QString *error, const QString &why)
{
    fail(error, why);
    return {};
}

// One channel of a bit-field pixel, widened to 8 bits by repeating its top bits
// (5 bits 0x1F -> 0xFF), as GDI expands 5-5-5 and 5-6-5.
struct Channel {
    quint32 mask = 0;
    int shift = 0;
    int len = 0;
    // shift is the mask's lowest set bit and len the width of its span: mask 0x03E0 gives shift 5
    // and len 32 - 22 - 5 = 5.
    explicit Channel(quint32 m = 0) : mask(m)
    {
        if (m) {
            shift = std::countr_zero(m);
            len = 32 - std::countl_zero(m) - shift;
        }
    }
    int operator()(quint32 v) const
    {
        // A zero mask reads as 0, so a channel the bitmap does not carry comes out black.
        if (!len)
            return 0;
        const quint32 c = (v & mask) >> shift;
        // Eight bits or more keep only the top eight.
        if (len >= 8)
            return int(c >> (len - 8)) & 0xFF;
        // Narrower channels repeat their bits downwards: 5 bits 0x1F is 0x1F << 3 = 0xF8, then
        // 0x1F >> 2 = 0x07, giving 0xFF. A 1-bit channel repeats eight times.
        int r = 0;
        for (int sh = 8 - len;; sh -= len) {
            r |= sh >= 0 ? int(c << sh) : int(c >> -sh);
            if (sh <= 0)
                break;
        }
        return r & 0xFF;
    }
};

// Which bitmap pixel each decoded pixel shows: part of the bitmap sampled to size.
struct Sampler {
    QRect part;
    QSize size;
    // part is not clipped to the bitmap; decodeDib turns sampled columns or rows that fall outside
    // it into 0.
    Sampler(const dib::Header &h, const dib::DecodeOptions &o)
    {
        const QRect whole(0, 0, h.width, int(h.absHeight()));
        part = o.part.isEmpty() ? whole : o.part;
        size = o.size.isEmpty() ? part.size() : o.size;
        // Never enlarged: that is the painter's job.
        size = size.boundedTo(part.size()).expandedTo(QSize(1, 1));
    }
    // Each decoded pixel takes the source pixel under its centre: part width 10 sampled to 4 gives
    // columns 1, 3, 6 and 8.
    qint64 srcX(qint64 u) const { return part.x() + (2 * u + 1) * part.width() / (2 * qint64(size.width())); }
    qint64 srcY(qint64 v) const
    {
        return part.y() + (2 * v + 1) * part.height() / (2 * qint64(size.height()));
    }
    // The decoded column showing bitmap column s, or -1 (sampling never enlarges, so at most one).
    int colOf(qint64 s) const
    {
        // Inverse of srcX, used by the RLE decoder, which meets source pixels in stream order
        // rather than output order.
        return inverse(
            s - part.x(), part.width(), size.width(), [&](qint64 u) { return srcX(u); }, s);
    }
    int rowOf(qint64 s) const
    {
        return inverse(
            s - part.y(), part.height(), size.height(), [&](qint64 v) { return srcY(v); }, s);
    }

private:
    template <class F> static int inverse(qint64 rel, qint64 extent, qint64 n, F f, qint64 s)
    {
        if (rel < 0 || rel >= extent)
            return -1;
        // With size never larger than part, srcX is strictly increasing, so the match can only be
        // next to rel * n / extent. In the 10-to-4 example, s = 6 guesses 2 and matches, while s =
        // 5 finds nothing and gives -1.
        const qint64 guess = rel * n / extent;
        for (qint64 u = std::max<qint64>(0, guess - 1); u <= std::min(n - 1, guess + 1); ++u)
            if (f(u) == s)
                return int(u);
        return -1;
    }
};

QImage decodeRle(const dib::Header &h, const QRgb *table, const uchar *src, qint64 len, const Sampler &smp)
{
    const qint64 w = h.width;
    const qint64 ht = h.absHeight();
    // Filled transparent so that pixels skipped by deltas, short rows or an early end of bitmap
    // stay see-through.
    QImage img(smp.size, QImage::Format_ARGB32);
    if (img.isNull())
        return img;
    img.fill(Qt::transparent);
    const bool rle4 = h.compression == dib::BiRle4;
    qint64 x = 0, y = 0; // y counts rows from the bottom
    qint64 pos = 0;
    // RLE rows run bottom-up; the Sampler's rows run top-down, so row y is image row ht - 1 - y.
    int outRow = smp.rowOf(ht - 1);
    auto setY = [&](qint64 ny) {
        y = ny;
        // A delta can jump past the last row; outRow is then left alone, and both put and the loop
        // stop on y >= ht.
        if (y < ht)
            outRow = smp.rowOf(ht - 1 - y);
    };
    auto put = [&](int index) {
        // Every RLE index is a byte or a nibble, so it stays within the 256-entry table.
        if (outRow >= 0 && x >= 0 && x < w && y < ht) {
            const int c = smp.colOf(x);
            if (c >= 0)
                reinterpret_cast<QRgb *>(img.scanLine(outRow))[c] = table[index];
        }
        ++x;
    };
    // Each code needs two bytes; a truncated stream ends the image with what has been drawn so
    // far.
    while (pos + 1 < len && y < ht) {
        const int count = src[pos];
        const int value = src[pos + 1];
        pos += 2;
        if (count > 0) {
            // An encoded run past the row's end is dropped whole, but x does not move on, so the
            // next run is dropped too until an end-of-line code.
            if (x >= w)
                continue; // the rest of this row is clipped
            for (int i = 0; i < count && x < w; ++i)
                put(rle4 ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            setY(y + 1);
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // delta
            // A delta needs two more bytes, a right and an up offset.
            if (pos + 1 >= len)
                break;
            x += src[pos];
            setY(y + src[pos + 1]);
            pos += 2;
        } else { // absolute run of value pixels
            // Absolute runs are padded to a 16-bit boundary: RLE4 with 5 pixels takes 3 bytes,
            // padded to 4.
            const qint64 bytes = rle4 ? (value + 1) / 2 : value;
            const qint64 padded = (bytes + 1) & ~qint64(1);
            for (int i = 0; i < value; ++i) {
                const qint64 at = pos + (rle4 ? i / 2 : i);
                if (at >= len)
                    break;
                const int b = src[at];
                put(rle4 ? ((i & 1) ? (b & 0x0F) : (b >> 4)) : b);
            }
            // pos advances by the padded length even when the run was cut short by len; the loop
            // test then stops.
            pos += padded;
        }
    }
    return img;
}
} // namespace

namespace dib
{

qint64 maxPixels()
{
    return DefaultMaxPixels;
}

const QVector<QRgb> &defaultPalette()
{
    // The 20 colours used when the caller gives no palette; indices into it wrap around its size.
    static const QVector<QRgb> pal = {
        qRgb(0x00, 0x00, 0x00), qRgb(0x80, 0x00, 0x00), qRgb(0x00, 0x80, 0x00), qRgb(0x80, 0x80, 0x00),
        qRgb(0x00, 0x00, 0x80), qRgb(0x80, 0x00, 0x80), qRgb(0x00, 0x80, 0x80), qRgb(0xC0, 0xC0, 0xC0),
        qRgb(0xC0, 0xDC, 0xC0), qRgb(0xA6, 0xCA, 0xF0), qRgb(0xFF, 0xFB, 0xF0), qRgb(0xA0, 0xA0, 0xA4),
        qRgb(0x80, 0x80, 0x80), qRgb(0xFF, 0x00, 0x00), qRgb(0x00, 0xFF, 0x00), qRgb(0xFF, 0xFF, 0x00),
        qRgb(0x00, 0x00, 0xFF), qRgb(0xFF, 0x00, 0xFF), qRgb(0x00, 0xFF, 0xFF), qRgb(0xFF, 0xFF, 0xFF),
    };
    return pal;
}

bool parseHeader(const char *bmi, qint64 bmiSize, quint32 usage, Header *out, QString *error)
{
    Header h;
    if (!bmi || bmiSize < 12)
        return fail(error, QStringLiteral("bitmap header missing or truncated"));
    h.headerSize = u32(bmi);
    // A core header holds 16-bit width and height and no compression field, so compression keeps
    // the Header's default.
    if (h.headerSize == 12) {
        h.core = true;
        h.width = u16(bmi + 4);
        h.height = u16(bmi + 6);
        h.bitCount = u16(bmi + 10);
    } else if (h.headerSize >= 40) {
        // Longer headers must fit in their block; the fields read below all lie within the first
        // 40 bytes.
        if (h.headerSize > bmiSize)
            return fail(error, QStringLiteral("bitmap header larger than its block (%1 > %2 bytes)")
                                   .arg(h.headerSize)
                                   .arg(bmiSize));
        h.width = i32(bmi + 4);
        h.height = i32(bmi + 8);
        h.bitCount = u16(bmi + 14);
        h.compression = u32(bmi + 16);
        h.sizeImage = u32(bmi + 20);
        h.colorsUsed = u32(bmi + 32);
    } else {
        return fail(error, QStringLiteral("unknown bitmap header size %1").arg(h.headerSize));
    }

    const bool embedded = h.compression == BiJpeg || h.compression == BiPng;
    switch (h.bitCount) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    case 0:
        // A bit count of 0 is accepted only when the bits hold a JPEG or PNG.
        if (embedded)
            break;
        [[fallthrough]];
    default:
        return fail(error, QStringLiteral("unsupported bit count %1").arg(h.bitCount));
    }
    switch (h.compression) {
    case BiRgb:
    case BiJpeg:
    case BiPng:
        break;
    case BiRle8:
        if (h.bitCount != 8)
            return fail(error, QStringLiteral("RLE8 bitmap of %1 bits").arg(h.bitCount));
        break;
    case BiRle4:
        if (h.bitCount != 4)
            return fail(error, QStringLiteral("RLE4 bitmap of %1 bits").arg(h.bitCount));
        break;
    case BiBitfields:
        if (h.bitCount != 16 && h.bitCount != 32)
            return fail(error, QStringLiteral("bit-field bitmap of %1 bits").arg(h.bitCount));
        break;
    default:
        return fail(error, QStringLiteral("unsupported bitmap compression %1").arg(h.compression));
    }
    // Width must be positive; a negative height marks a top-down bitmap.
    if (h.width <= 0 || h.height == 0)
        return fail(error,
                    QStringLiteral("empty or negative bitmap size %1 x %2").arg(h.width).arg(h.height));
    // RLE codes are only read bottom-up, so top-down RLE is refused.
    if (h.topDown() && (h.compression == BiRle8 || h.compression == BiRle4))
        return fail(error, QStringLiteral("top-down RLE bitmap"));
    if (qint64(h.width) * h.absHeight() > dib::DefaultMaxPixels)
        return fail(error,
                    QStringLiteral("bitmap of %1 x %2 pixels is too large").arg(h.width).arg(h.absHeight()));

    h.tableOffset = h.headerSize;
    if (h.compression == BiBitfields) {
        // Headers of 52 bytes or more carry the masks themselves, and 56 or more carry an alpha
        // mask as well. A plain 40-byte header is followed by three mask words, which push the
        // colour table 12 bytes further on.
        if (h.headerSize >= 52) {
            h.masks[0] = u32(bmi + 40);
            h.masks[1] = u32(bmi + 44);
            h.masks[2] = u32(bmi + 48);
            if (h.headerSize >= 56)
                h.masks[3] = u32(bmi + 52);
        } else {
            if (bmiSize < 40 + 12)
                return fail(error, QStringLiteral("bit-field masks missing"));
            h.masks[0] = u32(bmi + 40);
            h.masks[1] = u32(bmi + 44);
            h.masks[2] = u32(bmi + 48);
            h.tableOffset += 12;
        }
    } else if (h.bitCount == 16) {
        h.masks[0] = 0x7C00;
        h.masks[1] = 0x03E0;
        h.masks[2] = 0x001F;
    } else if (h.bitCount == 32 || h.bitCount == 24) {
        h.masks[0] = 0xFF0000;
        h.masks[1] = 0xFF00;
        h.masks[2] = 0xFF;
    }

    // Table size as GDI reckons it for a packed DIB: clrUsed capped at 256, or the
    // full table for 8 bits and fewer.
    if (h.core) {
        h.tableEntries = h.bitCount <= 8 ? 1 << h.bitCount : 0;
        h.tableEntryBytes = 3;
    } else {
        h.tableEntries = int(std::min<quint32>(h.colorsUsed, 256));
        if (!h.tableEntries && h.bitCount <= 8 && h.bitCount > 0)
            h.tableEntries = 1 << h.bitCount;
        h.tableEntryBytes = 4;
    }
    // Palette-colour usage stores 2-byte palette indices instead of colours; palette-index usage
    // stores no table at all. Example: a 40-byte header for 8 bits with colorsUsed 0 and RGB usage
    // has 256 x 4 bytes of table, so headerAndTableSize is 1064.
    if (usage == PalColors)
        h.tableEntryBytes = 2;
    else if (usage == PalIndices)
        h.tableEntries = 0;
    h.headerAndTableSize = h.tableOffset + qint64(h.tableEntries) * h.tableEntryBytes;
    *out = h;
    return true;
}

} // namespace dib

namespace
{
// The colour each pixel index stands for; indices past the table are black.
void buildTable(const dib::Header &h, const char *bmi, qint64 bmiSize, quint32 usage,
                const QVector<QRgb> *palette, QRgb table[256])
{
    std::fill(table, table + 256, qRgb(0, 0, 0));
    // An empty palette counts as none.
    const QVector<QRgb> &pal = (palette && !palette->isEmpty()) ? *palette : dib::defaultPalette();
    if (usage == dib::PalIndices) {
        // With palette indices, pixel index i shows palette entry i modulo its size.
        for (int i = 0; i < 256; ++i)
            table[i] = pal[i % pal.size()] | 0xFF000000u;
        return;
    }
    // Only bitmaps of 8 bits and fewer index the table, and never past 1 << bitCount entries.
    const int usable = h.bitCount <= 8 ? std::min(h.tableEntries, 1 << h.bitCount) : 0;
    for (int i = 0; i < usable; ++i) {
        const qint64 at = h.tableOffset + qint64(i) * h.tableEntryBytes;
        if (at + h.tableEntryBytes > bmiSize)
            break; // a short table: the missing entries stay black
        const uchar *e = reinterpret_cast<const uchar *>(bmi + at);
        // Palette-colour entries are 16-bit indices into the palette; the others store blue,
        // green, red in that order.
        if (usage == dib::PalColors)
            table[i] = pal[u16(bmi + at) % pal.size()] | 0xFF000000u;
        else
            table[i] = qRgb(e[2], e[1], e[0]);
    }
}
} // namespace

QImage decodeDib(const char *bmi, qint64 bmiSize, const char *bits, qint64 bitsSize, quint32 usage,
                 QString *error)
{
    return decodeDib(bmi, bmiSize, bits, bitsSize, usage, dib::DecodeOptions{}, error);
}

QImage decodeDib(const char *bmi, qint64 bmiSize, const char *bits, qint64 bitsSize, quint32 usage,
                 const dib::DecodeOptions &options, QString *error)
{
    dib::Header h;
    if (!dib::parseHeader(bmi, bmiSize, usage, &h, error))
        return {};
    if (!bits || bitsSize <= 0)
        return failImage(error, QStringLiteral("bitmap bits missing"));

    if (h.compression == dib::BiJpeg || h.compression == dib::BiPng) {
        // sizeImage is trusted only when it fits within the bits.
        const qint64 n = (h.sizeImage > 0 && h.sizeImage <= bitsSize) ? h.sizeImage : bitsSize;
        QImage img;
        // loadFromData takes an int length, so larger data is refused rather than cut short.
        if (n > INT_MAX || !img.loadFromData(reinterpret_cast<const uchar *>(bits), int(n),
                                             h.compression == dib::BiJpeg ? "JPEG" : "PNG"))
            return failImage(error, QStringLiteral("embedded %1 image cannot be read")
                                        .arg(h.compression == dib::BiJpeg ? "JPEG" : "PNG"));
        // The pixel limit is checked again on the decoded image, since the header's size says
        // nothing about the embedded one.
        if (qint64(img.width()) * img.height() > dib::maxPixels())
            return failImage(error, QStringLiteral("embedded image too large"));
        return img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }

    QRgb table[256];
    buildTable(h, bmi, bmiSize, usage, options.palette, table);
    const uchar *src = reinterpret_cast<const uchar *>(bits);

    const Sampler smp(h, options);
    if (h.compression == dib::BiRle8 || h.compression == dib::BiRle4) {
        // sizeImage bounds the RLE stream in the same way.
        const qint64 n = (h.sizeImage > 0 && h.sizeImage <= bitsSize) ? h.sizeImage : bitsSize;
        QImage img = decodeRle(h, table, src, n, smp);
        if (img.isNull())
            return failImage(
                error, QStringLiteral("out of memory for a %1 x %2 bitmap").arg(h.width).arg(h.absHeight()));
        return img;
    }

    const qint64 stride = h.stride();
    const qint64 rows = h.absHeight();
    // Uncompressed rows are padded to stride bytes and must all be present.
    if (stride * rows > bitsSize)
        return failImage(
            error, QStringLiteral("bitmap bits truncated (%1 of %2 bytes)").arg(bitsSize).arg(stride * rows));

    // Alpha is kept only for 32-bit pixels; the image is premultiplied, so each colour channel is
    // capped at the alpha below to keep it valid.
    const bool alpha = options.keepAlpha && h.bitCount == 32;
    const int outW = smp.size.width(), outH = smp.size.height();
    QImage img(outW, outH, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (img.isNull())
        return failImage(error, QStringLiteral("out of memory for a %1 x %2 bitmap").arg(h.width).arg(rows));

    const Channel r(h.masks[0]), g(h.masks[1]), b(h.masks[2]);
    // AlphaBlend reads the high byte when the bit fields name no alpha mask.
    const Channel a(h.compression == dib::BiBitfields && h.masks[3] ? h.masks[3] : 0xFF000000u);
    // The bitmap column of each decoded column; -1 outside the bitmap.
    std::vector<int> cols(static_cast<size_t>(outW));
    for (int u = 0; u < outW; ++u) {
        const qint64 sx = smp.srcX(u);
        cols[size_t(u)] = sx >= 0 && sx < h.width ? int(sx) : -1;
    }
    for (int v = 0; v < outH; ++v) {
        QRgb *out = reinterpret_cast<QRgb *>(img.scanLine(v));
        const qint64 y = smp.srcY(v);
        if (y < 0 || y >= rows) {
            std::fill(out, out + outW, QRgb(0));
            continue;
        }
        // Bottom-up bitmaps store the last row first.
        const uchar *row = src + (h.topDown() ? y : rows - 1 - y) * stride;
        for (int u = 0; u < outW; ++u) {
            const int x = cols[size_t(u)];
            if (x < 0) {
                out[u] = 0;
                continue;
            }
            switch (h.bitCount) {
            case 1:
                // Pixels of 1 and 2 bits fill each byte from the high bit: column 10 at 1 bit is
                // byte 1, shifted right by 7 - 2 = 5.
                out[u] = table[(row[x >> 3] >> (7 - (x & 7))) & 1];
                break;
            case 2:
                out[u] = table[(row[x >> 2] >> (6 - 2 * (x & 3))) & 3];
                break;
            case 4:
                // Even columns take the high nibble.
                out[u] = table[(x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4)];
                break;
            case 8:
                out[u] = table[row[x]];
                break;
            case 16: {
                const quint32 val = u16(reinterpret_cast<const char *>(row) + 2 * qint64(x));
                out[u] = qRgb(r(val), g(val), b(val));
                break;
            }
            case 24:
                out[u] = qRgb(row[3 * qint64(x) + 2], row[3 * qint64(x) + 1], row[3 * qint64(x)]);
                break;
            case 32: {
                const quint32 val = u32(reinterpret_cast<const char *>(row) + 4 * qint64(x));
                if (alpha) {
                    const int av = a(val);
                    out[u] = qRgba(std::min(r(val), av), std::min(g(val), av), std::min(b(val), av), av);
                } else {
                    out[u] = qRgb(r(val), g(val), b(val));
                }
                break;
            }
            }
        }
    }
    return img;
}

QImage decodePackedDib(const char *data, qint64 size, quint32 usage, QString *error)
{
    return decodePackedDib(data, size, usage, dib::DecodeOptions{}, error);
}

QImage decodePackedDib(const char *data, qint64 size, quint32 usage, const dib::DecodeOptions &options,
                       QString *error)
{
    dib::Header h;
    if (!dib::parseHeader(data, size, usage, &h, error))
        return {};
    // At least one byte of bits must follow the header and table.
    if (h.headerAndTableSize >= size)
        return failImage(error, QStringLiteral("bitmap bits missing after the colour table"));
    return decodeDib(data, h.headerAndTableSize, data + h.headerAndTableSize, size - h.headerAndTableSize,
                     usage, options, error);
}

QImage decodeMonoDib(const char *bmi, qint64 bmiSize, const char *bits, qint64 bitsSize, quint32 usage,
                     QString *error)
{
    dib::Header h;
    if (!dib::parseHeader(bmi, bmiSize, usage, &h, error))
        return {};
    if (h.bitCount != 1 || h.compression != dib::BiRgb)
        return failImage(error, QStringLiteral("not a monochrome bitmap"));
    const qint64 stride = h.stride();
    const qint64 rows = h.absHeight();
    if (!bits || stride * rows > bitsSize)
        return failImage(error, QStringLiteral("bitmap bits truncated"));
    QImage img(h.width, int(rows), QImage::Format_Mono);
    if (img.isNull())
        return failImage(error, QStringLiteral("out of memory for a monochrome bitmap"));
    QRgb table[256];
    // With no table (palette-index usage), bit 0 is black and bit 1 white.
    if (h.tableEntries == 0) {
        table[0] = qRgb(0, 0, 0);
        table[1] = qRgb(255, 255, 255);
    } else {
        buildTable(h, bmi, bmiSize, usage, nullptr, table);
    }
    img.setColorTable({table[0], table[1]});
    // Format_Mono orders bits from the high bit as the DIB does, so each row's ceil(width / 8)
    // bytes are copied as they are, without the stride's padding. Bottom-up rows are turned
    // top-down.
    const qint64 rowBytes = (h.width + 7) / 8;
    for (qint64 y = 0; y < rows; ++y)
        std::memcpy(img.scanLine(int(y)), bits + (h.topDown() ? y : rows - 1 - y) * stride, size_t(rowBytes));
    return img;
}

namespace
{
// The bit GDI gives a colour in a monochrome bitmap: 1 when it is nearer white than black.
bool whiteBit(QRgb c)
{
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    // Nearer white than black reduces to r + g + b >= 383, so ties never occur: (128, 128, 128)
    // gives 49152 against 48387 and is white.
    return r * r + g * g + b * b > (255 - r) * (255 - r) + (255 - g) * (255 - g) + (255 - b) * (255 - b);
}

QImage blankMask(QSize size)
{
    QImage m(size, QImage::Format_Mono);
    if (!m.isNull())
        m.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    return m;
}
} // namespace

// Alpha is ignored; each pixel becomes a bit by its colour alone.
QImage monoMask(const QImage &picture)
{
    QImage m = blankMask(picture.size());
    if (m.isNull() || picture.isNull())
        return {};
    const QImage src = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < src.height(); ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        for (int x = 0; x < src.width(); ++x)
            m.setPixel(x, y, whiteBit(in[x]) ? 1 : 0);
    }
    return m;
}

QImage decodeMonoMask(const char *bmi, qint64 bmiSize, const char *bits, qint64 bitsSize, quint32 usage,
                      QString *error)
{
    QImage raw = decodeMonoDib(bmi, bmiSize, bits, bitsSize, usage, error);
    if (raw.isNull())
        return {};
    dib::Header h;
    // The header has already been parsed by decodeMonoDib with the same arguments, so the result
    // is not checked again.
    dib::parseHeader(bmi, bmiSize, usage, &h, nullptr);
    // For palette-index usage with a bottom-up header, this mirrors back the flip that
    // decodeMonoDib made, so rows come out in the order they are stored.
    if (usage == dib::PalIndices && !h.topDown())
        raw = raw.mirrored(false, true);
    // The bitmap's own two colours are replaced with black and white, so only the bit values
    // decide the mask.
    raw.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    return raw;
}
