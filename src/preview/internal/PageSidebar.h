#pragma once
#include <QListView>
#include <QPointer>

class PageRenderer;
class TQRPrinter;
class ThumbnailModel;

// The sidebar of page thumbnails (F9): one small picture per page, drawn by the page
// workers at a low priority and only for the thumbnails in view, so a report of
// thousands of pages costs what is on the screen. The page shown is marked; a click,
// the arrows or Enter choose a page.
class PageSidebar : public QListView
{
    Q_OBJECT
public:
    explicit PageSidebar(QWidget *parent = nullptr);
    ~PageSidebar() override;

    static constexpr int ThumbnailWidth = 100;
    // Keeps its images within this budget (bytes).
    static constexpr qint64 Budget = 24LL << 20;

    void setDocument(TQRPrinter *document);
    // Follows the document's pages and marks the page shown (tells no one).
    void sync(int page);
    // The size a thumbnail is drawn at (frame and shadow included), empty without pages.
    QSize thumbnailSize() const { return m_thumbnail; }
    PageRenderer *renderer() const { return m_renderer; }
    // The pages whose thumbnails are in view (0, -1 when none).
    std::pair<int, int> pagesInView() const;

signals:
    // The reader chose a page; focusPage: with Enter, the page itself gets the keys.
    void pageChosen(int page, bool focusPage);

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void keepInView();

    PageRenderer *m_renderer;
    ThumbnailModel *m_model;
    QPointer<TQRPrinter> m_document;
    QSize m_thumbnail;
    bool m_syncing = false;
};
