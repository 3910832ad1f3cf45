/*
 * Shows report pages in a scroll area: one page as a child image widget, or, with continuous
 * pages, a tall strip where every laid-out page has a slot and the others are painted around the
 * image. TQRPreviewStrip is the scrolled canvas: it paints the other slots and passes presses on
 * them to the page image. A PageRenderer draws pages in the background, its drawn signal repaints
 * the image or one slot, and scheduleDrawing keeps only the jobs near the view. layoutStrip sets
 * m_firstSlot, m_slotCount and m_stripLeft, which PageRect, pageAt, PagesInView and paintStrip all
 * read; while m_placing is set, scrolling done by the layout itself never picks a new page.
 */
#include "preview/TQRPreview.h"

#include "PrintProgressWindow.h"
#include "document/PageRenderer.h"
#include "document/QRMessage.h"
#include "document/TQRPrinter.h"
#include "metafile/Metafile.h"
#include "metafile/MetafilePlayer.h"
#include "platform/Errors.h"
#include "platform/RoundHalfEven.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// Letter at one pixel per millimetre: the size shown without a document.
constexpr long double LetterWidth = 215.9L;
constexpr long double LetterLength = 279.4L;

// The widest a scrolled area can be laid out (a widget's size limit, with room to spare).
constexpr int MaxStripHeight = 16'000'000;

// Goes to the ErrorDisplay callback when one is set, otherwise to Qt's warning log.
void reportError(const QString &text)
{
    if (TQRPreview::ErrorDisplay)
        TQRPreview::ErrorDisplay(text);
    else
        qWarning("%s", qPrintable(text));
}

} // namespace

// ---------------------------------------------------------------- TQRPreview

// The scrolled area: holds the page image; with continuous pages it paints the others.
class TQRPreviewStrip : public QWidget
{
public:
    // Keeps the preview that owns it as its parent; it reads the preview's layout state directly
    // and owns nothing itself.
    explicit TQRPreviewStrip(TQRPreview *preview) : m_preview(preview) {}

protected:
    void paintEvent(QPaintEvent *e) override
    {
        // With a single page the image child shows everything, so the canvas paints nothing of its
        // own.
        if (!m_preview->m_continuous)
            return;
        QPainter p(this);
        m_preview->paintStrip(p, e->rect());
    }
    // A press on another page makes it the page shown, and the drag that follows selects
    // its text as on the page shown.
    void mousePressEvent(QMouseEvent *e) override
    {
        // A press on the page image itself reaches the image first; here only presses on other
        // slots (continuous mode) or gaps arrive, and pageAt gives 0 for a gap, leaving those to
        // QWidget.
        const int page =
            m_preview->m_continuous && !m_sending ? m_preview->pageAt(e->position().toPoint()) : 0;
        if (page <= 0)
            return QWidget::mousePressEvent(e);
        m_preview->showPageInView(page);
        m_forward = true;
        forward(e);
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (m_forward)
            forward(e);
        else
            QWidget::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (!m_forward)
            return QWidget::mouseReleaseEvent(e);
        forward(e);
        // A release that comes back from the image during a send leaves m_forward set, and the
        // outer call clears it once its send returns.
        if (!m_sending)
            m_forward = false;
    }

private:
    // Re-sends the event in the image's coordinates. m_sending marks the nested send, so an event
    // the image ignores and passes back up to the strip is not sent to it again.
    void forward(QMouseEvent *e)
    {
        if (m_sending) {
            e->ignore(); // the page image left it to its parent: this is not for it again
            return;
        }
        QWidget *image = m_preview->m_image;
        QMouseEvent moved(e->type(), image->mapFrom(this, e->position()), e->globalPosition(), e->button(),
                          e->buttons(), e->modifiers());
        m_sending = true;
        QCoreApplication::sendEvent(image, &moved);
        m_sending = false;
    }

    TQRPreview *m_preview;
    bool m_forward = false;
    bool m_sending = false;
};

TQRPreview::TQRPreview(QWidget *parent) : QScrollArea(parent)
{
    // The documents shown here print with the progress window.
    installPrintProgressWindow();
    // The renderer comes first because the image is handed it right after it is made.
    m_renderer = new PageRenderer(this);
    m_canvas = new TQRPreviewStrip(this);
    m_canvas->setObjectName(QStringLiteral("QRPreviewCanvas"));
    m_image = new TQRPreviewImage(m_canvas);
    m_image->SetRenderer(m_renderer);
    // When the current page finishes drawing, the image repaints; in continuous mode any other
    // page repaints only its slot, and a page outside the laid-out slots gets an empty rect.
    connect(m_renderer, &PageRenderer::drawn, this, [this](int page) {
        if (page == m_image->PageNumber())
            m_image->update();
        else if (m_continuous)
            m_canvas->update(PageRect(page));
    });
    // Scrolling continuous pages picks the page in view, except while the layout itself moves the
    // bar (m_placing).
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_continuous && !m_placing)
            followScroll();
    });
    m_image->move(0, 0);
    m_canvas->resize(m_image->size());
    setWidget(m_canvas);
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    horizontalScrollBar()->setTracking(true);
    verticalScrollBar()->setTracking(true);
    OnResize = [this](QObject *sender) { AutoZoomOnResize(sender); };
    // On every page change the cached page text is reset and marked unread, the selection goes,
    // and the drawing jobs are narrowed to the new page; SelectionChanged is sent only if
    // something was selected before.
    m_image->OnPageChanged = [this] {
        m_pageText = PageText();
        m_pageTextRead = false;
        const bool hadSelection = !m_selectedRuns.isEmpty();
        m_selectedRuns.clear();
        scheduleDrawing();
        emit PageImageChanged();
        if (hadSelection)
            emit SelectionChanged();
    };
    // The band arrives in image pixels and is mapped back to page units; a transform that cannot
    // be inverted, as for an image of no size, selects nothing.
    m_image->OnBandSelected = [this](const QRect &band) {
        bool invertible = false;
        const QTransform toPage = m_image->PageToImage().inverted(&invertible);
        if (invertible)
            SelectArea(toPage.mapRect(QRectF(band)));
    };
    resize(250, 250);
}

TQRPreview::~TQRPreview()
{
    // Detaches the document, so it is no longer marked as in preview or pointing at this control.
    SetDocument(nullptr);
}

void TQRPreview::SetDocument(TQRPrinter *doc)
{
    // The old document is detached only if it still names this preview as its view, so one already
    // handed to another view is left alone.
    if (m_document && m_document->ViewControl() == this) {
        TQRPrinter *old = m_document;
        old->SetInPreview(false);
        old->SetViewControl(nullptr);
    }
    m_document = doc;
    m_renderer->setDocument(doc);
    m_image->SetDocument(doc);
    if (doc) {
        doc->SetViewControl(this);
        doc->SetInPreview(true);
    }
    // Both calls are needed: SetPageNumber returns early when there is no document or page 1 is
    // already drawn, so the image is also set to page 1 directly.
    SetPageNumber(1);
    m_image->SetPageNumber(1);
    update();
    m_image->Events = Events;
}

void TQRPreview::SetPageNumber(int n)
{
    if (m_continuous && n >= 1 && m_document && n <= m_document->PageTotal()) {
        // The page comes into view at its top, also the page in view already.
        const bool laidOut = n >= m_firstSlot && n < m_firstSlot + m_slotCount;
        if (laidOut)
            m_image->move(m_stripLeft, slotTop(n));
        if (n != m_pageNumber || !m_image->HasImage()) {
            m_pageNumber = n;
            m_image->SetPageNumber(n);
        }
        if (!laidOut)
            layoutStrip(false);
        m_canvas->update();
        scrollToPage(n);
        scheduleDrawing();
        return;
    }
    // In single-page mode nothing happens for the page already drawn or for a page outside
    // 1..PageTotal; a new page opens at its top left.
    if ((n == m_pageNumber && m_image->HasImage()) || n <= 0 || !m_document || n > m_document->PageTotal())
        return;
    m_image->SetPageNumber(n);
    m_pageNumber = n;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

void TQRPreview::SetZoom(int z)
{
    // Zooms outside 2..2000 percent are ignored and leave the mode as it was; any accepted zoom
    // turns fit modes off.
    if (z < 2 || z > 2000)
        return;
    m_zoomMode = zsOther;
    m_zoom = z;
    UpdateImage();
}

QSize TQRPreview::pageImageSize() const
{
    int w, h;
    if (m_document) {
        // Every size, with or without a document, gets 4 pixels more each way.
        w = m_document->XSize(static_cast<long double>(m_document->SheetWidth()) * m_zoom / 100) + 4;
        h = m_document->YSize(static_cast<long double>(m_document->SheetLength()) * m_zoom / 100) + 4;
    } else {
        // Without a document at 100%, 215.9 rounds to 216 and 279.4 to 279, giving an image of 220
        // by 283.
        w = roundHalfEvenToInt(LetterWidth * m_zoom / 100) + 4;
        h = roundHalfEvenToInt(LetterLength * m_zoom / 100) + 4;
    }
    return QSize(std::max(w, 0), std::max(h, 0));
}

void TQRPreview::UpdateImage()
{
    if (m_continuous) {
        layoutStrip(true); // the view stays on the page and the place it shows
        return;
    }
    const QSize size = pageImageSize();
    const int w = size.width(), h = size.height();
    // An image smaller than the control is centred: with a control 500 wide and an image 220 wide,
    // left is 140.
    const int left = w < width() ? (width() - w) / 2 : 0;
    const int top = h < height() ? (height() - h) / 2 : 0;
    m_image->setGeometry(left, top, w, h);
    // The scrolled area ends where the image ends, as a scroll box's range does.
    m_canvas->resize(left + w, top + h);
    scheduleDrawing();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void TQRPreview::ZoomToFit()
{
    long double pageW = LetterWidth, pageH = LetterLength;
    if (m_document) {
        pageW = m_document->XSize(m_document->SheetWidth());
        pageH = m_document->YSize(m_document->SheetLength());
    }
    // A paper of no pixels has no fitting zoom: the zoom stays.
    if (pageW > 0 && pageH > 0) {
        // Each zoom makes the page take 95% of the control in that direction: a control 600 wide
        // and a page 800 pixels wide give 600/800*95 = 71.25, rounded to 71. The smaller of the
        // two zooms lets the whole page fit.
        const int zoomW = roundHalfEvenToInt(width() / pageW * 95);
        const int zoomH = roundHalfEvenToInt(height() / pageH * 95);
        SetZoom(std::min(zoomW, zoomH));
    }
    // The mode is set after SetZoom, because SetZoom sets it to zsOther.
    m_zoomMode = zsFit;
}

void TQRPreview::ZoomToWidth()
{
    if (m_document) {
        const long double pageW = m_document->XSize(m_document->SheetWidth());
        // With a document the page takes 90% of the width, without one 95%; a page of no width
        // leaves the zoom as it was.
        if (pageW > 0)
            SetZoom(roundHalfEvenToInt(width() / pageW * 90));
    } else {
        SetZoom(roundHalfEvenToInt(width() / LetterWidth * 95));
    }
    UpdateImage();
    m_zoomMode = zsWidth;
}

void TQRPreview::RefreshCurrentPage()
{
    if (!m_document)
        return;
    // A page shown before it was produced has no image; once the document has that many pages
    // ready it is zoomed to width and loaded again.
    if (!m_image->HasImage() && m_image->PageNumber() <= m_document->ReadyPages()) {
        ZoomToWidth();
        m_image->SetPageNumber(m_image->PageNumber());
    }
}

void TQRPreview::AutoZoomOnResize(QObject *)
{
    if (m_zoomMode == zsFit)
        ZoomToFit();
    else if (m_zoomMode == zsWidth)
        ZoomToWidth();
    UpdateImage();
}

// Resize runs the OnResize callback and re-centres the strip; the document's progress and
// page-available messages come in as custom event types.
bool TQRPreview::event(QEvent *e)
{
    const int type = static_cast<int>(e->type());
    if (e->type() == QEvent::Resize) {
        // The control's own size (a scroll area's resizeEvent reports its viewport's).
        const bool handled = QScrollArea::event(e);
        if (OnResize)
            OnResize(this);
        if (m_continuous)
            layoutStrip(true); // the pages stay centred in the new width
        return handled;
    }
    // Every other event goes to QScrollArea.
    if (type != QRM_PROGRESS && type != QRM_PAGEAVAILABLE)
        return QScrollArea::event(e);
    const auto *msg = static_cast<QRMessage *>(e);
    // Both message types carry their number in the low 16 bits of wParam: the progress value, or
    // the page just produced.
    const int value = static_cast<int>(static_cast<quint16>(msg->wParam() & 0xFFFF));
    // An exception must not leave a Qt event handler.
    try {
        if (type == QRM_PROGRESS) {
            if (OnProgressUpdate)
                OnProgressUpdate(this, value);
        } else {
            if (value == m_pageNumber)
                RefreshCurrentPage();
            if (m_continuous)
                layoutStrip(true); // room for the pages produced since

            if (OnPageAvailable)
                OnPageAvailable(this, value);
        }
    } catch (const std::exception &err) {
        reportError(errorMessage(err));
    }
    // The two message types always count as handled, even when a handler threw.
    return true;
}

void TQRPreview::keyPressEvent(QKeyEvent *e)
{
    // A scroll box has no keyboard paging: these keys belong to the window.
    switch (e->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        e->ignore();
        return;
    default:
        QScrollArea::keyPressEvent(e);
    }
}

// Keeps render jobs only for the image's current size and for nearby pages: in continuous mode the
// pages in view plus one more at each end, otherwise the page and one on either side. The
// neighbours are queued at most once until that queued call has run.
void TQRPreview::scheduleDrawing()
{
    const int n = m_image->PageNumber();
    // Jobs for pages left behind and for sizes no longer shown stop.
    if (m_continuous) {
        const auto [first, last] = PagesInView();
        QSet<int> keep{n};
        for (int page = first - 1; page <= last + 1; ++page)
            keep.insert(page);
        m_renderer->keepOnly(keep, m_image->size());
    } else {
        m_renderer->keepOnly({n - 1, n, n + 1}, m_image->size());
    }
    if (!m_neighboursQueued) {
        // After the page itself has been painted and asked for.
        m_neighboursQueued = true;
        QTimer::singleShot(0, this, [this] { drawNeighbours(); });
    }
}

void TQRPreview::drawNeighbours()
{
    m_neighboursQueued = false;
    if (!m_document || !m_image->HasImage())
        return;
    const QSize size = m_image->size();
    // Tiled, a neighbour gets only the tiles of its first screenful (of its last, before it).
    const QSize screen = viewport()->size();
    // A tiled image larger than 4096 by 4096 pixels, such as 5000 by 5000, gets no neighbour
    // drawing at all.
    if (m_renderer->tiled(size) && qint64(size.width()) * size.height() > 4096LL * 4096)
        return; // at a zoom this high only what is on the screen is drawn
    int after = m_image->PageNumber() + 1, before = m_image->PageNumber() - 1;
    if (m_continuous) {
        const auto [first, last] = PagesInView();
        after = last + 1;
        before = first - 1;
    }
    for (int page : {after, before}) {
        if (page < 1 || page > m_document->PageTotal())
            continue;
        // The page after gets the tiles of its top screenful and the page before those of its
        // bottom screenful, the parts reached first when reading into them.
        const QRect part = page == after ? QRect(QPoint(0, 0), screen)
                                         : QRect(QPoint(0, size.height() - screen.height()), screen);
        for (const QRect &tile : m_renderer->tilesIn(size, part))
            m_renderer->request(PageRenderer::Key{page, size, tile}, PageRenderer::Neighbour);
    }
}

// Posted events for this control are delivered first so pending page messages take effect; an
// undrawn current page then has all its tiles asked for at visible priority before the wait.
bool TQRPreview::WaitForDrawing(int timeoutMs)
{
    QCoreApplication::sendPostedEvents(this);
    if (m_image->HasImage() && !m_image->PageDrawn()) {
        const QSize size = m_image->size();
        for (const QRect &tile : m_renderer->tilesOf(size))
            m_renderer->request(PageRenderer::Key{m_image->PageNumber(), size, tile}, PageRenderer::Visible,
                                m_image->PageImage());
    }
    return m_renderer->waitForIdle(timeoutMs);
}

// ---------------------------------------------------------------- text on the page

const PageText &TQRPreview::CurrentPageText()
{
    // The text is read once per page, on first use; if reading throws, a warning is logged and the
    // text reset by the page change stays.
    if (!m_pageTextRead) {
        m_pageTextRead = true;
        if (const Metafile *page = m_image->PageImage()) {
            try {
                m_pageText = PageText::fromPage(*page);
            } catch (const std::exception &e) {
                qWarning("page %d: %s", m_image->PageNumber(), qUtf8Printable(errorMessage(e)));
            }
        }
    }
    return m_pageText;
}

void TQRPreview::SelectArea(const QRectF &pageArea)
{
    const PageText &text = CurrentPageText();
    m_selectedRuns = text.runsIn(pageArea);
    QVector<QRectF> boxes;
    for (int r : m_selectedRuns)
        boxes.append(text.runBox(r));
    m_image->SetSelectionBoxes(boxes);
    emit SelectionChanged();
}

void TQRPreview::SelectAll()
{
    const PageText &text = CurrentPageText();
    m_selectedRuns = text.allRuns();
    QVector<QRectF> boxes;
    for (int r : m_selectedRuns)
        boxes.append(text.runBox(r));
    m_image->SetSelectionBoxes(boxes);
    emit SelectionChanged();
}

void TQRPreview::ClearSelection()
{
    if (m_selectedRuns.isEmpty())
        return;
    m_selectedRuns.clear();
    m_image->SetSelectionBoxes({});
    emit SelectionChanged();
}

QString TQRPreview::SelectedText()
{
    return CurrentPageText().plainText(m_selectedRuns);
}

void TQRPreview::EnsureVisible(const QRectF &pageArea)
{
    // The page area is mapped to image pixels and then to canvas pixels, and kept at least 40
    // pixels from the view's edges.
    const QRect r = m_image->PageToImage().mapRect(pageArea).toAlignedRect().translated(m_image->pos());
    const int margin = 40;
    ensureVisible(r.center().x(), r.center().y(), std::max(margin, r.width() / 2 + margin),
                  std::max(margin, r.height() / 2 + margin));
}

// With continuous pages the top and the bottom are those of the page in view.
bool TQRPreview::AtTop() const
{
    const QScrollBar *bar = verticalScrollBar();
    // In continuous mode the view is at the top of the page in view once the bar is at or above
    // that page's top, not only at the very start of the strip.
    if (m_continuous && bar->value() > m_image->y())
        return false;
    return m_continuous || bar->value() <= bar->minimum();
}

bool TQRPreview::AtBottom() const
{
    const QScrollBar *bar = verticalScrollBar();
    // In continuous mode the page's bottom counts once it is inside the view, even though more
    // pages follow below it.
    if (m_continuous)
        return bar->value() >= bar->maximum() ||
               bar->value() + viewport()->height() >= m_image->y() + m_image->height();
    return bar->value() >= bar->maximum();
}

void TQRPreview::ScrollToBottom()
{
    if (m_continuous) {
        m_placing = true;
        // Puts the page's bottom edge and the gap after it at the bottom of the view, without
        // letting followScroll pick a new page meanwhile.
        verticalScrollBar()->setValue(m_image->y() + m_image->height() + PageGap - viewport()->height());
        m_placing = false;
        scheduleDrawing();
        return;
    }
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// ---------------------------------------------------------------- continuous pages

void TQRPreview::SetContinuous(bool on)
{
    // Turning continuous mode off empties the slots, so PageRect gives empty rects and pageAt
    // gives 0 from then on.
    if (on == m_continuous)
        return;
    m_continuous = on;
    if (!on) {
        m_firstSlot = 1;
        m_slotCount = 0;
    }
    UpdateImage();
    if (on)
        scrollToPage(m_pageNumber);
    m_canvas->update();
}

QRect TQRPreview::PageRect(int page) const
{
    if (!m_continuous || page < m_firstSlot || page >= m_firstSlot + m_slotCount)
        return QRect();
    return QRect(m_stripLeft, slotTop(page), m_image->width(), m_image->height());
}

std::pair<int, int> TQRPreview::PagesInView() const
{
    // Without slots, only the current page counts as in view.
    if (!m_continuous || m_slotCount == 0)
        return {m_pageNumber, m_pageNumber};
    const int pitch = m_image->height() + PageGap;
    const int top = verticalScrollBar()->value(), bottom = top + std::max(1, viewport()->height()) - 1;
    const int last = m_firstSlot + m_slotCount - 1;
    // The slot is found from the scroll position: slot k starts PageGap + (k - m_firstSlot) *
    // pitch from the top, so a top of 2*pitch + PageGap with m_firstSlot 1 gives page 3.
    int first = std::min(last, m_firstSlot + std::max(0, top - PageGap) / pitch);
    if (first < last && slotTop(first) + m_image->height() <= top)
        ++first; // the view starts in the gap below it
    const int end = std::clamp(m_firstSlot + std::max(0, bottom - PageGap) / pitch, first, last);
    return {first, end};
}

void TQRPreview::layoutStrip(bool keepView)
{
    QScrollBar *v = verticalScrollBar(), *hbar = horizontalScrollBar();
    // Where the view stands in the page in view, as a part of the page's size.
    const double relY = double(v->value() - m_image->y()) / std::max(1, m_image->height());
    const double relX = double(hbar->value() - m_image->x()) / std::max(1, m_image->width());
    const QSize size = pageImageSize();
    const int w = std::max(size.width(), 1), h = std::max(size.height(), 1);
    const int total = m_document ? m_document->PageTotal() : 0;
    const int pitch = h + PageGap;
    // The strip is capped at MaxStripHeight, so a long report gets only room slots, centred on the
    // current page: with 5000 pages, room 1000 and page 4800, the first slot is clamp(4300, 1,
    // 4001) = 4001.
    const int room = std::max(1, (MaxStripHeight - PageGap) / pitch);
    m_slotCount = std::min(total, room);
    m_firstSlot = total <= room ? 1 : std::clamp(m_pageNumber - room / 2, 1, total - room + 1);
    // The width left once the vertical scroll bar a taller strip brings is there: else the
    // strip, laid out as wide as the view before the bar came, needs a horizontal bar too.
    int vw = viewport()->width();
    if (!v->isVisible() && verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
        PageGap + qint64(std::max(1, m_slotCount)) * pitch > viewport()->height())
        vw -= v->sizeHint().width();
    m_stripLeft = w < vw ? (vw - w) / 2 : 0;
    // The scroll range follows the new size at once: no page is taken from the scroll meanwhile.
    m_placing = true;
    m_image->resize(w, h);
    m_image->move(m_stripLeft,
                  slotTop(std::clamp(m_pageNumber, m_firstSlot, m_firstSlot + std::max(0, m_slotCount - 1))));
    // The canvas is as tall as the slots with a gap before each and one at the end, and at least
    // as wide as the view so the pages can be centred.
    m_canvas->resize(std::max(vw, m_stripLeft + w), PageGap + std::max(1, m_slotCount) * pitch);
    if (keepView) {
        v->setValue(m_image->y() + int(std::lround(relY * h)));
        hbar->setValue(m_image->x() + int(std::lround(relX * w)));
    }
    m_placing = false;
    m_canvas->update();
    scheduleDrawing();
}

void TQRPreview::scrollToPage(int page)
{
    const QRect r = PageRect(page);
    if (r.isNull())
        return;
    m_placing = true;
    // The page's top comes into view with the gap above it.
    verticalScrollBar()->setValue(r.top() - PageGap);
    m_placing = false;
    scheduleDrawing();
}

void TQRPreview::followScroll()
{
    // The page in view is the one that takes the most of the view.
    const auto [first, last] = PagesInView();
    const int top = verticalScrollBar()->value(), bottom = top + viewport()->height();
    // For each page in view the visible height is its overlap with the view, and the page with the
    // largest overlap wins; ties go to the earlier page.
    int best = m_pageNumber, most = -1;
    for (int page = first; page <= last; ++page) {
        const int shown = std::min(bottom, slotTop(page) + m_image->height()) - std::max(top, slotTop(page));
        if (shown > most) {
            most = shown;
            best = page;
        }
    }
    if (best != m_pageNumber && m_document && best >= 1 && best <= m_document->PageTotal()) {
        showPageInView(best);
        // A long report laid out in part: the part moves along before the reader meets its end.
        const int total = m_document->PageTotal();
        // Once the page in view is within a quarter of the slots from either end of a partial
        // layout, the slots are centred on it again. The scroll bar moves by the same number of
        // pixels as the slots shift, so the same content stays on screen: with 1000 slots starting
        // at 1 and best page 100, the first slot stays 1; with best page 900, it becomes 400 and
        // the bar moves up 399 pitches.
        if (m_slotCount < total &&
            (best - m_firstSlot < m_slotCount / 4 || m_firstSlot + m_slotCount - best < m_slotCount / 4)) {
            const int oldFirst = m_firstSlot;
            const int pitch = m_image->height() + PageGap;
            m_firstSlot = std::clamp(best - m_slotCount / 2, 1, total - m_slotCount + 1);
            m_image->move(m_stripLeft, slotTop(best));
            m_placing = true;
            verticalScrollBar()->setValue(top - (m_firstSlot - oldFirst) * pitch);
            m_placing = false;
            m_canvas->update();
        }
    }
    scheduleDrawing();
}

void TQRPreview::showPageInView(int page)
{
    // Used for continuous mode only; it moves the image onto the page's slot and reports the
    // change through PageScrolled.
    if (page == m_pageNumber && m_image->HasImage())
        return;
    m_image->move(m_stripLeft, slotTop(page));
    m_pageNumber = page;
    m_image->SetPageNumber(page);
    m_canvas->update();
    emit PageScrolled(page);
}

int TQRPreview::pageAt(const QPoint &at) const
{
    if (m_slotCount == 0 || at.y() < PageGap)
        return 0;
    // The slot is found from the y coordinate alone; the PageRect check then rejects points in the
    // gaps, beside the page or past the last slot.
    const int page = m_firstSlot + (at.y() - PageGap) / (m_image->height() + PageGap);
    return PageRect(page).contains(at) ? page : 0;
}

void TQRPreview::paintStrip(QPainter &p, const QRect &area)
{
    if (m_slotCount == 0)
        return;
    const QSize size = m_image->size();
    const int pitch = size.height() + PageGap;
    const int last = m_firstSlot + m_slotCount - 1;
    // Only the slots the repaint area touches are painted, each with its origin moved to the
    // slot's top left.
    const int from = std::min(last, m_firstSlot + std::max(0, area.top() - PageGap) / pitch);
    const int to = std::min(last, m_firstSlot + std::max(0, area.bottom() - PageGap) / pitch);
    for (int page = from; page <= to; ++page) {
        // The current page is skipped only while the image holds it; before that, its slot is
        // painted here like the others.
        if (page == m_image->PageNumber() && m_image->HasImage())
            continue; // the page image shows it
        const QRect r(m_stripLeft, slotTop(page), size.width(), size.height());
        if (!r.intersects(area))
            continue;
        p.save();
        p.translate(r.topLeft());
        m_renderer->paint(p, page, size, area.translated(-r.topLeft()), PageRenderer::Visible);
        TQRPreviewImage::PaintFrame(p, size.width(), size.height());
        p.restore();
    }
}
