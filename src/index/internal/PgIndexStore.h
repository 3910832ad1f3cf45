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
    // readOnly: searching only, with SELECT alone; else the tables are made or brought up to date.
    PgIndexStore(const QString &url, bool readOnly);
    ~PgIndexStore() override;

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

    // The tsvector text of a page (of its first part): its words with their positions.
    static QByteArray vectorOf(const QString &text);
    // A page in parts each PostgreSQL takes in one row (positions, the tsvector's size), each
    // part beginning some words before the last one ends, so that phrases meet in one part.
    struct Part {
        QByteArray body, words;
    };
    static QList<Part> partsOf(const QByteArray &utf8);
    // The URL without its password (user:PASSWORD@ or password=), which goes to *password.
    static QByteArray splitPassword(const QByteArray &url, QByteArray *password);

private:
    struct Result;
    Result run(const char *sql, const QList<QByteArray> &params, const QList<bool> &binary = {});
    void exec(const char *sql);
    void checkReadable();
    void prepareForWriting();
    void markIndex(int wordRule);
    QString blanked(QString message) const; // the password, in every form, left out
    QList<QByteArray> m_secrets;
    QByteArray m_lastState; // SQLSTATE of the last failure
    QString m_where;        // "database on host" for messages: never the URL, which may hold a password
    pg_conn *m_conn = nullptr;
};
