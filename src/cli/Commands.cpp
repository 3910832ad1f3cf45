#include "Commands.h"

#include <QTextStream>
#include <cstdio>

namespace {
const char kUsage[] =
    "usage: qrpconv COMMAND ...\n"
    "  info FILE                      header and one line per page\n"
    "  unpack FILE DIR                write each page as pageNNN.emf / .wmf\n"
    "  render FILE PAGE OUT.png [--dpi N | --width W --height H]\n"
    "  text FILE [PAGE]               the text runs of the pages\n"
    "  demo OUT.qrp [--landscape]     write the sample report\n"
    "  print FILE [--printer NAME] [--pages A-B] [--copies N] [--output OUT.pdf] | --list-printers\n"
    "  export --format xls|rtf|wmf|emf|txt|csv|html FILE... OUT\n";
}

int usageError(const QString &message)
{
    QTextStream err(stderr);
    if (!message.isEmpty())
        err << "qrpconv: " << message << "\n";
    err << kUsage;
    return 2;
}

int failure(const QString &message)
{
    QTextStream(stderr) << "qrpconv: " << message << "\n";
    return 1;
}
