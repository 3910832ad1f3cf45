#pragma once
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QString>

#include <atomic>
#include <list>
#include <memory>

class Metafile;
class QPainter;
class QRunnable;
class TQRPrinter;

// Draws the pages of one document on worker threads into images, and keeps the images
// drawn at the sizes asked for lately within a memory budget, so the window never waits
// for a page and a page seen again costs nothing. Each job has its own player and
// painter over the page's bytes (shared, read-only); the document itself is used on
// the GUI thread only (the page is read from the store there).
//
// A page image is asked for by size; a page of more than WholeLimit pixels is drawn in
// tiles of TileSide pixels, so a page at a high zoom costs what is on the screen.
class PageRenderer : public QObject
{
    Q_OBJECT
public:
    // Which part of which page at which size. tile is in the pixels of the whole page
    // image of that size.
    struct Key {
        int page = 0;
        QSize size;
        QRect tile;
        bool operator==(const Key &) const = default;
    };
    // Job priorities: what is on the screen first, then what comes next.
    enum Priority { Background = 0, Thumbnail = 2, Neighbour = 5, Visible = 10 };

    // Past about two screens' worth of pixels a page is drawn in tiles: zooming in shows what
    // is on the screen at once instead of after the whole page (a 400 % page is ~14 Mpx).
    static constexpr qint64 WholeLimit = 2'000'000;
    static constexpr int TileSide = 1024;
    // Other tiling (tests).
    void setTiling(qint64 wholeLimit, int tileSide);
    bool tiled(const QSize &size) const { return qint64(size.width()) * size.height() > m_wholeLimit; }

    explicit PageRenderer(QObject *parent = nullptr);
    ~PageRenderer() override;

    void setDocument(TQRPrinter *document);
    TQRPrinter *document() const { return m_document; }

    // The tiles a page image of that size is drawn in (one for a page up to WholeLimit).
    QVector<QRect> tilesOf(const QSize &size) const;
    // The tiles of a page image of that size that meet area (pixels of the image).
    QVector<QRect> tilesIn(const QSize &size, const QRect &area) const;

    // The image kept for key, null when there is none yet.
    QImage image(const Key &key);
    // Any whole-page image kept for the page at another size (to show scaled while
    // the right one is drawn), null when none.
    QImage anyImage(int page) const;
    // The one-line note of a page whose drawing met a limit; empty when it was drawn in full.
    QString cutNote(int page) const;
    bool has(const Key &key) const { return m_entries.contains(key); }
    bool pending(const Key &key) const { return m_jobs.contains(key); }
    int pendingJobs() const { return int(m_jobs.size()); }

    // Asks for key to be drawn unless it is kept or under way. The page's bytes are
    // read from the document now (or taken from page when given).
    void request(const Key &key, int priority, const Metafile *page = nullptr);
    // Paints what is kept of the page at size within area (pixels of the page image) and
    // asks for what is missing at priority, showing meanwhile the page as kept at another
    // size, scaled, or white paper. bytes: the page, when the caller holds it.
    void paint(QPainter &p, int page, const QSize &size, const QRect &area, int priority,
               const Metafile *bytes = nullptr);
    // Cancels every job whose page is not in pages or whose size is not size (a page
    // scrolled past, a zoom left). An empty size keeps every size.
    void keepOnly(const QSet<int> &pages, const QSize &size = QSize());
    // Cancels every job and forgets every image (the document got other pages).
    void clear();

    // Memory the kept images may take, in bytes; the images used longest ago go first.
    void setBudget(qint64 bytes);
    qint64 budget() const { return m_budget; }
    qint64 bytesKept() const { return m_bytes; }
    int imagesKept() const { return int(m_entries.size()); }
    // How many jobs were started, and how many finished their drawing, since creation.
    int jobsStarted() const { return m_started; }
    int jobsDrawn() const { return m_drawn; }

    // Waits until no job is under way (tests and benchmarks; the window never does).
    bool waitForIdle(int timeoutMs = 30000);

signals:
    // A part of a page has been drawn and is kept.
    void drawn(int page);

private:
    struct Entry {
        QImage image;
        QString cutNote;
        std::list<Key>::iterator use;
    };
    struct Job;
    struct Shared;
    class Runnable;

    void finished(const Key &key, quint64 generation, const QImage &image, const QString &cutNote);
    void touch(Entry &e, const Key &key);
    void evict(const Key &keep);
    void cancel(const Key &key);
    std::shared_ptr<const Metafile> pageBytes(int page, const Metafile *given);
    void checkGeneration();

    QPointer<TQRPrinter> m_document;
    quint64 m_generation = 0; // the document's StoreGeneration() the entries belong to
    std::shared_ptr<Shared> m_shared;
    QHash<Key, Entry> m_entries;
    std::list<Key> m_uses; // most recent first
    QHash<Key, std::shared_ptr<Job>> m_jobs;
    // The pages read last, so the tiles and sizes of one page read it once.
    std::list<std::pair<int, std::shared_ptr<const Metafile>>> m_pages;
    qint64 m_budget = 256LL << 20;
    qint64 m_bytes = 0;
    qint64 m_wholeLimit = WholeLimit;
    int m_tileSide = TileSide;
    int m_started = 0, m_drawn = 0;
};

size_t qHash(const PageRenderer::Key &key, size_t seed = 0);
