// Opening a report as the window does: a new document over the window's printers (the
// print service's and "PDF file"), the host's settings, Load, the paper for the page.
//   BM_OpenReport             as the window opens now: the printers are not listed
//   BM_OpenReportListingFirst as it opened before: the printer list read first
// The gap is what asking the print service costs per opened report on this machine (with
// a service that does not answer, the listing alone waits for its time-out).
// usage: bench_open [benchmark options]
#include "document/TQRPrinter.h"
#include "metafile/Canvas.h"
#include "printing/QtSystemPrinters.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace
{
QString g_report;

void writeReport(const QString &file)
{
    TQRPrinter gen(std::make_unique<QtPrinterDevice>(QtPrinterDevice::Printers::PdfOnly));
    gen.BeginDoc();
    for (int p = 0; p < 5; ++p) {
        gen.NewPage();
        for (int row = 0; row < 40; ++row)
            gen.Canvas()->textOut(gen.XPixelPos(150), gen.YPixelPos(150 + row * 60),
                                  QStringLiteral("Строка %1 страницы %2").arg(row).arg(p + 1));
    }
    gen.EndDoc();
    gen.Save(file);
}

void open(TQRPrinter &doc)
{
    doc.SetPrinterNumber(-1);
    doc.SetPaperSize(TQRPaperSize::A4);
    doc.SetOrientation(poPortrait);
    doc.Load(g_report);
    benchmark::DoNotOptimize(doc.SheetWidth() + doc.SheetLength());
}

void BM_OpenReport(benchmark::State &state)
{
    for (auto _ : state) {
        TQRPrinter doc;
        open(doc);
    }
}
BENCHMARK(BM_OpenReport)->Unit(benchmark::kMillisecond);

void BM_OpenReportListingFirst(benchmark::State &state)
{
    for (auto _ : state) {
        auto device = createPrinterDevice();
        benchmark::DoNotOptimize(device->printers());
        TQRPrinter doc(std::move(device));
        open(doc);
    }
}
BENCHMARK(BM_OpenReportListingFirst)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    installQtSystemPrinters();
    QTemporaryDir dir;
    g_report = dir.filePath("open.qrp");
    writeReport(g_report);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
