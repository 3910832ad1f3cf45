#pragma once
#include <QImage>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QVector>

// Device-independent bitmaps as metafile records carry them: a header
// (BITMAPCOREHEADER, BITMAPINFOHEADER, V4 or V5) with its colour table or
// masks, and the bits stored apart from it.

namespace dib
{
constexpr quint32 RgbColors = 0;  // DIB_RGB_COLORS: the table holds RGBQUADs
constexpr quint32 PalColors = 1;  // DIB_PAL_COLORS: the table holds 16-bit palette indices
constexpr quint32 PalIndices = 2; // DIB_PAL_INDICES: no table, bits are palette indices

constexpr quint32 BiRgb = 0, BiRle8 = 1, BiRle4 = 2, BiBitfields = 3, BiJpeg = 4, BiPng = 5;

// The largest image decoded; bigger ones are refused.
constexpr qint64 DefaultMaxPixels = qint64(256) * 1024 * 1024;
qint64 maxPixels();

// The header fields, checked against the bytes of the header block.
struct Header {
    quint32 headerSize = 0;
    qint32 width = 0;
    qint32 height = 0; // as stored: negative = top-down
    quint16 bitCount = 0;
    quint32 compression = BiRgb;
    quint32 sizeImage = 0;
    quint32 colorsUsed = 0;          // entries of the colour table as stored (0 = default)
    int tableEntries = 0;            // entries the table holds (after the header and any masks)
    int tableEntryBytes = 4;         // 4 (RGBQUAD), 3 (core RGBTRIPLE) or 2 (palette index)
    qint64 tableOffset = 0;          // from the start of the header block
    qint64 headerAndTableSize = 0;   // where the bits start in a packed DIB
    quint32 masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha
    bool core = false;
    bool topDown() const { return height < 0; }
    qint64 absHeight() const { return height < 0 ? -qint64(height) : qint64(height); }
    // Bytes of one row of uncompressed bits, DWORD aligned.
    qint64 stride() const { return ((qint64(width) * bitCount + 31) / 32) * 4; }
};

// Reads the header block; false with a reason when it does not fit or makes no sense.
bool parseHeader(const char *bmi, qint64 bmiSize, quint32 usage, Header *out, QString *error = nullptr);

// The logical palette GDI selects by default (20 static colours): what DIB_PAL_COLORS
// indices refer to when the page selected no palette of its own.
const QVector<QRgb> &defaultPalette();

struct DecodeOptions {
    // Selected logical palette for DIB_PAL_COLORS; null = the default palette.
    const QVector<QRgb> *palette = nullptr;
    // 32-bit images: keep the fourth byte as premultiplied alpha (what AlphaBlend reads);
    // otherwise it is ignored, as every other GDI call does.
    bool keepAlpha = false;
    // Only this part of the bitmap (its own pixels, top row 0), sampled to size (nearest
    // pixel, never enlarged): what a blit can show of a bitmap far bigger than its output.
    // Pixels of part outside the bitmap come out as 0. Empty part = the whole bitmap.
    QRect part;
    QSize size;
};
} // namespace dib

// Decodes a DIB to Format_RGB32, or to Format_ARGB32 for RLE bitmaps (pixels the
// stream skips stay transparent, so the destination shows through as under GDI),
// and for embedded PNGs with transparency. Null image with a reason on failure.
QImage decodeDib(const char *bmi, qint64 bmiSize, const char *bits, qint64 bitsSize, quint32 usage,
                 QString *error = nullptr);
QImage decodeDib(const char *bmi, qint64 bmiSize, const char *bits, qint64 bitsSize, quint32 usage,
                 const dib::DecodeOptions &options, QString *error = nullptr);

// A packed DIB (header, colour table, bits in one block, as WMF records and
// pattern brushes store it).
QImage decodePackedDib(const char *data, qint64 size, quint32 usage, QString *error = nullptr);
QImage decodePackedDib(const char *data, qint64 size, quint32 usage, const dib::DecodeOptions &options,
                       QString *error = nullptr);

// A 1-bit DIB as Format_Mono whose two table colours are the DIB's own (black and
// white when it has none). Monochrome brushes recolour it: setColor(0, textColour),
// setColor(1, backgroundColour). Null for any other depth.
QImage decodeMonoDib(const char *bmi, qint64 bmiSize, const char *bits, qint64 bitsSize, quint32 usage,
                     QString *error = nullptr);

// A picture as GDI makes a monochrome bitmap of it: each pixel the bit of the nearer of
// black (0) and white (1). Format_Mono, colour table {black, white}, index = bit.
QImage monoMask(const QImage &picture);
// A 1-bit DIB as a monochrome bitmap: its bits as they stand, whatever its table says.
// DIB_PAL_INDICES carries the bits of a device bitmap (no table, rows from the top, as
// GDI's player takes them).
QImage decodeMonoMask(const char *bmi, qint64 bmiSize, const char *bits, qint64 bitsSize, quint32 usage,
                      QString *error = nullptr);
