#include "Commands.h"

#include "document/TQRPrinter.h"
#include "platform/Errors.h"
#include "platform/PrinterDevice.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <exception>

namespace {

bool parseRange(const QString &text, int &first, int &last)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{1,9})(?:-(\\d{1,9}))?$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    first = m.captured(1).toInt();
    last = m.captured(2).isEmpty() ? first : m.captured(2).toInt();
    return first >= 1 && last >= 1;
}

// The asked range cut to the report's pages, so that a range like 1-999999999 prints
// what exists instead of blank pages without end. False when none of it exists.
bool clampRange(int total, int *first, int *last)
{
    if (*first == 0)
        return total > 0;
    if (*first > total)
        return false;
    *last = std::min(*last, total);
    return *last >= *first;
}

int listPrinters()
{
    QtPrinterDevice printers;
    QTextStream out(stdout);
    for (const QString &name : printers.printers())
        out << name << "\n";
    return 0;
}

} // namespace

// print FILE [--printer NAME] [--pages A-B] [--copies N] [--output OUT.pdf] | --list-printers
int cmdPrint(const QStringList &args)
{
    QString file, printerName, output;
    int first = 0, last = 0, copies = 0;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        auto value = [&](QString &into) {
            if (i + 1 >= args.size())
                return false;
            into = args.at(++i);
            return true;
        };
        if (a == QLatin1String("--list-printers")) {
            return listPrinters();
        } else if (a == QLatin1String("--printer")) {
            if (!value(printerName))
                return usageError(QStringLiteral("print: --printer needs a name"));
        } else if (a == QLatin1String("--output")) {
            if (!value(output) || output.isEmpty())
                return usageError(QStringLiteral("print: --output needs a file name"));
        } else if (a == QLatin1String("--pages")) {
            QString range;
            if (!value(range) || !parseRange(range, first, last))
                return usageError(QStringLiteral("print: --pages takes A-B or A (page numbers from 1)"));
        } else if (a == QLatin1String("--copies")) {
            QString n;
            bool ok = false;
            if (value(n))
                copies = n.toInt(&ok);
            if (!ok || copies < 1 || copies > 9999)
                return usageError(QStringLiteral("print: --copies takes a number from 1 to 9999"));
        } else if (a.startsWith(QLatin1String("--"))) {
            return usageError(QStringLiteral("print: unknown option %1").arg(a));
        } else if (file.isEmpty()) {
            file = a;
        } else {
            return usageError(QStringLiteral("print: one report file only"));
        }
    }
    if (file.isEmpty())
        return usageError(QStringLiteral("print: no report file given"));
    if (!output.isEmpty() && !printerName.isEmpty() && printerName != QtPrinterDevice::pdfPrinterName())
        return usageError(QStringLiteral("print: --output writes through the \"%1\" printer only")
                              .arg(QtPrinterDevice::pdfPrinterName()));

    try {
        auto device = std::make_unique<QtPrinterDevice>();
        QtPrinterDevice *printer = device.get();
        TQRPrinter doc(std::move(device));
        if (!output.isEmpty())
            printerName = QtPrinterDevice::pdfPrinterName();
        if (!printerName.isEmpty()) {
            const int index = printer->indexOf(printerName);
            if (index < 0)
                return failure(QStringLiteral("print: no printer named \"%1\" (see --list-printers)").arg(printerName));
            doc.SetPrinterNumber(index);
        }
        if (!output.isEmpty())
            printer->setOutputFileName(QFileInfo(output).absoluteFilePath());

        doc.Load(file);
        doc.SetTitle(QFileInfo(file).completeBaseName());
        if (copies > 0)
            doc.SetCopies(copies);
        if (doc.PageTotal() == 0 && first == 0)
            return failure(QStringLiteral("print: %1 has no pages").arg(file));
        if (!clampRange(doc.PageTotal(), &first, &last))
            return failure(QStringLiteral("print: no pages in %1-%2 (%3 has %4)")
                               .arg(first).arg(last).arg(file).arg(doc.PageTotal()));
        doc.SetFirstPage(first);
        doc.SetLastPage(last);
        doc.Print();

        const int printed = first == 0 ? doc.PageTotal() : std::max(0, last - first + 1);
        QTextStream out(stdout);
        out << "printed " << printed << (printed == 1 ? " page" : " pages") << " to " << printer->printerName();
        if (printer->isPdfPrinter())
            out << ": " << printer->lastOutputFile();
        out << "\n";
        return 0;
    } catch (const std::exception &e) {
        return failure(QString::fromUtf8(e.what()));
    }
}
