/*
 * Shows a vertical list of page thumbnails beside the page view. ThumbnailModel supplies only a
 * row count and labels; ThumbnailDelegate asks the PageRenderer to paint each row's page as it is
 * drawn. sync keeps the rows, thumbnail size and current row in step with the document, and
 * keepInView tells the renderer which pages to keep. The sidebar emits pageChosen with false when
 * the user moves the current row and with true on activation or Enter; m_syncing silences the
 * first kind while sync moves the row itself.
 */
#include "PageSidebar.h"

#include "document/PageRenderer.h"
#include "document/TQRPrinter.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <cmath>

// One row per page; nothing is read until a thumbnail is painted.
class ThumbnailModel : public QAbstractListModel
{
    // Translations are looked up under the PageSidebar context.
    Q_DECLARE_TR_FUNCTIONS(PageSidebar)

public:
    using QAbstractListModel::QAbstractListModel;
    int count = 0;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // A flat list: child rows never exist.
        return parent.isValid() ? 0 : count;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        // The label is the 1-based page number.
        if (role == Qt::DisplayRole)
            return QString::number(index.row() + 1);
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
            return tr("Страница %1").arg(index.row() + 1);
        return QVariant();
    }
    // A reset makes the view drop every row and ask again, so thumbnails repaint for the new
    // count.
    void reset(int n)
    {
        beginResetModel();
        count = n;
        endResetModel();
    }
};

namespace
{

// Pixels of space around each thumbnail inside its row.
constexpr int Margin = 6;

class ThumbnailDelegate : public QStyledItemDelegate
{
public:
    explicit ThumbnailDelegate(PageSidebar *bar) : QStyledItemDelegate(bar), m_bar(bar) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        const QSize t = m_bar->thumbnailSize();
        // The thumbnail, the margins, one line for the page number and 2 px more; for example,
        // 100x141 with a 16 px font gives 112x171.
        return QSize(t.width() + 2 * Margin, t.height() + 2 * Margin + option.fontMetrics.height() + 2);
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QSize t = m_bar->thumbnailSize();
        // No pages means an empty thumbnail size, and the rows paint nothing.
        if (t.isEmpty())
            return;
        const QRect r = option.rect;
        const bool current = option.state & QStyle::State_Selected;
        if (current) {
            QColor mark = option.palette.color(QPalette::Highlight);
            p->fillRect(r.adjusted(2, 2, -2, -2), mark);
        }
        // Centred across the row, Margin below its top.
        const QPoint at(r.left() + (r.width() - t.width()) / 2, r.top() + Margin);
        p->save();
        p->translate(at);
        const QRect whole(QPoint(0, 0), t);
        // Rows are 0-based and pages 1-based.
        m_bar->renderer()->paint(*p, index.row() + 1, t, whole, PageRenderer::Thumbnail);
        p->setPen(QColor(90, 90, 90));
        p->setBrush(Qt::NoBrush);
        // A thin frame with 2 px dark strips along the right and bottom edges.
        p->drawRect(0, 0, t.width() - 3, t.height() - 3);
        p->fillRect(QRect(t.width() - 2, 2, 2, t.height() - 2), QColor(60, 60, 60));
        p->fillRect(QRect(2, t.height() - 2, t.width() - 2, 2), QColor(60, 60, 60));
        p->restore();
        if (option.state & QStyle::State_HasFocus) {
            p->setPen(QPen(option.palette.color(current ? QPalette::HighlightedText : QPalette::Highlight), 1,
                           Qt::DotLine));
            p->drawRect(r.adjusted(1, 1, -2, -2));
        }
        p->setPen(option.palette.color(current ? QPalette::HighlightedText : QPalette::Text));
        // The number fills the space between the thumbnail and the row's bottom.
        p->drawText(QRect(r.left(), at.y() + t.height(), r.width(), r.bottom() - at.y() - t.height()),
                    Qt::AlignCenter, index.data().toString());
    }

private:
    PageSidebar *m_bar;
};

} // namespace

PageSidebar::PageSidebar(QWidget *parent)
    : QListView(parent), m_renderer(new PageRenderer(this)), m_model(new ThumbnailModel(this))
{
    setObjectName(QStringLiteral("PageSidebar"));
    // The renderer's limit, set once.
    m_renderer->setBudget(Budget);
    setModel(m_model);
    setItemDelegate(new ThumbnailDelegate(this));
    setUniformItemSizes(true); // thousands of rows without asking each one its size
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    // Wide enough for a thumbnail, its margins and the scroll bar; the sidebar may grow at most 40
    // px past that.
    setMinimumWidth(ThumbnailWidth + 2 * Margin + verticalScrollBar()->sizeHint().width() + 4);
    setMaximumWidth(minimumWidth() + 40);
    connect(m_renderer, &PageRenderer::drawn, this,
            [this](int page) { viewport()->update(visualRect(m_model->index(page - 1))); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { keepInView(); });
    // Moves made by sync are not reported back as the user's choice.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &index) {
        if (!m_syncing && index.isValid())
            emit pageChosen(index.row() + 1, false);
    });
    connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex &index) {
        if (index.isValid())
            emit pageChosen(index.row() + 1, true);
    });
}

PageSidebar::~PageSidebar() = default;

void PageSidebar::setDocument(TQRPrinter *document)
{
    // The same document keeps the renderer and its pages as they are.
    if (document == m_document)
        return;
    m_document = document;
    m_renderer->setDocument(document);
}

void PageSidebar::sync(int page)
{
    const int total = m_document ? m_document->PageTotal() : 0;
    QSize thumbnail;
    if (total > 0) {
        // The document's paper, as the page view shows it.
        const double w = double(m_document->XSize(m_document->SheetWidth()));
        const double h = double(m_document->YSize(m_document->SheetLength()));
        // Height over width, limited to 0.2..5; unknown sizes give 1.414, an A4 portrait, so width
        // 100 gives height 141.
        const double ratio = w > 0 && h > 0 ? std::clamp(h / w, 0.2, 5.0) : 1.414;
        thumbnail = QSize(ThumbnailWidth, int(std::lround(ThumbnailWidth * ratio)));
    }
    // The model is reset only when the page count or thumbnail size changes, so the row layout is
    // rebuilt only then.
    if (total != m_model->count || thumbnail != m_thumbnail) {
        m_thumbnail = thumbnail;
        m_model->reset(total);
    }
    if (page >= 1 && page <= total) {
        // Suppresses pageChosen while the window itself moves the current row.
        m_syncing = true;
        const QModelIndex index = m_model->index(page - 1);
        setCurrentIndex(index);
        scrollTo(index, QAbstractItemView::EnsureVisible);
        m_syncing = false;
    }
    viewport()->update(); // another report may stand under the same numbers
    keepInView();
}

std::pair<int, int> PageSidebar::pagesInView() const
{
    // An empty list gives a range with no pages, which keepInView turns into only the padding
    // pages.
    if (m_model->count == 0)
        return {0, -1};
    const QRect area = viewport()->rect();
    QModelIndex first = indexAt(QPoint(area.center().x(), area.top()));
    QModelIndex last = indexAt(QPoint(area.center().x(), area.bottom()));
    const int from = first.isValid() ? first.row() + 1 : 1;
    // A point at the bottom that hits no row, in a list shorter than the view, means the view
    // reaches the last page.
    const int to = last.isValid() ? last.row() + 1 : m_model->count;
    return {from, to};
}

void PageSidebar::keepInView()
{
    // Thumbnails scrolled past are not drawn; the ones just below come next.
    const auto [from, to] = pagesInView();
    QSet<int> keep;
    // Two pages of padding on each side; for example, pages 10 to 14 in view keep 8 to 16.
    for (int page = from - 2; page <= to + 2; ++page)
        keep.insert(page);
    m_renderer->keepOnly(keep, m_thumbnail);
}

void PageSidebar::keyPressEvent(QKeyEvent *e)
{
    // Enter goes to the page under the mark, also when it is the page shown.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        emit pageChosen(currentIndex().row() + 1, true);
        return;
    }
    QListView::keyPressEvent(e);
}
