// Page render time: each page of the GDI test pages, the pages of the bundled sample
// reports and a 50-row table page played into a QImage at 96 DPI (794 x 1123) and at
// 300 DPI (2481 x 3508).
//
// The GDI test pages are looked for at run time: --data=DIR, else $QRP_BENCH_DATA, else
// shared/testdata or testdata beside the binary or a folder above it; the sample reports
// from $QRP_BENCH_SAMPLES or samples/ above the binary. Without them the benchmark stops
// with an error instead of timing the synthetic page alone.
#include "PageSource.h"
#include "metafile/Metafile.h"
#include "metafile/MetafilePlayer.h"
#include "metafile/MetafileRecords.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>

namespace
{

using enum emf::RecordType;

const QSize A4At96(794, 1123);
const QSize A4At300(2481, 3508);

// A minimal EMF writer: enough records for a report table page.
class EmfWriter
{
public:
    void rec(quint32 type, const QByteArray &payload)
    {
        QByteArray r(8, '\0');
        qToLittleEndian<quint32>(type, r.data());
        QByteArray body = payload;
        while (body.size() % 4)
            body.append('\0');
        qToLittleEndian<quint32>(quint32(8 + body.size()), r.data() + 4);
        m_records += r + body;
        ++m_count;
    }
    static QByteArray dw(std::initializer_list<qint32> v)
    {
        QByteArray b(int(v.size()) * 4, '\0');
        int i = 0;
        for (qint32 x : v)
            qToLittleEndian<qint32>(x, b.data() + 4 * i++);
        return b;
    }
    QByteArray finish(QSize pixels, QSize mm, int handles)
    {
        rec(EMR_EOF, dw({0, 16, 0})); // nPalEntries, offPalEntries, nSizeLast
        qToLittleEndian<quint32>(20, m_records.data() + m_records.size() - 4);
        QByteArray h(108, '\0');
        auto put = [&](int off, qint32 v) { qToLittleEndian<qint32>(v, h.data() + off); };
        put(0, EMR_HEADER);
        put(4, 108);
        put(16, pixels.width() - 1);
        put(20, pixels.height() - 1);
        put(32, mm.width() * 100 - 1);
        put(36, mm.height() * 100 - 1);
        put(40, 0x464D4520);
        put(44, 0x10000);
        put(48, 108 + m_records.size());
        put(52, m_count + 1);
        qToLittleEndian<quint16>(quint16(handles), h.data() + 56);
        put(72, pixels.width());
        put(76, pixels.height());
        put(80, mm.width());
        put(84, mm.height());
        put(100, mm.width() * 1000);
        put(104, mm.height() * 1000);
        return h + m_records;
    }

private:
    QByteArray m_records;
    int m_count = 0;
};

QByteArray logFont(int height, int weight, const QString &face)
{
    QByteArray f = EmfWriter::dw({height, 0, 0, 0, weight});
    f += QByteArray::fromHex("00000001") /* italic, underline, strike, charset 1 */
         + QByteArray::fromHex("00000000");
    QByteArray name(64, '\0');
    for (int i = 0; i < face.size() && i < 31; ++i)
        qToLittleEndian<quint16>(face.at(i).unicode(), name.data() + 2 * i);
    return f + name;
}

void textOut(EmfWriter &w, int x, int y, const QString &s, int advance)
{
    const int n = int(s.size());
    const int strOff = 76;
    const int strBytes = (2 * n + 3) & ~3;
    QByteArray p = EmfWriter::dw({x, y, x + n * advance, y + 16, 1}) +
                   QByteArray(8, '\0') // bounds, GM, scales
                   + EmfWriter::dw({x, y, n, strOff, 0, 0, 0, -1, -1, strOff + strBytes});
    QByteArray str(strBytes, '\0');
    for (int i = 0; i < n; ++i)
        qToLittleEndian<quint16>(s.at(i).unicode(), str.data() + 2 * i);
    QByteArray dx(4 * n, '\0');
    for (int i = 0; i < n; ++i)
        qToLittleEndian<qint32>(advance, dx.data() + 4 * i);
    w.rec(EMR_EXTTEXTOUTW, p + str + dx);
}

// A report table: title, header row, 50 rows of 5 framed cells, page footer.
QByteArray tablePage()
{
    EmfWriter w;
    w.rec(EMR_CREATEPEN, EmfWriter::dw({1, 0, 1, 0, 0}));               // pen 1: solid, width 1, black
    w.rec(EMR_CREATEBRUSHINDIRECT, EmfWriter::dw({2, 0, 0xF0F0F0, 0})); // brush 2: light grey
    w.rec(EMR_EXTCREATEFONTINDIRECTW, EmfWriter::dw({3}) + logFont(-13, 400, QStringLiteral("Arial")));
    w.rec(EMR_EXTCREATEFONTINDIRECTW,
          EmfWriter::dw({4}) + logFont(-20, 700, QStringLiteral("Times New Roman")));
    w.rec(EMR_SETBKMODE, EmfWriter::dw({1}));     // transparent background
    w.rec(EMR_SETTEXTALIGN, EmfWriter::dw({24})); // baseline alignment
    w.rec(EMR_SELECTOBJECT, EmfWriter::dw({1}));
    w.rec(EMR_SELECTOBJECT, EmfWriter::dw({4}));
    textOut(w, 60, 50, QStringLiteral("Quarterly turnover by branch"), 11);
    w.rec(EMR_SELECTOBJECT, EmfWriter::dw({3}));
    w.rec(EMR_SELECTOBJECT, EmfWriter::dw({2}));
    const int colX[6] = {40, 120, 330, 470, 610, 754};
    for (int row = 0; row <= 50; ++row) {
        const int top = 80 + row * 19;
        for (int c = 0; c < 5; ++c) {
            w.rec(EMR_RECTANGLE, EmfWriter::dw({colX[c], top, colX[c + 1] + 1, top + 20}));
            const QString cell = row == 0 ? QStringLiteral("Column %1").arg(c + 1)
                                 : c == 0 ? QString::number(row)
                                 : c == 1 ? QStringLiteral("Branch office no. %1").arg(row * 7)
                                          : QString::number(row * 1234.5 + c * 17.25, 'f', 2);
            textOut(w, colX[c] + 4, top + 15, cell, 7);
        }
        if (row == 0)
            w.rec(EMR_SELECTOBJECT, EmfWriter::dw({qint32(0x80000000u)})); // WHITE_BRUSH for the body rows
    }
    textOut(w, 360, 1090, QStringLiteral("Page 1 of 1"), 7);
    return w.finish(A4At96, QSize(210, 297), 5);
}

void renderPage(benchmark::State &state, const Metafile &mf, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    for (auto _ : state) {
        img.fill(Qt::white);
        QPainter p(&img);
        const PlayResult r = drawMetafile(p, mf, QRectF(QPointF(0, 0), QSizeF(size)));
        benchmark::DoNotOptimize(r.records);
    }
}

void registerPage(const QString &name, const QByteArray &bytes)
{
    Metafile mf;
    try {
        mf = Metafile::fromBytes(bytes);
    } catch (const EInvalidMetafile &) {
        return;
    }
    // QRP_BENCH_SAVE=DIR keeps one 96-DPI rendering of each page to look at.
    if (qEnvironmentVariableIsSet("QRP_BENCH_SAVE")) {
        QImage img(A4At96, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        drawMetafile(p, mf, QRectF(QPointF(0, 0), QSizeF(A4At96)));
        p.end();
        img.save(qEnvironmentVariable("QRP_BENCH_SAVE") + '/' + name + QStringLiteral(".png"));
    }
    for (const auto &[label, size] : {std::pair{"96dpi", A4At96}, std::pair{"300dpi", A4At300}}) {
        const std::string id = "render/" + name.toStdString() + "/" + label;
        benchmark::RegisterBenchmark(id.c_str(), [mf, size = size](benchmark::State &s) {
            renderPage(s, mf, size);
        })->Unit(benchmark::kMillisecond);
    }
}

// The first folder above the binary (itself included) holding rel.
QString findAbove(const QStringList &rels)
{
    QDir d(QCoreApplication::applicationDirPath());
    do {
        for (const QString &rel : rels)
            if (QFileInfo(d.filePath(rel)).isDir() || QFileInfo(d.filePath(rel)).isFile())
                return QDir::cleanPath(d.filePath(rel));
    } while (d.cdUp());
    return {};
}

// The test data folder (the one holding gdi/emf), or empty.
QString testDataDir(QString given)
{
    if (given.isEmpty())
        given = qEnvironmentVariable("QRP_BENCH_DATA");
    if (!given.isEmpty())
        return given;
    return findAbove({QStringLiteral("shared/testdata"), QStringLiteral("../shared/testdata"),
                      QStringLiteral("testdata")});
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Our own option out of argv before Google Benchmark reads it.
    QString given;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--data=", 7) == 0)
            given = QString::fromLocal8Bit(argv[i] + 7);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    QGuiApplication app(argc, argv);
    const QString data = testDataDir(given);
    const QString dir = data + QStringLiteral("/gdi/emf");
    const QStringList pages = data.isEmpty()
                                  ? QStringList()
                                  : QDir(dir).entryList({QStringLiteral("*.emf")}, QDir::Files, QDir::Name);
    if (pages.isEmpty()) {
        std::fprintf(stderr,
                     "bench_render: no GDI test pages (%s): give --data=DIR or QRP_BENCH_DATA=DIR, "
                     "DIR holding gdi/emf/*.emf\n",
                     data.isEmpty() ? "no shared/testdata found above the binary" : qPrintable(dir));
        return 2;
    }
    for (const QString &f : pages) {
        QFile file(dir + '/' + f);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "bench_render: cannot read %s\n", qPrintable(file.fileName()));
            return 2;
        }
        registerPage(f.chopped(4), file.readAll());
    }
    // The bundled sample reports: the report pages users open most.
    for (const char *name : {"demo", "demo-landscape"}) {
        const QString samples = qEnvironmentVariable("QRP_BENCH_SAMPLES");
        const QString file = QStringLiteral("%1.qrp").arg(QLatin1String(name));
        const QString report =
            samples.isEmpty() ? findAbove({QStringLiteral("samples/") + file}) : QDir(samples).filePath(file);
        PageSource src;
        QString error;
        if (report.isEmpty() || !src.open(report, &error)) {
            std::fprintf(stderr,
                         "bench_render: sample report %s.qrp not found (QRP_BENCH_SAMPLES=DIR, or samples/ "
                         "above the binary)\n",
                         name);
            return 2;
        }
        for (int n = 1; n <= src.pageCount(); ++n) {
            const std::unique_ptr<Metafile> mf = src.page(n, &error);
            if (mf)
                registerPage(QStringLiteral("%1-p%2").arg(QLatin1String(name)).arg(n), mf->bytes());
        }
    }
    registerPage(QStringLiteral("table50"), tablePage());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
