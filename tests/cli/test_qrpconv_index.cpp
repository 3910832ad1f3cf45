// The archive index through qrpconv as scripts use it: index, search, re-runs, damaged
// files, and the same answers from SQLite and from a PostgreSQL server.
#include "PgServer.h"
#include "ProgramRun.h"
#include "SqliteIndexStore.h"
#include "TestUtil.h"
#include "TextReport.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace
{
ProgramRun qrpconv(const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    return runProgram(QStringLiteral(QRP_BIN_DIR "/qrpconv"), args, env, 120000);
}

using testutil::PlacedText;

// Two reports of an office archive, drawn on the EMF canvas, words spread over runs and lines.
void writeArchive(const QString &root)
{
    QDir().mkpath(root + "/letters");
    testutil::writeTextReport(root + "/invoices.qrp", 3, [](int page) -> std::vector<PlacedText> {
        switch (page) {
        case 1:
            return {{40, 40, QStringLiteral("Счёт-фактура № 1234")},
                    {40, 80, QStringLiteral("Покупатель:")},
                    {160, 80, QStringLiteral("Василий Петров")},
                    {40, 120, QStringLiteral("ИТОГО:")},
                    {400, 120, QStringLiteral("1\u00a0234,56 руб.")}};
        case 2:
            return {{40, 40, QStringLiteral("Счет на оплату № 77")},
                    {40, 80, QStringLiteral("Покупатель: ООО Ромашка")},
                    {40, 120, QStringLiteral("Сумма 98 765,00")}};
        default:
            return {{40, 40, QStringLiteral("INVOICE Café de Paris")},
                    {40, 80, QStringLiteral("Total 1 234,56")}};
        }
    });
    testutil::writeTextReport(root + "/letters/ёлка.qrp", 2, [](int page) -> std::vector<PlacedText> {
        if (page == 1)
            return {{40, 40, QStringLiteral("Ёлочные игрушки")}, {40, 80, QStringLiteral("Вася Пупкин")}};
        return {{40, 40, QStringLiteral("ЕЛКА искусственная")}};
    });
}

// "name:page" of each line of a search, the name relative to root.
QSet<QString> pagesFound(const QString &out, const QString &root)
{
    QSet<QString> found;
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() != 3)
            return {QStringLiteral("malformed line: ") + line};
        found.insert(QDir(root).relativeFilePath(f[0]) + QLatin1Char(':') + f[1]);
    }
    return found;
}

struct QueryCase {
    const char *query;
    QStringList pages;
};
// What a user types and the pages that hold it.
const QueryCase kQueries[] = {
    {"счет", {"invoices.qrp:1", "invoices.qrp:2"}},         // ё in the text found by е
    {"СЧЁТ", {"invoices.qrp:1", "invoices.qrp:2"}},         // and е by ё, case folded
    {"ёлка", {"letters/ёлка.qrp:2"}},                       // a whole word, not Ёлочные
    {"Вас*", {"invoices.qrp:1", "letters/ёлка.qrp:1"}},     // prefix
    {"\"1 234,56\"", {"invoices.qrp:1", "invoices.qrp:3"}}, // no-break space in the report
    {"\"1\u00a0234,56\"", {"invoices.qrp:1", "invoices.qrp:3"}},
    {"cafe", {"invoices.qrp:3"}}, // Latin accents
    {"invoice OR ромашка", {"invoices.qrp:2", "invoices.qrp:3"}},
    {"покупатель NOT петров", {"invoices.qrp:2"}},
    {"(счет OR invoice) AND 1234", {"invoices.qrp:1"}},
    {"\"Василий Петров\"", {"invoices.qrp:1"}}, // a phrase over two runs
    {"\"петров василий\"", {}},
    {"итого 1 234", {"invoices.qrp:1"}},
    {"пупкин ромашка", {}},
};

class IndexCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.filePath("archive");
        db = tmp.filePath("cache/index.sqlite");
        writeArchive(root);
    }
    QTemporaryDir tmp;
    QString root, db;
};

} // namespace

TEST_F(IndexCommands, QueriesFindThePagesThatHoldTheirWords)
{
    const ProgramRun ix = qrpconv({"index", "--db", db, "--jobs", "2", root});
    ASSERT_EQ(ix.code, 0) << ix.err.toStdString();
    EXPECT_TRUE(ix.err.isEmpty()) << ix.err.toStdString();
    EXPECT_TRUE(ix.out.startsWith("2 files read (5 pages)")) << ix.out.toStdString();
    for (const QueryCase &c : kQueries) {
        SCOPED_TRACE(c.query);
        const ProgramRun s = qrpconv({"search", "--db", db, QString::fromUtf8(c.query)});
        EXPECT_EQ(s.code, 0) << s.err.toStdString();
        EXPECT_TRUE(s.err.isEmpty()) << s.err.toStdString();
        EXPECT_EQ(pagesFound(s.out, root), QSet<QString>(c.pages.begin(), c.pages.end()))
            << s.out.toStdString();
    }

    // The line: path, page, the text around the hit with the hit marked as the page wrote it.
    ProgramRun s = qrpconv({"search", "--db", db, "фактура"});
    ASSERT_EQ(s.code, 0);
    EXPECT_EQ(s.out, QDir(root).filePath("invoices.qrp") +
                         "\t1\tСчёт-[фактура] № 1234 Покупатель: Василий Петров ИТОГО: 1\u00a0234,56 руб.\n");
    s = qrpconv({"search", "--db", db, "\"1 234,56\""});
    EXPECT_TRUE(s.out.contains("[1\u00a0234,56]")) << s.out.toStdString();

    // Best first, and no more than asked.
    testutil::writeTextReport(root + "/many.qrp", 1, [](int) -> std::vector<PlacedText> {
        return {{40, 40, "Ромашка Ромашка Ромашка"}};
    });
    ASSERT_EQ(qrpconv({"index", "--db", db, root}).code, 0);
    s = qrpconv({"search", "--db", db, "ромашка"});
    EXPECT_TRUE(s.out.startsWith(QDir(root).filePath("many.qrp") + "\t1\t")) << s.out.toStdString();
    s = qrpconv({"search", "--db", db, "--limit", "1", "покупатель OR ромашка"});
    EXPECT_EQ(s.out.count('\n'), 1) << s.out.toStdString();
    // A limit cuts the whole answer, best first, and changes nothing before the cut.
    const QStringList whole =
        qrpconv({"search", "--db", db, "покупатель OR ромашка OR счет"}).out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(whole.size(), 3);
    for (int limit = 1; limit <= 4; ++limit) {
        const ProgramRun cut = qrpconv(
            {"search", "--db", db, "--limit", QString::number(limit), "покупатель OR ромашка OR счет"});
        EXPECT_EQ(cut.out.split('\n', Qt::SkipEmptyParts), whole.mid(0, limit)) << limit;
    }
}

TEST_F(IndexCommands, AQueryThatDoesNotParseIsOneLineAndExitTwo)
{
    ASSERT_EQ(qrpconv({"index", "--db", db, root}).code, 0);
    for (const char *q : {"1 234,56", "\"не закрыта", "(счет", "счет AND", "OR", "nosuchcolumn:счет"}) {
        SCOPED_TRACE(q);
        const ProgramRun s = qrpconv({"search", "--db", db, QString::fromUtf8(q)});
        EXPECT_EQ(s.code, 2);
        EXPECT_TRUE(s.out.isEmpty());
        EXPECT_EQ(s.err.count('\n'), 1) << s.err.toStdString();
        EXPECT_TRUE(s.err.startsWith("qrpconv: search: ")) << s.err.toStdString();
    }
    for (const QStringList &args :
         {QStringList{"search", "--db", db}, QStringList{"search", "--limit", "0", "x"},
          QStringList{"index", "--db", db}, QStringList{"index", "--jobs", "0", root}})
        EXPECT_EQ(qrpconv(args).code, 2) << args.join(' ').toStdString();
}

TEST_F(IndexCommands, ReRunsReadOnlyWhatChangedAndDropWhatWentAway)
{
    ASSERT_EQ(qrpconv({"index", "--db", db, root}).code, 0);
    ProgramRun r = qrpconv({"index", "--db", db, root});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.startsWith("0 files read (0 pages), 2 unchanged, 0 removed")) << r.out.toStdString();

    // Changed content under the same name; a new file; a file gone.
    testutil::writeTextReport(root + "/invoices.qrp", 1, [](int) -> std::vector<PlacedText> {
        return {{40, 40, "Накладная 555"}};
    });
    testutil::writeTextReport(root + "/letters/new.qr", 1, [](int) -> std::vector<PlacedText> {
        return {{40, 40, "Новое письмо"}};
    });
    ASSERT_TRUE(QFile::remove(root + "/letters/ёлка.qrp"));
    r = qrpconv({"index", "--db", db, root});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("2 files read (2 pages), 0 unchanged, 1 removed")) << r.out.toStdString();
    EXPECT_TRUE(qrpconv({"search", "--db", db, "счет OR ёлка"}).out.isEmpty());
    EXPECT_EQ(pagesFound(qrpconv({"search", "--db", db, "накладная OR письмо"}).out, root),
              (QSet<QString>{"invoices.qrp:1", "letters/new.qr:1"}));

    // Another folder indexed into the same file leaves the first one's files alone.
    QDir().mkpath(tmp.filePath("other"));
    testutil::writeTextReport(tmp.filePath("other/x.qrp"), 1, [](int) -> std::vector<PlacedText> {
        return {{40, 40, "Накладная 556"}};
    });
    ASSERT_EQ(qrpconv({"index", "--db", db, tmp.filePath("other")}).code, 0);
    EXPECT_EQ(qrpconv({"search", "--db", db, "накладная"}).out.count('\n'), 2);
}

TEST_F(IndexCommands, DamagedAndMissingFilesAreToldTheOthersIndexed)
{
    QByteArray bad = testutil::readFile(root + "/invoices.qrp");
    bad.truncate(bad.size() / 2);
    testutil::writeFile(root + "/letters/cut.qrp", bad);
    testutil::writeFile(root + "/letters/text.qrp", "not a report at all, just words");
    const ProgramRun r = qrpconv({"index", "--db", db, root, tmp.filePath("missing.qrp")});
    EXPECT_EQ(r.code, 1);
    const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 3) << r.err.toStdString(); // one line a file
    for (const char *name : {"cut.qrp", "text.qrp", "missing.qrp"})
        EXPECT_EQ(r.err.count(name), 1) << name << r.err.toStdString();
    for (const QString &l : lines)
        EXPECT_TRUE(l.startsWith("qrpconv: index: ")) << l.toStdString();
    // The cut copy's first page is whole and found; its second is cut inside and told.
    EXPECT_EQ(pagesFound(qrpconv({"search", "--db", db, "счет"}).out, root),
              (QSet<QString>{"invoices.qrp:1", "invoices.qrp:2", "letters/cut.qrp:1"}));
    // A damaged file is tried again on the next run, and told again.
    EXPECT_EQ(qrpconv({"index", "--db", db, root}).code, 1);
}

TEST_F(IndexCommands, AKilledRunLeavesAnIndexTheNextRunCompletes)
{
    QDir().mkpath(root + "/bulk");
    for (int i = 0; i < 40; ++i)
        testutil::writeTextReport(root + QString("/bulk/r%1.qrp").arg(i), 5,
                                  [i](int page) -> std::vector<PlacedText> {
                                      return {{40, 40, QString("Отчёт %1 страница %2").arg(i).arg(page)}};
                                  });
    QProcess p;
    p.start(QStringLiteral(QRP_BIN_DIR "/qrpconv"), {"index", "--db", db, "--jobs", "1", root});
    ASSERT_TRUE(p.waitForStarted());
    QThread::msleep(700);
    p.kill(); // SIGKILL: no chance to tidy up
    p.waitForFinished();
    const ProgramRun r = qrpconv({"index", "--db", db, root});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const ProgramRun s = qrpconv({"search", "--db", db, "--limit", "1000", "отчет"});
    EXPECT_EQ(s.out.count('\n'), 200) << s.err.toStdString();
}

TEST_F(IndexCommands, SearchNeedsAnIndexAndTouchesNoOtherDatabase)
{
    ProgramRun r = qrpconv({"search", "--db", db, "счет"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(db)); // searching makes no index

    const QString notIndex = tmp.filePath("notes.sqlite");
    testutil::writeFile(notIndex, "these are notes, not a database");
    for (const QStringList &args :
         {QStringList{"index", "--db", notIndex, root}, {"search", "--db", notIndex, "x"}}) {
        r = qrpconv(args);
        EXPECT_EQ(r.code, 1) << args.join(' ').toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    }
    EXPECT_EQ(testutil::readFile(notIndex), "these are notes, not a database");

    // The default place: $XDG_CACHE_HOME/qrpview/index.sqlite.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CACHE_HOME", tmp.filePath("xdg"));
    r = runProgram(QStringLiteral(QRP_BIN_DIR "/qrpconv"), {"index", root}, env);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(tmp.filePath("xdg/qrpview/index.sqlite")));
    r = runProgram(QStringLiteral(QRP_BIN_DIR "/qrpconv"), {"search", "ромашка"}, env);
    EXPECT_EQ(pagesFound(r.out, root), (QSet<QString>{"invoices.qrp:2"}));
}

TEST_F(IndexCommands, FileNamesThatAreNotUtf8AreKeptAsTheirBytes)
{
    // A name from a Windows archive: "Отчёт" in code page 1251.
    const QByteArray name = QFile::encodeName(root) + "/\xce\xf2\xf7\xb8\xf2\t1.qrp";
    const QByteArray good = testutil::readFile(root + "/invoices.qrp");
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, good.constData(), size_t(good.size())), good.size());
    ::close(fd);
    ASSERT_EQ(qrpconv({"index", "--db", db, root}).code, 0);
    QProcess p;
    p.start(QStringLiteral(QRP_BIN_DIR "/qrpconv"), {"search", "--db", db, "ромашка"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray out = p.readAllStandardOutput();
    // The tab in the name is written so that it cannot split the line.
    EXPECT_TRUE(out.contains(QFile::encodeName(root) + "/\xce\xf2\xf7\xb8\xf2\\x091.qrp\t2\t"))
        << out.toStdString();
    ::unlink(name.constData()); // Qt's temporary folder cannot name it
}

TEST_F(IndexCommands, EveryPageFoundIsScoredAsFts5Bm25ScoresIt)
{
    // Pages of many lengths, the words repeated a different number of times on each, words
    // on pages far apart (more rows between them than are stepped over), and a file read
    // again so that rows leave gaps.
    QDir().mkpath(root + "/bulk");
    for (int f = 0; f < 6; ++f)
        testutil::writeTextReport(root + QString("/bulk/r%1.qrp").arg(f), 12,
                                  [f](int page) -> std::vector<PlacedText> {
                                      std::vector<PlacedText> out;
                                      QString line;
                                      for (int i = 0; i < (page * 7 + f * 3) % 23; ++i)
                                          line += QStringLiteral("слово%1 ").arg(i % 5);
                                      for (int i = 0; i < (page + f) % 4; ++i)
                                          line += QStringLiteral("ромашка ");
                                      if ((page * f) % 11 == 1)
                                          line += QStringLiteral("редкий Василий Петров");
                                      out.push_back({40, 40, line});
                                      out.push_back({40, 80, QStringLiteral("Страница %1").arg(page)});
                                      return out;
                                  });
    ASSERT_EQ(qrpconv({"index", "--db", db, root}).code, 0);
    testutil::writeTextReport(root + "/bulk/r2.qrp", 3, [](int page) -> std::vector<PlacedText> {
        return {{40, 40, QStringLiteral("ромашка редкий страница %1").arg(page)}};
    });
    ASSERT_EQ(qrpconv({"index", "--db", db, root}).code, 0);

    SqliteIndexStore store(db, true);
    for (const char *q : {"ромашка", "редкий", "слово1", "\"Василий Петров\"", "слово*", "ромашка OR редкий",
                          "страница AND ромашка NOT слово3", "NEAR(ромашка страница, 3)", "счет"}) {
        SCOPED_TRACE(q);
        const auto ours = store.scores(QString::fromUtf8(q), false);
        const auto fts5 = store.scores(QString::fromUtf8(q), true);
        EXPECT_FALSE(ours.empty());
        EXPECT_EQ(ours, fts5); // the same rows, the same scores to the last bit
    }
}

TEST(IndexBackends, PostgresFindsTheSamePagesAsSqlite)
{
    PgServer server;
    if (!server.running())
        GTEST_SKIP() << "no PostgreSQL server for the test: " << server.whyNot().toStdString();
    QTemporaryDir tmp;
    const QString root = tmp.filePath("archive"), db = tmp.filePath("index.sqlite");
    writeArchive(root);
    ProgramRun a = qrpconv({"index", "--db", db, root});
    ProgramRun b = qrpconv({"index", "--db", server.url(), "--jobs", "2", root});
    ASSERT_EQ(a.code, 0) << a.err.toStdString();
    ASSERT_EQ(b.code, 0) << b.err.toStdString();
    EXPECT_EQ(a.out, b.out);
    const auto sortedLines = [](const QString &out) {
        QStringList l = out.split('\n', Qt::SkipEmptyParts);
        l.sort();
        return l;
    };
    for (const QueryCase &c : kQueries) {
        SCOPED_TRACE(c.query);
        a = qrpconv({"search", "--db", db, QString::fromUtf8(c.query)});
        b = qrpconv({"search", "--db", server.url(), QString::fromUtf8(c.query)});
        EXPECT_EQ(b.code, 0) << b.err.toStdString();
        EXPECT_EQ(pagesFound(b.out, root), QSet<QString>(c.pages.begin(), c.pages.end()));
        EXPECT_EQ(sortedLines(a.out), sortedLines(b.out)); // same pages, same snippets
    }
    // A query that does not parse: the same one line and exit 2.
    b = qrpconv({"search", "--db", server.url(), "1 234,56"});
    EXPECT_EQ(b.code, 2);
    EXPECT_EQ(b.err.count('\n'), 1) << b.err.toStdString();

    // Re-runs and removals as with SQLite.
    ASSERT_TRUE(QFile::remove(root + "/letters/ёлка.qrp"));
    b = qrpconv({"index", "--db", server.url(), root});
    EXPECT_TRUE(b.out.startsWith("0 files read (0 pages), 1 unchanged, 1 removed")) << b.out.toStdString();
    EXPECT_TRUE(qrpconv({"search", "--db", server.url(), "ёлка"}).out.isEmpty());

    // The password in the URL is never shown, right or wrong.
    b = qrpconv({"search", "--db", server.url("wrong-Pw-9911"), "счет"});
    EXPECT_EQ(b.code, 1);
    EXPECT_EQ(b.err.count('\n'), 1) << b.err.toStdString();
    EXPECT_FALSE(b.err.contains("wrong-Pw-9911")) << b.err.toStdString();
    b = qrpconv({"index", "--db", server.url(), root, tmp.filePath("missing.qrp")});
    EXPECT_FALSE((b.out + b.err).contains(PgServer::password())) << b.err.toStdString();
}
