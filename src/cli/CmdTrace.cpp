/*
 * Plays one page of a report through a TraceDevice, which records each drawing call the player
 * makes, and prints that log to stdout between a header line and a record-count line. The page is
 * played into a rectangle of the same pixel size `render` would use at the chosen dpi, so the
 * coordinates in the log can be compared with the PNG. Errors in the arguments exit 2 through
 * usageError; a file that will not open or a page that does not exist exits 1 through failure.
 */
#include "CommandLine.h"
#include "Commands.h"
#include "PageRender.h"
#include "PageSource.h"

#include "metafile/MetafilePlayer.h"
#include "metafile/TraceDevice.h"
#include "platform/PrintableText.h"

#include <QTextStream>

// trace FILE PAGE [--dpi N]: what the player asks the device to do for one page,
// one line per call, in the pixels `render` would draw at the same dpi.
int cmdTrace(const QStringList &argsIn)
{
    CommandLine cl(
        QStringLiteral("trace"), QStringLiteral("FILE PAGE [--dpi N]"),
        QStringLiteral("Plays one page and prints one line per drawing call (clip, fill, stroke, text,\n"
                       "image, invert) and per warning, in the pixels of `render` at the same dpi (96).\n"
                       "Control characters from the page are shown escaped, as `text` shows them."));
    cl.addValueOption({QStringLiteral("dpi")}, QStringLiteral("N"),
                      QStringLiteral("Pixels per inch, 1 to 2400."),
                      QStringLiteral("--dpi wants a number from 1 to 2400"));
    // parse returns false both on a bad command line and after printing --help, and in both cases
    // it has set the exit code to return.
    int code = 0;
    if (!cl.parse(argsIn, &code))
        return code;
    const QStringList args = cl.positional();
    if (args.size() != 2)
        return usageError(QStringLiteral("trace wants FILE PAGE"));
    // 96 is also the dpi `render` uses by default, so an unflagged trace lines up with an
    // unflagged render.
    double dpi = 96;
    if (cl.isSet(QStringLiteral("dpi"))) {
        bool ok = false;
        dpi = cl.value(QStringLiteral("dpi")).toDouble(&ok);
        if (!ok || dpi < 1 || dpi > 2400)
            return usageError(QStringLiteral("--dpi wants a number from 1 to 2400"));
    }
    PageSource src;
    QString error;
    if (!src.open(args[0], &error))
        return failure(error);
    // A negative page such as "-1" gets through the parser as a plain word (CommandLine marks it
    // and positional() unmarks it), so it fails here with exit 1, like "1x".
    bool ok = false;
    const int n = args[1].toInt(&ok);
    if (!ok || n < 1 || n > src.pageCount())
        return failure(
            QStringLiteral("page %1 does not exist (the file has %2)").arg(args[1]).arg(src.pageCount()));
    auto mf = src.page(n, &error);
    if (!mf)
        return failure(error);
    // The page's pixel size at this dpi; the play rectangle starts at 0,0, so every logged
    // coordinate is in the output image's pixels.
    const QSize size = pageSizeAtDpi(*mf, dpi);
    TraceDevice device;
    const PlayResult r = playMetafile(*mf, device, QRectF(0, 0, size.width(), size.height()));
    QTextStream out(stdout);
    // Page texts are often Cyrillic, so the stream is set to UTF-8 rather than left to the locale.
    out.setEncoding(QStringConverter::Utf8);
    out << "# page " << n << ": " << (mf->kind() == Metafile::Kind::Emf ? "EMF" : "WMF") << ", "
        << size.width() << " x " << size.height() << " pixels\n";
    for (const QString &line : device.log)
        out << printableText(line) << '\n'; // texts and face names are the report's
    // r.records counts every record played and r.unknownRecords those the player did not
    // recognise; "truncated" appears only when the player reported the page as cut short.
    out << "# " << r.records << " records, " << r.unknownRecords << " unknown"
        << (r.truncated ? ", truncated" : "") << '\n';
    return 0;
}
