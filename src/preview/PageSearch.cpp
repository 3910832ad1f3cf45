/*
 * Finds a text on every page of a TQRPrinter document without blocking the window. slice runs from
 * a zero-interval timer: it reads page bytes on the window's thread and hands them to thread-pool
 * Jobs that extract each page's text, and the texts come back through queued textArrived calls.
 * advance turns texts into hits strictly in page order. Page states and texts are kept across
 * calls of start and dropped only by setDocument, whose generation bump makes late texts from an
 * earlier document ignored. Shared lets a job that outlives the PageSearch find a null owner, and
 * finish reads the remaining pages synchronously.
 */
#include "PageSearch.h"

#include "document/PageText.h"
#include "document/TQRPrinter.h"
#include "metafile/Metafile.h"

#include <QMutex>
#include <QRunnable>
#include <QThreadPool>

#include <algorithm>

namespace
{

// Per page: no job yet, a job is extracting its text, or its text is stored (possibly empty).
enum : char { NotRead = 0, WithWorkers = 1, Read = 2 };

QString textOf(const Metafile &page)
{
    // A page that cannot be played has no text to find; showing it reports the error.
    try {
        // Any std::exception from playing the page gives empty text, so the page simply has no
        // hits.
        return PageText::fromPage(page).searchText();
    } catch (const std::exception &) {
        return QString();
    }
}

} // namespace

// What the search and its jobs share: the search, while it lives.
struct PageSearch::Shared {
    // Guards owner; a job holds it while posting, so the destructor cannot clear owner between the
    // job's check and its queued call.
    QMutex mutex;
    PageSearch *owner = nullptr;
};

class PageSearch::Job : public QRunnable
{
public:
    Job(std::shared_ptr<const Metafile> page, int number, quint64 generation, std::shared_ptr<Shared> shared)
        : m_page(std::move(page)), m_number(number), m_generation(generation), m_shared(std::move(shared))
    {
    }
    void run() override
    {
        // Extracted outside the lock, so jobs run in parallel.
        const QString text = textOf(*m_page);
        QMutexLocker lock(&m_shared->mutex);
        if (PageSearch *owner = m_shared->owner)
            QMetaObject::invokeMethod(
                owner,
                [owner, generation = m_generation, number = m_number, text] {
                    owner->textArrived(generation, number, text);
                },
                Qt::QueuedConnection);
    }

private:
    std::shared_ptr<const Metafile> m_page;
    int m_number;
    quint64 m_generation;
    std::shared_ptr<Shared> m_shared;
};

PageSearch::PageSearch(QObject *parent) : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
    // Twice the pool's thread count, at least 2, keeps the pool fed between slices; for example, 4
    // threads allow 8 jobs at once.
    maxInFlight = std::max(2, QThreadPool::globalInstance()->maxThreadCount() * 2);
    // Interval 0 runs a slice whenever the event loop is otherwise idle.
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &PageSearch::slice);
}

PageSearch::~PageSearch()
{
    // A job still collecting finishes on its own and finds no one to hand its text to.
    QMutexLocker lock(&m_shared->mutex);
    m_shared->owner = nullptr;
}

void PageSearch::setDocument(TQRPrinter *document)
{
    stop();
    m_document = document;
    reset();
}

void PageSearch::reset()
{
    ++m_generation; // texts under way are another report's
    m_pageTexts.clear();
    m_state.clear();
    // Texts of the old document still arriving carry the old generation and are dropped, so
    // in-flight counting starts over.
    m_inFlight = 0;
}

void PageSearch::ensureSize(int pages)
{
    // Only grows: states and texts already held for pages are kept.
    if (m_state.size() < pages) {
        m_state.resize(pages, NotRead);
        m_pageTexts.resize(pages);
    }
}

void PageSearch::start(const QString &text)
{
    stop();
    m_text = text;
    m_hits.clear();
    // Page numbers are 1-based; m_next is the next page to scan for hits and m_nextRead the next
    // page to hand out.
    m_next = 1;
    m_nextRead = 1;
    m_longestSlice = 0;
    // No document or an empty text means zero pages, so progressed and finished are emitted at
    // once.
    m_total = m_document && !text.isEmpty() ? m_document->PageTotal() : 0;
    ensureSize(m_total);
    m_active = m_total > 0;
    if (m_active)
        m_timer.start();
    emit progressed();
    if (!m_active)
        emit finished();
}

void PageSearch::stop()
{
    m_active = false;
    m_timer.stop();
}

// Pages read in order become hits; true when the search has reached its end.
bool PageSearch::advance()
{
    // The smaller of the count at start and the current count, in case the document now has fewer
    // pages.
    const int total = m_document ? std::min(m_total, m_document->PageTotal()) : 0;
    // Stops at the first page not yet read, so hits are always appended in page order.
    while (m_next <= total && m_state[m_next - 1] == Read) {
        const QString &page = m_pageTexts[m_next - 1];
        // Case-insensitive matches that do not overlap: "aa" in "aaaa" gives hits at 0 and 2.
        for (qsizetype at = page.indexOf(m_text, 0, Qt::CaseInsensitive); at >= 0;
             at = page.indexOf(m_text, at + m_text.size(), Qt::CaseInsensitive))
            m_hits.append(SearchHit{m_next, int(at), int(m_text.size())});
        ++m_next;
    }
    return m_next > total;
}

void PageSearch::slice()
{
    if (!m_active)
        return m_timer.stop();
    QElapsedTimer clock;
    clock.start();
    bool done = advance();
    // Only the bytes are read here (the store lives on this thread); the workers play them.
    const int total = m_document ? std::min(m_total, m_document->PageTotal()) : 0;
    // Pages already scanned for hits are never handed out again.
    m_nextRead = std::max(m_nextRead, m_next);
    // Hands out pages until the job cap, the last page or the slice's time budget is reached.
    while (!done && m_inFlight < maxInFlight && m_nextRead <= total && clock.elapsed() < sliceMs) {
        const int page = m_nextRead++;
        // Pages read, or under way, from an earlier search of the same document are skipped.
        if (m_state[page - 1] != NotRead)
            continue;
        std::shared_ptr<const Metafile> bytes;
        try {
            bytes = m_document->GetPage(page);
        } catch (const std::exception &) {
        }
        if (!bytes) {
            // A page whose bytes cannot be had is stored as read with empty text.
            m_state[page - 1] = Read; // nothing to find on it
            continue;
        }
        m_state[page - 1] = WithWorkers;
        ++m_inFlight;
        QThreadPool::globalInstance()->start(new Job(std::move(bytes), page, m_generation, m_shared), 0);
    }
    // Takes in pages marked read in the loop above, such as ones with no bytes.
    done = done || advance();
    m_longestSlice = std::max(m_longestSlice, clock.elapsed());
    // Waiting for the workers: their texts start the next slice.
    if (done || m_inFlight >= maxInFlight || m_nextRead > total)
        m_timer.stop();
    if (done)
        m_active = false;
    emit progressed();
    if (done)
        emit finished();
}

void PageSearch::textArrived(quint64 generation, int page, const QString &text)
{
    // Only a text the current document's jobs still owe is accepted; texts for pages finish
    // already read, or from another generation, are dropped.
    if (generation != m_generation || page > m_state.size() || m_state[page - 1] != WithWorkers)
        return;
    m_state[page - 1] = Read;
    m_pageTexts[page - 1] = text;
    --m_inFlight;
    // A stopped search stores the text but does not resume.
    if (m_active && !m_timer.isActive())
        m_timer.start();
}

void PageSearch::finish()
{
    if (!m_active)
        return;
    const int total = m_document ? std::min(m_total, m_document->PageTotal()) : 0;
    for (int page = m_next; page <= total; ++page) {
        if (m_state[page - 1] == Read)
            continue;
        // Such a page is read here, and the in-flight count drops since its job's text will be
        // refused.
        if (m_state[page - 1] == WithWorkers)
            --m_inFlight; // read here; the worker's text is not wanted
        m_state[page - 1] = Read;
        try {
            if (std::unique_ptr<Metafile> mf = m_document->GetPage(page))
                m_pageTexts[page - 1] = textOf(*mf);
        } catch (const std::exception &) {
        }
    }
    // Every page up to total is now read, so this scan reaches the end.
    advance();
    stop();
    emit progressed();
    emit finished();
}

QString PageSearch::context(const SearchHit &hit, int *at, int width) const
{
    if (hit.page < 1 || hit.page > m_pageTexts.size())
        return QString();
    const QString &page = m_pageTexts[hit.page - 1];
    // Finds the newline before the hit; a hit at position 0 is forced to start the line, since
    // searching from 0 would find a newline at that position.
    qsizetype from = page.lastIndexOf(QLatin1Char('\n'), std::max(0, hit.start - 1));
    from = from < 0 ? 0 : from + 1;
    if (hit.start == 0)
        from = 0;
    // The line ends at the first newline after the hit, or at the end of the page.
    qsizetype to = page.indexOf(QLatin1Char('\n'), hit.start + hit.length);
    if (to < 0)
        to = page.size();
    QString line = page.mid(from, to - from);
    int where = int(hit.start - from);
    // A long line: a window around the hit.
    if (line.size() > width) {
        // Centres the hit in a window of 'width' characters. For example, width 40, length 6 and
        // where 100 give keep 17 and left 83; 'where' becomes 17, then 18 after the leading
        // ellipsis.
        const int keep = std::max(0, (width - hit.length) / 2);
        const int left = std::max(0, where - keep);
        const bool cutLeft = left > 0, cutRight = left + width < line.size();
        line = line.mid(left, width);
        where -= left;
        if (cutLeft) {
            line.prepend(QChar(0x2026));
            ++where;
        }
        if (cutRight)
            line.append(QChar(0x2026));
    }
    if (at)
        *at = where;
    return line;
}
