#include "Batch.h"
#include "CommandLine.h"
#include "Commands.h"

#include "index/ArchiveIndexer.h"
#include "index/IndexStore.h"
#include "platform/NativePath.h"

#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace
{
void addDbOption(CommandLine &cl, const QString &command)
{
    cl.addValueOption({QStringLiteral("db")}, QStringLiteral("FILE|URL"),
                      QStringLiteral("The index: an SQLite file (default %1) or a\n"
                                     "postgresql://[USER[:PASSWORD]@]HOST[:PORT]/DATABASE URL.")
                          .arg(IndexStore::defaultLocation()),
                      QStringLiteral("%1: --db needs a file or a URL").arg(command));
}

QString dbLocation(const CommandLine &cl)
{
    return cl.isSet(QStringLiteral("db")) ? cl.value(QStringLiteral("db")) : IndexStore::defaultLocation();
}

// A field of an output line: control characters (a tab or a line break in a file name
// would split the line) written as \xHH, everything else as it is.
QByteArray field(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out;
}
} // namespace

// index [--db FILE] [--jobs N] FOLDER|FILE...
int cmdIndex(const QStringList &args)
{
    CommandLine cl(
        QStringLiteral("index"), QStringLiteral("[--db FILE|URL] [--jobs N] FOLDER|FILE..."),
        QStringLiteral("Builds or brings up to date the full-text index of the report files in each\n"
                       "FOLDER (and its subfolders) and of each FILE, one entry per page. Files\n"
                       "unchanged since the last run (size, time, inode) are not read again; files\n"
                       "gone from a FOLDER leave the index. Search it with qrpconv search."));
    addDbOption(cl, QStringLiteral("index"));
    cl.addValueOption({QStringLiteral("j"), QStringLiteral("jobs")}, QStringLiteral("N"),
                      QStringLiteral("Files read at once (default: the number of cores)."),
                      QStringLiteral("index: --jobs takes a number from 1 to 256"));
    int code = 0;
    if (!cl.parse(args, &code))
        return code;
    int jobs = 1;
    if (!parseJobs(cl, &jobs))
        return usageError(QStringLiteral("index: --jobs takes a number from 1 to 256"));
    if (cl.positional().isEmpty())
        return usageError(QStringLiteral("index needs at least one FOLDER or FILE"));

    QList<QByteArray> inputs;
    for (const QString &p : cl.positional())
        inputs << nativePath(p);
    const bool terminal = stderrIsTerminal();
    bool progressShown = false;
    auto clearProgress = [&] {
        if (progressShown)
            std::fputs("\r\x1b[K", stderr);
        progressShown = false;
    };
    ArchiveIndexer indexer;
    indexer.jobs = jobs;
    indexer.onError = [&](const QString &message) {
        clearProgress();
        QTextStream(stderr) << "qrpconv: index: " << message << "\n";
    };
    indexer.onProgress = [&](const ArchiveIndexer::Progress &p) {
        if (!terminal)
            return;
        std::fprintf(stderr, "\rqrpconv: index: %d/%d files\x1b[K", p.filesRead, p.filesToRead);
        std::fflush(stderr);
        progressShown = true;
    };
    bool ok = false;
    try {
        const std::unique_ptr<IndexStore> store = IndexStore::open(dbLocation(cl), false);
        ok = indexer.update(*store, inputs);
    } catch (const IndexError &e) {
        clearProgress();
        return failure(QStringLiteral("index: %1").arg(e.message()));
    }
    clearProgress();
    const ArchiveIndexer::Progress &p = indexer.progress();
    QTextStream(stdout) << QStringLiteral("%1 files read (%2 pages), %3 unchanged, %4 removed, %5 failed\n")
                               .arg(p.filesRead)
                               .arg(p.pagesRead)
                               .arg(p.filesUnchanged)
                               .arg(p.filesRemoved)
                               .arg(p.failed);
    return ok ? 0 : 1;
}

// search [--db FILE] [--limit N] QUERY
int cmdSearch(const QStringList &args)
{
    CommandLine cl(
        QStringLiteral("search"), QStringLiteral("[--db FILE|URL] [--limit N] QUERY"),
        QStringLiteral("Prints the pages of the index that match QUERY, best first, one line each:\n"
                       "PATH<TAB>PAGE<TAB>SNIPPET, the hit in the snippet in [brackets]. QUERY is\n"
                       "words (all of them on the page), \"a phrase\", a prefix (Вас*), AND, OR, NOT\n"
                       "and parentheses. Case does not matter, nor ё against е; a number is found as\n"
                       "written: \"1 234,56\". Several words on the command line make one query."));
    addDbOption(cl, QStringLiteral("search"));
    cl.addValueOption({QStringLiteral("n"), QStringLiteral("limit")}, QStringLiteral("N"),
                      QStringLiteral("At most N pages (default 100)."),
                      QStringLiteral("search: --limit takes a number from 1 to 1000000"));
    int code = 0;
    if (!cl.parse(args, &code))
        return code;
    int limit = 100;
    if (cl.isSet(QStringLiteral("limit"))) {
        bool ok = false;
        limit = cl.value(QStringLiteral("limit")).toInt(&ok);
        if (!ok || limit < 1 || limit > 1000000)
            return usageError(QStringLiteral("search: --limit takes a number from 1 to 1000000"));
    }
    const QString query = cl.positional().join(QLatin1Char(' '));
    if (query.trimmed().isEmpty())
        return usageError(QStringLiteral("search needs a QUERY"));
    QVector<IndexHit> hits;
    try {
        const std::unique_ptr<IndexStore> store = IndexStore::open(dbLocation(cl), true);
        hits = store->search(query, limit);
    } catch (const QueryError &e) {
        QTextStream(stderr) << "qrpconv: search: cannot read the query: " << e.message().simplified() << "\n";
        return 2;
    } catch (const IndexError &e) {
        return failure(QStringLiteral("search: %1").arg(e.message()));
    }
    QByteArray out;
    for (const IndexHit &h : hits) {
        QString snippet = h.snippet;
        snippet.replace(QChar(0x02), QLatin1Char('[')).replace(QChar(0x03), QLatin1Char(']'));
        out += field(h.path) + '\t' + QByteArray::number(h.page) + '\t' + field(snippet.toUtf8()) + '\n';
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0
                                                            : failure(QStringLiteral("search: cannot write"));
}
