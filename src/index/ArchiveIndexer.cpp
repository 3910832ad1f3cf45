/*
 * Reads report files page by page into text and keeps an index store in step with folders of them.
 * update scans the inputs into a list of paths without duplicates, and changedFiles compares each
 * file's stat stamp with what the store holds to pick the files to read and the files gone.
 * removeGone drops the gone files in one transaction. readAndWrite runs readFile on reader threads
 * that feed a bounded queue to this thread, which writes each result and commits in batches.
 * PageFaults groups a file's page faults into one error line per cause with page ranges. update
 * resets m_progress and m_allOk, and both are filled as files are read and errors told.
 */
#include "ArchiveIndexer.h"

#include "document/PageText.h"
#include "document/TQRPageList.h"
#include "document/TQRStream.h"
#include "metafile/Metafile.h"
#include "metafile/MetafilePlayer.h"
#include "metafile/SymbolFonts.h"
#include "metafile/TextCollector.h"
#include "platform/Errors.h"
#include "platform/NativePath.h"

#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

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

// The fault alone: the file is named once by the line that tells it.
QString faultOf(const std::exception &e)
{
    // A damaged-file exception with details gives those alone; anything else gives the general
    // message. Either way, runs of whitespace collapse to single spaces so the fault fits one
    // line.
    if (const auto *damaged = dynamic_cast<const EDamagedFile *>(&e))
        if (!damaged->details().isEmpty())
            return damaged->details().simplified();
    return errorMessage(e).simplified();
}

// The report's date from its header, as local time counted like UTC (the header knows no zone).
qint64 reportDate(TQRPageList &list)
{
    TQRStream *stream = list.Stream();
    char stamp[8];
    // The stamp is read as the 8 bytes at offset 16, a little-endian double. The position is set
    // back to HeaderSize whether or not the read worked, so the stream is left just past the
    // header either way.
    stream->SetPosition(16);
    const bool read = stream->Read(stamp, 8) == 8;
    stream->SetPosition(TQRPageList::HeaderSize);
    if (!read)
        return 0;
    const QDateTime local = timeStampDateTime(qFromLittleEndian<double>(stamp));
    if (!local.isValid())
        return 0;
    // The local wall-clock fields are relabelled as UTC, not converted: 10:00 local gives the
    // seconds of 10:00 UTC. A failed read or an invalid date gives 0, meaning unknown.
    return QDateTime(local.date(), local.time(), Qt::UTC).toSecsSinceEpoch();
}

// A file's faults, one line each: the pages the store cannot give (told with the first
// reason: the later ones follow from it), and each other reason with its pages.
class PageFaults
{
public:
    // A leading "page N: " is stripped so that one cause on different pages compares equal. Store
    // faults all join the single store entry and keep its first reason; other faults merge only
    // with the same text. Pages must come in rising order, since Fault::add only extends the last
    // range.
    void add(int page, QString reason, bool store)
    {
        static const QRegularExpression pageWord(QStringLiteral("^page \\d+: "));
        reason.remove(pageWord);
        for (Fault &f : m_faults)
            if (f.store ? store : f.reason == reason) {
                f.add(page);
                return;
            }
        m_faults.append({store, reason, {}});
        m_faults.last().add(page);
    }
    // Pages failed in a row up to this one, for one cause.
    int inRow(int page) const
    {
        // Only a fault whose last range ends at this page counts. For example, ranges (3,5) and
        // (7,9) asked for page 9 give 3, and for page 8 give 0.
        int most = 0;
        for (const Fault &f : m_faults)
            if (!f.ranges.isEmpty() && f.ranges.last().second == page)
                most = std::max(most, f.ranges.last().second - f.ranges.last().first + 1);
        return most;
    }
    bool isEmpty() const { return m_faults.isEmpty(); }
    void tell(const QString &shown, QStringList *errors) const
    {
        for (const Fault &f : m_faults) {
            QStringList pages;
            for (const auto &[first, last] : f.ranges)
                pages << (first == last ? QString::number(first)
                                        : QStringLiteral("%1-%2").arg(first).arg(last));
            // The word is "page" only for one single page, otherwise "pages", as in "x.qrp: pages
            // 3-5, 9: reason".
            const bool one = f.ranges.size() == 1 && f.ranges[0].first == f.ranges[0].second;
            errors->append(QStringLiteral("%1: %2 %3: %4")
                               .arg(shown, one ? QStringLiteral("page") : QStringLiteral("pages"),
                                    pages.join(QStringLiteral(", ")), f.reason));
        }
    }

private:
    struct Fault {
        bool store;
        QString reason;
        QList<std::pair<int, int>> ranges;
        void add(int page)
        {
            // Page 6 after range (3,5) extends it to (3,6). Page 8 starts (8,8), and a repeated
            // page 5 also starts a new range (5,5).
            if (!ranges.isEmpty() && ranges.last().second == page - 1)
                ranges.last().second = page;
            else
                ranges.append({page, page});
        }
    };
    QList<Fault> m_faults;
};

// The fault of a damaged store without the file's name, which the line gives once.
QString storeFault(const std::exception &e, const QString &loadedName)
{
    // Everything up to and including the first "name: " is cut. For example, "cannot read x.qrp:
    // bad block" with name x.qrp gives "bad block"; without that name the message stays whole.
    QString reason = faultOf(e);
    const qsizetype at = reason.indexOf(loadedName + QLatin1String(": "));
    if (at >= 0)
        reason = reason.mid(at + loadedName.size() + 2);
    return reason;
}

// The text of one page; a fault when some of it could not be read.
QString pageText(TQRPageList &list, int n, const std::atomic<bool> *cancel, QString *fault, bool *cancelled)
{
    // An unreadable page gives empty text and a fault; the caller still appends the text, so
    // out.pages stays indexed by page number.
    const std::unique_ptr<Metafile> mf = list.GetPage(n);
    if (!mf) {
        *fault = QStringLiteral("the page cannot be read");
        return {};
    }
    TextCollector collector;
    // The target size is the frame's width and height over 10: a frame 21000 units wide gives
    // 2100.
    const QRect fr = mf->frame();
    // 0.01 mm -> 0.1 mm, as collectText has it.
    const QRectF target(0, 0, (double(fr.right()) - fr.left()) / 10.0,
                        (double(fr.bottom()) - fr.top()) / 10.0);
    PlayLimits limits;
    limits.cancel = cancel;
    const PlayResult played = playMetafile(*mf, collector, target, limits);
    // A cancel sets *cancelled and leaves no fault, so the caller stops without recording the page
    // as faulty.
    if (played.cut == PlayResult::Cut::Cancelled) {
        *cancelled = true;
        return {};
    }
    // A cut play takes precedence over truncation. Either way the text collected so far is still
    // returned along with the fault; with no warnings the truncation note ends empty.
    if (played.cut != PlayResult::Cut::None)
        *fault = QStringLiteral("not read to its end: %1").arg(played.cutNote.simplified());
    else if (played.truncated)
        *fault = QStringLiteral("records cut short, the text after them is missing: %1")
                     .arg(played.warnings.isEmpty() ? QString() : played.warnings.last().simplified());
    return PageText(collector.runs()).indexText();
}
} // namespace

bool ArchiveIndexer::isReportName(const QByteArray &path)
{
    const QByteArray lower = path.toLower();
    return lower.endsWith(".qrp") || lower.endsWith(".qr");
}

ArchiveIndexer::FileText ArchiveIndexer::readFile(const QByteArray &path, const std::atomic<bool> *cancel)
{
    FileText out;
    const QString shown = shownPath(path);
    TQRPageList list;
    QString loadFault;
    try {
        // An empty readable name is told as a file that cannot be opened, with opened left false.
        ReadablePath readable(path);
        if (readable.name().isEmpty()) {
            out.errors << QStringLiteral("%1: cannot open the file").arg(shown);
            return out;
        }
        try {
            // The first load is strict. On EDamagedFile its fault is kept and the file is loaded
            // again with false, so that the pages before the damage are still read.
            list.LoadFromFile(readable.name());
        } catch (const EDamagedFile &e) {
            // The pages before the damage are read all the same.
            loadFault = faultOf(e);
            list.LoadFromFile(readable.name(), false);
        }
        out.made = reportDate(list);
    } catch (const std::exception &e) {
        // Any other exception, including one from the second load, ends the file with opened false
        // and one error line.
        out.errors << QStringLiteral("%1: %2").arg(shown, storeFault(e, list.DisplayName()));
        return out;
    }
    out.opened = true;
    // Pages past MaxIndexedPages are never read; a line added after the loop says so.
    const int total = std::min(list.PageTotal(), MaxIndexedPages);
    PageFaults faults;
    for (int n = 1; n <= total; ++n) {
        // Cancel is checked between pages, and pageText also checks it inside a page.
        if (cancel && cancel->load()) {
            out.cancelled = true;
            return out;
        }
        QString fault;
        bool store = false;
        try {
            out.pages.append(pageText(list, n, cancel, &fault, &out.cancelled));
            if (out.cancelled)
                return out;
        } catch (const std::exception &e) {
            // A store exception still appends an empty text to keep page numbering. It marks the
            // fault as a store fault, so all such pages share one line.
            out.pages.append(QString());
            fault = storeFault(e, list.DisplayName());
            store = true;
        }
        if (fault.isEmpty())
            continue;
        faults.add(n, fault, store);
        // Past a long run of failing pages the rest is not tried one by one.
        if (faults.inRow(n) >= 100 && n < total) {
            for (int rest = n + 1; rest <= total; ++rest) {
                out.pages.append(QString());
                faults.add(rest, fault, store);
            }
            break;
        }
    }
    if (list.PageTotal() > MaxIndexedPages)
        out.errors << QStringLiteral("%1: pages after %2 are not indexed").arg(shown).arg(MaxIndexedPages);
    faults.tell(shown, &out.errors);
    // The load fault is told only when no page fault was found, since the page faults already show
    // what the damage cost.
    if (!loadFault.isEmpty() && faults.isEmpty())
        out.errors << QStringLiteral("%1: %2").arg(shown, loadFault);
    // Any error line makes the file incomplete, including the page-limit notice, so the file is
    // read again on the next run.
    out.complete = out.errors.isEmpty();
    return out;
}

bool ArchiveIndexer::readPages(const QByteArray &path, QStringList *pages, bool *complete,
                               QStringList *errors)
{
    // Runs without cancel; errors are appended to *errors, not put in its place.
    FileText read = readFile(path);
    *pages = std::move(read.pages);
    *complete = read.complete;
    *errors += read.errors;
    return read.opened;
}

struct ArchiveIndexer::Done {
    // The file's position in toRead, which gives the writer back its path and stamp.
    int index;
    FileText text;
    IndexStore::PreparedPages pages;
};

void ArchiveIndexer::error(const QString &message)
{
    // Every error told clears m_allOk, which update returns.
    m_allOk = false;
    if (onError)
        onError(message);
}

ArchiveIndexer::Scan ArchiveIndexer::scan(const QList<QByteArray> &inputs)
{
    Scan out;
    // Each path is added once, compared by its exact bytes, in the order first seen.
    QSet<QByteArray> seen;
    auto add = [&](const QByteArray &path) {
        if (!seen.contains(path)) {
            seen.insert(path);
            out.present.append({path, {}});
        }
    };
    for (const QByteArray &input : inputs) {
        const QByteArray abs = absolutePathBytes(input);
        const QByteArray real = canonicalPathBytes(abs);
        // An input that is not a walkable directory, including one that does not resolve, is added
        // as a file. changedFiles then stats it and reports what it is.
        if (!real.isEmpty() && isDirectoryPath(real)) {
            out.folders << real;
            walkFiles(
                real,
                [&](const QByteArray &file, bool link) {
                    if (!isReportName(file))
                        return;
                    // A link is kept under the path of its file; a broken one as it is, to be told.
                    const QByteArray target = link ? canonicalPathBytes(file) : QByteArray();
                    add(target.isEmpty() ? file : target);
                },
                [&](const QByteArray &dir, const QString &reason) {
                    // Unreadable folders count as failures and are recorded, so that changedFiles
                    // does not take their known files as gone.
                    out.unreadableFolders << dir;
                    ++m_progress.failed;
                    error(QStringLiteral("%1: %2").arg(shownPath(dir), reason));
                });
        } else {
            add(real.isEmpty() ? abs : real);
        }
    }
    return out;
}

QList<ArchiveIndexer::Work> ArchiveIndexer::changedFiles(const Scan &scan,
                                                         const QHash<QByteArray, IndexedFile> &known,
                                                         QList<QByteArray> *gone)
{
    auto below = [](const QByteArray &path, const QByteArray &folder) {
        // A trailing slash is added first: folder /a/b matches /a/b/x but not /a/bc/x.
        return path.startsWith(folder.endsWith('/') ? folder : folder + '/');
    };
    // Stat only: an unchanged file (same size, time and inode) is not read again.
    QList<Work> toRead;
    QSet<QByteArray> present;
    // Each Work is copied so that statRegularFile can fill its stamp.
    for (Work w : scan.present) {
        present.insert(w.path);
        if (!statRegularFile(w.path, &w.stamp)) {
            ++m_progress.failed;
            const QByteArray real = canonicalPathBytes(w.path);
            error(QStringLiteral("%1: %2").arg(
                shownPath(w.path), real.isEmpty()
                                       ? QStringLiteral("no such file, or a link to nothing")
                                       : QStringLiteral("not a regular file (a FIFO, a device or a "
                                                        "socket), not read")));
            // A known file is dropped only when its path no longer resolves. An existing path that
            // is not a regular file keeps its old entry.
            if (known.contains(w.path) && real.isEmpty())
                *gone << w.path;
            continue;
        }
        const auto it = known.constFind(w.path);
        // A file is read when the store does not hold it, when it was incomplete last time, or
        // when its stamp differs.
        if (it != known.constEnd() && it->complete && it->stamp == w.stamp)
            ++m_progress.filesUnchanged;
        else
            toRead << w;
    }
    // Gone: below a folder walked, not found there, and not below a folder that could not be read.
    for (auto it = known.constBegin(); it != known.constEnd(); ++it) {
        if (present.contains(it.key()))
            continue;
        const bool walked = std::any_of(scan.folders.cbegin(), scan.folders.cend(),
                                        [&](const QByteArray &f) { return below(it.key(), f); });
        // The equality check covers a known path that is itself an unreadable folder.
        const bool unknown =
            std::any_of(scan.unreadableFolders.cbegin(), scan.unreadableFolders.cend(),
                        [&](const QByteArray &f) { return it.key() == f || below(it.key(), f); });
        if (walked && !unknown)
            *gone << it.key();
    }
    return toRead;
}

void ArchiveIndexer::removeGone(IndexStore &store, const QList<QByteArray> &gone)
{
    if (gone.isEmpty())
        return;
    // All removals land in one transaction.
    store.begin();
    for (const QByteArray &path : gone)
        store.removeFile(path);
    store.commit();
    // Set, not added to: update reset m_progress just before.
    m_progress.filesRemoved = int(gone.size());
}

bool ArchiveIndexer::update(IndexStore &store, const QList<QByteArray> &inputs)
{
    m_progress = Progress();
    m_allOk = true;
    const Scan found = scan(inputs);
    QList<QByteArray> gone;
    const QList<Work> toRead = changedFiles(found, store.files(), &gone);
    m_progress.filesToRead = int(toRead.size());
    // Any exception rolls back the transaction still open and is rethrown. Batches committed
    // before it stay in the store.
    try {
        removeGone(store, gone);
        readAndWrite(store, toRead);
        // The planner's figures after a bulk load (a first run, or much read again).
        if (m_progress.pagesRead >= 10000 && !cancelled())
            store.analyze();
    } catch (...) {
        store.rollback();
        throw;
    }
    return m_allOk;
}

void ArchiveIndexer::write(IndexStore &store, const Work &w, Done &d)
{
    for (const QString &e : std::as_const(d.text.errors))
        error(e);
    // failed grows once for a file that could not be opened or is incomplete.
    if (!d.text.opened || !d.text.complete)
        ++m_progress.failed;
    if (!d.text.opened) {
        store.removeFile(w.path); // what was read of it before is no longer its content
        return;
    }
    try {
        // pagesRead counts every page text, empty ones included.
        store.putPrepared(w.path, IndexedFile{w.stamp, d.text.complete, d.text.made}, d.pages);
        m_progress.pagesRead += d.text.pages.size();
    } catch (const IndexFileError &e) {
        // Left out of the index (and tried again next time); the batch goes on.
        if (d.text.complete)
            ++m_progress.failed;
        error(QStringLiteral("%1: cannot be indexed: %2").arg(shownPath(w.path), e.message()));
    }
}

void ArchiveIndexer::readAndWrite(IndexStore &store, const QList<Work> &toRead)
{
    if (toRead.isEmpty())
        return;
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
        // fetch_add hands each index to exactly one reader. stop is checked before a reader takes
        // another index.
        for (int i; !stop && (i = next.fetch_add(1)) < int(toRead.size());) {
            Done d{i, readFile(toRead[i].path, cancel), {}};
            // Unopened or cancelled files carry no prepared pages, so bytesOf counts 0 for them.
            if (d.text.opened && !d.text.cancelled)
                d.pages = store.preparePages(d.text.pages); // here, on the readers: the writer only writes
            const qint64 bytes = bytesOf(d);
            std::unique_lock<std::mutex> lock(mutex);
            // A reader waits only while the queue holds at least minQueued entries and at least 32
            // MiB at once. With 4 threads it may push whenever fewer than 16 are queued, however
            // large they are. stop releases the wait.
            room.wait(lock, [&] { return queue.size() < minQueued || queuedBytes < QueuedBytes || stop; });
            queuedBytes += bytes;
            queue.push_back(std::move(d));
            ready.notify_one();
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(reader);
    // Joiner is declared after the mutex, condition variables, queue and pool, so it is destroyed
    // before them. On any exit, including an exception from write or commit, it sets stop, wakes
    // waiting readers and joins them.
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
    // Commits the open transaction, then passes the batch's paths to onCommitted.
    auto land = [&] {
        store.commit();
        if (onCommitted)
            onCommitted(batch);
        batch.clear();
    };
    // Each reader pushes one Done per index it takes, so toRead.size() results arrive unless the
    // loop breaks.
    for (int received = 0; received < toRead.size();) {
        Done d;
        {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return !queue.empty(); });
            d = std::move(queue.front());
            queue.pop_front();
            // The same bytesOf measure the reader added is taken off, keeping queuedBytes
            // balanced.
            queuedBytes -= bytesOf(d);
            room.notify_one();
        }
        ++received;
        // On cancel this file is not written; the batch written so far still lands below.
        if (d.text.cancelled || cancelled())
            break;
        // Each batch's transaction opens lazily with its first file.
        if (batch.isEmpty())
            store.begin();
        const Work &w = toRead[d.index];
        write(store, w, d);
        batch << w.path;
        ++m_progress.filesRead;
        if (onProgress)
            onProgress(m_progress);
        // A batch lands at batchFiles files or with the last file.
        if (batch.size() >= batchFiles || received == toRead.size())
            land();
    }
    if (!batch.isEmpty())
        land(); // cancelled: what was read so far lands
}
