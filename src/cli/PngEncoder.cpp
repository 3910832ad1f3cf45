/*
 * Encodes an RGB32 or ARGB32 image as a complete PNG in memory, with alpha dropped. paletteRows
 * tries to map every pixel to an index among at most 256 colours, and packRows then narrows those
 * indices to 1, 2 or 4 bits when the palette is small enough. If there are more colours, rgbRows
 * writes plain 8-bit RGB instead. All rows go through a single libdeflate zlib compression, and
 * chunk frames IHDR, PLTE (only for a palette), IDAT and IEND, each with its length and CRC.
 */
#include "PngEncoder.h"

#include <QtEndian>

#include <libdeflate.h>

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace
{
// The picture's colours in the order met, as long as there are no more than 256; each row
// written as its filter byte (none) and one palette index a pixel.
bool paletteRows(const QImage &img, std::vector<QRgb> *colours, std::vector<uchar> *rows)
{
    const int w = img.width(), h = img.height();
    // A quarter of the slots at most are taken, so probe runs stay short and the table never
    // fills, which is what ends the probe loop.
    constexpr int Slots = 1024; // open addressing; at most 256 of them taken
    std::array<QRgb, Slots> keys;
    std::array<short, Slots> index;
    index.fill(-1);
    colours->clear();
    rows->resize(size_t(h) * (size_t(w) + 1));
    uchar *out = rows->data();
    // last and lastIndex cache the previous pixel's colour, so runs of one colour skip the hash
    // lookup entirely.
    QRgb last = 0;
    int lastIndex = -1;
    for (int y = 0; y < h; ++y) {
        const QRgb *p = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        *out++ = 0;
        for (int x = 0; x < w; ++x) {
            // Forcing full alpha merges pixels that differ only in alpha and drops the alpha
            // channel from the output.
            const QRgb c = p[x] | 0xFF000000u;
            if (c != last || lastIndex < 0) {
                // Multiplicative hash: the 32-bit product wraps, and its top 10 bits give a slot
                // from 0 to 1023.
                unsigned slot = (c * 2654435761u) >> 22;
                while (index[slot] >= 0 && keys[slot] != c)
                    slot = (slot + 1) & (Slots - 1);
                if (index[slot] < 0) {
                    // A 257th distinct colour ends the attempt; the caller then replaces rows with
                    // RGB ones.
                    if (colours->size() == 256)
                        return false;
                    keys[slot] = c;
                    index[slot] = short(colours->size());
                    colours->push_back(c);
                }
                last = c;
                lastIndex = index[slot];
            }
            *out++ = uchar(lastIndex);
        }
    }
    return true;
}

// Indices packed to bits per pixel (1, 2 or 4), the leftmost pixel in the high bits, in place.
void packRows(std::vector<uchar> *rows, int w, int h, int bits)
{
    // Example: w = 10 at 1 bit gives in = 11 and outLen = (10 + 7) / 8 + 1 = 3. Packing happens in
    // place, and it is sound because a packed row is never longer than the unpacked one and never
    // starts later, so writing stays behind reading.
    const size_t in = size_t(w) + 1, outLen = (size_t(w) * bits + 7) / 8 + 1;
    uchar *d = rows->data();
    const int perByte = 8 / bits;
    for (int y = 0; y < h; ++y) {
        const uchar *src = rows->data() + size_t(y) * in;
        uchar *dst = d + size_t(y) * outLen;
        dst[0] = 0;
        for (size_t i = 0; i + 1 < outLen; ++i) {
            uchar b = 0;
            for (int k = 0; k < perByte; ++k) {
                const size_t x = i * perByte + k;
                // Positions past w shift in zero bits. For w = 10 at 1 bit, the second byte holds
                // pixels 8 and 9 followed by six zero bits.
                b = uchar(b << bits);
                if (x < size_t(w))
                    b |= src[1 + x];
            }
            dst[1 + i] = b;
        }
    }
    // Shrinks the buffer to the packed length of h rows.
    rows->resize(outLen * size_t(h));
}

std::vector<uchar> rgbRows(const QImage &img)
{
    const int w = img.width(), h = img.height();
    // Three bytes a pixel plus one filter byte per row.
    std::vector<uchar> rows(size_t(h) * (size_t(w) * 3 + 1));
    uchar *out = rows.data();
    for (int y = 0; y < h; ++y) {
        const QRgb *p = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        *out++ = 0;
        for (int x = 0; x < w; ++x) {
            *out++ = uchar(qRed(p[x]));
            *out++ = uchar(qGreen(p[x]));
            *out++ = uchar(qBlue(p[x]));
        }
    }
    return rows;
}

void chunk(QByteArray *png, const char type[4], const uchar *data, size_t len)
{
    uchar head[8];
    // The layout is length, type, data, then a CRC computed over the type and data only.
    qToBigEndian<quint32>(quint32(len), head);
    memcpy(head + 4, type, 4);
    png->append(reinterpret_cast<const char *>(head), 8);
    png->append(reinterpret_cast<const char *>(data), qsizetype(len));
    quint32 crc = libdeflate_crc32(0, type, 4);
    if (len > 0) // given no buffer, libdeflate answers the initial value instead
        crc = libdeflate_crc32(crc, data, len);
    uchar tail[4];
    qToBigEndian<quint32>(crc, tail);
    png->append(reinterpret_cast<const char *>(tail), 4);
}

struct CompressorFree {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};
} // namespace

bool encodePng(const QImage &source, QByteArray *png)
{
    if (source.isNull() || qint64(source.width()) * source.height() > EncodeMaxPixels)
        return false;
    try {
        QImage img = source;
        // ARGB32 is accepted as it is because it has the same layout as RGB32 and its alpha is
        // forced away when pixels are read.
        if (img.format() != QImage::Format_RGB32 && img.format() != QImage::Format_ARGB32)
            img = img.convertToFormat(QImage::Format_RGB32);
        const int w = img.width(), h = img.height();
        std::vector<QRgb> colours;
        std::vector<uchar> rows;
        // PNG colour type 3 is indexed and type 2 is truecolour.
        int bits = 8, type = 3;
        if (paletteRows(img, &colours, &rows)) {
            // Example: 3 colours give 2 bits a pixel and 17 colours give 8.
            bits = colours.size() <= 2 ? 1 : colours.size() <= 4 ? 2 : colours.size() <= 16 ? 4 : 8;
            if (bits < 8)
                packRows(&rows, w, h, bits);
        } else {
            rows = rgbRows(img);
            type = 2;
        }
        std::unique_ptr<libdeflate_compressor, CompressorFree> c(libdeflate_alloc_compressor(1));
        if (!c)
            return false;
        // The bound guarantees enough room, so a zero return below means compression failed.
        std::vector<uchar> z(libdeflate_zlib_compress_bound(c.get(), rows.size()));
        const size_t zLen = libdeflate_zlib_compress(c.get(), rows.data(), rows.size(), z.data(), z.size());
        if (zLen == 0)
            return false;
        png->clear();
        // The 128 bytes cover the signature and the chunk headers and CRCs.
        png->reserve(qsizetype(zLen + colours.size() * 3 + 128));
        png->append("\x89PNG\r\n\x1a\n", 8);
        uchar ihdr[13];
        qToBigEndian<quint32>(quint32(w), ihdr);
        qToBigEndian<quint32>(quint32(h), ihdr + 4);
        ihdr[8] = uchar(bits);
        ihdr[9] = uchar(type);
        ihdr[10] = ihdr[11] = ihdr[12] = 0; // deflate, adaptive filtering (here: none), no interlace
        chunk(png, "IHDR", ihdr, sizeof ihdr);
        if (type == 3) {
            std::vector<uchar> plte;
            for (QRgb col : colours) {
                plte.push_back(uchar(qRed(col)));
                plte.push_back(uchar(qGreen(col)));
                plte.push_back(uchar(qBlue(col)));
            }
            chunk(png, "PLTE", plte.data(), plte.size());
        }
        chunk(png, "IDAT", z.data(), zLen);
        chunk(png, "IEND", nullptr, 0);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}
