/*
 * Holds the top-level usage text and the two helpers every command uses to end: usageError prints
 * an optional message plus the usage and returns 2, failure prints a message and returns 1. The
 * usage text takes the list of export format names from exportFormats() at run time, so it follows
 * the formats the program actually has. Messages pass through printableText before reaching
 * stderr, since they can carry file names and report text.
 */
#include "Commands.h"
#include "export/ExportFormats.h"
#include "platform/PrintableText.h"

#include <QTextStream>
#include <cstdio>

namespace
{
// The single %1 placeholder, in the export line, is filled by usageText with the format names.
const char kUsage[] =
    "usage: qrpconv COMMAND ...   (qrpconv COMMAND --help for its options)\n"
    "  info FILE                      header and one line per page\n"
    "  unpack FILE DIR                write each page as pageNNN.emf / .wmf\n"
    "  render FILE PAGE OUT.png [--dpi N | --width W --height H] [--time-limit S]\n"
    "  render [-r] [--jobs N] [--pages A-B] [--time-limit S] --output-dir DIR FILE|FOLDER...\n"
    "  thumbnail [-s SIZE] [--time-limit S] FILE OUT.png  page 1, longest side SIZE (256)\n"
    "  text FILE [PAGE]               the text runs of the pages\n"
    "  trace FILE PAGE [--dpi N]      one line per drawing call of the page (for developers)\n"
    "  demo OUT.qrp [--landscape]     write the sample report\n"
    "  print FILE [--printer NAME] [--pages A-B] [--copies N] [--output OUT.pdf] | --list-printers\n"
    "  export --format %1 [--layout page|table]\n"
    "         [--encoding cp1251|utf-8] [-r] [--jobs N] FILE|FOLDER... OUT\n"
    "  index [--db FILE|URL] [--jobs N] FOLDER|FILE...   build or update the full-text index\n"
    "  search [--db FILE|URL] [--limit N] QUERY          pages matching QUERY: PATH<TAB>PAGE<TAB>SNIPPET\n"
    "  serve [--config FILE] [--root DIR]... [--db FILE|URL] [--listen ADDR:PORT] [--users FILE]\n"
    "        [--tls-cert FILE --tls-key FILE] [--behind-proxy ADDR]   the archive in a browser\n"
    "  passwd --users FILE NAME       add a web user or change their password (read from stdin)\n"
    "  --version                      the program's version\n"
    "Outputs are written whole or not at all: the old file stays until the new one is complete.\n"
    "A report without pages writes nothing and exits 1 (every format, print, unpack, render).\n";
}

// Format names are joined with "|": formats "csv" and "xlsx" would read "--format csv|xlsx".
QString usageText()
{
    QStringList formats;
    for (const ExportFormat &f : exportFormats())
        formats << f.name;
    return QString::fromLatin1(kUsage).arg(formats.join(QLatin1Char('|')));
}

// An empty message prints only the usage; either way the return is 2, the exit code for a bad
// command line.
int usageError(const QString &message)
{
    QTextStream err(stderr);
    if (!message.isEmpty())
        err << "qrpconv: " << printableText(message) << "\n";
    err << usageText();
    return 2;
}

// Exit 1 marks a failure of the work itself as opposed to a misused command line.
int failure(const QString &message)
{
    QTextStream(stderr) << "qrpconv: " << printableText(message) << "\n";
    return 1;
}
