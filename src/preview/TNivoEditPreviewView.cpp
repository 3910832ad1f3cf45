// The preview window: the thumbnails sidebar, continuous pages, and what the window
// keeps between runs (each report's page and zoom, the view as it was set up).

#include "PageSidebar.h"
#include "PreviewCommand.h"
#include "ViewMemory.h"
#include "document/TQRPrinter.h"
#include "preview/TQRPreview.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QTimer>

namespace
{

const QString ContinuousFlag = QStringLiteral("continuous");
const QString SidebarFlag = QStringLiteral("sidebar");

} // namespace

void TNivoEditPreview::buildViewExtras()
{
    Sidebar = new PageSidebar;
    Sidebar->setDocument(Document);
    SidebarDock = new QDockWidget(tr("Страницы"), this);
    SidebarDock->setObjectName(QStringLiteral("SidebarDock"));
    SidebarDock->setFeatures(QDockWidget::NoDockWidgetFeatures); // F9 shows and hides it
    SidebarDock->setTitleBarWidget(new QWidget(SidebarDock));
    SidebarDock->setWidget(Sidebar);
    addDockWidget(Qt::LeftDockWidgetArea, SidebarDock);
    SidebarDock->hide();
    connect(Sidebar, &PageSidebar::pageChosen, this, [this](int page, bool focusPage) {
        command([this, page] { GoToPage(page); });
        if (!focusPage)
            Sidebar->setFocus(); // the arrows go on through the thumbnails
    });

    // Two switches of the view, with their keys.
    auto toggle = [this](const char *name, const QString &text, Qt::Key key,
                         void (TNivoEditPreview::*set)(bool)) {
        auto *a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        a->setShortcut(QKeySequence(key));
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this,
                [this, set](bool on) { command([this, set, on] { (this->*set)(on); }); });
        addAction(a);
        return a;
    };
    SidebarAction =
        toggle("SidebarAction", tr("Миниатюры страниц"), Qt::Key_F9, &TNivoEditPreview::ShowSidebar);
    ContinuousAction =
        toggle("ContinuousAction", tr("Страницы подряд"), Qt::Key_C, &TNivoEditPreview::SetContinuousPages);

    // The page in view follows the scrolling of continuous pages.
    connect(QRPreview, &TQRPreview::PageScrolled, this, [this] { UpdatePageStatus(); });

    // The view as the reader left it in the last run.
    if (ViewMemory::viewFlag(ContinuousFlag)) {
        ContinuousAction->setChecked(true);
        QRPreview->SetContinuous(true);
    }
    if (ViewMemory::viewFlag(SidebarFlag)) {
        SidebarAction->setChecked(true);
        SidebarDock->show();
    }
}

void TNivoEditPreview::ShowSidebar(bool on)
{
    SidebarAction->setChecked(on);
    SidebarDock->setVisible(on);
    ViewMemory::setViewFlag(SidebarFlag, on);
    // The focus stays on the page: the list takes keys once the reader moves into it.
    if (on)
        syncViewExtras();
    else if (Sidebar->hasFocus() || !QApplication::focusWidget())
        QRPreview->setFocus();
}

void TNivoEditPreview::SetContinuousPages(bool on)
{
    ContinuousAction->setChecked(on);
    QRPreview->SetContinuous(on);
    ViewMemory::setViewFlag(ContinuousFlag, on);
    UpdatePageStatus();
}

void TNivoEditPreview::syncViewExtras()
{
    if (!Sidebar)
        return;
    if (SidebarDock->isHidden())
        return; // synced when shown
    Sidebar->setDocument(Document);
    Sidebar->sync(QRPreview->PageNumber());
}

void TNivoEditPreview::rememberPlace()
{
    if (ReportPath.isEmpty() || !hasPages())
        return;
    ViewMemory::setPlace(ReportPath,
                         {QRPreview->PageNumber(), QRPreview->Zoom(), int(QRPreview->ZoomMode())});
}

void TNivoEditPreview::restorePlace()
{
    const std::optional<ViewMemory::Place> place = ViewMemory::place(ReportPath);
    if (!place || !hasPages())
        return;
    if (place->zoomMode == zsFit)
        QRPreview->ZoomToFit();
    else if (place->zoomMode == zsWidth)
        QRPreview->ZoomToWidth();
    else
        QRPreview->SetZoom(place->zoom);
    // A report that has fewer pages now opens at its last.
    QRPreview->SetPageNumber(std::min(place->page, Document->PageTotal()));
    zoomShown();
}
