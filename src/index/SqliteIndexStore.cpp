#include "SqliteIndexStore.h"
#include "SearchQuery.h"
#include "SearchTokens.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Ours by this mark ("QRPI"), whatever else a database holds; the layout by user_version.
constexpr int ApplicationId = 0x51525049;
// 3: the report's date beside each file; the word rule's version in the layout's number.
constexpr int SchemaVersion = 3 * 1000 + WordRuleVersion;
const char *const FilesTable =
    "CREATE TABLE files(id INTEGER PRIMARY KEY, path BLOB NOT NULL UNIQUE, size INTEGER NOT NULL,"
    " mtime INTEGER NOT NULL, inode INTEGER NOT NULL, complete INTEGER NOT NULL, made INTEGER NOT NULL)";
constexpr int PageBits = 20;
// zlib level of the kept page texts: level 1 costs a third of level 6's time for a few
// per cent more bytes.
constexpr int TextCompression = 1;
constexpr int WordsInMemory = 16 << 20; // bytes; the hashsize below

// The FTS5 tokenizer "qrpwords": searchtokens' words, offsets into the original text so
// that FTS5's own functions still see the page as written.
int tokCreate(void *, const char **, int, Fts5Tokenizer **out)
{
    static int instance;
    *out = reinterpret_cast<Fts5Tokenizer *>(&instance);
    return SQLITE_OK;
}
void tokDelete(Fts5Tokenizer *) {}
int tokTokenize(Fts5Tokenizer *, void *ctx, int flags, const char *text, int size,
                int (*token)(void *, int, const char *, int, int, int))
{
    int rc = SQLITE_OK;
    if (flags & FTS5_TOKENIZE_QUERY) {
        // A stem written by the query parser goes as it is; other query text is cut into words.
        if (size > 0 && text[0] == searchtokens::StemMark)
            return token(ctx, 0, text, size, 0, size);
        searchtokens::forEach(text, size, [&](const std::string &w, int start, int end) {
            rc = token(ctx, 0, w.data(), int(w.size()), start, end);
            return rc == SQLITE_OK;
        });
        return rc;
    }
    // A page: each word, and its stem at the same place.
    std::string marked;
    searchtokens::forEachWithStems(
        text, size, [&](const std::string &w, int start, int end, const std::string &stem) {
            rc = token(ctx, 0, w.data(), int(w.size()), start, end);
            if (rc == SQLITE_OK && !stem.empty()) {
                marked.assign(1, searchtokens::StemMark);
                marked += stem;
                rc = token(ctx, FTS5_TOKEN_COLOCATED, marked.data(), int(marked.size()), start, end);
            }
            return rc == SQLITE_OK;
        });
    return rc;
}

fts5_api *fts5Api(sqlite3 *db)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(st, 1, reinterpret_cast<void *>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(st);
    }
    sqlite3_finalize(st);
    return api;
}

} // namespace

// The page lengths (in words) FTS5 keeps for bm25, read in row order beside the matches: FTS5's
// own bm25 looks each one up by itself, which is most of the cost of a word found on every page.
struct IndexPageLengths {
    sqlite3_stmt *scan = nullptr; // SELECT id, sz FROM pages_docsize WHERE id >= ?1
    // Per phrase of the query, its one token when it has one; the pages holding it are
    // counted by the word list (vocab: SELECT doc FROM ... WHERE term = ?1).
    const std::vector<std::string> *terms = nullptr;
    sqlite3_stmt *vocab = nullptr;
    bool pagesOf(int phrase, sqlite3_int64 *count)
    {
        if (!terms || !vocab || phrase >= int(terms->size()) || (*terms)[size_t(phrase)].empty())
            return false;
        const std::string &t = (*terms)[size_t(phrase)];
        sqlite3_reset(vocab);
        sqlite3_bind_text(vocab, 1, t.data(), int(t.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(vocab);
        *count = rc == SQLITE_ROW ? sqlite3_column_int64(vocab, 0) : 0;
        sqlite3_reset(vocab);
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    }
    bool positioned = false, atEnd = true;
    sqlite3_int64 id = 0;
    int length = 0;

    void next()
    {
        atEnd = sqlite3_step(scan) != SQLITE_ROW;
        if (atEnd)
            return;
        id = sqlite3_column_int64(scan, 0);
        // One varint per column (one column), big end first, 7 bits a byte.
        const auto *p = static_cast<const unsigned char *>(sqlite3_column_blob(scan, 1));
        const int n = sqlite3_column_bytes(scan, 1);
        unsigned v = 0;
        length = -1;
        for (int i = 0; i < n && i < 5; ++i) {
            v = (v << 7) | (p[i] & 0x7F);
            if (!(p[i] & 0x80)) {
                length = int(v);
                break;
            }
        }
    }
    void seek(sqlite3_int64 row)
    {
        sqlite3_reset(scan);
        sqlite3_bind_int64(scan, 1, row);
        positioned = true;
        next();
    }
    // False when the row has no length here (FTS5 is then asked).
    bool lengthOf(sqlite3_int64 row, int *out)
    {
        // The next matches are usually a few rows further: step there, else seek.
        for (int i = 0; positioned && !atEnd && id < row && i < 16; ++i)
            next();
        if (!positioned || atEnd || id != row)
            seek(row);
        if (atEnd || id != row || length < 0)
            return false;
        *out = length;
        return true;
    }
    void done()
    {
        if (scan)
            sqlite3_reset(scan);
        positioned = false;
    }
};

namespace
{
int countRows(const Fts5ExtensionApi *, Fts5Context *, void *count)
{
    ++*static_cast<sqlite3_int64 *>(count);
    return SQLITE_OK;
}

// bm25 as FTS5 computes it (k1 1.2, b 0.75, the same operations in the same order, so the same
// scores and the same order of results), the page lengths from IndexPageLengths.
void rankFunction(const Fts5ExtensionApi *api, Fts5Context *fts, sqlite3_context *ctx, int, sqlite3_value **)
{
    constexpr double k1 = 1.2, b = 0.75;
    struct QueryData {
        double avgdl = 0;
        std::vector<double> idf, freq;
    };
    auto *data = static_cast<QueryData *>(api->xGetAuxdata(fts, 0));
    int rc = SQLITE_OK;
    if (!data) {
        auto fresh = std::make_unique<QueryData>();
        sqlite3_int64 rows = 0, tokens = 0;
        rc = api->xRowCount(fts, &rows);
        if (rc == SQLITE_OK)
            rc = api->xColumnTotalSize(fts, -1, &tokens);
        if (rc == SQLITE_OK)
            fresh->avgdl = double(tokens) / double(rows);
        const int phrases = api->xPhraseCount(fts);
        for (int i = 0; rc == SQLITE_OK && i < phrases; ++i) {
            sqlite3_int64 hits = 0;
            // A word's pages from the word list: walking them costs a word on every page
            // the whole index, for each such word of the query.
            if (!static_cast<IndexPageLengths *>(api->xUserData(fts))->pagesOf(i, &hits))
                rc = api->xQueryPhrase(fts, i, &hits, countRows);
            if (rc == SQLITE_OK) {
                double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
                if (idf <= 0.0)
                    idf = 1e-6;
                fresh->idf.push_back(idf);
            }
        }
        fresh->freq.resize(size_t(phrases));
        if (rc == SQLITE_OK) {
            data = fresh.release();
            rc = api->xSetAuxdata(fts, data, [](void *p) { delete static_cast<QueryData *>(p); });
        }
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    std::fill(data->freq.begin(), data->freq.end(), 0.0);
    int instances = 0;
    rc = api->xInstCount(fts, &instances);
    for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
        int phrase = 0, column = 0, offset = 0;
        rc = api->xInst(fts, i, &phrase, &column, &offset);
        if (rc == SQLITE_OK)
            data->freq[size_t(phrase)] += 1.0;
    }
    double D = 0.0;
    if (rc == SQLITE_OK) {
        int length = 0;
        auto *lengths = static_cast<IndexPageLengths *>(api->xUserData(fts));
        if (!lengths->lengthOf(api->xRowid(fts), &length))
            rc = api->xColumnSize(fts, -1, &length);
        D = double(length);
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    double score = 0.0;
    for (size_t i = 0; i < data->idf.size(); ++i)
        score += data->idf[i] *
                 ((data->freq[i] * (k1 + 1.0)) / (data->freq[i] + k1 * (1 - b + b * D / data->avgdl)));
    sqlite3_result_double(ctx, -1.0 * score);
}
} // namespace

// Resets a cached statement when the scope ends, so it never holds a read lock.
class SqliteIndexStore::Statement
{
public:
    Statement(sqlite3_stmt *st) : m_st(st) {}
    ~Statement()
    {
        sqlite3_reset(m_st);
        sqlite3_clear_bindings(m_st);
    }
    operator sqlite3_stmt *() const { return m_st; }

private:
    sqlite3_stmt *m_st;
};

SqliteIndexStore::SqliteIndexStore(const QString &path, bool readOnly) : m_path(path)
{
    if (readOnly && !QFileInfo::exists(path))
        throw IndexError(QStringLiteral("no index at %1 (make one with qrpconv index)").arg(path));
    if (!readOnly) {
        const QString dir = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(dir))
            throw IndexError(QStringLiteral("cannot create folder %1").arg(dir));
    }
    openDatabase(readOnly, false);
    Layout layout = recognise();
    if (readOnly && layout == Layout::Unreadable) {
        // A WAL index in a place this user cannot write (another user's, a read-only medium):
        // read it as the file stands.
        sqlite3_close(m_db);
        m_db = nullptr;
        openDatabase(true, true);
        layout = recognise();
    }
    switch (layout) {
    case Layout::Unreadable:
        fail(QStringLiteral("cannot read"));
    case Layout::Foreign:
        throw IndexError(
            QStringLiteral("%1 is not an archive index but another program's database: it was left as it is")
                .arg(path));
    case Layout::Newer:
        throw IndexError(QStringLiteral("%1 is an index of a newer version of the program").arg(path));
    case Layout::Empty:
        if (readOnly)
            throw IndexError(
                QStringLiteral("%1 is empty, not an archive index yet (make one with qrpconv index)")
                    .arg(path));
        break;
    case Layout::Earlier:
        if (readOnly)
            throw IndexError(
                QStringLiteral("%1 was made by an earlier version: run qrpconv index again").arg(path));
        break;
    case Layout::Current:
        break;
    }
    // Merging FTS5's segments reads back what was just written: a page cache that holds it.
    exec("PRAGMA cache_size=-32768");
    if (readOnly)
        return;
    if (layout != Layout::Current)
        create();
    exec("PRAGMA synchronous=NORMAL"); // with WAL: a crash loses at most the last batches, never the file
    // A batch's words are held in memory up to this size before FTS5 writes a segment: one
    // segment a batch rather than several, so fewer of them to merge later.
    sqlite3_stmt *st = nullptr;
    int hashSize = 0;
    if (sqlite3_prepare_v2(m_db, "SELECT v FROM pages_config WHERE k = 'hashsize'", -1, &st, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        hashSize = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    if (hashSize != WordsInMemory)
        exec("INSERT INTO pages(pages, rank) VALUES('hashsize', 16777216)");
}

void SqliteIndexStore::openDatabase(bool readOnly, bool immutable)
{
    QByteArray name = QFile::encodeName(m_path);
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (immutable) {
        // A URI, so that the flag can ride along; the path's own bytes escaped as URIs need.
        QByteArray uri = "file:";
        for (char c : QFileInfo(m_path).absoluteFilePath().toUtf8()) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (u == '%' || u == '?' || u == '#' || u < 0x21 || u >= 0x7F)
                uri += '%' + QByteArray::number(u, 16).rightJustified(2, '0');
            else
                uri += c;
        }
        name = uri + "?immutable=1";
        flags |= SQLITE_OPEN_URI;
    }
    if (sqlite3_open_v2(name.constData(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        fail(QStringLiteral("cannot open"));
    // Another indexer writing the same file: wait for its batch rather than fail.
    sqlite3_busy_timeout(m_db, 60000);
    sqlite3_extended_result_codes(m_db, 1);

    static fts5_tokenizer tokenizer = {tokCreate, tokDelete, tokTokenize};
    fts5_api *api = fts5Api(m_db);
    m_lengths = std::make_unique<IndexPageLengths>();
    if (!api || api->xCreateTokenizer(api, "qrpwords", nullptr, &tokenizer, nullptr) != SQLITE_OK ||
        api->xCreateFunction(api, "qrprank", m_lengths.get(), rankFunction, nullptr) != SQLITE_OK)
        fail(QStringLiteral("this SQLite has no full-text search (FTS5)"));
}

SqliteIndexStore::Layout SqliteIndexStore::recognise()
{
    sqlite3_stmt *st = nullptr;
    auto pragma = [&](const char *sql, int *out) {
        st = nullptr;
        const bool ok =
            sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW;
        if (ok)
            *out = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return ok;
    };
    int application = 0, version = 0;
    if (!pragma("PRAGMA application_id", &application) || !pragma("PRAGMA user_version", &version))
        return sqlite3_errcode(m_db) == SQLITE_NOTADB ? Layout::Foreign : Layout::Unreadable;
    QHash<QByteArray, QByteArray> objects; // name -> SQL
    if (sqlite3_prepare_v2(m_db, "SELECT name, sql FROM sqlite_master", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return sqlite3_errcode(m_db) == SQLITE_NOTADB ? Layout::Foreign : Layout::Unreadable;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        objects.insert(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)),
                       reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        return Layout::Unreadable;
    if (application == ApplicationId) {
        if (version > SchemaVersion)
            return Layout::Newer;
        return version == SchemaVersion && objects.value("files") == FilesTable ? Layout::Current
                                                                                : Layout::Earlier;
    }
    if (application != 0)
        return Layout::Foreign;
    if (objects.isEmpty() && version == 0)
        return Layout::Empty;
    // The layouts made before the database carried our application id, object by object.
    static const QByteArray files1 =
        "CREATE TABLE files(id INTEGER PRIMARY KEY, path BLOB NOT NULL UNIQUE, size INTEGER NOT NULL, "
        "mtime INTEGER NOT NULL, inode INTEGER NOT NULL, complete INTEGER NOT NULL)";
    static const QHash<QByteArray, QByteArray> earlier1 = {
        {"files", files1},
        {"sqlite_autoindex_files_1", {}},
        {"pages", "CREATE VIRTUAL TABLE pages USING fts5(body, tokenize='qrpwords')"},
        {"pages_data", "CREATE TABLE 'pages_data'(id INTEGER PRIMARY KEY, block BLOB)"},
        {"pages_idx", "CREATE TABLE 'pages_idx'(segid, term, pgno, PRIMARY KEY(segid, term)) WITHOUT ROWID"},
        {"pages_content", "CREATE TABLE 'pages_content'(id INTEGER PRIMARY KEY, c0)"},
        {"pages_docsize", "CREATE TABLE 'pages_docsize'(id INTEGER PRIMARY KEY, sz BLOB)"},
        {"pages_config", "CREATE TABLE 'pages_config'(k PRIMARY KEY, v) WITHOUT ROWID"},
    };
    QHash<QByteArray, QByteArray> earlier2 = earlier1;
    earlier2.remove("pages_content");
    earlier2["pages"] = "CREATE VIRTUAL TABLE pages USING fts5(body, tokenize='qrpwords', content='')";
    earlier2["texts"] = "CREATE TABLE texts(id INTEGER PRIMARY KEY, z BLOB NOT NULL)";
    if ((version == 1 && objects == earlier1) || ((version == 2 || version == 3) && objects == earlier2))
        return Layout::Earlier;
    return Layout::Foreign;
}

void SqliteIndexStore::create()
{
    exec("PRAGMA journal_mode=WAL");
    // Two first indexers of one new file: the second waits here for the first one's layout.
    exec("BEGIN IMMEDIATE");
    struct Rollback {
        sqlite3 *db;
        ~Rollback()
        {
            if (!sqlite3_get_autocommit(db))
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    } rollback{m_db};
    const Layout layout = recognise();
    if (layout == Layout::Current) {
        exec("COMMIT");
        return;
    }
    if (layout != Layout::Empty && layout != Layout::Earlier)
        throw IndexError(QStringLiteral("%1 changed while it was opened: it was left as it is").arg(m_path));
    // An index is a cache: an earlier layout of ours is dropped and the archive read again.
    exec("DROP TABLE IF EXISTS pages");
    exec("DROP TABLE IF EXISTS texts");
    exec("DROP TABLE IF EXISTS files");
    exec(FilesTable);
    // The words only (contentless FTS5); the page texts, for the snippets, compressed beside
    // them: the index stays near the size of the text.
    exec("CREATE VIRTUAL TABLE pages USING fts5(body, tokenize='qrpwords', content='')");
    exec("CREATE TABLE texts(id INTEGER PRIMARY KEY, z BLOB NOT NULL)");
    exec(QByteArray("PRAGMA application_id=" + QByteArray::number(ApplicationId)).constData());
    exec(QByteArray("PRAGMA user_version=" + QByteArray::number(SchemaVersion)).constData());
    exec("COMMIT");
}

SqliteIndexStore::~SqliteIndexStore()
{
    for (sqlite3_stmt *st : std::as_const(m_statements))
        sqlite3_finalize(st);
    if (m_db) {
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }
}

void SqliteIndexStore::fail(const QString &what)
{
    const QString reason = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
    throw IndexError(QStringLiteral("%1: %2: %3").arg(m_path, what, reason));
}

sqlite3_stmt *SqliteIndexStore::prepare(const char *sql)
{
    auto it = m_statements.constFind(sql);
    if (it != m_statements.constEnd())
        return *it;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        fail(QStringLiteral("cannot read the index"));
    m_statements.insert(sql, st);
    return st;
}

void SqliteIndexStore::exec(const char *sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(QStringLiteral("cannot write the index"));
}

QHash<QByteArray, IndexedFile> SqliteIndexStore::files()
{
    QHash<QByteArray, IndexedFile> out;
    Statement st = prepare("SELECT path, size, mtime, inode, complete, made FROM files");
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        IndexedFile f;
        f.stamp.size = sqlite3_column_int64(st, 1);
        f.stamp.mtimeNs = sqlite3_column_int64(st, 2);
        f.stamp.inode = sqlite3_column_int64(st, 3);
        f.complete = sqlite3_column_int(st, 4) != 0;
        f.made = sqlite3_column_int64(st, 5);
        out.insert(
            QByteArray(static_cast<const char *>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0)),
            f);
    }
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("cannot read the index"));
    return out;
}

void SqliteIndexStore::begin()
{
    exec("BEGIN IMMEDIATE");
}

void SqliteIndexStore::commit()
{
    exec("COMMIT");
}

void SqliteIndexStore::rollback()
{
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

qint64 SqliteIndexStore::fileId(const QByteArray &path)
{
    Statement st = prepare("SELECT id FROM files WHERE path = ?1");
    sqlite3_bind_blob(st, 1, path.constData(), int(path.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        return sqlite3_column_int64(st, 0);
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("cannot read the index"));
    return -1;
}

QByteArray SqliteIndexStore::textOf(sqlite3_stmt *st, int column)
{
    const QByteArray z = QByteArray::fromRawData(static_cast<const char *>(sqlite3_column_blob(st, column)),
                                                 sqlite3_column_bytes(st, column));
    return qUncompress(z);
}

void SqliteIndexStore::deletePages(qint64 id)
{
    // A contentless FTS5 table forgets a row when told the words it held.
    Statement texts = prepare("SELECT id, z FROM texts WHERE id BETWEEN ?1 AND ?2");
    sqlite3_bind_int64(texts, 1, id << PageBits);
    sqlite3_bind_int64(texts, 2, (id << PageBits) | MaxIndexedPages);
    Statement forget = prepare("INSERT INTO pages(pages, rowid, body) VALUES('delete', ?1, ?2)");
    int rc;
    while ((rc = sqlite3_step(texts)) == SQLITE_ROW) {
        const QByteArray utf8 = textOf(texts, 1);
        sqlite3_bind_int64(forget, 1, sqlite3_column_int64(texts, 0));
        sqlite3_bind_text(forget, 2, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
        if (sqlite3_step(forget) != SQLITE_DONE)
            fail(QStringLiteral("cannot write the index"));
        sqlite3_reset(forget);
    }
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("cannot read the index"));
    Statement drop = prepare("DELETE FROM texts WHERE id BETWEEN ?1 AND ?2");
    sqlite3_bind_int64(drop, 1, id << PageBits);
    sqlite3_bind_int64(drop, 2, (id << PageBits) | MaxIndexedPages);
    if (sqlite3_step(drop) != SQLITE_DONE)
        fail(QStringLiteral("cannot write the index"));
}

IndexStore::PreparedPages SqliteIndexStore::preparePages(const QStringList &pages) const
{
    PreparedPages out = IndexStore::preparePages(pages);
    for (PreparedPage &p : out)
        p.kept = qCompress(p.utf8, TextCompression);
    return out;
}

void SqliteIndexStore::putPrepared(const QByteArray &path, const IndexedFile &file,
                                   const PreparedPages &pages)
{
    qint64 id = fileId(path);
    if (id >= 0)
        deletePages(id);
    // ?1 the file: its id when known, else its path.
    Statement st = prepare(
        id >= 0
            ? "UPDATE files SET size = ?2, mtime = ?3, inode = ?4, complete = ?5, made = ?6 WHERE id = ?1"
            : "INSERT INTO files(path, size, mtime, inode, complete, made) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    if (id >= 0)
        sqlite3_bind_int64(st, 1, id);
    else
        sqlite3_bind_blob(st, 1, path.constData(), int(path.size()), SQLITE_STATIC);
    sqlite3_bind_int64(st, 2, file.stamp.size);
    sqlite3_bind_int64(st, 3, file.stamp.mtimeNs);
    sqlite3_bind_int64(st, 4, file.stamp.inode);
    sqlite3_bind_int(st, 5, file.complete);
    sqlite3_bind_int64(st, 6, file.made);
    if (sqlite3_step(st) != SQLITE_DONE)
        fail(QStringLiteral("cannot write the index"));
    if (id < 0)
        id = sqlite3_last_insert_rowid(m_db);
    Statement words = prepare("INSERT INTO pages(rowid, body) VALUES(?1, ?2)");
    Statement keep = prepare("INSERT INTO texts(id, z) VALUES(?1, ?2)");
    for (const PreparedPage &p : pages) {
        const qint64 row = (id << PageBits) | p.page;
        sqlite3_bind_int64(words, 1, row);
        sqlite3_bind_text(words, 2, p.utf8.constData(), int(p.utf8.size()), SQLITE_STATIC);
        sqlite3_bind_int64(keep, 1, row);
        sqlite3_bind_blob(keep, 2, p.kept.constData(), int(p.kept.size()), SQLITE_STATIC);
        if (sqlite3_step(words) != SQLITE_DONE || sqlite3_step(keep) != SQLITE_DONE)
            fail(QStringLiteral("cannot write the index"));
        sqlite3_reset(words);
        sqlite3_reset(keep);
    }
}

void SqliteIndexStore::removeFile(const QByteArray &path)
{
    const qint64 id = fileId(path);
    if (id < 0)
        return;
    deletePages(id);
    Statement st = prepare("DELETE FROM files WHERE id = ?1");
    sqlite3_bind_int64(st, 1, id);
    if (sqlite3_step(st) != SQLITE_DONE)
        fail(QStringLiteral("cannot write the index"));
}

namespace
{
// A match and its score; the smaller the better (bm25 negated), the earlier row among equals.
struct Ranked {
    double score;
    qint64 row;
    bool operator<(const Ranked &o) const { return score < o.score || (score == o.score && row < o.row); }
};

// The best `limit` of what is offered, kept in a max-heap: its top is the first to go.
class BestOf
{
public:
    explicit BestOf(int limit) : m_limit(size_t(limit)) { m_heap.reserve(std::min(m_limit, size_t(1024))); }
    void offer(const Ranked &r)
    {
        if (m_heap.size() < m_limit) {
            m_heap.push_back(r);
            std::push_heap(m_heap.begin(), m_heap.end());
        } else if (!m_heap.empty() && r < m_heap.front()) {
            std::pop_heap(m_heap.begin(), m_heap.end());
            m_heap.back() = r;
            std::push_heap(m_heap.begin(), m_heap.end());
        }
    }
    std::vector<Ranked> sorted()
    {
        std::sort_heap(m_heap.begin(), m_heap.end());
        return std::move(m_heap);
    }

private:
    size_t m_limit;
    std::vector<Ranked> m_heap;
};
} // namespace

// One read transaction: the hits and their texts from the same state of the index.
struct SqliteIndexStore::ReadTransaction {
    explicit ReadTransaction(SqliteIndexStore *store) : db(store->m_db), own(sqlite3_get_autocommit(db))
    {
        if (own)
            store->exec("BEGIN");
    }
    ~ReadTransaction()
    {
        if (own && !sqlite3_get_autocommit(db))
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3 *db;
    bool own;
};

bool SqliteIndexStore::matchesBelow(const searchquery::Query &query, const QByteArray &under,
                                    const std::function<void(qint64, double)> &each)
{
    // The files below the folder (FOLDER/ up to FOLDER0: '0' follows '/') and of the dates asked.
    QSet<qint64> inFolder;
    const bool filtered = !under.isEmpty() || !m_dates.isAll();
    if (filtered) {
        QByteArray from = under.isEmpty() ? QByteArray("/") : under.endsWith('/') ? under : under + '/';
        QByteArray to = from;
        to[to.size() - 1] = '/' + 1;
        Statement files = prepare("SELECT id FROM files WHERE path > ?1 AND path < ?2 AND CASE WHEN made <> 0"
                                  " AND ?3 = 0 THEN made BETWEEN ?4 AND ?5 ELSE mtime BETWEEN ?6 AND ?7 END");
        sqlite3_bind_blob(files, 1, from.constData(), int(from.size()), SQLITE_STATIC);
        sqlite3_bind_blob(files, 2, to.constData(), int(to.size()), SQLITE_STATIC);
        sqlite3_bind_int(files, 3, m_dates.byFileTime);
        sqlite3_bind_int64(files, 4, m_dates.reportFrom);
        sqlite3_bind_int64(files, 5, m_dates.reportTo);
        sqlite3_bind_int64(files, 6, m_dates.fileFrom * 1000000000);
        sqlite3_bind_int64(files, 7, m_dates.fileTo * 1000000000 + 999999999);
        int rc;
        while ((rc = sqlite3_step(files)) == SQLITE_ROW)
            inFolder.insert(sqlite3_column_int64(files, 0));
        if (rc != SQLITE_DONE)
            fail(QStringLiteral("cannot read the index"));
        if (inFolder.isEmpty())
            return false;
    }
    // Every match scored in row order, the callers keep the best: FTS5's ORDER BY rank sorts
    // all the matches, which for a word on every page costs more than scoring them.
    scoreMatches(
        query.fts5, false,
        [&](qint64 row, double score) {
            if (!filtered || inFolder.contains(row >> PageBits))
                each(row, score);
        },
        &query.fts5Terms);
    return true;
}

bool SqliteIndexStore::hitAt(qint64 row, const searchquery::Query &query, IndexHit *hit)
{
    Statement st = prepare("SELECT f.path, t.z FROM files f, texts t WHERE f.id = ?1 AND t.id = ?2");
    sqlite3_bind_int64(st, 1, row >> PageBits);
    sqlite3_bind_int64(st, 2, row);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW)
        fail(QStringLiteral("cannot read the index"));
    hit->path =
        QByteArray(static_cast<const char *>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
    hit->page = int(row & MaxIndexedPages);
    hit->snippet = searchtokens::snippet(textOf(st, 1), query.lit, &hit->hitText);
    return true;
}

QVector<IndexHit> SqliteIndexStore::search(const QString &query, int limit, const QByteArray &under,
                                           SearchTotal *total)
{
    const searchquery::Query parsed = searchquery::parse(query);
    if (total)
        *total = SearchTotal{};
    if (limit <= 0)
        return {};
    ReadTransaction read(this);
    BestOf best(limit);
    qint64 count = 0;
    matchesBelow(parsed, under, [&](qint64 row, double score) {
        ++count;
        best.offer(Ranked{score, row});
    });
    if (total)
        total->pages = count;
    // Path and text of the pages shown only.
    QVector<IndexHit> out;
    for (const Ranked &r : best.sorted()) {
        IndexHit h;
        if (hitAt(r.row, parsed, &h))
            out.append(h);
    }
    return out;
}

QVector<FileHit> SqliteIndexStore::searchFiles(const QString &query, int limit, const QByteArray &under,
                                               SearchTotal *total)
{
    const searchquery::Query parsed = searchquery::parse(query);
    if (total)
        *total = SearchTotal{};
    if (limit <= 0)
        return {};
    ReadTransaction read(this);
    struct PerFile {
        Ranked best{0, -1};
        qint64 pages = 0;
    };
    QHash<qint64, PerFile> files;
    qint64 count = 0;
    matchesBelow(parsed, under, [&](qint64 row, double score) {
        ++count;
        PerFile &f = files[row >> PageBits];
        const Ranked r{score, row};
        if (f.pages++ == 0 || r < f.best)
            f.best = r;
    });
    if (total) {
        total->pages = count;
        total->files = files.size();
    }
    BestOf best(limit);
    for (const PerFile &f : std::as_const(files))
        best.offer(f.best);
    QVector<FileHit> out;
    for (const Ranked &r : best.sorted()) {
        FileHit h;
        h.pages = files.value(r.row >> PageBits).pages;
        if (hitAt(r.row, parsed, &h.best))
            out.append(h);
    }
    return out;
}

void SqliteIndexStore::scoreMatches(const QString &query, bool fts5Bm25,
                                    const std::function<void(qint64, double)> &each,
                                    const std::vector<std::string> *terms)
{
    if (!m_lengths->scan)
        m_lengths->scan = prepare("SELECT id, sz FROM pages_docsize WHERE id >= ?1");
    if (terms && !m_lengths->vocab) {
        // A temporary table (the connection's own, nothing written to the index).
        exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp.qrp_vocab USING fts5vocab(main, pages, row)");
        m_lengths->vocab = prepare("SELECT doc FROM temp.qrp_vocab WHERE term = ?1");
    }
    m_lengths->terms = terms;
    struct Done {
        IndexPageLengths *lengths;
        ~Done()
        {
            lengths->done();
            lengths->terms = nullptr;
        }
    } done{m_lengths.get()};
    // The query text goes to FTS5 as a bound value: FTS5 parses it, SQLite never sees it as SQL.
    Statement st = prepare(fts5Bm25 ? "SELECT rowid, bm25(pages) FROM pages WHERE pages MATCH ?1"
                                    : "SELECT rowid, qrprank(pages) FROM pages WHERE pages MATCH ?1");
    const QByteArray q = query.toUtf8();
    sqlite3_bind_text(st, 1, q.constData(), int(q.size()), SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        each(sqlite3_column_int64(st, 0), sqlite3_column_double(st, 1));
    if (rc != SQLITE_DONE) {
        const QString reason = QString::fromUtf8(sqlite3_errmsg(m_db));
        // A query FTS5 cannot read is a plain error; corruption or I/O are faults of the index.
        if ((rc & 0xFF) == SQLITE_ERROR)
            throw QueryError(reason);
        throw IndexError(QStringLiteral("%1: cannot read the index: %2").arg(m_path, reason));
    }
}

std::vector<std::pair<qint64, double>> SqliteIndexStore::scores(const QString &query, bool fts5Bm25)
{
    std::vector<std::pair<qint64, double>> out;
    scoreMatches(query, fts5Bm25, [&](qint64 row, double score) { out.emplace_back(row, score); });
    return out;
}

std::vector<std::pair<qint64, double>> SqliteIndexStore::searchScores(const QString &query)
{
    const searchquery::Query parsed = searchquery::parse(query);
    std::vector<std::pair<qint64, double>> out;
    scoreMatches(
        parsed.fts5, false, [&](qint64 row, double score) { out.emplace_back(row, score); },
        &parsed.fts5Terms);
    return out;
}

void SqliteIndexStore::analyze()
{
    exec("PRAGMA optimize");
}

qint64 SqliteIndexStore::pageCount()
{
    Statement st = prepare("SELECT count(*) FROM texts");
    if (sqlite3_step(st) != SQLITE_ROW)
        fail(QStringLiteral("cannot read the index"));
    return sqlite3_column_int64(st, 0);
}
