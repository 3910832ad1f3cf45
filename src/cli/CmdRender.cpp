/*
 * Implements the render command, which draws report pages as PNG files in two modes. The single
 * mode draws one page of one file to a named PNG and prints any drawing warnings to standard
 * error. The batch mode, with --output-dir, gathers report files from the arguments and splits
 * them into tasks. It hands these to runBatch, which runs renderInput for each task in the asked
 * number of jobs, each task writing DIR/STEM-NNN.png. Both modes share RenderOptions, which turns
 * the size options and time limit into a picture size, a pixel cap and a fresh deadline for each
 * page.
 */
#include "Batch.h"
#include "CommandLine.h"
#include "Commands.h"
#include "PageRender.h"
#include "PageSource.h"
#include "platform/PrintableText.h"

#include "platform/NativePath.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace
{

// Size and time options after checking. A zero dpi, width or height means that option was not
// given.
struct RenderOptions {
    double dpi = 0;
    int width = 0, height = 0;
    QSize sizeFor(const Metafile &mf) const
    {
        // A fixed width and height win over dpi. Otherwise the page's own size is scaled, at 96
        // pixels per inch when no dpi was given.
        return width > 0 ? QSize(width, height) : pageSizeAtDpi(mf, dpi > 0 ? dpi : 96);
    }
    // A size the user asked for gets the AskedMaxPixels cap, and a size derived from the page gets
    // PageMaxPixels.
    qint64 maxPixels() const { return width > 0 ? AskedMaxPixels : PageMaxPixels; }
    QString timeLimit = QStringLiteral("30"); // seconds a page may take; checked when parsed
    // The result of parseTimeLimit is ignored because the text was already accepted when the
    // options were parsed.
    PlayLimits limitsForPage() const
    {
        PlayLimits l;
        parseTimeLimit(timeLimit, &l.deadline); // the clock starts with each page
        return l;
    }
};

// Pages first..last of one input to dir/<stem>-NNN.png; last is clamped to the
// file's page count. Lines about the input go to out; false when it failed.
bool renderInput(const BatchInput &in, int first, int last, const RenderOptions &opt, const QString &dir,
                 BatchOutput &out)
{
    // Problems found while collecting inputs are reported here, inside the task, so they go
    // through the batch's output and count as failures.
    if (!in.error.isEmpty()) {
        out.line(QStringLiteral("qrpconv: %1: %2").arg(displayPath(in.path), in.error));
        return false;
    }
    if (!in.clash.isEmpty()) {
        out.line(QStringLiteral("qrpconv: %1: not rendered, its pages would overwrite those of %2")
                     .arg(in.path, in.clash));
        return false;
    }
    PageSource src;
    QString error;
    if (!src.open(in.path, &error)) {
        out.line(QStringLiteral("qrpconv: %1").arg(error));
        return false;
    }
    // A first page of 0 means all pages, so last becomes the page count. For an empty file, first
    // 1 is then greater than last 0, and the file is reported as lacking page 1.
    if (first == 0) {
        first = 1;
        last = src.pageCount();
    }
    // With pages 3-10 on a 5-page file, last becomes 5. With 7-10, first exceeds last and the
    // input fails.
    last = std::min(last, src.pageCount());
    if (first > last) {
        out.line(QStringLiteral("qrpconv: %1: page %2 does not exist (the file has %3)")
                     .arg(in.path)
                     .arg(first)
                     .arg(src.pageCount()));
        return false;
    }
    // The folder that will hold the output stem is created before any page is drawn.
    const QString base = QDir(dir).filePath(in.stem);
    if (!nativeMkpath(nativeDirName(base))) {
        out.line(QStringLiteral("qrpconv: cannot create folder %1").arg(displayPath(nativeDirName(base))));
        return false;
    }
    for (int n = first; n <= last; ++n) {
        auto mf = src.page(n, &error);
        QStringList warnings;
        // Page numbers are padded to at least three digits: page 7 gives STEM-007.png and page
        // 1234 gives STEM-1234.png.
        const QString png = base + QStringLiteral("-%1.png").arg(n, 3, 10, QLatin1Char('0'));
        // Warnings go with a page that was still written. Only a failed load or render stops the
        // input, and its remaining pages are then skipped.
        if (mf && renderPagePng(*mf, opt.sizeFor(*mf), png, &error, &warnings, opt.maxPixels(),
                                opt.limitsForPage())) {
            for (const QString &w : warnings)
                out.line(QStringLiteral("qrpconv: warning: %1: page %2: %3").arg(in.path).arg(n).arg(w));
            continue;
        }
        out.line(QStringLiteral("qrpconv: %1: page %2: %3").arg(in.path).arg(n).arg(error));
        return false;
    }
    return true;
}

// Pages first..last (0: all) of input number `input`.
struct RenderTask {
    // input indexes the inputs list given to splitIntoTasks.
    int input, first, last;
};

// One task per input; with fewer inputs than jobs, each input's pages are cut
// into runs so that one long report also keeps every job busy.
QList<RenderTask> splitIntoTasks(const QList<BatchInput> &inputs, int first, int last, int jobs)
{
    QList<RenderTask> tasks;
    for (int i = 0; i < int(inputs.size()); ++i) {
        PageSource src;
        QString error;
        // An input is kept whole when there is one job, when there are at least as many inputs as
        // jobs, when it clashes, or when it fails to open. In the error cases renderInput then
        // reports the error.
        if (jobs <= 1 || inputs.size() >= jobs || !inputs[i].clash.isEmpty() ||
            !src.open(inputs[i].path, &error)) {
            tasks.append({i, first, last}); // reported where it is rendered
            continue;
        }
        const int a = first == 0 ? 1 : first;
        const int b = std::min(first == 0 ? src.pageCount() : last, src.pageCount());
        if (a > b) {
            tasks.append({i, first, last});
            continue;
        }
        // Runs are sized for about two per job, rounded up. For example, 100 pages with 4 jobs
        // gives (100+7)/8 = 13, so the runs are pages 1-13, 14-26, ..., 92-100, eight in all.
        const int run = std::max(1, (b - a + 1 + 2 * jobs - 1) / (2 * jobs));
        for (int p = a; p <= b; p += run)
            tasks.append({i, p, std::min(b, p + run - 1)});
    }
    return tasks;
}

} // namespace

// render FILE PAGE OUT.png [--dpi N | --width W --height H]
// render [-r] [--jobs N] [--pages A-B] --output-dir DIR FILE|FOLDER...
int cmdRender(const QStringList &args)
{
    CommandLine cl(
        QStringLiteral("render"),
        QStringLiteral("FILE PAGE OUT.png [options]\n"
                       "       qrpconv render --output-dir DIR [--pages A-B] [-r] [--jobs N] FILE|FOLDER..."),
        QStringLiteral("Draws report pages as PNG pictures (96 pixels per inch unless asked otherwise).\n"
                       "With --output-dir, every page of every FILE (and of the report files in each\n"
                       "FOLDER) becomes DIR/NAME-001.png, DIR/NAME-002.png, ...\n"
                       "A page that takes longer than the time limit (or more drawing work than a page\n"
                       "may take) is written as far as it was drawn, with a warning naming the cut."));
    cl.addValueOption({QStringLiteral("dpi")}, QStringLiteral("N"),
                      QStringLiteral("Pixels per inch, 1 to 2400."),
                      QStringLiteral("--dpi wants a number from 1 to 2400"));
    cl.addValueOption({QStringLiteral("width")}, QStringLiteral("W"),
                      QStringLiteral("Width in pixels (with --height)."),
                      QStringLiteral("--width wants a number of pixels"));
    cl.addValueOption({QStringLiteral("height")}, QStringLiteral("H"),
                      QStringLiteral("Height in pixels (with --width)."),
                      QStringLiteral("--height wants a number of pixels"));
    cl.addValueOption({QStringLiteral("output-dir")}, QStringLiteral("DIR"),
                      QStringLiteral("Render many files and pages into DIR."),
                      QStringLiteral("render: --output-dir needs a folder"));
    cl.addValueOption({QStringLiteral("pages")}, QStringLiteral("A-B"),
                      QStringLiteral("With --output-dir: only pages A to B (or page A); default all."),
                      QStringLiteral("render: --pages takes A-B or A (page numbers from 1)"));
    cl.addValueOption({QStringLiteral("time-limit")}, QStringLiteral("SECONDS"),
                      QStringLiteral("Time each page may take to draw, 0 for none (default 30)."),
                      QStringLiteral("render: --time-limit takes seconds from 0 to 86400"));
    cl.addFlag({QStringLiteral("r"), QStringLiteral("recursive")},
               QStringLiteral("Also the report files in subfolders of each FOLDER."));
    cl.addValueOption(
        {QStringLiteral("j"), QStringLiteral("jobs")}, QStringLiteral("N"),
        QStringLiteral(
            "Files (or runs of pages of fewer files) rendered at once; default: the number of cores."),
        QStringLiteral("render: --jobs takes a number from 1 to 256"));
    int code = 0;
    if (!cl.parse(args, &code))
        return code;

    RenderOptions opt;
    // Shared check for the pixel options: a whole number from 1 to 30000. dpi adds its own upper
    // bound of 2400.
    auto pixels = [&](const char *name, int *out) {
        bool ok = false;
        *out = cl.value(QLatin1String(name)).toInt(&ok);
        return ok && *out > 0 && *out <= 30000;
    };
    if (cl.isSet(QStringLiteral("dpi"))) {
        int d = 0;
        if (!pixels("dpi", &d) || d > 2400)
            return usageError(QStringLiteral("--dpi wants a number from 1 to 2400"));
        opt.dpi = d;
    }
    if (cl.isSet(QStringLiteral("width")) && !pixels("width", &opt.width))
        return usageError(QStringLiteral("--width wants a number of pixels"));
    if (cl.isSet(QStringLiteral("height")) && !pixels("height", &opt.height))
        return usageError(QStringLiteral("--height wants a number of pixels"));
    if (cl.isSet(QStringLiteral("time-limit"))) {
        // Only the text is checked here. The deadline itself is built again for each page by
        // limitsForPage.
        QDeadlineTimer unused;
        opt.timeLimit = cl.value(QStringLiteral("time-limit"));
        if (!parseTimeLimit(opt.timeLimit, &unused))
            return usageError(QStringLiteral("render: --time-limit takes seconds from 0 to 86400"));
    }
    // Giving only one of width and height is rejected.
    if ((opt.width > 0) != (opt.height > 0))
        return usageError(QStringLiteral("--width and --height go together"));
    if (opt.dpi > 0 && opt.width > 0)
        return usageError(QStringLiteral("--dpi or --width/--height, not both"));
    int jobs = 1;
    if (!parseJobs(cl, &jobs))
        return usageError(QStringLiteral("render: --jobs takes a number from 1 to 256"));
    const QStringList pos = cl.positional();

    if (cl.isSet(QStringLiteral("output-dir"))) {
        const QString dir = cl.value(QStringLiteral("output-dir"));
        if (dir.isEmpty())
            return usageError(QStringLiteral("render: --output-dir needs a folder"));
        int first = 0, last = 0;
        // A reversed range such as 5-3 is rejected here as well.
        if (cl.isSet(QStringLiteral("pages")) &&
            (!parsePageRange(cl.value(QStringLiteral("pages")), &first, &last) || first > last))
            return usageError(QStringLiteral("render: --pages takes A-B or A (page numbers from 1)"));
        if (pos.isEmpty())
            return usageError(QStringLiteral("render: --output-dir wants at least one FILE or FOLDER"));
        if (!nativeMkpath(dir))
            return failure(QStringLiteral("cannot create folder %1").arg(displayPath(dir)));
        const QList<BatchInput> inputs =
            collectInputs(pos, cl.isSet(QStringLiteral("r")), QStringLiteral("-"));
        if (inputs.isEmpty())
            return failure(
                QStringLiteral("render: no report files in %1").arg(pos.join(QStringLiteral(", "))));
        const QList<RenderTask> tasks = splitIntoTasks(inputs, first, last, jobs);
        const int failed = runBatch(
            int(tasks.size()), jobs,
            [&](int i, BatchOutput &out) {
                const RenderTask &t = tasks[i];
                return renderInput(inputs[t.input], t.first, t.last, opt, dir, out);
            },
            tasks.size() == inputs.size() ? QStringLiteral("files") : QStringLiteral("runs of pages"));
        return failed ? 1 : 0;
    }

    // In the single mode --pages is refused rather than ignored.
    if (cl.isSet(QStringLiteral("pages")))
        return usageError(QStringLiteral("render: --pages goes with --output-dir"));
    if (pos.size() != 3)
        return usageError(QStringLiteral("render wants FILE PAGE OUT.png"));
    bool ok = false;
    const int pageNo = pos[1].toInt(&ok);
    if (!ok || pageNo < 1)
        return usageError(QStringLiteral("PAGE is a page number from 1"));

    PageSource src;
    QString error;
    if (!src.open(pos[0], &error))
        return failure(error);
    auto mf = src.page(pageNo, &error);
    if (!mf)
        return failure(error);
    QStringList warnings;
    const bool written =
        renderPagePng(*mf, opt.sizeFor(*mf), pos[2], &error, &warnings, opt.maxPixels(), opt.limitsForPage());
    QTextStream err(stderr);
    for (const QString &w : warnings)
        err << "qrpconv: warning: " << printableText(w) << "\n";
    err.flush();
    // The PNG may have been written with warnings. The exit code depends only on whether it was
    // written.
    return written ? 0 : failure(error);
}
