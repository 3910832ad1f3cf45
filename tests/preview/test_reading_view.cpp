// The window as a daily reader meets it: pages drawn without holding the window, and
// the faults a new user hit (restoring from maximised, saving onto the open report, a
// damaged file's message, the empty window, the PDF printer's name and folder).
#include "ModalAnswerer.h"
#include "PageSidebar.h"
#include "TextReport.h"
#include "ViewMemory.h"
#include "document/PageRenderer.h"
#include "document/TQRPrinter.h"
#include "platform/PrinterDevice.h"
#include "preview/PreviewMessages.h"
#include "preview/TNivoEditPreview.h"
#include "preview/TQRPreview.h"

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

using testutil::ModalAnswerer;
using testutil::PlacedText;

namespace
{

std::vector<PlacedText> textPage(int n)
{
    return {{100, 100, QStringLiteral("Страница %1").arg(n)},
            {100, 400, QStringLiteral("Итого: %1").arg(n * 10)}};
}

class ReadingView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath("config"));
    }
    void TearDown() override
    {
        delete window.data();
        doc.reset();
        PreviewMessages::Info = nullptr;
        PreviewMessages::CommandError = nullptr;
    }
    QString report(int pages, const QString &name = "report.qrp")
    {
        const QString path = dir.filePath(name);
        testutil::writeTextReport(path, pages, textPage);
        return path;
    }
    void open(const QString &file = QString())
    {
        doc = std::make_unique<TQRPrinter>();
        window = new TNivoEditPreview(nullptr, doc.get());
        window->show();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        if (!file.isEmpty())
            window->LoadFile(file);
    }
    void keys(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window.data();
        QTest::keyClick(target, Qt::Key(key), mods);
    }
    static QByteArray bytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    std::unique_ptr<TQRPrinter> doc;
    QPointer<TNivoEditPreview> window;
};

} // namespace

// Paging shows white paper at once and the page when the workers have drawn it; the
// neighbour is drawn ahead, so the next page is there at once.
TEST_F(ReadingView, PagesAreDrawnByTheWorkersAndKept)
{
    open(report(4));
    TQRPreview *view = window->QRPreview;
    ASSERT_TRUE(view->WaitForDrawing());
    EXPECT_TRUE(view->ImageControl()->PageDrawn());
    QCoreApplication::processEvents(); // the neighbours are asked for after the page
    ASSERT_TRUE(view->WaitForDrawing());
    const int started = view->Renderer()->jobsStarted();
    keys(Qt::Key_PageDown, Qt::NoModifier);
    if (view->PageNumber() == 1)
        keys(Qt::Key_PageDown, Qt::NoModifier); // read on to the bottom first
    ASSERT_EQ(view->PageNumber(), 2);
    EXPECT_TRUE(view->ImageControl()->PageDrawn());
    // Back to page 1: shown from what was kept, nothing drawn again.
    window->FirstPageClick();
    EXPECT_TRUE(view->ImageControl()->PageDrawn());
    QCoreApplication::processEvents();
    view->WaitForDrawing();
    EXPECT_LE(view->Renderer()->jobsStarted(), started + 1); // at most page 3, the new neighbour
    // A screenshot of the window shows the page's text drawn (dark pixels on the paper).
    const QImage shot = window->grab().toImage();
    const QRect paper(view->ImageControl()->mapTo(window, QPoint(0, 0)), view->ImageControl()->size());
    int dark = 0;
    for (int y = paper.top() + 5; y < paper.bottom() - 5 && y < shot.height(); y += 2)
        for (int x = paper.left() + 5; x < paper.right() - 5 && x < shot.width(); x += 2)
            dark += qGray(shot.pixel(x, y)) < 100;
    EXPECT_GT(dark, 10);
    if (!qEnvironmentVariableIsEmpty("QRP_SHOTS"))
        shot.save(qEnvironmentVariable("QRP_SHOTS") + "/reading-view.png");
}

TEST_F(ReadingView, RestoringFromMaximisedGivesAWindowThatFitsOnTheScreen)
{
    open(report(1));
    ASSERT_TRUE(window->isMaximized());
    const QRect avail = window->screen()->availableGeometry();
    window->setWindowState(Qt::WindowNoState);
    QTest::qWait(20);
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(avail.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_LT(frame.width(), avail.width());
    EXPECT_LT(frame.height(), avail.height());
    EXPECT_GE(frame.top(), avail.top()); // the title bar is on the screen
    // And maximised again it fills the screen.
    window->setWindowState(Qt::WindowMaximized);
    QTest::qWait(20);
    EXPECT_TRUE(window->isMaximized());
}

// The save dialog offers the open report's own name; saving onto it (after the dialog's
// "replace?") gives no false error and leaves the file intact.
TEST_F(ReadingView, SavingOntoTheOpenReportKeepsItAndSaysNoFalseError)
{
    const QString file = report(3);
    const QByteArray before = bytes(file);
    open(file);
    QStringList errors;
    PreviewMessages::CommandError = [&](const QString &text) { errors << text; };
    ModalAnswerer answerer;
    answerer.alsoAnswer = [](QWidget *w) { return qobject_cast<QFileDialog *>(w) != nullptr; };
    QString offered;
    answerer.push([&](QWidget *box) {
        auto *dialog = qobject_cast<QFileDialog *>(box);
        ASSERT_TRUE(dialog);
        offered = dialog->directory().filePath(dialog->selectedFiles().value(0));
        QMetaObject::invokeMethod(dialog, "reject");
    });
    keys(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(QFileInfo(offered).completeBaseName(), QFileInfo(file).completeBaseName());
    window->SaveToFile(file, 1); // what the dialog's accepted name leads to
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    EXPECT_EQ(bytes(file), before);
    // The shown report still reads, and another name still gets a copy.
    EXPECT_NE(doc->GetPage(3), nullptr);
    window->SaveToFile(dir.filePath("copy.qrp"), 1);
    EXPECT_EQ(bytes(dir.filePath("copy.qrp")), before);
}

// A damaged file: the box speaks Russian to people and keeps the technical detail
// (offsets, English) in its details part; the same from the command line at start-up.
TEST_F(ReadingView, DamagedFileMessageIsForPeopleWithTheDetailsApart)
{
    const QString file = report(3);
    QByteArray b = bytes(file);
    ASSERT_GT(b.size(), 200);
    for (int i = 128; i < 140; ++i)
        b[i] = char(0xFF); // the first page record's links
    {
        QFile f(dir.filePath("damaged.qrp"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b);
    }
    open(report(2, "good.qrp"));
    ModalAnswerer answerer;
    answerer.alsoAnswer = [](QWidget *w) { return qobject_cast<QFileDialog *>(w) != nullptr; };
    QString text, details;
    answerer.push([&](QWidget *box) {
        auto *dialog = qobject_cast<QFileDialog *>(box);
        ASSERT_TRUE(dialog);
        dialog->selectFile(dir.filePath("damaged.qrp"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    answerer.push([&](QWidget *box) {
        if (auto *mb = qobject_cast<QMessageBox *>(box)) {
            text = mb->text();
            details = mb->detailedText();
        }
        box->close();
    });
    keys(Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(answerer.count(), 2);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Файл отчёта повреждён"))) << text.toStdString();
    EXPECT_TRUE(text.contains(dir.filePath("damaged.qrp"))) << text.toStdString();
    const QString withoutPath = QString(text).remove(dir.filePath("damaged.qrp"));
    EXPECT_FALSE(withoutPath.contains(QRegularExpression("[A-Za-z]"))) << text.toStdString();
    EXPECT_FALSE(withoutPath.contains(QRegularExpression("[0-9]"))) << text.toStdString(); // no raw offsets
    EXPECT_FALSE(details.isEmpty());
    EXPECT_EQ(doc->PageTotal(), 2); // the report shown stays
}

// The PDF printer names its file and its title after the report and puts the file
// beside it, not "report" in the home folder.
TEST_F(ReadingView, PdfPrinterUsesTheReportsNameAndFolder)
{
    const QString sub = dir.filePath("отчёты");
    ASSERT_TRUE(QDir().mkpath(sub));
    QTemporaryDir docs;
    qputenv("XDG_DOCUMENTS_DIR", docs.path().toUtf8());
    const QString file = QDir(sub).filePath("Отчёт за май.qrp");
    testutil::writeTextReport(file, 2, textPage);
    TQRPrinter printing;
    printing.Load(file);
    EXPECT_EQ(printing.JobTitle(), QStringLiteral("Отчёт за май"));
    auto *qt = dynamic_cast<QtPrinterDevice *>(printing.Printer());
    ASSERT_NE(qt, nullptr);
    const int pdf = qt->indexOf(QtPrinterDevice::pdfPrinterName());
    ASSERT_GE(pdf, 0);
    printing.SetPrinterNumber(pdf);
    printing.PrintProgressMinPages = 0;
    printing.Print();
    const QString out = QDir(sub).filePath("Отчёт за май.pdf");
    ASSERT_TRUE(QFileInfo::exists(out)) << QDir(sub).entryList().join(',').toStdString();
    QProcess info;
    info.start("pdfinfo", {out});
    if (info.waitForFinished(10000) && info.exitCode() == 0) {
        const QString text = QString::fromUtf8(info.readAllStandardOutput());
        EXPECT_TRUE(text.contains(QStringLiteral("Отчёт за май"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression("Pages:\\s+2"))) << text.toStdString();
    }
}

// The keys a reader expects, at the real window: what each does, and that the window's
// original keys still do what they did.
TEST_F(ReadingView, ReaderKeysTurnPagesAndFitWhileTheOriginalKeysKeepTheirMeaning)
{
    open(report(5));
    TQRPreview *view = window->QRPreview;
    view->setFocus();
    auto pageNo = [&] { return view->PageNumber(); };
    // Fit page: the whole page fits, so Space, the arrows and Page Down all turn pages.
    window->ZoomToWidth->click();
    keys(Qt::Key_F);
    EXPECT_EQ(view->ZoomMode(), zsFit);
    EXPECT_TRUE(window->ZoomFit->isChecked());
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        int page;
    };
    for (const Case &c : {Case{Qt::Key_Space, Qt::NoModifier, 2}, Case{Qt::Key_Right, Qt::NoModifier, 3},
                          Case{Qt::Key_Down, Qt::NoModifier, 4}, Case{Qt::Key_Space, Qt::ShiftModifier, 3},
                          Case{Qt::Key_Left, Qt::NoModifier, 2}, Case{Qt::Key_Up, Qt::NoModifier, 1},
                          Case{Qt::Key_PageDown, Qt::NoModifier, 2}, Case{Qt::Key_End, Qt::NoModifier, 5},
                          Case{Qt::Key_Space, Qt::NoModifier, 5}, Case{Qt::Key_Home, Qt::NoModifier, 1}}) {
        keys(c.key, c.mods);
        EXPECT_EQ(pageNo(), c.page) << c.key;
    }
    EXPECT_EQ(window->StatusBar->panelText(2), "Стр.  1  из  5");
    // Fit width: the page is taller than the window; Space reads down the page first,
    // the down arrow scrolls.
    keys(Qt::Key_W);
    EXPECT_EQ(view->ZoomMode(), zsWidth);
    QScrollBar *bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    keys(Qt::Key_Space);
    EXPECT_EQ(pageNo(), 1);
    EXPECT_GT(bar->value(), 0);
    bar->setValue(0);
    keys(Qt::Key_Down);
    EXPECT_EQ(pageNo(), 1);
    EXPECT_GT(bar->value(), 0);
    // Typing in the zoom box or the page box is typing, not a command.
    window->FocusPageBox();
    keys(Qt::Key_F);
    EXPECT_EQ(view->ZoomMode(), zsWidth);
}

TEST_F(ReadingView, FitEntriesInTheZoomListActAsTheFitButtons)
{
    open(report(2));
    QComboBox *combo = window->CheckZoom;
    const int fitPage = combo->findText(TNivoEditPreview::FitPageEntry());
    const int fitWidth = combo->findText(TNivoEditPreview::FitWidthEntry());
    ASSERT_EQ(fitPage, 12); // after the twelve zoom percentages, which keep their places
    ASSERT_EQ(fitWidth, 13);
    EXPECT_EQ(combo->itemText(0), "10");
    EXPECT_EQ(combo->itemText(11), "300");
    window->Zoom100->click();
    window->CheckZoomChange(fitWidth);
    EXPECT_EQ(window->QRPreview->ZoomMode(), zsWidth);
    EXPECT_TRUE(window->ZoomToWidth->isChecked());
    EXPECT_EQ(combo->currentText(), QString::number(window->QRPreview->Zoom())); // the number, not the entry
    window->CheckZoomChange(fitPage);
    EXPECT_EQ(window->QRPreview->ZoomMode(), zsFit);
    EXPECT_TRUE(window->ZoomFit->isChecked());
}

TEST_F(ReadingView, FullScreenAndBackAndTheKeysList)
{
    open(report(2));
    const Qt::WindowStates before = window->windowState();
    keys(Qt::Key_F11);
    EXPECT_TRUE(window->isFullScreen());
    keys(Qt::Key_Escape);
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_EQ(window->windowState(), before);
    keys(Qt::Key_F11);
    keys(Qt::Key_F11);
    EXPECT_FALSE(window->isFullScreen());

    ModalAnswerer answerer;
    QString shown;
    answerer.push([&](QWidget *box) {
        shown = box->objectName() + ":" + qobject_cast<QMessageBox *>(box)->text();
        box->close();
    });
    keys(Qt::Key_F1);
    ASSERT_EQ(answerer.count(), 1);
    EXPECT_TRUE(shown.startsWith("KeysBox:"));
    for (const char *key : {"F11", "Ctrl+G", "Shift+F3", "Ctrl+P", "Home"})
        EXPECT_TRUE(shown.contains(QLatin1String(key))) << key;
    // The manual page lists the same keys.
    QFile man(QStringLiteral(QRP_SOURCE_DIR "/dist/man/qrpview.1"));
    ASSERT_TRUE(man.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(man.readAll());
    for (const QString &line : TNivoEditPreview::keysText().split('\n')) {
        const QString first = line.section('\t', 0, 0).section(',', 0, 0).trimmed();
        const QString inMan = QString(first).replace(' ', "\\ ");
        EXPECT_TRUE(page.contains(first) || page.contains(inMan) || first == "Стрелки" ||
                    first.startsWith("Ctrl+Плюс"))
            << first.toStdString();
    }
}

// A selection is also the X primary selection (pasted with the middle button).
TEST_F(ReadingView, SelectionSetsThePrimarySelection)
{
    open(report(1));
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        GTEST_SKIP() << "no primary selection on this platform";
    window->SelectAllText();
    EXPECT_TRUE(clipboard->text(QClipboard::Selection).contains(QStringLiteral("Итого: 10")));
}

TEST_F(ReadingView, WindowHasTheProgramsIcon)
{
    open();
    EXPECT_FALSE(window->windowIcon().isNull());
    const QImage ours = window->windowIcon().pixmap(48, 48).toImage();
    const QImage program =
        QIcon(QStringLiteral(QRP_SOURCE_DIR "/dist/icons/qrpview.svg")).pixmap(48, 48).toImage();
    if (QIcon::hasThemeIcon("qrpview"))
        GTEST_SKIP() << "the installed theme icon is used";
    EXPECT_EQ(ours.convertToFormat(QImage::Format_ARGB32), program.convertToFormat(QImage::Format_ARGB32));
}

// F9 shows the thumbnails beside the page: drawn by the workers only for what is in
// view, the page shown marked; a click, the arrows and Enter go to a page.
TEST_F(ReadingView, ThumbnailsSidebarOnF9ChoosesPages)
{
    open(report(60));
    TQRPreview *view = window->QRPreview;
    ASSERT_TRUE(window->SidebarDock->isHidden());
    keys(Qt::Key_F9);
    PageSidebar *bar = window->Sidebar;
    ASSERT_TRUE(window->SidebarDock->isVisible());
    ASSERT_EQ(bar->model()->rowCount(), 60);
    EXPECT_EQ(bar->currentIndex().row(), 0);
    // The page keys stay the page's: one page per press, as with the list hidden.
    EXPECT_EQ(QApplication::focusWidget(), view);
    keys(Qt::Key_PageDown);
    EXPECT_EQ(view->PageNumber(), 2);
    keys(Qt::Key_PageUp);
    EXPECT_EQ(view->PageNumber(), 1);

    // Only the thumbnails in view (and a few below) are drawn, at a low priority.
    window->grab();
    ASSERT_TRUE(bar->renderer()->waitForIdle());
    const auto [first, last] = bar->pagesInView();
    ASSERT_GE(first, 1);
    ASSERT_LT(last, 30) << "the window shows fewer thumbnails than that";
    for (int page = first; page <= last; ++page)
        EXPECT_TRUE(bar->renderer()->has(
            PageRenderer::Key{page, bar->thumbnailSize(), QRect(QPoint(0, 0), bar->thumbnailSize())}))
            << page;
    EXPECT_LE(bar->renderer()->jobsStarted(), last + 2);
    const QImage shot = window->grab().toImage();
    if (!qEnvironmentVariableIsEmpty("QRP_SHOTS"))
        shot.save(qEnvironmentVariable("QRP_SHOTS") + "/thumbnails.png");
    // The thumbnail of page 1 shows its text (dark pixels), not bare paper.
    const QRect thumb =
        bar->visualRect(bar->model()->index(0, 0)).translated(bar->viewport()->mapTo(window, QPoint()));
    int dark = 0;
    for (int y = thumb.top(); y <= thumb.bottom() && y < shot.height(); ++y)
        for (int x = thumb.left(); x <= thumb.right() && x < shot.width(); ++x)
            dark += qGray(shot.pixel(x, y)) < 120;
    EXPECT_GT(dark, 5);

    // A click goes to the page.
    QTest::mouseClick(bar->viewport(), Qt::LeftButton, Qt::NoModifier,
                      bar->visualRect(bar->model()->index(2, 0)).center());
    EXPECT_EQ(view->PageNumber(), 3);
    EXPECT_EQ(window->StatusBar->panelText(2), "Стр.  3  из  60");
    // The arrows walk the thumbnails and the pages with them; End goes to the last; Enter
    // gives the keys back to the page. Page Down in the list turns one page, not a list's page.
    bar->setFocus();
    keys(Qt::Key_Down);
    EXPECT_EQ(view->PageNumber(), 4);
    keys(Qt::Key_PageDown);
    EXPECT_EQ(view->PageNumber(), 5);
    EXPECT_EQ(bar->currentIndex().row(), 4);
    keys(Qt::Key_PageUp);
    EXPECT_EQ(view->PageNumber(), 4);
    keys(Qt::Key_End);
    EXPECT_EQ(view->PageNumber(), 60);
    EXPECT_EQ(window->PageBox->text(), "60");
    keys(Qt::Key_Up);
    keys(Qt::Key_Return);
    EXPECT_EQ(view->PageNumber(), 59);
    EXPECT_EQ(QApplication::focusWidget(), view);
    // Paging in the window moves the mark.
    keys(Qt::Key_Home);
    EXPECT_EQ(bar->currentIndex().row(), 0);
    EXPECT_EQ(bar->pagesInView().first, 1);

    // F9 again hides it; the window's keys stay the window's.
    keys(Qt::Key_F9);
    EXPECT_TRUE(window->SidebarDock->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), view);
}

// A report of thousands of pages opens with the sidebar shown without reading them all.
TEST_F(ReadingView, ThumbnailsOfALongReportAreLazy)
{
    QSettings(QSettings::IniFormat, QSettings::UserScope, "qrpview", "qrpview")
        .setValue("view/sidebar", true);
    open(report(3000, "long.qrp"));
    ASSERT_TRUE(window->SidebarDock->isVisible());
    PageSidebar *bar = window->Sidebar;
    EXPECT_EQ(bar->model()->rowCount(), 3000);
    window->LastPageClick();
    window->grab();
    ASSERT_TRUE(bar->renderer()->waitForIdle());
    EXPECT_EQ(bar->pagesInView().second, 3000);
    EXPECT_LE(bar->renderer()->jobsStarted(), 60);
    EXPECT_LE(bar->renderer()->bytesKept(), PageSidebar::Budget);
}

// Continuous pages (C): one scroll through all pages, the page box following the page in
// view; the other pages drawn by the workers when they come into view.
TEST_F(ReadingView, ContinuousPagesFollowTheScroll)
{
    open(report(12));
    TQRPreview *view = window->QRPreview;
    view->setFocus();
    keys(Qt::Key_C);
    ASSERT_TRUE(view->Continuous());
    ASSERT_TRUE(window->ContinuousAction->isChecked());
    EXPECT_EQ(view->PageNumber(), 1);
    QScrollBar *bar = view->verticalScrollBar();
    const int pitch = view->PageRect(2).top() - view->PageRect(1).top();
    EXPECT_EQ(pitch, view->ImageControl()->height() + TQRPreview::PageGap);
    EXPECT_GE(bar->maximum() + view->viewport()->height(), 12 * pitch);

    // Scrolling: the page that takes most of the view is the page shown.
    bar->setValue(view->PageRect(5).top() + 20);
    EXPECT_EQ(view->PageNumber(), 5);
    EXPECT_EQ(window->StatusBar->panelText(2), "Стр.  5  из  12");
    EXPECT_EQ(window->PageBox->text(), "5");
    EXPECT_EQ(view->ImageControl()->geometry(), view->PageRect(5));
    // The wheel scrolls on through the pages.
    for (int i = 0; i < 200 && view->PageNumber() == 5; ++i) {
        QWheelEvent wheel(QPointF(50, 50), view->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
    }
    EXPECT_EQ(view->PageNumber(), 6);
    // The paging buttons and keys bring a page's top into view.
    window->ButtonNextpage->click();
    EXPECT_EQ(view->PageNumber(), 7);
    EXPECT_EQ(bar->value(), view->PageRect(7).top() - TQRPreview::PageGap);
    keys(Qt::Key_End);
    EXPECT_EQ(view->PageNumber(), 12);
    EXPECT_EQ(bar->value(), bar->maximum());
    keys(Qt::Key_Home);
    EXPECT_EQ(view->PageNumber(), 1);
    EXPECT_EQ(bar->value(), 0);
    window->GoToPage(9);
    EXPECT_EQ(view->PageNumber(), 9);

    // Small pages: several in view, each drawn by the workers; none far away.
    window->CheckZoom->setEditText("30");
    window->CheckZoomChange(-1);
    EXPECT_EQ(view->PageNumber(), 9); // the zoom keeps the page in view
    const auto [first, last] = view->PagesInView();
    ASSERT_LT(first, last);
    window->grab();
    ASSERT_TRUE(view->WaitForDrawing());
    const QSize size = view->ImageControl()->size();
    for (int page = first; page <= last; ++page)
        EXPECT_TRUE(view->Renderer()->has(PageRenderer::Key{page, size, QRect(QPoint(0, 0), size)})) << page;
    const QImage shot = window->grab().toImage();
    if (!qEnvironmentVariableIsEmpty("QRP_SHOTS"))
        shot.save(qEnvironmentVariable("QRP_SHOTS") + "/continuous.png");
    // A page other than the page shown is painted with its text.
    const int other = first == view->PageNumber() ? last : first;
    QRect paper = view->PageRect(other).translated(view->widget()->mapTo(window, QPoint()));
    paper = paper.intersected(
        view->viewport()->geometry().translated(view->viewport()->parentWidget()->mapTo(window, QPoint())));
    int dark = 0;
    for (int y = paper.top(); y <= paper.bottom(); ++y)
        for (int x = paper.left(); x <= paper.right(); ++x)
            dark += qGray(shot.pixel(x, y)) < 120;
    EXPECT_GT(dark, 5) << other;

    // Back to one page: the page in view stays.
    keys(Qt::Key_C);
    EXPECT_FALSE(view->Continuous());
    EXPECT_EQ(view->PageNumber(), 9);
    window->ButtonNextpage->click();
    EXPECT_EQ(view->PageNumber(), 10);
}

// Continuous pages at fit page or fit width need no horizontal scroll bar, in a wide or
// a tall window, entered at either zoom.
TEST_F(ReadingView, ContinuousPagesAtAFitNeedNoHorizontalBar)
{
    open(report(12));
    TQRPreview *view = window->QRPreview;
    window->setWindowState(Qt::WindowNoState);
    view->setFocus();
    for (const QSize size : {QSize(900, 700), QSize(700, 900), QSize(1200, 500)})
        for (const int fit : {Qt::Key_F, Qt::Key_W})
            for (const bool fitFirst : {true, false}) {
                SCOPED_TRACE(QStringLiteral("%1x%2 %3 %4")
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(QChar(fit))
                                 .arg(fitFirst ? "fit, then continuous" : "continuous, then fit")
                                 .toStdString());
                window->SetContinuousPages(false);
                window->resize(size);
                QApplication::processEvents();
                if (fitFirst) {
                    keys(fit);
                    keys(Qt::Key_C);
                } else {
                    keys(Qt::Key_C);
                    keys(fit);
                }
                QApplication::processEvents();
                ASSERT_TRUE(view->Continuous());
                EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
                EXPECT_TRUE(view->verticalScrollBar()->isVisible());
            }
}

// A click on another page of the continuous pages makes it the page shown, and a drag
// there selects its text.
TEST_F(ReadingView, ContinuousPagesSelectOnAnyPage)
{
    open(report(6));
    TQRPreview *view = window->QRPreview;
    window->SetContinuousPages(true);
    window->CheckZoom->setEditText("40");
    window->CheckZoomChange(-1);
    const auto [first, last] = view->PagesInView();
    ASSERT_LT(first, last);
    const int other = view->PageNumber() == first ? first + 1 : first;
    const QRect r = view->PageRect(other);
    QWidget *strip = view->widget();
    QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, r.topLeft() + QPoint(2, 2));
    QTest::mouseMove(strip, r.center());
    QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, r.center());
    EXPECT_EQ(view->PageNumber(), other);
    EXPECT_EQ(window->PageBox->text(), QString::number(other));
    ASSERT_TRUE(view->HasSelection());
    EXPECT_EQ(view->SelectedText(), QStringLiteral("Страница %1\nИтого: %2").arg(other).arg(other * 10));
}

// A long report at a high zoom is higher than a widget can be: the pages around the one in
// view are laid out, and the part moves along as the reader scrolls on to the last page.
TEST_F(ReadingView, ContinuousPagesOfALongReportAtAHighZoomReachEveryPage)
{
    open(report(1500, "long.qrp"));
    TQRPreview *view = window->QRPreview;
    window->SetContinuousPages(true);
    view->SetZoom(2000);
    ASSERT_TRUE(view->PageRect(1500).isNull()) << "the whole report fits: nothing to test";
    QScrollBar *bar = view->verticalScrollBar();
    int last = view->PageNumber(), moves = 0;
    while (view->PageNumber() < 1500 && moves < 20) {
        bar->setValue(bar->maximum()); // the thumb dragged to the end
        ASSERT_GT(view->PageNumber(), last);
        last = view->PageNumber();
        ++moves;
    }
    EXPECT_EQ(view->PageNumber(), 1500);
    EXPECT_EQ(view->ImageControl()->geometry(), view->PageRect(1500));
    // The paging keys reach both ends at once.
    keys(Qt::Key_Home);
    EXPECT_EQ(view->PageNumber(), 1);
    EXPECT_EQ(bar->value(), 0);
    keys(Qt::Key_End);
    EXPECT_EQ(view->PageNumber(), 1500);
    window->GoToPage(700);
    EXPECT_EQ(bar->value(), view->PageRect(700).top() - TQRPreview::PageGap);
}

// The view as it was set up comes back in the next run, and each report reopens at the
// page and zoom it was left at (a bounded list).
TEST_F(ReadingView, ReportsReopenWhereTheyWereLeftAndTheViewIsKept)
{
    const QString a = report(9, "a.qrp"), b = report(4, "b.qrp");
    open(a);
    window->GoToPage(6);
    window->Zoom100->click();
    keys(Qt::Key_C);
    keys(Qt::Key_F9);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window.isNull());

    open(); // the next run
    EXPECT_TRUE(window->QRPreview->Continuous());
    EXPECT_TRUE(window->ContinuousAction->isChecked());
    EXPECT_TRUE(window->SidebarDock->isVisible());
    window->LoadFile(a);
    EXPECT_EQ(window->QRPreview->PageNumber(), 6);
    EXPECT_EQ(window->QRPreview->Zoom(), 100);
    EXPECT_EQ(window->CheckZoom->currentText(), "100");
    EXPECT_EQ(window->StatusBar->panelText(2), "Стр.  6  из  9");
    EXPECT_EQ(window->Sidebar->currentIndex().row(), 5);
    // A report not seen before opens at its first page, fitted.
    window->LoadFile(b);
    EXPECT_EQ(window->QRPreview->PageNumber(), 1);
    EXPECT_EQ(window->QRPreview->ZoomMode(), zsFit);
    window->GoToPage(3);
    keys(Qt::Key_W);
    window->LoadFile(a);
    EXPECT_EQ(window->QRPreview->PageNumber(), 6);
    window->LoadFile(b);
    EXPECT_EQ(window->QRPreview->PageNumber(), 3);
    EXPECT_EQ(window->QRPreview->ZoomMode(), zsWidth);
    keys(Qt::Key_C);
    keys(Qt::Key_F9);
    window->LoadFile(a);
    // The report got shorter meanwhile: it opens at its last page.
    window->LoadFile(b);
    testutil::writeTextReport(a, 2, textPage);
    window->LoadFile(a);
    EXPECT_EQ(window->QRPreview->PageNumber(), 2);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    open();
    EXPECT_FALSE(window->QRPreview->Continuous());
    EXPECT_TRUE(window->SidebarDock->isHidden());

    // The list keeps the newest files only; damaged entries are not applied.
    for (int i = 0; i < ViewMemory::MaxFiles + 5; ++i)
        ViewMemory::setPlace(QStringLiteral("/r/%1.qrp").arg(i), {i + 1, 100, 2});
    EXPECT_FALSE(ViewMemory::place("/r/0.qrp"));
    EXPECT_FALSE(ViewMemory::place(a));
    ASSERT_TRUE(ViewMemory::place(QStringLiteral("/r/%1.qrp").arg(ViewMemory::MaxFiles + 4)));
    EXPECT_EQ(ViewMemory::place(QStringLiteral("/r/%1.qrp").arg(ViewMemory::MaxFiles + 4))->page,
              ViewMemory::MaxFiles + 5);
    QFile places(ViewMemory::placesFile());
    ASSERT_TRUE(places.open(QIODevice::ReadWrite));
    QByteArray lines = places.readAll();
    lines.replace(lines.indexOf('\t'), lines.indexOf('\t', lines.indexOf('\t') + 1) - lines.indexOf('\t'),
                  "\t99999");
    places.resize(0);
    places.write(lines);
    places.close();
    EXPECT_FALSE(ViewMemory::place(QStringLiteral("/r/%1.qrp").arg(ViewMemory::MaxFiles + 4)));
    EXPECT_TRUE(ViewMemory::place(QStringLiteral("/r/%1.qrp").arg(ViewMemory::MaxFiles + 3)));
}

// The places of an earlier version, kept in the settings file (100,000 of them, or a line
// of a megabyte): the window starts without reading them all, keeps the newest MaxFiles,
// and the settings file shrinks to its other lines.
TEST_F(ReadingView, AHugeOldMemoryOfPlacesIsTrimmedAtTheStart)
{
    const QString conf =
        QSettings(QSettings::IniFormat, QSettings::UserScope, "qrpview", "qrpview").fileName();
    ASSERT_FALSE(QFile::exists(conf));
    QDir().mkpath(QFileInfo(conf).absolutePath());
    {
        QFile f(conf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray text =
            "[General]\nrecentFiles=/r/1.qrp, /r/2.qrp\nnoise=" + QByteArray(1 << 20, 'x') + "\n\n[places]\n";
        for (int i = 1; i <= 100'000; ++i)
            text += QByteArray::number(i) + "\\path=/r/" + QByteArray::number(i) + ".qrp\n" +
                    QByteArray::number(i) + "\\page=" + QByteArray::number(i % 50 + 1) + "\n" +
                    QByteArray::number(i) + "\\zoom=100\n" + QByteArray::number(i) + "\\zoomMode=2\n";
        text += "size=100000\n\n[view]\ncontinuous=true\n";
        ASSERT_EQ(f.write(text), text.size());
    }
    ASSERT_GT(QFileInfo(conf).size(), 5'000'000);
    open();
    EXPECT_TRUE(window->QRPreview->Continuous()); // the rest of the settings kept
    EXPECT_LT(QFileInfo(conf).size(), 4096);
    ASSERT_TRUE(ViewMemory::place("/r/7.qrp"));
    EXPECT_EQ(ViewMemory::place("/r/7.qrp")->page, 8);
    EXPECT_TRUE(ViewMemory::place(QStringLiteral("/r/%1.qrp").arg(ViewMemory::MaxFiles)));
    EXPECT_FALSE(ViewMemory::place(QStringLiteral("/r/%1.qrp").arg(ViewMemory::MaxFiles + 1)));
    EXPECT_EQ(QSettings(QSettings::IniFormat, QSettings::UserScope, "qrpview", "qrpview")
                  .value("recentFiles")
                  .toStringList(),
              (QStringList{"/r/1.qrp", "/r/2.qrp"}));
    // A places file grown large is read bounded too.
    QFile places(ViewMemory::placesFile());
    ASSERT_TRUE(places.open(QIODevice::Append));
    for (int i = 0; i < 200'000; ++i)
        places.write("1\t100\t2\t/x/y.qrp\n");
    places.close();
    EXPECT_TRUE(ViewMemory::place("/r/7.qrp"));
    ViewMemory::setPlace("/r/new.qrp", {3, 100, 2});
    EXPECT_LT(QFileInfo(ViewMemory::placesFile()).size(), 64 * 1024);
}
