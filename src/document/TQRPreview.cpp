/*
 * Shows one page of a TQRPrinter document inside a scroll area. TQRPreview owns a canvas widget
 * holding a TQRPreviewImage, and sizes and centres that image from the zoom and the document's
 * sheet size. It also relays the document's posted progress and page-available messages to its
 * hooks. The image fetches a Metafile of its page from the document whenever its page number is
 * set, and paints it stretched to its own size. Attaching a document makes this control the
 * document's view control; detaching it, also on destruction, ends the document's preview state.
 */
#include "TQRPreview.h"

#include "QRMessage.h"
#include "TQRPrinter.h"
#include "metafile/Metafile.h"
#include "metafile/MetafilePlayer.h"
#include "platform/RoundHalfEven.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>
#include <limits>

namespace {

// Letter at one pixel per millimetre: the size shown without a document.
constexpr long double LetterWidth = 215.9L;
constexpr long double LetterLength = 279.4L;

// Errors go to the host's ErrorDisplay hook when one is set, otherwise to the Qt warning log.
void reportError(const QString &text)
{
    if (TQRPreview::ErrorDisplay)
        TQRPreview::ErrorDisplay(text);
    else
        qWarning("%s", qPrintable(text));
}

} // namespace

// ---------------------------------------------------------------- TQRPreviewImage

TQRPreviewImage::TQRPreviewImage(QWidget *parent)
    : QWidget(parent)
{
    // Starting size only; TQRPreview::UpdateImage sets the real geometry once a zoom is applied.
    resize(100, 50);
}

TQRPreviewImage::~TQRPreviewImage() = default;

void TQRPreviewImage::SetPageNumber(int n)
{
    m_pageNumber = n;
    // The old page is dropped first, so a page the document cannot supply leaves no image and
    // paintEvent draws nothing.
    m_pageImage.reset();
    if (m_document)
        m_pageImage = m_document->GetPage(n);
    // repaint paints at once rather than queuing an update, so the new page shows before this
    // returns.
    repaint();
}

void TQRPreviewImage::paintEvent(QPaintEvent *)
{
    if (!m_pageImage)
        return;   // the scroll box's background shows through
    const int w = width(), h = height();
    QPainter p(this);
    // White paper covers the inside of the frame: for a width of 220 it spans x 1 to 216, leaving
    // column 217 for the frame's right edge and 218 to 219 for the shadow.
    p.fillRect(QRect(1, 1, w - 4, h - 4), Qt::white);
    // A metafile that fails to play is logged with its page number; the painter state is restored
    // on both paths so the frame and shadow below draw with known settings.
    try {
        p.save();
        drawMetafile(p, *m_pageImage, QRectF(0, 0, w, h));
        p.restore();
    } catch (const std::exception &e) {
        p.restore();
        qWarning("page %d: %s", m_pageNumber, e.what());
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, w - 3, h - 3);   // frame, outer corners (0,0) and (w-3,h-3)
    // Two-pixel shadow strips run along the right and bottom edges, starting two pixels in from
    // the top and left.
    p.fillRect(QRect(w - 2, 2, 2, h - 2), Qt::black);
    p.fillRect(QRect(2, h - 2, w - 2, 2), Qt::black);
}

static Qt::KeyboardModifiers shiftOf(const QMouseEvent *e)
{
    return e->modifiers();
}

void TQRPreviewImage::mousePressEvent(QMouseEvent *e)
{
    m_pressed = true;
    if (Events.OnMouseDown)
        Events.OnMouseDown(this, e->button(), shiftOf(e), e->position().toPoint().x(), e->position().toPoint().y());
    else
        QWidget::mousePressEvent(e);
}

void TQRPreviewImage::mouseReleaseEvent(QMouseEvent *e)
{
    // A click needs the press to have started on this image and the release to land inside it;
    // m_pressed is cleared on every release.
    const bool click = m_pressed && rect().contains(e->position().toPoint());
    m_pressed = false;
    if (Events.OnMouseUp)
        Events.OnMouseUp(this, e->button(), shiftOf(e), e->position().toPoint().x(), e->position().toPoint().y());
    if (click && e->button() == Qt::LeftButton && Events.OnClick)
        Events.OnClick(this);
    // The base handler runs only when neither release hook is set; a set OnMouseUp or OnClick
    // consumes the release.
    if (!Events.OnMouseUp && !Events.OnClick)
        QWidget::mouseReleaseEvent(e);
}

void TQRPreviewImage::mouseMoveEvent(QMouseEvent *e)
{
    if (Events.OnMouseMove)
        Events.OnMouseMove(this, e->button(), shiftOf(e), e->position().toPoint().x(), e->position().toPoint().y());
    else
        QWidget::mouseMoveEvent(e);
}

void TQRPreviewImage::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (Events.OnDblClick)
        Events.OnDblClick(this);
    else
        QWidget::mouseDoubleClickEvent(e);
}

// ---------------------------------------------------------------- TQRPreview

TQRPreview::TQRPreview(QWidget *parent)
    : QScrollArea(parent)
{
    // The canvas is the scrolled widget; widgetResizable false keeps its size under UpdateImage's
    // control rather than the viewport's.
    m_canvas = new QWidget;
    m_canvas->setObjectName(QStringLiteral("QRPreviewCanvas"));
    m_image = new TQRPreviewImage(m_canvas);
    m_image->move(0, 0);
    m_canvas->resize(m_image->size());
    setWidget(m_canvas);
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    horizontalScrollBar()->setTracking(true);
    verticalScrollBar()->setTracking(true);
    // Default resize reaction; event() calls whatever is stored here, so a host may replace it.
    OnResize = [this](QObject *sender) { AutoZoomOnResize(sender); };
    resize(250, 250);
}

TQRPreview::~TQRPreview()
{
    // Detaching clears the document's view control and preview flag, so it no longer names this
    // control as its view.
    SetDocument(nullptr);
}

void TQRPreview::SetDocument(TQRPrinter *doc)
{
    // Only a document still viewed by this control is detached; one now shown by another view is
    // left alone. Leaving preview can cancel a busy generation run.
    if (m_document && m_document->ViewControl() == this) {
        TQRPrinter *old = m_document;
        old->SetInPreview(false);
        old->SetViewControl(nullptr);
    }
    m_document = doc;
    m_image->SetDocument(doc);
    if (doc) {
        doc->SetViewControl(this);
        doc->SetInPreview(true);
    }
    // SetPageNumber skips when page 1 is already loaded, so the image is also reloaded directly
    // from the new document, or emptied when doc is null.
    SetPageNumber(1);
    m_image->SetPageNumber(1);
    update();
    // Mouse hooks are copied by value: hooks assigned after this call reach the image only at the
    // next SetDocument.
    m_image->Events = Events;
}

void TQRPreview::SetPageNumber(int n)
{
    // Ignored when the page is already shown, lies outside 1 to PageTotal, or there is no
    // document; a current page that failed to load may be retried.
    if ((n == m_pageNumber && m_image->HasImage()) || n <= 0 || !m_document || n > m_document->PageTotal())
        return;
    m_image->SetPageNumber(n);
    m_pageNumber = n;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

void TQRPreview::SetZoom(int z)
{
    // Zoom is a percentage from 2 to 2000; any explicit zoom switches the mode to zsOther, so
    // resizes stop refitting.
    if (z < 2 || z > 2000)
        return;
    m_zoomMode = zsOther;
    m_zoom = z;
    UpdateImage();
}

void TQRPreview::UpdateImage()
{
    int w, h;
    if (m_document) {
        // Sheet size scaled by the zoom percent and converted to pixels by the document, plus 4
        // pixels for the frame and shadow.
        w = m_document->XSize(static_cast<long double>(m_document->SheetWidth()) * m_zoom / 100) + 4;
        h = m_document->YSize(static_cast<long double>(m_document->SheetLength()) * m_zoom / 100) + 4;
    } else {
        // Without a document, Letter at one pixel per millimetre: at zoom 100 that is 216 by 279
        // pixels, plus 4, giving 220 by 283.
        w = roundHalfEven(LetterWidth * m_zoom / 100) + 4;
        h = roundHalfEven(LetterLength * m_zoom / 100) + 4;
    }
    w = std::max(w, 0);
    h = std::max(h, 0);
    // A smaller image is centred in the control: a 220-wide image in a 300-wide control gets left
    // 40; a wider one starts at 0 and scrolls.
    const int left = w < width() ? (width() - w) / 2 : 0;
    const int top = h < height() ? (height() - h) / 2 : 0;
    m_image->setGeometry(left, top, w, h);
    // The scrolled area ends where the image ends, as a scroll box's range does.
    m_canvas->resize(left + w, top + h);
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
        // Both zooms target 95 percent of the control; with no document in a 250 by 250 control,
        // width gives 110 and height 85, so the zoom becomes 85.
        const int zoomW = roundHalfEven(width() / pageW * 95);
        const int zoomH = roundHalfEven(height() / pageH * 95);
        SetZoom(std::min(zoomW, zoomH));
    }
    // Set after SetZoom, which switches the mode to zsOther.
    m_zoomMode = zsFit;
}

void TQRPreview::ZoomToWidth()
{
    if (m_document) {
        const long double pageW = m_document->XSize(m_document->SheetWidth());
        if (pageW > 0)
            SetZoom(roundHalfEven(width() / pageW * 90));
    } else {
        SetZoom(roundHalfEven(width() / LetterWidth * 95));
    }
    // Also runs when the sheet has no pixel width and SetZoom was skipped, so the image is still
    // laid out.
    UpdateImage();
    m_zoomMode = zsWidth;
}

void TQRPreview::RefreshCurrentPage()
{
    if (!m_document)
        return;
    // Runs once the current page has become ready but is not yet loaded: the page is refit to
    // width, then fetched.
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
    // Recentres the image in every mode, since a zsOther zoom keeps its size but not its offset in
    // the resized control.
    UpdateImage();
}

bool TQRPreview::event(QEvent *e)
{
    const int type = static_cast<int>(e->type());
    if (e->type() == QEvent::Resize) {
        // The control's own size (a scroll area's resizeEvent reports its viewport's).
        const bool handled = QScrollArea::event(e);
        if (OnResize)
            OnResize(this);
        return handled;
    }
    if (type != QRM_PROGRESS && type != QRM_PAGEAVAILABLE)
        return QScrollArea::event(e);
    const auto *msg = static_cast<QRMessage *>(e);
    // Only the low 16 bits of wParam are the page or progress value: a wParam of 70000 reads as
    // 4464.
    const int value = static_cast<int>(static_cast<quint16>(msg->wParam() & 0xFFFF));
    // An exception must not leave a Qt event handler.
    try {
        if (type == QRM_PROGRESS) {
            if (OnProgressUpdate)
                OnProgressUpdate(this, value);
        } else {
            // Only the message for the page on show triggers a reload; every page message still
            // reaches OnPageAvailable.
            if (value == m_pageNumber)
                RefreshCurrentPage();
            if (OnPageAvailable)
                OnPageAvailable(this, value);
        }
    } catch (const EAppError &err) {
        reportError(err.message());
    } catch (const std::exception &err) {
        reportError(QString::fromLocal8Bit(err.what()));
    }
    // Both document messages are consumed here, even when a handler threw.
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
        // Ignoring the key passes it on to the parent widget.
        e->ignore();
        return;
    default:
        QScrollArea::keyPressEvent(e);
    }
}
