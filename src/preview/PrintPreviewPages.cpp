/*
 * Shows a report as a vertical column of sheets in a scroll area, with the zoom held as pixels per
 * millimetre of paper; each page takes one slot of sheet height plus Gap. A PageRenderer draws
 * page images within a memory budget and signals drawn, which repaints that sheet if it is on
 * screen. Zoom changes go through setZoom and then layoutSheets, which resets the scroll ranges,
 * drops renderer requests and scrolls back to the current page. Scrolling updates m_current
 * through followScroll, and m_fit remembers a fit mode so that a resize applies it again.
 */
#include "PrintPreviewPages.h"

#include "document/PageRenderer.h"
#include "document/TQRPrinter.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
// The images of a print preview: a few screens of pages, not the report.
constexpr qint64 PreviewBudget = 96LL << 20;
// zoomIn multiplies by this factor and zoomOut divides by it, so one step in and one out return to
// the same zoom unless a clamp in setZoom cut the first step.
constexpr double ZoomStep = 1.2;
} // namespace

PrintPreviewPages::PrintPreviewPages(TQRPrinter *document, const QSizeF &paper, const QRectF &printable,
                                     QWidget *parent)
    : QAbstractScrollArea(parent), m_document(document), m_renderer(new PageRenderer(this)), m_paper(paper),
      m_printable(printable)
{
    m_renderer->setDocument(document);
    m_renderer->setBudget(PreviewBudget);
    // The viewport is the connection's context, so the lambda is dropped when the viewport is
    // destroyed.
    connect(m_renderer, &PageRenderer::drawn, viewport(), [this](int page) {
        const QRect sheet = sheetRect(page);
        // A page drawn off screen causes no repaint; it is shown at the next paint that covers it.
        if (sheet.intersects(viewport()->rect()))
            viewport()->update(sheet);
    });
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setSingleStep(40);
}

PrintPreviewPages::~PrintPreviewPages() = default;

int PrintPreviewPages::pageCount() const
{
    // Without a document there are zero pages, and every layout and paint below treats that as
    // empty.
    return m_document ? m_document->PageTotal() : 0;
}

QSize PrintPreviewPages::sheetSize() const
{
    // Sheets never shrink below 8 px: a 210 mm wide sheet at 0.01 px/mm rounds to 2 and is raised
    // to 8.
    return QSize(std::max(8, int(std::lround(m_paper.width() * m_zoom))),
                 std::max(8, int(std::lround(m_paper.height() * m_zoom))));
}

QSize PrintPreviewPages::printSize() const
{
    // The printable area has a floor of 4 px, half the sheet's floor, so it stays inside even the
    // smallest sheet.
    return QSize(std::max(4, int(std::lround(m_printable.width() * m_zoom))),
                 std::max(4, int(std::lround(m_printable.height() * m_zoom))));
}

QRect PrintPreviewPages::sheetRect(int page) const
{
    const QSize sheet = sheetSize();
    // A sheet narrower than the viewport is centred; a wider one starts at Gap and moves with the
    // horizontal scroll bar.
    const int left =
        std::max(Gap, (viewport()->width() - sheet.width()) / 2) - horizontalScrollBar()->value();
    // This is computed in 64 bits because page times slot can pass the int range. It is then
    // clamped to half that range so QRect's own sums of top and height cannot overflow.
    const qint64 top = Gap + qint64(page - 1) * (sheet.height() + Gap) - verticalScrollBar()->value();
    return QRect(QPoint(left, int(std::clamp<qint64>(top, INT_MIN / 2, INT_MAX / 2))), sheet);
}

void PrintPreviewPages::setZoom(double pixelsPerMm)
{
    // The sheets of a long report stay within what a scroll bar can count.
    const int pages = std::max(1, pageCount());
    // This is the largest zoom at which all the pages, each a sheet plus Gap, stay under
    // INT_MAX/2. For 10000 pages of 297 mm it is (107374 − Gap) / 297, about 361 px/mm.
    const double fits = (double(INT_MAX) / 2 / pages - Gap) / std::max(1.0, m_paper.height());
    // Raising the upper bound to at least MinZoom keeps std::clamp's bounds in order even when
    // fits is tiny.
    const double zoom = std::clamp(pixelsPerMm, MinZoom, std::max(MinZoom, std::min(MaxZoom, fits)));
    // Any explicit zoom ends a fit mode; fitInView and fitToWidth set their own mode again after
    // this call returns.
    m_fit = Fit::None;
    if (zoom == m_zoom)
        return;
    m_zoom = zoom;
    // Relaying out at the current page keeps that page at the top of the view across the zoom
    // change.
    layoutSheets(m_current);
}

void PrintPreviewPages::fitInView()
{
    // The room left inside a Gap on every side; the smaller of the two ratios makes the whole
    // sheet fit.
    const QSize room = viewport()->size() - QSize(2 * Gap, 2 * Gap);
    setZoom(std::min(room.width() / m_paper.width(), room.height() / m_paper.height()));
    m_fit = Fit::Page;
}

void PrintPreviewPages::fitToWidth()
{
    // The vertical scroll bar is there for any report of more than one page.
    const int bar =
        verticalScrollBar()->isVisible() || pageCount() <= 1 ? 0 : verticalScrollBar()->sizeHint().width();
    setZoom((viewport()->width() - bar - 2 * Gap) / m_paper.width());
    m_fit = Fit::Width;
}

void PrintPreviewPages::zoomIn()
{
    setZoom(m_zoom * ZoomStep);
}

void PrintPreviewPages::zoomOut()
{
    setZoom(m_zoom / ZoomStep);
}

void PrintPreviewPages::setCurrentPage(int page)
{
    // With no pages there is nothing to scroll to and no page is signalled.
    const int total = pageCount();
    if (total <= 0)
        return;
    page = std::clamp(page, 1, total);
    // Setting the value calls scrollContentsBy, and so followScroll, before the check below. That
    // check then sets the requested page even where the bar's maximum stops short of putting a
    // late page at the top.
    verticalScrollBar()->setValue(int(qint64(page - 1) * (sheetSize().height() + Gap)));
    if (page != m_current) {
        m_current = page;
        emit currentPageChanged(page);
    }
}

void PrintPreviewPages::layoutSheets(int keepPage)
{
    const QSize sheet = sheetSize();
    // The total height is Gap plus one slot per page, counted in 64 bits and clamped to int only
    // when it is given to the scroll bar.
    const qint64 height = Gap + qint64(std::max(0, pageCount())) * (sheet.height() + Gap);
    const int width = sheet.width() + 2 * Gap;
    verticalScrollBar()->setRange(0, int(std::clamp<qint64>(height - viewport()->height(), 0, INT_MAX)));
    verticalScrollBar()->setPageStep(viewport()->height());
    // The horizontal range is non-zero only when the sheet plus a Gap on each side is wider than
    // the viewport.
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    // What was asked for at the zoom left is no longer wanted.
    m_renderer->keepOnly({}, printSize());
    // A keepPage below 1 relayouts without moving the scroll position.
    if (keepPage >= 1)
        setCurrentPage(keepPage);
    viewport()->update();
}

void PrintPreviewPages::followScroll()
{
    const int slot = sheetSize().height() + Gap;
    // The page at the top of the view, once half of it or half the view is passed.
    const qint64 at = qint64(verticalScrollBar()->value()) + std::min(viewport()->height(), slot) / 2;
    // The page is clamped so a scroll past the last slot still names a real page, and an empty
    // report names page 1.
    const int page = std::clamp(int(at / slot) + 1, 1, std::max(1, pageCount()));
    if (page != m_current) {
        m_current = page;
        emit currentPageChanged(page);
    }
}

// The offsets are ignored: sheet positions are recomputed from the scroll values at paint, so the
// whole viewport is redrawn instead of shifting pixels.
void PrintPreviewPages::scrollContentsBy(int, int)
{
    followScroll();
    viewport()->update();
}

void PrintPreviewPages::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    // The mode is copied because setZoom, called by both fit methods, resets m_fit to None before
    // they restore it.
    const Fit fit = m_fit;
    if (fit == Fit::Page)
        fitInView();
    else if (fit == Fit::Width)
        fitToWidth();
    else
        layoutSheets(m_current);
}

void PrintPreviewPages::paintEvent(QPaintEvent *e)
{
    QPainter p(viewport());
    const int total = pageCount();
    // The painter is already open on the viewport, so an empty report just shows the filled dark
    // background.
    if (total <= 0)
        return;
    const QSize sheet = sheetSize();
    const QSize print = printSize();
    const QPoint inset(int(std::lround(m_printable.left() * m_zoom)),
                       int(std::lround(m_printable.top() * m_zoom)));
    const int slot = sheet.height() + Gap;
    const qint64 top = verticalScrollBar()->value();
    // The first page drawn is the one whose slot holds the top of the view, so pages above are
    // skipped without computing their rectangles.
    const int first = std::clamp(int(std::max<qint64>(0, top - Gap) / slot) + 1, 1, total);
    QSet<int> shown;
    for (int page = first; page <= total; ++page) {
        const QRect r = sheetRect(page);
        // Sheets go downward, so the first one below the exposed rect ends the loop.
        if (r.top() > e->rect().bottom())
            break;
        if (!r.intersects(e->rect()))
            continue;
        shown.insert(page);
        // A shadow 2 px down and right at alpha 90 is painted before the white sheet covers most
        // of it.
        p.fillRect(r.translated(2, 2), QColor(0, 0, 0, 90));
        p.fillRect(r, Qt::white);
        const QPoint origin = r.topLeft() + inset;
        // The exposed area is moved into the page's printable coordinates and cut to the print
        // size. A sheet exposed only in its margins therefore asks the renderer for nothing.
        const QRect area = e->rect().translated(-origin).intersected(QRect(QPoint(0, 0), print));
        if (area.isEmpty())
            continue;
        p.save();
        p.translate(origin);
        p.setClipRect(area);
        // The painter is translated and clipped so the renderer draws in page coordinates, and
        // restore() undoes both before the next sheet.
        m_renderer->paint(p, page, print, area, PageRenderer::Visible);
        p.restore();
    }
    // Pages scrolled past are not drawn any more.
    if (e->rect() == viewport()->rect())
        m_renderer->keepOnly(shown, print);
}

void PrintPreviewPages::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_PageDown:
        // setCurrentPage clamps, so Page Down on the last page stays there.
        setCurrentPage(m_current + 1);
        return;
    case Qt::Key_PageUp:
        setCurrentPage(m_current - 1);
        return;
    case Qt::Key_Home:
        setCurrentPage(1);
        return;
    case Qt::Key_End:
        // With no pages this passes 0, which setCurrentPage ignores.
        setCurrentPage(pageCount());
        return;
    case Qt::Key_Plus:
    // Equal zooms in too, so the key that carries + on layouts such as US works without Shift.
    case Qt::Key_Equal:
        zoomIn();
        return;
    case Qt::Key_Minus:
        zoomOut();
        return;
    default:
        QAbstractScrollArea::keyPressEvent(e);
    }
}

void PrintPreviewPages::wheelEvent(QWheelEvent *e)
{
    if (e->modifiers() & Qt::ControlModifier) {
        // One zoom step is taken per event whatever the size of the delta, and a zero delta does
        // nothing.
        const int steps = e->angleDelta().y();
        if (steps > 0)
            zoomIn();
        else if (steps < 0)
            zoomOut();
        // The Ctrl+wheel event is accepted so the scroll area does not scroll as well.
        e->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(e);
}
