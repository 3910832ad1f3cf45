#pragma once
#include "index/IndexStore.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct IndexPageLengths;
namespace searchquery
{
struct Query;
}

// The index in one SQLite file, known by its application id: a files table (path, size, time,
// inode, the report's date) and an FTS5 table
// of page words whose row number is file id << 20 | page, so that a file's pages go
// and come by one row range; the page texts, compressed, in a table beside it. Words are cut by the index's
// own tokenizer (searchtokens).
class SqliteIndexStore : public IndexStore
{
public:
    SqliteIndexStore(const QString &path, bool readOnly);
    ~SqliteIndexStore() override;

    QHash<QByteArray, IndexedFile> files() override;
    void begin() override;
    void commit() override;
    void rollback() override;
    PreparedPages preparePages(const QStringList &pages) const override;
    void putPrepared(const QByteArray &path, const IndexedFile &file, const PreparedPages &pages) override;
    void removeFile(const QByteArray &path) override;
    void analyze() override;
    QVector<IndexHit> search(const QString &query, int limit, const QByteArray &under = {},
                             SearchTotal *total = nullptr) override;
    QVector<FileHit> searchFiles(const QString &query, int limit, const QByteArray &under = {},
                                 SearchTotal *total = nullptr) override;
    qint64 pageCount() override;

    // Each matching page's row and score, by the ranking search uses or by FTS5's own bm25
    // (the two must agree: the tests compare them).
    std::vector<std::pair<qint64, double>> scores(const QString &query, bool fts5Bm25);
    // The same for a query as search reads it (scores(searchquery::parse(query).fts5, true) is
    // FTS5's bm25 of it).
    std::vector<std::pair<qint64, double>> searchScores(const QString &query);

private:
    // What a database is to us: ours (as this program lays it out, or as an earlier one did),
    // nothing yet, or something else that is never touched.
    enum class Layout { Current, Earlier, Newer, Empty, Foreign, Unreadable };
    class Statement;
    void openDatabase(bool readOnly, bool immutable);
    Layout recognise();
    void create();
    struct ReadTransaction;
    // Each match of the query in files below the folder (all: empty); false when no file is there.
    bool matchesBelow(const searchquery::Query &query, const QByteArray &under,
                      const std::function<void(qint64, double)> &each);
    bool hitAt(qint64 row, const searchquery::Query &query, IndexHit *hit);
    sqlite3_stmt *prepare(const char *sql);
    [[noreturn]] void fail(const QString &what);
    void exec(const char *sql);
    qint64 fileId(const QByteArray &path);
    void deletePages(qint64 id);
    void scoreMatches(const QString &query, bool fts5Bm25, const std::function<void(qint64, double)> &each,
                      const std::vector<std::string> *terms = nullptr);
    static QByteArray textOf(sqlite3_stmt *st, int column);

    QString m_path;
    sqlite3 *m_db = nullptr;
    QHash<const char *, sqlite3_stmt *> m_statements;
    std::unique_ptr<IndexPageLengths> m_lengths;
};
