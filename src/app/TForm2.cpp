#include "TForm2.h"

#include "Startup.h"
#include "THostReport.h"
#include "TMessForm.h"
#include "document/TQRPrinter.h"
#include "export/ExportComponents.h"
#include "platform/Errors.h"
#include "preview/PreviewMessages.h"
#include "preview/TNivoEditPreview.h"
#include "preview/TQRPreview.h"

#include <algorithm>

TForm2::TForm2(const QStringList &arguments, QWidget *parent)
    : QWidget(parent), m_options(parseStartArguments(arguments))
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
    if (m_commandLineLoaded || m_options.file.isEmpty() || !PreviewWindow)
        return;
    m_commandLineLoaded = true;
    try {
        PreviewWindow->LoadFile(m_options.file);
        // --page and --find: that page (the last of a shorter report), the hit lit.
        const int total = PreviewWindow->Document ? PreviewWindow->Document->PageTotal() : 0;
        const int page = std::min(m_options.page, total);
        if (!m_options.find.isEmpty())
            PreviewWindow->ShowHit(std::max(1, page), m_options.find);
        else if (page > 0)
            PreviewWindow->GoToPage(page);
    } catch (const std::exception &e) {
        showCommandError(e);
    }
}
