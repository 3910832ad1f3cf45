// The window as a daily reader meets it: pages drawn without holding the window, and
// the faults a new user hit (restoring from maximised, saving onto the open report, a
// damaged file's message, the empty window, the PDF printer's name and folder).
#include "ModalAnswerer.h"
#include "TextReport.h"
#include "document/PageRenderer.h"
#include "document/TQRPreview.h"
#include "document/TQRPrinter.h"
#include "platform/PrinterDevice.h"
#include "preview/PreviewMessages.h"
#include "preview/TNivoEditPreview.h"

#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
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

// The keys a reader expects, at the real window: what each does, and that the specified
// keys still do what they did.
TEST_F(ReadingView, ReaderKeysTurnPagesAndFitWithoutChangingTheSpecifiedOnes)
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
    const int fitPage = combo->findText(TNivoEditPreview::FitPageEntry);
    const int fitWidth = combo->findText(TNivoEditPreview::FitWidthEntry);
    ASSERT_EQ(fitPage, 12); // after the twelve specified values, which keep their places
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
