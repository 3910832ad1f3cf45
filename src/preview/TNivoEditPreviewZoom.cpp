// The preview window: zoom, paging, and the keys and wheel that drive them.

#include "PageSidebar.h"
#include "PreviewCommand.h"
#include "document/TQRPrinter.h"
#include "preview/TQRPreview.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

namespace
{

// Zoom steps of Ctrl+wheel, +/- and Ctrl+Plus/Minus: about 1.1-1.25 times apart, as
// other viewers step, on round numbers.
const int ZoomLadder[] = {2,   5,   10,  15,  20,  25,  30,   35,   40,   50,   60,
                          70,  80,  90,  100, 110, 125, 150,  175,  200,  240,  280,
                          340, 400, 500, 600, 700, 850, 1000, 1200, 1400, 1700, 2000};

} // namespace

// The 100% button is checked only for a zoom set to exactly 100, so a fit that happens to come out
// at 100 leaves it unchecked.
void TNivoEditPreview::syncZoomModes()
{
    const TQRZoomState mode = QRPreview->ZoomMode();
    ZoomFit->setChecked(mode == zsFit);
    ZoomToWidth->setChecked(mode == zsWidth);
    Zoom100->setChecked(mode == zsOther && QRPreview->Zoom() == 100);
}

void TNivoEditPreview::zoomShown()
{
    // With no pages the zoom box stays empty instead of showing a zoom that applies to nothing.
    CheckZoom->setEditText(hasPages() ? QString::number(QRPreview->Zoom()) : QString());
    syncZoomModes();
}

template <class F> void TNivoEditPreview::zoomCommand(F &&apply)
{
    // processEvents can run anything queued, the window's closing included; the guard stops the
    // zoom once the window is gone.
    QPointer<TNivoEditPreview> self(this);
    QCoreApplication::processEvents();
    if (!self)
        return;
    apply();
    zoomShown();
}

void TNivoEditPreview::ZoomToFitClick()
{
    zoomCommand([this] { QRPreview->ZoomToFit(); });
}

void TNivoEditPreview::ZoomTo100Click()
{
    zoomCommand([this] { QRPreview->SetZoom(100); });
}

void TNivoEditPreview::ZoomToWidthClick()
{
    zoomCommand([this] { QRPreview->ZoomToWidth(); });
}

void TNivoEditPreview::StepZoom(int direction, const QPoint &anchor)
{
    if (!hasPages())
        return; // nothing to zoom
    // Moves to the next rung of the ladder rather than by a fixed amount: at 130 it goes up to 150
    // and down to 125; at 2000 going up, or at 2 going down, nothing changes.
    const int zoom = QRPreview->Zoom();
    int target = zoom;
    if (direction > 0) {
        for (int z : ZoomLadder)
            if (z > zoom) {
                target = z;
                break;
            }
    } else {
        // The ladder ascends, so going down keeps the last rung below the zoom, the largest
        // smaller one.
        for (int z : ZoomLadder)
            if (z < zoom)
                target = z;
    }
    if (target == zoom)
        return;
    // The point under the mouse stays where it is; without one the page starts at its top left.
    QWidget *viewport = QRPreview->viewport();
    QScrollBar *h = QRPreview->horizontalScrollBar(), *v = QRPreview->verticalScrollBar();
    QWidget *image = QRPreview->ImageControl();
    QPointF rel;
    // An anchor with a negative x means no mouse point; an image of no size cannot give a fraction
    // either.
    const bool anchored = anchor.x() >= 0 && image->width() > 0 && image->height() > 0;
    if (anchored) {
        const QPoint inImage = image->mapFrom(viewport, anchor);
        // The mouse point as a fraction of the image before the zoom: x 200 on an image 400 wide
        // is 0.5.
        rel = QPointF(double(inImage.x()) / image->width(), double(inImage.y()) / image->height());
    }
    QRPreview->SetZoom(target);
    if (anchored) {
        // The same fraction of the new size, plus the image's place in the canvas, goes back under
        // the mouse: with the image at 0 and now 800 wide, 0.5 gives 400, and with the mouse at
        // 200 in the viewport the bar goes to 200.
        const QPoint inCanvas =
            image->pos() + QPoint(int(rel.x() * image->width()), int(rel.y() * image->height()));
        h->setValue(inCanvas.x() - anchor.x());
        v->setValue(inCanvas.y() - anchor.y());
    }
    zoomShown();
}

void TNivoEditPreview::ButtonClick(QObject *Sender, bool fromKey)
{
    // A mouse click counts only while a repeat tick sends it or after a press has set the first
    // 1000 ms interval; key presses (fromKey) always pass.
    if (!fromKey && !(TimerDepth > 0 || Timer->interval() == 1000))
        return;
    QPointer<TNivoEditPreview> self(this);
    if (Sender == ButtonZoomOut || Sender == ButtonZoomIn) {
        QCoreApplication::processEvents();
        if (!self)
            return;
        // Each click moves the zoom by 5, and the resize handler then applies a fit mode again if
        // one is on.
        QRPreview->SetZoom(QRPreview->Zoom() + (Sender == ButtonZoomOut ? 5 : -5));
        QRPreviewResize(QRPreview);
    } else if (Sender == ButtonPreviousPage) {
        QRPreview->SetPageNumber(QRPreview->PageNumber() - 1);
        UpdatePageStatus();
    } else if (Sender == ButtonNextpage) {
        QRPreview->SetPageNumber(QRPreview->PageNumber() + 1);
        UpdatePageStatus();
    }
    // The focus goes back to the page so the keys keep paging it.
    QRPreview->setFocus();
}

void TNivoEditPreview::ButtonZoomOutMouseDown(QObject *Sender)
{
    RepeatButton = qobject_cast<QToolButton *>(Sender);
    // Holding a button repeats its click, the first repeat after one second.
    Timer->setInterval(1000);
    Timer->start();
}

void TNivoEditPreview::ButtonZoomOutMouseUp(QObject *)
{
    RepeatButton = nullptr;
    Timer->stop();
}

void TNivoEditPreview::TimerTimer()
{
    if (TimerDepth != 0)
        return;
    // A tick that arrives while an earlier tick's processEvents is still running is dropped. Leave
    // lowers the depth on every way out, including the return after the window is gone.
    ++TimerDepth;
    struct Leave {
        ~Leave() { --TimerDepth; }
    } leave;
    if (RepeatButton) {
        QPointer<TNivoEditPreview> self(this);
        ButtonClick(RepeatButton);
        QCoreApplication::processEvents();
        if (!self)
            return;
        const int interval = Timer->interval();
        // Repeats speed up 1000, 800, 600, 400, 200 ms, then stay at 100 ms.
        if (interval > 200)
            Timer->setInterval(interval - 200);
        else if (interval > 100)
            Timer->setInterval(100);
    }
}

void TNivoEditPreview::CheckZoomChange(int itemIndex)
{
    QPointer<TNivoEditPreview> self(this);
    QCoreApplication::processEvents();
    if (!self)
        return;
    bool ok = false;
    // An index of -1 means the typed text, not a chosen entry.
    const QString text = itemIndex >= 0 ? CheckZoom->itemText(itemIndex) : CheckZoom->currentText();
    // The fit entries act as the fit buttons do.
    if (text == FitPageEntry() || text == FitWidthEntry()) {
        (text == FitPageEntry() ? ZoomFit : ZoomToWidth)->click();
        return;
    }
    // Spaces and one trailing percent sign are dropped: "150 %" reads as 150. The range checked is
    // the same 2..2000 that SetZoom accepts.
    QString digits = text.trimmed();
    if (digits.endsWith(QLatin1Char('%')))
        digits.chop(1);
    const int zoom = digits.trimmed().toInt(&ok);
    // A value that is no zoom shows the zoom in force again.
    if (ok && zoom >= 2 && zoom <= 2000)
        QRPreview->SetZoom(zoom);
    zoomShown();
}

void TNivoEditPreview::GoToPage(int page)
{
    const int total = Document ? Document->PageTotal() : 0;
    // A page out of range, including the 0 that Escape in the page box passes, only puts the focus
    // back and shows the status again.
    if (page >= 1 && page <= total) {
        QRPreview->SetPageNumber(page);
    }
    QRPreview->setFocus();
    UpdatePageStatus();
}

void TNivoEditPreview::FocusPageBox()
{
    PageBox->setFocus(Qt::ShortcutFocusReason);
    PageBox->selectAll();
}

void TNivoEditPreview::FirstPageClick()
{
    QRPreview->SetPageNumber(1);
    UpdatePageStatus();
}

void TNivoEditPreview::LastPageClick()
{
    if (Document)
        QRPreview->SetPageNumber(Document->PageTotal());
    UpdatePageStatus();
}

void TNivoEditPreview::FormKeyDown(int key, Qt::KeyboardModifiers shift)
{
    // The keypad flag is ignored, so Ctrl with a keypad Page Up still counts as Ctrl alone.
    const bool ctrlAlone = (shift & ~Qt::KeypadModifier) == Qt::ControlModifier;
    QScrollBar *bar = QRPreview->verticalScrollBar();
    switch (key) {
    case Qt::Key_PageUp:
        if (ctrlAlone) {
            FirstPageClick();
        } else if (!QRPreview->AtTop()) {
            bar->setValue(bar->value() - bar->pageStep()); // a zoomed page reads on upwards first
        } else {
            const int before = QRPreview->PageNumber();
            ButtonClick(ButtonPreviousPage, true);
            // After turning back a page the view goes to that page's bottom so reading upward
            // carries on; on the first page the page does not change and the view stays.
            if (QRPreview->PageNumber() != before)
                QRPreview->ScrollToBottom();
        }
        break;
    case Qt::Key_PageDown:
        // Page Down mirrors Page Up: a screen at a time until the bottom, then the next page,
        // which opens at its top.
        if (ctrlAlone)
            LastPageClick();
        else if (!QRPreview->AtBottom())
            bar->setValue(bar->value() + bar->pageStep());
        else
            ButtonClick(ButtonNextpage, true);
        break;
    case Qt::Key_End:
        LastPageClick();
        break;
    case Qt::Key_Home:
        FirstPageClick();
        break;
    default:
        break;
    }
}

// Returns true only when the key was used, so the event filter stops it; false leaves the key to
// the control that has it. Without pages every key passes on.
bool TNivoEditPreview::ReadingKey(int key, Qt::KeyboardModifiers mods)
{
    mods &= ~Qt::KeypadModifier;
    if (!hasPages())
        return false;
    QScrollBar *v = QRPreview->verticalScrollBar(), *h = QRPreview->horizontalScrollBar();
    // A scroll bar with no range means the page fits that way, so the arrows along that direction
    // turn pages instead of scrolling.
    const bool fitsHigh = v->maximum() <= v->minimum(), fitsWide = h->maximum() <= h->minimum();
    switch (key) {
    case Qt::Key_Space:
        // Reads on like Page Down (Shift: back like Page Up).
        if (mods == Qt::NoModifier)
            FormKeyDown(Qt::Key_PageDown, Qt::NoModifier);
        else if (mods == Qt::ShiftModifier)
            FormKeyDown(Qt::Key_PageUp, Qt::NoModifier);
        else
            return false;
        return true;
    case Qt::Key_Right:
    case Qt::Key_Left:
        // Where the page fits across, the side arrows turn pages.
        if (mods != Qt::NoModifier || !fitsWide)
            return false;
        ButtonClick(key == Qt::Key_Right ? ButtonNextpage : ButtonPreviousPage, true);
        return true;
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (mods != Qt::NoModifier || !fitsHigh)
            return false;
        ButtonClick(key == Qt::Key_Down ? ButtonNextpage : ButtonPreviousPage, true);
        return true;
    case Qt::Key_F:
    case Qt::Key_W:
        // Fit page and fit width, as in other viewers.
        if (mods != Qt::NoModifier)
            return false;
        (key == Qt::Key_F ? ZoomFit : ZoomToWidth)->click();
        return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Minus:
        // Plain + and - zoom, as in other viewers (+ may need Shift).
        if ((mods & ~Qt::ShiftModifier) != Qt::NoModifier)
            return false;
        StepZoom(key == Qt::Key_Minus ? -1 : 1);
        return true;
    default:
        return false;
    }
}

void TNivoEditPreview::WMMouseWheel(int delta)
{
    QScrollBar *bar = QRPreview->verticalScrollBar();
    // Only the low 16 bits of delta are looked at: -120 becomes 0xFF88, which is at least 0xF000
    // and so scrolls down, while +120 stays 0x0078 and scrolls up.
    const quint16 raw = static_cast<quint16>(delta & 0xFFFF);
    const int step = 2 * bar->singleStep();
    const bool down = raw >= 0xF000;
    const int total = Document ? Document->PageTotal() : 0;
    const int page = QRPreview->PageNumber();
    // Reading on: past the bottom of a page to the top of the next one, past the
    // top to the bottom of the previous one.
    // A touchpad sends a burst of events: one turn per burst, not one per event.
    const bool settled = !m_wheelTurn.isValid() || m_wheelTurnDown != down || m_wheelTurn.elapsed() > 300;
    if (QRPreview->Continuous()) {
        // With continuous pages the bar scrolls the whole strip, and the preview picks the page in
        // view from the scroll.
        bar->setValue(down ? bar->value() + step : bar->value() - step); // the pages follow on
    } else if (down && QRPreview->AtBottom() && page < total) {
        if (settled) {
            QRPreview->SetPageNumber(page + 1);
            UpdatePageStatus();
            m_wheelTurn.start();
            m_wheelTurnDown = true;
        }
    } else if (!down && QRPreview->AtTop() && page > 1) {
        if (settled) {
            QRPreview->SetPageNumber(page - 1);
            QRPreview->ScrollToBottom();
            UpdatePageStatus();
            m_wheelTurn.start();
            m_wheelTurnDown = false;
        }
    } else {
        bar->setValue(down ? bar->value() + step : bar->value() - step);
    }
}

// Also the preview's resize callback: fit modes are applied again to the new size, and a set zoom
// stays.
void TNivoEditPreview::QRPreviewResize(QObject *)
{
    // Fit page and fit width follow the window.
    if (QRPreview->ZoomMode() == zsFit)
        QRPreview->ZoomToFit();
    else if (QRPreview->ZoomMode() == zsWidth)
        QRPreview->ZoomToWidth();
    zoomShown();
}

// Key, wheel, mouse and focus events of the window's controls are acted on here, mostly through
// command(); returning true stops an event, and every event not stopped goes on to QMainWindow's
// filter.
bool TNivoEditPreview::eventFilter(QObject *obj, QEvent *e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (obj == ButtonZoomOut || obj == ButtonZoomIn || obj == ButtonPreviousPage || obj == ButtonNextpage)
            command([&] { ButtonZoomOutMouseDown(obj); });
        break;
    case QEvent::MouseButtonRelease:
        if (obj == ButtonZoomOut || obj == ButtonZoomIn || obj == ButtonPreviousPage || obj == ButtonNextpage)
            command([&] { ButtonZoomOutMouseUp(obj); });
        break;
    case QEvent::KeyPress: {
        // Seen once, at its first receiver: the focused control, or the window itself.
        auto *w = qobject_cast<QWidget *>(obj);
        QWidget *focus = QApplication::focusWidget();
        // A filter on several widgets sees one key again as it passes up to their parents; only
        // its first receiver acts, the focused widget or the window when nothing has focus, so one
        // press never pages twice.
        const bool firstReceiver = w && (focus ? w == focus : w == w->window());
        if (firstReceiver && w->window() == this) {
            auto *ke = static_cast<QKeyEvent *>(e);
            // The page keys turn the page whatever has the focus; the thumbnails and
            // the text boxes keep their other keys.
            const bool pageKey = ke->key() == Qt::Key_PageUp || ke->key() == Qt::Key_PageDown;
            if (w == Sidebar) {
                // The thumbnails keep their arrows; only Page Up, Page Down, Home and End move the
                // page from there.
                if (!pageKey && ke->key() != Qt::Key_Home && ke->key() != Qt::Key_End)
                    break;
                command([&] { FormKeyDown(ke->key(), ke->modifiers()); });
                return true;
            }
            if (w == PageBox || w == FindPanel->FindEdit) {
                if (ke->key() == Qt::Key_Escape) {
                    if (w == FindPanel->FindEdit)
                        CloseFind();
                    else
                        GoToPage(0); // nothing to go to: shows the page again
                    return true;
                }
                if (pageKey) {
                    command([&] { FormKeyDown(ke->key(), ke->modifiers()); });
                    return true;
                }
                break;
            }
            // Every other key goes to FormKeyDown, which acts only on the paging keys; the rest
            // reach the control unless ReadingKey uses them.
            command([&] { FormKeyDown(ke->key(), ke->modifiers()); });
            // Keys of a reading view, on the page only (the zoom box keeps its typing).
            if (w == QRPreview || QRPreview->isAncestorOf(w) || w == this) {
                bool used = false;
                command([&] { used = ReadingKey(ke->key(), ke->modifiers()); });
                if (used)
                    return true;
            }
        }
        break;
    }
    case QEvent::Wheel: {
        auto *w = qobject_cast<QWidget *>(obj);
        auto *we = static_cast<QWheelEvent *>(e);
        if (w && w->window() == this && we->angleDelta().y() != 0) {
            if (we->modifiers() & Qt::ControlModifier) {
                // The mouse point in viewport pixels; a point outside the viewport becomes (-1,
                // -1), so StepZoom zooms without an anchor.
                const QPoint at = QRPreview->viewport()->mapFromGlobal(we->globalPosition().toPoint());
                const bool inside = QRPreview->viewport()->rect().contains(at);
                command([&] { StepZoom(we->angleDelta().y() > 0 ? 1 : -1, inside ? at : QPoint(-1, -1)); });
            } else {
                command([&] { WMMouseWheel(we->angleDelta().y()); });
            }
            // Every vertical wheel in this window that reaches this filter is stopped here,
            // whichever control is under the mouse.
            return true;
        }
        break;
    }
    case QEvent::FocusOut:
        // Leaving the zoom box or the page box without confirming shows the zoom or the page in
        // force again.
        if (obj == CheckZoom || obj == CheckZoom->lineEdit())
            zoomShown();
        else if (obj == PageBox)
            UpdatePageStatus();
        break;
    case QEvent::ContextMenu: {
        auto *w = qobject_cast<QWidget *>(obj);
        // Only a right-click on the page or inside it opens the preview's menu; other controls
        // keep their own.
        if (w && (w == QRPreview || QRPreview->isAncestorOf(w))) {
            showContextMenu(static_cast<QContextMenuEvent *>(e)->globalPos());
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(obj, e);
}
