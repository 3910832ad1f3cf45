#include "Commands.h"

#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>
#include <cstring>

namespace {
struct Command {
    const char *name;
    int (*run)(const QStringList &);
};
const Command kCommands[] = {
    {"info", cmdInfo},     {"unpack", cmdUnpack}, {"render", cmdRender}, {"text", cmdText},
    {"demo", cmdDemo},     {"print", cmdPrint},   {"export", cmdExport},
};
} // namespace

int main(int argc, char **argv)
{
    // Headless: no window is ever shown, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    if (args.isEmpty())
        return usageError();
    const QString name = args.takeFirst();
    for (const Command &c : kCommands)
        if (name == QLatin1String(c.name))
            return c.run(args);
    return usageError(QStringLiteral("unknown command: %1").arg(name));
}
