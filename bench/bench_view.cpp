// Paging through heavy pages in the window: the longest time the event loop was held
// up ("longest_stall_ms", a 2 ms heartbeat timer's worst lateness) while Page Down is
// pressed every 150 ms, with the pages drawn by the workers and, for comparison, played
// on the GUI thread at every paint as the window used to. Also the memory the kept page
// images take while paging a long report ("kept_mb" against the budget), and scrolling a
// long report in continuous pages as a wheel does (stall, pages passed, memory).
#include "DemoReport.h"
#include "HostilePages.h"
#include "document/PageRenderer.h"
#include "document/TQRPageList.h"
#include "document/TQRPrinter.h"
#include "document/TQRStream.h"
#include "metafile/Canvas.h"
#include "metafile/Metafile.h"
#include "metafile/MetafilePlayer.h"
#include "platform/ScreenMetrics.h"
#include "preview/TNivoEditPreview.h"
#include "preview/TQRPreview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>

namespace
{

QTemporaryDir *folder = nullptr;

// Heavy pages (each a few hundred milliseconds to draw at screen size) between
// ordinary report pages.
const QString &heavyReport()
{
    static const QString path = [] {
        const QString p = folder->filePath(QStringLiteral("heavy.qrp"));
        TQRPageList store;
        store.SetStream(new TQRStream(1 << 30));
        const DemoReport report(false);
        for (int n = 0; n < 12; ++n) {
            if (n % 2 == 0) {
                store.AddPage(
                    Metafile::fromBytes(n % 4 == 0 ? hostile::clipStar(4001) : hostile::gradients(3000)));
            } else {
                EmfCanvas c(794, 1123);
                report.drawPage(c, n % report.pageCount() + 1, 96);
                store.AddPage(c.finish());
            }
        }
        store.Finish();
        store.SaveToFile(p);
        return p;
    }();
    return path;
}

QString writeLongReport(int pages)
{
    const QString p = folder->filePath(QStringLiteral("long%1.qrp").arg(pages));
    const DemoReport report(false);
    TQRPrinter doc;
    doc.BeginDoc();
    for (int n = 1; n <= pages; ++n) {
        doc.NewPage();
        report.drawPage(*doc.Canvas(), (n - 1) % report.pageCount() + 1,
                        int(std::lround(double(doc.XScale()) * 254)));
    }
    doc.EndDoc();
    doc.Save(p);
    return p;
}

const QString &longReport()
{
    static const QString path = writeLongReport(200);
    return path;
}

// Pages through the report with Page Down every interval ms and returns the longest stall.
qint64 pageThrough(TNivoEditPreview &window, int interval)
{
    QElapsedTimer since;
    qint64 worst = 0;
    QTimer beat;
    beat.setInterval(2);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        worst = std::max(worst, since.elapsed() - 2);
        since.restart();
    });
    QEventLoop loop;
    QTimer pager;
    pager.setInterval(interval);
    QObject::connect(&pager, &QTimer::timeout, [&] {
        if (window.QRPreview->PageNumber() >= window.Document->PageTotal()) {
            loop.quit();
            return;
        }
        window.FormKeyDown(Qt::Key_PageDown, Qt::NoModifier);
        window.FormKeyDown(Qt::Key_PageDown, Qt::NoModifier); // bottom of the page, then the next
    });
    since.start();
    beat.start();
    pager.start();
    loop.exec();
    return worst;
}

void paging(benchmark::State &state, bool workers)
{
    qint64 worst = 0;
    for (auto _ : state) {
        TQRPrinter doc;
        TNivoEditPreview window(nullptr, &doc);
        window.resize(1000, 800);
        window.show();
        if (!workers)
            window.QRPreview->ImageControl()->SetRenderer(nullptr); // played at every paint
        window.LoadFile(heavyReport());
        QCoreApplication::processEvents();
        worst = pageThrough(window, 150);
        window.QRPreview->WaitForDrawing();
    }
    state.counters["longest_stall_ms"] = double(worst);
}

void BM_PagingHeavyWorkers(benchmark::State &state)
{
    paging(state, true);
}
BENCHMARK(BM_PagingHeavyWorkers)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PagingHeavyGuiThread(benchmark::State &state)
{
    paging(state, false);
}
BENCHMARK(BM_PagingHeavyGuiThread)->Unit(benchmark::kMillisecond)->Iterations(1);

// The time one heavy page takes to draw at screen size, for scale.
void BM_HeavyPageDraw(benchmark::State &state)
{
    const Metafile page =
        Metafile::fromBytes(state.range(0) ? hostile::clipStar(4001) : hostile::gradients(3000));
    QImage image(794, 1123, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        drawMetafile(p, page, QRectF(0, 0, 794, 1123));
    }
}
BENCHMARK(BM_HeavyPageDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Memory: 200 pages paged through at a high zoom; the kept images stay within the budget.
void BM_PagingLongKeptMemory(benchmark::State &state)
{
    qint64 kept = 0, budget = 0;
    int images = 0;
    for (auto _ : state) {
        TQRPrinter doc;
        TNivoEditPreview window(nullptr, &doc);
        window.resize(1000, 800);
        window.show();
        window.LoadFile(longReport());
        window.QRPreview->SetZoom(300);
        QCoreApplication::processEvents();
        PageRenderer *r = window.QRPreview->Renderer();
        for (int n = 1; n <= doc.PageTotal(); ++n) {
            window.QRPreview->SetPageNumber(n);
            window.QRPreview->WaitForDrawing();
            kept = std::max(kept, r->bytesKept());
        }
        images = r->imagesKept();
        budget = r->budget();
    }
    state.counters["kept_mb"] = double(kept) / (1 << 20);
    state.counters["budget_mb"] = double(budget) / (1 << 20);
    state.counters["images_kept"] = images;
}
BENCHMARK(BM_PagingLongKeptMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// Zooming in: the time from asking for 400 % until what is on the screen is drawn sharp
// ("screen_ms", the tiles meeting the view), and until the renderer is idle ("idle_ms",
// neighbours included), on a report page and on a heavy one.
void BM_ZoomTo400(benchmark::State &state)
{
    double screenMs = 0, idleMs = 0;
    for (auto _ : state) {
        TQRPrinter doc;
        TNivoEditPreview window(nullptr, &doc);
        window.resize(1000, 800);
        window.show();
        window.LoadFile(state.range(0) ? heavyReport() : longReport());
        window.QRPreview->SetPageNumber(state.range(0) ? 1 : 2);
        window.QRPreview->WaitForDrawing();
        PageRenderer *r = window.QRPreview->Renderer();
        QElapsedTimer t;
        t.start();
        window.QRPreview->SetZoom(400);
        const int page = window.QRPreview->PageNumber();
        for (;;) {
            QCoreApplication::processEvents();
            const QSize size = window.QRPreview->ImageControl()->size();
            const QRect view(window.QRPreview->horizontalScrollBar()->value(),
                             window.QRPreview->verticalScrollBar()->value(),
                             window.QRPreview->viewport()->width(), window.QRPreview->viewport()->height());
            bool all = true;
            for (const QRect &tile : r->tilesIn(size, view))
                all = all && r->has(PageRenderer::Key{page, size, tile});
            if (all || t.elapsed() > 30000)
                break;
        }
        screenMs = double(t.nsecsElapsed()) / 1e6;
        r->waitForIdle();
        idleMs = double(t.nsecsElapsed()) / 1e6;
    }
    state.counters["screen_ms"] = screenMs;
    state.counters["idle_ms"] = idleMs;
}
BENCHMARK(BM_ZoomTo400)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// Continuous pages: a 2,000-page report scrolled as a fast wheel does (120 px every 16 ms)
// at fit width; the longest stall of the event loop (and the GUI thread's own longest busy
// time within one, which a loaded machine does not lengthen), the pages passed and the
// memory kept.
void BM_ContinuousScrollLong(benchmark::State &state)
{
    static const QString path = writeLongReport(2000);
    qint64 worst = 0, kept = 0;
    double worstCpu = 0;
    int passed = 0, started = 0;
    for (auto _ : state) {
        TQRPrinter doc;
        TNivoEditPreview window(nullptr, &doc);
        window.resize(1000, 800);
        window.show();
        window.QRPreview->SetContinuous(true);
        window.LoadFile(path);
        window.ZoomToWidthClick();
        QCoreApplication::processEvents();
        PageRenderer *r = window.QRPreview->Renderer();
        QScrollBar *bar = window.QRPreview->verticalScrollBar();
        QElapsedTimer since;
        QTimer beat;
        beat.setInterval(2);
        // The GUI thread's own work between two beats, apart from the time the machine
        // gave to other programs (the stall as the reader meets it on a quiet machine).
        auto threadCpuMs = [] {
            timespec ts{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
            return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
        };
        double lastCpu = threadCpuMs();
        QObject::connect(&beat, &QTimer::timeout, [&] {
            worst = std::max(worst, since.elapsed() - 2);
            since.restart();
            const double cpu = threadCpuMs();
            worstCpu = std::max(worstCpu, cpu - lastCpu);
            lastCpu = cpu;
        });
        QEventLoop loop;
        QTimer wheel;
        wheel.setInterval(16);
        int steps = 0;
        QObject::connect(&wheel, &QTimer::timeout, [&] {
            bar->setValue(bar->value() + 120);
            kept = std::max(kept, r->bytesKept());
            if (++steps == state.range(0))
                loop.quit();
        });
        since.start();
        beat.start();
        wheel.start();
        loop.exec();
        passed = window.QRPreview->PageNumber();
        started = r->jobsStarted();
        window.QRPreview->WaitForDrawing();
    }
    state.counters["longest_stall_ms"] = double(worst);
    state.counters["longest_gui_busy_ms"] = worstCpu;
    state.counters["pages_passed"] = passed;
    state.counters["jobs_started"] = started;
    state.counters["kept_mb"] = double(kept) / (1 << 20);
}
BENCHMARK(BM_ContinuousScrollLong)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);

// The process's resident memory now, in MiB.
double residentMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) * 4096 / (1 << 20) : 0;
}

// Print preview (Ctrl+Shift+P) of a long report: the time until the preview shows the
// page the window is at with its text drawn, the memory while it is open, and what is
// left of it once it is closed (the closing's own time too).
void BM_PrintPreviewLong(benchmark::State &state)
{
    const QString path = writeLongReport(int(state.range(0)));
    double shownMs = 0, closeMs = 0, before = 0, open = 0, after = 0;
    for (auto _ : state) {
        TQRPrinter doc;
        TNivoEditPreview window(nullptr, &doc);
        window.resize(1000, 800);
        window.show();
        window.LoadFile(path);
        window.GoToPage(doc.PageTotal() / 2);
        QCoreApplication::processEvents();
        window.QRPreview->WaitForDrawing();
        before = residentMb();
        QElapsedTimer clock;
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box || box->objectName() != QLatin1String("PrintPreviewDialog"))
                return;
            look.stop();
            // Shown when a frame of it holds ink: the page's text is drawn.
            for (bool inked = false; !inked;) {
                const QImage shot = box->grab().toImage();
                for (int y = shot.height() / 8; y < shot.height() && !inked; y += 3)
                    for (int x = 0; x < shot.width() && !inked; x += 3)
                        inked = qGray(shot.pixel(x, y)) < 60;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
            shownMs = double(clock.elapsed());
            open = residentMb();
            clock.restart();
            box->close();
        });
        look.start();
        clock.start();
        window.PrintPreviewClick();
        closeMs = double(clock.elapsed());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        after = residentMb();
    }
    state.counters["shown_ms"] = shownMs;
    state.counters["close_ms"] = closeMs;
    state.counters["open_extra_mb"] = open - before;
    state.counters["left_after_close_mb"] = after - before;
}
BENCHMARK(BM_PrintPreviewLong)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setScreenMetricsOverride(ScreenMetrics::fixed96());
    QTemporaryDir dir;
    folder = &dir;
    // What the window keeps between runs stays with this run.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
