#include "PageSearch.h"

#include "document/PageText.h"
#include "document/TQRPrinter.h"
#include "metafile/Metafile.h"

PageSearch::PageSearch(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &PageSearch::slice);
}

void PageSearch::setDocument(TQRPrinter *document)
{
    stop();
    m_document = document;
    reset();
}

void PageSearch::reset()
{
    m_pageTexts.clear();
    m_read.clear();
}

void PageSearch::start(const QString &text)
{
    stop();
    m_text = text;
    m_hits.clear();
    m_next = 1;
    m_longestSlice = 0;
    m_total = m_document && !text.isEmpty() ? m_document->PageTotal() : 0;
    if (m_total > 0)
        m_timer.start();
    emit progressed();
    if (m_total == 0)
        emit finished();
}

void PageSearch::stop()
{
    m_timer.stop();
}

void PageSearch::finish()
{
    while (running())
        slice();
}

const QString &PageSearch::pageText(int page)
{
    if (m_read.size() < page) {
        m_read.resize(page);
        m_pageTexts.resize(page);
    }
    if (!m_read[page - 1]) {
        m_read[page - 1] = true;
        // A page that cannot be read has no text to find; showing it reports the error.
        try {
            if (std::unique_ptr<Metafile> mf = m_document->GetPage(page))
                m_pageTexts[page - 1] = PageText::fromPage(*mf).searchText();
        } catch (const std::exception &) {
        }
    }
    return m_pageTexts[page - 1];
}

void PageSearch::slice()
{
    if (!m_document || m_next > m_total || m_next > m_document->PageTotal()) {
        m_timer.stop();
        emit finished();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    while (m_next <= m_total && m_next <= m_document->PageTotal()) {
        const QString &page = pageText(m_next);
        for (qsizetype at = page.indexOf(m_text, 0, Qt::CaseInsensitive); at >= 0;
             at = page.indexOf(m_text, at + m_text.size(), Qt::CaseInsensitive))
            m_hits.append(SearchHit{m_next, int(at), int(m_text.size())});
        ++m_next;
        if (clock.elapsed() >= sliceMs)
            break;
    }
    m_longestSlice = std::max(m_longestSlice, clock.elapsed());
    const bool done = m_next > m_total || m_next > m_document->PageTotal();
    if (done)
        m_timer.stop();
    emit progressed();
    if (done)
        emit finished();
}
