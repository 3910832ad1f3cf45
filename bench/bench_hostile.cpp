// The worst cases a small crafted page can ask for (bench/HostilePages.h), each played
// into an A4 page at 96 DPI and into the text collector, as the viewer and every export do.
// `bench_hostile --write DIR` writes the pages instead, to time commands on them
// (e.g. /usr/bin/time -v qrpconv render DIR/clip-star-600.emf 1 out.png).
#include "HostilePages.h"

#include "metafile/Metafile.h"
#include "metafile/MetafilePlayer.h"
#include "metafile/TextCollector.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstring>

namespace
{

void registerPages()
{
    for (const auto &[name, bytes] : hostile::all()) {
        const Metafile mf = Metafile::fromBytes(bytes);
        benchmark::RegisterBenchmark(("render/" + name).toStdString().c_str(),
                                     [mf](benchmark::State &state) {
                                         for (auto _ : state) {
                                             QImage img(794, 1123, QImage::Format_RGB32);
                                             img.fill(Qt::white);
                                             QPainter p(&img);
                                             benchmark::DoNotOptimize(
                                                 drawMetafile(p, mf, QRectF(0, 0, 794, 1123)));
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark(("text/" + name).toStdString().c_str(),
                                     [mf](benchmark::State &state) {
                                         for (auto _ : state)
                                             benchmark::DoNotOptimize(collectText(mf));
                                     })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
}

int writePages(const QString &dir)
{
    QDir().mkpath(dir);
    for (const auto &[name, bytes] : hostile::all()) {
        QFile f(dir + QLatin1Char('/') + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0)
        return writePages(QString::fromLocal8Bit(argv[2]));
    registerPages();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
