#include "QtTranslations.h"
#include "Startup.h"
#include "metafile/SymbolFonts.h"
#include "platform/NativePath.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

#ifndef QRP_VERSION
#define QRP_VERSION "0"
#endif

int main(int argc, char **argv)
{
    // Answered before any window system is touched.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("qrpview " QRP_VERSION "\n", stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs("usage: qrpview [FILE]       show a report file (.qrp, .qr)\n"
                   "       qrpview FILE [--page N] [--find TEXT]\n"
                   "                            open at page N, with the first hit of TEXT at or\n"
                   "                            after it lit\n"
                   "       qrpview --register   make qrpview the viewer of report files, then open it\n"
                   "       qrpview --version\n",
                   stdout);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qrpview"));
    QApplication::setApplicationVersion(QStringLiteral(QRP_VERSION));
    QApplication::setQuitOnLastWindowClosed(false); // the host report decides when the run ends
    prepareSymbolFonts();                           // before any page is drawn on the workers
    const InterfaceLanguage language = chooseInterfaceLanguage();
    installInterfaceLanguage(language);
    // The file name as the system's bytes: QApplication::arguments() loses those that are not UTF-8.
    QStringList arguments = argumentsFromNative(argc, argv).mid(1);
    if (const StartOptions options = parseStartArguments(arguments); !options.error.isEmpty()) {
        std::fprintf(stderr, "qrpview: %s\n", qUtf8Printable(options.error));
        return 2;
    }
    if (arguments.size() == 1 && arguments.first() == QLatin1String("--register"))
        return RunViewer({}, StartRegistration::Always);
    return RunViewer(arguments);
}
