/*
 * Implements the demo command, which writes the sample report to the single OUT path given, laid
 * out in landscape when --landscape is set. Usage errors, and any std::exception thrown while
 * writing, end the command with a non-zero code.
 */
#include "CommandLine.h"
#include "Commands.h"
#include "DemoReport.h"
#include "platform/Errors.h"

#include <QTextStream>
#include <exception>

// demo OUT [--landscape]: writes the sample report.
int cmdDemo(const QStringList &args)
{
    CommandLine cl(QStringLiteral("demo"), QStringLiteral("OUT.qrp"),
                   QStringLiteral("Writes the sample report (a stock list) as a compressed report file."));
    cl.addFlag({QStringLiteral("landscape")}, QStringLiteral("Lay the report out on A4 landscape."));
    int code = 0;
    // parse returns false when the command should stop at once, and code then holds the exit
    // status to return.
    if (!cl.parse(args, &code))
        return code;
    const QStringList pos = cl.positional();
    if (pos.size() > 1)
        return usageError(QStringLiteral("demo takes one OUT file and optionally --landscape"));
    if (pos.isEmpty())
        return usageError(QStringLiteral("demo needs an OUT file"));
    const QString out = pos.first();
    const bool landscape = cl.isSet(QStringLiteral("landscape"));
    try {
        writeDemoReport(out, landscape);
    } catch (const std::exception &e) {
        return failure(errorMessage(e));
    }
    return 0;
}
