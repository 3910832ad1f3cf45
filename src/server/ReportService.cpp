/*
 * Reads report files for the web server: each call loads the file itself, through TQRPageList when
 * single pages are read or TQRPrinter when the whole document is needed, and returns JSON, PNG
 * bytes or an exported file. Exceptions thrown while loading or reading become a false return with
 * errorMessage's text. renderPage checks the asked size against the header's limits, draws with
 * drawMetafile on a white RGB32 image and passes it to encodePng, which feeds the rows through
 * libpng into a QByteArray. pageSize gives every call the page's size in 0.1 mm, and box rounds
 * rectangles for JSON.
 */
#include "server/ReportService.h"

#include "document/PageText.h"
#include "document/TQRPageList.h"
#include "document/TQRPrinter.h"
#include "export/ExportFormats.h"
#include "export/ExportRun.h"
#include "metafile/Metafile.h"
#include "platform/Errors.h"
#include "platform/NativePath.h"

#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QRect>

#include <QSysInfo>

#include <cmath>
#include <csetjmp>
#include <memory>
#include <png.h>

namespace reportservice
{
namespace
{
// The page's size in 0.1 mm: an EMF by its frame, a Windows metafile at 96 per inch.
QSizeF pageSize(const Metafile &mf)
{
    // Dividing the frame by 10 gives 0.1 mm: a frame 21000 wide becomes 2100.0, i.e. 210 mm; abs
    // keeps a frame given right to left positive.
    if (mf.kind() == Metafile::Kind::Emf) {
        const QRect fr = mf.frame();
        return QSizeF(std::abs(double(fr.right()) - fr.left()) / 10.0,
                      std::abs(double(fr.bottom()) - fr.top()) / 10.0);
    }
    // 254 tenths of a millimetre per inch: 96 units give 254.0.
    return QSizeF(mf.width() * 254.0 / 96, mf.height() * 254.0 / 96);
}

// *notFound is set only for a page number outside 1 to PageTotal; any other failure returns null
// with just the error set.
std::unique_ptr<Metafile> openPage(const QByteArray &path, int page, QString *error, bool *notFound)
{
    *notFound = false;
    try {
        TQRPageList list;
        list.LoadFromFile(pathFromNative(path));
        if (page < 1 || page > list.PageTotal()) {
            *notFound = true;
            *error = QStringLiteral("no page %1").arg(page);
            return nullptr;
        }
        auto mf = list.GetPage(page);
        if (!mf)
            *error = QStringLiteral("page %1 cannot be read").arg(page);
        return mf;
    } catch (const std::exception &e) {
        *error = errorMessage(e);
        return nullptr;
    }
}

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    // The io pointer is the QByteArray that encodePng passed to png_set_write_fn; each chunk
    // libpng writes is appended to it.
    static_cast<QByteArray *>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

// The output is memory, so there is nothing to flush.
void noFlush(png_structp) {}

// libpng reports errors by longjmp: only plain data lives in this frame.
bool pngRows(png_structp png, png_infop info, const QImage &img)
{
    // setjmp returns nonzero when a libpng error jumps back here, and the encoding is then
    // abandoned with false.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, png_uint_32(img.width()), png_uint_32(img.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A page is mostly white runs: unfiltered rows at zlib's fastest level are about as small
    // as the adaptive filters at the default level, in a fraction of the time.
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    // RGB32 stores each pixel as a native 32-bit 0xffRRGGBB: on little-endian the bytes are B, G,
    // R, 0xff, so the colours are swapped and the fourth byte stripped after; on big-endian they
    // are 0xff, R, G, B, so it is stripped before.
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

bool encodePng(const QImage &img, QByteArray *out)
{
    // With no error functions given, libpng's default handling jumps to the buffer set in pngRows.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, out, &appendBytes, &noFlush);
    const bool ok = info && pngRows(png, info, img);
    // Runs on success and failure alike and frees both structures.
    png_destroy_write_struct(&png, &info);
    return ok;
}

QJsonArray box(const QRectF &r)
{
    // One decimal of 0.1 mm: 123.456 becomes 123.5.
    auto round1 = [](double v) { return std::round(v * 10) / 10; };
    return QJsonArray{round1(r.x()), round1(r.y()), round1(r.width()), round1(r.height())};
}
} // namespace

// The page size comes from page 1 only and is left out when there are no pages or page 1 cannot be
// read.
bool info(const QByteArray &path, QJsonObject *out, QString *error)
{
    try {
        TQRPrinter doc;
        doc.Load(pathFromNative(path));
        QJsonObject o;
        o.insert(QStringLiteral("pages"), doc.PageTotal());
        o.insert(QStringLiteral("title"), doc.Title());
        o.insert(QStringLiteral("paper"), QJsonObject{{QStringLiteral("width"), doc.SheetWidth()},
                                                      {QStringLiteral("height"), doc.SheetLength()}});
        if (doc.PageTotal() > 0) {
            if (auto mf = doc.GetPage(1)) {
                const QSizeF s = pageSize(*mf);
                o.insert(QStringLiteral("pageWidth"), s.width());
                o.insert(QStringLiteral("pageHeight"), s.height());
            }
        }
        *out = o;
        return true;
    } catch (const std::exception &e) {
        *error = errorMessage(e);
        return false;
    }
}

bool renderPage(const QByteArray &path, int page, int width, const QRect &tile, const PlayLimits &limits,
                Png *out, QString *error, Fault *fault)
{
    *fault = Fault::None;
    bool notFound = false;
    const std::unique_ptr<Metafile> mf = openPage(path, page, error, &notFound);
    if (notFound)
        *fault = Fault::NoPage;
    if (!mf)
        return false;
    const QSizeF s = pageSize(*mf);
    if (!(s.width() > 0 && s.height() > 0)) {
        *error = QStringLiteral("the page has no size");
        return false;
    }
    // Height follows the page's aspect: width 1000 on a 2100 x 2970 page gives round(1414.29) =
    // 1414; the clamp keeps it between 1 and a value that fits an int.
    const int height = int(std::clamp(std::round(width * s.height() / s.width()), 1.0, 1e9));
    const QRect whole(0, 0, width, height);
    // A tile reaching over the page's edge (the browser's rounding) is cut to the page.
    const QRect cut = tile.isNull() ? whole : tile.intersected(whole);
    // Products are taken in 64 bits. A whole page 8192 wide on that A4 page is 8192 x 11586, about
    // 94.9 million pixels, over MaxPixels and refused; a tile must overlap the page, have no side
    // over TileMax, and the whole image it belongs to may reach MaxTiledPixels.
    if (tile.isNull() ? qint64(width) * height > MaxPixels
                      : (qint64(width) * height > MaxTiledPixels || cut.isEmpty() || tile.width() > TileMax ||
                         tile.height() > TileMax)) {
        *error =
            tile.isNull()
                ? QStringLiteral("%1 x %2 pixels is too large").arg(width).arg(height)
                : QStringLiteral("the tile is not within the page of %1 x %2 pixels").arg(width).arg(height);
        *fault = Fault::BadSize;
        return false;
    }
    const QRect part = cut;
    // The image is only as large as the part cut to the page, not the whole page.
    QImage img(part.size(), QImage::Format_RGB32);
    if (img.isNull()) {
        *error = QStringLiteral("not enough memory");
        return false;
    }
    img.fill(Qt::white);
    PlayResult r;
    {
        // The painter ends with this block, finishing the painting before the image is encoded.
        QPainter p(&img);
        // The whole page is placed shifted by the tile's origin, so only the tile lands on the
        // image: a tile at (2048, 0) draws the page from x = -2048.
        r = drawMetafile(p, *mf, QRectF(-part.x(), -part.y(), width, height), limits);
    }
    if (!encodePng(img, &out->bytes)) {
        *error = QStringLiteral("cannot encode the page");
        return false;
    }
    // Non-empty when drawing stopped at one of the limits; the partly drawn page is still
    // returned.
    out->cutNote = r.cutNote;
    return true;
}

bool pageText(const QByteArray &path, int page, QJsonObject *out, QString *error, bool *notFound)
{
    // A missing page or load failure comes back with openPage's error and *notFound; exceptions
    // from reading the text are caught below.
    const std::unique_ptr<Metafile> mf = openPage(path, page, error, notFound);
    if (!mf)
        return false;
    try {
        const PageText text = PageText::fromPage(*mf);
        QJsonArray lines;
        for (const PageText::Line &line : text.lines()) {
            QJsonArray runs;
            // line.runs holds indexes into text.runs(); box's [x, y, w, h] is split into named
            // fields.
            for (int i : line.runs) {
                const TextRun &run = text.runs()[i];
                const QJsonArray b = box(text.runBox(i));
                runs.append(QJsonObject{{QStringLiteral("text"), run.text},
                                        {QStringLiteral("x"), b[0]},
                                        {QStringLiteral("y"), b[1]},
                                        {QStringLiteral("w"), b[2]},
                                        {QStringLiteral("h"), b[3]}});
            }
            lines.append(runs);
        }
        const QSizeF s = pageSize(*mf);
        *out = QJsonObject{{QStringLiteral("width"), s.width()},
                           {QStringLiteral("height"), s.height()},
                           {QStringLiteral("lines"), lines}};
        return true;
    } catch (const std::exception &e) {
        *error = errorMessage(e);
        return false;
    }
}

// Counting stops at maxHits across all pages; pages that throw or come back null are skipped
// rather than failing the search, but a file that cannot be loaded fails it.
bool find(const QByteArray &path, const QString &text, int maxHits, QJsonObject *out, QString *error)
{
    try {
        TQRPageList list;
        list.LoadFromFile(pathFromNative(path));
        QJsonArray hits;
        int count = 0;
        for (int n = 1; n <= list.PageTotal() && count < maxHits; ++n) {
            std::unique_ptr<Metafile> mf;
            try {
                mf = list.GetPage(n);
            } catch (const std::exception &) {
                continue; // an unreadable page has nothing to find
            }
            if (!mf)
                continue;
            const PageText pt = PageText::fromPage(*mf);
            const QString s = pt.searchText();
            QJsonArray boxes;
            for (qsizetype at = s.indexOf(text, 0, Qt::CaseInsensitive); at >= 0 && count < maxHits;
                 at = s.indexOf(text, at + text.size(), Qt::CaseInsensitive)) {
                QJsonArray one;
                for (const QRectF &r : pt.boxesOf(int(at), int(text.size())))
                    one.append(box(r));
                boxes.append(one);
                ++count;
            }
            if (!boxes.isEmpty())
                hits.append(QJsonObject{{QStringLiteral("page"), n}, {QStringLiteral("boxes"), boxes}});
        }
        *out = QJsonObject{{QStringLiteral("hits"), hits}, {QStringLiteral("total"), count}};
        return true;
    } catch (const std::exception &e) {
        *error = errorMessage(e);
        return false;
    }
}

// An empty report is refused before a filter is made; createFilterForFormat's null means an
// unknown format.
bool exportReport(const QByteArray &path, const QString &format, const QString &target, QString *error)
{
    try {
        TQRPrinter doc;
        doc.Load(pathFromNative(path));
        if (doc.PageTotal() == 0) {
            *error = noPagesMessage();
            return false;
        }
        const std::unique_ptr<TQRExportFilter> filter = createFilterForFormat(format, target);
        if (!filter) {
            *error = QStringLiteral("unknown format %1").arg(format);
            return false;
        }
        const ExportResult result = runExport(doc, *filter);
        // An export counts as failed when it did not complete or any page was unreadable; its
        // notices form the reason, with a fallback when there are none.
        if (!result.completed || !result.unreadablePages.isEmpty()) {
            *error = result.notices.join(QLatin1Char(' '));
            if (error->isEmpty())
                *error = QStringLiteral("pages could not be read");
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        *error = errorMessage(e);
        return false;
    }
}
} // namespace reportservice
