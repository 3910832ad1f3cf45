#pragma once
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <memory>

class Metafile;
class TQRPrinter;

using TQRPageAvailableEvent = std::function<void(QObject *Sender, int PageNum)>;
using TQRProgressUpdateEvent = std::function<void(QObject *Sender, int Progress)>;
using TQRNotifyControlEvent = std::function<void(QObject *Sender)>;
using TQRMouseEvent = std::function<void(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                                         int X, int Y)>;

enum TQRZoomState : quint8 { zsFit = 0, zsWidth = 1, zsOther = 2 };

// The mouse events the control passes on to its page image.
struct TQRPreviewMouseEvents {
    TQRNotifyControlEvent OnClick, OnDblClick;
    TQRMouseEvent OnMouseDown, OnMouseMove, OnMouseUp;
};

// One page of a document: white paper with the page's metafile stretched over
// it, a one-pixel frame and a two-pixel shadow. Holds at most one page image.
class TQRPreviewImage : public QWidget {
    Q_OBJECT
public:
    explicit TQRPreviewImage(QWidget *parent = nullptr);
    ~TQRPreviewImage() override;

    TQRPrinter *Document() const { return m_document; }
    void SetDocument(TQRPrinter *doc) { m_document = doc; }   // set by the preview control only
    int PageNumber() const { return m_pageNumber; }
    // Loads page n from the document (none when it cannot supply it) and paints at once.
    void SetPageNumber(int n);
    const Metafile *PageImage() const { return m_pageImage.get(); }
    bool HasImage() const { return m_pageImage != nullptr; }

    TQRPreviewMouseEvents Events;

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    QPointer<TQRPrinter> m_document;
    int m_pageNumber = 1;
    std::unique_ptr<Metafile> m_pageImage;
    bool m_pressed = false;
};

// A scrolling area that shows one page of a document at a zoom, and receives
// the document's progress and page-available messages.
class TQRPreview : public QScrollArea {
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

    // Receives errors raised while handling a message (a page that cannot be read);
    // without one they go to the log.
    static inline std::function<void(const QString &)> ErrorDisplay;

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    QWidget *m_canvas;            // the scrolled area; holds the image at its place
    TQRPreviewImage *m_image;
    QPointer<TQRPrinter> m_document;
    int m_pageNumber = 1;
    int m_zoom = 100;
    TQRZoomState m_zoomMode = zsOther;
};
