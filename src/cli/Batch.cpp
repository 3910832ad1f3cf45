#include "Batch.h"
#include "platform/Errors.h"
#include "platform/PrintableText.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QTextStream>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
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

QString withoutSuffix(const QString &relPath)
{
    const QFileInfo fi(relPath);
    const QString dir = QFileInfo(relPath).path();
    return dir == QLatin1String(".") ? fi.completeBaseName() : dir + QLatin1Char('/') + fi.completeBaseName();
}

class Reporter : public BatchOutput
{
public:
    Reporter(int total, const QString &unit) : m_total(total), m_unit(unit), m_terminal(stderrIsTerminal()) {}

    void line(const QString &text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        clearProgress();
        QTextStream(stderr) << printableText(text) << "\n"; // a name with a newline stays one line
        std::fflush(stderr);
    }
    void finished(bool failed)
    {
        ++m_done;
        if (failed)
            ++m_failed;
    }
    void showProgress()
    {
        if (!m_terminal)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        QString text = QStringLiteral("qrpconv: %1/%2 %3").arg(m_done.load()).arg(m_total).arg(m_unit);
        if (m_failed)
            text += QStringLiteral(", %1 failed").arg(m_failed.load());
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

bool stderrIsTerminal()
{
    return isatty(fileno(stderr));
}

QList<BatchInput> collectInputs(const QStringList &paths, bool recursive, const QString &suffix)
{
    QList<BatchInput> inputs;
    for (const QString &path : paths) {
        const QFileInfo fi(path);
        if (!fi.isDir()) {
            inputs.append({path, fi.completeBaseName(), {}});
            continue;
        }
        const QDir root(fi.absoluteFilePath());
        QStringList found;
        QDirIterator it(path, QDir::Files | QDir::Readable | QDir::Hidden,
                        recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        while (it.hasNext()) {
            const QString file = it.next();
            if (isReportFile(file))
                found << file;
        }
        found.sort();
        for (const QString &file : found)
            inputs.append(
                {file, withoutSuffix(root.relativeFilePath(QFileInfo(file).absoluteFilePath())), {}});
    }
    // Two inputs with one output name (a.qrp and a.qr, or the same name in two
    // folders given side by side): the later one is refused, never overwrites.
    QHash<QString, QString> owner;
    for (BatchInput &in : inputs) {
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
    jobs = std::max(1, std::min(jobs, count));
    std::atomic<int> next{0};
    std::mutex doneMutex;
    std::condition_variable doneCv;
    int running = jobs;

    auto worker = [&]() {
        for (int i; (i = next.fetch_add(1)) < count;) {
            bool ok = false;
            try {
                ok = work(i, reporter);
            } catch (const std::exception &e) {
                reporter.line(QStringLiteral("qrpconv: %1").arg(errorMessage(e)));
            }
            reporter.finished(!ok);
            if (jobs == 1)
                reporter.showProgress();
        }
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
            doneCv.wait_for(lock, std::chrono::milliseconds(100));
            lock.unlock();
            reporter.showProgress();
            lock.lock();
        }
        lock.unlock();
        for (std::thread &t : threads)
            t.join();
    }
    reporter.end();
    return reporter.failed();
}
