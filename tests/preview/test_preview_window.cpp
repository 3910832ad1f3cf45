/*
 * Tests the preview window (TNivoEditPreview) by driving its widgets, slots and key handlers
 * directly. Most fixture tests save a report of blank pages to a temporary directory and then load
 * it into a window built on a fresh TQRPrinter. SetUp swaps the PreviewMessages hooks for
 * recorders, so message boxes and command errors land in infos and errors instead of being shown.
 * TearDown deletes the window before the document, clears the hooks and resets the global
 * TimerDepth. Keys, mouse presses and wheel events are built by hand and sent with sendEvent, so
 * each result is checked as soon as the call returns. A last, fixture-free test checks the file
 * dialog filter strings.
 */
#include "ModalAnswerer.h"
#include "document/TQRPrinter.h"
#include "preview/PreviewMessages.h"
#include "preview/TNivoEditPreview.h"
#include "preview/TQRPreview.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace
{

// Makes one finished run of `pages` blank pages; with zero it still begins and ends a run, which
// is the empty-report case.
void generate(TQRPrinter &doc, int pages)
{
    doc.BeginDoc();
    for (int i = 0; i < pages; ++i)
        doc.NewPage();
    doc.EndDoc();
}

// A window on a document of `pages` pages, loaded from a report file as at start-up.
class PreviewWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every file path comes from m_dir, so the test stops here if the directory could not be
        // made.
        ASSERT_TRUE(m_dir.isValid());
        // The recorders capture this fixture; TearDown sets both hooks back to nullptr so none
        // outlives it. Each info is stored as caption, a bar, then the text.
        PreviewMessages::Info = [this](const QString &text, const QString &caption) {
            infos.push_back(caption + "|" + text);
        };
        PreviewMessages::CommandError = [this](const QString &text) { errors.push_back(text); };
    }
    void TearDown() override
    {
        // The QPointer is null if the window already deleted itself, as after Exit, and deleting
        // null does nothing. The window was given the raw document pointer, so it goes before the
        // document.
        delete window.data();
        doc.reset();
        PreviewMessages::Info = nullptr;
        PreviewMessages::CommandError = nullptr;
        // TimerDepth is global; a test that left it above zero would make the repeat ticks of
        // later tests return at once.
        TimerDepth = 0;
    }

    // Builds and saves a separate document, so the window's own document only ever gets pages by
    // loading a file; the same name overwrites.
    QString makeFile(int pages, const QString &name = "report.qrp")
    {
        TQRPrinter src;
        generate(src, pages);
        const QString file = m_dir.filePath(name);
        src.Save(file);
        return file;
    }

    // The window is shown before LoadFile, so loading runs on a visible window, as at start-up.
    void open(int pages)
    {
        doc = std::make_unique<TQRPrinter>();
        window = new TNivoEditPreview(nullptr, doc.get());
        window->resize(1000, 800);
        window->show();
        path = makeFile(pages);
        window->LoadFile(path);
    }

    static void press(QWidget *w, QEvent::Type type)
    {
        // For a release the held-buttons state is NoButton, because the button is already up; for
        // a press the left button is held.
        QMouseEvent e(type, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Focusing the preview first sends paging and zoom keys to its handlers rather than to
        // whatever box had focus. Only a press is sent, with no release.
        window->QRPreview->setFocus();
        QKeyEvent e(QEvent::KeyPress, k, mods);
        QCoreApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : window.data(),
                                    &e);
    }
    int page() const { return window->QRPreview->PageNumber(); }
    int zoom() const { return window->QRPreview->Zoom(); }

    QTemporaryDir m_dir;
    std::unique_ptr<TQRPrinter> doc;
    QPointer<TNivoEditPreview> window;
    QString path;
    std::vector<QString> infos, errors;
};

} // namespace

TEST_F(PreviewWindowTest, LoadFileShowsPageOneAtFitZoom)
{
    open(12);
    EXPECT_EQ(page(), 1);
    EXPECT_EQ(window->QRPreview->ZoomMode(), zsFit);
    EXPECT_EQ(window->CheckZoom->currentText(), QString::number(zoom()));
    EXPECT_EQ(window->windowTitle(), TNivoEditPreview::captionFor(path));
    EXPECT_EQ(window->StatusBar->panelText(2), "Стр.  1  из  12");
    EXPECT_TRUE(window->BtnPrint->isEnabled());
    EXPECT_FALSE(window->btnPrintSetup->isEnabled());
    EXPECT_FALSE(window->ProgressBar->isVisible());
    EXPECT_TRUE(window->StatusBar->panelLowered(0));
    // The pressed mode button is the zoom mode in force: fit page after loading.
    EXPECT_TRUE(window->ZoomFit->isChecked());
    EXPECT_FALSE(window->ZoomToWidth->isChecked());
    // open() resized the window to 1000 by 800, yet after loading it is expected to be maximised.
    EXPECT_TRUE(window->isMaximized());

    // A vanished file: one box, nothing else changes.
    window->LoadFile(m_dir.filePath("gone.qrp"));
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0], "!!!|Файл не найден!");
    // The failed load keeps the caption of the file still shown.
    EXPECT_EQ(window->windowTitle(), TNivoEditPreview::captionFor(path));

    // Another file replaces the first.
    window->ButtonLastPage->click();
    // Loaded from the last of 12 pages: the new file must still start on page 1 with its own total
    // of 3.
    const QString second = makeFile(3, "second.qrp");
    window->LoadFile(second);
    EXPECT_EQ(page(), 1);
    EXPECT_EQ(window->StatusBar->panelText(2), "Стр.  1  из  3");
    EXPECT_EQ(window->windowTitle(), TNivoEditPreview::captionFor(second));
}

TEST_F(PreviewWindowTest, EmptyTitleCaptionAndEmptyDocumentStatus)
{
    // Never shown and nothing loaded, so visibility is checked relative to the window with
    // isVisibleTo.
    doc = std::make_unique<TQRPrinter>();
    window = new TNivoEditPreview(nullptr, doc.get());
    EXPECT_EQ(window->windowTitle(), "Предварительный просмотр"); // no colon left bare
    EXPECT_FALSE(window->BtnPrint->isEnabled());
    EXPECT_TRUE(window->ProgressBar->isVisibleTo(window));
    // A run that ends without pages.
    generate(*doc, 0);
    // Delivers the notifications the document posted, which the status and disabled controls below
    // depend on.
    QCoreApplication::sendPostedEvents();
    // Nothing to page or zoom: no "page 1 of 0", no zoom, the controls disabled.
    EXPECT_EQ(window->StatusBar->panelText(2), "Нет страниц");
    EXPECT_EQ(window->CheckZoom->currentText(), "");
    for (QWidget *w : std::initializer_list<QWidget *>{
             window->ZoomFit, window->Zoom100, window->ZoomToWidth, window->ButtonZoomIn,
             window->ButtonZoomOut, window->CheckZoom, window->ButtonFirstPage, window->ButtonPreviousPage,
             window->ButtonNextpage, window->ButtonLastPage, window->PageBox})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    const int zoomBefore = window->QRPreview->Zoom();
    // With no pages a zoom step is ignored.
    window->StepZoom(1);
    EXPECT_EQ(window->QRPreview->Zoom(), zoomBefore);
    // Nothing to print or save in a report without pages.
    EXPECT_FALSE(window->BtnPrint->isEnabled());
    EXPECT_FALSE(window->SaveReport->isEnabled());
    // Finished: no empty progress bar and no "0%" left standing.
    EXPECT_FALSE(window->ProgressBar->isVisibleTo(window));
    EXPECT_EQ(window->StatusBar->panelText(1), "");
}

TEST_F(PreviewWindowTest, ZoomStepButtonsAndLimits)
{
    open(2);
    // ButtonZoomOut adds 5 and ButtonZoomIn takes 5: 100 becomes 105, then two steps down give 95.
    window->QRPreview->SetZoom(100);
    window->ButtonZoomOut->click(); // the magnifier with plus enlarges
    EXPECT_EQ(zoom(), 105);
    EXPECT_EQ(window->CheckZoom->currentText(), "105");
    EXPECT_FALSE(window->ZoomToWidth->isChecked()); // a step releases the mode buttons
    window->ButtonZoomIn->click();
    window->ButtonZoomIn->click();
    EXPECT_EQ(zoom(), 95);

    // A step that would leave the range 2 to 2000 is refused: 5 - 5 = 0 and 6 - 5 = 1 stay put, 7
    // - 5 = 2 is allowed. At the top, 1996 + 5 = 2001 stays put and 1995 + 5 = 2000 is allowed.
    for (int start : {5, 6}) {
        window->QRPreview->SetZoom(start);
        window->ButtonZoomIn->click();
        EXPECT_EQ(zoom(), start) << start;
    }
    window->QRPreview->SetZoom(7);
    window->ButtonZoomIn->click();
    EXPECT_EQ(zoom(), 2);
    window->QRPreview->SetZoom(1996);
    window->ButtonZoomOut->click();
    EXPECT_EQ(zoom(), 1996);
    window->QRPreview->SetZoom(1995);
    window->ButtonZoomOut->click();
    EXPECT_EQ(zoom(), 2000);
}

TEST_F(PreviewWindowTest, ZoomModeButtonsAndCombo)
{
    open(2);
    window->Zoom100->click();
    EXPECT_EQ(zoom(), 100);
    EXPECT_TRUE(window->Zoom100->isChecked());
    EXPECT_FALSE(window->ZoomToWidth->isChecked());
    window->ZoomToWidth->click();
    EXPECT_EQ(window->QRPreview->ZoomMode(), zsWidth);
    EXPECT_EQ(window->CheckZoom->currentText(), QString::number(zoom()));

    // A list entry sets its zoom; no mode is in force any more, so none is pressed
    // ("10", index 0, too).
    for (int index : {0, 1}) {
        // Width mode is pressed again on each turn, so each entry's release of it is checked
        // afresh.
        window->ZoomToWidth->click();
        window->CheckZoom->setCurrentIndex(index);
        emit window->CheckZoom->activated(index);
        EXPECT_EQ(zoom(), index == 0 ? 10 : 25);
        EXPECT_FALSE(window->ZoomToWidth->isChecked());
    }

    // Typed text counts on Enter: a number sets the zoom, anything else shows the zoom again.
    window->ZoomFit->click();
    const int fit = zoom();
    QLineEdit *edit = window->CheckZoom->lineEdit();
    // setText does not emit textEdited, so the typing and the Enter key are emitted by hand.
    edit->setText("abc");
    emit edit->textEdited("abc");
    emit edit->returnPressed();
    EXPECT_EQ(zoom(), fit);
    EXPECT_EQ(window->CheckZoom->currentText(), QString::number(fit));
    EXPECT_TRUE(window->ZoomFit->isChecked());
    EXPECT_TRUE(errors.empty());
    edit->setText("140");
    emit edit->textEdited("140");
    // Edited text alone does not apply; only returnPressed does.
    EXPECT_EQ(zoom(), fit);
    emit edit->returnPressed();
    EXPECT_EQ(zoom(), 140);
    EXPECT_FALSE(window->ZoomFit->isChecked());
}

TEST_F(PreviewWindowTest, PagingKeysWithAndWithoutCtrl)
{
    open(6);
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        int from, to;
    } cases[] = {
        {Qt::Key_PageDown, Qt::NoModifier, 1, 2},
        {Qt::Key_PageDown, Qt::ControlModifier, 2, 6},
        {Qt::Key_PageDown, Qt::NoModifier, 6, 6}, // already last
        {Qt::Key_PageUp, Qt::NoModifier, 6, 5},
        {Qt::Key_PageUp, Qt::ControlModifier, 5, 1},
        {Qt::Key_PageUp, Qt::NoModifier, 1, 1}, // already first
        {Qt::Key_End, Qt::NoModifier, 1, 6},
        {Qt::Key_Home, Qt::ControlModifier, 6, 1},
        {Qt::Key_End, Qt::ControlModifier, 1, 6},
        {Qt::Key_Home, Qt::NoModifier, 6, 1},
        {Qt::Key_PageDown, Qt::NoModifier, 1, 2},
        {Qt::Key_PageDown, Qt::NoModifier, 2, 3},
        {Qt::Key_PageUp, Qt::ControlModifier | Qt::ShiftModifier, 3, 2}, // Ctrl+Shift is no Ctrl alone
        {Qt::Key_PageDown, Qt::ControlModifier | Qt::AltModifier, 2, 3},
    };
    // Each case starts where the one before ended; the ASSERT stops the chain once a step went
    // wrong. Ctrl+PageDown and Ctrl+PageUp jump to the last and first page, Home and End do so
    // with or without Ctrl, and Ctrl with Shift or Alt pages one step.
    for (const auto &c : cases) {
        ASSERT_EQ(page(), c.from);
        key(c.key, c.mods);
        EXPECT_EQ(page(), c.to) << c.key << " " << int(c.mods);
        // Panel 2 shows the page and the total with two spaces around each number.
        EXPECT_EQ(window->StatusBar->panelText(2), QString("Стр.  %1  из  6").arg(c.to));
    }
}

TEST_F(PreviewWindowTest, WheelScrollsByTwoLineSteps)
{
    open(1);
    // At 400 percent the single page is tall enough to scroll, and the ASSERT makes sure there is
    // room for ten line steps.
    window->QRPreview->SetZoom(400);
    QScrollBar *bar = window->QRPreview->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 10 * bar->singleStep());
    // Starting five steps down keeps every move inside the bar's range, so clamping cannot hide a
    // wrong step. Trace with s as one step: 5s, then 7s, then 3s after two upward turns, then 1s.
    bar->setValue(5 * bar->singleStep());
    const int start = bar->value();
    auto wheel = [&](int delta) {
        QWidget *target = window->QRPreview->viewport();
        QWheelEvent e(QPointF(10, 10), target->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &e);
    };
    wheel(-120); // away from the user: down
    EXPECT_EQ(bar->value(), start + 2 * bar->singleStep());
    wheel(120);
    wheel(120);
    EXPECT_EQ(bar->value(), start - 2 * bar->singleStep());
    wheel(-5000); // below -4096 counts as upwards
    EXPECT_EQ(bar->value(), start - 4 * bar->singleStep());
}

TEST_F(PreviewWindowTest, PressAndHoldRepeatsAtShrinkingIntervals)
{
    // Twenty pages leave room for eight steps without reaching the end.
    open(20);
    QToolButton *next = window->ButtonNextpage;
    press(next, QEvent::MouseButtonPress);
    EXPECT_EQ(window->RepeatButton, next);
    EXPECT_TRUE(window->Timer->isActive());
    // The press alone starts the timer at 1000 ms without turning a page.
    std::vector<int> intervals{window->Timer->interval()};
    for (int tick = 0; tick < 7; ++tick) {
        // Each tick is called directly and turns one page: seven ticks go from page 1 to 8. The
        // interval drops by 200 each tick until it reaches 100 and then stays there.
        window->TimerTimer();
        intervals.push_back(window->Timer->interval());
    }
    EXPECT_EQ(intervals, (std::vector<int>{1000, 800, 600, 400, 200, 100, 100, 100}));
    EXPECT_EQ(page(), 8);
    // The click of the release is swallowed after a repeat.
    press(next, QEvent::MouseButtonRelease);
    EXPECT_EQ(page(), 8);
    EXPECT_FALSE(window->Timer->isActive());
    EXPECT_EQ(window->RepeatButton, nullptr);
    // Paging keys are not held back by that guard.
    key(Qt::Key_PageDown);
    EXPECT_EQ(page(), 9);

    // A short press: the next press resets the interval and the release click steps once.
    press(next, QEvent::MouseButtonPress);
    EXPECT_EQ(window->Timer->interval(), 1000);
    press(next, QEvent::MouseButtonRelease); // the release clicks
    EXPECT_EQ(page(), 10);

    // A nested tick returns at once.
    press(window->ButtonZoomOut, QEvent::MouseButtonPress);
    const int z = zoom();
    TimerDepth = 1;
    // While TimerDepth is above zero, a tick does nothing; at zero it zooms by the usual 5.
    window->TimerTimer();
    EXPECT_EQ(zoom(), z);
    TimerDepth = 0;
    window->TimerTimer();
    EXPECT_EQ(zoom(), z + 5);
    press(window->ButtonZoomOut, QEvent::MouseButtonRelease);
}

TEST_F(PreviewWindowTest, ProgressPanelRules)
{
    doc = std::make_unique<TQRPrinter>();
    // A run that has begun and not yet ended: printing stays off and panel 0 stays raised
    // throughout.
    window = new TNivoEditPreview(nullptr, doc.get());
    doc->BeginDoc(); // a run in progress
    doc->NewPage();
    const struct {
        int progress;
        const char *panel;
    } steps[] = {{0, ""}, {3, ""}, {5, "5%"}, {6, "5%"}, {12, "12%"}, {100, ""}};
    for (const auto &s : steps) {
        window->QRPreviewProgressUpdate(window->QRPreview, s.progress);
        EXPECT_EQ(window->StatusBar->panelText(1), QString::fromUtf8(s.panel)) << s.progress;
        EXPECT_EQ(window->ProgressBar->value(), s.progress);
        EXPECT_TRUE(window->ProgressBar->isVisibleTo(window));
        EXPECT_FALSE(window->BtnPrint->isEnabled());
        EXPECT_FALSE(window->StatusBar->panelLowered(0));
    }
    doc->EndDoc();
    // Only an update after the run has ended enables printing, hides the bar and lowers panel 0.
    window->QRPreviewProgressUpdate(window->QRPreview, 100);
    EXPECT_TRUE(window->BtnPrint->isEnabled());
    EXPECT_TRUE(window->btnPrintSetup->isEnabled());
    EXPECT_FALSE(window->ProgressBar->isVisibleTo(window));
    EXPECT_TRUE(window->StatusBar->panelLowered(0));
}

TEST_F(PreviewWindowTest, OnlyTheFirstWindowIsRegistered)
{
    // Relies on every earlier test having deleted its windows.
    ASSERT_EQ(PreviewWindow, nullptr);
    auto *first = new TNivoEditPreview(nullptr, nullptr);
    auto *second = new TNivoEditPreview(nullptr, nullptr);
    // A second window leaves the first registered, and deleting the first leaves nothing
    // registered even while the second still exists.
    EXPECT_EQ(PreviewWindow, first);
    delete first;
    EXPECT_EQ(PreviewWindow, nullptr);
    delete second;
}

TEST_F(PreviewWindowTest, ClosingDetachesAndClosesThePreview)
{
    open(2);
    struct Host : QObject {
        int closes = 0;
        bool event(QEvent *e) override
        {
            // QRM_CLOSEPREVIEW is a custom event type that the host counts and accepts.
            if (int(e->type()) == QRM_CLOSEPREVIEW) {
                ++closes;
                return true;
            }
            return QObject::event(e);
        }
    } host;
    doc->SetHostControl(&host);
    window->ExitButton->click();
    // The window deletes itself later; delivering deferred deletes lets the QPointer go null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(host.closes, 1);
    EXPECT_FALSE(doc->InPreview());
    EXPECT_EQ(doc->ViewControl(), nullptr);
    EXPECT_TRUE(window.isNull());
}

TEST(PreviewDialogs, FilterStrings)
{
    // One type for both extensions (either case), and every file.
    EXPECT_EQ(TNivoEditPreview::loadDialogFilters(),
              (QStringList{"QRP файл (*.QRP, *.QR) (*.qrp *.QRP *.qr *.QR)", "Все файлы (*)"}));
    const QStringList filters{"QRP файл(*.QRP) (*.qrp *.QRP)", "Excel -лист (*.XLS) (*.xls *.XLS)"};
    // filterType returns the 1-based position of the matching filter and 0 when none matches. It
    // accepts a filter in full or with its trailing pattern list left off.
    EXPECT_EQ(TNivoEditPreview::filterType(filters, filters[1]), 2);
    EXPECT_EQ(TNivoEditPreview::filterType(filters, "Excel -лист (*.XLS)"), 2); // details hidden
    EXPECT_EQ(TNivoEditPreview::filterType(filters, "QRP файл(*.QRP)"), 1);
    EXPECT_EQ(TNivoEditPreview::filterType(filters, "Другое (*.X)"), 0);
}
