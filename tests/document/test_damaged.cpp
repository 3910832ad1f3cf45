/*
 * Checks that TQRPageList turns damaged report files into EDamagedFile errors. firstError loads a
 * file and walks its pages forwards, backwards and out of order, so a fault reached by any path is
 * caught. The first test applies each fixture damage case to a plain and a compressed three-page
 * report and expects a one-line error text naming the file. The second breaks single pages of a
 * six-page report and checks that the others still read in any order, while broken pages keep
 * throwing on every later request.
 */
#include "ReportFixtures.h"
#include "TestUtil.h"
#include "document/TQRPageList.h"
#include "platform/Errors.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{
// Loads the file and reads every page forwards, backwards and by jumps; returns
// the first error text, or an empty string when everything read.
QString firstError(const QString &name, int pages)
{
    try {
        TQRPageList store;
        store.LoadFromFile(name);
        // Reading in both directions and then by jumps reaches each page from the front and from
        // the end, which can differ when a link is broken.
        for (int p = 1; p <= store.PageTotal(); ++p)
            store.GetPage(p);
        for (int p = store.PageTotal(); p >= 1; --p)
            store.GetPage(p);
        for (int p : {2, 1, 3, 2})
            store.GetPage(p);
        return QString();
    } catch (const EDamagedFile &e) {
        return e.message();
    }
}
} // namespace

TEST(DamagedReports, EveryVariantIsRejectedNamingFileAndFault)
{
    QTemporaryDir dir;
    const QByteArray good[2] = {fixtures::makeReport(3, false), fixtures::makeReport(3, true)};
    // The undamaged plain report must read without error, so any later error comes from the
    // damage.
    ASSERT_TRUE(firstError(
                    [&] {
                        const QString n = dir.filePath("good.qrp");
                        testutil::writeFile(n, good[0]);
                        return n;
                    }(),
                    3)
                    .isEmpty());
    int i = 0;
    for (const fixtures::DamageCase &c : fixtures::damageCases()) {
        SCOPED_TRACE(std::string(c.name) + (c.compressed ? " (compressed)" : " (plain)"));
        QByteArray bytes = good[c.compressed ? 1 : 0];
        c.damage(bytes);
        // A damage case that leaves the bytes unchanged would prove nothing, so the test stops
        // there.
        ASSERT_NE(bytes, good[c.compressed ? 1 : 0]);
        // Each case gets its own file name so the error text can be checked for naming it.
        const QString name = dir.filePath(QStringLiteral("case%1.qrp").arg(i++));
        testutil::writeFile(name, bytes);
        const QString err = firstError(name, 3);
        EXPECT_FALSE(err.isEmpty());
        EXPECT_TRUE(err.contains(name)) << err.toStdString();
        EXPECT_FALSE(err.contains('\n'));
    }
}

TEST(DamagedReports, IntactPagesStillReadAfterAFault)
{
    QTemporaryDir dir;
    for (bool comp : {false, true}) {
        SCOPED_TRACE(comp ? "compressed" : "plain");
        const int n = 6;
        QByteArray file = fixtures::makeReport(n, comp);
        // r holds each record's starting byte offset, indexed from 0 for page 1, so r[2] is page
        // 3.
        const std::vector<qint32> r = fixtures::recordStarts(file);
        std::vector<QByteArray> pages;
        {
            TQRPageList good;
            const QString g = dir.filePath("good.qrp");
            testutil::writeFile(g, file);
            good.LoadFromFile(g);
            // Pages read from the intact file are the expected bytes for the damaged one.
            for (int p = 1; p <= n; ++p)
                pages.push_back(good.GetPage(p)->bytes());
        }
        // Page 3 is no metafile; page 5's next-record offset is broken, so page 6
        // can only be reached from the end and page 4 only from the front.
        fixtures::put32(file, r[2] + (comp ? 12 : 8), 0);
        if (comp) {
            // Zeroing code bytes garbles the page.
            for (qint32 k = r[2] + 12; k < r[2] + 40; ++k)
                file[k] = 0;
        }
        fixtures::put32(file, r[4] + 4, 3);
        const QString name = dir.filePath(comp ? "c.qrp" : "p.qrp");
        testutil::writeFile(name, file);

        TQRPageList store;
        store.LoadFromFile(name);
        EXPECT_EQ(pages[0], store.GetPage(1)->bytes());
        EXPECT_EQ(pages[1], store.GetPage(2)->bytes());
        // Page 3 throws, yet page 4 after it still reads, reached from the front.
        EXPECT_THROW(store.GetPage(3), EDamagedFile);
        EXPECT_EQ(pages[3], store.GetPage(4)->bytes());
        EXPECT_THROW(store.GetPage(5), EDamagedFile);
        // Page 6 reads even though page 5 before it is broken.
        EXPECT_EQ(pages[5], store.GetPage(6)->bytes());
        // Repeated requests check that a broken page keeps failing and that earlier failures leave
        // good pages readable.
        EXPECT_THROW(store.GetPage(3), EDamagedFile);
        EXPECT_EQ(pages[1], store.GetPage(2)->bytes());
        EXPECT_THROW(store.GetPage(5), EDamagedFile);
        EXPECT_EQ(pages[3], store.GetPage(4)->bytes());
        EXPECT_EQ(pages[0], store.GetPage(1)->bytes());
    }
}
