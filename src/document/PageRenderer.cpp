/*
 * Draws document pages into images on pool threads and keeps recent results in a byte-budgeted
 * cache ordered by last use. A caller asks through paint() or request(); each missing Key becomes
 * a Job with the page's bytes and a Runnable on the global QThreadPool. When drawing ends, the
 * Runnable queues finished() onto the renderer's own thread, which files the image in m_entries
 * and m_uses and evicts the oldest. Jobs and the renderer share only the Job (its cancel flag) and
 * the Shared block, whose owner pointer is cleared on destruction. A change of the document's
 * store generation drops every image and job.
 */
#include "PageRenderer.h"

#include "TQRPrinter.h"
#include "metafile/Metafile.h"
#include "metafile/MetafilePlayer.h"
#include "metafile/SymbolFonts.h"
#include "platform/Errors.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QPainter>
#include <QRunnable>
#include <QThreadPool>

#include <algorithm>

size_t qHash(const PageRenderer::Key &key, size_t seed)
{
    // Hashes every field that the defaulted operator== compares, so equal keys always hash alike.
    return qHashMulti(seed, key.page, key.size.width(), key.size.height(), key.tile.x(), key.tile.y(),
                      key.tile.width(), key.tile.height());
}

// What the renderer and its jobs share: the renderer, while it lives.
struct PageRenderer::Shared {
    // Held while a finished job posts its result and while the destructor clears owner, so a post
    // can never start after the renderer is gone.
    QMutex mutex;
    PageRenderer *owner = nullptr;
};

struct PageRenderer::Job {
    Key key;
    // The renderer's m_generation when the job was started; finished() drops results whose
    // generation no longer matches.
    quint64 generation = 0;
    std::shared_ptr<const Metafile> page;
    // Set from the GUI thread by cancel(), read by the worker before and after drawing and by
    // drawMetafile through PlayLimits::cancel.
    std::atomic<bool> cancelled{false};
};

class PageRenderer::Runnable : public QRunnable
{
public:
    Runnable(std::shared_ptr<Job> job, std::shared_ptr<Shared> shared)
        : m_job(std::move(job)), m_shared(std::move(shared))
    {
    }

    void run() override
    {
        Job &job = *m_job;
        if (job.cancelled)
            return;
        const QRect tile = job.key.tile;
        const int w = job.key.size.width(), h = job.key.size.height();
        // Transparent outside the paper, as the page control's background shows there.
        QImage image(tile.size(), QImage::Format_ARGB32_Premultiplied);
        QString cutNote;
        if (image.isNull())
            return;
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.translate(-tile.topLeft());
            // The paper is white inside a small inset of the page image, and the rest of the tile
            // stays transparent.
            p.fillRect(QRect(1, 1, w - 4, h - 4), Qt::white);
            // The page's work budget shared out among its tiles by their pixels (a floor keeps
            // a dense ordinary page whole), and a tile no longer wanted stops at once.
            PlayLimits limits;
            const QRectF page(0, 0, w, h);
            // The tile's fraction of the page's pixels; for example, a 1024×1024 tile of a
            // 4000×3000 page gives about 0.087 of the page's work budget.
            const double share = double(tile.width()) * tile.height() / std::max(1.0, double(w) * h);
            limits.work = std::max<qint64>(qint64(double(PlayLimits::workForArea(page)) * share), 50'000'000);
            limits.cancel = &job.cancelled;
            // When drawing throws, the warning is logged and the partly drawn image is still
            // handed on, with an empty note.
            try {
                cutNote = drawMetafile(p, *job.page, page, limits).cutNote;
            } catch (const std::exception &e) {
                qWarning("page %d: %s", job.key.page, qUtf8Printable(errorMessage(e)));
            }
        }
        // A tile cancelled while drawing is thrown away without touching the renderer.
        if (job.cancelled)
            return;
        QMutexLocker lock(&m_shared->mutex);
        if (PageRenderer *owner = m_shared->owner) {
            // The queued call runs finished() on the renderer's thread, so m_jobs and the cache
            // are only ever changed there.
            QMetaObject::invokeMethod(
                owner,
                [owner, key = job.key, generation = job.generation, image, cutNote] {
                    owner->finished(key, generation, image, cutNote);
                },
                Qt::QueuedConnection);
        }
    }

private:
    std::shared_ptr<Job> m_job;
    std::shared_ptr<Shared> m_shared;
};

PageRenderer::PageRenderer(QObject *parent) : QObject(parent), m_shared(std::make_shared<Shared>())
{
    // Font set-up runs here, on the constructing thread, before any Runnable can start drawing
    // text.
    prepareSymbolFonts(); // before the pool draws
    m_shared->owner = this;
}

PageRenderer::~PageRenderer()
{
    // Workers stop at their next check of the flag; their Job and Shared objects stay alive
    // through the Runnable's shared pointers.
    for (const std::shared_ptr<Job> &job : std::as_const(m_jobs))
        job->cancelled = true;
    // A job still drawing finishes on its own and finds no one to hand its image to.
    QMutexLocker lock(&m_shared->mutex);
    m_shared->owner = nullptr;
}

void PageRenderer::setDocument(TQRPrinter *document)
{
    if (document == m_document)
        return;
    // Images and jobs of the old document are dropped before the pointer changes.
    clear();
    m_document = document;
    m_generation = document ? document->StoreGeneration() : 0;
}

void PageRenderer::checkGeneration()
{
    // When the document's store has changed since the entries were made, every kept image and job
    // belongs to old pages and is dropped.
    if (m_document && m_document->StoreGeneration() != m_generation) {
        clear();
        m_generation = m_document->StoreGeneration();
    }
}

void PageRenderer::setTiling(qint64 wholeLimit, int tileSide)
{
    // Tile rectangles are part of each Key, so a new tiling would orphan the kept tiles; they are
    // dropped. The side is never below 16 pixels.
    clear();
    m_wholeLimit = wholeLimit;
    m_tileSide = std::max(16, tileSide);
}

QVector<QRect> PageRenderer::tilesOf(const QSize &size) const
{
    return tilesIn(size, QRect(QPoint(0, 0), size));
}

QVector<QRect> PageRenderer::tilesIn(const QSize &size, const QRect &area) const
{
    QVector<QRect> tiles;
    const QRect whole(QPoint(0, 0), size);
    if (size.isEmpty())
        return tiles;
    // An untiled page is a single whole-image tile, returned when it meets area at all.
    if (!tiled(size)) {
        if (whole.intersects(area))
            tiles.append(whole);
        return tiles;
    }
    const QRect want = area.intersected(whole);
    if (want.isEmpty())
        return tiles;
    const int side = m_tileSide;
    // Tiles are aligned to a grid from the image's origin, so the same tile gets the same Key
    // whatever area is asked. With side 1024 and area.left() 1500, x starts at 1024; an edge tile
    // is cut to the image, so on a 2500-wide image the tile at x 2048 is 452 wide.
    for (int y = want.top() / side * side; y <= want.bottom(); y += side)
        for (int x = want.left() / side * side; x <= want.right(); x += side)
            tiles.append(QRect(x, y, side, side).intersected(whole));
    return tiles;
}

QImage PageRenderer::image(const Key &key)
{
    checkGeneration();
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return QImage();
    // Reading an image makes it the most recently used, so eviction keeps what is on screen.
    touch(*it, key);
    return it->image;
}

QImage PageRenderer::anyImage(int page) const
{
    // m_uses runs from most to least recent, so this returns the most recently used whole-page
    // image of the page at any size; tiles do not qualify.
    for (const Key &key : m_uses)
        if (key.page == page && key.tile == QRect(QPoint(0, 0), key.size))
            return m_entries.value(key).image;
    return QImage();
}

QString PageRenderer::cutNote(int page) const
{
    // Any tile's note stands for the page; which one is found first follows hash order.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it.key().page == page && !it->cutNote.isEmpty())
            return it->cutNote;
    return QString();
}

void PageRenderer::touch(Entry &e, const Key &key)
{
    // Moving the key to the front invalidates only the erased iterator, so the entry's use
    // iterator is replaced with the new front.
    if (e.use != m_uses.begin()) {
        m_uses.erase(e.use);
        m_uses.push_front(key);
        e.use = m_uses.begin();
    }
}

std::shared_ptr<const Metafile> PageRenderer::pageBytes(int page, const Metafile *given)
{
    // m_pages is a most-recent-first list of at most 8 pages; a hit is spliced to the front so the
    // busiest pages stay.
    for (auto it = m_pages.begin(); it != m_pages.end(); ++it)
        if (it->first == page) {
            if (it != m_pages.begin())
                m_pages.splice(m_pages.begin(), m_pages, it);
            return m_pages.front().second;
        }
    std::shared_ptr<const Metafile> bytes;
    if (given) {
        bytes = std::make_shared<const Metafile>(*given); // the bytes are shared, not copied
    } else if (m_document) {
        std::unique_ptr<Metafile> read;
        try {
            // A page that cannot be read is logged and gives no job; the caller skips the request.
            read = m_document->GetPage(page);
        } catch (const std::exception &e) {
            qWarning("page %d: %s", page, qUtf8Printable(errorMessage(e)));
        }
        if (!read)
            return nullptr;
        bytes = std::shared_ptr<const Metafile>(std::move(read));
    }
    // No given bytes and no document leaves nothing to draw.
    if (!bytes)
        return nullptr;
    m_pages.emplace_front(page, bytes);
    if (m_pages.size() > 8)
        m_pages.pop_back();
    return bytes;
}

void PageRenderer::request(const Key &key, int priority, const Metafile *page)
{
    checkGeneration();
    // Empty sizes or tiles, kept images and jobs under way are skipped, so repeated paints do not
    // start duplicate work.
    if (key.size.isEmpty() || key.tile.isEmpty() || m_entries.contains(key) || m_jobs.contains(key))
        return;
    std::shared_ptr<const Metafile> bytes = pageBytes(key.page, page);
    if (!bytes)
        return;
    auto job = std::make_shared<Job>();
    job->key = key;
    job->generation = m_generation;
    job->page = std::move(bytes);
    m_jobs.insert(key, job);
    ++m_started;
    // priority orders the job in the pool's queue against other waiting jobs.
    QThreadPool::globalInstance()->start(new Runnable(job, m_shared), priority);
}

void PageRenderer::paint(QPainter &p, int page, const QSize &size, const QRect &area, int priority,
                         const Metafile *bytes)
{
    const int w = size.width(), h = size.height();
    QImage before;
    bool beforeLooked = false;
    for (const QRect &tile : tilesIn(size, area)) {
        const Key key{page, size, tile};
        const QImage drawn = image(key);
        if (!drawn.isNull()) {
            p.drawImage(tile.topLeft(), drawn);
            continue;
        }
        request(key, priority, bytes);
        // The fallback image is looked up once per paint, only when some tile is missing.
        if (!beforeLooked) {
            before = anyImage(page);
            beforeLooked = true;
        }
        p.save();
        // The clip limits the fallback to the missing tile, leaving tiles already drawn this paint
        // untouched.
        p.setClipRect(tile);
        if (before.isNull()) {
            p.fillRect(QRect(1, 1, w - 4, h - 4), Qt::white);
        } else {
            // Smooth scaling only when the fallback is smaller than the page is painted, that is
            // when it is enlarged.
            p.setRenderHint(QPainter::SmoothPixmapTransform, before.width() < w);
            p.drawImage(QRect(0, 0, w, h), before);
        }
        p.restore();
    }
}

void PageRenderer::cancel(const Key &key)
{
    auto it = m_jobs.find(key);
    if (it == m_jobs.end())
        return;
    (*it)->cancelled = true;
    // Erasing the job makes finished() ignore its result if the worker had already posted it.
    m_jobs.erase(it);
}

void PageRenderer::keepOnly(const QSet<int> &pages, const QSize &size)
{
    QVector<Key> gone;
    // Keys are gathered first because cancel() erases from m_jobs, which would break this
    // iteration.
    for (auto it = m_jobs.begin(); it != m_jobs.end(); ++it)
        if (!pages.contains(it.key().page) || (size.isValid() && it.key().size != size))
            gone.append(it.key());
    for (const Key &key : gone)
        cancel(key);
}

void PageRenderer::clear()
{
    // A copy of the keys, since cancel() removes entries from m_jobs.
    const QList<Key> keys = m_jobs.keys();
    for (const Key &key : keys)
        cancel(key);
    m_entries.clear();
    m_uses.clear();
    m_pages.clear();
    m_bytes = 0;
}

void PageRenderer::setBudget(qint64 bytes)
{
    m_budget = std::max<qint64>(0, bytes);
    // Key() has an empty size, which request() never admits, so no entry is spared and the cache
    // shrinks to the new budget; a budget of 0 empties it.
    evict(Key());
}

void PageRenderer::evict(const Key &keep)
{
    // The back of m_uses is the image used longest ago.
    while (m_bytes > m_budget && !m_uses.empty()) {
        const Key victim = m_uses.back();
        // keep was just put at the front, so reaching it at the back means it is the only image
        // left.
        if (victim == keep)
            break; // the newest image stays even when it alone is over the budget
        m_uses.pop_back();
        auto it = m_entries.find(victim);
        m_bytes -= it->image.sizeInBytes();
        m_entries.erase(it);
    }
}

void PageRenderer::finished(const Key &key, quint64 generation, const QImage &image, const QString &cutNote)
{
    auto it = m_jobs.find(key);
    // A cancelled job is no longer in m_jobs; a job for the same key started again under a new
    // generation does not match.
    if (it == m_jobs.end() || (*it)->generation != generation)
        return; // cancelled, or from pages replaced since
    m_jobs.erase(it);
    if (generation != m_generation)
        return;
    ++m_drawn;
    m_uses.push_front(key);
    // The entry stores the iterator of its place in m_uses, so touch() and eviction can move or
    // drop it without a search.
    m_entries.insert(key, Entry{image, cutNote, m_uses.begin()});
    m_bytes += image.sizeInBytes();
    evict(key);
    emit drawn(key.page);
}

bool PageRenderer::waitForIdle(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Waits in 10 ms steps and delivers the queued finished() calls to this object; without
    // sendPostedEvents the finished jobs would never leave m_jobs on this thread.
    while (!m_jobs.isEmpty() && !deadline.hasExpired()) {
        QThreadPool::globalInstance()->waitForDone(10);
        QCoreApplication::sendPostedEvents(this);
    }
    return m_jobs.isEmpty();
}
