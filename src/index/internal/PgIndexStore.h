#pragma once
#include "index/IndexStore.h"

struct pg_conn;

// The index in a PostgreSQL database shared by an office: tables qrp_files and qrp_pages,
// each page's words as a tsvector under a GIN index. The words are the index's own
// (searchtokens), written as lexemes of the 'simple' configuration's kind, so a query
// finds the same pages as in SQLite. Every value travels as a bound parameter.
class PgIndexStore : public IndexStore
{
public:
    // readOnly: searching only; an index of an earlier word rule is then an error.
    PgIndexStore(const QString &url, bool readOnly);
    ~PgIndexStore() override;

    QHash<QByteArray, IndexedFile> files() override;
    void begin() override;
    void commit() override;
    void rollback() override;
    PreparedPages preparePages(const QStringList &pages) const override;
    void putPrepared(const QByteArray &path, const IndexedFile &file, const PreparedPages &pages) override;
    void removeFile(const QByteArray &path) override;
    QVector<IndexHit> search(const QString &query, int limit, const QByteArray &under = {},
                             SearchTotal *total = nullptr) override;
    QVector<FileHit> searchFiles(const QString &query, int limit, const QByteArray &under = {},
                                 SearchTotal *total = nullptr) override;
    qint64 pageCount() override;

    // The tsvector text of a page: its words with their positions.
    static QByteArray vectorOf(const QString &text);

private:
    struct Result;
    Result run(const char *sql, const QList<QByteArray> &params, const QList<bool> &binary = {});
    void exec(const char *sql);
    QString m_where; // "database on host" for messages: never the URL, which may hold a password
    pg_conn *m_conn = nullptr;
};
