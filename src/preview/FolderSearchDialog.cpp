/*
 * A non-modal dialog searches an index of report files under one folder and lists the matching
 * pages under their reports, refreshing the list while a background thread brings the index up to
 * date. startSearch stops any earlier worker, raises a generation number and starts a QThread.
 * That thread opens the IndexStore and searches at once; for an index that is not shared, it then
 * runs ArchiveIndexer and searches again after each commit. Hits, progress and the end come back
 * as queued calls to addHits, progressed and finished, and each of these drops calls carrying an
 * older generation. Stopped workers are not waited for: they go to a process-wide list that
 * WaitForBackgroundWork drains. Opening a result loads the report and shows the hit, and a timer
 * then moves the dialog off the lit hit.
 */
#include "FolderSearchDialog.h"

#include "TNivoEditPreview.h"
#include "document/TQRPrinter.h"
#include "index/ArchiveIndexer.h"
#include "index/IndexStore.h"
#include "platform/FileStamp.h"
#include "platform/NativePath.h"
#include "preview/TQRPreview.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <QDeadlineTimer>

#include <exception>
#include <future>
#include <utility>

namespace
{
// Upper bound on the hits asked of the index per answer; foundText tells the user when more pages
// matched than are listed.
constexpr int MaxResults = 1000;
// Data roles on column 0. PathRole holds the file path and PageRole the page; HitRole holds the
// text handed to ShowHit. KeyRole holds the identity addHits uses to reuse items: the native path
// for a report's row, and path plus '\0' plus page number for a page's row.
enum Roles { PathRole = Qt::UserRole, PageRole, HitRole, KeyRole };

// Markers that enclose the hit inside snippet text. aroundHit cuts before the first one, the
// delegate turns them into bold tags, and plainSnippet strips them for tooltips.
const QChar HitStart(0x02), HitEnd(0x03);
} // namespace

// A hit at the end of a long line is seen in a column of the given width.
QString FolderSearchDialog::aroundHit(const QString &snippet, const QFontMetrics &fm, int width)
{
    // No marker (-1) or a hit at the very start (0) leaves nothing before the hit to shorten.
    const qsizetype hit = snippet.indexOf(HitStart);
    if (hit <= 0)
        return snippet;
    QString before = snippet.left(hit);
    // The text before the hit may take a quarter of the column, and never less than two ellipses.
    // For example, a 400 px column leaves 100 px before the hit.
    const int room = std::max(width / 4, fm.horizontalAdvance(QStringLiteral("……")));
    if (fm.horizontalAdvance(QString(before).remove(HitEnd)) <= room)
        return snippet;
    // Whole words kept where there are some: cut at a blank.
    const QString ellipsis(QChar(0x2026));
    // Leading characters go one at a time until the ellipsis and the rest fit the room; this may
    // leave nothing before the hit.
    while (!before.isEmpty() && fm.horizontalAdvance(ellipsis + before) > room)
        before.remove(0, 1);
    const qsizetype blank = before.indexOf(QLatin1Char(' '));
    // The cut moves on to the first blank only if text follows that blank and the blank lies in
    // the first half, so at most half of the kept text is lost to avoid showing a word fragment.
    if (blank >= 0 && blank + 1 < before.size() && blank < before.size() / 2)
        before.remove(0, blank + 1);
    // The hit and everything after it are kept; the painter clips whatever runs past the right
    // edge.
    return ellipsis + before + snippet.mid(hit);
}

namespace
{

// The snippet column: the hit in bold, in view.
class SnippetDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        // Fills opt.text and the font from the model before the text is measured and cut.
        initStyleOption(&opt, index);
        const QRect r = opt.rect.adjusted(3, 0, -3, 0);
        const QString raw = FolderSearchDialog::aroundHit(opt.text, QFontMetrics(opt.font), r.width());
        // The item is drawn without its text, so the style paints only the background, selection
        // and focus; the rich text is drawn over it afterwards.
        opt.text.clear();
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, p, opt.widget);
        // Escaping comes first, so '<' or '&' in a report shows literally and only the markers
        // become tags.
        QString html = raw.toHtmlEscaped();
        html.replace(HitStart, QStringLiteral("<b>")).replace(HitEnd, QStringLiteral("</b>"));
        QTextDocument doc;
        doc.setDefaultFont(opt.font);
        doc.setDocumentMargin(0);
        const bool selected = opt.state & QStyle::State_Selected;
        // The text colour follows the selection, so the snippet stays readable on the highlight.
        doc.setDefaultStyleSheet(
            QStringLiteral("body { color: %1; }")
                .arg(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text).name()));
        // 'white-space: pre' keeps runs of blanks and stops the line from wrapping inside the
        // cell.
        doc.setHtml(QStringLiteral("<body style=\"white-space: pre\">") + html + QStringLiteral("</body>"));
        p->save();
        // Clipped to the padded cell, so a long snippet ends at the column's edge and never spills
        // into a neighbour.
        p->setClipRect(r);
        // Centres the one-line document vertically in the row.
        p->translate(r.left(), r.top() + (r.height() - doc.size().height()) / 2);
        doc.drawContents(p);
        p->restore();
    }
};

// Takes its own copy, which is stripped of both markers for plain-text tooltips.
QString plainSnippet(QString s)
{
    return s.remove(HitStart).remove(HitEnd);
}
} // namespace

// The widgets are laid out in a grid: the folder with its browse button, the query with Find, then
// the progress bar, the status line and the result tree across all three columns.
FolderSearchDialog::FolderSearchDialog(TNivoEditPreview *window) : QDialog(window), m_window(window)
{
    setObjectName(QStringLiteral("FolderSearchDialog"));
    setWindowTitle(tr("Найти в папке"));
    setModal(false);
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("Папка:"), this), 0, 0);
    FolderEdit = new QLineEdit(this);
    FolderEdit->setObjectName(QStringLiteral("FolderEdit"));
    grid->addWidget(FolderEdit, 0, 1);
    auto *browse = new QToolButton(this);
    browse->setText(QStringLiteral("…"));
    browse->setToolTip(tr("Выбрать папку"));
    grid->addWidget(browse, 0, 2);
    grid->addWidget(new QLabel(tr("Найти:"), this), 1, 0);
    QueryEdit = new QLineEdit(this);
    QueryEdit->setObjectName(QStringLiteral("QueryEdit"));
    QueryEdit->setPlaceholderText(tr("слова, \"фраза\", Вас*, OR, NOT"));
    grid->addWidget(QueryEdit, 1, 1);
    FindButton = new QPushButton(tr("Найти"), this);
    FindButton->setObjectName(QStringLiteral("FindButton"));
    FindButton->setDefault(true);
    grid->addWidget(FindButton, 1, 2);
    Progress = new QProgressBar(this);
    Progress->setTextVisible(false);
    Progress->hide();
    grid->addWidget(Progress, 2, 0, 1, 3);
    Status = new QLabel(this);
    Status->setObjectName(QStringLiteral("FolderSearchStatus"));
    grid->addWidget(Status, 3, 0, 1, 3);
    Results = new QTreeWidget(this);
    Results->setObjectName(QStringLiteral("FolderSearchResults"));
    Results->setHeaderLabels({tr("Файл"), tr("Стр."), tr("Фрагмент")});
    Results->setRootIsDecorated(true); // pages under their report
    Results->setUniformRowHeights(true);
    // Only the snippet column uses the bold-hit painter; the file and page columns draw as plain
    // text.
    Results->setItemDelegateForColumn(2, new SnippetDelegate(Results));
    Results->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    Results->header()->setStretchLastSection(true);
    Results->setColumnWidth(0, 220);
    Results->setColumnWidth(1, 50);
    // Enter, Return and F3 in the list are caught by eventFilter and step through pages instead of
    // reaching the tree.
    Results->installEventFilter(this);
    grid->addWidget(Results, 4, 0, 1, 3);
    resize(760, 460);

    connect(browse, &QToolButton::clicked, this, [this] {
        const QString dir =
            QFileDialog::getExistingDirectory(this, tr("Папка с отчётами"), FolderEdit->text());
        if (!dir.isEmpty())
            FolderEdit->setText(dir);
    });
    connect(FindButton, &QPushButton::clicked, this, [this] { startSearch(); });
    // Enter in either box presses the default button: one search, not two.
    connect(Results, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) { openResult(item); });
    // Polls every 50 ms for the find bar's highlight; keepHitInSight gives up after 100 ticks,
    // about five seconds.
    m_sightTimer = new QTimer(this);
    m_sightTimer->setInterval(50);
    connect(m_sightTimer, &QTimer::timeout, this, [this] { keepHitInSight(); });
}

FolderSearchDialog::~FolderSearchDialog()
{
    // Sets the running search's cancel flag and hands its thread to the stopped list, so closing
    // does not wait for the file being read.
    stopWorker();
}

void FolderSearchDialog::attach(TNivoEditPreview *window)
{
    auto *a = new QAction(tr("Найти в папке…"), window);
    a->setObjectName(QStringLiteral("FolderSearchAction"));
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    a->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(a, &QAction::triggered, window, [window] {
        // One dialog per window: the shortcut reuses a dialog that is a direct child, so its
        // folder and results survive being hidden, and creates one only on first use.
        auto *dialog = window->findChild<FolderSearchDialog *>(QString(), Qt::FindDirectChildrenOnly);
        if (!dialog)
            dialog = new FolderSearchDialog(window);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
        dialog->QueryEdit->setFocus(Qt::ShortcutFocusReason);
        // Selecting the old query lets typing replace it at once.
        dialog->QueryEdit->selectAll();
    });
    window->addAction(a);
}

QString FolderSearchDialog::indexLocation()
{
    // The program's one settings file, beside its recent files and places.
    const QString set = QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("qrpview"),
                                  QStringLiteral("qrpview"))
                            .value(QStringLiteral("index/database"))
                            .toString();
    // An empty or absent 'index/database' setting falls back to the store's default location; the
    // value may also be a PostgreSQL URL, which startSearch treats as shared.
    return set.isEmpty() ? IndexStore::defaultLocation() : set;
}

void FolderSearchDialog::showEvent(QShowEvent *e)
{
    // The open report's folder, until the user names another.
    if (FolderEdit->text().isEmpty() && m_window && !m_window->ReportPath.isEmpty())
        FolderEdit->setText(QFileInfo(m_window->ReportPath).absolutePath());
    QDialog::showEvent(e);
}

namespace
{
// Searches told to stop that have not ended yet: they end on their own (their cancel flag
// is set) and nobody waits for them but the program's exit.
QList<QPointer<QThread>> &stoppedWorkers()
{
    // QPointer entries turn null once a stopped thread has deleted itself, so the list never holds
    // a dangling pointer.
    static QList<QPointer<QThread>> workers;
    return workers;
}

// Set when the last search begun has ended (the window's thread only reads and replaces it).
std::shared_future<void> &lastSearchEnded()
{
    // Holds the future of the most recent search; a new search swaps in its own and waits on the
    // old one in its thread.
    static std::shared_future<void> ended;
    return ended;
}
} // namespace

void FolderSearchDialog::stopWorker()
{
    // The flag is shared with the worker and the indexer, which check it and end early.
    if (m_cancel)
        *m_cancel = true;
    m_running = false;
    // The dialog forgets the thread at once, so later calls from it see no running worker.
    QThread *worker = std::exchange(m_thread, nullptr);
    if (!worker)
        return;
    if (worker->isFinished()) {
        // Already ended: it is deleted now, with nothing to wait for.
        delete worker;
        return;
    }
    // A second Enter or the window's closing does not wait for the file being read.
    worker->setParent(nullptr);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // Covers a thread that ended between the check above and the connect, when its finished signal
    // would already have gone out.
    if (worker->isFinished())
        worker->deleteLater(); // ended meanwhile; a second deleteLater is harmless
    QList<QPointer<QThread>> &workers = stoppedWorkers();
    // Drops entries whose threads have already deleted themselves, so the list does not grow with
    // every restart.
    workers.removeAll(nullptr);
    workers.append(worker);
}

int FolderSearchDialog::stoppedSearches()
{
    // Counts only stopped threads that still run; ended or deleted ones add nothing.
    int n = 0;
    for (const QPointer<QThread> &t : std::as_const(stoppedWorkers()))
        n += t && !t->isFinished();
    return n;
}

bool TNivoEditPreview::WaitForBackgroundWork(int timeoutMs)
{
    // One deadline for all threads together, so the whole wait is bounded by timeoutMs rather than
    // timeoutMs per thread.
    QDeadlineTimer deadline(timeoutMs);
    QList<QPointer<QThread>> &workers = stoppedWorkers();
    for (const QPointer<QThread> &t : std::as_const(workers))
        if (t && !t->wait(deadline))
            return false;
    workers.clear();
    return true;
}

void FolderSearchDialog::startSearch()
{
    const QString folder = FolderEdit->text().trimmed();
    const QString query = QueryEdit->text().trimmed();
    // An empty query does nothing: the earlier search and its status stay.
    if (query.isEmpty())
        return;
    // A folder that is missing is only reported; a search already running is not stopped.
    if (folder.isEmpty() || !nativeIsDir(folder)) {
        Status->setText(tr("Нет такой папки: %1").arg(displayPath(folder)));
        return;
    }
    // The old worker is cancelled before the tree is cleared and the counters are zeroed for the
    // new answer.
    stopWorker();
    Results->clear();
    m_shown.clear();
    m_opened = nullptr;
    m_totalPages = 0;
    m_totalAtLeast = false;
    // Every queued call from the worker carries this number; calls from an earlier search carry a
    // smaller one and are ignored.
    const int generation = ++m_generation;
    // A fresh flag per search, so the one set for the stopped worker stays set.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_running = true;
    // Range 0..0 shows a busy bar until the first progress report gives real numbers.
    Progress->setRange(0, 0);
    Progress->show();
    Status->setText(tr("Просмотр папки…"));
    FindButton->setText(tr("Заново"));

    // The index keeps files under their real paths: the folder is looked for by its real path too.
    QByteArray root = nativePath(nativeAbsolutePath(folder));
    // Where the real path cannot be found (empty result), the absolute path is used as it is.
    if (const QByteArray real = canonicalPathBytes(root); !real.isEmpty())
        root = real;
    const QString location = indexLocation();
    // Copies for the thread's lambda; the dialog is reached only through the QPointer, which is
    // checked on the window's thread.
    const std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    QPointer<FolderSearchDialog> self(this);
    // Results and progress travel to the window's thread as queued calls, through an
    // object that outlives the worker (the dialog may be gone meanwhile: each call looks).
    auto *relay = new QObject;
    // Each functor runs on the relay's thread, the window's, at its next event loop turn.
    auto post = [relay](auto f) { QMetaObject::invokeMethod(relay, std::move(f), Qt::QueuedConnection); };
    // One search of the index at a time: a new one waits, in its own thread, for the one
    // stopped before it (it ends within its file's next step) instead of meeting its lock.
    auto ended = std::make_shared<std::promise<void>>();
    // This search's future becomes the one the next search waits for, and 'previous' is the one
    // before; for the first search it is not valid and nothing is waited for.
    const std::shared_future<void> previous = std::exchange(lastSearchEnded(), ended->get_future().share());
    m_thread = QThread::create([=] {
        struct Ended {
            std::shared_ptr<std::promise<void>> promise;
            // Fulfilled on every way out of the thread, early returns and caught exceptions
            // included, so the next search never waits forever.
            ~Ended() { promise->set_value(); }
        } endedOnExit{ended};
        if (previous.valid())
            previous.wait();
        QString errors;
        int failed = 0;
        try {
            // Cancelled while it waited: it ends without posting anything, since a newer
            // generation already owns the dialog.
            if (*cancel)
                return;
            // A shared index (PostgreSQL) is the office's indexer's to write: searched only.
            const bool shared = IndexStore::isPostgresUrl(location);
            // Opened read-only when shared; the second argument passes that choice.
            const std::unique_ptr<IndexStore> store = IndexStore::open(location, shared);
            const auto searchNow = [&] {
                SearchTotal total;
                // Asks for at most MaxResults hits limited to files under root; 'total' receives
                // the full count of matching pages and whether that count is a lower bound.
                QVector<IndexHit> hits = store->search(query, MaxResults, root, &total);
                // The hits are copied into the queued call, so the worker may search again before
                // the window shows them.
                post([self, generation, hits, total] {
                    if (self)
                        self->addHits(generation, hits, total);
                });
            };
            searchNow(); // what the index already holds of the folder, at once
            if (shared) {
                // A shared index is not updated here, so one answer is all there is and the search
                // ends at once.
                post([self, generation] {
                    if (self)
                        self->finished(generation, QString(), 0);
                });
                return;
            }
            ArchiveIndexer indexer;
            // For example, 8 cores give 7 jobs, and one core gives 1.
            indexer.jobs = std::max(1, QThread::idealThreadCount() - 1); // a core stays with the window
            indexer.batchFiles = 50;
            // A raw pointer stays valid because the lambda holds the shared flag for the thread's
            // lifetime.
            indexer.cancel = cancel.get();
            indexer.onError = [&](const QString &message) {
                // Keeps at most 20 error lines, so a folder of broken files does not make a huge
                // tooltip.
                if (errors.count(QLatin1Char('\n')) < 20)
                    errors += message + QLatin1Char('\n');
            };
            indexer.onProgress = [&](const ArchiveIndexer::Progress &p) {
                post([self, generation, p] {
                    if (self)
                        self->progressed(generation, p.filesRead, p.filesToRead);
                });
            };
            // Each commit of the index is followed by a fresh search, so the list grows while
            // files are indexed.
            indexer.onCommitted = [&](const QList<QByteArray> &) { searchNow(); };
            indexer.update(*store, {root});
            failed = indexer.progress().failed;
        } catch (const QueryError &e) {
            // A query the index cannot parse replaces any collected errors with one message.
            errors = tr("Запрос не понят: %1").arg(e.russian());
        } catch (const std::exception &e) {
            errors = QString::fromUtf8(e.what());
        }
        // The closing report, posted after indexing ends or fails; finished then waits for and
        // deletes the thread.
        post([self, generation, errors, failed] {
            if (self)
                self->finished(generation, errors, failed);
        });
    });
    // The relay is deleted once the thread has finished.
    connect(m_thread, &QThread::finished, relay, &QObject::deleteLater);
    m_thread->start(QThread::LowPriority);
}

void FolderSearchDialog::addHits(int generation, const QVector<IndexHit> &hits, const SearchTotal &total)
{
    // Answers from a search that was stopped or replaced are dropped.
    if (generation != m_generation)
        return;
    m_totalPages = total.pages;
    m_totalAtLeast = total.atLeast;
    // Items are kept across answers (the current one and the one opened stay what they are),
    // made for new pages, dropped for pages that no longer match, and put in the answer's order.
    QTreeWidgetItem *current = Results->currentItem();
    QHash<QByteArray, QTreeWidgetItem *> groups, pages;
    // Every item is taken out of the tree but kept, indexed by its key, so reused items keep their
    // identity for current and m_opened.
    while (Results->topLevelItemCount() > 0) {
        QTreeWidgetItem *group = Results->takeTopLevelItem(0);
        groups.insert(group->data(0, KeyRole).toByteArray(), group);
        while (group->childCount() > 0) {
            QTreeWidgetItem *page = group->takeChild(0);
            pages.insert(page->data(0, KeyRole).toByteArray(), page);
        }
    }
    // m_shown is rebuilt from this answer; a page listed twice in the hits is skipped the second
    // time.
    m_shown.clear();
    QVector<QTreeWidgetItem *> order;
    for (const IndexHit &h : hits) {
        // For example, path "a.qrp" and page 12 give the key "a.qrp", '\0', "12"; the '\0' keeps
        // path and number apart.
        const QByteArray key = h.path + '\0' + QByteArray::number(h.page);
        if (m_shown.contains(key))
            continue;
        m_shown.insert(key);
        const QString path = pathFromNative(h.path);
        QTreeWidgetItem *group = groups.value(h.path);
        if (!group) {
            group = new QTreeWidgetItem;
            group->setText(0, displayPath(nativeFileName(path)));
            group->setToolTip(0, displayPath(path));
            group->setData(0, PathRole, path);
            group->setData(0, KeyRole, h.path);
            groups.insert(h.path, group);
        }
        // The report's first hit in this answer, since its children were all detached: it fixes
        // the report's place in the list and fills the report's row from that hit.
        if (group->childCount() == 0) {
            order.append(group);
            // The report's row: its best page, how many of its pages are listed.
            group->setData(0, PageRole, h.page);
            group->setData(0, HitRole, h.hitText);
            group->setText(2, h.snippet);
            group->setToolTip(2, plainSnippet(h.snippet));
        }
        // take() removes the page from the map, so the pages left over at the end are the ones
        // that no longer match.
        QTreeWidgetItem *item = pages.take(key);
        if (!item) {
            item = new QTreeWidgetItem;
            item->setText(1, QString::number(h.page));
            item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            item->setData(0, PathRole, path);
            item->setData(0, PageRole, h.page);
            item->setData(0, KeyRole, key);
        }
        item->setText(2, h.snippet);
        item->setToolTip(2, plainSnippet(h.snippet));
        item->setData(0, HitRole, h.hitText);
        group->addChild(item);
    }
    for (QTreeWidgetItem *group : std::as_const(order)) {
        // Column 1 of a report's row is the count of its listed pages.
        group->setText(1, QString::number(group->childCount()));
        group->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        group->setToolTip(1, tr("Найдено страниц в отчёте: %1").arg(group->childCount()));
        Results->addTopLevelItem(group);
        group->setExpanded(true);
    }
    // Whatever no longer matches goes, and the opened page with it.
    QSet<QTreeWidgetItem *> gone;
    // Leftover pages, and reports left with no pages, are deleted only after a new current item is
    // chosen, so the tree never points at a freed item.
    for (QTreeWidgetItem *item : std::as_const(pages))
        gone.insert(item);
    for (QTreeWidgetItem *group : std::as_const(groups))
        if (group->childCount() == 0)
            gone.insert(group);
    // Clearing m_opened keeps openNext from comparing against a freed item.
    if (gone.contains(m_opened))
        m_opened = nullptr;
    // The user's current row stays if it still matches; otherwise the first page of the first
    // report becomes current.
    if (current && !gone.contains(current))
        Results->setCurrentItem(current);
    else if (Results->topLevelItemCount() > 0)
        Results->setCurrentItem(Results->topLevelItem(0)->child(0));
    qDeleteAll(gone);
}

QString FolderSearchDialog::foundText() const
{
    // The Russian locale groups digits, so 12345 becomes "12 345".
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    QString text = m_totalAtLeast ? tr("Найдено страниц: более %1").arg(ru.toString(m_totalPages))
                                  : tr("Найдено страниц: %1").arg(ru.toString(m_totalPages));
    // For example, 1500 matching pages with 1000 listed add "best 1000 shown"; the note also
    // appears whenever the total is only a lower bound.
    if (m_shown.size() < m_totalPages || m_totalAtLeast)
        text += tr(" (показаны лучшие %1)").arg(ru.toString(qint64(m_shown.size())));
    return text;
}

void FolderSearchDialog::progressed(int generation, int done, int total)
{
    if (generation != m_generation)
        return;
    // The maximum is at least 1, so a total of 0 does not turn the bar back into a busy indicator.
    Progress->setRange(0, std::max(1, total));
    Progress->setValue(done);
    Status->setText(tr("Индексация: %1 из %2 файлов · %3").arg(done).arg(total).arg(foundText()));
}

void FolderSearchDialog::finished(int generation, const QString &errors, int failed)
{
    if (generation != m_generation)
        return;
    if (m_thread) {
        // Comes from the thread's last post, so the wait is short: the thread is returning or has
        // returned.
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    m_running = false;
    Progress->hide();
    FindButton->setText(tr("Найти"));
    QString text = m_totalPages > 0 ? foundText() : tr("Не найдено");
    if (failed)
        text += tr(" · не прочитано файлов: %1").arg(failed);
    // A query or index error replaces the status only when no file failed to read; the whole error
    // text stays in the tooltip.
    if (!errors.isEmpty() && !failed)
        text = errors.trimmed().section(QLatin1Char('\n'), 0, 0);
    Status->setText(text);
    Status->setToolTip(errors.trimmed());
    emit searchFinished();
}

void FolderSearchDialog::openResult(QTreeWidgetItem *item)
{
    // A report's row opens its first page, the best one in the answer.
    if (item && item->childCount() > 0)
        item = item->child(0); // a report's row: its best page
    if (!item || !m_window)
        return;
    Results->setCurrentItem(item);
    // Set before loading, so a failed load still counts as opened for openNext.
    m_opened = item;
    const QString path = item->data(0, PathRole).toString();
    const int page = item->data(0, PageRole).toInt();
    const QString hit = item->data(0, HitRole).toString();
    TNivoEditPreview *w = m_window;
    try {
        // The report is loaded only when a different file is shown, compared by absolute path; a
        // load error is shown and the hit is not sought.
        if (w->ReportPath.isEmpty() || QFileInfo(w->ReportPath).absoluteFilePath() != path)
            w->LoadFile(path);
    } catch (const std::exception &e) {
        QMessageBox::warning(this, windowTitle(), QString::fromUtf8(e.what()));
        return;
    }
    // The find bar lights the hit: it searches from the page shown.
    w->ShowHit(page, hit);
    // The list keeps the keys: Enter and F3 go on from here.
    activateWindow();
    Results->setFocus();
    // The poll restarts from zero for each opened result.
    m_sightTries = 0;
    m_sightTimer->start();
}

void FolderSearchDialog::keepHitInSight()
{
    // The find bar lights the hit a moment after the page shows: wait for it, a few seconds at most.
    if (++m_sightTries > 100 || !m_window || !isVisible()) {
        m_sightTimer->stop();
        return;
    }
    TQRPreviewImage *image = m_window->QRPreview->ImageControl();
    const QVector<QRectF> &lit = image->CurrentHighlights();
    // No highlight yet: the next tick looks again.
    if (lit.isEmpty())
        return;
    m_sightTimer->stop();
    QRect hit;
    const QTransform toImage = image->PageToImage();
    // The union of the lit boxes, mapped from page coordinates to the image widget's pixels.
    for (const QRectF &box : lit)
        hit |= toImage.mapRect(box).toAlignedRect();
    // What of the hit the window shows, on the screen.
    hit &= image->visibleRegion().boundingRect();
    // The hit is scrolled out of view, so the dialog cannot hide it.
    if (hit.isEmpty())
        return;
    // Turned into screen coordinates with 8 px of air on each side, the same coordinates as
    // frameGeometry.
    hit = QRect(image->mapToGlobal(hit.topLeft()), hit.size()).adjusted(-8, -8, 8, 8);
    const QRect frame = frameGeometry();
    // A dialog that does not cover the hit stays where it is.
    if (!frame.intersects(hit))
        return;
    const QScreen *screen = m_window->screen();
    // Without a screen the room is empty, and the first place below is taken as it is.
    const QRect room = screen ? screen->availableGeometry() : QRect();
    // Below the hit, above it, right of it, left of it: the first place where the whole dialog fits.
    const QPoint places[] = {{frame.left(), hit.bottom() + 1},
                             {frame.left(), hit.top() - frame.height()},
                             {hit.right() + 1, frame.top()},
                             {hit.left() - frame.width(), frame.top()}};
    for (const QPoint &p : places) {
        const QRect there(p, frame.size());
        if (room.isEmpty() || room.contains(there)) {
            // Moved by the offset from the frame's corner to p, so the frame's corner lands on p
            // whatever pos() counts from.
            move(pos() + (p - frame.topLeft()));
            return;
        }
    }
    // No room beside it: the screen's corner farthest from the hit.
    const QPoint corner(hit.center().x() < room.center().x() ? room.right() - frame.width() : room.left(),
                        hit.center().y() < room.center().y() ? room.bottom() - frame.height() : room.top());
    move(pos() + (corner - frame.topLeft()));
}

QTreeWidgetItem *FolderSearchDialog::pageAfter(QTreeWidgetItem *item, bool backwards) const
{
    // Pages only: the reports' rows hold them.
    QTreeWidgetItem *group = item->parent() ? item->parent() : item;
    int g = Results->indexOfTopLevelItem(group);
    // From a report's row, the starting row is set so that the first step lands on its first page
    // going forward.
    int row = item->parent() ? group->indexOfChild(item) : (backwards ? 0 : -1);
    for (;;) {
        row += backwards ? -1 : 1;
        if (row >= 0 && row < group->childCount())
            return group->child(row);
        g += backwards ? -1 : 1;
        if (g < 0 || g >= Results->topLevelItemCount())
            return nullptr;
        group = Results->topLevelItem(g);
        // For example, going back from the first page of report 2 reaches the last page of report
        // 1; past either end the result is null.
        row = backwards ? group->childCount() : -1;
    }
}

void FolderSearchDialog::openNext(bool backwards)
{
    QTreeWidgetItem *current = Results->currentItem();
    if (!current) {
        // With no current row, the first report opens; openResult ignores a null item when the
        // list is empty.
        openResult(Results->topLevelItem(0));
        return;
    }
    if (current != m_opened) {
        // A selected row not yet opened is opened first; only a second Enter moves on.
        openResult(current);
        return;
    }
    if (QTreeWidgetItem *next = pageAfter(current, backwards))
        openResult(next);
}

bool FolderSearchDialog::eventFilter(QObject *obj, QEvent *e)
{
    if (obj == Results && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_F3) {
            // Shift+Enter or Shift+F3 goes back.
            openNext(k->modifiers() & Qt::ShiftModifier);
            // Consumed, so the tree's own Enter handling does not open the item a second time.
            return true;
        }
    }
    return QDialog::eventFilter(obj, e);
}
