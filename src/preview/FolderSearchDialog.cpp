#include "FolderSearchDialog.h"

#include "TNivoEditPreview.h"
#include "document/TQRPrinter.h"
#include "index/ArchiveIndexer.h"
#include "index/IndexStore.h"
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
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>

#include <QDeadlineTimer>

#include <exception>
#include <future>
#include <utility>

namespace
{
constexpr int MaxResults = 1000;
enum Roles { PathRole = Qt::UserRole, PageRole, HitRole, KeyRole };

const QChar HitStart(0x02), HitEnd(0x03);
} // namespace

// A hit at the end of a long line is seen in a column of the given width.
QString FolderSearchDialog::aroundHit(const QString &snippet, const QFontMetrics &fm, int width)
{
    const qsizetype hit = snippet.indexOf(HitStart);
    if (hit <= 0)
        return snippet;
    QString before = snippet.left(hit);
    const int room = std::max(width / 4, fm.horizontalAdvance(QStringLiteral("……")));
    if (fm.horizontalAdvance(QString(before).remove(HitEnd)) <= room)
        return snippet;
    // Whole words kept where there are some: cut at a blank.
    const QString ellipsis(QChar(0x2026));
    while (!before.isEmpty() && fm.horizontalAdvance(ellipsis + before) > room)
        before.remove(0, 1);
    const qsizetype blank = before.indexOf(QLatin1Char(' '));
    if (blank >= 0 && blank + 1 < before.size() && blank < before.size() / 2)
        before.remove(0, blank + 1);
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
        initStyleOption(&opt, index);
        const QRect r = opt.rect.adjusted(3, 0, -3, 0);
        const QString raw = FolderSearchDialog::aroundHit(opt.text, QFontMetrics(opt.font), r.width());
        opt.text.clear();
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, p, opt.widget);
        QString html = raw.toHtmlEscaped();
        html.replace(HitStart, QStringLiteral("<b>")).replace(HitEnd, QStringLiteral("</b>"));
        QTextDocument doc;
        doc.setDefaultFont(opt.font);
        doc.setDocumentMargin(0);
        const bool selected = opt.state & QStyle::State_Selected;
        doc.setDefaultStyleSheet(
            QStringLiteral("body { color: %1; }")
                .arg(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text).name()));
        doc.setHtml(QStringLiteral("<body style=\"white-space: pre\">") + html + QStringLiteral("</body>"));
        p->save();
        p->setClipRect(r);
        p->translate(r.left(), r.top() + (r.height() - doc.size().height()) / 2);
        doc.drawContents(p);
        p->restore();
    }
};

QString plainSnippet(QString s)
{
    return s.remove(HitStart).remove(HitEnd);
}
} // namespace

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
    Results->setRootIsDecorated(false);
    Results->setUniformRowHeights(true);
    Results->setItemDelegateForColumn(2, new SnippetDelegate(Results));
    Results->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    Results->header()->setStretchLastSection(true);
    Results->setColumnWidth(0, 220);
    Results->setColumnWidth(1, 50);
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
}

FolderSearchDialog::~FolderSearchDialog()
{
    stopWorker();
}

void FolderSearchDialog::attach(TNivoEditPreview *window)
{
    auto *a = new QAction(tr("Найти в папке…"), window);
    a->setObjectName(QStringLiteral("FolderSearchAction"));
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    a->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(a, &QAction::triggered, window, [window] {
        auto *dialog = window->findChild<FolderSearchDialog *>(QString(), Qt::FindDirectChildrenOnly);
        if (!dialog)
            dialog = new FolderSearchDialog(window);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
        dialog->QueryEdit->setFocus(Qt::ShortcutFocusReason);
        dialog->QueryEdit->selectAll();
    });
    window->addAction(a);
}

QString FolderSearchDialog::indexLocation()
{
    const QString set = QSettings().value(QStringLiteral("index/database")).toString();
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
    static QList<QPointer<QThread>> workers;
    return workers;
}

// Set when the last search begun has ended (the window's thread only reads and replaces it).
std::shared_future<void> &lastSearchEnded()
{
    static std::shared_future<void> ended;
    return ended;
}
} // namespace

void FolderSearchDialog::stopWorker()
{
    if (m_cancel)
        *m_cancel = true;
    m_running = false;
    QThread *worker = std::exchange(m_thread, nullptr);
    if (!worker)
        return;
    if (worker->isFinished()) {
        delete worker;
        return;
    }
    // A second Enter or the window's closing does not wait for the file being read.
    worker->setParent(nullptr);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    if (worker->isFinished())
        worker->deleteLater(); // ended meanwhile; a second deleteLater is harmless
    QList<QPointer<QThread>> &workers = stoppedWorkers();
    workers.removeAll(nullptr);
    workers.append(worker);
}

int FolderSearchDialog::stoppedSearches()
{
    int n = 0;
    for (const QPointer<QThread> &t : std::as_const(stoppedWorkers()))
        n += t && !t->isFinished();
    return n;
}

bool TNivoEditPreview::WaitForBackgroundWork(int timeoutMs)
{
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
    if (query.isEmpty())
        return;
    if (folder.isEmpty() || !nativeIsDir(folder)) {
        Status->setText(tr("Нет такой папки: %1").arg(displayPath(folder)));
        return;
    }
    stopWorker();
    Results->clear();
    m_shown.clear();
    m_opened = nullptr;
    const int generation = ++m_generation;
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_running = true;
    Progress->setRange(0, 0);
    Progress->show();
    Status->setText(tr("Просмотр папки…"));
    FindButton->setText(tr("Заново"));

    const QByteArray root = nativePath(nativeAbsolutePath(folder));
    const QString location = indexLocation();
    const std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    QPointer<FolderSearchDialog> self(this);
    // Results and progress travel to the window's thread as queued calls, through an
    // object that outlives the worker (the dialog may be gone meanwhile: each call looks).
    auto *relay = new QObject;
    auto post = [relay](auto f) { QMetaObject::invokeMethod(relay, std::move(f), Qt::QueuedConnection); };
    // One search of the index at a time: a new one waits, in its own thread, for the one
    // stopped before it (it ends within its file's next step) instead of meeting its lock.
    auto ended = std::make_shared<std::promise<void>>();
    const std::shared_future<void> previous = std::exchange(lastSearchEnded(), ended->get_future().share());
    m_thread = QThread::create([=] {
        struct Ended {
            std::shared_ptr<std::promise<void>> promise;
            ~Ended() { promise->set_value(); }
        } endedOnExit{ended};
        if (previous.valid())
            previous.wait();
        QString errors;
        int failed = 0;
        try {
            if (*cancel)
                return;
            const std::unique_ptr<IndexStore> store = IndexStore::open(location, false);
            const auto searchNow = [&] {
                QVector<IndexHit> hits = store->search(query, MaxResults, root);
                post([self, generation, hits] {
                    if (self)
                        self->addHits(generation, hits);
                });
            };
            searchNow(); // what the index already holds of the folder, at once
            ArchiveIndexer indexer;
            indexer.jobs = std::max(1, QThread::idealThreadCount() - 1); // a core stays with the window
            indexer.batchFiles = 50;
            indexer.cancel = cancel.get();
            indexer.onError = [&](const QString &message) {
                if (errors.count(QLatin1Char('\n')) < 20)
                    errors += message + QLatin1Char('\n');
            };
            indexer.onProgress = [&](const ArchiveIndexer::Progress &p) {
                post([self, generation, p] {
                    if (self)
                        self->progressed(generation, p.filesRead, p.filesToRead);
                });
            };
            indexer.onCommitted = [&](const QList<QByteArray> &) { searchNow(); };
            indexer.update(*store, {root});
            failed = indexer.progress().failed;
        } catch (const QueryError &e) {
            errors = tr("Запрос не понят: %1").arg(e.message());
        } catch (const std::exception &e) {
            errors = QString::fromUtf8(e.what());
        }
        post([self, generation, errors, failed] {
            if (self)
                self->finished(generation, errors, failed);
        });
    });
    connect(m_thread, &QThread::finished, relay, &QObject::deleteLater);
    m_thread->start(QThread::LowPriority);
}

void FolderSearchDialog::addHits(int generation, const QVector<IndexHit> &hits)
{
    if (generation != m_generation)
        return;
    // Each answer is the whole index as it stands: pages of files read again that no
    // longer match leave the list, new ones join it at the end (the rest stay put).
    QSet<QByteArray> now;
    for (const IndexHit &h : hits)
        now.insert(h.path + '\0' + QByteArray::number(h.page));
    for (int i = Results->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem *item = Results->topLevelItem(i);
        const QByteArray key = item->data(0, KeyRole).toByteArray();
        if (!now.contains(key)) {
            m_shown.remove(key);
            if (item == m_opened)
                m_opened = nullptr;
            delete item;
        }
    }
    const bool wasEmpty = Results->topLevelItemCount() == 0;
    for (const IndexHit &h : hits) {
        const QByteArray key = h.path + '\0' + QByteArray::number(h.page);
        if (m_shown.contains(key) || Results->topLevelItemCount() >= MaxResults)
            continue;
        m_shown.insert(key);
        const QString path = pathFromNative(h.path);
        auto *item = new QTreeWidgetItem(Results);
        item->setText(0, displayPath(nativeFileName(path)));
        item->setToolTip(0, displayPath(path));
        item->setText(1, QString::number(h.page));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(2, h.snippet);
        item->setToolTip(2, plainSnippet(h.snippet));
        item->setData(0, PathRole, path);
        item->setData(0, PageRole, h.page);
        item->setData(0, HitRole, h.hitText);
        item->setData(0, KeyRole, key);
    }
    if (wasEmpty && Results->topLevelItemCount() > 0)
        Results->setCurrentItem(Results->topLevelItem(0));
}

void FolderSearchDialog::progressed(int generation, int done, int total)
{
    if (generation != m_generation)
        return;
    Progress->setRange(0, std::max(1, total));
    Progress->setValue(done);
    Status->setText(tr("Индексация: %1 из %2 файлов · найдено страниц: %3")
                        .arg(done)
                        .arg(total)
                        .arg(Results->topLevelItemCount()));
}

void FolderSearchDialog::finished(int generation, const QString &errors, int failed)
{
    if (generation != m_generation)
        return;
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    m_running = false;
    Progress->hide();
    FindButton->setText(tr("Найти"));
    const int found = Results->topLevelItemCount();
    QString text = found ? tr("Найдено страниц: %1").arg(found) : tr("Не найдено");
    if (failed)
        text += tr(" · не прочитано файлов: %1").arg(failed);
    if (!errors.isEmpty() && !failed)
        text = errors.trimmed().section(QLatin1Char('\n'), 0, 0);
    Status->setText(text);
    Status->setToolTip(errors.trimmed());
    emit searchFinished();
}

void FolderSearchDialog::openResult(QTreeWidgetItem *item)
{
    if (!item || !m_window)
        return;
    Results->setCurrentItem(item);
    m_opened = item;
    const QString path = item->data(0, PathRole).toString();
    const int page = item->data(0, PageRole).toInt();
    const QString hit = item->data(0, HitRole).toString();
    TNivoEditPreview *w = m_window;
    try {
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
}

void FolderSearchDialog::openNext(bool backwards)
{
    QTreeWidgetItem *current = Results->currentItem();
    if (!current) {
        openResult(Results->topLevelItem(0));
        return;
    }
    if (current != m_opened) {
        openResult(current);
        return;
    }
    const int row = Results->indexOfTopLevelItem(current) + (backwards ? -1 : 1);
    if (row >= 0 && row < Results->topLevelItemCount())
        openResult(Results->topLevelItem(row));
}

bool FolderSearchDialog::eventFilter(QObject *obj, QEvent *e)
{
    if (obj == Results && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_F3) {
            openNext(k->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    return QDialog::eventFilter(obj, e);
}
