#include "Commands.h"
#include "platform/PrintableText.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>
#include <cstring>

#ifndef QRP_VERSION
#define QRP_VERSION "0"
#endif

namespace
{
struct Command {
    const char *name;
    int (*run)(const QStringList &);
};
const Command kCommands[] = {
    {"info", cmdInfo},   {"unpack", cmdUnpack}, {"render", cmdRender}, {"thumbnail", cmdThumbnail},
    {"text", cmdText},   {"demo", cmdDemo},     {"print", cmdPrint},   {"export", cmdExport},
    {"trace", cmdTrace}, {"index", cmdIndex},   {"search", cmdSearch},
};
// Without a session (scripts, cron, CI) Qt warns on stderr that it has no runtime
// folder; stderr is reserved for our one-line errors, so give it a private one.
void ensureRuntimeDir()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const QString dir = QDir::tempPath() + QStringLiteral("/qrpconv-runtime-") +
                        qEnvironmentVariable("USER", QStringLiteral("user"));
    if (QDir().mkpath(dir) &&
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
}
// Qt's own messages (image plugins, the painter, fonts) would break the rule that stderr
// carries our one-line errors only; QRP_DEBUG=1 lets them through for diagnosis.
QtMessageHandler g_qtHandler = nullptr;
void qtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg || qEnvironmentVariableIntValue("QRP_DEBUG") > 0) {
        if (g_qtHandler)
            g_qtHandler(type, context, message);
        else
            std::fprintf(stderr, "%s\n",
                         qPrintable(printableText(qFormatLogMessage(type, context, message))));
    }
}
} // namespace

int main(int argc, char **argv)
{
    // --version and --help need no application (and no fonts, no plugins).
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("qrpconv " QRP_VERSION "\n", stdout);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        QTextStream(stdout) << usageText();
        return 0;
    }
    g_qtHandler = qInstallMessageHandler(qtMessage);
    // Headless: no window is ever shown, so no display is needed, and the
    // session's platform must not matter (a file manager runs the thumbnailer
    // with its own QT_QPA_PLATFORM, often without access to the display).
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ensureRuntimeDir();
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qrpconv"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QRP_VERSION));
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
