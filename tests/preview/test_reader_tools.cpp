// The reader's tools at the real window: a report changed on disk shown anew (and F5),
// the list of find results, printing the current page or a list of pages with a
// print preview, the properties of the report, and the toolbar from the keyboard.
#include "ModalAnswerer.h"
#include "PageSearch.h"
#include "PrintPreviewPages.h"
#include "ReportWatch.h"
#include "TextReport.h"
#include "document/PageRenderer.h"
#include "document/PageText.h"
#include "document/TQRPrinter.h"
#include "platform/PrinterDevice.h"
#include "preview/PreviewMessages.h"
#include "preview/TNivoEditPreview.h"
#include "preview/TQRPreview.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

#include <cstdio>

using testutil::ModalAnswerer;
using testutil::PlacedText;

namespace
{

// Page n of edition e: its text tells both apart.
std::function<std::vector<PlacedText>(int)> edition(int e)
{
    return [e](int n) {
        return std::vector<PlacedText>{{100, 100, QStringLiteral("Выпуск %1 страница %2").arg(e).arg(n)},
                                       {100, 400, QStringLiteral("Итого: %1").arg(n * 10)}};
    };
}

class ReaderTools : public ::testing::Test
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
        clearPrinterDeviceFactory();
    }
    QString report(int pages, int ed = 1, const QString &name = "report.qrp")
    {
        const QString path = dir.filePath(name);
        testutil::writeTextReport(path, pages, edition(ed));
        return path;
    }
    void open(const QString &file)
    {
        doc = std::make_unique<TQRPrinter>();
        window = new TNivoEditPreview(nullptr, doc.get());
        window->show();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        window->LoadFile(file);
    }
    void keys(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window.data();
        QTest::keyClick(target, Qt::Key(key), mods);
    }
    QString shownText() const { return window->QRPreview->CurrentPageText().searchText(); }
    static QByteArray bytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Rewrites the file in place, as a program that does not write beside it does.
    static void overwrite(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(data), data.size());
    }
    // Waits for the condition itself, however slow the machine.
    template <class F> static bool waitFor(F &&f) { return QTest::qWaitFor(std::forward<F>(f), 30000); }

    QTemporaryDir dir;
    std::unique_ptr<TQRPrinter> doc;
    QPointer<TNivoEditPreview> window;
};

} // namespace

// ---------------------------------------------------------------- changed on disk, F5

// Rewritten by a rename (a new file under the old name) or in place: the window shows
// the new report at the page and zoom it was at; fewer pages: the last one.
TEST_F(ReaderTools, ReportChangedOnDiskIsShownAnewAtItsPage)
{
    const QString path = report(5);
    open(path);
    window->GoToPage(3);
    window->QRPreview->SetZoom(150);
    ASSERT_TRUE(shownText().contains("Выпуск 1 страница 3"));

    struct Case {
        const char *how;
        int pages, ed, page;
    };
    for (const Case c : {Case{"rename", 4, 2, 3}, Case{"in place", 6, 3, 3}, Case{"rename", 2, 4, 2}}) {
        SCOPED_TRACE(c.how);
        if (QLatin1String(c.how) == QLatin1String("rename")) {
            report(c.pages, c.ed, "next.qrp");
            ASSERT_EQ(std::rename(QFile::encodeName(dir.filePath("next.qrp")).constData(),
                                  QFile::encodeName(path).constData()),
                      0);
        } else {
            report(c.pages, c.ed, "next.qrp");
            overwrite(path, bytes(dir.filePath("next.qrp")));
        }
        ASSERT_TRUE(waitFor([&] { return doc->PageTotal() == c.pages; }));
        EXPECT_EQ(window->QRPreview->PageNumber(), c.page);
        EXPECT_EQ(window->QRPreview->Zoom(), 150);
        EXPECT_TRUE(shownText().contains(QStringLiteral("Выпуск %1 страница %2").arg(c.ed).arg(c.page)))
            << shownText().toStdString();
        EXPECT_TRUE(window->StatusBar->panelText(2).contains(QString::number(c.pages)));
        EXPECT_FALSE(window->FileNotice->isVisible());
    }
}

// A file that becomes damaged or goes away leaves the report shown and says so; put
// right, it is shown anew.
TEST_F(ReaderTools, DamagedOrRemovedFileKeepsTheReportAndSaysSo)
{
    const QString path = report(3);
    open(path);
    window->GoToPage(2);
    const QByteArray good = bytes(path);
    PreviewMessages::CommandError = [](const QString &) { ADD_FAILURE() << "no box for a file changed"; };

    overwrite(path, good.left(good.size() / 3));
    ASSERT_TRUE(waitFor([&] { return window->FileNotice->isVisible(); }));
    EXPECT_TRUE(window->FileNoticeText->text().contains("прочитать его нельзя"));
    EXPECT_EQ(doc->PageTotal(), 3);
    EXPECT_EQ(window->QRPreview->PageNumber(), 2);
    EXPECT_TRUE(shownText().contains("Выпуск 1 страница 2"));

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(waitFor([&] { return window->FileNoticeText->text().contains("удалён"); }));
    EXPECT_EQ(doc->PageTotal(), 3);

    report(4, 2);
    ASSERT_TRUE(waitFor([&] { return doc->PageTotal() == 4; }));
    EXPECT_FALSE(window->FileNotice->isVisible());
    EXPECT_TRUE(shownText().contains("Выпуск 2 страница 2"));
    // The window shows it still; a screenshot for a look.
    if (!qEnvironmentVariableIsEmpty("QRP_SHOTS")) {
        overwrite(path, "not a report");
        waitFor([&] { return window->FileNotice->isVisible(); });
        window->grab().save(qEnvironmentVariable("QRP_SHOTS") + "/file-notice.png");
    }
}

// A report cut short while open: one notice in one language (the offsets only behind
// "Показать подробности"), the pages still there readable, a note on the paper of a page
// that is not (no box per page), also once the file is emptied and removed.
TEST_F(ReaderTools, ReportCutWhileOpenSaysSoOnceAndKeepsWhatReads)
{
    const QString path = report(10);
    open(path);
    QStringList boxes;
    PreviewMessages::CommandError = [&](const QString &text) { boxes << text; };
    const QRegularExpression latin("[A-Za-z]");
    const QByteArray good = bytes(path);
    overwrite(path, good.left(good.size() / 3));
    ASSERT_TRUE(waitFor([&] { return window->FileNotice->isVisible(); }));
    EXPECT_FALSE(window->FileNoticeText->text().contains(latin))
        << window->FileNoticeText->text().toStdString();
    EXPECT_FALSE(window->FileNoticeDetails->isVisible());
    EXPECT_FALSE(window->FileNoticeDetails->text().isEmpty()); // the offsets, for who asks
    auto *details = window->FileNotice->findChild<QToolButton *>("FileNoticeShowDetails");
    ASSERT_TRUE(details && details->isVisible());
    EXPECT_EQ(details->text(), QStringLiteral("Показать подробности"));
    details->click();
    EXPECT_TRUE(window->FileNoticeDetails->isVisible());

    TQRPreviewImage *image = window->QRPreview->ImageControl();
    for (int page : {1, 10, 9, 1}) {
        SCOPED_TRACE(page);
        window->GoToPage(page);
        EXPECT_EQ(window->QRPreview->PageNumber(), page);
        if (page == 1) {
            EXPECT_TRUE(image->ReadError().isEmpty());
            EXPECT_TRUE(shownText().contains("Выпуск 1 страница 1"));
        } else {
            EXPECT_FALSE(image->ReadError().isEmpty());
            EXPECT_TRUE(window->FileNotice->isVisible());
            EXPECT_FALSE(window->FileNoticeText->text().contains(latin));
            // The paper says it, not a grey nothing.
            const QImage shot = image->grab().toImage();
            EXPECT_EQ(shot.pixel(shot.width() / 4, shot.height() / 4), qRgb(255, 255, 255));
        }
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();

    // Emptied, then removed: a page turned to still says why it is not shown.
    overwrite(path, QByteArray());
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(waitFor([&] { return window->FileNoticeText->text().contains("удалён"); }));
    keys(Qt::Key_End);
    EXPECT_FALSE(image->ReadError().isEmpty());
    EXPECT_TRUE(image->isVisible());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    if (!qEnvironmentVariableIsEmpty("QRP_SHOTS"))
        window->grab().save(qEnvironmentVariable("QRP_SHOTS") + "/cut-report.png");
}

// F5 reads the file again at once; a file that cannot be read is reported in a box and
// the report stays.
TEST_F(ReaderTools, F5ReadsTheFileAgain)
{
    const QString path = report(3);
    open(path);
    window->Watch->setDelay(3600 * 1000); // only F5 reloads here
    window->GoToPage(3);
    report(5, 2, "next.qrp");
    ASSERT_EQ(std::rename(QFile::encodeName(dir.filePath("next.qrp")).constData(),
                          QFile::encodeName(path).constData()),
              0);
    keys(Qt::Key_F5);
    EXPECT_EQ(doc->PageTotal(), 5);
    EXPECT_EQ(window->QRPreview->PageNumber(), 3);
    EXPECT_TRUE(shownText().contains("Выпуск 2 страница 3"));

    QStringList errors;
    PreviewMessages::CommandError = [&](const QString &text) { errors << text; };
    overwrite(path, "not a report at all, but long enough to be read as one");
    keys(Qt::Key_F5);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(doc->PageTotal(), 5);
    EXPECT_TRUE(shownText().contains("Выпуск 2 страница 3"));
}

// ---------------------------------------------------------------- print preview

// Ctrl+Shift+P shows every page as the printer gets it, at the page the window shows;
// its print button prints through the window's print command.
TEST_F(ReaderTools, PrintPreviewShowsThePagesAndPrints)
{
    setPrinterDeviceFactory([] { return std::make_unique<RecordingPrinterDevice>(); });
    open(report(4));
    window->GoToPage(3);
    int pages = 0, current = 0;
    bool inked = false;
    ModalAnswerer answerer;
    answerer.alsoAnswer = [&](QWidget *box) {
        if (box->objectName() != QLatin1String("PrintPreviewDialog"))
            return false;
        auto *view = box->findChild<PrintPreviewPages *>(QStringLiteral("PrintPreview"));
        if (!view)
            return false;
        box->grab(); // asks for the pages in view
        view->renderer()->waitForIdle();
        pages = view->pageCount();
        current = view->currentPage();
        const QImage shot = view->viewport()->grab().toImage();
        const QRect sheet = view->sheetRect(current).intersected(shot.rect());
        for (int y = sheet.top(); y <= sheet.bottom() && !inked; y += 2)
            for (int x = sheet.left(); x <= sheet.right() && !inked; x += 2)
                inked = qGray(shot.pixel(x, y)) < 60;
        if (!qEnvironmentVariableIsEmpty("QRP_SHOTS"))
            box->grab().save(qEnvironmentVariable("QRP_SHOTS") + "/print-preview.png");
        return true;
    };
    answerer.push([](QWidget *box) {
        if (auto *print = box->findChild<QAction *>(QStringLiteral("PrintPreviewPrint")))
            print->trigger();
    });
    keys(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(answerer.count(), 1);
    EXPECT_EQ(pages, 4);
    EXPECT_EQ(current, 3);
    EXPECT_TRUE(inked); // the text of the page is there
    auto *device = dynamic_cast<RecordingPrinterDevice *>(doc->Printer());
    ASSERT_TRUE(device);
    EXPECT_EQ(device->pagesStarted(), 4);
}

// A long report's preview opens laid out without reading its pages: only the pages in
// view are drawn, the page keys and the page field follow, and it closes while pages
// are still being drawn, its images given back.
TEST_F(ReaderTools, PrintPreviewOfALongReportDrawsOnlyWhatIsShown)
{
    open(report(400));
    window->GoToPage(200);
    QPointer<PageRenderer> renderer;
    int pages = 0, started = 0, afterEnd = 0;
    QString where;
    ModalAnswerer answerer;
    answerer.alsoAnswer = [&](QWidget *box) {
        auto *view = box->findChild<PrintPreviewPages *>(QStringLiteral("PrintPreview"));
        if (!view)
            return false;
        renderer = view->renderer();
        box->grab();
        pages = view->pageCount();
        started = renderer->jobsStarted();
        QTest::keyClick(view, Qt::Key_End);
        afterEnd = view->currentPage();
        where = box->findChild<QLabel *>(QStringLiteral("PrintPreviewPage"))->text();
        box->grab(); // asks for the last pages; closed before they are drawn
        return true;
    };
    answerer.push(ModalAnswerer::escape());
    keys(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(answerer.count(), 1);
    EXPECT_EQ(pages, 400);
    EXPECT_GE(started, 1);
    EXPECT_LE(started, 4); // the pages in view, not the report
    EXPECT_EQ(afterEnd, 400);
    EXPECT_TRUE(where.contains("400"));
    EXPECT_TRUE(renderer.isNull()); // its images went with it
    EXPECT_EQ(window->QRPreview->PageNumber(), 200);
}

// The open and save dialogs show a file's size and date whole, not "90....KiB".
TEST_F(ReaderTools, FileDialogsShowSizeAndDateWhole)
{
    open(report(40));
    for (const int key : {Qt::Key_O, Qt::Key_S}) {
        SCOPED_TRACE(key == Qt::Key_O ? "open" : "save");
        QStringList cut;
        bool seen = false;
        ModalAnswerer answerer;
        answerer.alsoAnswer = [&](QWidget *box) {
            auto *tree = box->findChild<QTreeView *>(QStringLiteral("treeView"));
            if (!box->inherits("QFileDialog") || !tree)
                return false;
            seen = true;
            QAbstractItemModel *model = tree->model();
            const QModelIndex root = tree->rootIndex();
            waitFor([&] { return model->rowCount(root) > 0; });
            const QFontMetrics fm(tree->font());
            for (int row = 0; row < model->rowCount(root); ++row)
                for (int column : {1, 3}) {
                    const QString text = model->index(row, column, root).data().toString();
                    if (fm.horizontalAdvance(text) + 8 > tree->header()->sectionSize(column))
                        cut << text;
                }
            if (!qEnvironmentVariableIsEmpty("QRP_SHOTS"))
                box->grab().save(qEnvironmentVariable("QRP_SHOTS") + "/file-dialog.png");
            return true;
        };
        answerer.push(ModalAnswerer::escape());
        QApplication::setActiveWindow(window);
        window->QRPreview->setFocus();
        keys(key, Qt::ControlModifier);
        EXPECT_TRUE(seen);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(" | ").toStdString();
    }
}

// ---------------------------------------------------------------- find results

// The list beside the page holds every hit with its page and line; a click or Enter on
// a row goes there. The texts are collected by the workers, in page order.
TEST_F(ReaderTools, FindListsEveryHitAndGoesThere)
{
    open(report(30));
    keys(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(window->FindPanel->FindEdit->hasFocus());
    window->FindPanel->FindEdit->setText(QStringLiteral("страница 2"));
    keys(Qt::Key_Return); // pages 2 and 20..29
    ASSERT_TRUE(waitFor([&] { return !window->Search->running(); }));
    ASSERT_TRUE(window->ResultsDock->isVisible());
    QAbstractItemModel *model = window->Results->model();
    ASSERT_EQ(model->rowCount(), 11);
    QList<int> pages;
    for (int r = 0; r < model->rowCount(); ++r)
        pages << model->index(r, 0).data().toInt();
    EXPECT_EQ(pages, (QList<int>{2, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}));
    EXPECT_EQ(model->index(5, 1).data().toString(), QStringLiteral("Выпуск 1 страница 24"));
    EXPECT_EQ(window->QRPreview->PageNumber(), 2); // the first hit, as before

    // A click on a row.
    window->Results->scrollTo(model->index(5, 1));
    const QRect row = window->Results->visualRect(model->index(5, 1));
    QTest::mouseClick(window->Results->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    EXPECT_EQ(window->QRPreview->PageNumber(), 24);
    EXPECT_EQ(window->CurrentHit, 5);
    EXPECT_EQ(window->FindPanel->FindStatus->text(), QStringLiteral("6 из 11"));
    // Down and Enter in the list.
    window->Results->setFocus();
    QTest::keyClick(window->Results, Qt::Key_Down);
    QTest::keyClick(window->Results, Qt::Key_Return);
    EXPECT_EQ(window->QRPreview->PageNumber(), 25);
    // F3 moves the list's mark along.
    keys(Qt::Key_F3);
    EXPECT_EQ(window->QRPreview->PageNumber(), 26);
    EXPECT_EQ(window->Results->currentIndex().row(), 7);
    if (!qEnvironmentVariableIsEmpty("QRP_SHOTS"))
        window->grab().save(qEnvironmentVariable("QRP_SHOTS") + "/find-results.png");

    // Closing the find bar puts the list away; the list button keeps it off.
    keys(Qt::Key_Escape);
    EXPECT_FALSE(window->ResultsDock->isVisible());
    keys(Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(window->ResultsDock->isVisible());
    window->FindList->click();
    EXPECT_FALSE(window->ResultsDock->isVisible());
}

// A long search shows how far it is and stops on the stop button; what it found stays.
TEST_F(ReaderTools, LongFindCanBeStopped)
{
    open(report(300));
    // One page at a time, and the events handled one pass at a time (each pass takes in at most
    // one page's text): the search cannot be over before the stop, however fast the machine.
    window->Search->maxInFlight = 1;
    keys(Qt::Key_F, Qt::ControlModifier);
    window->FindPanel->FindEdit->setText(QStringLiteral("итого"));
    keys(Qt::Key_Return);
    ASSERT_TRUE(window->Search->running());
    QElapsedTimer waited;
    waited.start();
    while (window->Search->pagesDone() == 0 && waited.elapsed() < 30000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    ASSERT_GT(window->Search->pagesDone(), 0);
    ASSERT_TRUE(window->Search->running()) << window->Search->pagesDone() << " pages searched";
    EXPECT_TRUE(window->FindStop->isVisible());
    EXPECT_TRUE(window->FindPanel->FindStatus->text().contains(QStringLiteral("поиск:")));
    window->FindStop->click();
    EXPECT_FALSE(window->Search->running());
    EXPECT_FALSE(window->FindStop->isVisible());
    const int done = window->Search->pagesDone();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(); // texts still under way come in, nothing more is searched
    EXPECT_EQ(window->Search->pagesDone(), done);
    EXPECT_LT(done, 300);
    EXPECT_EQ(window->Results->model()->rowCount(), window->Search->hits().size());
}

// ---------------------------------------------------------------- properties

TEST_F(ReaderTools, PropertiesTellFilePagesPaperAndStamp)
{
    const QString path = report(3);
    open(path);
    QMap<QString, QString> shown;
    ModalAnswerer answerer;
    answerer.alsoAnswer = [&](QWidget *box) {
        if (box->objectName() != QLatin1String("PropertiesDialog"))
            return false;
        auto *paper = box->findChild<QLabel *>(QStringLiteral("PropPaper"));
        if (!paper || paper->text().contains(QChar(0x2026)))
            return false; // the pages are still being read: look again
        for (QLabel *l : box->findChildren<QLabel *>())
            if (l->objectName().startsWith(QLatin1String("Prop")))
                shown[l->objectName()] = l->text();
        if (!qEnvironmentVariableIsEmpty("QRP_SHOTS"))
            box->grab().save(qEnvironmentVariable("QRP_SHOTS") + "/properties.png");
        return true;
    };
    keys(Qt::Key_Return, Qt::AltModifier);
    ASSERT_EQ(answerer.count(), 1);
    EXPECT_EQ(shown["PropFile"], QDir::toNativeSeparators(path));
    EXPECT_TRUE(shown["PropSize"].contains(QLocale(QLocale::Russian).toString(QFileInfo(path).size())))
        << shown["PropSize"].toStdString();
    EXPECT_EQ(shown["PropPages"], "3");
    EXPECT_EQ(shown["PropPaper"], QStringLiteral("A4, книжная (210 × 297 мм): стр. 1-3"));
    EXPECT_TRUE(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$")
                    .match(shown["PropStamp"])
                    .hasMatch())
        << shown["PropStamp"].toStdString();
    EXPECT_FALSE(shown["PropCompression"].isEmpty());
}

// ---------------------------------------------------------------- keyboard

// Tab reaches every control of the toolbar; the one with the focus stands out, and
// Space presses it.
TEST_F(ReaderTools, TabReachesEveryToolbarControl)
{
    open(report(3));
    window->QRPreview->setFocus();
    QStringList reached;
    for (int i = 0; i < 40; ++i) {
        keys(Qt::Key_Tab);
        if (QWidget *f = QApplication::focusWidget())
            reached << (f->objectName().isEmpty() && f->parentWidget() ? f->parentWidget()->objectName()
                                                                       : f->objectName());
    }
    for (const char *name :
         {"ZoomFit", "Zoom100", "ZoomToWidth", "ButtonZoomOut", "ButtonZoomIn", "CheckZoom",
          "ButtonFirstPage", "ButtonPreviousPage", "ButtonNextpage", "ButtonLastPage", "PageBox", "BtnPrint",
          "SaveReport", "LoadReport", "MenuButton", "ExitButton"})
        EXPECT_TRUE(reached.contains(QLatin1String(name))) << name << " " << reached.join(' ').toStdString();
    // To the next-page button, and Space.
    window->QRPreview->setFocus();
    for (int i = 0; i < 40 && QApplication::focusWidget() != window->ButtonNextpage; ++i)
        keys(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), window->ButtonNextpage);
    EXPECT_FALSE(window->ButtonNextpage->autoRaise()); // drawn raised: the focus shows
    if (!qEnvironmentVariableIsEmpty("QRP_SHOTS"))
        window->ToolBar1->grab().save(qEnvironmentVariable("QRP_SHOTS") + "/toolbar-focus.png");
    keys(Qt::Key_Space);
    EXPECT_EQ(window->QRPreview->PageNumber(), 2);
    // A click leaves the focus where it was.
    window->QRPreview->setFocus();
    QTest::mouseClick(window->ZoomFit, Qt::LeftButton);
    EXPECT_TRUE(window->QRPreview->hasFocus());
}
