/*
 * Loads one page of the attached document as a metafile and paints it as a sheet of paper with a
 * frame and shadow. The page is played directly when no renderer is set, or taken from the
 * renderer's cached tiles when one is. Highlight, current-hit and selection boxes are kept in 0.1
 * mm and mapped through PageToImage onto the paint. A cut note shows as a bar with a tooltip, and
 * a failed read shows as a message in place of the page. Mouse input goes to the host's handlers
 * when set; otherwise a left drag draws a band that is reported through OnBandSelected.
 */
#include "preview/TQRPreview.h"

#include "document/PageRenderer.h"
#include "document/TQRPrinter.h"
#include "metafile/Metafile.h"
#include "metafile/MetafilePlayer.h"
#include "platform/Errors.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

TQRPreviewImage::TQRPreviewImage(QWidget *parent) : QWidget(parent)
{
    resize(100, 50);
    setCursor(Qt::IBeamCursor); // a drag selects text
}

TQRPreviewImage::~TQRPreviewImage() = default;

void TQRPreviewImage::SetPageNumber(int n)
{
    m_pageNumber = n;
    // Every mark, note and error belongs to the page held before, so all are dropped before
    // loading. A failed read then leaves no image and only m_readError set.
    m_pageImage.reset();
    m_cutNote.clear();
    m_highlights.clear();
    m_selection.clear();
    m_currentHighlights.clear();
    m_readError.clear();
    // A page that cannot be read (a file cut or damaged on disk) is a note on the paper,
    // its reason kept for the window's details; the other pages stay readable.
    if (m_document) {
        try {
            m_pageImage = m_document->GetPage(n);
        } catch (const std::exception &e) {
            const auto *damaged = dynamic_cast<const EDamagedFile *>(&e);
            // The damaged-file details are preferred when the exception carries them; any other
            // std::exception gives its general message. Exceptions of other types are not caught
            // here.
            m_readError = damaged && !damaged->details().isEmpty() ? damaged->details() : errorMessage(e);
        }
    }
    if (OnPageChanged)
        OnPageChanged();
    // repaint rather than update, so the new page shows before control returns.
    repaint();
}

QTransform TQRPreviewImage::PageToImage() const
{
    if (!m_pageImage)
        return QTransform();
    // The page is stretched over the whole image; the text collector measures the
    // same frame in 0.1 mm.
    const QRect fr = m_pageImage->frame();
    // The frame is divided by 10 to give 0.1 mm. For example, right-left = 21000 gives pageW 2100,
    // and an 840-pixel-wide image then scales by 0.4 pixel per unit.
    const double pageW = (double(fr.right()) - fr.left()) / 10.0;
    const double pageH = (double(fr.bottom()) - fr.top()) / 10.0;
    // A frame with no extent gives the identity, so marks stay unscaled.
    if (pageW <= 0 || pageH <= 0)
        return QTransform();
    return QTransform::fromScale(width() / pageW, height() / pageH);
}

void TQRPreviewImage::SetHighlights(const QVector<QRectF> &boxes, const QVector<QRectF> &current)
{
    m_highlights = boxes;
    m_currentHighlights = current;
    update();
}

void TQRPreviewImage::SetSelectionBoxes(const QVector<QRectF> &boxes)
{
    m_selection = boxes;
    update();
}

bool TQRPreviewImage::PageDrawn(const QRect &area) const
{
    // Without an image nothing is drawn. Without a renderer the page is played on each paint, so a
    // held image counts as drawn.
    if (!m_pageImage || !m_renderer)
        return m_pageImage != nullptr;
    const QSize size = this->size();
    // Each tile covering the area must be cached under this page and this exact size. After a
    // resize the keys differ, so the page counts as undrawn until it is redrawn at the new size.
    for (const QRect &tile : m_renderer->tilesIn(size, area.isEmpty() ? rect() : area))
        if (!m_renderer->has(PageRenderer::Key{m_pageNumber, size, tile}))
            return false;
    return true;
}

void TQRPreviewImage::paintPage(QPainter &p, const QRect &area)
{
    const int w = width(), h = height();
    if (!m_renderer) {
        // The paper leaves out column 0, the frame's far side and the two shadow pixels.
        p.fillRect(QRect(1, 1, w - 4, h - 4), Qt::white);
        try {
            // The painter state is saved and restored on both paths, so a throw mid-page cannot
            // leave a changed pen or clip for the frame and marks. The error is logged instead of
            // leaving paintEvent.
            p.save();
            m_cutNote = drawMetafile(p, *m_pageImage, QRectF(0, 0, w, h)).cutNote;
            p.restore();
        } catch (const std::exception &e) {
            p.restore();
            qWarning("page %d: %s", m_pageNumber, qUtf8Printable(errorMessage(e)));
        }
        return;
    }
    // What is drawn is shown; the rest is asked for.
    m_renderer->paint(p, m_pageNumber, size(), area, PageRenderer::Visible, m_pageImage.get());
    // The note of the drawing the workers made of this page, shown with it.
    m_cutNote = m_renderer->cutNote(m_pageNumber);
}

void TQRPreviewImage::paintEvent(QPaintEvent *e)
{
    if (!m_pageImage && m_readError.isEmpty())
        return; // the scroll box's background shows through
    const int w = width(), h = height();
    QPainter p(this);
    // The page could not be read: the paper shows the reason instead.
    if (!m_pageImage) {
        p.fillRect(QRect(1, 1, w - 4, h - 4), Qt::white);
        PaintFrame(p, w, h);
        p.setPen(QColor(90, 90, 90));
        p.drawText(QRect(8, 8, w - 16, h - 16), Qt::AlignCenter | Qt::TextWordWrap,
                   UnreadableText(m_pageNumber));
        return;
    }
    paintPage(p, e->rect());
    PaintFrame(p, w, h);

    // Marks over the text: they tint it, the text stays readable.
    const QTransform toImage = PageToImage();
    auto mark = [&](const QRectF &box, const QColor &colour) {
        // Each box is grown one pixel each way so thin runs still show. Boxes are painted in
        // order: hits, then the current hit, then the selection on top.
        p.fillRect(toImage.mapRect(box).adjusted(-1, -1, 1, 1), colour);
    };
    for (const QRectF &box : m_highlights)
        mark(box, QColor(255, 220, 0, 110));
    for (const QRectF &box : m_currentHighlights)
        mark(box, QColor(255, 110, 0, 130));
    for (const QRectF &box : m_selection)
        mark(box, QColor(40, 110, 230, 90));
    if (!m_cutNote.isEmpty()) {
        const QString line = CutNoteText();
        const QFontMetrics fm(font());
        // The bar is the font height plus 6 pixels from y=1. The tooltip test in event() uses the
        // same band.
        const QRect bar(1, 1, std::max(0, w - 4), fm.height() + 6);
        p.fillRect(bar, QColor(255, 243, 205));
        p.setPen(QColor(120, 70, 0));
        p.drawText(bar.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   fm.elidedText(line, Qt::ElideRight, std::max(0, bar.width() - 12)));
    }
    if (m_banding && !m_band.isEmpty()) {
        p.setPen(QPen(QColor(40, 110, 230), 1, Qt::DashLine));
        p.setBrush(QColor(40, 110, 230, 30));
        // The outline is shrunk by one pixel so the pen stays within the band.
        p.drawRect(m_band.adjusted(0, 0, -1, -1));
    }
}

QString TQRPreviewImage::CutNoteText()
{
    return tr("Страница показана не полностью: часть её записей нарисовать нельзя.");
}

QString TQRPreviewImage::UnreadableText(int page)
{
    return tr("Страницу %1 прочитать нельзя.\nФайл отчёта повреждён или изменился на диске.").arg(page);
}

bool TQRPreviewImage::event(QEvent *e)
{
    // The record where a cut page stopped, for who asks: over the note's line.
    if (e->type() == QEvent::ToolTip && !m_cutNote.isEmpty()) {
        const auto *help = static_cast<QHelpEvent *>(e);
        // Only hovering over the note's bar gives the details. Elsewhere the usual tooltip
        // handling runs.
        if (help->pos().y() <= fontMetrics().height() + 7) {
            QToolTip::showText(help->globalPos(), tr("Подробности: %1").arg(m_cutNote), this);
            return true;
        }
    }
    return QWidget::event(e);
}

static Qt::KeyboardModifiers shiftOf(const QMouseEvent *e)
{
    return e->modifiers();
}

void TQRPreviewImage::mousePressEvent(QMouseEvent *e)
{
    // Any button counts, so a release inside the image after a press is a click.
    m_pressed = true;
    if (Events.OnMouseDown) {
        Events.OnMouseDown(this, e->button(), shiftOf(e), e->position().toPoint().x(),
                           e->position().toPoint().y());
    } else if (e->button() == Qt::LeftButton) {
        m_banding = true;
        m_bandStart = e->position().toPoint();
        m_band = QRect();
        update();
    } else {
        QWidget::mousePressEvent(e);
    }
}

void TQRPreviewImage::mouseReleaseEvent(QMouseEvent *e)
{
    const bool click = m_pressed && rect().contains(e->position().toPoint());
    m_pressed = false;
    if (m_banding && e->button() == Qt::LeftButton) {
        m_banding = false;
        // The rectangle is normalized so a drag up and left still has a positive size. For
        // example, from (50,80) to (10,20) gives a band from (10,20) to (50,80).
        const QRect band = QRect(m_bandStart, e->position().toPoint()).normalized();
        m_band = QRect();
        update();
        if (OnBandSelected)
            OnBandSelected(band);
    }
    if (Events.OnMouseUp)
        Events.OnMouseUp(this, e->button(), shiftOf(e), e->position().toPoint().x(),
                         e->position().toPoint().y());
    if (click && e->button() == Qt::LeftButton && Events.OnClick)
        Events.OnClick(this);
    // The base handler runs only when the host handles neither release nor click.
    if (!Events.OnMouseUp && !Events.OnClick)
        QWidget::mouseReleaseEvent(e);
}

void TQRPreviewImage::mouseMoveEvent(QMouseEvent *e)
{
    if (Events.OnMouseMove) {
        // During a move Qt reports Qt::NoButton, so that is what the host receives.
        Events.OnMouseMove(this, e->button(), shiftOf(e), e->position().toPoint().x(),
                           e->position().toPoint().y());
    } else if (m_banding) {
        m_band = QRect(m_bandStart, e->position().toPoint()).normalized();
        update();
    } else {
        QWidget::mouseMoveEvent(e);
    }
}

void TQRPreviewImage::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (Events.OnDblClick)
        Events.OnDblClick(this);
    else
        QWidget::mouseDoubleClickEvent(e);
}

// The paper's frame, outer corners (0,0) and (w-3,h-3), and its shadow.
void TQRPreviewImage::PaintFrame(QPainter &p, int w, int h)
{
    // Antialiasing is turned off so the 1-pixel lines fall on whole pixels.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, w - 3, h - 3);
    // The shadow is offset by 2. For example, with w=100 the frame spans x 0..97 and the shadow
    // fills x 98..99 from y=2, with the same pattern along the bottom.
    p.fillRect(QRect(w - 2, 2, 2, h - 2), Qt::black);
    p.fillRect(QRect(2, h - 2, w - 2, 2), Qt::black);
}
