#include "PgIndexStore.h"
#include "SearchQuery.h"
#include "SearchTokens.h"

#include <QMap>
#include <QtEndian>

#include <libpq-fe.h>

#include <string>

// One statement's result, cleared when it goes.
struct PgIndexStore::Result {
    PGresult *r = nullptr;
    Result(PGresult *res) : r(res) {}
    Result(Result &&o) noexcept : r(o.r) { o.r = nullptr; }
    ~Result() { PQclear(r); }
    int rows() const { return PQntuples(r); }
    QByteArray bytes(int row, int col) const
    {
        return QByteArray(PQgetvalue(r, row, col), PQgetlength(r, row, col));
    }
    qint64 integer(int row, int col) const { return QByteArray(PQgetvalue(r, row, col)).toLongLong(); }
};

namespace
{
// Positions in a tsvector stop at 16383, as PostgreSQL's own to_tsvector has them.
constexpr int MaxPosition = 16383;

QString firstLine(const char *message)
{
    return QString::fromUtf8(message).trimmed().section(QLatin1Char('\n'), 0, 0);
}
} // namespace

PgIndexStore::PgIndexStore(const QString &url, bool readOnly)
{
    m_conn = PQconnectdb(url.toUtf8().constData());
    if (!m_conn)
        throw IndexError(QStringLiteral("cannot reach the PostgreSQL server: out of memory"));
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // libpq's message names host, port and user, never the password.
        const QString reason = firstLine(PQerrorMessage(m_conn));
        PQfinish(m_conn);
        m_conn = nullptr;
        throw IndexError(QStringLiteral("cannot reach the PostgreSQL server: %1").arg(reason));
    }
    m_where = QStringLiteral("PostgreSQL database %1 on %2")
                  .arg(QString::fromUtf8(PQdb(m_conn)), QString::fromUtf8(PQhost(m_conn)));
    PQsetClientEncoding(m_conn, "UTF8");
    exec("SET client_min_messages = warning");
    exec("CREATE TABLE IF NOT EXISTS qrp_files (id bigserial PRIMARY KEY, path bytea NOT NULL UNIQUE,"
         " size bigint NOT NULL, mtime bigint NOT NULL, inode bigint NOT NULL, complete boolean NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS qrp_pages (file bigint NOT NULL REFERENCES qrp_files(id) ON DELETE "
         "CASCADE,"
         " page integer NOT NULL, body text NOT NULL, words tsvector NOT NULL, PRIMARY KEY (file, page))");
    exec("CREATE INDEX IF NOT EXISTS qrp_pages_words ON qrp_pages USING gin (words)");
    // The tables carry the word rule of their words: words of an earlier rule (no stems)
    // are read again by the next index run, never searched as if they were current.
    const QByteArray rule = "qrpview words " + QByteArray::number(WordRuleVersion);
    const Result c = run("SELECT coalesce(obj_description('qrp_pages'::regclass, 'pg_class'), '')", {});
    if (c.bytes(0, 0) != rule) {
        const Result any = run("SELECT (EXISTS (SELECT 1 FROM qrp_pages))::int::text", {});
        if (readOnly && any.bytes(0, 0) == "1")
            throw IndexError(
                QStringLiteral("%1 was made by an earlier version: run qrpconv index again").arg(m_where));
        if (!readOnly) {
            exec("BEGIN");
            exec("LOCK TABLE qrp_files, qrp_pages IN EXCLUSIVE MODE");
            const Result again =
                run("SELECT coalesce(obj_description('qrp_pages'::regclass, 'pg_class'), '')", {});
            if (again.bytes(0, 0) != rule) {
                exec("TRUNCATE qrp_pages, qrp_files");
                exec(("COMMENT ON TABLE qrp_pages IS '" + rule + "'").constData());
            }
            exec("COMMIT");
        }
    }
}

PgIndexStore::~PgIndexStore()
{
    if (m_conn)
        PQfinish(m_conn);
}

PgIndexStore::Result PgIndexStore::run(const char *sql, const QList<QByteArray> &params,
                                       const QList<bool> &binary)
{
    std::vector<const char *> values;
    std::vector<int> lengths, formats;
    for (int i = 0; i < params.size(); ++i) {
        values.push_back(params[i].constData());
        lengths.push_back(int(params[i].size()));
        formats.push_back(i < binary.size() && binary[i] ? 1 : 0);
    }
    // Results in binary form: bytea paths come back as their bytes.
    Result res(PQexecParams(m_conn, sql, int(params.size()), nullptr, values.data(), lengths.data(),
                            formats.data(), 1));
    const ExecStatusType status = PQresultStatus(res.r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char *state = PQresultErrorField(res.r, PG_DIAG_SQLSTATE);
        const QString reason = firstLine(PQerrorMessage(m_conn));
        // 42601 syntax error, 22xxx bad data: the query's text, not the index, is at fault.
        if (state && (std::string(state) == "42601" || std::string(state).rfind("22", 0) == 0))
            throw QueryError(reason);
        throw IndexError(QStringLiteral("%1: %2").arg(m_where, reason));
    }
    return res;
}

void PgIndexStore::exec(const char *sql)
{
    run(sql, {});
}

QHash<QByteArray, IndexedFile> PgIndexStore::files()
{
    QHash<QByteArray, IndexedFile> out;
    const Result r =
        run("SELECT path, size::text, mtime::text, inode::text, complete::int::text FROM qrp_files", {});
    // Binary results: the text casts above keep the numbers readable as text bytes.
    for (int i = 0; i < r.rows(); ++i) {
        IndexedFile f;
        f.stamp.size = r.bytes(i, 1).toLongLong();
        f.stamp.mtimeNs = r.bytes(i, 2).toLongLong();
        f.stamp.inode = r.bytes(i, 3).toLongLong();
        f.complete = r.bytes(i, 4) == "1";
        out.insert(r.bytes(i, 0), f);
    }
    return out;
}

void PgIndexStore::begin()
{
    exec("BEGIN");
}

void PgIndexStore::commit()
{
    exec("COMMIT");
}

void PgIndexStore::rollback()
{
    if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        PQclear(PQexec(m_conn, "ROLLBACK"));
}

QByteArray PgIndexStore::vectorOf(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QMap<std::string, QList<int>> positions;
    int position = 0;
    // Each word, and its stem at the same place (as the SQLite tokenizer puts them).
    auto at = [&](const std::string &lexeme) {
        QList<int> &list = positions[lexeme];
        if (list.size() < 256 && (list.isEmpty() || list.last() != position)) // PostgreSQL keeps 256 per word
            list.append(position);
    };
    std::string marked;
    searchtokens::forEachWithStems(utf8.constData(), int(utf8.size()),
                                   [&](const std::string &w, int, int, const std::string &stem) {
                                       position = std::min(position + 1, MaxPosition);
                                       at(w);
                                       if (!stem.empty()) {
                                           marked.assign(1, searchtokens::StemMark);
                                           marked += stem;
                                           at(marked);
                                       }
                                       return true;
                                   });
    QByteArray out;
    for (auto it = positions.cbegin(); it != positions.cend(); ++it) {
        if (!out.isEmpty())
            out += ' ';
        out += '\'';
        for (char c : it.key()) {
            if (c == '\'' || c == '\\')
                out += c == '\'' ? "''" : "\\\\";
            else
                out += c;
        }
        out += "':";
        for (int i = 0; i < it.value().size(); ++i) {
            if (i)
                out += ',';
            out += QByteArray::number(it.value()[i]);
        }
    }
    return out;
}

IndexStore::PreparedPages PgIndexStore::preparePages(const QStringList &pages) const
{
    PreparedPages out = IndexStore::preparePages(pages);
    for (PreparedPage &p : out)
        p.kept = vectorOf(pages[p.page - 1]);
    return out;
}

void PgIndexStore::putPrepared(const QByteArray &path, const IndexedFile &file, const PreparedPages &pages)
{
    const QList<QByteArray> stamp = {path, QByteArray::number(file.stamp.size),
                                     QByteArray::number(file.stamp.mtimeNs),
                                     QByteArray::number(file.stamp.inode), file.complete ? "true" : "false"};
    const Result r =
        run("INSERT INTO qrp_files(path, size, mtime, inode, complete) VALUES($1, $2, $3, $4, $5)"
            " ON CONFLICT (path) DO UPDATE SET size = $2, mtime = $3, inode = $4, complete = $5"
            " RETURNING id::text",
            stamp, {true});
    const QByteArray id = r.bytes(0, 0);
    run("DELETE FROM qrp_pages WHERE file = $1", {id});
    for (const PreparedPage &p : pages)
        run("INSERT INTO qrp_pages(file, page, body, words) VALUES($1, $2, $3, $4::tsvector)",
            {id, QByteArray::number(p.page), p.utf8, p.kept});
}

void PgIndexStore::removeFile(const QByteArray &path)
{
    run("DELETE FROM qrp_files WHERE path = $1", {path}, {true});
}

namespace
{
// Pages counted one by one past the answer at most: beyond, the total is "more than".
constexpr int CountedPages = 10000;

// The bounds of the paths below a folder: FOLDER/ up to FOLDER0 ('0' follows '/').
void folderBounds(const QByteArray &under, QList<QByteArray> *params, QList<bool> *binary)
{
    QByteArray from = under.endsWith('/') ? under : under + '/';
    QByteArray to = from;
    to[to.size() - 1] = '/' + 1;
    *params << from << to;
    *binary << true << true;
}
} // namespace

QVector<IndexHit> PgIndexStore::search(const QString &query, int limit, const QByteArray &under,
                                       SearchTotal *total)
{
    const searchquery::Query parsed = searchquery::parse(query);
    if (total)
        *total = SearchTotal{};
    if (limit <= 0)
        return {};
    const char *all = "SELECT f.path, p.page::text, p.body FROM qrp_pages p JOIN qrp_files f ON f.id = p.file"
                      " WHERE p.words @@ $1::tsquery"
                      " ORDER BY ts_rank_cd(p.words, $1::tsquery) DESC, f.path, p.page LIMIT $2";
    const char *below =
        "SELECT f.path, p.page::text, p.body FROM qrp_pages p JOIN qrp_files f ON f.id = p.file"
        " WHERE p.words @@ $1::tsquery AND f.path > $3 AND f.path < $4"
        " ORDER BY ts_rank_cd(p.words, $1::tsquery) DESC, f.path, p.page LIMIT $2";
    QList<QByteArray> params = {parsed.tsquery.toUtf8(), QByteArray::number(limit)};
    QList<bool> binary = {false, false};
    if (!under.isEmpty())
        folderBounds(under, &params, &binary);
    const Result r = run(under.isEmpty() ? all : below, params, binary);
    QVector<IndexHit> out;
    for (int i = 0; i < r.rows(); ++i) {
        IndexHit h;
        h.path = r.bytes(i, 0);
        h.page = r.bytes(i, 1).toInt();
        h.snippet = searchtokens::snippet(r.bytes(i, 2), parsed.lit, &h.hitText);
        out.append(h);
    }
    if (total) {
        if (r.rows() < limit) {
            total->pages = r.rows(); // the answer holds them all
        } else {
            // Counted up to a bound past the answer: a word on every page is not counted to the end.
            const qint64 bound = qint64(limit) + CountedPages;
            params[1] = QByteArray::number(bound + 1);
            const Result c =
                run(under.isEmpty() ? "SELECT count(*)::text FROM (SELECT 1 FROM qrp_pages p"
                                      " WHERE p.words @@ $1::tsquery LIMIT $2) m"
                                    : "SELECT count(*)::text FROM (SELECT 1 FROM qrp_pages p JOIN qrp_files f"
                                      " ON f.id = p.file WHERE p.words @@ $1::tsquery AND f.path > $3"
                                      " AND f.path < $4 LIMIT $2) m",
                    params, binary);
            total->pages = std::min(c.bytes(0, 0).toLongLong(), bound);
            total->atLeast = c.bytes(0, 0).toLongLong() > bound;
        }
    }
    return out;
}

QVector<FileHit> PgIndexStore::searchFiles(const QString &query, int limit, const QByteArray &under,
                                           SearchTotal *total)
{
    const searchquery::Query parsed = searchquery::parse(query);
    if (total)
        *total = SearchTotal{};
    if (limit <= 0)
        return {};
    // Each file's best page (by the order search lists pages in) and its count of matching pages.
    const char *all =
        "WITH m AS (SELECT p.file, p.page, ts_rank_cd(p.words, $1::tsquery) AS r FROM qrp_pages p"
        "  WHERE p.words @@ $1::tsquery),"
        " b AS (SELECT DISTINCT ON (file) file, page, r, count(*) OVER (PARTITION BY file) AS n"
        "  FROM m ORDER BY file, r DESC, page)"
        " SELECT f.path, b.page::text, p.body, b.n::text, (count(*) OVER ())::text,"
        "  (sum(b.n) OVER ())::text FROM b JOIN qrp_files f ON f.id = b.file"
        "  JOIN qrp_pages p ON p.file = b.file AND p.page = b.page"
        " ORDER BY b.r DESC, f.path LIMIT $2";
    const char *below =
        "WITH m AS (SELECT p.file, p.page, ts_rank_cd(p.words, $1::tsquery) AS r FROM qrp_pages p"
        "  JOIN qrp_files f ON f.id = p.file WHERE p.words @@ $1::tsquery AND f.path > $3 AND f.path < $4),"
        " b AS (SELECT DISTINCT ON (file) file, page, r, count(*) OVER (PARTITION BY file) AS n"
        "  FROM m ORDER BY file, r DESC, page)"
        " SELECT f.path, b.page::text, p.body, b.n::text, (count(*) OVER ())::text,"
        "  (sum(b.n) OVER ())::text FROM b JOIN qrp_files f ON f.id = b.file"
        "  JOIN qrp_pages p ON p.file = b.file AND p.page = b.page"
        " ORDER BY b.r DESC, f.path LIMIT $2";
    QList<QByteArray> params = {parsed.tsquery.toUtf8(), QByteArray::number(limit)};
    QList<bool> binary = {false, false};
    if (!under.isEmpty())
        folderBounds(under, &params, &binary);
    const Result r = run(under.isEmpty() ? all : below, params, binary);
    QVector<FileHit> out;
    for (int i = 0; i < r.rows(); ++i) {
        FileHit h;
        h.best.path = r.bytes(i, 0);
        h.best.page = r.bytes(i, 1).toInt();
        h.best.snippet = searchtokens::snippet(r.bytes(i, 2), parsed.lit, &h.best.hitText);
        h.pages = r.bytes(i, 3).toLongLong();
        out.append(h);
    }
    if (total && r.rows() > 0) {
        total->files = r.bytes(0, 4).toLongLong();
        total->pages = r.bytes(0, 5).toLongLong();
    } else if (total) {
        total->files = 0;
    }
    return out;
}

qint64 PgIndexStore::pageCount()
{
    const Result r = run("SELECT count(*)::text FROM qrp_pages", {});
    return r.bytes(0, 0).toLongLong();
}
