/*
 * Gathers the report files a batch command works on and runs a job for each one on one or more
 * threads, keeping stderr readable. collectInputs turns the command-line paths into BatchInput
 * records (path, output stem, clash owner, error). It walks folders through Walk and marks any
 * later input whose output name is already taken. runBatch then hands the indexes 0..count-1 to
 * workers through an atomic counter. Every job reports through one shared Reporter, whose mutex
 * keeps message lines and the one-line terminal progress counter from mixing. Problems found while
 * collecting are stored in the records, not thrown, and the job for such an input decides how to
 * report them.
 */
#include "Batch.h"
#include "metafile/SymbolFonts.h"
#include "platform/Errors.h"
#include "platform/NativePath.h"
#include "platform/PrintableText.h"

#include <QDir>
#include <QHash>
#include <QTextStream>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
// On Windows the POSIX names used by stderrIsTerminal are mapped to the CRT's underscore
// functions.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace
{

bool isReportFile(const QString &name)
{
    return name.endsWith(QLatin1String(".qrp"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".qr"), Qt::CaseInsensitive);
}

// The relative name without the report suffix (the last dot of the last name on).
QString withoutSuffix(const QString &relPath)
{
    // Only a dot after the last slash cuts. sub.d/report stays whole, sub/a.b.qrp gives sub/a.b,
    // and a name with no dot (dot -1, slash at least -1) comes back unchanged.
    const qsizetype slash = relPath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = relPath.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? relPath.left(dot) : relPath;
}

// One Reporter is shared by all workers of runBatch. The counts are atomics updated without the
// lock, while everything written to stderr goes under m_mutex so a message never lands inside the
// progress line.
class Reporter : public BatchOutput
{
public:
    Reporter(int total, const QString &unit) : m_total(total), m_unit(unit), m_terminal(stderrIsTerminal()) {}

    void line(const QString &text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The counter is wiped first so the message gets a line of its own; the next showProgress
        // redraws the counter after it.
        clearProgress();
        QTextStream(stderr) << printableText(text) << "\n"; // a name with a newline stays one line
        std::fflush(stderr);
    }
    // Called once per input, whether it passed or failed. m_done feeds the counter and m_failed
    // feeds the exit status.
    void finished(bool failed)
    {
        ++m_done;
        if (failed)
            ++m_failed;
    }
    void showProgress()
    {
        // Without a terminal (a pipe or a log file) no counter is drawn, so redirected stderr
        // holds only message lines.
        if (!m_terminal)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        QString text = QStringLiteral("qrpconv: %1/%2 %3").arg(m_done.load()).arg(m_total).arg(m_unit);
        if (m_failed)
            text += QStringLiteral(", %1 failed").arg(m_failed.load());
        // The \r goes back to the start of the line, and ESC[K erases whatever an earlier, longer
        // counter left behind. The text is capped at 200 characters.
        QTextStream(stderr) << "\r" << text.left(200) << "\x1b[K";
        std::fflush(stderr);
        m_shown = true;
    }
    void end()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        clearProgress();
    }
    int failed() const { return m_failed; }

private:
    // The caller holds m_mutex. The counter is erased only when one is on screen, so output that
    // is not a terminal never receives escape codes.
    void clearProgress()
    {
        if (m_shown)
            std::fputs("\r\x1b[K", stderr);
        m_shown = false;
    }
    const int m_total;
    const QString m_unit;
    const bool m_terminal;
    std::mutex m_mutex;
    bool m_shown = false;
    std::atomic<int> m_done{0}, m_failed{0};
};

} // namespace

namespace
{
// Report files below one folder, walked as bytes (names that are not UTF-8 are
// reached too); every entry that cannot be reached comes with its reason.
class Walk
{
public:
    Walk(bool recursive, QList<BatchInput> &found) : m_recursive(recursive), m_found(found) {}

    // All entries are read first. If listing fails midway, the folder is reported as one
    // unreachable entry and none of its files are added, rather than a partial set.
    void folder(const std::filesystem::path &dir, const QString &rel)
    {
        std::error_code ec;
        std::filesystem::directory_iterator it(dir, ec);
        if (ec) {
            unreachable(dir, QStringLiteral("folder cannot be read: %1").arg(reason(ec)));
            return;
        }
        std::vector<std::filesystem::directory_entry> entries;
        for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
            if (ec)
                break;
            entries.push_back(*it);
        }
        if (ec) {
            unreachable(dir, QStringLiteral("folder cannot be read to its end: %1").arg(reason(ec)));
            return;
        }
        for (const std::filesystem::directory_entry &e : entries) {
            const QString name = pathFromFs(e.path().filename());
            const QString relName = rel.isEmpty() ? name : rel + QLatin1Char('/') + name;
            std::error_code lec;
            // symlink_status does not follow links, so only real folders are descended into. A
            // link is judged further down by its target.
            const std::filesystem::file_status own = e.symlink_status(lec);
            if (lec && (m_recursive || isReportFile(name))) {
                // Nothing known of it (a path past the system's limit): it may be a folder or a report.
                unreachable(e.path(), QStringLiteral("cannot be reached: %1").arg(reason(lec)));
                continue;
            }
            if (std::filesystem::is_directory(own)) {
                if (m_recursive)
                    folder(e.path(), relName);
                continue;
            }
            if (!isReportFile(name))
                continue;
            std::error_code sec;
            // status follows links, so a link to a report file is treated like the file itself,
            // while a link to a folder is skipped.
            const std::filesystem::file_status st = std::filesystem::status(e.path(), sec);
            QString error;
            if (sec)
                error = QStringLiteral("cannot be reached: %1").arg(reason(sec));
            else if (std::filesystem::is_directory(st))
                continue; // a link to a folder is not followed
            else if (!std::filesystem::is_regular_file(st))
                error = QStringLiteral("not a regular file (a FIFO, a device or a socket), not read");
            else if (!readable(e.path()))
                error = QStringLiteral("cannot be read: permission denied");
            // Inputs with an error are still added, with their stem, so the batch job can print
            // the reason and count them as failed.
            m_found.append({pathFromFs(e.path()), withoutSuffix(relName), {}, error});
        }
    }

private:
    static QString reason(const std::error_code &ec) { return QString::fromLocal8Bit(ec.message()); }
    static bool readable(const std::filesystem::path &p)
    {
#ifdef _WIN32
        return true;
#else
        return ::access(p.c_str(), R_OK) == 0;
#endif
    }
    void unreachable(const std::filesystem::path &dir, const QString &why)
    {
        // An unreachable folder or entry gets an empty stem. Its non-empty error keeps it out of
        // the name-clash check in collectInputs.
        m_found.append({pathFromFs(dir), QString(), {}, why});
    }
    bool m_recursive;
    QList<BatchInput> &m_found;
};
} // namespace

bool stderrIsTerminal()
{
    return isatty(fileno(stderr));
}

QList<BatchInput> collectInputs(const QStringList &paths, bool recursive, const QString &suffix)
{
    QList<BatchInput> inputs;
    for (const QString &path : paths) {
        // A path that is not a folder is taken as given, with no suffix check, and its stem is the
        // bare file name. So /x/a.qrp and /y/a.qrp both give the stem a and clash below.
        if (!nativeIsDir(path)) {
            inputs.append({path, withoutSuffix(nativeFileName(path)), {}, {}});
            continue;
        }
        QList<BatchInput> found;
        Walk(recursive, found).folder(fsPath(path), QString());
        // Each folder's finds are sorted by path, so which of two clashing files gets refused does
        // not depend on the order the directory listing returns.
        std::sort(found.begin(), found.end(),
                  [](const BatchInput &a, const BatchInput &b) { return a.path < b.path; });
        inputs += found;
    }
    // Two inputs with one output name (a.qrp and a.qr, or the same name in two
    // folders given side by side): the later one is refused, never overwrites.
    QHash<QString, QString> owner;
    for (BatchInput &in : inputs) {
        // Inputs that already failed never own a name, so they cannot cause another input to be
        // refused.
        if (!in.error.isEmpty())
            continue;
        // cleanPath makes sub/./a and sub/a the same key. The first input to claim a key keeps it,
        // and each later one records the owner's path in clash.
        const QString key = QDir::cleanPath(in.stem + suffix);
        const auto it = owner.constFind(key);
        if (it != owner.constEnd())
            in.clash = *it;
        else
            owner.insert(key, in.path);
    }
    return inputs;
}

int runBatch(int count, int jobs, const std::function<bool(int, BatchOutput &)> &work, const QString &unit)
{
    Reporter reporter(count, unit);
    // jobs is clamped to 1..count. With count 0 this still gives one job whose loop ends at once,
    // so no work runs and 0 is returned.
    jobs = std::max(1, std::min(jobs, count));
    prepareSymbolFonts(); // before the workers start
    std::atomic<int> next{0};
    std::mutex doneMutex;
    std::condition_variable doneCv;
    int running = jobs;

    auto worker = [&]() {
        // fetch_add hands each index to exactly one worker. A worker stops at the first index it
        // draws that is at or past count.
        for (int i; (i = next.fetch_add(1)) < count;) {
            bool ok = false;
            try {
                ok = work(i, reporter);
            } catch (const std::exception &e) {
                // An exception from work is printed and counted as a failure, and the remaining
                // inputs still run.
                reporter.line(QStringLiteral("qrpconv: %1").arg(errorMessage(e)));
            }
            reporter.finished(!ok);
            // With one job there is no watching thread, so the worker redraws the counter itself
            // after every input.
            if (jobs == 1)
                reporter.showProgress();
        }
        // running is lowered under doneMutex and the main thread is woken, so it stops watching
        // once running reaches 0.
        std::lock_guard<std::mutex> lock(doneMutex);
        --running;
        doneCv.notify_all();
    };

    if (jobs == 1) {
        worker();
    } else {
        std::vector<std::thread> threads;
        for (int s = 0; s < jobs; ++s)
            threads.emplace_back(worker);
        std::unique_lock<std::mutex> lock(doneMutex);
        while (running > 0) {
            // The main thread wakes at least every 100 ms to redraw the counter. The lock is
            // released while drawing, so workers finishing meanwhile are not held up.
            doneCv.wait_for(lock, std::chrono::milliseconds(100));
            lock.unlock();
            reporter.showProgress();
            lock.lock();
        }
        lock.unlock();
        for (std::thread &t : threads)
            t.join();
    }
    // Erases the counter so whatever is written next starts on a clean line.
    reporter.end();
    return reporter.failed();
}
