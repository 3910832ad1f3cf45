#include "TForm2.h"

#include "THostReport.h"
#include "TMessForm.h"
#include "document/TQRPrinter.h"
#include "export/ExportComponents.h"
#include "platform/Errors.h"
#include "preview/PreviewMessages.h"
#include "preview/TNivoEditPreview.h"
#include "preview/TQRPreview.h"

TForm2::TForm2(const QStringList &arguments, QWidget *parent) : QWidget(parent), m_arguments(arguments)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    HostReport1 = new THostReport(this);
    HostReport1->OnNeedData = [this](QObject *s, bool &more) { HostReport1NeedData(s, more); };
    ExportFilters = createHostFormExportComponents(this);
}

TForm2::~TForm2() = default;

void TForm2::HostReport1NeedData(QObject *, bool &)
{
    // The command-line file is loaded once, at start-up: later runs (printing,
    // exporting) must not replace what the user is looking at.
    if (m_commandLineLoaded || m_arguments.isEmpty() || !PreviewWindow)
        return;
    m_commandLineLoaded = true;
    try {
        PreviewWindow->LoadFile(m_arguments.constFirst());
    } catch (const std::exception &e) {
        showCommandError(e);
    }
}
