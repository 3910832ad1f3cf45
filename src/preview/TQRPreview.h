#pragma once
#include "document/PageRenderer.h"
#include "document/PageText.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

class Metafile;
class QPainter;
class TQRPrinter;

using TQRPageAvailableEvent = std::function<void(QObject *Sender, int PageNum)>;
using TQRProgressUpdateEvent = std::function<void(QObject *Sender, int Progress)>;
using TQRNotifyControlEvent = std::function<void(QObject *Sender)>;
using TQRMouseEvent =
    std::function<void(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>;

enum TQRZoomState : quint8 { zsFit = 0, zsWidth = 1, zsOther = 2 };

// The mouse events the control passes on to its page image.
struct TQRPreviewMouseEvents {
    TQRNotifyControlEvent OnClick, OnDblClick;
    TQRMouseEvent OnMouseDown, OnMouseMove, OnMouseUp;
};

// One page of a document: white paper with the page's metafile stretched over
// it, a one-pixel frame and a two-pixel shadow. Holds at most one page image.
// With a renderer the page is drawn by its workers and shown once drawn (white paper
// meanwhile, or the page as drawn at the size before, scaled); without one it is
// played on every paint.
class TQRPreviewImage : public QWidget
{
    Q_OBJECT
public:
    explicit TQRPreviewImage(QWidget *parent = nullptr);
    ~TQRPreviewImage() override;

    TQRPrinter *Document() const { return m_document; }
    void SetDocument(TQRPrinter *doc) { m_document = doc; } // set by the preview control only
    int PageNumber() const { return m_pageNumber; }
    // Loads page n from the document (none when it cannot supply it) and paints at once.
    void SetPageNumber(int n);
    const Metafile *PageImage() const { return m_pageImage.get(); }
    bool HasImage() const { return m_pageImage != nullptr; }
    void SetRenderer(PageRenderer *renderer) { m_renderer = renderer; }
    PageRenderer *Renderer() const { return m_renderer; }
    // Whether the part of the page in area (pixels of this image; all of it when
    // empty) is drawn and kept at the present size.
    bool PageDrawn(const QRect &area = QRect()) const;

    TQRPreviewMouseEvents Events;

    // Marks drawn over the page, in 0.1 mm from the page's corner: find hits (the
    // current one stronger) and the selected text.
    void SetHighlights(const QVector<QRectF> &boxes, const QVector<QRectF> &current);
    void SetSelectionBoxes(const QVector<QRectF> &boxes);
    const QVector<QRectF> &Highlights() const { return m_highlights; }
    const QVector<QRectF> &CurrentHighlights() const { return m_currentHighlights; }
    // Page units (0.1 mm) <-> pixels of this image at its present size.
    QTransform PageToImage() const;
    // Set when the last drawing of the page met a limit (PlayResult::cutNote): what was
    // drawn is shown, and this line over the page's top says that the rest is missing.
    const QString &CutNote() const { return m_cutNote; }
    // The line shown over a cut page (the record where it stopped is its tooltip).
    static QString CutNoteText();
    // Why the page could not be read (empty when it was, or when none was asked for):
    // the paper then says so instead of the page.
    const QString &ReadError() const { return m_readError; }
    static QString UnreadableText(int page);
    // The paper's frame, outer corners (0,0) and (w-3,h-3), and its shadow.
    static void PaintFrame(QPainter &p, int w, int h);

    // Told when the held page changes and when a drag on the page (pixels of this
    // image, no host mouse handler set) ends.
    std::function<void()> OnPageChanged;
    std::function<void(const QRect &band)> OnBandSelected;

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    void paintPage(QPainter &p, const QRect &area);

    QPointer<TQRPrinter> m_document;
    QPointer<PageRenderer> m_renderer;
    int m_pageNumber = 1;
    std::unique_ptr<Metafile> m_pageImage;
    bool m_pressed = false;
    QVector<QRectF> m_highlights, m_currentHighlights, m_selection;
    QPoint m_bandStart;
    QRect m_band; // the rectangle being dragged, in pixels
    bool m_banding = false;
    QString m_cutNote;
    QString m_readError;
};

// A scrolling area that shows one page of a document at a zoom, and receives
// the document's progress and page-available messages.
class TQRPreview : public QScrollArea
{
    Q_OBJECT
public:
    explicit TQRPreview(QWidget *parent = nullptr);
    ~TQRPreview() override;

    TQRPageAvailableEvent OnPageAvailable;
    TQRProgressUpdateEvent OnProgressUpdate;
    // Resize reaction; AutoZoomOnResize unless the host replaces it.
    TQRNotifyControlEvent OnResize;
    // Copied to the page image when a document is attached.
    TQRPreviewMouseEvents Events;

    TQRPreviewImage *ImageControl() const { return m_image; }
    // Draws the pages on worker threads and keeps them drawn.
    PageRenderer *Renderer() const { return m_renderer; }
    // Waits until the pages asked for are drawn (tests and benchmarks only).
    bool WaitForDrawing(int timeoutMs = 30000);

    TQRPrinter *Document() const { return m_document; }
    void SetDocument(TQRPrinter *doc);
    int PageNumber() const { return m_pageNumber; }
    void SetPageNumber(int n);
    int Zoom() const { return m_zoom; }
    void SetZoom(int z);
    TQRZoomState ZoomMode() const { return m_zoomMode; }

    void UpdateImage();
    void ZoomToFit();
    void ZoomToWidth();
    void RefreshCurrentPage();
    void AutoZoomOnResize(QObject *Sender);

    // Continuous pages: every page one under another with a gap, in one scroll. The
    // page shown by the page image (PageNumber) is then the page in view, which follows
    // the scrolling; the other pages are painted from the renderer's images (paper until
    // they are drawn). Off: one page, as the control always showed.
    void SetContinuous(bool on);
    bool Continuous() const { return m_continuous; }
    static constexpr int PageGap = 10;
    // Where a page stands in the scrolled area (continuous pages; an empty rectangle for
    // a page outside the part laid out).
    QRect PageRect(int page) const;
    // The pages of which some part is in view (continuous pages; else the page shown).
    std::pair<int, int> PagesInView() const;

    // The text of the shown page in reading order (read once per page).
    const PageText &CurrentPageText();
    // Selection of text runs on the shown page; cleared when the page changes.
    void SelectArea(const QRectF &pageArea);
    void SelectAll();
    void ClearSelection();
    bool HasSelection() const { return !m_selectedRuns.isEmpty(); }
    // The selected runs as plain text: lines top to bottom, runs of a line by a tab.
    QString SelectedText();
    // Scrolls the least needed to show an area of the page (0.1 mm).
    void EnsureVisible(const QRectF &pageArea);
    bool AtTop() const;
    bool AtBottom() const;
    void ScrollToBottom();

    // Receives errors raised while handling a message (a page that cannot be read);
    // without one they go to the log.
    static inline std::function<void(const QString &)> ErrorDisplay;

signals:
    // The page image now holds another page (or none).
    void PageImageChanged();
    // The page in view changed by scrolling (continuous pages).
    void PageScrolled(int page);
    void SelectionChanged();

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    friend class TQRPreviewStrip;
    // Cancels what is no longer wanted and asks for the neighbours of the page shown.
    void scheduleDrawing();
    void drawNeighbours();
    // Continuous pages: lays the pages out (the page image at its page's place), keeping
    // the view where it was; follows the scrolling; paints the pages other than the
    // page image's.
    QSize pageImageSize() const; // the page at the zoom, frame and shadow included
    void layoutStrip(bool keepView);
    void placeStrip(int first);
    void followScroll();
    // The page image takes page (in view) without scrolling; the page at a point of the strip.
    void showPageInView(int page);
    int pageAt(const QPoint &at) const;
    void paintStrip(QPainter &p, const QRect &area);
    int slotTop(int page) const { return PageGap + (page - m_firstSlot) * (m_image->height() + PageGap); }
    void scrollToPage(int page);

    bool m_continuous = false;
    bool m_placing = false; // scrolling by the control itself, not by the reader
    int m_firstSlot = 1;    // the first page laid out (a long report at a high zoom has more
    int m_slotCount = 0;    // pages than a widget can be high: a part around the page in view)
    int m_stripLeft = 0;

    PageRenderer *m_renderer;
    bool m_neighboursQueued = false;
    QWidget *m_canvas; // the scrolled area; holds the image at its place (and paints the other pages)
    TQRPreviewImage *m_image;
    QPointer<TQRPrinter> m_document;
    int m_pageNumber = 1;
    int m_zoom = 100;
    TQRZoomState m_zoomMode = zsOther;
    PageText m_pageText;
    bool m_pageTextRead = false;
    QVector<int> m_selectedRuns;
};
