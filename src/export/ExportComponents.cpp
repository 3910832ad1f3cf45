#include "export/ExportComponents.h"
#include "ExportFilters.h"

QChar CurrentSeparator = QLatin1Char(',');
bool CurrentEnhanced = false;

TQRExportFilterComponent::TQRExportFilterComponent(TQRExportFilterClass cls, QObject *owner)
    : QObject(owner), m_class(cls)
{
    if (QRExportFilterLibrary)
        QRExportFilterLibrary->RegisterFilter(m_class);
}

TQRExportFilterComponent::~TQRExportFilterComponent()
{
    if (QRExportFilterLibrary)
        QRExportFilterLibrary->UnregisterFilter(m_class);
}

TQRExcelFilter::TQRExcelFilter(QObject *owner) : TQRExportFilterComponent(&createFilter<TQRXLSFilter>, owner)
{
}

TQRRTFFilter::TQRRTFFilter(QObject *owner)
    : TQRExportFilterComponent(&createFilter<TQRRTFExportFilter>, owner)
{
}

namespace
{
// The metafile kind is set before the component registers its class.
TQRExportFilterClass wmfClassWithDefault()
{
    CurrentEnhanced = false;
    return &createFilter<TQRWMFExportFilter>;
}
} // namespace

TQRWMFFilter::TQRWMFFilter(QObject *owner) : TQRExportFilterComponent(wmfClassWithDefault(), owner) {}

TQRTextFilter::TQRTextFilter(QObject *owner)
    : TQRExportFilterComponent(&createFilter<TQRAsciiExportFilter>, owner)
{
}

TQRCSVFilter::TQRCSVFilter(QObject *owner)
    : TQRExportFilterComponent(&createFilter<TQRCommaSeparatedFilter>, owner)
{
    CurrentSeparator = QLatin1Char(',');
}

TQRHTMLFilter::TQRHTMLFilter(QObject *owner)
    : TQRExportFilterComponent(&createFilter<TQRHTMLDocumentFilter>, owner)
{
}

QList<TQRExportFilterComponent *> createHostFormExportComponents(QObject *owner)
{
    QList<TQRExportFilterComponent *> list;
    list << new TQRExcelFilter(owner) << new TQRRTFFilter(owner);
    auto *wmf = new TQRWMFFilter(owner);
    wmf->setEnhanced(false);
    list << wmf << new TQRTextFilter(owner);
    auto *csv = new TQRCSVFilter(owner);
    csv->setSeparator(QLatin1Char(','));
    list << csv << new TQRHTMLFilter(owner);
    for (int i = 0; i < list.size(); ++i)
        list[i]->setObjectName(
            QStringLiteral("%1").arg(QStringList{"QRExcelFilter1", "QRRTFFilter1", "QRWMFFilter1",
                                                 "QRTextFilter1", "QRCSVFilter1", "QRHTMLFilter1"}[i]));
    return list;
}
