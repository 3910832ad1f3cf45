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

void InstallMessageBoxes()
{
    PreviewMessages::Info = [](const QString &text, const QString &caption) { MessInfo(text, caption); };
    PreviewMessages::Error = [](const QString &text) { MessError(text); };
    TQRPreview::ErrorDisplay = [](const QString &text) { showCommandError(text); };
}

int RunViewer(const QStringList &arguments, StartRegistration registration)
{
    InitPreviewUnit();
    InstallMessageBoxes();
    installQtSystemPrinters();
    TForm2 form(arguments); // hidden for the whole run
    PreviewFormStyle = fsNormal;
    if (arguments.isEmpty() && (registration == StartRegistration::Always || !InstalledByPackage()))
        RegisterFileTypes();
    form.HostReport1->Preview();
    // Windows closed during the run are deleted before the host form goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
