#pragma once
#include <QAbstractScrollArea>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

class PageRenderer;
class TQRPrinter;

// The pages of a report as the printer gets them: sheets of the paper's size one under
// another, each page stretched over the sheet's printable area. The sheets are laid out
// by arithmetic (nothing is read for that), and a page is drawn by a renderer of its own
// only when it comes into view, within a memory budget; closing the view gives the
// images back. A report of any length opens at once.
class PrintPreviewPages : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // paper: the sheet in millimetres; printable: the printed part of it, in millimetres
    // from the sheet's corner.
    PrintPreviewPages(TQRPrinter *document, const QSizeF &paper, const QRectF &printable,
                      QWidget *parent = nullptr);
    ~PrintPreviewPages() override;

    int pageCount() const;
    int currentPage() const { return m_current; }
    void setCurrentPage(int page);
    // Pixels per millimetre of paper.
    double zoom() const { return m_zoom; }
    void setZoom(double pixelsPerMm);
    void fitInView();
    void fitToWidth();
    void zoomIn();
    void zoomOut();
    PageRenderer *renderer() const { return m_renderer; }
    // The sheet of a page, in viewport pixels.
    QRect sheetRect(int page) const;

    static constexpr int Gap = 12;
    static constexpr double MinZoom = 0.2, MaxZoom = 16.0;

signals:
    void currentPageChanged(int page);

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;

private:
    enum class Fit { None, Page, Width };
    QSize sheetSize() const;
    QSize printSize() const;
    void layoutSheets(int keepPage);
    void followScroll();

    QPointer<TQRPrinter> m_document;
    PageRenderer *m_renderer;
    QSizeF m_paper;
    QRectF m_printable;
    double m_zoom = 1.0;
    Fit m_fit = Fit::Page;
    int m_current = 1;
};
