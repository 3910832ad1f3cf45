// Find over a 2,000-page report (the sample report's pages over and over, compressed):
// the whole search run at once from cold (every page read, decompressed and its text
// collected) and again with the page texts kept; and the search as the window runs
// it, in slices between which the event loop turns, with the longest time the
// loop was held up.
#include "DemoReport.h"
#include "PageSearch.h"
#include "document/TQRPrinter.h"
#include "metafile/Canvas.h"
#include "platform/ScreenMetrics.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

constexpr int Pages = 2000;
QTemporaryDir *folder = nullptr;

const QString &reportFile()
{
    static const QString path = [] {
        const QString p = folder->filePath(QStringLiteral("long.qrp"));
        const DemoReport report(false);
        TQRPrinter doc;
        doc.SetCompression(true);
        doc.BeginDoc();
        for (int n = 1; n <= Pages; ++n) {
            doc.NewPage();
            report.drawPage(*doc.Canvas(), (n - 1) % report.pageCount() + 1,
                            int(std::lround(double(doc.XScale()) * 254)));
        }
        doc.EndDoc();
        doc.Save(p);
        return p;
    }();
    return path;
}

void BM_FindCold(benchmark::State &state)
{
    TQRPrinter doc;
    doc.Load(reportFile());
    int hits = 0;
    qint64 longest = 0;
    for (auto _ : state) {
        PageSearch search;
        search.setDocument(&doc);
        search.start(QStringLiteral("итого по"));
        search.finish();
        hits = int(search.hits().size());
        longest = search.longestSliceMs();
    }
    state.counters["pages"] = Pages;
    state.counters["hits"] = hits;
    state.counters["longest_slice_ms"] = double(longest);
    state.counters["pages_per_s"] =
        benchmark::Counter(double(Pages) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FindCold)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FindWarm(benchmark::State &state)
{
    TQRPrinter doc;
    doc.Load(reportFile());
    PageSearch search;
    search.setDocument(&doc);
    search.start(QStringLiteral("x"));
    search.finish(); // every page text kept
    int hits = 0;
    for (auto _ : state) {
        search.start(QStringLiteral("канцелярск"));
        search.finish();
        hits = int(search.hits().size());
    }
    state.counters["hits"] = hits;
}
BENCHMARK(BM_FindWarm)->Unit(benchmark::kMillisecond);

// The window's way: slices on the event loop, a 5 ms timer standing for the
// user's input; "max_gap_ms" is the longest the timer waited past its time.
void BM_FindInEventLoop(benchmark::State &state)
{
    TQRPrinter doc;
    doc.Load(reportFile());
    qint64 maxGap = 0;
    for (auto _ : state) {
        PageSearch search;
        search.setDocument(&doc);
        QEventLoop loop;
        QObject::connect(&search, &PageSearch::finished, &loop, &QEventLoop::quit);
        QElapsedTimer since;
        since.start();
        QTimer beat;
        beat.setInterval(5);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            maxGap = std::max(maxGap, since.elapsed() - 5);
            since.restart();
        });
        beat.start();
        search.start(QStringLiteral("итого по"));
        loop.exec();
    }
    state.counters["max_gap_ms"] = double(maxGap);
}
BENCHMARK(BM_FindInEventLoop)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    setScreenMetricsOverride(ScreenMetrics::fixed96());
    QTemporaryDir dir;
    folder = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
