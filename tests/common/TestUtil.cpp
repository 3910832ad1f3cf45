/*
 * File helpers and an image comparison for tests. sharedData returns a path under
 * QRP_SHARED_TESTDATA only if that file exists, and an empty string otherwise. testData builds a
 * path without checking it. compareImages scores a rendered image against a reference in two ways.
 * The ink score takes pixel masks widened by one pixel and gives precision, recall and their F1.
 * The colour score is the mean difference of 8×8 block averages.
 */
#include "TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <vector>

namespace testutil
{

QString sharedData(const QString &rel)
{
    const QString p = QStringLiteral(QRP_SHARED_TESTDATA "/") + rel;
    return QFileInfo::exists(p) ? p : QString();
}

QString testData(const QString &rel)
{
    return QStringLiteral(QRP_TEST_DATA "/") + rel;
}

// The result is an empty array both when the file can't be opened and when it is empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// A failed open or write is not reported.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

namespace
{
// A pixel counts as ink when its darkest channel is below 232, e.g. (240,240,231) is ink and
// (240,240,240) is not. img must be RGB32 and at least w×h.
std::vector<char> inkMask(const QImage &img, int w, int h)
{
    std::vector<char> m(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb c = row[x];
            m[size_t(y) * w + x] = std::min({qRed(c), qGreen(c), qBlue(c)}) < 232;
        }
    }
    return m;
}

// Each ink pixel spreads to its 3×3 neighbourhood, clipped at the edges, so ink shifted by one
// pixel still matches.
std::vector<char> dilate(const std::vector<char> &m, int w, int h)
{
    std::vector<char> o(m.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!m[size_t(y) * w + x])
                continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int yy = y + dy, xx = x + dx;
                    if (yy >= 0 && yy < h && xx >= 0 && xx < w)
                        o[size_t(yy) * w + xx] = 1;
                }
        }
    return o;
}
} // namespace

ImageScore compareImages(const QImage &oursIn, const QImage &refIn)
{
    const QImage ours = oursIn.convertToFormat(QImage::Format_RGB32);
    const QImage ref = refIn.convertToFormat(QImage::Format_RGB32);
    ImageScore s;
    // A size gap over 2 pixels in either direction returns the score as default-constructed.
    if (std::abs(ours.width() - ref.width()) > 2 || std::abs(ours.height() - ref.height()) > 2)
        return s;
    // Only the common top-left area is compared.
    const int w = std::min(ours.width(), ref.width()), h = std::min(ours.height(), ref.height());
    const auto a = inkMask(ours, w, h), b = inkMask(ref, w, h);
    const auto da = dilate(a, w, h), db = dilate(b, w, h);
    long na = 0, nb = 0, pa = 0, rb = 0;
    // pa counts our ink lying near the reference's ink, and rb counts reference ink lying near
    // ours.
    for (size_t i = 0; i < a.size(); ++i) {
        na += a[i];
        nb += b[i];
        pa += a[i] && db[i];
        rb += b[i] && da[i];
    }
    // With no ink on one side, the score is 1 only if the other side has none too, so two blank
    // images get precision, recall and F1 of 1.
    s.precision = na ? double(pa) / na : (nb == 0 ? 1.0 : 0.0);
    s.recall = nb ? double(rb) / nb : (na == 0 ? 1.0 : 0.0);
    s.inkF1 = (s.precision + s.recall) > 0 ? 2 * s.precision * s.recall / (s.precision + s.recall) : 0.0;

    // The block grid truncates to multiples of 8, e.g. w=21 gives wb=16, so the last 5 columns are
    // left out of the colour score.
    const int B = 8, hb = h / B * B, wb = w / B * B;
    double sum = 0;
    long n = 0;
    if (hb && wb) {
        for (int by = 0; by < hb; by += B)
            for (int bx = 0; bx < wb; bx += B) {
                double ca[3] = {0, 0, 0}, cb[3] = {0, 0, 0};
                for (int y = by; y < by + B; ++y)
                    for (int x = bx; x < bx + B; ++x) {
                        const QRgb p = ours.pixel(x, y), q = ref.pixel(x, y);
                        ca[0] += qRed(p);
                        ca[1] += qGreen(p);
                        ca[2] += qBlue(p);
                        cb[0] += qRed(q);
                        cb[1] += qGreen(q);
                        cb[2] += qBlue(q);
                    }
                for (int c = 0; c < 3; ++c) {
                    // The difference of the block sums divided by 64 is the difference of the
                    // block means, so small shifts inside a block cancel out.
                    sum += std::abs(ca[c] - cb[c]) / (B * B);
                    ++n;
                }
            }
    } else {
        // An image under 8 pixels in either dimension falls back to a per-pixel difference.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb p = ours.pixel(x, y), q = ref.pixel(x, y);
                sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                       std::abs(qBlue(p) - qBlue(q));
                n += 3;
            }
    }
    // The mean per-channel difference is scaled to the range 0..1, and it is 0 when nothing was
    // compared.
    s.colour = n ? sum / n / 255.0 : 0.0;
    return s;
}

} // namespace testutil
