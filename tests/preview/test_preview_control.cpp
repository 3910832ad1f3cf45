#include "../document/DocumentTestUtil.h"
#include "document/QRMessage.h"
#include "document/TQRPrinter.h"
#include "metafile/Canvas.h"
#include "preview/TQRPreview.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollBar>
#include <QThread>
#include <QToolTip>
#include <gtest/gtest.h>

namespace
{

// A generated report of n empty A4 pages (96 DPI screen).
std::unique_ptr<TQRPrinter> makeReport(int pages)
{
    auto doc = std::make_unique<TQRPrinter>();
    doc->BeginDoc();
    for (int i = 0; i < pages; ++i)
        doc->NewPage();
    doc->EndDoc();
    return doc;
}

void drainMessages()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

TEST(TQRPreview, WithoutDocumentShowsLetterAtOnePixelPerMillimetre)
{
    TQRPreview p;
    p.resize(1000, 800);
    p.SetZoom(100);
    EXPECT_EQ(p.ImageControl()->size(), QSize(220, 283)); // 216 + 4, 279 + 4
    EXPECT_EQ(p.ImageControl()->pos(), QPoint((1000 - 220) / 2, (800 - 283) / 2));
    p.ZoomToWidth(); // 95 % of the width without a document
    EXPECT_EQ(p.Zoom(), qRound(1000 / 215.9 * 95));
    EXPECT_EQ(p.ZoomMode(), zsWidth);
}

TEST(TQRPreview, ZoomSetterLimits)
{
    TQRPreview p;
    p.ZoomToWidth();
    const int before = p.Zoom();
    for (int bad : {1, 2001, 0, -5}) {
        p.SetZoom(bad);
        EXPECT_EQ(p.Zoom(), before) << bad;
        EXPECT_EQ(p.ZoomMode(), zsWidth) << bad; // not even the mode changes
    }
    p.SetZoom(2);
    EXPECT_EQ(p.Zoom(), 2);
    EXPECT_EQ(p.ZoomMode(), zsOther);
    p.SetZoom(2000);
    EXPECT_EQ(p.Zoom(), 2000);
}

TEST(TQRPreview, FitWidthAndTinyFitWithDocument)
{
    auto doc = makeReport(3);
    TQRPreview p;
    p.SetDocument(doc.get());
    p.resize(900, 700);
    const long double pageW = doc->XSize(doc->SheetWidth()), pageH = doc->YSize(doc->SheetLength());
    p.ZoomToWidth(); // 90 % with a document
    EXPECT_EQ(p.Zoom(), static_cast<int>(std::nearbyintl(900 / pageW * 90)));
    p.ZoomToFit();
    EXPECT_EQ(p.Zoom(), static_cast<int>(
                            std::min(std::nearbyintl(900 / pageW * 95), std::nearbyintl(700 / pageH * 95))));
    EXPECT_EQ(p.ZoomMode(), zsFit);
    const QSize img = p.ImageControl()->size();
    EXPECT_EQ(img.width(), doc->XSize(static_cast<long double>(doc->SheetWidth()) * p.Zoom() / 100) + 4);
    EXPECT_EQ(img.height(), doc->YSize(static_cast<long double>(doc->SheetLength()) * p.Zoom() / 100) + 4);

    p.SetZoom(50);
    p.resize(10, 10);
    p.ZoomToFit(); // computed zoom below 2: zoom stays, mode becomes fit
    EXPECT_EQ(p.Zoom(), 50);
    EXPECT_EQ(p.ZoomMode(), zsFit);
    p.SetDocument(nullptr);
}

TEST(TQRPreview, PageNumberRulesAndOnePageHeld)
{
    auto doc = makeReport(3);
    TQRPreview p;
    p.SetDocument(doc.get());
    EXPECT_EQ(p.PageNumber(), 1);
    EXPECT_TRUE(p.ImageControl()->HasImage());
    for (int bad : {0, -1, 4}) {
        p.SetPageNumber(bad);
        EXPECT_EQ(p.PageNumber(), 1) << bad;
    }
    p.SetZoom(300);
    p.resize(300, 300);
    p.verticalScrollBar()->setValue(100);
    p.SetPageNumber(3);
    EXPECT_EQ(p.PageNumber(), 3);
    EXPECT_EQ(p.ImageControl()->PageNumber(), 3);
    EXPECT_EQ(p.verticalScrollBar()->value(), 0); // back to the top
    EXPECT_TRUE(p.ImageControl()->HasImage());
    p.SetDocument(nullptr);
    EXPECT_FALSE(p.ImageControl()->HasImage());
    EXPECT_FALSE(doc->InPreview());
    EXPECT_EQ(doc->ViewControl(), nullptr);
}

TEST(TQRPreview, MessagesReachTheHandlersWithTheirLow16Bits)
{
    TQRPrinter doc;
    TQRPreview p;
    p.SetDocument(&doc);
    p.resize(800, 600);
    std::vector<int> progress, pages;
    p.OnProgressUpdate = [&](QObject *s, int v) {
        EXPECT_EQ(s, &p);
        progress.push_back(v);
    };
    p.OnPageAvailable = [&](QObject *, int v) { pages.push_back(v); };
    QRMessage prog(QRM_PROGRESS, 0x10000 + 42);
    QCoreApplication::sendEvent(&p, &prog);
    QRMessage avail(QRM_PAGEAVAILABLE, 0x20000 + 7);
    QCoreApplication::sendEvent(&p, &avail);
    EXPECT_EQ(progress, std::vector<int>{42});
    EXPECT_EQ(pages, std::vector<int>{7});
    EXPECT_EQ(p.ZoomMode(), zsOther); // count differs from the page: no refresh

    // The document's generation: the first page becomes available and is shown at page width.
    doc.BeginDoc();
    doc.NewPage();
    doc.NewPage(); // page 1 is complete now
    drainMessages();
    EXPECT_EQ(p.ZoomMode(), zsWidth);
    EXPECT_TRUE(p.ImageControl()->HasImage());
    doc.EndDoc();
    drainMessages();
    EXPECT_EQ(pages.back(), 2);
    p.SetDocument(nullptr);
}

TEST(TQRPreview, DetachLeavesAnotherControlsDocumentAlone)
{
    auto doc = makeReport(1);
    TQRPreview a, b;
    a.SetDocument(doc.get());
    b.SetDocument(doc.get()); // now b is the view control
    a.SetDocument(nullptr);
    EXPECT_EQ(doc->ViewControl(), &b);
    EXPECT_TRUE(doc->InPreview());
    b.SetDocument(nullptr);
}

TEST(TQRPreview, PaintsPaperFrameAndShadow)
{
    auto doc = makeReport(1);
    TQRPreview p;
    p.resize(600, 600);
    p.SetDocument(doc.get());
    p.SetZoom(40);
    TQRPreviewImage *img = p.ImageControl();
    const int w = img->width(), h = img->height();
    QImage shot(img->size(), QImage::Format_RGB32);
    shot.fill(QColor(10, 200, 10)); // stands for the background
    img->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255), green = qRgb(10, 200, 10);
    EXPECT_EQ(shot.pixel(0, 0), black);
    EXPECT_EQ(shot.pixel(w - 3, h - 3), black);
    EXPECT_EQ(shot.pixel(w - 3, 0), black);
    EXPECT_EQ(shot.pixel(0, h - 3), black);
    EXPECT_EQ(shot.pixel(w / 2, h / 2), white); // empty page: white paper
    EXPECT_EQ(shot.pixel(w - 1, 2), black);     // right shadow
    EXPECT_EQ(shot.pixel(2, h - 1), black);     // bottom shadow
    EXPECT_EQ(shot.pixel(w - 1, 1), green);     // the shadow is offset by 2
    EXPECT_EQ(shot.pixel(1, h - 1), green);
    p.SetDocument(nullptr);

    // Without a page nothing is drawn.
    QImage empty(img->size(), QImage::Format_RGB32);
    empty.fill(QColor(10, 200, 10));
    img->render(&empty, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(empty.pixel(0, 0), green);
}

TEST(TQRPreview, AutoZoomOnResizeKeepsTheMode)
{
    auto doc = makeReport(1);
    TQRPreview p;
    p.SetDocument(doc.get());
    p.resize(800, 600);
    p.ZoomToWidth();
    const int before = p.Zoom();
    p.resize(400, 600);
    QResizeEvent ev(QSize(400, 600), QSize(800, 600));
    QCoreApplication::sendEvent(&p, &ev);
    EXPECT_LT(p.Zoom(), before);
    EXPECT_EQ(p.ZoomMode(), zsWidth);

    // A host handler replaces the automatic re-fit.
    int calls = 0;
    p.OnResize = [&](QObject *) { ++calls; };
    const int kept = p.Zoom();
    p.resize(200, 600);
    QResizeEvent ev2(QSize(200, 600), QSize(400, 600));
    QCoreApplication::sendEvent(&p, &ev2);
    EXPECT_GE(calls, 1);
    EXPECT_EQ(p.Zoom(), kept);
    p.SetDocument(nullptr);
}

// A page that asks for more drawing than a page may take shows what was drawn, with a
// one-line note over its top; the next, ordinary page has none.
TEST(TQRPreview, PageCutByItsWorkBudgetShowsWhatWasDrawnAndANote)
{
    auto doc = std::make_unique<TQRPrinter>();
    doc->BeginDoc();
    doc->NewPage();
    CanvasBrush grey;
    grey.color = QColor(128, 128, 128);
    doc->Canvas()->setBrush(grey);
    for (int i = 0; i < 4000; ++i) // each over the whole page
        doc->Canvas()->fillRect(QRect(0, 0, 4000, 6000));
    doc->NewPage();
    doc->EndDoc();

    TQRPreview p;
    p.resize(900, 1300);
    p.SetDocument(doc.get());
    p.SetZoom(100);
    TQRPreviewImage *img = p.ImageControl();
    auto shot = [&] {
        QImage s(img->size(), QImage::Format_RGB32);
        img->render(&s, QPoint(), QRegion(), QWidget::DrawChildren); // asks for the tiles
        for (int i = 0; i < 3000 && !img->PageDrawn(); ++i) {
            QThread::msleep(10);
            drainMessages();
        }
        img->render(&s, QPoint(), QRegion(), QWidget::DrawChildren);
        return s;
    };
    QImage cut = shot();
    EXPECT_TRUE(img->CutNote().contains(QStringLiteral("page cut at record")))
        << img->CutNote().toStdString();
    EXPECT_EQ(cut.pixel(img->width() / 2, img->height() / 2), qRgb(128, 128, 128)); // drawn up to the cut
    EXPECT_EQ(cut.pixel(3, 3), qRgb(255, 243, 205));                                // the note's bar
    // The line is in one language; the record where the page stopped is its tooltip.
    EXPECT_FALSE(TQRPreviewImage::CutNoteText().contains(QRegularExpression("[A-Za-z]")))
        << TQRPreviewImage::CutNoteText().toStdString();
    QHelpEvent help(QEvent::ToolTip, QPoint(10, 5), img->mapToGlobal(QPoint(10, 5)));
    QApplication::sendEvent(img, &help);
    EXPECT_TRUE(QToolTip::text().contains(img->CutNote())) << QToolTip::text().toStdString();
    QToolTip::hideText();

    p.SetPageNumber(2);
    const QImage plain = shot();
    EXPECT_TRUE(img->CutNote().isEmpty());
    EXPECT_EQ(plain.pixel(3, 3), qRgb(255, 255, 255));
    p.SetDocument(nullptr);
}

// The preview control paints white paper at once, without playing the page on the GUI
// thread, and the page when the workers have drawn it; a page seen again is shown from
// what was kept.
TEST(TQRPreview, ShowsPaperFirstThenThePage)
{
    QTemporaryDir dir;
    TQRPrinter doc;
    doc.Load(doctest::writeBlocks(dir.filePath("blocks.qrp"), 6));
    TQRPreview p;
    p.resize(600, 800);
    p.SetDocument(&doc);
    p.SetZoom(100);
    TQRPreviewImage *img = p.ImageControl();
    auto shot = [&] {
        QImage s(img->size(), QImage::Format_RGB32);
        s.fill(QColor(10, 200, 10));
        img->render(&s, QPoint(), QRegion(), QWidget::DrawChildren);
        return s;
    };
    auto blockPixel = [&](int n) {
        // Block of page n: (40..240, 40 + 60 (n % 8) ..) in page pixels; pages are 400 wide.
        const double k = double(img->width()) / 400;
        return QPoint(int(140 * k), int((60 + 60 * (n % 8)) * k));
    };
    p.SetPageNumber(2);
    QImage first = shot();
    EXPECT_EQ(first.pixel(blockPixel(2)), qRgb(255, 255, 255)); // not drawn yet: paper
    EXPECT_EQ(first.pixel(0, 0), qRgb(0, 0, 0));                // the frame is there
    ASSERT_TRUE(p.WaitForDrawing());
    EXPECT_TRUE(img->PageDrawn());
    EXPECT_EQ(shot().pixel(blockPixel(2)), qRgb(0, 0, 0));

    // The neighbours are drawn next, so the next page shows at once.
    QCoreApplication::processEvents();
    ASSERT_TRUE(p.WaitForDrawing());
    p.SetPageNumber(3);
    EXPECT_TRUE(img->PageDrawn());
    const QImage third = shot();
    EXPECT_EQ(third.pixel(blockPixel(3)), qRgb(0, 0, 0));
    EXPECT_EQ(third.pixel(blockPixel(2)), qRgb(255, 255, 255));

    // Another zoom: the page as drawn before, scaled, until it is drawn anew.
    p.SetZoom(50);
    EXPECT_FALSE(img->PageDrawn());
    EXPECT_EQ(shot().pixel(blockPixel(3)), qRgb(0, 0, 0));
    ASSERT_TRUE(p.WaitForDrawing());
    EXPECT_TRUE(img->PageDrawn());
    p.SetDocument(nullptr);
}
