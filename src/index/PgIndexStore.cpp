#include "PgIndexStore.h"
#include "SearchQuery.h"
#include "SearchTokens.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QtEndian>

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>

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
    // A boolean in binary form.
    bool flag(int row, int col) const
    {
        return PQgetlength(r, row, col) == 1 && PQgetvalue(r, row, col)[0] == 1;
    }
};

namespace
{
// The layout of the tables (qrp_index.version); 2: the report's date, pages in parts.
constexpr int SchemaVersion = 2;
// Positions in a tsvector stop at 16383, as PostgreSQL's own to_tsvector has them: a part
// holds fewer words, so that every position is true and phrases are found.
constexpr int MaxPosition = 16383;
constexpr int PartWords = 16000;
// A part's distinct words stay well under tsvector's 1 MB, and each word under its 2 KB.
constexpr int PartWordBytes = 512 * 1024;
constexpr int MaxWordBytes = 2046;
// Parts overlap by this many words: a phrase up to this long still meets in one part.
constexpr int PartOverlap = 64;

QString firstLine(const char *message)
{
    return QString::fromUtf8(message).trimmed().section(QLatin1Char('\n'), 0, 0);
}
} // namespace

PgIndexStore::PgIndexStore(const QString &url, bool readOnly)
{
    QByteArray password;
    const QByteArray rest = splitPassword(url.toUtf8(), &password);
    m_secrets = {password};
    if (!password.isEmpty())
        m_secrets << QByteArray::fromPercentEncoding(password)
                  << QUrl::toPercentEncoding(QString::fromUtf8(password));
    // The password travels apart from the URL: libpq never sees it as a part of the URL to
    // parse, so none of its messages can quote it.
    const char *keys[] = {"dbname", password.isEmpty() ? nullptr : "password", nullptr};
    const char *values[] = {rest.constData(), password.constData(), nullptr};
    m_conn = PQconnectdbParams(keys, values, 1);
    if (!m_conn)
        throw IndexError(QStringLiteral("cannot reach the PostgreSQL server: out of memory"));
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString reason = firstLine(PQerrorMessage(m_conn));
        PQfinish(m_conn);
        m_conn = nullptr;
        throw IndexError(QStringLiteral("cannot reach the PostgreSQL server: %1").arg(blanked(reason)));
    }
    m_where = QStringLiteral("PostgreSQL database %1 on %2")
                  .arg(QString::fromUtf8(PQdb(m_conn)), QString::fromUtf8(PQhost(m_conn)));
    PQsetClientEncoding(m_conn, "UTF8");
    exec("SET client_min_messages = warning");
    if (readOnly) {
        // Searching needs SELECT alone: nothing here is created or written.
        exec("SET default_transaction_read_only = on");
        checkReadable();
    } else {
        prepareForWriting();
    }
}

QByteArray PgIndexStore::splitPassword(const QByteArray &url, QByteArray *password)
{
    password->clear();
    const qsizetype scheme = url.indexOf("://");
    if (scheme < 0)
        return url;
    QByteArray out = url;
    // The user part ends at an '@' before the host: a password may hold '@', '/', '?' or '%' as
    // typed, unencoded, so the last '@' whose user part holds no option (?key=) is the one.
    const qsizetype from = scheme + 3;
    static const QRegularExpression anOption(QStringLiteral("[?&][A-Za-z_]+="));
    qsizetype at = out.size();
    while ((at = out.lastIndexOf('@', at - 1)) >= from)
        if (!QString::fromUtf8(out.mid(from, at - from)).contains(anOption))
            break;
    if (at >= from) {
        const qsizetype colon = out.indexOf(':', from);
        if (colon >= 0 && colon < at) {
            QByteArray typed = out.mid(colon + 1, at - colon - 1);
            // Percent-encoded as libpq wants it, or typed as it is.
            bool encoded = true;
            for (qsizetype i = 0; i < typed.size(); ++i)
                if (typed[i] == '%' && (i + 2 >= typed.size() || !isxdigit(uchar(typed[i + 1])) ||
                                        !isxdigit(uchar(typed[i + 2]))))
                    encoded = false;
            *password = encoded ? QByteArray::fromPercentEncoding(typed) : typed;
            out.remove(colon, at - colon);
        }
    }
    // password=... among the options: taken out the same way.
    const qsizetype options = out.indexOf('?', from);
    if (options >= 0) {
        QList<QByteArray> kept;
        for (const QByteArray &option : out.mid(options + 1).split('&')) {
            if (option.startsWith("password="))
                *password = QByteArray::fromPercentEncoding(option.mid(9));
            else
                kept << option;
        }
        out.truncate(options);
        if (!kept.isEmpty())
            out += '?' + kept.join('&');
    }
    return out;
}

QString PgIndexStore::blanked(QString message) const
{
    for (const QByteArray &secret : m_secrets)
        if (secret.size() >= 1)
            message.replace(QString::fromUtf8(secret), QStringLiteral("*****"));
    return message;
}

void PgIndexStore::checkReadable()
{
    const Result r =
        run("SELECT to_regclass('qrp_index') IS NOT NULL, to_regclass('qrp_files') IS NOT NULL", {});
    const bool marked = r.flag(0, 0), files = r.flag(0, 1);
    if (!marked && files)
        throw IndexError(
            QStringLiteral("%1 holds an index of an earlier version, or tables of another program "
                           "named like ours: the index is brought up to date by qrpconv index")
                .arg(m_where));
    if (!marked)
        throw IndexError(
            QStringLiteral("%1 holds no archive index (make one with qrpconv index)").arg(m_where));
    const Result v = run("SELECT version::text, words::text FROM qrp_index", {});
    if (v.rows() != 1)
        throw IndexError(QStringLiteral("%1: the index's mark is damaged").arg(m_where));
    const int version = v.bytes(0, 0).toInt();
    if (version > SchemaVersion)
        throw IndexError(QStringLiteral("%1 holds an index of a newer version of the program").arg(m_where));
    if (version < SchemaVersion || v.bytes(0, 1).toInt() != WordRuleVersion)
        throw IndexError(
            QStringLiteral("%1 holds an index of an earlier version: qrpconv index brings it up to date")
                .arg(m_where));
}

void PgIndexStore::prepareForWriting()
{
    exec("BEGIN");
    // Two first indexers of one database: the second waits here for the first one's tables.
    exec("SELECT pg_advisory_xact_lock(7310258730512)");
    const Result r = run("SELECT to_regclass('qrp_index') IS NOT NULL, to_regclass('qrp_files') IS NOT NULL,"
                         " to_regclass('qrp_pages') IS NOT NULL",
                         {});
    const bool marked = r.flag(0, 0);
    const bool files = r.flag(0, 1), pages = r.flag(0, 2);
    if (!marked && !files && !pages) {
        exec("CREATE TABLE qrp_files (id bigserial PRIMARY KEY, path bytea NOT NULL UNIQUE,"
             " size bigint NOT NULL, mtime bigint NOT NULL, inode bigint NOT NULL, complete boolean NOT NULL,"
             " made bigint NOT NULL DEFAULT 0)");
        // A page too large for one tsvector is kept in parts.
        exec("CREATE TABLE qrp_pages (file bigint NOT NULL REFERENCES qrp_files(id) ON DELETE CASCADE,"
             " page integer NOT NULL, part integer NOT NULL DEFAULT 0, body text NOT NULL,"
             " words tsvector NOT NULL, PRIMARY KEY (file, page, part))");
        exec("CREATE INDEX qrp_pages_words ON qrp_pages USING gin (words)");
        markIndex(WordRuleVersion);
    } else if (!marked) {
        // Tables of the name only ours had before the mark: ours when they are laid out as
        // ours were, column by column; anything else is another program's and stays as it is.
        const Result c =
            run("SELECT table_name || '.' || column_name || ' ' || data_type FROM"
                " information_schema.columns WHERE table_schema = current_schema()"
                " AND table_name IN ('qrp_files', 'qrp_pages') ORDER BY table_name, ordinal_position",
                {});
        QByteArrayList columns;
        for (int i = 0; i < c.rows(); ++i)
            columns << c.bytes(i, 0);
        const QByteArrayList earlier = {"qrp_files.id bigint",    "qrp_files.path bytea",
                                        "qrp_files.size bigint",  "qrp_files.mtime bigint",
                                        "qrp_files.inode bigint", "qrp_files.complete boolean",
                                        "qrp_pages.file bigint",  "qrp_pages.page integer",
                                        "qrp_pages.body text",    "qrp_pages.words tsvector"};
        if (columns != earlier)
            throw IndexError(
                QStringLiteral("%1 holds tables named qrp_files or qrp_pages that are not an archive "
                               "index: nothing in the database was changed")
                    .arg(m_where));
        exec("ALTER TABLE qrp_files ADD COLUMN made bigint NOT NULL DEFAULT 0");
        exec("ALTER TABLE qrp_pages ADD COLUMN part integer NOT NULL DEFAULT 0");
        exec("ALTER TABLE qrp_pages DROP CONSTRAINT qrp_pages_pkey, ADD PRIMARY KEY (file, page, part)");
        exec("CREATE INDEX IF NOT EXISTS qrp_pages_words ON qrp_pages USING gin (words)");
        // Its words' rule as the previous version noted it on the table ("qrpview words N"), if it did.
        const Result rule = run("SELECT coalesce(substring(obj_description('qrp_pages'::regclass, 'pg_class')"
                                " FROM '^qrpview words ([0-9]+)$'), '0')",
                                {});
        markIndex(rule.bytes(0, 0).toInt());
    }
    {
        const Result v = run("SELECT version::text, words::text FROM qrp_index", {});
        const int version = v.rows() == 1 ? v.bytes(0, 0).toInt() : 0;
        if (version > SchemaVersion)
            throw IndexError(
                QStringLiteral("%1 holds an index of a newer version of the program").arg(m_where));
        if (version != SchemaVersion)
            throw IndexError(QStringLiteral("%1: the index's mark is damaged").arg(m_where));
        if (v.bytes(0, 1).toInt() != WordRuleVersion) {
            // Words cut by another rule: every file is read again (searching goes on meanwhile).
            exec("UPDATE qrp_files SET complete = false");
            run("UPDATE qrp_index SET words = $1", {QByteArray::number(WordRuleVersion)});
        }
    }
    exec("COMMIT");
}

void PgIndexStore::markIndex(int wordRule)
{
    exec("CREATE TABLE qrp_index (version integer NOT NULL, words integer NOT NULL, made_by text NOT NULL)");
    exec("COMMENT ON TABLE qrp_index IS 'The archive index of the report viewer qrpview (qrpconv index)'");
    run("INSERT INTO qrp_index VALUES ($1, $2, 'qrpview')",
        {QByteArray::number(SchemaVersion), QByteArray::number(wordRule)});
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
        m_lastState = state ? QByteArray(state) : QByteArray();
        const QString reason = blanked(firstLine(PQerrorMessage(m_conn)));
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
    const Result r = run(
        "SELECT path, size::text, mtime::text, inode::text, complete::int::text, made::text FROM qrp_files",
        {});
    // Binary results: the text casts above keep the numbers readable as text bytes.
    for (int i = 0; i < r.rows(); ++i) {
        IndexedFile f;
        f.stamp.size = r.bytes(i, 1).toLongLong();
        f.stamp.mtimeNs = r.bytes(i, 2).toLongLong();
        f.stamp.inode = r.bytes(i, 3).toLongLong();
        f.complete = r.bytes(i, 4) == "1";
        f.made = r.bytes(i, 5).toLongLong();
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

namespace
{
// A word of a page as the index keeps it: folded, and its stem (marked) beside it.
struct Lexemes {
    std::string word, stem;
};

// The tsvector text of words [from, to) of a page, positions counted from the first.
QByteArray vectorText(const std::vector<Lexemes> &words, size_t from, size_t to)
{
    QMap<std::string, QList<int>> positions;
    int position = 0;
    for (size_t i = from; i < to; ++i) {
        position = std::min(position + 1, MaxPosition);
        // Each word, and its stem at the same place (as the SQLite tokenizer puts them).
        for (const std::string *lexeme : {&words[i].word, &words[i].stem}) {
            if (lexeme->empty())
                continue;
            QList<int> &list = positions[*lexeme];
            if (list.size() < 256 &&
                (list.isEmpty() || list.last() != position)) // PostgreSQL keeps 256 per word
                list.append(position);
        }
    }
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
} // namespace

QList<PgIndexStore::Part> PgIndexStore::partsOf(const QByteArray &utf8)
{
    struct Place {
        int start, end;
    };
    // Longer than PostgreSQL takes: its beginning, cut between characters.
    auto cut = [](std::string word) {
        if (word.size() > size_t(MaxWordBytes)) {
            size_t at = MaxWordBytes;
            while (at > 0 && (static_cast<unsigned char>(word[at]) & 0xC0) == 0x80)
                --at;
            word.resize(at);
        }
        return word;
    };
    std::vector<Lexemes> words;
    std::vector<Place> at;
    searchtokens::forEachWithStems(
        utf8.constData(), int(utf8.size()),
        [&](const std::string &w, int start, int end, const std::string &stem) {
            words.push_back({cut(w), stem.empty() ? std::string() : cut(searchtokens::StemMark + stem)});
            at.push_back({start, end});
            return true;
        });
    QList<Part> parts;
    const size_t n = words.size();
    for (size_t from = 0;;) {
        // As many words as positions and bytes allow.
        size_t to = from, bytes = 0;
        std::set<std::string_view> distinct;
        while (to < n && to - from < size_t(PartWords)) {
            const size_t more =
                (distinct.insert(words[to].word).second ? words[to].word.size() : 0) +
                (!words[to].stem.empty() && distinct.insert(words[to].stem).second ? words[to].stem.size()
                                                                                   : 0);
            if (bytes + more > size_t(PartWordBytes) && to > from)
                break;
            bytes += more;
            ++to;
        }
        const int begin = from == 0 ? 0 : at[from].start;
        const int end = to >= n ? int(utf8.size()) : at[to - 1].end;
        parts.append({utf8.mid(begin, end - begin), vectorText(words, from, to)});
        if (to >= n)
            break;
        from = std::max(from + 1, to > size_t(PartOverlap) ? to - size_t(PartOverlap) : 0);
    }
    return parts;
}

QByteArray PgIndexStore::vectorOf(const QString &text)
{
    const QList<Part> parts = partsOf(text.toUtf8());
    return parts.isEmpty() ? QByteArray() : parts.first().words;
}

IndexStore::PreparedPages PgIndexStore::preparePages(const QStringList &pages) const
{
    PreparedPages out;
    for (const PreparedPage &p : IndexStore::preparePages(pages)) {
        const QList<Part> parts = partsOf(p.utf8);
        for (int i = 0; i < parts.size(); ++i)
            out.push_back({p.page, parts[i].body, parts[i].words, i});
    }
    return out;
}

void PgIndexStore::putPrepared(const QByteArray &path, const IndexedFile &file, const PreparedPages &pages)
{
    const QList<QByteArray> stamp = {path,
                                     QByteArray::number(file.stamp.size),
                                     QByteArray::number(file.stamp.mtimeNs),
                                     QByteArray::number(file.stamp.inode),
                                     file.complete ? "true" : "false",
                                     QByteArray::number(file.made)};
    // One file's pages the database refuses cost that file only, not the batch.
    exec("SAVEPOINT file");
    try {
        const Result r =
            run("INSERT INTO qrp_files(path, size, mtime, inode, complete, made)"
                " VALUES($1, $2, $3, $4, $5, $6) ON CONFLICT (path) DO UPDATE"
                " SET size = $2, mtime = $3, inode = $4, complete = $5, made = $6 RETURNING id::text",
                stamp, {true});
        const QByteArray id = r.bytes(0, 0);
        run("DELETE FROM qrp_pages WHERE file = $1", {id});
        for (const PreparedPage &p : pages)
            run("INSERT INTO qrp_pages(file, page, part, body, words) VALUES($1, $2, $3, $4, $5::tsvector)",
                {id, QByteArray::number(p.page), QByteArray::number(p.part), p.utf8, p.kept});
    } catch (const IndexError &e) {
        const bool fileAtFault = m_lastState.startsWith("22") || m_lastState.startsWith("54");
        if (!fileAtFault || PQtransactionStatus(m_conn) != PQTRANS_INERROR)
            throw;
        exec("ROLLBACK TO SAVEPOINT file");
        exec("RELEASE SAVEPOINT file");
        throw IndexFileError(e.message().section(QStringLiteral(": "), 1));
    }
    exec("RELEASE SAVEPOINT file");
}

void PgIndexStore::removeFile(const QByteArray &path)
{
    run("DELETE FROM qrp_files WHERE path = $1", {path}, {true});
}

namespace
{
// Pages counted one by one past the answer at most: beyond, the total is "more than".
constexpr int CountedPages = 10000;

// Cover density (ts_rank_cd) costs about the square of the query's words on each page found:
// a long query (a pasted paragraph: 150 words took 6 s on 200 pages) is ranked by the
// frequency of its words (ts_rank) instead.
constexpr size_t LongQuery = 16;
QByteArray rankedFor(const char *sql, const searchquery::Query &q)
{
    QByteArray s(sql);
    if (q.fts5Terms.size() > LongQuery)
        s.replace("ts_rank_cd(", "ts_rank(");
    return s;
}

// The bounds of the paths below a folder (FOLDER/ up to FOLDER0: '0' follows '/'; every
// absolute path without one), and the dates: parameters $3 to $9 of the queries below.
void folderBounds(const QByteArray &under, const DateRange &dates, QList<QByteArray> *params,
                  QList<bool> *binary)
{
    QByteArray from = under.isEmpty() ? QByteArray("/") : under.endsWith('/') ? under : under + '/';
    QByteArray to = from;
    to[to.size() - 1] = '/' + 1;
    *params << from << to << (dates.byFileTime ? "true" : "false") << QByteArray::number(dates.reportFrom)
            << QByteArray::number(dates.reportTo) << QByteArray::number(dates.fileFrom * 1000000000)
            << QByteArray::number(dates.fileTo * 1000000000 + 999999999);
    *binary << true << true << false << false << false << false << false;
}

// A query of the files below a folder ("f.path < $4") limited to the dates too.
QByteArray withDates(const char *sql)
{
    return QByteArray(sql).replace("f.path < $4", "f.path < $4 AND CASE WHEN f.made <> 0 AND NOT $5::boolean"
                                                  " THEN f.made BETWEEN $6::bigint AND $7::bigint"
                                                  " ELSE f.mtime BETWEEN $8::bigint AND $9::bigint END");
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
    // The best `limit` matches ranked without their texts, which are read for those alone.
    const char *all =
        "SELECT f.path, t.page::text, p.body, t.file::text FROM (SELECT p.file, p.page, p.part,"
        " ts_rank_cd(p.words, $1::tsquery) AS rank FROM qrp_pages p WHERE p.words @@ $1::tsquery"
        " ORDER BY rank DESC, p.file, p.page LIMIT $2) t JOIN qrp_files f ON f.id = t.file"
        " JOIN qrp_pages p ON p.file = t.file AND p.page = t.page AND p.part = t.part"
        " ORDER BY t.rank DESC, f.path, t.page";
    const char *below =
        "SELECT f.path, t.page::text, p.body, t.file::text FROM (SELECT p.file, p.page, p.part,"
        " ts_rank_cd(p.words, $1::tsquery) AS rank FROM qrp_pages p JOIN qrp_files f"
        " ON f.id = p.file WHERE p.words @@ $1::tsquery AND f.path > $3 AND f.path < $4"
        " ORDER BY rank DESC, p.file, p.page LIMIT $2) t JOIN qrp_files f ON f.id = t.file"
        " JOIN qrp_pages p ON p.file = t.file AND p.page = t.page AND p.part = t.part"
        " ORDER BY t.rank DESC, f.path, t.page";
    QList<QByteArray> params = {parsed.tsquery.toUtf8(), QByteArray::number(limit)};
    QList<bool> binary = {false, false};
    const bool filtered = !under.isEmpty() || !m_dates.isAll();
    if (filtered)
        folderBounds(under, m_dates, &params, &binary);
    // A page kept in parts is listed once, by its best part: more rows are asked for while
    // parts of one page took the places of others.
    QVector<IndexHit> out;
    int rows = 0;
    for (qint64 asked = limit;; asked += limit) {
        params[1] = QByteArray::number(asked);
        const Result r =
            run(rankedFor(filtered ? withDates(below).constData() : all, parsed).constData(), params, binary);
        rows = r.rows();
        out.clear();
        QSet<QByteArray> seen;
        for (int i = 0; i < r.rows() && out.size() < limit; ++i) {
            const QByteArray key = r.bytes(i, 3) + ':' + r.bytes(i, 1);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            IndexHit h;
            h.path = r.bytes(i, 0);
            h.page = r.bytes(i, 1).toInt();
            h.snippet = searchtokens::snippet(r.bytes(i, 2), parsed.lit, &h.hitText);
            out.append(h);
        }
        if (out.size() >= limit || rows < asked)
            break;
    }
    if (total) {
        if (out.size() < limit) {
            total->pages = out.size(); // the answer holds them all
        } else {
            // Counted up to a bound past the answer: a word on every page is not counted to the end.
            const qint64 bound = qint64(limit) + CountedPages;
            params[1] = QByteArray::number(bound + 1);
            const Result c =
                run(!filtered ? "SELECT count(*)::text FROM (SELECT DISTINCT p.file, p.page FROM qrp_pages p"
                                " WHERE p.words @@ $1::tsquery LIMIT $2) m"
                              : withDates("SELECT count(*)::text FROM (SELECT DISTINCT p.file, p.page FROM"
                                          " qrp_pages p JOIN qrp_files f ON f.id = p.file WHERE p.words @@"
                                          " $1::tsquery AND f.path > $3 AND f.path < $4 LIMIT $2) m")
                                    .constData(),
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
        "WITH m AS (SELECT DISTINCT ON (p.file, p.page) p.file, p.page, p.part,"
        "  ts_rank_cd(p.words, $1::tsquery) AS r FROM qrp_pages p"
        "  WHERE p.words @@ $1::tsquery ORDER BY p.file, p.page, r DESC),"
        " b AS (SELECT DISTINCT ON (file) file, page, part, r, count(*) OVER (PARTITION BY file) AS n"
        "  FROM m ORDER BY file, r DESC, page)"
        " SELECT f.path, b.page::text, p.body, b.n::text, (count(*) OVER ())::text,"
        "  (sum(b.n) OVER ())::text FROM b JOIN qrp_files f ON f.id = b.file"
        "  JOIN qrp_pages p ON p.file = b.file AND p.page = b.page AND p.part = b.part"
        " ORDER BY b.r DESC, f.path LIMIT $2";
    const char *below =
        "WITH m AS (SELECT DISTINCT ON (p.file, p.page) p.file, p.page, p.part,"
        "  ts_rank_cd(p.words, $1::tsquery) AS r FROM qrp_pages p JOIN qrp_files f ON f.id = p.file"
        "  WHERE p.words @@ $1::tsquery AND f.path > $3 AND f.path < $4 ORDER BY p.file, p.page, r DESC),"
        " b AS (SELECT DISTINCT ON (file) file, page, part, r, count(*) OVER (PARTITION BY file) AS n"
        "  FROM m ORDER BY file, r DESC, page)"
        " SELECT f.path, b.page::text, p.body, b.n::text, (count(*) OVER ())::text,"
        "  (sum(b.n) OVER ())::text FROM b JOIN qrp_files f ON f.id = b.file"
        "  JOIN qrp_pages p ON p.file = b.file AND p.page = b.page AND p.part = b.part"
        " ORDER BY b.r DESC, f.path LIMIT $2";
    QList<QByteArray> params = {parsed.tsquery.toUtf8(), QByteArray::number(limit)};
    QList<bool> binary = {false, false};
    const bool filtered = !under.isEmpty() || !m_dates.isAll();
    if (filtered)
        folderBounds(under, m_dates, &params, &binary);
    const Result r =
        run(rankedFor(filtered ? withDates(below).constData() : all, parsed).constData(), params, binary);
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

void PgIndexStore::analyze()
{
    exec("ANALYZE qrp_files, qrp_pages");
}

qint64 PgIndexStore::pageCount()
{
    const Result r = run("SELECT count(DISTINCT (file, page))::text FROM qrp_pages", {});
    return r.bytes(0, 0).toLongLong();
}
