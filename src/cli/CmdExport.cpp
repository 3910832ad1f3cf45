/*
 * Implements the export command, which converts report files to a format from exportFormats using
 * the same filters as the viewer's save dialog. The help text is built from the format table by
 * formatList, formatNames and wrapped. After the options are checked, collectInputs (and
 * markPageNameClashes for per-page formats) decide which inputs may be written without overwriting
 * another input's output. runBatch then loads each accepted report into a TQRPrinter and runs the
 * chosen filter on it through runExport. Any refused, failed or incomplete input makes the exit
 * status 1.
 */
#include "Batch.h"
#include "CommandLine.h"
#include "Commands.h"

#include "document/TQRPageList.h"
#include "document/TQRPrinter.h"
#include "export/ExportComponents.h"
#include "export/ExportFormats.h"
#include "export/ExportRun.h"
#include "platform/Errors.h"
#include "platform/NativePath.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QTextStream>

#include <exception>
#include <stdexcept>

namespace
{
// The formats as the help lists them: "xls, xlsx, rtf, wmf and emf (one file per
// page: ...), ..."; neighbours with the same note share it.
QString formatList()
{
    // Neighbouring formats with the same non-empty note are merged: a, b and c sharing a note give
    // "a, b and c (note)". Formats without a note always stand alone.
    QStringList items;
    const QList<ExportFormat> &formats = exportFormats();
    for (qsizetype i = 0; i < formats.size(); ++i) {
        const QString &note = formats[i].note;
        QStringList names{formats[i].name};
        while (!note.isEmpty() && i + 1 < formats.size() && formats[i + 1].note == note)
            names << formats[++i].name;
        // Two or more names read as "x, y and z"; a single name stands as it is.
        QString item = names.size() > 1 ? names.mid(0, names.size() - 1).join(QStringLiteral(", ")) +
                                              QStringLiteral(" and ") + names.last()
                                        : names.first();
        if (!note.isEmpty())
            item += QStringLiteral(" (%1)").arg(note);
        items << item;
    }
    return items.join(QStringLiteral(", "));
}

// "xls, xlsx, ... or pdf"
QString formatNames()
{
    QStringList names;
    for (const ExportFormat &f : exportFormats())
        names << f.name;
    // The last name is joined with "or": csv, txt, pdf give "csv, txt or pdf".
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// Lines of at most 86 characters, broken between words.
QString wrapped(const QString &paragraph)
{
    QString text, line;
    // Only spaces separate words. A line break inside the paragraph stays inside a word and counts
    // toward its length.
    for (const QString &word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Lines are filled greedily. A line of 80 characters plus a 6-letter word would reach 87,
        // so the word starts a new line. A word longer than 86 still gets a line of its own,
        // unbroken.
        if (!line.isEmpty() && line.size() + 1 + word.size() > 86) {
            text += line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    return text + line;
}

QString exportDescription()
{
    QString text =
        wrapped(QStringLiteral("Exports report files as the viewer's save dialog does. One FILE goes to "
                               "the file OUT; several, or a FOLDER, go into the folder OUT as "
                               "NAME.<format>. Formats: %1.")
                    .arg(formatList()));
    // Each format that has its own help adds it as a separate wrapped paragraph.
    for (const ExportFormat &f : exportFormats())
        if (!f.help.isEmpty())
            text += QLatin1Char('\n') + wrapped(f.help);
    return text + QStringLiteral("\nA report without pages writes nothing in any format (exit 1).");
}

int pageTotalOf(const QString &path)
{
    // A report that cannot be loaded counts as 0 pages, so it clashes with no other input here.
    try {
        TQRPageList store;
        store.LoadFromFile(path);
        return store.PageTotal();
    } catch (const std::exception &) {
        return 0; // fails with its own line when exported
    }
}

// One file per page, NAME + three-digit page number: a.qrp with 1,001 pages and
// a1.qrp both write a1001.emf. Only stems that differ by trailing digits can meet;
// for those the page totals decide, and the later input is refused.
void markPageNameClashes(QList<BatchInput> &inputs)
{
    // Holds the stems of the inputs still to be written when the check starts. Inputs already
    // refused by collectInputs or by an earlier error take no part in the check.
    QHash<QString, int> byStem;
    for (int i = 0; i < inputs.size(); ++i)
        if (inputs[i].error.isEmpty() && inputs[i].clash.isEmpty())
            byStem.insert(QDir::cleanPath(inputs[i].stem), i);
    QHash<int, int> totals;
    // Page totals are loaded only when needed and then cached, so only files whose stems could
    // meet are read, and each one at most once.
    const auto total = [&](int i) {
        if (!totals.contains(i))
            totals.insert(i, pageTotalOf(inputs[i].path));
        return totals.value(i);
    };
    for (int b = 0; b < inputs.size(); ++b) {
        if (!inputs[b].error.isEmpty() || !inputs[b].clash.isEmpty())
            continue;
        const QString stemB = QDir::cleanPath(inputs[b].stem);
        // Tries each split of B's stem into a prefix plus a trailing run of digits. For a12, cut 2
        // looks for the stem a1 and cut 1 looks for the stem a.
        for (qsizetype cut = stemB.size() - 1; cut >= 0 && stemB.at(cut).isDigit(); --cut) {
            const auto it = byStem.constFind(stemB.left(cut));
            if (it == byStem.constEnd())
                continue;
            const int a = *it;
            const QString digits = stemB.mid(cut); // B's pages are A's pages digits + NNN
            bool clash = false;
            // Page m of B is named B's stem plus m padded to three digits, and it clashes if A has
            // a page with that same name. Digits 1 and m 1 give rest 1001, a clash if A has 1001
            // pages. Digits 0 and m 1 give rest 0001 and n 1, but A's page 1 is named 001, so the
            // round-trip compare rejects it.
            for (int m = 1; m <= total(b) && !clash; ++m) {
                const QString rest = digits + QString::number(m).rightJustified(3, QLatin1Char('0'));
                const int n = rest.toInt();
                clash =
                    QString::number(n).rightJustified(3, QLatin1Char('0')) == rest && n >= 1 && n <= total(a);
            }
            if (clash) {
                // The input later in the list is refused, as in collectInputs. If that input is B,
                // it needs no further checks; if it is A, B goes on to meet other prefixes.
                const int later = std::max(a, b), earlier = std::min(a, b);
                inputs[later].clash = inputs[earlier].path;
                if (later == b)
                    break;
            }
        }
    }
}
} // namespace

int cmdExport(const QStringList &args)
{
    CommandLine cl(
        QStringLiteral("export"),
        QStringLiteral(
            "--format FORMAT [--layout page|table] [--encoding E] [-r] [--jobs N] FILE|FOLDER... OUT"),
        exportDescription());
    cl.addValueOption({QStringLiteral("f"), QStringLiteral("format")}, QStringLiteral("FORMAT"),
                      formatNames() + QLatin1Char('.'), QStringLiteral("export: --format needs a value"));
    cl.addValueOption({QStringLiteral("l"), QStringLiteral("layout")}, QStringLiteral("LAYOUT"),
                      QStringLiteral("csv and txt: page (default; each page's own grid) or table\n"
                                     "(the tables of xlsx: one column per report column)."),
                      QStringLiteral("export: --layout takes page or table"));
    cl.addValueOption({QStringLiteral("e"), QStringLiteral("encoding")}, QStringLiteral("ENCODING"),
                      QStringLiteral("Text of csv, txt and html: cp1251 (default) or utf-8."),
                      QStringLiteral("export: --encoding takes utf-8 or cp1251"));
    cl.addFlag({QStringLiteral("r"), QStringLiteral("recursive")},
               QStringLiteral("Also the report files in subfolders of each FOLDER."));
    cl.addValueOption({QStringLiteral("j"), QStringLiteral("jobs")}, QStringLiteral("N"),
                      QStringLiteral("Files converted at once (default: the number of cores)."),
                      QStringLiteral("export: --jobs takes a number from 1 to 256"));
    int code = 0;
    if (!cl.parse(args, &code))
        return code;
    const QString formatName = cl.value(QStringLiteral("format"));
    QStringList files = cl.positional();
    const ExportFormat *format = exportFormat(formatName);
    if (!format)
        return usageError(formatName.isEmpty() ? QStringLiteral("export: --format is required")
                                               : QStringLiteral("export: unknown format %1").arg(formatName));
    TextEncoding encoding = TextEncoding::Cp1251;
    if (cl.isSet(QStringLiteral("encoding")) &&
        !textEncodingFromName(cl.value(QStringLiteral("encoding")), &encoding))
        return usageError(QStringLiteral("export: --encoding takes utf-8 or cp1251"));
    bool tableLayout = false;
    if (cl.isSet(QStringLiteral("layout"))) {
        const QString layout = cl.value(QStringLiteral("layout")).toLower();
        if (layout != QLatin1String("page") && layout != QLatin1String("table"))
            return usageError(QStringLiteral("export: --layout takes page or table"));
        tableLayout = layout == QLatin1String("table");
        // Table layout exists only for formats that have a tableFilterClass. Asking for it with
        // any other format is a usage error rather than a silent page export.
        if (tableLayout && !format->tableFilterClass)
            return usageError(QStringLiteral("export: --layout table applies to csv, txt and xlsx"));
    }
    int jobs = 1;
    if (!parseJobs(cl, &jobs))
        return usageError(QStringLiteral("export: --jobs takes a number from 1 to 256"));
    if (files.size() < 2)
        return usageError(QStringLiteral("export needs at least one FILE and OUT"));
    // The last positional argument is always OUT, and every argument before it is an input.
    const QString out = files.takeLast();

    // OUT is a folder for several inputs or a folder of them (made when missing),
    // or when it is one already.
    bool toFolder = files.size() > 1 || nativeIsDir(out);
    // A FOLDER input also forces folder mode, even when it is the only input. Only a single plain
    // file going to a path that is not an existing folder writes OUT itself.
    for (const QString &f : files)
        toFolder = toFolder || nativeIsDir(f);
    if (toFolder && !nativeMkpath(out))
        return failure(QStringLiteral("export: cannot create folder %1").arg(displayPath(out)));
    const QString suffix = QLatin1Char('.') + format->suffix;
    QList<BatchInput> inputs = collectInputs(files, cl.isSet(QStringLiteral("r")), suffix);
    // The list is empty only when the given folders hold no report files and reach nothing
    // unreadable. Unreachable entries still count as inputs.
    if (inputs.isEmpty())
        return failure(QStringLiteral("export: no report files in %1").arg(files.join(QStringLiteral(", "))));
    if (format->perPage)
        markPageNameClashes(inputs);

    // The same components, library and filters as the viewer's save dialog.
    QObject hostForm;
    // hostForm lives on this frame until runBatch returns, so the components made under it exist
    // for the whole run.
    createHostFormExportComponents(&hostForm);
    const TQRExportFilterClass filterClass =
        tableLayout && format->tableFilterClass ? format->tableFilterClass : format->filterClass;

    const int failed = runBatch(int(inputs.size()), jobs, [&](int i, BatchOutput &log) {
        const BatchInput &in = inputs[i];
        // In folder mode the stem may carry subfolders from a recursive walk (sub/a). The target
        // then mirrors the input tree, and its folder is created per file just below.
        const QString target = toFolder ? QDir(out).filePath(in.stem + suffix) : out;
        // Errors and clashes found while collecting are reported here, in the order the workers
        // reach them, as failures that do not stop the run.
        if (!in.error.isEmpty()) {
            log.line(QStringLiteral("qrpconv: %1: %2").arg(displayPath(in.path), in.error));
            return false;
        }
        if (!in.clash.isEmpty()) {
            log.line(QStringLiteral("qrpconv: %1: not exported, %2 would overwrite the export of %3")
                         .arg(in.path, target, in.clash));
            return false;
        }
        try {
            if (toFolder && !nativeMkpath(nativeDirName(target)))
                throw EFCreateError(displayPath(nativeDirName(target)));
            TQRPrinter document;
            document.Load(in.path);
            // A new filter object is made for every input on every worker call, aimed at that
            // input's own target.
            const std::unique_ptr<TQRExportFilter> filter = filterClass(target);
            filter->Encoding = encoding;
            // Refuses, before writing, an output that is the report itself.
            const ExportResult result = runExport(document, *filter);
            for (const QString &notice : result.notices)
                log.line(QStringLiteral("qrpconv: %1: %2").arg(in.path, notice));
            // Pages left out are a failure a script must see.
            if (!result.unreadablePages.isEmpty() || !result.completed)
                return false;
        } catch (const std::exception &e) {
            log.line(QStringLiteral("qrpconv: %1: %2").arg(in.path, errorMessage(e)));
            return false;
        }
        return true;
    });
    // The exit status is 1 if any input failed, however many.
    return failed ? 1 : 0;
}
