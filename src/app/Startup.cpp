/*
 * Parses the command line, hands the message boxes to the lower modules and runs the viewer.
 * RunViewer sets up the preview unit, message callbacks and printers before the hidden host form
 * is built. Registration happens only on a start without arguments. Preview blocks until the
 * window closes, and then deferred deletions and background work are drained before returning.
 */
#include "Startup.h"

#include "FileTypeRegistration.h"
#include "TForm2.h"
#include "THostReport.h"
#include "TMessForm.h"
#include "document/TQRPrinter.h"
#include "preview/PreviewMessages.h"
#include "preview/TNivoEditPreview.h"
#include "preview/TQRPreview.h"
#include "printing/QtSystemPrinters.h"

#include <QCoreApplication>

// The first non-empty argument that is not an option becomes the file, and later ones are ignored.
// A repeated option overrides the earlier one, and the first error returns at once with what was
// parsed so far. Example: "--page" "3" "a.qrp" gives file a.qrp and page 3, while "--page=0" stops
// with an error.
StartOptions parseStartArguments(const QStringList &arguments)
{
    StartOptions o;
    bool optionsEnd = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (!optionsEnd && a == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        // Only the exact word or its "=" form counts, so "--pages" is taken as a file name.
        const bool page = a == QLatin1String("--page") || a.startsWith(QLatin1String("--page="));
        const bool find = a == QLatin1String("--find") || a.startsWith(QLatin1String("--find="));
        if (optionsEnd || (!page && !find)) {
            if (o.file.isEmpty() && !a.isEmpty())
                o.file = a;
            continue;
        }
        const int eq = int(a.indexOf(QLatin1Char('=')));
        QString value;
        if (eq >= 0) {
            value = a.mid(eq + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            o.error = QStringLiteral("%1 needs a value").arg(a);
            return o;
        }
        if (page) {
            bool ok = false;
            o.page = value.toInt(&ok);
            if (!ok || o.page < 1) {
                o.error = QStringLiteral("--page needs a page number of 1 or more, not \"%1\"").arg(value);
                return o;
            }
        } else if (value.isEmpty()) {
            o.error = QStringLiteral("--find needs the text to find");
            return o;
        } else {
            o.find = value;
        }
    }
    // Options given alone cannot be applied, yet the error is kept while the parsed values stay in
    // place.
    if (o.file.isEmpty() && (o.page > 0 || !o.find.isEmpty()))
        o.error = QStringLiteral("--page and --find need a report file");
    return o;
}

void InstallMessageBoxes()
{
    PreviewMessages::Info = [](const QString &text, const QString &caption) { MessInfo(text, caption); };
    PreviewMessages::Error = [](const QString &text) { MessError(text); };
    // Command errors from the preview control go through showCommandError, not the message box
    // directly.
    TQRPreview::ErrorDisplay = [](const QString &text) { showCommandError(text); };
}

int RunViewer(const QStringList &arguments, StartRegistration registration)
{
    InitPreviewUnit();
    InstallMessageBoxes();
    installQtSystemPrinters();
    TForm2 form(arguments); // hidden for the whole run
    PreviewFormStyle = fsNormal;
    // Any argument, even a lone option, skips registration.
    if (arguments.isEmpty() && (registration == StartRegistration::Always || !InstalledByPackage()))
        RegisterFileTypes();
    form.HostReport1->Preview();
    // Windows closed during the run are deleted before the host form goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A folder search stopped by the closing ends within its file's next step.
    TNivoEditPreview::WaitForBackgroundWork(10000);
    // The exit code is 0 on every path that returns.
    return 0;
}
