// Export of a 1,000-page report of 50 text lines a page to every format:
// BM_Filters feeds the writers directly (layout and writing only),
// BM_Run exports recorded report pages through the export run (text collection too).
#include "export/ExportComponents.h"
#include "export/ExportFormats.h"
#include "export/ExportRun.h"
#include "metafile/Canvas.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <iterator>
#include <vector>

namespace
{
// Report pages are numbered from 1 to kPages, both in the recorded pages and in BM_Filters' page
// loop.
constexpr int kPages = 1000;
constexpr int kLines = 50;
// The formats the run feeds text (the others read the page images).
const char *const kTextFed[] = {"xls", "rtf", "txt", "csv", "html"};

QString lineText(int page, int line)
{
    switch (line % 5) {
    case 0:
        return QStringLiteral("Строка %1 страницы %2").arg(line).arg(page);
    case 1:
        return QString::number(page * 100 + line);
    case 2:
        return QStringLiteral("%1.%2").arg(page).arg(line);
    case 3:
        return QStringLiteral("Примечание <%1> & \"кавычки\"").arg(line);
    default:
        return QStringLiteral("Итого");
    }
}

// Each recorded metafile is handed out by a 1-based number, so page(1) returns pages[0]. The sheet
// size of 2100 x 2970 is the one BM_Filters passes to BeginExport.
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
        for (int page = 1; page <= kPages; ++page) {
            EmfCanvas c(794, 1123);
            CanvasBrush clear;
            clear.style = CanvasBrushStyle::Clear;
            c.setBrush(clear);
            CanvasFont f;
            f.charset = 204;
            c.setFont(f);
            for (int line = 0; line < kLines; ++line)
                c.textOut(40 + 140 * (line % 5), 60 + 20 * (line / 5), lineText(page, line),
                          (line % 5 == 1 || line % 5 == 2) ? TextAlign::Right : TextAlign::Left);
            p.pages.push_back(c.finish());
        }
        return p;
    }();
    return pages;
}

// Only files directly in the folder are summed; subfolders are not counted.
qint64 outputSize(const QTemporaryDir &dir)
{
    qint64 total = 0;
    for (const QFileInfo &fi : QDir(dir.path()).entryInfoList(QDir::Files))
        total += fi.size();
    return total;
}

void BM_Filters(benchmark::State &state)
{
    const QString format = QString::fromLatin1(kTextFed[state.range(0)]);
    state.SetLabel(format.toStdString());
    qint64 bytes = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        auto filter = createFilterForFormat(format, dir.filePath(QStringLiteral("out.") + format));
        const bool continuous = filter->ContinuousOutput();
        filter->BeginExport(2100, 2970, ExportFont());
        bool begun = false;
        for (int page = 1; page <= kPages; ++page) {
            // A continuous writer gets a single page, begun on the first pass only, and each
            // report page is shifted down by (page - 1) * 2970, so page 3 starts at 5940. Other
            // writers complete and begin a page for each report page, starting with a CompletePage
            // call on the first pass.
            if (!continuous || !begun) {
                filter->CompletePage();
                filter->BeginPage();
                begun = true;
            }
            const double shift = continuous ? (page - 1) * 2970.0 : 0;
            for (int line = 0; line < kLines; ++line)
                filter->PutText(100 + 370 * (line % 5), shift + 150 + 53 * (line / 5), ExportFont(), 0xFFFFFF,
                                (line % 5 == 1 || line % 5 == 2) ? 1 : 0, lineText(page, line));
        }
        filter->CompletePage();
        filter->EndExport();
        // Only the last iteration's size is kept; with Iterations(1) that is the single run.
        bytes = outputSize(dir);
    }
    state.counters["out_MB"] = double(bytes) / 1e6;
}

void BM_Run(benchmark::State &state)
{
    const QString format = exportFormats()[state.range(0)].name;
    state.SetLabel(format.toStdString());
    const Pages &pages = reportPages();
    qint64 bytes = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        auto filter = createFilterForFormat(format, dir.filePath(QStringLiteral("out.") + format));
        // If the run throws, the benchmark is marked as failed and bytes stays 0.
        try {
            runExport(pages, *filter);
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            break;
        }
        bytes = outputSize(dir);
    }
    state.counters["out_MB"] = double(bytes) / 1e6;
}

// There is one run per kTextFed entry, and state.range(0) indexes that array.
BENCHMARK(BM_Filters)
    ->DenseRange(0, int(std::size(kTextFed)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// There is one run per entry of exportFormats(), in its order.
BENCHMARK(BM_Run)
    ->DenseRange(0, int(exportFormats().size()) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
} // namespace

int main(int argc, char **argv)
{
    // An offscreen platform is used unless the caller chose one, and the application exists before
    // any benchmark runs.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
