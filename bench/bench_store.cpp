// The report file store: splay coder throughput and page access in a long
// compressed report. Run by hand: build/bin/bench_store
// QRP_BENCH_KEEP=DIR keeps the generated reports there (for memory measurements
// with /usr/bin/time -v build/bin/qrpconv info DIR/pages10000.qrp).
#include "../tests/document/ReportFixtures.h"
#include "TQRCompress.h"
#include "document/TQRPageList.h"
#include "document/TQRStream.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace
{
// EMF-like data: the real GDI pages of the shared test data when present
// (without the bitmap page), else generated pages.
QByteArray emfLikeData()
{
    // Concatenates every .emf in the GDI test folder except bitmaps.emf, skipping files that fail
    // to open, then appends generated EMFs with seeds 1, 2, … until the data reaches 256 KiB; with
    // no test folder the sample is all generated data.
    QByteArray all;
    const QDir dir(QStringLiteral(QRP_SHARED_TESTDATA "/gdi/emf"));
    for (const QString &f : dir.entryList({"*.emf"}, QDir::Files)) {
        if (f == QLatin1String("bitmaps.emf"))
            continue;
        QFile file(dir.filePath(f));
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    for (quint32 seed = 1; all.size() < 256 * 1024; ++seed)
        all += fixtures::makeEmf(12000, seed);
    return all;
}

const QByteArray &sample()
{
    // Built on the first call and kept, so both coder benchmarks share one sample and build it
    // before their timed loops.
    static const QByteArray s = emfLikeData();
    return s;
}

void BM_SplayEncode(benchmark::State &state)
{
    const QByteArray &in = sample();
    for (auto _ : state) {
        QByteArray out;
        // Reserving the input size keeps buffer growth out of the timing as long as the code is no
        // longer than the input.
        out.reserve(in.size());
        TQRCompress c(&out);
        c.Encode(in.constData(), in.size());
        c.Finish();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * in.size());
}
BENCHMARK(BM_SplayEncode)->Unit(benchmark::kMillisecond);

void BM_SplayDecode(benchmark::State &state)
{
    const QByteArray &in = sample();
    QByteArray code;
    {
        TQRCompress c(&code);
        c.Encode(in.constData(), in.size());
    }
    // Compressed size over input size, so lower is better: 256 KiB coded into 64 KiB reports 0.25.
    state.counters["ratio"] = double(code.size()) / in.size();
    // Allocated once outside the loop; each timed Decode fills the same in.size() bytes.
    QByteArray out(in.size(), '\0');
    for (auto _ : state) {
        TQRCompress d(code.constData(), code.size());
        d.Decode(out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    // Checked once, after timing, on the last iteration's output; a mismatch fails the run rather
    // than reporting a speed for wrong output.
    if (out != in)
        state.SkipWithError("decode differs");
    // Throughput counts uncompressed bytes, as in the encode benchmark.
    state.SetBytesProcessed(state.iterations() * in.size());
}
BENCHMARK(BM_SplayDecode)->Unit(benchmark::kMillisecond);

// Compressed reports of 1 and 10,000 pages (about 6 KB per page), written once.
class Reports
{
public:
    // With QRP_BENCH_KEEP set, reports go to that folder and files already there are reused;
    // otherwise they are written in the temporary folder, which goes away with this object.
    Reports()
    {
        const QByteArray keep = qgetenv("QRP_BENCH_KEEP");
        m_dir = keep.isEmpty() ? m_tmp.path() : QString::fromLocal8Bit(keep);
        QDir().mkpath(m_dir);
        for (int n : {1, 10000})
            if (!QFile::exists(path(n)))
                write(n);
    }
    QString path(int pages) const { return QDir(m_dir).filePath(QStringLiteral("pages%1.qrp").arg(pages)); }

private:
    void write(int pages)
    {
        std::vector<Metafile> distinct;
        for (quint32 i = 0; i < 50; ++i)
            distinct.push_back(fixtures::makePage(4000 + int(i) * 80, i + 1));
        TQRPageList store;
        store.SetStream(new TQRStream(100000));
        store.SetCompression(true);
        for (int p = 0; p < pages; ++p)
            store.AddPage(distinct[size_t(p) % distinct.size()]);
        store.Finish();
        store.SaveToFile(path(pages));
    }
    QTemporaryDir m_tmp;
    QString m_dir;
};

const Reports &reports()
{
    // Created on first use, outside any timed loop, so the report files are written once per
    // process.
    static const Reports r;
    return r;
}

void BM_OpenAndFirstPage(benchmark::State &state)
{
    // The argument picks the file: 1 gives pages1.qrp, 10000 gives pages10000.qrp.
    const QString file = reports().path(int(state.range(0)));
    for (auto _ : state) {
        TQRPageList store;
        store.LoadFromFile(file);
        auto page = store.GetPage(1);
        benchmark::DoNotOptimize(page.get());
    }
}
BENCHMARK(BM_OpenAndFirstPage)->Arg(1)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_LastPage(benchmark::State &state)
{
    TQRPageList store;
    store.LoadFromFile(reports().path(10000));
    for (auto _ : state) {
        // Reading page 1 untimed puts every timed read of the last page at the same start instead
        // of just after the previous iteration's read.
        state.PauseTiming();
        store.GetPage(1);
        state.ResumeTiming();
        auto page = store.GetPage(10000);
        benchmark::DoNotOptimize(page.get());
    }
}
BENCHMARK(BM_LastPage)->Unit(benchmark::kMicrosecond);

// Page 5,000 reached from page 1 (a walk over 4,999 records) and from the last page.
void BM_Page5000(benchmark::State &state)
{
    TQRPageList store;
    store.LoadFromFile(reports().path(10000));
    // 1 starts the timed read at the first page, 10000 at the last, with the positioning read
    // untimed.
    const int from = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        store.GetPage(from);
        state.ResumeTiming();
        auto page = store.GetPage(5000);
        benchmark::DoNotOptimize(page.get());
    }
}
BENCHMARK(BM_Page5000)->Arg(1)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_PageThroughAll(benchmark::State &state)
{
    TQRPageList store;
    store.LoadFromFile(reports().path(10000));
    for (auto _ : state) {
        for (int p = 1; p <= store.PageTotal(); ++p) {
            auto page = store.GetPage(p);
            benchmark::DoNotOptimize(page.get());
        }
    }
    // Counts each page read, so the items rate is pages per second.
    state.SetItemsProcessed(state.iterations() * store.PageTotal());
}
BENCHMARK(BM_PageThroughAll)->Unit(benchmark::kMillisecond);
} // namespace

// Supplies main, which only parses benchmark options and runs the benchmarks; no Qt application
// object is created.
BENCHMARK_MAIN();
