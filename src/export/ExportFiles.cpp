/*
 * Supplies the file side of script export: output suffixes, target names in a folder that do not
 * collide, and one load-and-export that turns each caught error into an outcome instead of an
 * exception.
 */
#include "export/ExportFiles.h"
#include "export/ExportRun.h"
#include "export/PdfExport.h"

#include "document/TQRPrinter.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

QString exportFileSuffix(const QString &format)
{
    const QString f = format.toLower();
    // Only html and htm map to htm; any other name comes back lower-cased, known or not.
    if (f == QLatin1String("html") || f == QLatin1String("htm"))
        return QStringLiteral("htm");
    return f;
}

QStringList exportTargetsInFolder(const QStringList &inputs, const QString &folder,
                                  const QString &suffix)
{
    // Two inputs with one base name (a/report.qrp, b/report.qrp, report.qr) must not
    // write the same file: later ones get " (2)", " (3)" ...
    QStringList targets;
    QSet<QString> taken;
    const QDir dir(folder);
    for (const QString &input : inputs) {
        const QString base = QFileInfo(input).completeBaseName();
        QString name = base + QLatin1Char('.') + suffix;
        // Names are compared lower-cased and only within this list, not against files already in
        // the folder. For example, a/report.qrp and b/Report.qrp with suffix pdf give report.pdf
        // and Report (2).pdf.
        for (int n = 2; taken.contains(name.toLower()); ++n)
            name = QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(suffix);
        taken.insert(name.toLower());
        targets << dir.filePath(name);
    }
    return targets;
}

FileExportOutcome exportReportFile(const QString &input, const QString &target, const QString &format,
                                   TextEncoding encoding)
{
    FileExportOutcome outcome;
    try {
        TQRPrinter document;
        document.Load(input);
        const std::unique_ptr<TQRExportFilter> filter = createFilterForFormat(format, target, encoding);
        if (!filter)
            throw EAppError(QStringLiteral("unknown format %1").arg(format));
        const ExportResult result = runExport(document, *filter);
        outcome.messages = result.notices;
        outcome.unreadablePages = result.unreadablePages;
        // What could not be read is missing from the output: a script must notice.
        outcome.ok = result.completed && result.unreadablePages.isEmpty();
    } catch (const std::exception &e) {
        // simplified() folds the message into one line, as the messages list expects.
        outcome.messages << QString::fromUtf8(e.what()).simplified();
        outcome.ok = false;
    }
    return outcome;
}
