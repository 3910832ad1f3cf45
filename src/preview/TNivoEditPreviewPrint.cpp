// The preview window: the print button's menu and the print preview, which shows the
// pages as the printer gets them and prints through the window's print command.

#include "PreviewCommand.h"
#include "PrintPreviewPages.h"
#include "document/TPrinterSettings.h"
#include "document/TQRPrinter.h"
#include "metafile/Metafile.h"
#include "preview/TQRPreview.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// Adds the print button's drop-down, a window-wide Ctrl+Shift+P key, and a print preview that lays
// out the finished report's pages on the paper and orientation the print job would use.
// PrintPreviewClick builds a QPrinter only to learn the sheet and its printable rectangle in
// millimetres, and hands both to PrintPreviewPages. It then runs a modal dialog whose Print tool
// ends it with code 2. After exec, printing goes through BtnPrintClick only if the window still
// exists and still holds the same document.
void TNivoEditPreview::buildPrintMenu()
{
    // The arrow beside the print button: print with the dialog, or look first.
    auto *menu = new QMenu(BtnPrint);
    menu->setObjectName(QStringLiteral("PrintMenu"));
    menu->addAction(tr("Печать..."), this, [this] { command([this] { BtnPrintClick(); }); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    QAction *look =
        menu->addAction(tr("Просмотр печати..."), this, [this] { command([this] { PrintPreviewClick(); }); });
    look->setObjectName(QStringLiteral("PrintPreviewAction"));
    look->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    for (QAction *a : menu->actions())
        a->setShortcutContext(Qt::WidgetShortcut); // shown only: the window's keys do the work
    BtnPrint->setMenu(menu);
    BtnPrint->setPopupMode(QToolButton::MenuButtonPopup);
    BtnPrint->setFixedWidth(38);

    auto *key = new QAction(this);
    key->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    key->setShortcutContext(Qt::WindowShortcut);
    // The button's state is checked here because this key can fire while the button is disabled,
    // unlike the menu, which opens only from the button.
    connect(key, &QAction::triggered, this, [this] {
        if (BtnPrint->isEnabled())
            command([this] { PrintPreviewClick(); });
    });
    addAction(key);
}

void TNivoEditPreview::PrintPreviewClick()
{
    // Only a finished report with at least one page can be previewed.
    if (!Document || Document->State() != stFinished || Document->PageTotal() <= 0)
        return;
    // The QPointer lets the code after the modal exec notice if Document was deleted meanwhile.
    QPointer<TQRPrinter> doc = Document;
    QPrinter printer(QPrinter::HighResolution);
    // The report's paper and orientation, as the print job sets them up.
    QPageSize paper;
    // The paper comes from the report's paper size when it is known, else from page 1's frame in
    // hundredths of a millimetre: a frame 21000 wide gives 210 mm. With neither, the printer keeps
    // its default size.
    if (const PaperDimensions *d = paperDimensions(doc->PaperSize()))
        paper = QPageSize(QSizeF(double(d->width), double(d->length)), QPageSize::Millimeter);
    else if (std::unique_ptr<Metafile> first = doc->GetPage(1); first && first->frame().width() > 0)
        paper = QPageSize(QSizeF(first->frame().width() / 100.0, first->frame().height() / 100.0),
                          QPageSize::Millimeter);
    if (paper.isValid())
        printer.setPageSize(paper);
    printer.setPageOrientation(doc->Orientation() == poLandscape ? QPageLayout::Landscape
                                                                 : QPageLayout::Portrait);
    const QPageLayout layout = printer.pageLayout();
    const QRectF sheet = layout.fullRect(QPageLayout::Millimeter);
    // The printable rectangle is shifted so it is measured from the sheet's top-left corner.
    const QRectF printable = layout.paintRect(QPageLayout::Millimeter).translated(-sheet.topLeft());

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("PrintPreviewDialog"));
    dialog.setWindowTitle(tr("Просмотр печати"));
    auto *lay = new QVBoxLayout(&dialog);
    lay->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QToolBar(&dialog);
    // Laid out at once, each page drawn when it comes into view.
    auto *view = new PrintPreviewPages(doc, sheet.size(), printable, &dialog);
    view->setObjectName(QStringLiteral("PrintPreview"));
    auto *where = new QLabel(&dialog);
    where->setObjectName(QStringLiteral("PrintPreviewPage"));
    auto showWhere = [view, where] {
        where->setText(tr(" Стр. %1 из %2 ").arg(view->currentPage()).arg(view->pageCount()));
    };
    auto tool = [&](const char *name, const QString &text, auto &&run) {
        QAction *a = bar->addAction(text, &dialog, run);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    // done(2) can be told apart from reject after exec, so only this tool leads to printing.
    QAction *print = tool("PrintPreviewPrint", tr("Печать..."), [&dialog] { dialog.done(2); });
    print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    bar->addSeparator();
    tool("PrintPreviewFitPage", tr("По размеру страницы"), [view] { view->fitInView(); });
    tool("PrintPreviewFitWidth", tr("По ширине"), [view] { view->fitToWidth(); });
    tool("PrintPreviewZoomIn", tr("Крупнее"), [view] { view->zoomIn(); });
    tool("PrintPreviewZoomOut", tr("Мельче"), [view] { view->zoomOut(); });
    bar->addSeparator();
    tool("PrintPreviewPrevious", QStringLiteral("◀"),
         [view] { view->setCurrentPage(view->currentPage() - 1); });
    bar->addWidget(where);
    tool("PrintPreviewNext", QStringLiteral("▶"), [view] { view->setCurrentPage(view->currentPage() + 1); });
    bar->addSeparator();
    tool("PrintPreviewClose", tr("Закрыть"), [&dialog] { dialog.reject(); });
    lay->addWidget(bar);
    lay->addWidget(view, 1);
    connect(view, &PrintPreviewPages::currentPageChanged, where, showWhere);
    // The dialog opens at four fifths of the window's size.
    if (QWidget *top = window())
        dialog.resize(top->size() * 4 / 5);
    view->fitInView();
    view->setCurrentPage(QRPreview->PageNumber()); // at the page the window shows
    showWhere();
    view->setFocus();
    QPointer<TNivoEditPreview> self(this);
    const int result = dialog.exec();
    // The window and its document may have changed while the dialog was open, so printing runs
    // only if both are still the ones previewed.
    if (result == 2 && self && Document == doc)
        BtnPrintClick();
}
