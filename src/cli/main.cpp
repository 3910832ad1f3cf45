#include "Commands.h"
#include "metafile/SymbolFonts.h"
#include "platform/PrintableText.h"
#include "platform/PrinterDevice.h"

#include "platform/NativePath.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>
#include <cstring>
#include <memory>

#ifndef QRP_VERSION
#define QRP_VERSION "0"
#endif

namespace
{
struct Command {
    const char *name;
    int (*run)(const QStringList &);
    bool gui; // draws or measures text: needs the platform's fonts
};
const Command kCommands[] = {
    {"info", cmdInfo, false},          {"unpack", cmdUnpack, false}, {"render", cmdRender, true},
    {"thumbnail", cmdThumbnail, true}, {"text", cmdText, true},      {"demo", cmdDemo, true},
    {"print", cmdPrint, true},         {"export", cmdExport, true},  {"trace", cmdTrace, true},
    {"index", cmdIndex, true},         {"search", cmdSearch, true},  {"serve", cmdServe, true},
    {"passwd", cmdPasswd, false},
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
    // Commands that only read the file need no platform: a QGuiApplication would load the
    // font configuration at exit even when no text was drawn.
    bool gui = true;
    for (const Command &c : kCommands)
        if (argc > 1 && std::strcmp(argv[1], c.name) == 0)
            gui = c.gui;
    std::unique_ptr<QCoreApplication> app;
    if (gui)
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    // One page drawn on this thread (a batch of them prepares before its workers start): the
    // font set-up waits until the page draws text. Every other command prepares now, before
    // any job's thread draws or reads a page.
    if (argc > 1 && (std::strcmp(argv[1], "render") == 0 || std::strcmp(argv[1], "thumbnail") == 0))
        prepareSymbolFontsWhenNeeded();
    else
        prepareSymbolFonts();
    QCoreApplication::setApplicationName(QStringLiteral("qrpconv"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QRP_VERSION));
    // The names as the system's bytes (arguments() turns names that are not UTF-8 into U+FFFD).
    QStringList args = argumentsFromNative(argc, argv);
    args.removeFirst();
    if (args.isEmpty())
        return usageError();
    const QString name = args.takeFirst();
    // Only `print` prints: every other command's report gets the PDF printer alone, so
    // no command asks the print service for its printers (one connection per file).
    if (name != QLatin1String("print"))
        setPrinterDeviceFactory(
            [] { return std::make_unique<QtPrinterDevice>(QtPrinterDevice::Printers::PdfOnly); });
    for (const Command &c : kCommands)
        if (name == QLatin1String(c.name))
            return c.run(args);
    return usageError(QStringLiteral("unknown command: %1").arg(name));
}
