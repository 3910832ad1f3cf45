/*
 * Checks the demo report's amount formatting, that two writes give the same bytes with a fixed
 * header, that the last page's text holds the footer and total, and that a page recorded to a
 * metafile and played back matches the same page painted directly.
 */
#include "DemoReport.h"
#include "TestUtil.h"
#include "document/TQRPageList.h"
#include "metafile/Canvas.h"
#include "metafile/MetafilePlayer.h"
#include "metafile/TextCollector.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

TEST(DemoReport, AmountsAreGroupedWithCommaDecimals)
{
    // Amounts are integer hundredths: 123450 gives "1 234,50", with a space between thousands and
    // a comma before the two decimals.
    EXPECT_EQ(DemoReport::money(123450), QStringLiteral("1 234,50"));
    EXPECT_EQ(DemoReport::money(5), QStringLiteral("0,05"));
    EXPECT_EQ(DemoReport::money(100000000), QStringLiteral("1 000 000,00"));
    // An amount under one unit keeps its sign on the leading zero: -99 gives "-0,99".
    EXPECT_EQ(DemoReport::money(-99), QStringLiteral("-0,99"));
    EXPECT_EQ(DemoReport::grouped(999), QStringLiteral("999"));
    EXPECT_EQ(DemoReport::grouped(1000), QStringLiteral("1 000"));
}

// The command's promise: the same bytes on every run, the time stamp fixed.
TEST(DemoReport, FilesAreDeterministicAndReadable)
{
    QTemporaryDir dir;
    for (bool landscape : {false, true}) {
        SCOPED_TRACE(landscape ? "landscape" : "portrait");
        const QString a = dir.filePath("a.qrp"), b = dir.filePath("b.qrp");
        writeDemoReport(a, landscape);
        writeDemoReport(b, landscape);
        const QByteArray bytesA = testutil::readFile(a);
        EXPECT_EQ(bytesA, testutil::readFile(b));
        // The little-endian double at byte 16 is the header's time stamp, which must be this same
        // constant on every run.
        EXPECT_EQ(qFromLittleEndian<double>(bytesA.constData() + 16), 46371.375);
        EXPECT_EQ(bytesA[25], char(1)); // compressed

        const DemoReport report(landscape);
        TQRPageList store;
        store.LoadFromFile(a);
        // The page count read back from the file must equal the one DemoReport computes, so no
        // page is lost or added in writing.
        ASSERT_EQ(store.PageTotal(), report.pageCount());
        EXPECT_GE(report.pageCount(), 4);
        // Pages are numbered from 1, so PageTotal() is the last page.
        const std::unique_ptr<Metafile> last = store.GetPage(store.PageTotal());
        ASSERT_TRUE(last);
        EXPECT_EQ(last->width(), landscape ? 1123 : 794);
        EXPECT_EQ(last->height(), landscape ? 794 : 1123);
        // Footer and totals are there as text.
        TextCollector texts;
        playMetafile(*last, texts, QRectF(0, 0, last->width(), last->height()));
        QString all;
        for (const auto &run : texts.runs())
            all += run.text + '\n';
        // Both placeholders take the page count because the last page's number equals the total;
        // with 4 pages the footer reads "Стр. 4 из 4".
        EXPECT_TRUE(all.contains(QStringLiteral("Стр. %1 из %1").arg(report.pageCount())))
            << all.toStdString();
        EXPECT_TRUE(all.contains(QStringLiteral("Всего по ведомости:")));
    }
}

// A page recorded and played back looks like the page drawn straight on a painter.
TEST(DemoReport, RecordedPagesPlayLikeDirectDrawing)
{
    for (bool landscape : {false, true}) {
        const DemoReport report(landscape);
        const int w = landscape ? 1123 : 794, h = landscape ? 794 : 1123;
        // Only the first and last pages are compared.
        for (int n : {1, report.pageCount()}) {
            EmfCanvas rec(w, h);
            report.drawPage(rec, n, 96);
            QImage a(w, h, QImage::Format_RGB32), b(w, h, QImage::Format_RGB32);
            a.fill(Qt::white);
            b.fill(Qt::white);
            {
                QPainter p(&a);
                // Each painter ends at its closing brace, so both images are complete before they
                // are compared.
                drawMetafile(p, rec.finish(), QRectF(0, 0, w, h));
            }
            {
                QPainter p(&b);
                PainterCanvas direct(p, 96);
                report.drawPage(direct, n, 96);
            }
            // inkF1 must reach 0.99. RecordProperty also stores the score in the test's XML
            // output.
            const testutil::ImageScore s = testutil::compareImages(a, b);
            RecordProperty((landscape ? "landscape" : "portrait") + std::to_string(n),
                           std::to_string(s.inkF1));
            EXPECT_GE(s.inkF1, 0.99) << "page " << n << (landscape ? " landscape" : "");
        }
    }
}
