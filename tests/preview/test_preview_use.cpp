// The window as people use it: keys, mouse, dialogs and drops at the real widgets.
#include "ModalAnswerer.h"
#include "PageSearch.h"
#include "RecentFiles.h"
#include "TextReport.h"
#include "document/TQRPrinter.h"
#include "preview/PreviewMessages.h"
#include "preview/TNivoEditPreview.h"
#include "preview/TQRPreview.h"

#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

using testutil::ModalAnswerer;
using testutil::PlacedText;

namespace
{

bool waitUntil(const std::function<bool()> &done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(5);
    return done();
}

// Types text as key presses (QTest's own typing knows ASCII only).
void type(QWidget *w, const QString &text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(w, &release);
    }
}

// Page n: a heading, a table of two columns and two rows, and on pages 1 and 3 a
// total ("ИТОГО" in one run on page 1, "Ито" + "го" touching on page 3).
std::vector<PlacedText> page(int n)
{
    std::vector<PlacedText> runs = {
        {400, 330, QStringLiteral("5")}, // second row first, right column before left
        {100, 300, QStringLiteral("Кол-во")}, {100, 100, QStringLiteral("Страница %1 Total").arg(n)},
        {300, 300, QStringLiteral("Цена")},   {100, 330, QStringLiteral("Болт")},
    };
    if (n == 1)
        runs.push_back({100, 600, QStringLiteral("ИТОГО: 5")});
    if (n == 3) {
        runs.push_back({100, 900, QStringLiteral("Ито")});
        runs.push_back({130, 900, QStringLiteral("го")});
    }
    return runs;
}

class PreviewUse : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath("config"));
        PreviewMessages::Info = [this](const QString &text, const QString &caption) {
            infos.push_back(caption + "|" + text);
        };
        PreviewMessages::CommandError = [this](const QString &text) { errors.push_back(text); };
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
        const QString file = dir.filePath(name);
        testutil::writeTextReport(file, pages, page);
        return file;
    }

    void open(int pages, QSize size = QSize(1000, 800))
    {
        doc = std::make_unique<TQRPrinter>();
        window = new TNivoEditPreview(nullptr, doc.get());
        window->setWindowState(Qt::WindowNoState);
        window->resize(size);
        window->show();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        if (pages > 0) {
            path = report(pages);
            window->LoadFile(path);
        }
    }

    void keys(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window.data();
        QTest::keyClick(target, Qt::Key(key), mods);
    }
    int pageNo() const { return window->QRPreview->PageNumber(); }
    int zoom() const { return window->QRPreview->Zoom(); }
    QString findStatus() const { return window->FindPanel->FindStatus->text(); }
    bool searchDone() const
    {
        return !window->Search->running() && window->Search->text() == window->FindPanel->FindEdit->text();
    }
    const QVector<QRectF> &highlights() const { return window->QRPreview->ImageControl()->Highlights(); }
    // The pressed zoom-mode button: "fit", "100", "width" or "" for none.
    QString pressedMode() const
    {
        QString s;
        if (window->ZoomFit->isChecked())
            s += "fit";
        if (window->Zoom100->isChecked())
            s += "100";
        if (window->ZoomToWidth->isChecked())
            s += "width";
        return s;
    }
    void wheel(int delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget *target = window->QRPreview->viewport();
        const QPointF at(target->width() / 2, target->height() / 2);
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &e);
    }
    // Pixels of the page image for a point of the page drawn at (x, y) page pixels.
    QPoint onImage(int x, int y) const
    {
        const QTransform t = window->QRPreview->ImageControl()->PageToImage();
        return t.map(QPointF(x * 2.54 / 0.96, y * 2.54 / 0.96)).toPoint(); // 96 dpi pixels -> 0.1 mm
    }

    QTemporaryDir dir;
    std::unique_ptr<TQRPrinter> doc;
    QPointer<TNivoEditPreview> window;
    QString path;
    std::vector<QString> infos, errors;
};

} // namespace

TEST_F(PreviewUse, FindGoesThroughTheHitsOfAllPages)
{
    open(4);
    keys(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(window->FindPanel->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), window->FindPanel->FindEdit);
    // Lower case finds upper case; a word split over two touching runs is one word.
    type(window->FindPanel->FindEdit, "итого");
    ASSERT_TRUE(waitUntil([&] { return searchDone(); }));
    EXPECT_EQ(findStatus(), "1 из 2");
    EXPECT_EQ(pageNo(), 1);
    EXPECT_EQ(highlights().size(), 0); // the current hit is drawn apart from the others
    EXPECT_EQ(window->QRPreview->ImageControl()->CurrentHighlights().size(), 1);
    EXPECT_FALSE(window->QRPreview->CurrentPageText().boxesOf(window->Search->hits()[0].start, 5).isEmpty());

    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        int page;
        const char *status;
    } steps[] = {
        {Qt::Key_Return, Qt::NoModifier, 3, "2 из 2"},
        {Qt::Key_F3, Qt::NoModifier, 1, "1 из 2"},    // round again
        {Qt::Key_F3, Qt::ShiftModifier, 3, "2 из 2"}, // backwards, round
        {Qt::Key_F3, Qt::ShiftModifier, 1, "1 из 2"},
    };
    for (const auto &s : steps) {
        keys(s.key, s.mods);
        EXPECT_EQ(pageNo(), s.page) << s.status;
        EXPECT_EQ(findStatus(), QString::fromUtf8(s.status));
        EXPECT_EQ(window->StatusBar->panelText(2), QString("Стр.  %1  из  4").arg(s.page));
    }

    // Every page has "total" (Latin, any case). Enter before the typing pauses
    // searches the text typed and goes to its first hit from the page shown.
    window->FindPanel->FindEdit->setFocus();
    window->FindPanel->FindEdit->selectAll();
    QTest::keyClicks(window->FindPanel->FindEdit, "TOTAL");
    QTest::keyClick(window->FindPanel->FindEdit, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return searchDone(); }));
    QTest::qWait(200); // the pause after typing starts no second search
    EXPECT_EQ(findStatus(), "1 из 4");
    EXPECT_EQ(pageNo(), 1);
    window->FindPanel->FindEdit->clear();
    type(window->FindPanel->FindEdit, "нет такого");
    ASSERT_TRUE(waitUntil([&] { return searchDone(); }));
    EXPECT_EQ(findStatus(), "Не найдено");
    EXPECT_TRUE(highlights().isEmpty());

    // Esc closes the bar and takes the marks away.
    window->FindPanel->FindEdit->setText("страница");
    ASSERT_TRUE(waitUntil([&] { return searchDone(); }));
    keys(Qt::Key_Escape);
    EXPECT_FALSE(window->FindPanel->isVisible());
    EXPECT_TRUE(highlights().isEmpty());
    EXPECT_TRUE(errors.empty());
}

TEST_F(PreviewUse, FindMarksEveryHitOnThePageShown)
{
    open(1);
    window->OpenFind();
    window->FindPanel->FindEdit->setText("о"); // in "Кол-во", "Болт", "ИТОГО" (twice)
    ASSERT_TRUE(waitUntil([&] { return searchDone(); }));
    const int hits = int(window->Search->hits().size());
    EXPECT_EQ(hits, 5);
    EXPECT_EQ(highlights().size(), hits - 1); // and the current one stronger
    // Each mark lies over text: inside the page image.
    const QRect image = window->QRPreview->ImageControl()->rect();
    for (const QRectF &box : highlights())
        EXPECT_TRUE(image.contains(window->QRPreview->ImageControl()->PageToImage().mapRect(box).toRect()));
}

TEST_F(PreviewUse, SearchOfManyPagesRunsInSlicesAndKeepsThePageTexts)
{
    const QString file = dir.filePath("long.qrp");
    testutil::writeTextReport(file, 300, page);
    TQRPrinter long300;
    long300.Load(file);
    PageSearch search;
    search.setDocument(&long300);
    search.sliceMs = 1;
    int progressed = 0;
    QObject::connect(&search, &PageSearch::progressed, [&] { ++progressed; });
    search.start("страница 2"); // pages 2 and 20..29 and 200..299
    EXPECT_TRUE(search.running());
    EXPECT_LT(search.pagesDone(), 300); // nothing is searched before the event loop runs
    ASSERT_TRUE(waitUntil([&] { return !search.running(); }, 30000));
    EXPECT_GT(progressed, 2); // more than one slice
    EXPECT_EQ(search.hits().size(), 1 + 10 + 100);
    EXPECT_EQ(search.hits().front().page, 2);
    EXPECT_EQ(search.hits().back().page, 299);

    // Again: the page texts are kept, and finish() runs it to its end at once.
    search.start("итого");
    search.finish();
    EXPECT_EQ(search.hits().size(), 2);
}

TEST_F(PreviewUse, DraggedSelectionIsCopiedInReadingOrder)
{
    open(1);
    window->Zoom100->click();
    QWidget *image = window->QRPreview->ImageControl();
    // A drag over the table (both rows, both columns).
    const QPoint from = onImage(90, 290), to = onImage(460, 340);
    QTest::mousePress(image, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(image, (from + to) / 2);
    QTest::mouseMove(image, to);
    QTest::mouseRelease(image, Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_TRUE(window->QRPreview->HasSelection());
    QGuiApplication::clipboard()->clear();
    keys(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Кол-во\tЦена\nБолт\t5");

    // Ctrl+A: the whole page, top to bottom.
    keys(Qt::Key_A, Qt::ControlModifier);
    keys(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Страница 1 Total\nКол-во\tЦена\nБолт\t5\nИТОГО: 5");

    // A click without a drag selects nothing; the context menu then offers Copy disabled.
    QTest::mouseClick(image, Qt::LeftButton, Qt::NoModifier, onImage(700, 700));
    EXPECT_FALSE(window->QRPreview->HasSelection());
    QStringList offered;
    bool copyEnabled = true;
    QTimer::singleShot(50, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *a : menu->actions())
                if (!a->isSeparator())
                    offered << a->text();
            copyEnabled = menu->actions().first()->isEnabled();
            // "Выделить все"
            menu->actions().at(1)->trigger();
            menu->close();
        }
    });
    QContextMenuEvent ctx(QContextMenuEvent::Mouse, onImage(200, 200), image->mapToGlobal(onImage(200, 200)));
    QCoreApplication::sendEvent(image, &ctx);
    EXPECT_EQ(offered, (QStringList{"Копировать", "Выделить все", "Найти...", "Миниатюры страниц",
                                    "Страницы подряд", "Свойства отчета..."}));
    EXPECT_FALSE(copyEnabled);
    EXPECT_TRUE(window->QRPreview->HasSelection());
}

TEST_F(PreviewUse, ResizingRefitsFitPageAndFitWidth)
{
    open(2, QSize(900, 700));
    EXPECT_EQ(pressedMode(), "fit"); // what is pressed is what is in force
    const int fitSmall = zoom();
    window->resize(1400, 1100);
    QCoreApplication::processEvents();
    EXPECT_GT(zoom(), fitSmall);
    EXPECT_EQ(window->QRPreview->ZoomMode(), zsFit);
    EXPECT_EQ(window->CheckZoom->currentText(), QString::number(zoom()));
    EXPECT_EQ(pressedMode(), "fit");

    window->ZoomToWidth->click();
    EXPECT_EQ(pressedMode(), "width");
    const int widthWide = zoom();
    window->resize(700, 1100);
    QCoreApplication::processEvents();
    EXPECT_LT(zoom(), widthWide);
    EXPECT_EQ(pressedMode(), "width");

    // Maximising refits as well.
    window->showMaximized();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->CheckZoom->currentText(), QString::number(zoom()));
    const long double sheet = doc->XSize(doc->SheetWidth());
    EXPECT_NEAR(zoom(), double(window->QRPreview->width() / sheet * 90), 1.0);

    // A chosen zoom stays.
    window->Zoom100->click();
    EXPECT_EQ(pressedMode(), "100");
    window->resize(800, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(zoom(), 100);
}

TEST_F(PreviewUse, ZoomBoxAppliesOnEnterAndRestoresWhatIsNoZoom)
{
    open(1);
    const int fit = zoom();
    QLineEdit *edit = window->CheckZoom->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "140");
    EXPECT_EQ(zoom(), fit); // not on every keystroke
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(zoom(), 140);
    EXPECT_EQ(pressedMode(), "");

    for (const char *typed : {"abc", "1", "2001", "", "-5"}) {
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(zoom(), 140) << typed;
        EXPECT_EQ(window->CheckZoom->currentText(), "140") << typed;
    }
    for (const auto &[typed, expected] :
         {std::pair{"2", 2}, std::pair{"2000", 2000}, std::pair{"75 %", 75}}) {
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(zoom(), expected) << typed;
    }
    // Typed and left without Enter: the box shows the zoom in force again.
    edit->selectAll();
    QTest::keyClicks(edit, "33");
    window->QRPreview->setFocus();
    EXPECT_EQ(window->CheckZoom->currentText(), "75");
    EXPECT_EQ(zoom(), 75);

    // A list entry applies at once and releases the mode buttons.
    window->ZoomFit->click();
    window->CheckZoom->setCurrentIndex(0);
    emit window->CheckZoom->activated(0);
    EXPECT_EQ(zoom(), 10);
    EXPECT_EQ(pressedMode(), "");
}

TEST_F(PreviewUse, ZoomKeysAndCtrlWheel)
{
    open(1);
    window->QRPreview->setFocus();
    window->QRPreview->SetZoom(140);
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        int zoom;
    } steps[] = {
        {Qt::Key_Plus, Qt::ControlModifier, 150},
        {Qt::Key_Equal, Qt::ControlModifier, 175},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, 200},
        {Qt::Key_Minus, Qt::ControlModifier, 175},
        {Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier, 150},
        {Qt::Key_0, Qt::ControlModifier, 100},
        // Plain + and - as in other viewers, in steps of about 1.2 times.
        {Qt::Key_Plus, Qt::NoModifier, 110},
        {Qt::Key_Plus, Qt::ShiftModifier, 125},
        {Qt::Key_Equal, Qt::NoModifier, 150},
        {Qt::Key_Plus, Qt::KeypadModifier, 175},
        {Qt::Key_Minus, Qt::NoModifier, 150},
        {Qt::Key_Minus, Qt::KeypadModifier, 125},
        {Qt::Key_Minus, Qt::NoModifier, 110},
        {Qt::Key_Minus, Qt::NoModifier, 100},
        {Qt::Key_Minus, Qt::NoModifier, 90},
        {Qt::Key_Minus, Qt::NoModifier, 80},
    };
    for (const auto &s : steps) {
        keys(s.key, s.mods);
        EXPECT_EQ(zoom(), s.zoom) << s.key;
        EXPECT_EQ(window->CheckZoom->currentText(), QString::number(s.zoom));
        if (s.key == Qt::Key_0) {
            EXPECT_EQ(pressedMode(), "100");
        }
    }
    window->QRPreview->SetZoom(100);
    wheel(120, Qt::ControlModifier);
    EXPECT_EQ(zoom(), 110);
    wheel(-120, Qt::ControlModifier);
    wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(zoom(), 90);
    window->QRPreview->SetZoom(2000);
    keys(Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(zoom(), 2000);
    window->QRPreview->SetZoom(2);
    keys(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(zoom(), 2);
}

TEST_F(PreviewUse, GoToPageBox)
{
    open(0);
    path = dir.filePath("many.qrp");
    {
        TQRPrinter many;
        many.BeginDoc();
        for (int i = 0; i < 2000; ++i)
            many.NewPage();
        many.EndDoc();
        many.Save(path);
    }
    window->LoadFile(path);
    window->QRPreview->setFocus();
    keys(Qt::Key_G, Qt::ControlModifier);
    ASSERT_EQ(QApplication::focusWidget(), window->PageBox);
    EXPECT_EQ(window->PageBox->selectedText(), "1");
    QTest::keyClicks(window->PageBox, "1000");
    QTest::keyClick(window->PageBox, Qt::Key_Return);
    EXPECT_EQ(pageNo(), 1000);
    EXPECT_EQ(window->StatusBar->panelText(2), "Стр.  1000  из  2000");
    EXPECT_EQ(QApplication::focusWidget(), window->QRPreview);

    // Out of range: the page stays and the box shows it again; Home in the box is the box's.
    keys(Qt::Key_G, Qt::ControlModifier);
    QTest::keyClicks(window->PageBox, "2001");
    QTest::keyClick(window->PageBox, Qt::Key_Home);
    QTest::keyClick(window->PageBox, Qt::Key_Return);
    EXPECT_EQ(pageNo(), 1000);
    EXPECT_EQ(window->PageBox->text(), "1000");
    keys(Qt::Key_G, Qt::ControlModifier);
    QTest::keyClicks(window->PageBox, "7");
    QTest::keyClick(window->PageBox, Qt::Key_Escape);
    EXPECT_EQ(pageNo(), 1000);
    EXPECT_EQ(window->PageBox->text(), "1000");
}

TEST_F(PreviewUse, ReadingOnBetweenPages)
{
    open(3);
    window->QRPreview->setFocus();
    window->QRPreview->SetZoom(300);
    QScrollBar *bar = window->QRPreview->verticalScrollBar();
    ASSERT_GT(bar->maximum(), bar->pageStep());
    // Page Down scrolls a zoomed page first, then turns to the top of the next one.
    keys(Qt::Key_PageDown);
    EXPECT_EQ(pageNo(), 1);
    EXPECT_EQ(bar->value(), bar->pageStep());
    bar->setValue(bar->maximum());
    keys(Qt::Key_PageDown);
    EXPECT_EQ(pageNo(), 2);
    EXPECT_EQ(bar->value(), 0);
    // At the top, Page Up goes to the bottom of the page before.
    keys(Qt::Key_PageUp);
    EXPECT_EQ(pageNo(), 1);
    EXPECT_EQ(bar->value(), bar->maximum());
    // The wheel likewise.
    wheel(-120);
    EXPECT_EQ(pageNo(), 2);
    EXPECT_EQ(bar->value(), 0);
    wheel(-120);
    EXPECT_EQ(pageNo(), 2);
    EXPECT_EQ(bar->value(), 2 * bar->singleStep());
    // A burst of wheel events at the bottom turns one page, not one per event.
    QTest::qWait(320); // the burst that turned to page 2 is over
    bar->setValue(bar->maximum());
    for (int i = 0; i < 5; ++i)
        wheel(-120);
    EXPECT_EQ(pageNo(), 3);
    EXPECT_EQ(bar->value(), 4 * 2 * bar->singleStep()); // the rest of the burst scrolls the new page
    window->QRPreview->SetPageNumber(2);
    bar->setValue(0);
    wheel(120);
    EXPECT_EQ(pageNo(), 1);
    EXPECT_EQ(bar->value(), bar->maximum());
    wheel(120);
    EXPECT_EQ(pageNo(), 1);
    // The last page's bottom stays the last.
    window->LastPageClick();
    bar->setValue(bar->maximum());
    wheel(-120);
    keys(Qt::Key_PageDown);
    EXPECT_EQ(pageNo(), 3);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(PreviewUse, FailedOpenLeavesTheReportShownIntact)
{
    open(3);
    window->ButtonNextpage->click();
    window->Zoom100->click();
    const QString caption = window->windowTitle();
    const QString damaged = dir.filePath("damaged.qrp");
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(300, 'x'));
    }
    ModalAnswerer answerer;
    answerer.alsoAnswer = [](QWidget *w) { return qobject_cast<QFileDialog *>(w) != nullptr; };
    QStringList offered;
    answerer.push([&](QWidget *box) {
        auto *dialog = qobject_cast<QFileDialog *>(box);
        ASSERT_TRUE(dialog);
        offered = dialog->nameFilters();
        EXPECT_EQ(dialog->directory().absolutePath(), QDir(dir.path()).absolutePath());
        dialog->selectFile(damaged);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    keys(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(answerer.count(), 1);
    EXPECT_EQ(offered.size(), 2);
    ASSERT_EQ(errors.size(), 1u); // the error is shown
    EXPECT_EQ(doc->PageTotal(), 3);
    EXPECT_EQ(pageNo(), 2);
    EXPECT_EQ(zoom(), 100);
    EXPECT_TRUE(window->QRPreview->ImageControl()->HasImage());
    EXPECT_EQ(window->windowTitle(), caption);
    EXPECT_TRUE(window->BtnPrint->isEnabled());
    EXPECT_TRUE(window->SaveReport->isEnabled());
    EXPECT_NE(doc->GetPage(3), nullptr);
    // And it can still be paged and saved.
    window->LastPageClick();
    EXPECT_EQ(pageNo(), 3);
    window->SaveToFile(dir.filePath("still.qrp"), 1);
    TQRPrinter copy;
    copy.Load(dir.filePath("still.qrp"));
    EXPECT_EQ(copy.PageTotal(), 3);
}

TEST_F(PreviewUse, NothingLoadedLeavesPrintAndSaveDisabled)
{
    open(0);
    doc->BeginDoc();
    doc->EndDoc(); // the host report's empty run
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(window->BtnPrint->isEnabled());
    EXPECT_FALSE(window->SaveReport->isEnabled());
    ModalAnswerer answerer;
    answerer.alsoAnswer = [](QWidget *) { return true; };
    keys(Qt::Key_S, Qt::ControlModifier);
    keys(Qt::Key_P, Qt::ControlModifier);
    QTest::qWait(30);
    EXPECT_EQ(answerer.count(), 0); // no dialog opened

    window->LoadFile(report(2));
    EXPECT_TRUE(window->BtnPrint->isEnabled());
    EXPECT_TRUE(window->SaveReport->isEnabled());
    for (QToolButton *b : {window->BtnPrint, window->SaveReport, window->LoadReport, window->ExitButton})
        EXPECT_TRUE(b->toolTip().contains("(Ctrl+")) << b->objectName().toStdString();

    // Ctrl+W leaves like the exit button.
    keys(Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST_F(PreviewUse, DroppedReportOpensAndRecentFilesReopen)
{
    open(0);
    const QString first = report(2, "first.QRP"); // upper-case extension
    const QString second = report(3, "second.qr");
    auto drop = [&](const QString &file) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &dropped);
        QTest::qWait(10);
        return true;
    };
    EXPECT_FALSE(drop(dir.filePath("notes.txt")));
    ASSERT_TRUE(drop(first));
    EXPECT_EQ(doc->PageTotal(), 2);
    ASSERT_TRUE(drop(second));
    EXPECT_EQ(doc->PageTotal(), 3);
    EXPECT_EQ(window->ReportPath, QFileInfo(second).absoluteFilePath());

    // The open button's menu lists them, newest first; choosing one opens it.
    emit window->RecentMenu->aboutToShow();
    const QList<QAction *> entries = window->RecentMenu->actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->data().toString(), QFileInfo(second).absoluteFilePath());
    EXPECT_EQ(entries[1]->data().toString(), QFileInfo(first).absoluteFilePath());
    entries[1]->trigger();
    EXPECT_EQ(doc->PageTotal(), 2);
    EXPECT_EQ(RecentFiles::list().constFirst(), QFileInfo(first).absoluteFilePath());
    // A recent file that has gone is said so and leaves the list.
    QFile::remove(second);
    emit window->RecentMenu->aboutToShow();
    window->RecentMenu->actions().at(1)->trigger();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0], "!!!|Файл не найден!");
    EXPECT_EQ(RecentFiles::list(), QStringList{QFileInfo(first).absoluteFilePath()});
}
