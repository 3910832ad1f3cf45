#pragma once
#include "platform/FileStamp.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

// A failure of the index: the database cannot be opened, read or written.
class IndexError : public std::runtime_error
{
public:
    explicit IndexError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};
// A query the index cannot read (a usage error of the caller, not a fault of the index),
// said in the user's words: in English, and in Russian for the window.
class QueryError : public IndexError
{
public:
    explicit QueryError(const QString &message, const QString &russian = {})
        : IndexError(message), m_russian(russian.isEmpty() ? message : russian)
    {
    }
    QString russian() const { return m_russian; }

private:
    QString m_russian;
};

// A file the index cannot take (a page the database refuses): that file is not indexed,
// the others of its batch are.
class IndexFileError : public IndexError
{
    using IndexError::IndexError;
};

// One page found.
struct IndexHit {
    QByteArray path; // the system's bytes
    int page = 0;    // from 1
    QString snippet; // text around the hit, hits between searchtokens::HitStart / HitEnd
    QString hitText; // the first hit as the page has it (what the viewer's find bar looks for)
};

// How many pages (and reports) match a query: exact, or at least so many (atLeast) where
// counting them all would cost more than the answer.
struct SearchTotal {
    qint64 pages = 0;
    qint64 files = -1; // -1: not counted
    bool atLeast = false;
};

// One report found: its best page (the hit shown) and how many of its pages match.
struct FileHit {
    IndexHit best;
    qint64 pages = 0;
};

// What the index knows of a file it holds.
struct IndexedFile {
    FileStamp stamp;
    bool complete = true; // every page was read (a file with unreadable pages is read again)
    qint64 made = 0;      // the report's date from its header, seconds since 1970 as local time; 0 unknown
};

// The version of the word rule (searchtokens, stems): an index made with another one is read
// again from the files, as its words would not meet the queries' words. 2: stems beside words.
constexpr int WordRuleVersion = 2;

// Which files a search looks in, by date: the report's own date (its header's time stamp;
// IndexedFile::made) within report[From, To], or, for a report without one or when byFileTime,
// the file's time within file[From, To]. Report dates are local time counted as UTC, file
// times true seconds since 1970.
struct DateRange {
    qint64 reportFrom = std::numeric_limits<qint64>::min(), reportTo = std::numeric_limits<qint64>::max();
    qint64 fileFrom = std::numeric_limits<qint64>::min() / 1000000000,
           fileTo = std::numeric_limits<qint64>::max() / 1000000000 - 1;
    bool byFileTime = false;
    bool isAll() const { return *this == DateRange(); }
    bool operator==(const DateRange &) const = default;
};

// The archive index on one database (SQLite FTS5 or PostgreSQL full-text search). One
// object serves one thread.
class IndexStore
{
public:
    virtual ~IndexStore() = default;

    // The database named on the command line: a postgresql:// (or postgres://) URL, or a file.
    // readOnly: searching only; a missing file is then an error, nothing is created or
    // written (PostgreSQL: SELECT is all the account needs). A database the program did not
    // make is refused and never changed.
    static std::unique_ptr<IndexStore> open(const QString &location, bool readOnly);
    // $XDG_CACHE_HOME/qrpview/index.sqlite (~/.cache when unset).
    static QString defaultLocation();
    static bool isPostgresUrl(const QString &location);

    // The files held, by path.
    virtual QHash<QByteArray, IndexedFile> files() = 0;

    // Changes go in batches: everything between begin and commit lands together or not at all.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // A file's pages made ready for the database on the thread that read them, so that the
    // one writing thread only writes: blank pages left out, each text as UTF-8 and what the
    // store keeps beside the words. Touches no database: any thread may call it.
    struct PreparedPage {
        int page;
        QByteArray utf8, kept;
        int part = 0; // a page too large for one row of the database goes in parts
    };
    using PreparedPages = std::vector<PreparedPage>;
    virtual PreparedPages preparePages(const QStringList &pages) const;
    // Replaces what the index holds of the file by these page texts.
    void putFile(const QByteArray &path, const IndexedFile &file, const QStringList &pages)
    {
        putPrepared(path, file, preparePages(pages));
    }
    virtual void putPrepared(const QByteArray &path, const IndexedFile &file, const PreparedPages &pages) = 0;
    virtual void removeFile(const QByteArray &path) = 0;
    // After many changes: the database's statistics brought up to date for its planner.
    virtual void analyze() {}

    // Pages matching the query (FTS5 syntax), best first; under: only files below this folder
    // (empty: all). Throws QueryError for a query that does not parse.
    // *total: how many pages match in all.
    virtual QVector<IndexHit> search(const QString &query, int limit, const QByteArray &under = {},
                                     SearchTotal *total = nullptr) = 0;
    // The reports holding matching pages, best first by their best page; *total: pages and
    // reports matching in all.
    virtual QVector<FileHit> searchFiles(const QString &query, int limit, const QByteArray &under = {},
                                         SearchTotal *total = nullptr) = 0;

    // Searches from now on look only in the files of these dates.
    void setDateRange(const DateRange &dates) { m_dates = dates; }

    // Rows in the files and pages tables, for the tests and the benchmark.
    virtual qint64 pageCount() = 0;

protected:
    DateRange m_dates;
};

// Pages past this number of one file are not indexed (page numbers share the row key
// with the file in the SQLite index).
constexpr int MaxIndexedPages = (1 << 20) - 1;
