#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>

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
// holding up the window: the pages are read in slices of a few milliseconds on
// the GUI thread, between which the window handles its events. The text of each
// page read is kept, so a second search over the same report reads no page.
class PageSearch : public QObject
{
    Q_OBJECT
public:
    explicit PageSearch(QObject *parent = nullptr);

    // The document whose pages are searched; drops the kept page texts.
    void setDocument(TQRPrinter *document);
    // Forgets the kept page texts (the document got other pages).
    void reset();
    // Starts a new search from page 1 (an empty text stops searching).
    void start(const QString &text);
    void stop();
    // Runs the search that is under way to its end at once.
    void finish();

    bool running() const { return m_timer.isActive(); }
    QString text() const { return m_text; }
    int pagesDone() const { return m_next - 1; }
    int pageTotal() const { return m_total; }
    const QVector<SearchHit> &hits() const { return m_hits; }
    // The longest slice so far in this search, in milliseconds.
    qint64 longestSliceMs() const { return m_longestSlice; }

    // Time given to one slice, in milliseconds.
    int sliceMs = 15;

signals:
    // New hits or pages done.
    void progressed();
    void finished();

private:
    void slice();
    const QString &pageText(int page);

    QPointer<TQRPrinter> m_document;
    QTimer m_timer;
    QString m_text;
    int m_next = 1, m_total = 0;
    QVector<SearchHit> m_hits;
    QVector<QString> m_pageTexts; // per page, once read
    QVector<bool> m_read;
    qint64 m_longestSlice = 0;
};
