/*
 * Implements the print command: it prints a report on a system printer, writes it to a PDF file
 * through the PDF printer with --output, or lists the printers. Options are checked first. The
 * printer support is loaded from a plugin library only when a real printer is needed. A TQRPrinter
 * owning a QtPrinterDevice then loads the report, takes the printer, copies and page range, and
 * prints. The page range is cut to the report's page count before printing. A one-line summary
 * goes to standard output, or to standard error when the PDF itself is on standard output.
 */
#include "CommandLine.h"
#include "Commands.h"

#include "document/TQRPrinter.h"
#include "export/ExportRun.h"
#include "platform/Errors.h"
#include "platform/FileIdentity.h"
#include "platform/PrinterDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QTextStream>

#include <exception>

namespace
{

// The asked range cut to the report's pages, so that a range like 1-999999999 prints
// what exists instead of blank pages without end. False when none of it exists.
bool clampRange(int total, int *first, int *last)
{
    // A first page of 0 means no range was asked, which is the whole report and needs at least one
    // page. Example: with total 5, asked 3-999999999 becomes 3-5, and asked 7-9 fails.
    if (*first == 0)
        return total > 0;
    if (*first > total)
        return false;
    *last = std::min(*last, total);
    return *last >= *first;
}

#ifndef QRP_PLUGIN_DIR_FROM_BIN
// The plugin folder is relative to the executable's folder, so a bin folder next to lib/qrpview
// finds it; a build can define another path.
#define QRP_PLUGIN_DIR_FROM_BIN "../lib/qrpview"
#endif

// The print service's printers come from a library loaded now: qrpconv's other commands
// never load the print support (nor the widget libraries it needs). False with a message.
bool loadSystemPrinters()
{
    // Loading is skipped once system printers are installed, so the plugin is resolved only while
    // none are.
    if (systemPrintersInstalled())
        return true;
    const QString file = QDir(QCoreApplication::applicationDirPath())
                             .absoluteFilePath(QStringLiteral(QRP_PLUGIN_DIR_FROM_BIN "/qrpprint.so"));
    // QLibrary's destructor does not unload the library, so the factory resolved from it stays
    // callable after this function returns.
    QLibrary library(QDir::cleanPath(file));
    using Make = SystemPrinters *(*)();
    const auto make = reinterpret_cast<Make>(library.resolve("qrpMakeSystemPrinters"));
    if (!make) {
        failure(QStringLiteral("print: cannot load the printer support %1: %2")
                    .arg(QDir::cleanPath(file), library.errorString()));
        return false;
    }
    // The installed factory wraps each object the plugin makes in a unique_ptr, so whoever asks
    // for the system printers owns the result.
    installSystemPrinters([make] { return std::unique_ptr<SystemPrinters>(make()); });
    return true;
}

int listPrinters()
{
    if (!loadSystemPrinters())
        return 1;
    // This is created only after loadSystemPrinters succeeded, so its printer list can come from
    // the installed support.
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
    CommandLine cl(
        QStringLiteral("print"), QStringLiteral("FILE [options] | --list-printers"),
        QStringLiteral("Prints a report file, or writes it through the PDF printer with --output.\n"
                       "A report without pages prints nothing (exit 1), as export writes nothing."));
    cl.addValueOption({QStringLiteral("printer")}, QStringLiteral("NAME"),
                      QStringLiteral("The printer (see --list-printers)."),
                      QStringLiteral("print: --printer needs a name"));
    cl.addValueOption({QStringLiteral("pages")}, QStringLiteral("A-B"),
                      QStringLiteral("Only pages A to B (or page A)."),
                      QStringLiteral("print: --pages takes A-B or A (page numbers from 1)"));
    cl.addValueOption({QStringLiteral("copies")}, QStringLiteral("N"),
                      QStringLiteral("Number of copies, 1 to 9999."),
                      QStringLiteral("print: --copies takes a number from 1 to 9999"));
    cl.addValueOption({QStringLiteral("output")}, QStringLiteral("OUT.pdf"),
                      QStringLiteral("Write a PDF file instead of printing."),
                      QStringLiteral("print: --output needs a file name"));
    cl.addFlag({QStringLiteral("list-printers")}, QStringLiteral("List the printers, one a line."));
    int code = 0;
    if (!cl.parse(args, &code))
        return code;
    if (cl.isSet(QStringLiteral("list-printers")))
        return listPrinters();

    QString file;
    QString printerName = cl.value(QStringLiteral("printer"));
    const QString output = cl.value(QStringLiteral("output"));
    int first = 0, last = 0, copies = 0;
    // An explicitly empty value, as in --output "", is rejected here. An unset option also yields
    // an empty value, which means print to a printer.
    if (cl.isSet(QStringLiteral("output")) && output.isEmpty())
        return usageError(QStringLiteral("print: --output needs a file name"));
    if (cl.isSet(QStringLiteral("pages")) &&
        !parsePageRange(cl.value(QStringLiteral("pages")), &first, &last))
        return usageError(QStringLiteral("print: --pages takes A-B or A (page numbers from 1)"));
    if (cl.isSet(QStringLiteral("copies"))) {
        bool ok = false;
        copies = cl.value(QStringLiteral("copies")).toInt(&ok);
        if (!ok || copies < 1 || copies > 9999)
            return usageError(QStringLiteral("print: --copies takes a number from 1 to 9999"));
    }
    const QStringList pos = cl.positional();
    if (pos.size() > 1)
        return usageError(QStringLiteral("print: one report file only"));
    if (!pos.isEmpty())
        file = pos.first();
    if (file.isEmpty())
        return usageError(QStringLiteral("print: no report file given"));
    // With --output the PDF printer is the only allowed target. Naming it explicitly is accepted.
    if (!output.isEmpty() && !printerName.isEmpty() && printerName != QtPrinterDevice::pdfPrinterName())
        return usageError(QStringLiteral("print: --output writes through the \"%1\" printer only")
                              .arg(QtPrinterDevice::pdfPrinterName()));

    // The PDF must never replace the report it is printed from.
    if (!output.isEmpty() && !outputThatIsTheSource({output}, file).isEmpty())
        return failure(QStringLiteral("print: %1").arg(overwritingSourceMessage(output)));

    // Only printing to a real printer needs the plugin; --output works without it.
    if (output.isEmpty() && !loadSystemPrinters())
        return 1;
    try {
        // --output prints to the PDF printer only: no need to ask the print service.
        auto device = std::make_unique<QtPrinterDevice>(
            output.isEmpty() ? QtPrinterDevice::Printers::System : QtPrinterDevice::Printers::PdfOnly);
        // The raw pointer is kept because doc takes ownership of the device. It stays valid for as
        // long as doc lives, which covers every use below.
        QtPrinterDevice *printer = device.get();
        TQRPrinter doc(std::move(device));
        if (!output.isEmpty())
            printerName = QtPrinterDevice::pdfPrinterName();
        if (!printerName.isEmpty()) {
            // indexOf gives the position in the device's list, which is what SetPrinterNumber
            // takes. A negative index means no printer has that name.
            const int index = printer->indexOf(printerName);
            if (index < 0)
                return failure(
                    QStringLiteral("print: no printer named \"%1\" (see --list-printers)").arg(printerName));
            doc.SetPrinterNumber(index);
        }
        if (!output.isEmpty())
            printer->setOutputFileName(QFileInfo(output).absoluteFilePath());

        doc.Load(file);
        doc.SetTitle(QFileInfo(file).completeBaseName());
        if (copies > 0)
            doc.SetCopies(copies);
        // An empty report fails here only when no range was asked. With a range, clampRange fails
        // instead, and the message shows the asked numbers.
        if (doc.PageTotal() == 0 && first == 0)
            return failure(QStringLiteral("print: %1 has no pages").arg(file));
        if (!clampRange(doc.PageTotal(), &first, &last))
            return failure(QStringLiteral("print: no pages in %1-%2 (%3 has %4)")
                               .arg(first)
                               .arg(last)
                               .arg(file)
                               .arg(doc.PageTotal()));
        doc.SetFirstPage(first);
        doc.SetLastPage(last);
        doc.Print();

        // Counts pages from the clamped range, so 2-5 gives 4. Without a range it is the whole
        // report.
        const int printed = first == 0 ? doc.PageTotal() : std::max(0, last - first + 1);
        // With the PDF on standard output (--output /dev/stdout | ...) the report goes
        // to stderr: nothing may follow the PDF's end.
        const bool pdfOnStdout = !output.isEmpty() && sameFile(output, QStringLiteral("/dev/stdout"));
        QTextStream out(pdfOnStdout ? stderr : stdout);
        out << "printed " << printed << (printed == 1 ? " page" : " pages") << " to "
            << printer->printerName();
        // For the PDF printer the summary also names the file written, as in "printed 3 pages to
        // NAME: /abs/out.pdf".
        if (printer->isPdfPrinter())
            out << ": " << printer->lastOutputFile();
        out << "\n";
        return 0;
    } catch (const std::exception &e) {
        return failure(errorMessage(e));
    }
}
