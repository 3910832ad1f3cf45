// The table exports on a 1,000-page report (30 table rows a page, running head and
// foot, column header and page totals on every page): XLSX and delimited text in the
// table layout beside delimited text in the page layout, with the memory they take.
// And the cost of many texts in one place for plain text and RTF: runs x4 must cost
// at most x6 in time (n log n); and of many pieces on one line for the table builder
// (pieces x4: about x5 to x7 in time, x3 to x5 in memory; it was the square before).
#include "TableReports.h"

#include "export/ExportComponents.h"
#include "export/ExportFormats.h"
#include "export/ExportRun.h"
#include "export/ReportTable.h"
#include "export/TableExport.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace
{
constexpr int kPages = 1000;

class Pages : public ExportSource
{
public:
    std::vector<Metafile> pages;
    int pageTotal() const override { return int(pages.size()); }
    Metafile page(int n) const override { return pages[n - 1]; }
    int sheetWidth() const override { return 2100; }
    int sheetLength() const override { return 2970; }
};

const Pages &reportPages()
{
    static const Pages pages = [] {
        Pages p;
        p.pages = tablereports::longTable(kPages);
        return p;
    }();
    return pages;
}

double peakMB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

std::unique_ptr<TQRExportFilter> tableFilter(int kind, const QString &file)
{
    switch (kind) {
    case 0:
        return std::make_unique<TQRXLSXExportFilter>(file);
    case 1:
        return std::make_unique<TQRTableTextExportFilter>(file, TQRTableTextExportFilter::Delimited);
    default:
        return createFilterForFormat(QStringLiteral("csv"), file);
    }
}

void BM_TableExport(benchmark::State &state)
{
    const char *const labels[] = {"xlsx", "csv --layout table", "csv (page layout)"};
    state.SetLabel(labels[state.range(0)]);
    const Pages &pages = reportPages();
    const double before = peakMB();
    qint64 bytes = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("out"));
        auto filter = tableFilter(int(state.range(0)), file);
        runExport(pages, *filter);
        bytes = QFileInfo(file).size();
    }
    state.counters["out_MB"] = double(bytes) / 1e6;
    state.counters["peak_growth_MB"] = peakMB() - before;
}

// n texts at one place of one line (plain text), or n texts of one row arriving
// right to left (RTF).
void BM_ManyTextsInOnePlace(benchmark::State &state)
{
    const bool rtf = state.range(0) == 1;
    const int n = int(state.range(1));
    state.SetLabel(rtf ? "rtf, one row right to left" : "txt, one place");
    for (auto _ : state) {
        QTemporaryDir dir;
        auto filter = createFilterForFormat(rtf ? QStringLiteral("rtf") : QStringLiteral("txt"),
                                            dir.filePath(QStringLiteral("out")));
        filter->BeginExport(2100, 2970, ExportFont());
        filter->CompletePage();
        filter->BeginPage();
        for (int i = 0; i < n; ++i)
            filter->PutText(rtf ? 2000.0 - i * 0.01 : 100.0, 500, ExportFont(), 0xFFFFFF, 0,
                            QStringLiteral("t%1").arg(i % 100));
        filter->CompletePage();
        filter->EndExport();
    }
    state.SetComplexityN(n);
}

// n pieces on each of 20 lines of one wide page (figures and words alternating, a
// header line of words first), through both passes of the table builder.
void BM_ManyPiecesOnALine(benchmark::State &state)
{
    const int n = int(state.range(0));
    EmfCanvas canvas(n * 40 + 100, 800);
    CanvasFont f;
    f.charset = 204;
    f.pointSize = 10;
    canvas.setFont(f);
    for (int line = 0; line < 20; ++line)
        for (int i = 0; i < n; ++i)
            canvas.textOut(40 + i * 40, 20 + line * 20,
                           line == 0 || i % 2 ? QStringLiteral("ab%1").arg(i % 7) : QString::number(i % 97));
    const Metafile page = canvas.finish();
    const QVector<TextRun> runs = collectText(page);
    const double before = peakMB();
    size_t cells = 0;
    for (auto _ : state) {
        ReportTableLayout layout;
        layout.learn(runs);
        layout.finish();
        for (const TableRow &r : layout.rows(runs))
            cells += r.cells.size();
    }
    benchmark::DoNotOptimize(cells);
    state.counters["peak_growth_MB"] = peakMB() - before;
    state.SetComplexityN(n);
}

BENCHMARK(BM_TableExport)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ManyTextsInOnePlace)
    ->ArgsProduct({{0, 1}, {20000, 80000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ManyPiecesOnALine)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
