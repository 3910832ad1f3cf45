#include "ArchiveIndexer.h"

#include "document/PageText.h"
#include "document/TQRPageList.h"
#include "metafile/Metafile.h"
#include "metafile/SymbolFonts.h"
#include "platform/Errors.h"
#include "platform/NativePath.h"

#include <QSet>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
QString shownPath(const QByteArray &path)
{
    return displayPath(pathFromNative(path));
}
} // namespace

bool ArchiveIndexer::isReportName(const QByteArray &path)
{
    const QByteArray lower = path.toLower();
    return lower.endsWith(".qrp") || lower.endsWith(".qr");
}

bool ArchiveIndexer::readPages(const QByteArray &path, QStringList *pages, bool *complete,
                               QStringList *errors)
{
    const QString shown = shownPath(path);
    *complete = true;
    try {
        ReadablePath readable(path);
        if (readable.name().isEmpty()) {
            errors->append(QStringLiteral("%1: cannot open the file").arg(shown));
            return false;
        }
        TQRPageList list;
        list.LoadFromFile(readable.name());
        const int total = list.PageTotal();
        if (total > MaxIndexedPages) {
            errors->append(
                QStringLiteral("%1: pages after %2 are not indexed").arg(shown).arg(MaxIndexedPages));
            *complete = false;
        }
        for (int n = 1; n <= std::min(total, MaxIndexedPages); ++n) {
            QString text;
            try {
                const std::unique_ptr<Metafile> mf = list.GetPage(n);
                if (mf)
                    text = PageText::fromPage(*mf).indexText();
                else
                    throw std::runtime_error("the page cannot be read");
            } catch (const std::exception &e) {
                errors->append(
                    QStringLiteral("%1: page %2: %3").arg(shown).arg(n).arg(errorMessage(e).simplified()));
                *complete = false;
            }
            pages->append(text);
        }
        return true;
    } catch (const std::exception &e) {
        QString reason = errorMessage(e).simplified();
        errors->append(reason.contains(shown) ? reason : QStringLiteral("%1: %2").arg(shown, reason));
        return false;
    }
}

namespace
{
struct Work {
    QByteArray path;
    FileStamp stamp;
};
struct Done {
    int index;
    bool ok, complete;
    int pageCount;
    IndexStore::PreparedPages pages;
    QStringList errors;
};
} // namespace

bool ArchiveIndexer::update(IndexStore &store, const QList<QByteArray> &inputs)
{
    m_progress = Progress();
    bool allOk = true;
    auto error = [&](const QString &message) {
        allOk = false;
        if (onError)
            onError(message);
    };

    // What is there now: paths below each folder, and the files named.
    const QHash<QByteArray, IndexedFile> known = store.files();
    QList<QByteArray> folders;
    QList<Work> present;
    QSet<QByteArray> seen;
    QList<QByteArray> gone;
    for (const QByteArray &input : inputs) {
        const QByteArray abs = absolutePathBytes(input);
        if (isDirectoryPath(abs)) {
            folders << abs;
            walkFiles(
                abs,
                [&](const QByteArray &file) {
                    if (isReportName(file) && !seen.contains(file)) {
                        seen.insert(file);
                        present.append({file, {}});
                    }
                },
                [&](const QByteArray &dir, const QString &reason) {
                    ++m_progress.failed;
                    error(QStringLiteral("%1: %2").arg(shownPath(dir), reason));
                });
        } else if (!seen.contains(abs)) {
            seen.insert(abs);
            present.append({abs, {}});
        }
    }
    // Stat only: an unchanged file (same size, time and inode) is not read again.
    QList<Work> toRead;
    for (Work &w : present) {
        if (!statRegularFile(w.path, &w.stamp)) {
            ++m_progress.failed;
            error(QStringLiteral("%1: no such file or not a regular file").arg(shownPath(w.path)));
            if (known.contains(w.path))
                gone << w.path;
            continue;
        }
        const auto it = known.constFind(w.path);
        if (it != known.constEnd() && it->complete && it->stamp == w.stamp)
            ++m_progress.filesUnchanged;
        else
            toRead << w;
    }
    for (const QByteArray &folder : folders) {
        const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
        for (auto it = known.constBegin(); it != known.constEnd(); ++it)
            if (it.key().startsWith(prefix) && !seen.contains(it.key()))
                gone << it.key();
    }
    m_progress.filesToRead = int(toRead.size());

    auto cancelled = [&] { return cancel && cancel->load(); };
    try {
        if (!gone.isEmpty()) {
            store.begin();
            for (const QByteArray &path : gone)
                store.removeFile(path);
            store.commit();
            m_progress.filesRemoved = int(gone.size());
        }

        // Readers on `jobs` threads; this thread writes. The queue is held short so that
        // memory stays flat however big the archive is.
        const int threads = std::max(1, std::min(jobs, int(toRead.size())));
        prepareSymbolFonts(); // before the readers start
        std::mutex mutex;
        std::condition_variable ready, room;
        std::deque<Done> queue;
        std::atomic<int> next{0};
        std::atomic<bool> stop{false};
        // A few files a reader, or more while they are small: the readers go on while the
        // writer waits for the disk at a commit.
        const size_t minQueued = size_t(threads) * 4;
        constexpr qint64 QueuedBytes = 32 << 20;
        qint64 queuedBytes = 0;
        auto bytesOf = [](const Done &d) {
            qint64 n = 0;
            for (const IndexStore::PreparedPage &p : d.pages)
                n += p.utf8.size() + p.kept.size();
            return n;
        };
        auto reader = [&] {
            for (int i; !stop && (i = next.fetch_add(1)) < int(toRead.size());) {
                Done d{i, false, true, 0, {}, {}};
                QStringList texts;
                d.ok = readPages(toRead[i].path, &texts, &d.complete, &d.errors);
                d.pageCount = int(texts.size());
                if (d.ok)
                    d.pages = store.preparePages(texts); // here, on the readers: the writer only writes
                const qint64 bytes = bytesOf(d);
                std::unique_lock<std::mutex> lock(mutex);
                room.wait(lock,
                          [&] { return queue.size() < minQueued || queuedBytes < QueuedBytes || stop; });
                queuedBytes += bytes;
                queue.push_back(std::move(d));
                ready.notify_one();
            }
        };
        std::vector<std::thread> pool;
        if (!toRead.isEmpty())
            for (int t = 0; t < threads; ++t)
                pool.emplace_back(reader);
        struct Joiner {
            std::vector<std::thread> &pool;
            std::atomic<bool> &stop;
            std::condition_variable &room;
            ~Joiner()
            {
                stop = true;
                room.notify_all();
                for (std::thread &t : pool)
                    t.join();
            }
        } joiner{pool, stop, room};

        QList<QByteArray> batch;
        bool inBatch = false;
        for (int received = 0; received < toRead.size();) {
            Done d;
            {
                std::unique_lock<std::mutex> lock(mutex);
                ready.wait(lock, [&] { return !queue.empty(); });
                d = std::move(queue.front());
                queue.pop_front();
                queuedBytes -= bytesOf(d);
                room.notify_one();
            }
            ++received;
            const Work &w = toRead[d.index];
            for (const QString &e : std::as_const(d.errors))
                error(e);
            if (!d.ok || !d.complete)
                ++m_progress.failed;
            if (!inBatch) {
                store.begin();
                inBatch = true;
            }
            if (d.ok) {
                store.putPrepared(w.path, IndexedFile{w.stamp, d.complete}, d.pages);
                m_progress.pagesRead += d.pageCount;
            } else {
                store.removeFile(w.path); // what was read of it before is no longer its content
            }
            batch << w.path;
            ++m_progress.filesRead;
            if (onProgress)
                onProgress(m_progress);
            if (batch.size() >= batchFiles || received == toRead.size() || cancelled()) {
                store.commit();
                inBatch = false;
                if (onCommitted)
                    onCommitted(batch);
                batch.clear();
                if (cancelled())
                    break;
            }
        }
    } catch (...) {
        store.rollback();
        throw;
    }
    return allOk;
}
