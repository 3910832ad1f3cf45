/*
 * Tests for the page store, which keeps report pages as linked records behind a 128-byte header in
 * a TQRStream, reads them back by page number and copies the stream to a file. A test either hands
 * the store a new stream with SetStream and adds pages with AddPage, or lets LoadFromFile open an
 * existing report. GetPage returns a page or nullptr. The header's page count at offset 8 is only
 * brought up to date by Finish. Expected page bytes come from the fixtures, so a test can compare
 * what GetPage returns with what went in.
 */
#include "ReportFixtures.h"
#include "TQRCompress.h"
#include "TestUtil.h"
#include "document/TQRPageList.h"
#include "document/TQRStream.h"
#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#ifdef __linux__
#include <csignal>
#include <sys/resource.h>
#endif

using fixtures::get32;

namespace
{
// Moves the position to 0 before reading, so the whole stream comes back whatever the position was
// when called.
QByteArray content(TQRStream *s)
{
    QByteArray out(s->Size(), '\0');
    s->SetPosition(0);
    s->Read(out.data(), qint32(out.size()));
    return out;
}

// Page i (0-based) gets fixture size sizes[i] and the number i + 1, so pages[p - 1] is what
// GetPage(p) must return.
std::vector<QByteArray> expectedPages(int n)
{
    std::vector<QByteArray> pages;
    const std::vector<int> sizes = fixtures::pageSizes(n);
    for (int i = 0; i < n; ++i)
        pages.push_back(fixtures::makeEmf(sizes[i], quint32(i + 1)));
    return pages;
}
} // namespace

TEST(TQRPageList, EmptyReportIsTheHeaderAlone)
{
    QTemporaryDir dir;
    TQRPageList store;
    store.SetStream(new TQRStream(100000));
    store.Finish();
    const QByteArray file = content(store.Stream());
    // Nothing follows the header: its first two 16-bit fields read 3 and 305, and the page count
    // is 0.
    ASSERT_EQ(128, file.size());
    EXPECT_EQ(3, qFromLittleEndian<quint16>(file.constData()));
    EXPECT_EQ(305, qFromLittleEndian<quint16>(file.constData() + 2));
    EXPECT_EQ(0, get32(file, 8));
    store.SaveToFile(dir.filePath("e.qrp"));

    TQRPageList loaded;
    loaded.LoadFromFile(dir.filePath("e.qrp"));
    EXPECT_EQ(0, loaded.PageTotal());
    EXPECT_EQ(nullptr, loaded.GetPage(1));
}

// Each record holds the page number, the offset of the next record (the file size for the last
// one), the page data, and then its own start offset. This lets the records be walked both forward
// and back.
TEST(TQRPageList, RecordLayout)
{
    for (bool comp : {false, true}) {
        SCOPED_TRACE(comp ? "compressed" : "plain");
        TQRPageList store;
        store.SetStream(new TQRStream(100000));
        store.SetCompression(comp);
        const std::vector<QByteArray> pages = expectedPages(4);
        store.AddPage(Metafile::fromBytes(pages[0]));
        QByteArray file = content(store.Stream());
        // One page: the record starts at 128, links to the end, ends with 128.
        EXPECT_EQ(1, get32(file, 128));
        // With one page, the next-record link of the record at 128 is the file size, because
        // nothing follows it.
        EXPECT_EQ(file.size(), get32(file, 132));
        EXPECT_EQ(128, get32(file, file.size() - 4));
        if (comp) {
            QByteArray code;
            TQRCompress c(&code);
            c.Encode(pages[0].constData(), pages[0].size());
            c.Finish();
            EXPECT_EQ(pages[0].size(), get32(file, 136));
            // The compressed frame is page number, next link, uncompressed size, TQRCompress
            // output and back link: 128 + 4 + 4 + 4 + code + 4 bytes.
            EXPECT_EQ(128 + 16 + code.size(), file.size());
            EXPECT_EQ(code, file.mid(140, code.size()));
        } else {
            // The plain frame has no size field: 128 + 4 + 4 + page + 4 bytes.
            EXPECT_EQ(128 + 12 + pages[0].size(), file.size());
        }
        for (int i = 1; i < 4; ++i)
            store.AddPage(Metafile::fromBytes(pages[i]));
        file = content(store.Stream());
        // After four AddPage calls the header still counts 1 page; byte 25 is 1 only when
        // compression is on.
        EXPECT_EQ(1, get32(file, 8)); // until Finish
        EXPECT_EQ(comp ? 1 : 0, file[25]);
        store.Finish();
        file = content(store.Stream());
        EXPECT_EQ(4, get32(file, 8));
        const std::vector<qint32> starts = fixtures::recordStarts(file);
        ASSERT_EQ(4u, starts.size());
        // The four bytes just before the next record hold this record's start, which is the
        // backward link of each record.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(i + 1, get32(file, starts[i]));
            const qint32 next = get32(file, starts[i] + 4);
            EXPECT_EQ(starts[i], get32(file, next - 4));
        }
    }
}

// An empty Metafile compresses to no code bytes at all, so only the 16-byte frame is added to the
// 128-byte header.
TEST(TQRPageList, EmptyPageTakesSixteenBytesCompressed)
{
    TQRPageList store;
    store.SetStream(new TQRStream(100000));
    store.SetCompression(true);
    store.AddPage(Metafile());
    EXPECT_EQ(128 + 16, store.Stream()->Size());
}

TEST(TQRPageList, PagesComeBackInAnyOrder)
{
    const int n = 40;
    const std::vector<QByteArray> pages = expectedPages(n);
    // The order repeats pages and jumps both ways, so a read never depends on the previous read
    // being the page before.
    const int order[] = {1, 40, 2, 3, 3, 2, 20, 19, 25, 1, 39, 40, 40, 10, 30, 5, 6, 7, 38, 1};
    for (bool comp : {false, true}) {
        SCOPED_TRACE(comp ? "compressed" : "plain");
        QTemporaryDir dir;
        const QString name = dir.filePath("r.qrp");
        testutil::writeFile(name, fixtures::makeReport(n, comp));
        TQRPageList store;
        store.LoadFromFile(name);
        EXPECT_EQ(comp, store.Compression());
        ASSERT_EQ(n, store.PageTotal());
        for (int p : order) {
            const auto page = store.GetPage(p);
            ASSERT_TRUE(page) << p;
            EXPECT_EQ(pages[p - 1], page->bytes()) << p;
        }
        for (int p = 1; p <= n; ++p)
            EXPECT_EQ(pages[p - 1], store.GetPage(p)->bytes()) << p;
        for (int p = n; p >= 1; --p)
            EXPECT_EQ(pages[p - 1], store.GetPage(p)->bytes()) << p;
        // Page 0, n + 1 and negative numbers are out of range and give nullptr instead of a page.
        EXPECT_EQ(nullptr, store.GetPage(n + 1));
        EXPECT_EQ(nullptr, store.GetPage(0));
        EXPECT_EQ(nullptr, store.GetPage(-3));
    }
}

TEST(TQRPageList, SpilledGenerationReadsBackAndCleansUp)
{
    // With a 100000-byte threshold the stream leaves memory for a temporary file once the pages
    // outgrow it.
    const int n = 120; // about 200 KB: spills at 100000 bytes
    const std::vector<QByteArray> pages = expectedPages(n);
    QString spill;
    QTemporaryDir dir;
    {
        TQRPageList store;
        store.SetStream(new TQRStream(100000));
        store.SetCompression(false);
        for (const QByteArray &p : pages)
            store.AddPage(Metafile::fromBytes(p));
        ASSERT_FALSE(store.Stream()->HeldInMemory());
        spill = store.Stream()->TempFileName();
        EXPECT_TRUE(QFile::exists(spill));
        // Pages are readable during the generation too.
        EXPECT_EQ(pages[59], store.GetPage(60)->bytes());
        // Finish is called after a page was already read back mid-generation; the first and last
        // page must still come back.
        store.Finish();
        EXPECT_EQ(pages[0], store.GetPage(1)->bytes());
        EXPECT_EQ(pages[n - 1], store.GetPage(n)->bytes());
        store.SaveToFile(dir.filePath("out.qrp"));
        EXPECT_EQ(content(store.Stream()), testutil::readFile(dir.filePath("out.qrp")));
    }
    // The store was destroyed at the end of the block above, and its temporary spill file went
    // with it.
    EXPECT_FALSE(QFile::exists(spill));
}

TEST(TQRPageList, SavingIsAnExactCopyButNeverOntoItself)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.qrp"), b = dir.filePath("b.qrp"), c = dir.filePath("c.qrp");
    const QByteArray original = fixtures::makeReport(5, true);
    testutil::writeFile(a, original);
    TQRPageList store;
    store.LoadFromFile(a);
    store.SaveToFile(b);
    EXPECT_EQ(original, testutil::readFile(b));
    // The save leaves the stream positioned at its end, and the two reads that follow go to the
    // first and last pages from there.
    EXPECT_EQ(store.Stream()->Size(), store.Stream()->Position());
    // Reaching first and last page straight after the save.
    EXPECT_TRUE(store.GetPage(5));
    EXPECT_TRUE(store.GetPage(1));

    // Saving onto the loaded file throws whether it is named directly, through "/./" or through a
    // symbolic link; the file and the store stay as they were.
    EXPECT_THROW(store.SaveToFile(a), EFCreateError);
    EXPECT_THROW(store.SaveToFile(dir.path() + "/./a.qrp"), EFCreateError);
    ASSERT_TRUE(QFile::link(a, c));
    EXPECT_THROW(store.SaveToFile(c), EFCreateError);
    EXPECT_EQ(original, testutil::readFile(a));
    EXPECT_EQ(5, store.PageTotal());
    EXPECT_TRUE(store.GetPage(3));

    // A file that cannot be created: the error names it.
    const QString bad = dir.filePath("missing/x.qrp");
    // Creating a file inside a missing directory fails, and the exception's message carries the
    // path asked for.
    try {
        store.SaveToFile(bad);
        FAIL();
    } catch (const EFCreateError &e) {
        EXPECT_TRUE(e.message().contains(bad));
    }
}

TEST(TQRPageList, FailedLoadLeavesNoStream)
{
    QTemporaryDir dir;
    TQRPageList store;
    testutil::writeFile(dir.filePath("ok.qrp"), fixtures::makeReport(2, false));
    store.LoadFromFile(dir.filePath("ok.qrp"));
    EXPECT_THROW(store.LoadFromFile(dir.filePath("missing.qrp")), EFOpenError);
    // A missing file throws EFOpenError and leaves the store with no stream and zero pages.
    EXPECT_EQ(nullptr, store.Stream());
    EXPECT_EQ(0, store.PageTotal());
    // The earlier loaded ok.qrp is no longer held open for reading after the failed load.
    EXPECT_FALSE(TQRStream::IsOpenForReading(dir.filePath("ok.qrp")));
    testutil::writeFile(dir.filePath("bad.qrp"), QByteArray(50, 'x'));
    // Fifty bytes of junk are rejected as damaged, again leaving no stream behind.
    EXPECT_THROW(store.LoadFromFile(dir.filePath("bad.qrp")), EDamagedFile);
    EXPECT_EQ(nullptr, store.Stream());
    EXPECT_EQ(0, store.PageTotal());
}

TEST(TQRPageList, IndependentReportFiles)
{
    // Uses reports from the shared test data; the test is skipped where that directory is absent.
    const QString dirName = testutil::sharedData("qrp");
    SKIP_WITHOUT_SHARED(dirName);
    const QDir dir(dirName);
    std::vector<QByteArray> pages;
    for (int i = 1; i <= 3; ++i)
        pages.push_back(testutil::readFile(dir.filePath(QStringLiteral("pages/page%1.emf").arg(i))));
    struct {
        const char *file;
        int pages;
        bool compressed;
    } const files[] = {
        {"empty_0pages.qrp", 0, false},    {"plain_1page.qrp", 1, false},      {"plain_3pages.qrp", 3, false},
        {"compressed_1page.qrp", 1, true}, {"compressed_3pages.qrp", 3, true},
    };
    QTemporaryDir out;
    for (const auto &f : files) {
        SCOPED_TRACE(f.file);
        const QString name = dir.filePath(f.file);
        TQRPageList store;
        store.LoadFromFile(name);
        EXPECT_EQ(f.pages, store.PageTotal());
        EXPECT_EQ(f.compressed, store.Compression());
        // Reads backward first, then forward, so the last page is reached before any earlier page.
        for (int p = f.pages; p >= 1; --p)
            EXPECT_EQ(pages[p - 1], store.GetPage(p)->bytes());
        for (int p = 1; p <= f.pages; ++p)
            EXPECT_EQ(pages[p - 1], store.GetPage(p)->bytes());
        const QString copy = out.filePath(f.file);
        store.SaveToFile(copy);
        EXPECT_EQ(testutil::readFile(name), testutil::readFile(copy));

        // Written again by our own store, page by page: the same bytes except the time stamp.
        TQRPageList again;
        // Rebuilds the same report from the loaded pages into a fresh 100000-byte stream with the
        // same compression setting.
        again.SetStream(new TQRStream(100000));
        again.SetCompression(f.compressed);
        for (int p = 1; p <= f.pages; ++p)
            again.AddPage(*store.GetPage(p));
        again.Finish();
        QByteArray ours = content(again.Stream()), theirs = testutil::readFile(name);
        // Bytes 16 to 23 hold the time stamp, so they are zeroed in both files before comparing.
        ours.replace(16, 8, QByteArray(8, '\0'));
        theirs.replace(16, 8, QByteArray(8, '\0'));
        EXPECT_EQ(theirs, ours);
    }
}

#ifdef __linux__
// A page that cannot be written is taken back: the store stays as it was.
TEST(TQRPageList, FailedAddPageTakesTheRecordBack)
{
    fixtures::TempDirScope tmp;
    TQRPageList store;
    store.SetStream(new TQRStream(0)); // on a file from the first byte
    store.SetCompression(true);
    const std::vector<QByteArray> pages = expectedPages(4);
    store.AddPage(Metafile::fromBytes(pages[0]));
    store.AddPage(Metafile::fromBytes(pages[1]));
    const qint64 size = store.Stream()->Size();

    // Lowers the file-size limit to 10 bytes past the current size, so the third compressed page
    // cannot be written. SIGXFSZ is ignored so that the oversized write fails with an error
    // instead of ending the process. The limit and the handler are restored straight after the
    // call.
    struct rlimit lim, small;
    getrlimit(RLIMIT_FSIZE, &lim);
    small = lim;
    small.rlim_cur = rlim_t(size + 10);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(store.AddPage(Metafile::fromBytes(pages[2])), EFileError);
    setrlimit(RLIMIT_FSIZE, &lim);
    std::signal(SIGXFSZ, oldHandler);

    // The failed page left no trace: two pages remain and the stream has its old size.
    EXPECT_EQ(2, store.PageTotal());
    EXPECT_EQ(size, store.Stream()->Size());
    // The next page added takes number 3 and is read back correctly, as is the page written before
    // the failure.
    store.AddPage(Metafile::fromBytes(pages[3]));
    store.Finish();
    EXPECT_EQ(pages[3], store.GetPage(3)->bytes());
    EXPECT_EQ(pages[1], store.GetPage(2)->bytes());
}
#endif
