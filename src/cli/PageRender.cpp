/*
 * Sizes a metafile page in pixels, draws it onto a white RGB32 image and saves that image as a PNG
 * file. pageSizeAtDpi reads an EMF's frame or a Windows metafile's size, and pageSizeFitting
 * scales that natural size to a requested longest side. renderPagePng checks the pixel count
 * against maxPixels, allocates the image, plays the metafile into it and hands it to writePng.
 * writePng first tries encodePng in memory and otherwise streams rows through libpng; in both
 * cases the AtomicFile is committed only after every byte was written. parseTimeLimit turns a
 * seconds string into the deadline given to playback.
 */
#include "PageRender.h"
#include "PngEncoder.h"

#include "metafile/MetafilePlayer.h"

#include "platform/AtomicFile.h"
#include "platform/NativePath.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSysInfo>
#include <QtEndian>
#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <png.h>

QSize pageSizeAtDpi(const Metafile &mf, double dpi)
{
    double width, height;
    if (mf.kind() == Metafile::Kind::Emf) {
        const QRect fr = mf.frame();
        // The frame is in hundredths of a millimetre, 2540 to the inch; std::abs keeps a reversed
        // frame positive. Example: a frame 21000 wide at 96 dpi gives 21000 / 2540 * 96 ≈ 793.7,
        // rounded to 794 pixels.
        width = std::abs(double(fr.right()) - fr.left()) / 2540.0 * dpi;
        height = std::abs(double(fr.bottom()) - fr.top()) / 2540.0 * dpi;
    } else {
        // Example: a metafile 800 wide asked for at 192 dpi gives 800 * 192 / 96 = 1600 pixels.
        width = double(mf.width()) * dpi / 96;
        height = double(mf.height()) * dpi / 96;
    }
    // Whatever the header says, the size stays an int (a frame at the integer limits is
    // then refused as too large, never wrapped round).
    auto pixels = [](double v) { return int(std::clamp(std::round(v), 1.0, double(INT_MAX / 2))); };
    // The clamp also turns an empty frame into 1 pixel, so a size is never zero.
    return QSize(pixels(width), pixels(height));
}

QSize pageSizeFitting(const Metafile &mf, int longest)
{
    const QSize natural = pageSizeAtDpi(mf, 96);
    // The natural size is at least 1 x 1, so this never divides by zero. Example: 794 x 1123 with
    // longest 200 gives scale ≈ 0.178 and a result of 141 x 200.
    const double scale = double(longest) / std::max(natural.width(), natural.height());
    return QSize(std::max(1, int(std::lround(natural.width() * scale))),
                 std::max(1, int(std::lround(natural.height() * scale))));
}

namespace
{

void writeToFile(png_structp png, png_bytep data, png_size_t length)
{
    auto *file = static_cast<QIODevice *>(png_get_io_ptr(png));
    // A short write raises png_error, which longjmps back to the setjmp in writeRows so that it
    // returns false.
    if (file->write(reinterpret_cast<const char *>(data), qint64(length)) != qint64(length))
        png_error(png, "write error");
}

// libpng needs a flush callback; there is nothing to do here because the file is committed as a
// whole afterwards.
void flushFile(png_structp) {}

// libpng reports errors by longjmp: only plain data lives in this frame.
bool writeRows(png_structp png, png_infop info, const QImage &img)
{
    // setjmp returns nonzero when png_error, or an error inside libpng, jumps back here.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, png_uint_32(img.width()), png_uint_32(img.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A page is mostly white runs: unfiltered rows at zlib's fastest level come
    // out smaller than libpng's adaptive filtering at its default level, in a
    // quarter of the time.
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    // RGB32 rows as they are in memory (B, G, R, unused on little-endian machines).
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    } else {
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
    }
    for (int y = 0; y < img.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(img.constScanLine(y)));
    png_write_end(png, info);
    return true;
}

bool writePng(const QImage &img, const QString &path)
{
    AtomicFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray encoded;
    // encodePng fails for pictures over EncodeMaxPixels or when memory runs out; both cases fall
    // through to streaming.
    if (encodePng(img, &encoded)) {
        // Written as libpng writes: the signature, then chunk by chunk.
        for (qsizetype at = 0; at < encoded.size();) {
            // Each chunk starts with its data length as a big-endian 32-bit value. The length,
            // type and CRC add 12 bytes, so an empty IEND is 12 bytes. The min keeps a length read
            // from the last chunk from running past the buffer.
            const qsizetype n =
                at == 0 ? 8
                        : std::min<qsizetype>(12 + qFromBigEndian<quint32>(encoded.constData() + at),
                                              encoded.size() - at);
            if (file.write(encoded.constData() + at, n) != n)
                return false;
            at += n;
        }
        // commit reports failure by throwing, which becomes a false return here.
        try {
            file.commit();
        } catch (const std::exception &) {
            return false;
        }
        return true;
    }
    // Too large to hold encoded in memory: streamed row by row.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &file, &writeToFile, &flushFile);
    // If the info struct could not be made, writeRows is skipped; png_destroy_write_struct is
    // still called to release png.
    const bool ok = info && writeRows(png, info, img);
    png_destroy_write_struct(&png, &info);
    if (!ok)
        return false; // no half-written picture is left behind
    try {
        file.commit();
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

} // namespace

bool parseTimeLimit(const QString &text, QDeadlineTimer *deadline)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    // Written as a negated range so that NaN, for which every comparison is false, is rejected
    // too.
    if (!ok || !(seconds >= 0 && seconds <= 86400))
        return false;
    *deadline = seconds == 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                             : QDeadlineTimer(qint64(std::ceil(seconds * 1000)), Qt::PreciseTimer);
    return true;
}

bool renderPagePng(const Metafile &mf, QSize size, const QString &out, QString *error, QStringList *warnings,
                   qint64 maxPixels, const PlayLimits &limits, QString *cutNote)
{
    const int width = size.width(), height = size.height();
    // The product is taken in 64 bits; each side is at most INT_MAX / 2, so it cannot overflow.
    if (qint64(width) * height > maxPixels) {
        *error =
            maxPixels < AskedMaxPixels
                ? QStringLiteral("the page is %1 x %2 pixels at its size, over the limit of %3 megapixels; "
                                 "ask for a smaller picture with --dpi or --width/--height")
                      .arg(width)
                      .arg(height)
                      .arg(maxPixels / 1000000)
                : QStringLiteral("%1 x %2 pixels is too large to render").arg(width).arg(height);
        return false;
    }
    QImage img(width, height, QImage::Format_RGB32);
    // QImage yields a null image when it cannot allocate its pixels.
    if (img.isNull()) {
        *error = QStringLiteral("not enough memory for %1 x %2 pixels").arg(width).arg(height);
        return false;
    }
    img.fill(Qt::white);
    PlayResult r;
    {
        // The painter lives in its own scope so that it is destroyed, and painting has ended,
        // before the image is encoded.
        QPainter p(&img);
        r = drawMetafile(p, mf, QRectF(0, 0, width, height), limits);
    }
    *warnings += r.warnings;
    if (cutNote)
        *cutNote = r.cutNote;
    if (!writePng(img, out)) {
        *error = QStringLiteral("cannot write %1").arg(displayPath(out));
        return false;
    }
    return true;
}
