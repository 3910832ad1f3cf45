// The archive index through qrpconv as scripts use it: index, search, re-runs, damaged
// files, and the same answers from SQLite and from a PostgreSQL server.
#include "PgServer.h"
#include "ProgramRun.h"
#include "SearchQuery.h"
#include "SqliteIndexStore.h"
#include "TestUtil.h"
#include "TextReport.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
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

// Word forms, words joined by hyphens, article codes and table columns: what people type.
void writeFormsArchive(const QString &root)
{
    QDir().mkpath(root);
    testutil::writeTextReport(root + "/forms.qrp", 6, [](int page) -> std::vector<PlacedText> {
        switch (page) {
        case 1:
            return {{40, 40, QStringLiteral("Гайка М8 шестигранная")},
                    {40, 80, QStringLiteral("Кол-во: 12")},
                    {40, 120, QStringLiteral("Поставщик: Санкт-Петербург")}};
        case 2:
            return {{40, 40, QStringLiteral("Гайки оцинкованные")},
                    {40, 80, QStringLiteral("Артикул СА-10273")},
                    {40, 120, QStringLiteral("Шайба плоская")}};
        case 3:
            return {{40, 40, QStringLiteral("Болт с гайкой")},
                    {40, 80, QStringLiteral("Артикул A-12345")},
                    {40, 120, QStringLiteral("г. Ростов-на-Дону")}};
        case 4:
            return {{40, 40, QStringLiteral("Счёт-фактура № 5")},
                    {40, 80, QStringLiteral("Покупатель Петров")},
                    {40, 120, QStringLiteral("Шайбы пружинные, гайка шестигранная")},
                    {40, 160, QStringLiteral("Invoice 5")}};
        case 5:
            return {{40, 40, QStringLiteral("Invoices paid")}, {40, 80, QStringLiteral("Петербург")}};
        default: // a table: three columns far apart
            return {{40, 40, QStringLiteral("Кол-во")},  {400, 40, QStringLiteral("Цена")},
                    {800, 40, QStringLiteral("Сумма")},  {40, 80, QStringLiteral("3")},
                    {400, 80, QStringLiteral("504,37")}, {800, 80, QStringLiteral("1 513,11")}};
        }
    });
}

// Queries as people type them and the pages of forms.qrp that hold what they mean.
const QueryCase kTypedQueries[] = {
    {"гайка", {"forms.qrp:1", "forms.qrp:2", "forms.qrp:3", "forms.qrp:4"}}, // гайки, гайкой too
    {"Гайки", {"forms.qrp:1", "forms.qrp:2", "forms.qrp:3", "forms.qrp:4"}},
    {"\"гайка\"", {"forms.qrp:1", "forms.qrp:4"}}, // in quotes: this form only
    {"Санкт-Петербург", {"forms.qrp:1"}},
    {"петербург", {"forms.qrp:1", "forms.qrp:5"}},
    {"Кол-во", {"forms.qrp:1", "forms.qrp:6"}},
    {"СА-10273", {"forms.qrp:2"}},
    {"A-12345", {"forms.qrp:3"}},
    {"a-12345", {"forms.qrp:3"}},
    {"Ростов-на-Дону", {"forms.qrp:3"}},
    {"Счёт-фактура AND Петров", {"forms.qrp:4"}},
    {"\"гайка шестигр*\"", {"forms.qrp:4"}},
    {"гайка NOT шайба", {"forms.qrp:1", "forms.qrp:3"}},
    {"NOT шайба гайка", {"forms.qrp:1", "forms.qrp:3"}},
    {"шайба", {"forms.qrp:2", "forms.qrp:4"}},
    {"invoice", {"forms.qrp:4", "forms.qrp:5"}},
    {"\"invoice\"", {"forms.qrp:4"}},
    {"3 504,37", {"forms.qrp:6"}},
    {"1 513,11", {"forms.qrp:6"}},
    {"((((шайба))))", {"forms.qrp:2", "forms.qrp:4"}},
    // A long query (PostgreSQL ranks it by another function): the same pages.
    {"гайка OR шайба OR кошка OR собака OR лиса OR волк OR заяц OR ёж OR сова OR утка OR гусь OR лось OR "
     "рысь OR "
     "барсук OR крот OR мышь OR крыса",
     {"forms.qrp:1", "forms.qrp:2", "forms.qrp:3", "forms.qrp:4"}},
};

// Queries refused the same way by both backends: one line, exit 2.
QStringList refusedQueries()
{
    return {QStringLiteral("NOT шайба"), QStringLiteral("гайка OR NOT шайба"), QStringLiteral("NEAR(а б)"),
            QString(20000, QLatin1Char('(')) + QStringLiteral("a") + QString(20000, QLatin1Char(')'))};
}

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
        // The true total, on stderr where the lines for scripts do not meet it.
        EXPECT_EQ(s.err, QStringLiteral("qrpconv: search: %1 page%2\n")
                             .arg(c.pages.size())
                             .arg(c.pages.size() == 1 ? "" : "s"));
        EXPECT_EQ(pagesFound(s.out, root), QSet<QString>(c.pages.begin(), c.pages.end()))
            << s.out.toStdString();
    }

    // The line: path, page, the text around the hit with the hit marked as the page wrote it,
    // " · " between lines and between pieces far apart on a line (the total far right of ИТОГО).
    ProgramRun s = qrpconv({"search", "--db", db, "фактура"});
    ASSERT_EQ(s.code, 0);
    EXPECT_EQ(s.out,
              QDir(root).filePath("invoices.qrp") +
                  "\t1\tСчёт-[фактура] № 1234 · Покупатель: Василий Петров · ИТОГО: · 1\u00a0234,56 руб.\n")
        << s.out.toStdString();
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
    for (const char *q : {"NOT счет", "\"не закрыта", "(счет", "счет AND", "OR", "счет)", "№ -"}) {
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

TEST_F(IndexCommands, QueriesAsPeopleTypeThemFindWhatTheyMean)
{
    const QString forms = tmp.filePath("forms");
    writeFormsArchive(forms);
    ASSERT_EQ(qrpconv({"index", "--db", db, forms}).code, 0);
    for (const QueryCase &c : kTypedQueries) {
        SCOPED_TRACE(c.query);
        const ProgramRun s = qrpconv({"search", "--db", db, QString::fromUtf8(c.query)});
        EXPECT_EQ(s.code, 0) << s.err.toStdString();
        EXPECT_EQ(pagesFound(s.out, forms), QSet<QString>(c.pages.begin(), c.pages.end()))
            << s.out.toStdString();
    }
    for (const QString &q : refusedQueries()) {
        SCOPED_TRACE(q.left(20).toStdString());
        const ProgramRun s = qrpconv({"search", "--db", db, q});
        EXPECT_EQ(s.code, 2);
        EXPECT_EQ(s.err.count('\n'), 1) << s.err.toStdString();
        EXPECT_FALSE(s.err.contains("fts5")) << s.err.toStdString();
    }
    // Table columns stay apart in the snippet; what matched is lit, whole words.
    ProgramRun s = qrpconv({"search", "--db", db, "504,37"});
    EXPECT_EQ(s.out,
              QDir(forms).filePath("forms.qrp") + "\t6\tКол-во · Цена · Сумма · 3 · [504,37] · 1 513,11\n");
    s = qrpconv({"search", "--db", db, "гайка NOT шайба"});
    EXPECT_TRUE(s.out.contains("\t3\tБолт с [гайкой]")) << s.out.toStdString();
}

TEST_F(IndexCommands, TotalsAndOneLinePerReport)
{
    const QString forms = root + "/forms";
    writeFormsArchive(forms);
    ASSERT_EQ(qrpconv({"index", "--db", db, root}).code, 0);
    // счет: invoices.qrp pages 1 and 2, forms.qrp page 4 (Счёт-фактура).
    ProgramRun s = qrpconv({"search", "--db", db, "--limit", "1", "счет"});
    EXPECT_EQ(s.out.count('\n'), 1);
    EXPECT_EQ(s.err, "qrpconv: search: 3 pages, the best 1 shown\n");
    s = qrpconv({"search", "--db", db, "--files", "счет"});
    EXPECT_EQ(s.code, 0) << s.err.toStdString();
    EXPECT_EQ(s.err, "qrpconv: search: 3 pages in 2 reports\n");
    QStringList lines = s.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << s.out.toStdString();
    QMap<QString, QStringList> byReport;
    for (const QString &line : lines) {
        const QStringList f = line.split('\t');
        ASSERT_EQ(f.size(), 4) << line.toStdString();
        byReport[QDir(root).relativeFilePath(f[0])] = f.mid(1, 2);
    }
    EXPECT_EQ(byReport.value("forms/forms.qrp"), (QStringList{"4", "1"}));
    ASSERT_EQ(byReport.value("invoices.qrp").size(), 2);
    EXPECT_EQ(byReport.value("invoices.qrp")[1], "2");
    EXPECT_TRUE(byReport.value("invoices.qrp")[0] == "1" || byReport.value("invoices.qrp")[0] == "2");
    s = qrpconv({"search", "--db", db, "--files", "--limit", "1", "гайка"});
    EXPECT_EQ(s.err, "qrpconv: search: 4 pages in 1 report\n");
    EXPECT_TRUE(s.out.startsWith(QDir(forms).filePath("forms.qrp") + "\t")) << s.out.toStdString();
    EXPECT_TRUE(s.out.contains("\t4\t")) << s.out.toStdString();
}

TEST_F(IndexCommands, ControlCharactersInPathsAndSnippetsAreWrittenEscaped)
{
    // C1 controls (CSI drives a terminal as ESC [ does), NEL and the Unicode line separator,
    // in a report's text and in its name.
    const QString name = root + QString::fromUtf8("/c1\u009b2J\u0085.qrp");
    testutil::writeTextReport(name, 1, [](int) -> std::vector<PlacedText> {
        return {{40, 40, QString::fromUtf8("Итог\u009b31m красный\u2028строка\u0085конец")}};
    });
    ASSERT_EQ(qrpconv({"index", "--db", db, root}).code, 0);
    const ProgramRun s = qrpconv({"search", "--db", db, "красный"});
    ASSERT_EQ(s.code, 0) << s.err.toStdString();
    EXPECT_EQ(s.out, root + "/c1\\x9b2J\\x85.qrp\t1\tИтог\\x9b31m [красный]\\u2028строка\\x85конец\n");
    for (const QChar c : s.out)
        EXPECT_FALSE((c.unicode() >= 0x80 && c.unicode() <= 0x9F) || c == QChar(0x2028)) << int(c.unicode());

    // A cp1251 name keeps its bytes: "ВЂ" is C2 80 there, two letters, not a C1 control.
    const QByteArray cp1251 = QFile::encodeName(root) + "/\xc2\x80\xff.qrp";
    const QByteArray good = testutil::readFile(name);
    const int fd = ::open(cp1251.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, good.constData(), size_t(good.size())), good.size());
    ::close(fd);
    ASSERT_EQ(qrpconv({"index", "--db", db, root}).code, 0);
    QProcess p;
    p.start(QStringLiteral(QRP_BIN_DIR "/qrpconv"), {"search", "--db", db, "красный"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray raw = p.readAllStandardOutput();
    EXPECT_TRUE(raw.contains(cp1251 + "\t1\t")) << raw.toStdString();
    ::unlink(cp1251.constData());
}

TEST_F(IndexCommands, AnIndexOfTheEarlierWordRuleIsReadAgain)
{
    ASSERT_EQ(qrpconv({"index", "--db", db, root}).code, 0);
    // The index as the earlier version left it: words without stems, user_version 2.
    {
        SqliteIndexStore store(db, false); // registers the tokenizer the tables name
    }
    ProgramRun sql =
        runProgram("sqlite3", {db, "PRAGMA user_version=2"}, QProcessEnvironment::systemEnvironment(), 30000);
    if (sql.code != 0)
        GTEST_SKIP() << "no sqlite3 program";
    ProgramRun s = qrpconv({"search", "--db", db, "счет"});
    EXPECT_EQ(s.code, 1);
    EXPECT_TRUE(s.err.contains("earlier version: run qrpconv index again")) << s.err.toStdString();
    const ProgramRun ix = qrpconv({"index", "--db", db, root});
    EXPECT_EQ(ix.code, 0) << ix.err.toStdString();
    EXPECT_TRUE(ix.out.startsWith("2 files read (5 pages)")) << ix.out.toStdString();
    s = qrpconv({"search", "--db", db, "счета"});
    EXPECT_EQ(pagesFound(s.out, root), (QSet<QString>{"invoices.qrp:1", "invoices.qrp:2"}));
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
    // Queries as search reads them: words counted from the word list, stems and phrases.
    for (const char *q : {"ромашка", "редкий слово1", "ромашки OR страницы", "\"Василий Петров\"", "слово*",
                          "страница ромашка NOT слово3 NOT редкий", "ромашка ромашка ромашки"}) {
        SCOPED_TRACE(q);
        const auto ours = store.searchScores(QString::fromUtf8(q));
        const auto fts5 = store.scores(searchquery::parse(QString::fromUtf8(q)).fts5, true);
        EXPECT_FALSE(ours.empty());
        EXPECT_EQ(ours, fts5);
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
    // Queries as people type them: the same pages, the same snippets, the same refusals.
    const QString forms = tmp.filePath("forms");
    writeFormsArchive(forms);
    ASSERT_EQ(qrpconv({"index", "--db", db, forms}).code, 0);
    ASSERT_EQ(qrpconv({"index", "--db", server.url(), forms}).code, 0);
    for (const QueryCase &c : kTypedQueries) {
        SCOPED_TRACE(c.query);
        a = qrpconv({"search", "--db", db, QString::fromUtf8(c.query)});
        b = qrpconv({"search", "--db", server.url(), QString::fromUtf8(c.query)});
        EXPECT_EQ(b.code, 0) << b.err.toStdString();
        QSet<QString> found = pagesFound(b.out, forms);
        found.removeIf([](const QString &p) { return p.startsWith("../"); }); // the first archive's
        EXPECT_EQ(found, QSet<QString>(c.pages.begin(), c.pages.end()));
        EXPECT_EQ(sortedLines(a.out), sortedLines(b.out));
        EXPECT_EQ(a.err, b.err); // the same total
    }
    // Totals past the answer, and one line per report.
    for (const QStringList &args :
         {QStringList{"--limit", "1", "гайка"}, QStringList{"--files", "счет OR гайка"},
          QStringList{"--files", "--limit", "1", "счет OR гайка"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        a = qrpconv(QStringList{"search", "--db", db} + args);
        b = qrpconv(QStringList{"search", "--db", server.url()} + args);
        EXPECT_EQ(b.code, 0) << b.err.toStdString();
        EXPECT_EQ(a.err, b.err);
        EXPECT_EQ(sortedLines(a.out).size(), sortedLines(b.out).size());
        if (!args.contains("--limit")) {
            // The reports and their counts; the best page is each backend's ranking's.
            auto reports = [](const QString &out) {
                QStringList l;
                for (const QString &line : out.split('\n', Qt::SkipEmptyParts))
                    l << line.section('\t', 0, 0) + '\t' + line.section('\t', 2, 2);
                l.sort();
                return l;
            };
            EXPECT_EQ(reports(a.out), reports(b.out));
        }
    }
    for (const QString &q : refusedQueries()) {
        SCOPED_TRACE(q.left(20).toStdString());
        a = qrpconv({"search", "--db", db, q});
        b = qrpconv({"search", "--db", server.url(), q});
        EXPECT_EQ(b.code, 2);
        EXPECT_EQ(b.err.count('\n'), 1) << b.err.toStdString();
        EXPECT_EQ(a.err, b.err);
    }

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
