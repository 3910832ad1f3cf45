#include "Commands.h"

#include "export/ExportComponents.h"
#include "export/ExportFiles.h"
#include "export/ExportRun.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QTextStream>

namespace {
const char *const kFormats[] = {"xls", "rtf", "wmf", "emf", "txt", "csv", "html", "pdf"};
} // namespace

// export --format F [--encoding utf-8|cp1251] FILE... OUT
int cmdExport(const QStringList &args)
{
    QString formatName, encodingName;
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--format") || a == QLatin1String("--encoding")) {
            if (++i >= args.size())
                return usageError(QStringLiteral("export: %1 needs a value").arg(a));
            (a == QLatin1String("--format") ? formatName : encodingName) = args[i];
        } else if (a.startsWith(QLatin1String("--format="))) {
            formatName = a.mid(9);
        } else if (a.startsWith(QLatin1String("--encoding="))) {
            encodingName = a.mid(11);
        } else if (a.startsWith(QLatin1String("--")) && a.size() > 2) {
            return usageError(QStringLiteral("export: unknown option %1").arg(a));
        } else {
            files << a;
        }
    }
    QString format;
    for (const char *f : kFormats)
        if (formatName.compare(QLatin1String(f), Qt::CaseInsensitive) == 0)
            format = QLatin1String(f);
    if (format.isEmpty())
        return usageError(formatName.isEmpty() ? QStringLiteral("export: --format is required")
                                               : QStringLiteral("export: unknown format %1").arg(formatName));
    TextEncoding encoding = TextEncoding::Cp1251;
    if (!encodingName.isEmpty() && !textEncodingFromName(encodingName, &encoding))
        return usageError(QStringLiteral("export: --encoding takes utf-8 or cp1251"));
    if (files.size() < 2)
        return usageError(QStringLiteral("export needs at least one FILE and OUT"));
    const QString out = files.takeLast();

    // OUT is a folder for several inputs (made when missing) or when it is one already.
    const bool toFolder = files.size() > 1 || QFileInfo(out).isDir();
    if (toFolder && !QDir().mkpath(out))
        return failure(QStringLiteral("export: cannot create folder %1").arg(out));
    const QStringList targets =
        toFolder ? exportTargetsInFolder(files, out, exportFileSuffix(format)) : QStringList{out};

    // The host form's settings (CSV separator, WMF kind) as the viewer has them.
    QObject hostForm;
    createHostFormExportComponents(&hostForm);

    QTextStream err(stderr);
    int failures = 0;
    for (int i = 0; i < files.size(); ++i) {
        const FileExportOutcome outcome = exportReportFile(files[i], targets[i], format, encoding);
        for (const QString &message : outcome.messages)
            err << "qrpconv: " << files[i] << ": " << message << "\n";
        if (!outcome.ok)
            ++failures;
    }
    err.flush();
    return failures ? 1 : 0;
}
