#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>

class TQRPrinter;

// A place where the text looked for was found: characters [start, start + length)
// of the page's searchable text (PageText::searchText).
struct SearchHit {
    int page = 0;
    int start = 0;
    int length = 0;
    bool operator==(const SearchHit &) const = default;
};

// Looks for a text on every page of a document, case-insensitively, without
// holding up the window: the GUI thread only reads the pages' bytes, in slices of
// a few milliseconds; the workers (after the page drawing) collect each page's
// text. Hits come in page order. The text of each page read is kept, so a second
// search over the same report reads no page.
class PageSearch : public QObject
{
    Q_OBJECT
public:
    explicit PageSearch(QObject *parent = nullptr);
    ~PageSearch() override;

    // The document whose pages are searched; drops the kept page texts.
    void setDocument(TQRPrinter *document);
    // Forgets the kept page texts (the document got other pages).
    void reset();
    // Starts a new search from page 1 (an empty text stops searching).
    void start(const QString &text);
    void stop();
    // Runs the search that is under way to its end at once (on this thread).
    void finish();

    bool running() const { return m_active; }
    QString text() const { return m_text; }
    int pagesDone() const { return m_next - 1; }
    int pageTotal() const { return m_total; }
    const QVector<SearchHit> &hits() const { return m_hits; }
    // The line of its page around a hit ("…" where it was cut), and where the hit lies in it.
    QString context(const SearchHit &hit, int *at = nullptr, int width = 90) const;
    // The longest slice so far in this search, in milliseconds.
    qint64 longestSliceMs() const { return m_longestSlice; }

    // Time given to one slice, in milliseconds.
    int sliceMs = 15;
    // Pages whose text the workers collect at once (bounds what is read ahead).
    int maxInFlight = 8;

signals:
    // New hits or pages done.
    void progressed();
    void finished();

private:
    struct Shared;
    class Job;
    void slice();
    void textArrived(quint64 generation, int page, const QString &text);
    bool advance();
    void ensureSize(int pages);

    QPointer<TQRPrinter> m_document;
    QTimer m_timer;
    QString m_text;
    bool m_active = false;
    int m_next = 1, m_total = 0; // pages before m_next are searched
    int m_nextRead = 1;          // the next page whose bytes are read
    int m_inFlight = 0;
    quint64 m_generation = 0; // of the kept texts: a job of another is not wanted
    QVector<SearchHit> m_hits;
    QVector<QString> m_pageTexts; // per page, once read
    QVector<char> m_state;        // per page: 0 not read, 1 with the workers, 2 read
    qint64 m_longestSlice = 0;
    std::shared_ptr<Shared> m_shared;
};
