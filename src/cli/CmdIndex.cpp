/*
 * Implements the index and search commands over the full-text index kept by IndexStore. cmdIndex
 * passes the given paths, as native bytes, to ArchiveIndexer::update. It shows a progress counter
 * on a terminal, which error lines wipe before printing, and then prints the run's totals to
 * stdout. cmdSearch turns --in, --since, --until, --date and --limit into arguments for
 * IndexStore::search or searchFiles. It writes one tab-separated line per hit to stdout, with
 * paths escaped by field, and puts the count found on stderr.
 */
#include "Batch.h"
#include "CommandLine.h"
#include "Commands.h"

#include "index/ArchiveIndexer.h"
#include "index/IndexStore.h"
#include "platform/FileStamp.h"
#include "platform/NativePath.h"
#include "platform/PrintableText.h"

#include <QDateTime>
#include <QFile>
#include <QTextStream>
#include <QUtf8StringView>

#include <cstdio>

namespace
{
// Both commands get the same --db option; only the command name in its error message differs.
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
    // Without --db the default location is used, the same path the help text shows.
    return cl.isSet(QStringLiteral("db")) ? cl.value(QStringLiteral("db")) : IndexStore::defaultLocation();
}

// A field of an output line: control characters (a tab or a line break in a file name
// would split the line, an escape would drive the terminal) written as \xHH: C0, DEL, and
// C1 where the bytes are UTF-8 (C2 80..9F); U+2028/9 as \u2028/9. Other bytes stay as they
// are: a name in another code page keeps its bytes.
QByteArray field(const QByteArray &bytes)
{
    // The output reserves the input's size, since most names pass through byte for byte.
    QByteArray out;
    out.reserve(bytes.size());
    // C2 80..9F is a C1 control only in a UTF-8 name; in a cp1251 one it is two letters.
    const bool utf8 = QUtf8StringView(bytes).isValidUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char u = static_cast<unsigned char>(bytes[i]);
        const unsigned char next = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        if (u < 0x20 || u == 0x7F) {
            // Trace: a tab (0x09) becomes \x09 and DEL becomes \x7f, always two lowercase hex
            // digits.
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        } else if (utf8 && u == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // next is at least 0x80, so it already has two hex digits. C2 85 in a UTF-8 name
            // becomes \x85, and both bytes are consumed.
            out += "\\x" + QByteArray::number(next, 16);
            ++i;
        } else if (utf8 && u == 0xE2 && next == 0x80 && i + 2 < bytes.size() &&
                   (static_cast<unsigned char>(bytes[i + 2]) & 0xFE) == 0xA8) {
            // The mask on the third byte matches both A8 and A9: E2 80 A8 is U+2028 and E2 80 A9
            // is U+2029. All three bytes become one escape.
            out += bytes[i + 2] == char(0xA8) ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            // Every other byte is copied untouched, including the bytes of a name that is not
            // valid UTF-8.
            out += bytes[i];
        }
    }
    return out;
}

// "52000 pages", "more than 10100 pages"
QString counted(const SearchTotal &t)
{
    // pages 1 gives "1 page" and 52000 gives "52000 pages". When atLeast is set the count is only
    // a lower bound, and the text says "more than".
    return (t.atLeast ? QStringLiteral("more than %1 pages") : QStringLiteral("%1 page%2"))
        .arg(t.pages)
        .arg(t.pages == 1 ? QString() : QStringLiteral("s"));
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

    // The paths go to the indexer as native bytes, not as QStrings.
    QList<QByteArray> inputs;
    for (const QString &p : cl.positional())
        inputs << nativePath(p);
    const bool terminal = stderrIsTerminal();
    bool progressShown = false;
    // The counter sits on the current stderr line with no newline after it. Anything else written
    // to stderr must erase it first, or it would be appended to the counter.
    auto clearProgress = [&] {
        if (progressShown)
            std::fputs("\r\x1b[K", stderr);
        progressShown = false;
    };
    ArchiveIndexer indexer;
    indexer.jobs = jobs;
    // Each error clears the counter and takes a full line; the next progress call redraws the
    // counter below it.
    indexer.onError = [&](const QString &message) {
        clearProgress();
        QTextStream(stderr) << "qrpconv: index: " << message << "\n";
    };
    indexer.onProgress = [&](const ArchiveIndexer::Progress &p) {
        if (!terminal)
            return;
        // \r and ESC[K redraw the counter in place, erasing any longer leftovers.
        std::fprintf(stderr, "\rqrpconv: index: %d/%d files\x1b[K", p.filesRead, p.filesToRead);
        std::fflush(stderr);
        progressShown = true;
    };
    bool ok = false;
    try {
        const std::unique_ptr<IndexStore> store = IndexStore::open(dbLocation(cl), false);
        // A false result from update sets exit status 1 but still prints the totals. Only an
        // IndexError stops before them.
        ok = indexer.update(*store, inputs);
    } catch (const IndexError &e) {
        clearProgress();
        return failure(QStringLiteral("index: %1").arg(e.message()));
    }
    // The counter is erased so that the summary on stdout and the shell prompt start on clean
    // lines.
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

// search [--db FILE] [--limit N] [--files] QUERY
int cmdSearch(const QStringList &args)
{
    CommandLine cl(
        QStringLiteral("search"),
        QStringLiteral(
            "[--db FILE|URL] [--limit N] [--files] [--in FOLDER] [--since DATE] [--until DATE] QUERY"),
        QStringLiteral("Prints the pages of the index that match QUERY, best first, one line each:\n"
                       "PATH<TAB>PAGE<TAB>SNIPPET, what matched in the snippet in [brackets], \" · \"\n"
                       "between pieces that stand apart on the page; the number found goes to stderr.\n"
                       "QUERY is words (all of them on the page), \"a phrase\", a prefix (Вас*), AND, OR,\n"
                       "NOT (гайка NOT шайба) and parentheses. A word finds its other forms (гайка:\n"
                       "гайки, гайкой); in quotes (\"гайки\") only the form written. Words joined by\n"
                       "hyphens, slashes or dots (Санкт-Петербург, СА-10273) are a phrase. Case does not\n"
                       "matter, nor ё against е. Several words on the command line make one query."));
    addDbOption(cl, QStringLiteral("search"));
    cl.addValueOption({QStringLiteral("n"), QStringLiteral("limit")}, QStringLiteral("N"),
                      QStringLiteral("At most N pages, or N reports with --files (default 100)."),
                      QStringLiteral("search: --limit takes a number from 1 to 1000000"));
    cl.addFlag({QStringLiteral("files")},
               QStringLiteral("One line per report: PATH<TAB>BEST PAGE<TAB>PAGES FOUND<TAB>SNIPPET."));
    cl.addValueOption({QStringLiteral("in")}, QStringLiteral("FOLDER"),
                      QStringLiteral("Only the reports below FOLDER."),
                      QStringLiteral("search: --in needs a FOLDER"));
    cl.addValueOption({QStringLiteral("since")}, QStringLiteral("DATE"),
                      QStringLiteral("Only reports made on DATE (YYYY-MM-DD) or later: the date the report\n"
                                     "carries, or the file's time when it carries none (see --date)."),
                      QStringLiteral("search: --since takes a date as YYYY-MM-DD"));
    cl.addValueOption({QStringLiteral("until")}, QStringLiteral("DATE"),
                      QStringLiteral("Only reports made on DATE (YYYY-MM-DD) or earlier."),
                      QStringLiteral("search: --until takes a date as YYYY-MM-DD"));
    cl.addValueOption({QStringLiteral("date")}, QStringLiteral("report|file"),
                      QStringLiteral("What --since and --until look at: the report's own date (default)\n"
                                     "or the file's modification time."),
                      QStringLiteral("search: --date is report or file"));
    int code = 0;
    if (!cl.parse(args, &code))
        return code;
    QByteArray under;
    if (cl.isSet(QStringLiteral("in"))) {
        // The index keeps real paths: the folder by its real path where this machine has it.
        under = absolutePathBytes(nativePath(cl.value(QStringLiteral("in"))));
        if (const QByteArray real = canonicalPathBytes(under); !real.isEmpty())
            under = real;
    }
    DateRange dates;
    // --since becomes the first second of its day and --until the last (23:59:59), so both days
    // are included.
    for (const char *option : {"since", "until"}) {
        const QString name = QString::fromLatin1(option);
        if (!cl.isSet(name))
            continue;
        const QDate day = QDate::fromString(cl.value(name), Qt::ISODate);
        if (!day.isValid())
            return usageError(QStringLiteral("search: --%1 takes a date as YYYY-MM-DD").arg(name));
        // Report dates are local times counted as UTC; file times true seconds.
        const QTime at = name == QLatin1String("since") ? QTime(0, 0) : QTime(23, 59, 59);
        // Each bound is kept twice: the report bound reads the wall-clock time as UTC, and the
        // file bound reads it as this machine's local time. --date picks which pair applies.
        const qint64 report = QDateTime(day, at, Qt::UTC).toSecsSinceEpoch();
        const qint64 file = QDateTime(day, at, Qt::LocalTime).toSecsSinceEpoch();
        if (name == QLatin1String("since")) {
            dates.reportFrom = report;
            dates.fileFrom = file;
        } else {
            dates.reportTo = report;
            dates.fileTo = file;
        }
    }
    if (cl.isSet(QStringLiteral("date"))) {
        const QString by = cl.value(QStringLiteral("date"));
        if (by != QLatin1String("report") && by != QLatin1String("file"))
            return usageError(QStringLiteral("search: --date is report or file"));
        dates.byFileTime = by == QLatin1String("file");
    }
    int limit = 100;
    if (cl.isSet(QStringLiteral("limit"))) {
        bool ok = false;
        // Anything that is not a whole number from 1 to 1000000 is refused, including an empty
        // value.
        limit = cl.value(QStringLiteral("limit")).toInt(&ok);
        if (!ok || limit < 1 || limit > 1000000)
            return usageError(QStringLiteral("search: --limit takes a number from 1 to 1000000"));
    }
    const bool byFile = cl.isSet(QStringLiteral("files"));
    // Words the shell split apart are joined again with single spaces into one query.
    const QString query = cl.positional().join(QLatin1Char(' '));
    // A query of only spaces is refused before the index is opened.
    if (query.trimmed().isEmpty())
        return usageError(QStringLiteral("search needs a QUERY"));
    QVector<IndexHit> hits;
    QVector<FileHit> files;
    SearchTotal total;
    try {
        const std::unique_ptr<IndexStore> store = IndexStore::open(dbLocation(cl), true);
        store->setDateRange(dates);
        if (byFile)
            files = store->searchFiles(query, limit, under, &total);
        else
            hits = store->search(query, limit, under, &total);
    } catch (const QueryError &e) {
        // A query that cannot be parsed exits with 2, as a usage error does. Its text is made
        // printable first, and index errors exit through failure instead.
        QTextStream(stderr) << "qrpconv: search: cannot read the query: " << printableText(e.message())
                            << "\n";
        return 2;
    } catch (const IndexError &e) {
        return failure(QStringLiteral("search: %1").arg(e.message()));
    }
    // The index marks matches with 0x02 and 0x03, which become the [brackets] of the output. The
    // snippet then goes through printableText so it stays on one line.
    auto snippetField = [](QString snippet) {
        snippet.replace(QChar(0x02), QLatin1Char('[')).replace(QChar(0x03), QLatin1Char(']'));
        return printableText(snippet).toUtf8();
    };
    QByteArray out;
    // Paths go out as their stored bytes, escaped by field but not recoded, so a script gets the
    // exact file name.
    for (const IndexHit &h : hits)
        out += field(h.path) + '\t' + QByteArray::number(h.page) + '\t' + snippetField(h.snippet) + '\n';
    for (const FileHit &f : files)
        out += field(f.best.path) + '\t' + QByteArray::number(f.best.page) + '\t' +
               QByteArray::number(f.pages) + '\t' + snippetField(f.best.snippet) + '\n';
    // The whole result is written in one call and checked once, so a failed write ends with
    // failure instead of exit 0.
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return failure(QStringLiteral("search: cannot write"));
    // The total, where a person reads it and a script reading the lines does not.
    QString summary = byFile ? QStringLiteral("%1 in %2 report%3")
                                   .arg(counted(total))
                                   .arg(total.files)
                                   .arg(total.files == 1 ? QString() : QStringLiteral("s"))
                             : counted(total);
    const qsizetype shown = byFile ? files.size() : hits.size();
    const qint64 all = byFile ? total.files : total.pages;
    // Trace: 52000 pages found with the default limit of 100 prints "52000 pages, the best 100
    // shown". When atLeast is set, the note appears even if every hit found was shown.
    if (shown < all || total.atLeast)
        summary += QStringLiteral(", the best %1 shown").arg(shown);
    QTextStream(stderr) << "qrpconv: search: " << summary << "\n";
    return 0;
}
