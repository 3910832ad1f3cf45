// Writes the seed corpora of the fuzz targets: small reports and codes made by
// our own store and coder. Usage: make_seeds CORPUS_DIR
#include "../tests/document/ReportFixtures.h"

#include <QDir>
#include <QFile>
#include <cstdio>

namespace
{
// Prints a failure to stderr but never stops the run. A short write counts as a failure, just like
// a file that cannot be opened.
void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// Builds a report of the given number of pages through the store, with or without compression.
// Page i comes from makePage(150 + 60 * i, i + 1), so for three pages the first arguments are 150,
// 210 and 270. After Finish, the whole stream is copied into one buffer of the stream's size.
QByteArray smallReport(int pages, bool compressed)
{
    TQRPageList store;
    store.SetStream(new TQRStream(100000));
    store.SetCompression(compressed);
    for (int i = 0; i < pages; ++i)
        store.AddPage(fixtures::makePage(150 + 60 * i, quint32(i + 1)));
    store.Finish();
    QByteArray out(store.Stream()->Size(), '\0');
    // Reading starts at position 0 so that the copy holds the entire stream, whatever position the
    // writing left.
    store.Stream()->SetPosition(0);
    store.Stream()->Read(out.data(), qint32(out.size()));
    return out;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds CORPUS_DIR\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    const QString loader = root.filePath("fuzz_report_loader"), splay = root.filePath("fuzz_splay_decoder");
    QDir().mkpath(loader);
    QDir().mkpath(splay);
    write(loader + "/empty.qrp", smallReport(0, false));
    write(loader + "/plain1.qrp", smallReport(1, false));
    write(loader + "/plain3.qrp", smallReport(3, false));
    write(loader + "/comp1.qrp", smallReport(1, true));
    write(loader + "/comp4.qrp", smallReport(4, true));
    // A few damaged ones, so the fuzzer starts near the checks.
    int k = 0;
    for (const fixtures::DamageCase &c : fixtures::damageCases()) {
        // Keeps every fourth damage case: the first case is kept with k at 0 (file damaged1), then
        // the fifth with k at 4 (damaged5), and so on.
        if (k++ % 4)
            continue;
        QByteArray b = smallReport(3, c.compressed);
        c.damage(b);
        write(QStringLiteral("%1/damaged%2.qrp").arg(loader).arg(k), b);
    }
    for (int i = 0; i < 4; ++i) {
        const QByteArray page = fixtures::makeEmf(120 + 100 * i, quint32(10 + i));
        QByteArray code;
        {
            TQRCompress c(&code);
            c.Encode(page.constData(), page.size());
        }
        // The first two bytes hold the page size, low byte then high, which is the count the splay
        // decoder target reads back from data[0] and data[1]. Sizes above 65535 would lose their
        // high bits.
        QByteArray seed(2, '\0');
        seed[0] = char(page.size() & 0xFF);
        seed[1] = char(page.size() >> 8);
        write(QStringLiteral("%1/emf%2.bin").arg(splay).arg(i), seed + code);
    }
    write(splay + "/vectors.bin", QByteArray::fromHex("0300463d01"));
    return 0;
}
