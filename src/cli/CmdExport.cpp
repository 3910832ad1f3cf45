#include "Commands.h"

#include "document/TQRPrinter.h"
#include "export/ExportComponents.h"
#include "export/ExportRun.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QTextStream>

#include <exception>

namespace {
// The format names of the command and the library's extension for each.
struct Format {
    const char *name;
    const char *extension;   // the library entry's DefaultExtension
    bool enhanced;
};
const Format kFormats[] = {{"xls", "XLS", false}, {"rtf", "RTF", false}, {"wmf", "WMF", false},
                           {"emf", "WMF", true},  {"txt", "TXT", false}, {"csv", "CSV", false},
                           {"html", "HTM", false}};

QString outputSuffix(const Format &f)
{
    return f.enhanced ? QStringLiteral("emf") : QString::fromLatin1(f.extension).toLower();
}

// The library entry of the save dialog that writes this format.
const TQRExportFilterLibraryEntry *entryFor(const Format &f)
{
    if (!QRExportFilterLibrary)
        return nullptr;
    for (const TQRExportFilterLibraryEntry *e : QRExportFilterLibrary->Filters())
        if (e->DefaultExtension == QLatin1String(f.extension))
            return e;
    return nullptr;
}
} // namespace

int cmdExport(const QStringList &args)
{
    QString formatName;
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--format")) {
            if (++i >= args.size())
                return usageError(QStringLiteral("export: --format needs a value"));
            formatName = args[i];
        } else if (a.startsWith(QLatin1String("--format="))) {
            formatName = a.mid(9);
        } else if (a.startsWith(QLatin1String("--")) && a.size() > 2) {
            return usageError(QStringLiteral("export: unknown option %1").arg(a));
        } else {
            files << a;
        }
    }
    const Format *format = nullptr;
    for (const Format &f : kFormats)
        if (formatName.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0)
            format = &f;
    if (!format)
        return usageError(formatName.isEmpty() ? QStringLiteral("export: --format is required")
                                               : QStringLiteral("export: unknown format %1").arg(formatName));
    if (files.size() < 2)
        return usageError(QStringLiteral("export needs at least one FILE and OUT"));
    const QString out = files.takeLast();

    // OUT is a folder for several inputs (made when missing) or when it is one already.
    const bool toFolder = files.size() > 1 || QFileInfo(out).isDir();
    if (toFolder && !QDir().mkpath(out))
        return failure(QStringLiteral("export: cannot create folder %1").arg(out));

    // The same components, library and filters as the viewer's save dialog.
    QObject hostForm;
    createHostFormExportComponents(&hostForm);
    const TQRExportFilterLibraryEntry *entry = entryFor(*format);
    if (!entry)
        return failure(QStringLiteral("export: no filter registered for %1").arg(formatName));

    QTextStream err(stderr);
    int failures = 0;
    for (const QString &file : files) {
        const QString target = toFolder ? QDir(out).filePath(QFileInfo(file).completeBaseName()
                                                             + QLatin1Char('.') + outputSuffix(*format))
                                        : out;
        try {
            TQRPrinter document;
            document.Load(file);
            CurrentEnhanced = format->enhanced;
            const std::unique_ptr<TQRExportFilter> filter = entry->FilterClass(target);
            const ExportResult result = runExport(document, *filter);
            for (const QString &notice : result.notices)
                err << "qrpconv: " << file << ": " << notice << "\n";
        } catch (const std::exception &e) {
            err << "qrpconv: " << file << ": " << QString::fromUtf8(e.what()).simplified() << "\n";
            ++failures;
        }
    }
    err.flush();
    return failures ? 1 : 0;
}
