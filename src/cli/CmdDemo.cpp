#include "Commands.h"
#include "DemoReport.h"

#include <QTextStream>
#include <exception>

// demo OUT [--landscape]: writes the sample report.
int cmdDemo(const QStringList &args)
{
    QString out;
    bool landscape = false;
    for (const QString &a : args) {
        if (a == QLatin1String("--landscape"))
            landscape = true;
        else if (a.startsWith(QLatin1String("--")) || !out.isEmpty())
            return usageError(QStringLiteral("demo takes one OUT file and optionally --landscape"));
        else
            out = a;
    }
    if (out.isEmpty())
        return usageError(QStringLiteral("demo needs an OUT file"));
    try {
        writeDemoReport(out, landscape);
    } catch (const std::exception &e) {
        return failure(QString::fromUtf8(e.what()).simplified());
    }
    return 0;
}
