/*
 * Wraps each export filter class in a QObject component that keeps the class registered in
 * QRExportFilterLibrary for as long as the component lives, and builds the six components of the
 * host form. The WMF component swaps its registered class in place when Enhanced changes. The CSV
 * component keeps its separator in the global CurrentSeparator, which all delimited output shares.
 */
#include "export/ExportComponents.h"
#include "ExportFilters.h"

QChar CurrentSeparator = QLatin1Char(',');

TQRExportFilterComponent::TQRExportFilterComponent(TQRExportFilterClass cls, QObject *owner)
    : QObject(owner), m_class(cls)
{
    // Without a library nothing is registered, and the destructor then unregisters nothing.
    if (QRExportFilterLibrary)
        QRExportFilterLibrary->RegisterFilter(m_class);
}

void TQRExportFilterComponent::replaceFilterClass(TQRExportFilterClass cls)
{
    // Every entry holding the old class is repointed, so it keeps its place among the save
    // dialog's types.
    if (QRExportFilterLibrary)
        for (TQRExportFilterLibraryEntry *entry : QRExportFilterLibrary->Filters())
            if (entry->FilterClass == m_class)
                entry->FilterClass = cls;
    m_class = cls;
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

TQRWMFFilter::TQRWMFFilter(QObject *owner)
    : TQRExportFilterComponent(&createFilter<TQRWMFExportFilter>, owner)
{
}

void TQRWMFFilter::setEnhanced(bool value)
{
    if (value == m_enhanced)
        return;
    m_enhanced = value;
    replaceFilterClass(value ? &TQRWMFExportFilter::createEnhanced : &createFilter<TQRWMFExportFilter>);
}

TQRTextFilter::TQRTextFilter(QObject *owner)
    : TQRExportFilterComponent(&createFilter<TQRAsciiExportFilter>, owner)
{
}

TQRCSVFilter::TQRCSVFilter(QObject *owner)
    : TQRExportFilterComponent(&createFilter<TQRCommaSeparatedFilter>, owner)
{
    // Each new CSV component resets the shared separator to a comma.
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
    // Names go by position, so they must follow the order in which the components were appended.
    for (int i = 0; i < list.size(); ++i)
        list[i]->setObjectName(
            QStringLiteral("%1").arg(QStringList{"QRExcelFilter1", "QRRTFFilter1", "QRWMFFilter1",
                                                 "QRTextFilter1", "QRCSVFilter1", "QRHTMLFilter1"}[i]));
    return list;
}
