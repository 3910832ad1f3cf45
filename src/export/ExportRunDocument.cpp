// The run over the report document shown in the preview window; kept apart so
// that only callers of this overload need the document's code.
#include "export/ExportRun.h"

#include "document/TQRPrinter.h"
#include "metafile/Metafile.h"

namespace {
class DocumentPages : public ExportSource {
public:
    explicit DocumentPages(TQRPrinter &doc) : m_doc(doc) {}
    int pageTotal() const override { return m_doc.PageTotal(); }
    Metafile page(int pageNumber) const override
    {
        std::unique_ptr<Metafile> p = m_doc.GetPage(pageNumber);
        return p ? *p : Metafile();
    }
    int sheetWidth() const override { return m_doc.SheetWidth(); }
    int sheetLength() const override { return m_doc.SheetLength(); }

private:
    TQRPrinter &m_doc;
};
} // namespace

ExportResult runExport(TQRPrinter &document, TQRExportFilter &filter, ExportProgress *progress)
{
    const DocumentPages pages(document);
    return runExport(pages, filter, progress);
}
