/*
 * Implements the text command, which lists the text runs of one page or of every page of a report.
 * Each page is decoded through PageSource, and its runs are gathered by collectText. Each run
 * becomes one tab-separated UTF-8 line with positions, font, size, style letters, alignment and
 * text, the font and text escaped by printableText. A page that fails to decode stops the listing
 * with an error after the lines already printed.
 */
#include "CommandLine.h"
#include "Commands.h"
#include "PageSource.h"

#include "metafile/TextCollector.h"
#include "platform/PrintableText.h"

#include <QTextStream>
#include <cstdio>

// text FILE [PAGE]: one line per text run:
// page, x, top and baseline in mm from the page's top-left corner, font, text.
int cmdText(const QStringList &argsIn)
{
    CommandLine cl(
        QStringLiteral("text"), QStringLiteral("FILE [PAGE]"),
        QStringLiteral("Prints one line per text run: page, x, top and baseline in mm from the page's\n"
                       "top-left corner, font, size, style, alignment and the text (UTF-8). Control\n"
                       "characters in a font name or a text are shown escaped: ESC as \\x1b, TAB as\n"
                       "\\x09, LF as \\x0a, DEL and C1 codes as \\x7f ... \\x9f, U+2028/9 as \\u2028/9."));
    int code = 0;
    if (!cl.parse(argsIn, &code))
        return code;
    const QStringList args = cl.positional();
    if (args.isEmpty() || args.size() > 2)
        return usageError(QStringLiteral("text wants FILE [PAGE]"));
    PageSource src;
    QString error;
    if (!src.open(args[0], &error))
        return failure(error);
    // Without PAGE all pages are listed. A file with no pages then prints nothing and succeeds.
    int first = 1, last = src.pageCount();
    if (args.size() == 2) {
        bool ok = false;
        // PAGE must lie within the file: 0, a negative number, a non-number or a page past the end
        // all fail.
        first = last = args[1].toInt(&ok);
        if (!ok || first < 1 || first > src.pageCount())
            return failure(
                QStringLiteral("page %1 does not exist (the file has %2)").arg(args[1]).arg(src.pageCount()));
    }
    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    for (int n = first; n <= last; ++n) {
        auto mf = src.page(n, &error);
        if (!mf)
            return failure(error);
        for (const TextRun &r : collectText(*mf)) {
            // Style letters come in a fixed order, B, I, U, S, so bold italic prints "BI" and a
            // plain run prints "-".
            QString style;
            if (r.bold)
                style += QLatin1Char('B');
            if (r.italic)
                style += QLatin1Char('I');
            if (r.underline)
                style += QLatin1Char('U');
            if (r.strikeOut)
                style += QLatin1Char('S');
            if (style.isEmpty())
                style = QStringLiteral("-");
            // An alignment outside 0 to 2 is printed as left.
            static const char *const align[] = {"left", "right", "centre"};
            // the text is the report's: nothing in it may drive the terminal or split the line
            const QString text = printableText(r.text);
            out << n << '\t' << QString::number(r.x / 10, 'f', 2) << '\t'
                << QString::number(r.top / 10, 'f', 2) << '\t' << QString::number(r.baseline / 10, 'f', 2)
                << '\t' << printableText(r.face) << '\t' << r.pointSize << "pt\t" << style << '\t'
                << align[r.alignment < 0 || r.alignment > 2 ? 0 : r.alignment] << '\t' << text << '\n';
        }
    }
    return 0;
}
