// The run over the report document shown in the preview window; kept apart so
// that only callers of this overload need the document's code.
#include "export/ExportRun.h"

#include "document/TQRPrinter.h"
#include "document/TQRStream.h"
#include "metafile/Metafile.h"

#include <QFileInfo>
#include <QPointer>

namespace
{
class DocumentPages : public ExportSource
{
public:
    explicit DocumentPages(TQRPrinter &doc) : m_doc(&doc) {}
    int pageTotal() const override { return m_doc ? m_doc->PageTotal() : 0; }
    Metafile page(int pageNumber) const override
    {
        if (!m_doc)
            return Metafile();
        std::unique_ptr<Metafile> p = m_doc->GetPage(pageNumber);
        return p ? *p : Metafile();
    }
    int sheetWidth() const override { return m_doc ? m_doc->SheetWidth() : 0; }
    int sheetLength() const override { return m_doc ? m_doc->SheetLength() : 0; }
    QString fileName() const override
    {
        return m_doc && m_doc->LoadedFromFile() && m_doc->Stream() ? m_doc->Stream()->FileName() : QString();
    }
    QString title() const override
    {
        if (!m_doc)
            return QString();
        if (!m_doc->Title().isEmpty())
            return m_doc->Title();
        const QString file = fileName();
        return file.isEmpty() ? QString() : QFileInfo(file).completeBaseName();
    }

private:
    // The run lets messages run: a document freed meanwhile reads as having no more pages.
    QPointer<TQRPrinter> m_doc;
};
} // namespace

ExportResult runExport(TQRPrinter &document, TQRExportFilter &filter, ExportProgress *progress)
{
    const DocumentPages pages(document);
    return runExport(pages, filter, progress);
}
