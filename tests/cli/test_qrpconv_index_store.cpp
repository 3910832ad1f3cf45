// The archive index's own safety through qrpconv as scripts call it: databases of other
// programs are never changed, damaged and odd files are told once and their readable pages
// kept, a read-only or busy index still answers, one entry per file however it is reached.
#include "ProgramRun.h"
#include "TestUtil.h"
#include "TextReport.h"
#include "index/ArchiveIndexer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using testutil::PlacedText;

ProgramRun qrpconv(const QStringList &args)
{
    // Runs the built qrpconv binary with the caller's environment and a 120000 ms (two minute)
    // limit, so a hung run fails the test instead of stalling the suite.
    return runProgram(QStringLiteral(QRP_BIN_DIR "/qrpconv"), args, QProcessEnvironment::systemEnvironment(),
                      120000);
}

// qrpconv as an account without rights to the files' owner's things: as root, the nobody
// user (root reads and writes everything); otherwise this user, the rights taken away by chmod.
ProgramRun qrpconvAsOther(const QStringList &args)
{
    // Not root: the caller has already removed rights with chmod, so the plain run already lacks
    // them.
    if (geteuid() != 0)
        return qrpconv(args);
    return runProgram(QStringLiteral("runuser"),
                      QStringList{"-u", "nobody", "--", QStringLiteral(QRP_BIN_DIR "/qrpconv")} + args,
                      QProcessEnvironment::systemEnvironment(), 120000);
}

// SHA-256 of the whole file, so that a change to any byte of another program's database shows as a
// different digest.
QByteArray digest(const QString &path)
{
    return QCryptographicHash::hash(testutil::readFile(path), QCryptographicHash::Sha256);
}

// "name:page" of each line of a search, the name relative to root.
QSet<QString> pagesFound(const QString &out, const QString &root)
{
    // Each expected line has three tab-separated fields; any other line goes into the set as
    // "malformed line: ..." so the comparison fails and shows it. For example
    // "<root>/2024/a.qrp\t1\t..." becomes "2024/a.qrp:1".
    QSet<QString> found;
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        found.insert(f.size() == 3 ? QDir(root).relativeFilePath(f[0]) + QLatin1Char(':') + f[1]
                                   : QStringLiteral("malformed line: ") + line);
    }
    return found;
}

// One piece of text per page, such as "Ромашка страница 2" on page 2. Searches for the word match
// every page of the file.
void writeReport(const QString &path, int pages, const QString &word)
{
    testutil::writeTextReport(path, pages, [&](int page) -> std::vector<PlacedText> {
        return {{40, 40, QStringLiteral("%1 страница %2").arg(word).arg(page)}};
    });
}

// SQL run on a database file, as another program would.
void sql(const QString &file, const char *statements)
{
    sqlite3 *db = nullptr;
    // ASSERT in a void function only returns from it, so a failed open skips the statements and
    // the test still carries the failure.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    char *error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, statements, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// Each test gets a fresh temporary folder holding an archive of two reports (a.qrp with two pages
// of "Ромашка", b.qrp with one of "Василёк") and an index path that does not exist yet.
class IndexSafety : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.filePath("archive");
        db = tmp.filePath("index.sqlite");
        QDir().mkpath(root + "/2024");
        writeReport(root + "/2024/a.qrp", 2, "Ромашка");
        writeReport(root + "/2024/b.qrp", 1, "Василёк");
    }
    QTemporaryDir tmp;
    QString root, db;
};

} // namespace

TEST_F(IndexSafety, DatabasesOfOtherProgramsAreNeverChanged)
{
    struct Case {
        const char *what, *sql;
    };
    const Case cases[] = {
        // The names our first layout had, with another program's columns.
        {"user_version 1, files and pages", "CREATE TABLE files(name TEXT); CREATE TABLE pages(n INTEGER);"
                                            "INSERT INTO files VALUES('keep me'); PRAGMA user_version=1;"},
        {"user_version 2, files, pages, texts",
         "CREATE TABLE files(a); CREATE TABLE pages(b); CREATE TABLE "
         "texts(c); INSERT INTO texts VALUES(1); PRAGMA user_version=2;"},
        {"another application id", "PRAGMA application_id=1234; CREATE TABLE t(x);"},
        {"another application id, no tables", "PRAGMA application_id=1234; PRAGMA user_version=3;"},
        {"tables of no version", "CREATE TABLE notes(x); INSERT INTO notes VALUES('x');"},
        // Our own earlier layout with one more table of someone else's.
        {"our earlier layout and a stranger",
         "CREATE TABLE files(id INTEGER PRIMARY KEY, path BLOB NOT NULL UNIQUE, size INTEGER NOT NULL, "
         "mtime INTEGER NOT NULL, inode INTEGER NOT NULL, complete INTEGER NOT NULL);"
         "CREATE TABLE texts(id INTEGER PRIMARY KEY, z BLOB NOT NULL); CREATE TABLE stranger(x);"
         "PRAGMA user_version=2;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own file, named from a hash of its label, so no case sees a database
        // left by another.
        const QString file = tmp.filePath(QStringLiteral("other-%1.db").arg(qHash(QByteArray(c.what))));
        sql(file, c.sql);
        const QByteArray before = digest(file);
        // The index run must refuse with exit code 1 and exactly one line on stderr, and must
        // neither change the file's bytes nor leave a -wal file beside it.
        ProgramRun r = qrpconv({"index", "--db", file, root});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("not an archive index")) << r.err.toStdString();
        r = qrpconv({"search", "--db", file, "ромашка"});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains("not an archive index")) << r.err.toStdString();
        // Nothing invites the user to run index over it.
        EXPECT_FALSE(r.err.contains("qrpconv index")) << r.err.toStdString();
        EXPECT_EQ(digest(file), before);
        EXPECT_FALSE(QFile::exists(file + "-wal"));
    }
}

TEST_F(IndexSafety, AnIndexOfAnEarlierLayoutIsMadeAgain)
{
    // The layout of the previous version, as it made it.
    sql(db, "CREATE TABLE files(id INTEGER PRIMARY KEY, path BLOB NOT NULL UNIQUE, size INTEGER NOT NULL,"
            " mtime INTEGER NOT NULL, inode INTEGER NOT NULL, complete INTEGER NOT NULL);"
            "CREATE VIRTUAL TABLE pages USING fts5(body, content='');"
            "CREATE TABLE texts(id INTEGER PRIMARY KEY, z BLOB NOT NULL); PRAGMA user_version=2;");
    // The earlier tables without the tokenizer named in the fts5 definition differ from the real
    // earlier layout, so they count as foreign and are refused.
    ProgramRun r = qrpconv({"index", "--db", db, root});
    EXPECT_EQ(r.code, 1) << "a layout that differs in one word is not ours";

    // The earlier layout word for word (its tokenizer is the program's own, so another one
    // makes the table and the schema's text is then put right).
    QFile::remove(db);
    // writable_schema lets the stored CREATE text name the 'qrpwords' tokenizer, which this
    // sqlite3 connection cannot create. The file then reads word for word like an index of the
    // earlier version.
    sql(db,
        "CREATE TABLE files(id INTEGER PRIMARY KEY, path BLOB NOT NULL UNIQUE, size INTEGER NOT NULL,"
        " mtime INTEGER NOT NULL, inode INTEGER NOT NULL, complete INTEGER NOT NULL);"
        "CREATE TABLE texts(id INTEGER PRIMARY KEY, z BLOB NOT NULL);"
        "CREATE VIRTUAL TABLE pages USING fts5(body, tokenize='unicode61', content='');"
        "PRAGMA writable_schema=ON;"
        "UPDATE sqlite_master SET sql='CREATE VIRTUAL TABLE pages USING fts5(body, tokenize=''qrpwords'', "
        "content='''')' WHERE name='pages';"
        "PRAGMA writable_schema=OFF; PRAGMA user_version=2;");
    r = qrpconv({"search", "--db", db, "ромашка"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("earlier version: run qrpconv index again")) << r.err.toStdString();
    // Once told it is an earlier version, index rebuilds it in place, and afterwards the search
    // finds both pages of a.qrp.
    r = qrpconv({"index", "--db", db, root});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(pagesFound(qrpconv({"search", "--db", db, "ромашка"}).out, root),
              (QSet<QString>{"2024/a.qrp:1", "2024/a.qrp:2"}));
}

TEST_F(IndexSafety, AReadOnlyIndexIsSearched)
{
    ASSERT_EQ(qrpconv({"index", "--db", db, root}).code, 0);
    // Another user's index, or one on a read-only medium: no writing beside it either.
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(db).constData(), 0444), 0);
    if (geteuid() != 0) {
        ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0555), 0);
    }
    const ProgramRun r = qrpconvAsOther({"search", "--db", db, "ромашка"});
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0700);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(pagesFound(r.out, root), (QSet<QString>{"2024/a.qrp:1", "2024/a.qrp:2"}));
}

TEST_F(IndexSafety, TwoFirstIndexersOfANewIndexBothFinish)
{
    // Twenty reports of three pages each make 60 matching pages, enough to keep both indexers busy
    // at the same time.
    for (int i = 0; i < 20; ++i)
        writeReport(root + QStringLiteral("/2024/r%1.qrp").arg(i), 3, "Отчёт");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const QString file = tmp.filePath(QStringLiteral("new%1.sqlite").arg(round));
        QProcess a, b;
        // Both processes start on a database that does not exist yet, so both race to create it.
        // The three rounds each use a new file to meet the race again.
        a.start(QStringLiteral(QRP_BIN_DIR "/qrpconv"), {"index", "--db", file, root});
        b.start(QStringLiteral(QRP_BIN_DIR "/qrpconv"), {"index", "--db", file, root});
        ASSERT_TRUE(a.waitForFinished(120000) && b.waitForFinished(120000));
        EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
        EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
        // --limit 1000 lifts any default cap above the 60 expected lines. The query "отчет"
        // without ё must find pages written "Отчёт".
        const ProgramRun s = qrpconv({"search", "--db", file, "--limit", "1000", "отчет"});
        EXPECT_EQ(s.out.count('\n'), 60) << s.err.toStdString();
    }
}

TEST_F(IndexSafety, OneEntryPerFileHoweverItIsReached)
{
    // The folder link and the same-as-a.qrp link give other paths to files that are already
    // indexed.
    ASSERT_EQ(
        ::symlink(QFile::encodeName(root).constData(), QFile::encodeName(tmp.filePath("link")).constData()),
        0);
    ASSERT_EQ(::symlink("a.qrp", QFile::encodeName(root + "/2024/same-as-a.qrp").constData()), 0);
    ASSERT_EQ(qrpconv({"index", "--db", db, root}).code, 0);
    // The second run reaches the archive through the link and a path with "..". Only two entries
    // may exist: a.qrp, with same-as-a.qrp counted as the same file, and b.qrp, both unchanged.
    ProgramRun r =
        qrpconv({"index", "--db", db, tmp.filePath("link"), tmp.filePath("link/2024/../2024/a.qrp")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("0 files read (0 pages), 2 unchanged, 0 removed")) << r.out.toStdString();
    r = qrpconv({"search", "--db", db, "ромашка OR василек"});
    EXPECT_EQ(pagesFound(r.out, root), (QSet<QString>{"2024/a.qrp:1", "2024/a.qrp:2", "2024/b.qrp:1"}));
}

TEST_F(IndexSafety, WhatAWalkCannotReadIsToldAndKept)
{
    ASSERT_EQ(qrpconv({"index", "--db", db, root}).code, 0);
    // A FIFO and a broken link named as reports.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/2024/pipe.qrp").constData(), 0644), 0);
    ASSERT_EQ(::symlink("nowhere.qrp", QFile::encodeName(root + "/2024/broken.qrp").constData()), 0);
    ProgramRun r = qrpconv({"index", "--db", db, root});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.count('\n'), 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("pipe.qrp: not a regular file")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("broken.qrp: no such file, or a link to nothing")) << r.err.toStdString();

    // A folder that cannot be read keeps its files in the index until it can be read again.
    QFile::remove(root + "/2024/pipe.qrp");
    QFile::remove(root + "/2024/broken.qrp");
    // The folder is opened and the database made writable for everyone, so the run as nobody can
    // update the index. Only the unreadable 2024 folder then stops the walk.
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(db).constData(), 0666), 0);
    for (const char *name : {"/archive", "/archive/2024"})
        ::chmod(QFile::encodeName(tmp.path() + name).constData(), 0777);
    ::chmod(QFile::encodeName(tmp.path() + "/archive/2024").constData(), 0);
    r = qrpconvAsOther({"index", "--db", db, root});
    ::chmod(QFile::encodeName(tmp.path() + "/archive/2024").constData(), 0755);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("2024")) << r.err.toStdString();
    // The files under the unreadable folder are not counted as removed, and b.qrp can still be
    // found.
    EXPECT_TRUE(r.out.contains(" 0 removed")) << r.out.toStdString();
    EXPECT_EQ(pagesFound(qrpconv({"search", "--db", db, "василек"}).out, root),
              (QSet<QString>{"2024/b.qrp:1"}));
    // Readable again and gone: now it leaves.
    QFile::remove(root + "/2024/b.qrp");
    r = qrpconv({"index", "--db", db, root});
    EXPECT_TRUE(r.out.contains(" 1 removed")) << r.out.toStdString();
}

TEST_F(IndexSafety, DamagedFilesGiveTheirReadablePagesAndOneLineEach)
{
    writeReport(root + "/whole.qrp", 5, "Ландыш");
    const QByteArray whole = testutil::readFile(root + "/whole.qrp");
    // Byte 25 must be zero, as the assertion says, for the record patches below to apply to
    // uncompressed records.
    ASSERT_EQ(whole[25], 0) << "the test patches uncompressed records";
    // Record starts: the header, then each record's next offset at +4.
    QList<int> starts = {128};
    // Follows the chain from 128, reading each next offset at the record start plus 4. That gives
    // six offsets: five record starts and the offset after the last record.
    for (int i = 0; i < 5; ++i)
        starts << qFromLittleEndian<qint32>(whole.constData() + starts.last() + 4);
    struct Case {
        const char *name;
        QByteArray bytes;
        QSet<QString> found; // pages of "ландыш"
        const char *told;    // in the one line of the file
    };
    QByteArray counts10 = whole;
    // Writes 10 at offset 8. The expected message "pages 6-10" shows the file then claims ten
    // pages while holding five.
    qToLittleEndian<qint32>(10, counts10.data() + 8);
    QByteArray flag = whole;
    // With this byte changed no page can be read, so the case expects no search hits and "pages
    // 1-5" in its message.
    flag[25] = 1;
    // A record of page 2's image whose size runs past the page.
    QByteArray cutRecords = whole;
    {
        // Start of page 2's image, 8 bytes into its record. The first size at +4 skips the image's
        // header record and the next skips one more; that record's size is then set to 0x100000,
        // which runs past the page.
        const int emf = starts[1] + 8;
        int at = emf + qFromLittleEndian<qint32>(cutRecords.constData() + emf + 4); // past the header record
        at += qFromLittleEndian<qint32>(cutRecords.constData() + at + 4);           // and one more
        qToLittleEndian<qint32>(0x100000, cutRecords.data() + at + 4);
    }
    const Case cases[] = {
        {"cut-in-3.qrp", whole.left(starts[2] + 40), {"cut-in-3.qrp:1", "cut-in-3.qrp:2"}, "pages 3-5"},
        {"counts-10.qrp",
         counts10,
         {"counts-10.qrp:1", "counts-10.qrp:2", "counts-10.qrp:3", "counts-10.qrp:4", "counts-10.qrp:5"},
         "pages 6-10"},
        {"flag.qrp", flag, {}, "pages 1-5"},
        {"records.qrp",
         cutRecords,
         {"records.qrp:1", "records.qrp:3", "records.qrp:4", "records.qrp:5"},
         "page 2: records cut short"},
    };
    QDir().mkpath(tmp.filePath("damaged"));
    for (const Case &c : cases)
        testutil::writeFile(tmp.filePath("damaged/") + c.name, c.bytes);
    // The second run must again read all four files and report them again, since a damaged file is
    // never marked complete and so is never skipped.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const ProgramRun r = qrpconv({"index", "--db", db, tmp.filePath("damaged")});
        EXPECT_EQ(r.code, 1);
        // Read again each time: never marked complete.
        EXPECT_TRUE(r.out.startsWith("4 files read")) << r.out.toStdString();
        const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), 4) << r.err.toStdString();
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const QStringList mine = lines.filter(c.name);
            ASSERT_EQ(mine.size(), 1) << r.err.toStdString();
            // Each file has exactly one stderr line, and that line names its path only once.
            EXPECT_EQ(mine[0].count(c.name), 1) << mine[0].toStdString(); // the path once
            EXPECT_TRUE(mine[0].contains(c.told)) << mine[0].toStdString();
        }
    }
    // The readable pages of all damaged files together must be searchable: 2 + 5 + 0 + 4 = 11
    // pages.
    const ProgramRun s = qrpconv({"search", "--db", db, "ландыш"});
    QSet<QString> expected;
    for (const Case &c : cases)
        expected += c.found;
    EXPECT_EQ(pagesFound(s.out, tmp.filePath("damaged")), expected);
}

TEST_F(IndexSafety, ACancelStopsInsideAFileAndKeepsWhatLanded)
{
    writeReport(root + "/big.qrp", 400, "Клевер");
    // Cancel set before the call: readFile stops before its first page and returns no pages with
    // cancelled set.
    std::atomic<bool> cancel{true};
    // Told to stop before its first page: nothing of the file is read.
    const ArchiveIndexer::FileText read =
        ArchiveIndexer::readFile(QFile::encodeName(root + "/big.qrp"), &cancel);
    EXPECT_TRUE(read.cancelled);
    EXPECT_TRUE(read.pages.isEmpty());

    // Stopped while a reader is inside the big file: the batch so far lands, the file under
    // way is not recorded (so it is read again next time).
    ArchiveIndexer indexer;
    cancel = false;
    indexer.cancel = &cancel;
    // The callback sets the flag once two files are read. The comment on the next line relies on
    // a.qrp and b.qrp being read before big.qrp.
    indexer.onProgress = [&](const ArchiveIndexer::Progress &p) {
        if (p.filesRead == 2)
            cancel = true; // the readers are at big.qrp by now (a.qrp, b.qrp come first)
    };
    {
        // The store is opened and destroyed inside this block, so the database is closed before
        // the qrpconv run below opens it.
        const std::unique_ptr<IndexStore> store = IndexStore::open(db, false);
        indexer.update(*store, {QFile::encodeName(root + "/2024"), QFile::encodeName(root + "/big.qrp")});
        // Only the two finished files were stored; big.qrp was cut off part way and has no entry.
        EXPECT_EQ(store->files().size(), 2);
    }
    const ProgramRun r = qrpconv({"index", "--db", db, root});
    // The next full run reads only big.qrp, all 400 pages, and finds the two stored files
    // unchanged.
    EXPECT_TRUE(r.out.startsWith("1 files read (400 pages), 2 unchanged")) << r.out.toStdString();
}

// The same on a shared PostgreSQL index: one throw-away server for the cases below.
#include "PgServer.h"

#include <libpq-fe.h>

namespace
{
class PgIndex : public IndexSafety
{
protected:
    // One server serves every test of the suite; TearDownTestSuite deletes it once at the end.
    static void SetUpTestSuite() { server = new PgServer; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        IndexSafety::SetUp();
        // Without a running server each PgIndex test is skipped with the server's reason rather
        // than failed.
        if (!server->running())
            GTEST_SKIP() << "no PostgreSQL server for the test: " << server->whyNot().toStdString();
    }
    // SQL as the server's owner; the first column of the first row.
    static QByteArray admin(const QString &statements, const QString &password = PgServer::password())
    {
        const QByteArray pw = password.toUtf8();
        const char *keys[] = {"dbname", "password", nullptr};
        // The URL is built with the password "x", then "qrp:x@" is replaced by "qrp@" to drop it.
        // The real password goes in its own key, so characters such as '@' or '%' need no
        // escaping.
        const QByteArray url = server->url(QStringLiteral("x"))
                                   .replace(QStringLiteral("qrp:x@"), QStringLiteral("qrp@"))
                                   .toUtf8();
        const char *values[] = {url.constData(), pw.constData(), nullptr};
        // The final 1 lets libpq expand the dbname value as a connection URL.
        PGconn *c = PQconnectdbParams(keys, values, 1);
        QByteArray out;
        PGresult *r = PQexec(c, statements.toUtf8().constData());
        const ExecStatusType status = PQresultStatus(r);
        EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << PQerrorMessage(c);
        // Only the first column of the first row is returned; commands and empty results give an
        // empty array.
        if (status == PGRES_TUPLES_OK && PQntuples(r) > 0)
            out = PQgetvalue(r, 0, 0);
        PQclear(r);
        PQfinish(c);
        return out;
    }
    // The server's URL in another schema (or as another user).
    static QString urlIn(const QString &schema, const QString &user = QStringLiteral("qrp"),
                         const QString &password = PgServer::password())
    {
        // The user name replaces "qrp" before the colon. %3D is an encoded '=', so libpq receives
        // the option -csearch_path=<schema> and unqualified tables resolve in that schema.
        QString url = server->url(password).replace(QStringLiteral("qrp:"), user + QLatin1Char(':'));
        return url + QStringLiteral("&options=-csearch_path%3D") + schema;
    }
    static PgServer *server;
};
PgServer *PgIndex::server = nullptr;

// A page of `words` distinct words, a phrase far into it, in lines of 500 words.
void writeHugePage(const QString &path, int words, int phraseAt)
{
    testutil::writeTextReport(path, 1, [&](int) -> std::vector<PlacedText> {
        std::vector<PlacedText> out;
        QString line;
        for (int i = 0; i < words; ++i) {
            line += i == phraseAt ? QStringLiteral("Редкая фраза ")
                                  : QStringLiteral("s%1 ").arg(i * 7919 % 1000003);
            // A new line starts every 500 words and once more at the end, each 20 units below the
            // last. 150000 words make 300 lines.
            if ((i + 1) % 500 == 0 || i + 1 == words) {
                out.push_back({40, 40 + int(out.size()) * 20, line});
                line.clear();
            }
        }
        return out;
    });
}
} // namespace

TEST_F(PgIndex, APasswordInTheUrlIsNeverShownHoweverItIsWritten)
{
    // Each password holds a character that means something in a URL, and "Secret" marks any piece
    // of it that leaks into output.
    const char *typed[] = {"50%off-Secret", "p@ss-Secret", "a/b?c-Secret", "x%41y-Secret", "p:w@d-Secret"};
    for (const char *pw : typed) {
        SCOPED_TRACE(pw);
        // Wrong, as typed: the message says why without it or any piece of it.
        ProgramRun r = qrpconv({"search", "--db", server->url(QString::fromUtf8(pw)), "ромашка"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("Secret")) << r.err.toStdString();
        r = qrpconv({"index", "--db", server->url(QString::fromUtf8(pw)), root});
        EXPECT_FALSE((r.out + r.err).contains("Secret")) << r.err.toStdString();
    }
    // Right, typed with '@' and '%' as they are: the index opens.
    admin(QStringLiteral("ALTER ROLE qrp PASSWORD 'p@ss%zz-Secret'"));
    const ProgramRun r = qrpconv({"index", "--db", server->url("p@ss%zz-Secret"), root});
    admin(QStringLiteral("ALTER ROLE qrp PASSWORD '%1'").arg(PgServer::password()), "p@ss%zz-Secret");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
}

TEST_F(PgIndex, SearchingNeedsSelectAloneAndOnlyIndexWrites)
{
    admin("CREATE SCHEMA IF NOT EXISTS shared");
    const QString owner = urlIn("shared");
    // Before any index: search makes nothing.
    ProgramRun r = qrpconv({"search", "--db", owner, "ромашка"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("no archive index")) << r.err.toStdString();
    // The schema still has no tables, which shows that search created nothing.
    EXPECT_EQ(admin("SELECT count(*) FROM pg_tables WHERE schemaname = 'shared'"), "0");
    ASSERT_EQ(qrpconv({"index", "--db", owner, root}).code, 0);
    admin("DROP ROLE IF EXISTS reader; CREATE ROLE reader LOGIN PASSWORD 'Reader-pw-1';"
          "GRANT USAGE ON SCHEMA shared TO reader; GRANT SELECT ON ALL TABLES IN SCHEMA shared TO reader");
    const QString reader = urlIn("shared", "reader", "Reader-pw-1");
    r = qrpconv({"search", "--db", reader, "ромашка"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(pagesFound(r.out, root), (QSet<QString>{"2024/a.qrp:1", "2024/a.qrp:2"}));
    // A new report gives index something to write, so the reader role's lack of write rights shows
    // as one "permission denied" line.
    writeReport(root + "/2024/c.qrp", 1, "Одуванчик");
    r = qrpconv({"index", "--db", reader, root});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("permission denied")) << r.err.toStdString();
}

TEST_F(PgIndex, TablesOfOtherProgramsAreNeverChangedAndOurEarlierOnesAreTakenOver)
{
    admin("CREATE SCHEMA other; CREATE TABLE other.qrp_files(name text); INSERT INTO other.qrp_files "
          "VALUES('keep');"
          "CREATE SCHEMA earlier;"
          "CREATE TABLE earlier.qrp_files (id bigserial PRIMARY KEY, path bytea NOT NULL UNIQUE, size bigint "
          "NOT "
          "NULL, mtime bigint NOT NULL, inode bigint NOT NULL, complete boolean NOT NULL);"
          "CREATE TABLE earlier.qrp_pages (file bigint NOT NULL REFERENCES earlier.qrp_files(id) ON DELETE "
          "CASCADE, page integer NOT NULL, body text NOT NULL, words tsvector NOT NULL, PRIMARY KEY (file, "
          "page));");
    for (const char *command : {"index", "search"}) {
        SCOPED_TRACE(command);
        const ProgramRun r =
            qrpconv({command, "--db", urlIn("other"), command == QString("index") ? root : "x"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    }
    // The foreign table keeps its one column "name" and its row "keep", so neither command altered
    // it.
    EXPECT_EQ(
        admin("SELECT string_agg(column_name, ',') FROM information_schema.columns WHERE table_schema = "
              "'other'"),
        "name");
    EXPECT_EQ(admin("SELECT name FROM other.qrp_files"), "keep");
    // Ours before the mark: brought up to date in place.
    const ProgramRun r = qrpconv({"index", "--db", urlIn("earlier"), root});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(pagesFound(qrpconv({"search", "--db", urlIn("earlier"), "василек"}).out, root),
              (QSet<QString>{"2024/b.qrp:1"}));
}

TEST_F(PgIndex, APageTooLargeForOneRowIsKeptWholeAndCostsNoOtherFile)
{
    // One page of 150,000 distinct words (over tsvector's 1 MB, positions past 16,383), a word
    // of 3,000 letters, and ordinary files in the same batch.
    writeHugePage(root + "/huge.qrp", 150000, 140000);
    testutil::writeTextReport(root + "/long-word.qrp", 1, [](int) -> std::vector<PlacedText> {
        return {{40, 40, QStringLiteral("начало %1 конец").arg(QString(3000, QChar(0x44F)))}};
    });
    admin("CREATE SCHEMA big");
    // The same files go to the SQLite file and to the PostgreSQL schema. Five pages: two of a.qrp,
    // one of b.qrp, one huge, one long word.
    for (const QString &where : {db, urlIn("big")}) {
        SCOPED_TRACE(where.toStdString());
        ProgramRun r = qrpconv({"index", "--db", where, root});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith("4 files read (5 pages)")) << r.out.toStdString();
        for (const auto &[query, found] :
             {std::pair<const char *, QSet<QString>>{"\"редкая фраза\"", {"huge.qrp:1"}},
              {"s7919", {"huge.qrp:1"}},
              {"\"начало\"", {"long-word.qrp:1"}},
              {"конец", {"long-word.qrp:1"}},
              {"ромашка OR василек", {"2024/a.qrp:1", "2024/a.qrp:2", "2024/b.qrp:1"}}}) {
            SCOPED_TRACE(query);
            r = qrpconv({"search", "--db", where, QString::fromUtf8(query)});
            EXPECT_EQ(r.code, 0) << r.err.toStdString();
            EXPECT_EQ(pagesFound(r.out, root), found);
        }
    }
}

namespace
{
// Three reports dated in their headers (the last with no date: its file's time counts), in
// two folders; the query word on each.
void writeDatedArchive(const QString &root)
{
    QDir().mkpath(root + "/2023");
    QDir().mkpath(root + "/2024");
    struct Dated {
        const char *name;
        QDate date;
    };
    for (const Dated &d : {Dated{"2023/march.qrp", QDate(2023, 3, 15)},
                           Dated{"2024/june.qrp", QDate(2024, 6, 1)}, Dated{"2024/undated.qrp", QDate()}}) {
        const QString path = root + "/" + d.name;
        writeReport(path, 1, "Подснежник");
        QByteArray bytes = testutil::readFile(path);
        // Days counted from 1899-12-30, plus half a day for noon: 2023-03-15 gives 45000.5. An
        // undated report gets 0, so its file time is used.
        const double stamp = d.date.isValid() ? QDate(1899, 12, 30).daysTo(d.date) + 0.5 : 0.0;
        qToLittleEndian<double>(stamp, bytes.data() + 16);
        testutil::writeFile(path, bytes);
    }
    // The undated one's file is from 2022.
    const QByteArray undated = QFile::encodeName(root + "/2024/undated.qrp");
    struct timespec times[2];
    // Access and modification times are both set to 2022-01-10 at noon local time; with no date in
    // its header, only this file time places the report.
    times[0].tv_sec = times[1].tv_sec = QDateTime(QDate(2022, 1, 10), QTime(12, 0)).toSecsSinceEpoch();
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, undated.constData(), times, 0);
}

struct FilterCase {
    QStringList options;
    QSet<QString> found;
};
const FilterCase kFilters[] = {
    {{"--since", "2024-01-01"}, {"2024/june.qrp:1"}},
    {{"--until", "2023-12-31"}, {"2023/march.qrp:1", "2024/undated.qrp:1"}},
    {{"--since", "2023-03-15", "--until", "2023-03-15"}, {"2023/march.qrp:1"}},
    {{"--date", "file", "--since", "2023-01-01"}, {"2023/march.qrp:1", "2024/june.qrp:1"}},
    {{"--in", "IN/2024"}, {"2024/june.qrp:1", "2024/undated.qrp:1"}},
    {{"--in", "IN/2024", "--until", "2023-01-01"}, {"2024/undated.qrp:1"}},
    {{"--in", "IN/20"}, {}}, // a folder's name, not the start of one
};

void checkFilters(const QString &db, const QString &root)
{
    for (const FilterCase &c : kFilters) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        QStringList args = {"search", "--db", db};
        // "IN/" becomes the archive root, so --in gets a real absolute folder path.
        for (const QString &o : c.options)
            args << QString(o).replace("IN/", root + "/");
        // operator<< appends the query word to args itself, so mid(0, size-1) below takes it off
        // again before --files is added.
        const ProgramRun r = qrpconv(args << "подснежник");
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(pagesFound(r.out, root), c.found);
        const ProgramRun files = qrpconv(args.mid(0, args.size() - 1) << "--files"
                                                                      << "подснежник");
        // Each report has one page, so --files gives one line per expected page.
        EXPECT_EQ(files.out.count('\n'), c.found.size()) << files.out.toStdString();
    }
    // A bad month, a date that is not a date and an unknown --date mode must each end with exit
    // code 2, unlike the code 1 of the other failures.
    for (const QStringList &bad :
         {QStringList{"--since", "2024-13-01"}, {"--until", "yesterday"}, {"--date", "x"}})
        EXPECT_EQ(qrpconv(QStringList{"search", "--db", db} + bad + QStringList{"x"}).code, 2);
}
} // namespace

TEST_F(IndexSafety, SearchByFolderAndByTheReportsDateOrTheFilesTime)
{
    writeDatedArchive(tmp.filePath("dated"));
    ASSERT_EQ(qrpconv({"index", "--db", db, tmp.filePath("dated")}).code, 0);
    checkFilters(db, tmp.filePath("dated"));
}

TEST_F(PgIndex, SearchByFolderAndByTheReportsDateOrTheFilesTime)
{
    writeDatedArchive(tmp.filePath("dated"));
    admin("CREATE SCHEMA dated");
    ASSERT_EQ(qrpconv({"index", "--db", urlIn("dated"), tmp.filePath("dated")}).code, 0);
    checkFilters(urlIn("dated"), tmp.filePath("dated"));
}
