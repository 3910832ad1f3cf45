/*
 * Checks the registry of export filter classes that builds the save dialog's list of file types.
 * Each entry holds a display name and a class function that makes a filter for a target file. The
 * list string starts with a fixed QRP entry and adds "name (*.EXT)|*.EXT" for each entry.
 * Components made for a host form register their classes while they live and unregister them when
 * destroyed, except when the module's library pointer is already null. The module-wide library
 * must be empty between tests, which the second test asserts.
 */
#include "ExportFilters.h"
#include "export/ExportComponents.h"

#include <gtest/gtest.h>

#include <QObject>

namespace
{
// A filter that only names itself, so the test can show how name and extension enter the dialog
// string.
class NamedFilter : public TQRExportFilter
{
public:
    using TQRExportFilter::TQRExportFilter;
    QString DisplayName() const override { return QStringLiteral("Probe"); }
    QString DefaultExtension() const override { return QStringLiteral("PRB"); }
};
} // namespace

TEST(ExportLibrary, FilterStringRegistrationAndUnregistrationByName)
{
    TQRExportFilterLibrary lib;
    // An empty library still offers the QRP entry, which is never among Filters().
    EXPECT_EQ(lib.SaveDialogFilterString(), QStringLiteral("QRP файл(*.QRP)|*.QRP"));

    lib.RegisterFilter(&createFilter<NamedFilter>);
    // The same class registered twice gives two entries.
    lib.RegisterFilter(&createFilter<NamedFilter>);
    lib.RegisterFilter(&createFilter<TQRXLSFilter>);
    EXPECT_EQ(lib.SaveDialogFilterString(),
              QStringLiteral("QRP файл(*.QRP)|*.QRP|Probe (*.PRB)|*.PRB|Probe (*.PRB)|*.PRB"
                             "|Excel -лист (*.XLS)|*.XLS"));

    // Unregistering removes the first entry with the same display name only.
    lib.UnregisterFilter(&createFilter<NamedFilter>);
    // Only one Probe entry is gone; the XLS entry moves up behind the remaining one.
    ASSERT_EQ(lib.Filters().size(), 2);
    EXPECT_EQ(lib.Filters()[0]->DisplayName, QStringLiteral("Probe"));
    EXPECT_EQ(lib.Filters()[1]->FilterClass, &createFilter<TQRXLSFilter>);

    // A class without an entry changes nothing.
    lib.UnregisterFilter(&createFilter<TQRHTMLDocumentFilter>);
    EXPECT_EQ(lib.Filters().size(), 2);
}

TEST(ExportLibrary, HostFormComponentsOfferTheSevenTypesInOrder)
{
    ASSERT_NE(QRExportFilterLibrary, nullptr);
    const qsizetype before = QRExportFilterLibrary->Filters().size();
    {
        QObject form;
        CurrentSeparator = QLatin1Char(';');
        // Creating the components resets the separator to a comma and registers six classes; QRP
        // is the seventh type.
        const QList<TQRExportFilterComponent *> components = createHostFormExportComponents(&form);
        ASSERT_EQ(components.size(), 6);
        EXPECT_EQ(CurrentSeparator, QLatin1Char(','));
        ASSERT_EQ(before, 0) << "another test left filters registered";

        const QString s = QRExportFilterLibrary->SaveDialogFilterString();
        const QStringList parts = s.split(QLatin1Char('|'));
        ASSERT_EQ(parts.size(), 14);
        const QStringList shown{parts[0], parts[2], parts[4], parts[6], parts[8], parts[10], parts[12]};
        EXPECT_EQ(shown, (QStringList{"QRP файл(*.QRP)", "Excel -лист (*.XLS)", "RTF File (*.RTF)",
                                      "WMF File (*.WMF)", "Текстовый файл (*.TXT)",
                                      "Разделенные пробелами (*.CSV)", "HTML файл (*.HTM)"}));
        const QStringList patterns{parts[1], parts[3], parts[5], parts[7], parts[9], parts[11], parts[13]};
        EXPECT_EQ(patterns, (QStringList{"*.QRP", "*.XLS", "*.RTF", "*.WMF", "*.TXT", "*.CSV", "*.HTM"}));

        // Dialog type k >= 2 uses library entry k - 2: its class makes that filter.
        const char *kinds[] = {"Excel -лист",           "RTF File", "WMF File", "Текстовый файл",
                               "Разделенные пробелами", "HTML файл"};
        for (int k = 2; k <= 7; ++k) {
            // Each entry's class function takes the target file and returns a filter that is not
            // yet in a run.
            const auto filter = QRExportFilterLibrary->Filters()[k - 2]->FilterClass(QStringLiteral("x"));
            EXPECT_EQ(filter->DisplayName(), QString::fromUtf8(kinds[k - 2]));
            EXPECT_EQ(filter->TargetFile, QStringLiteral("x"));
            EXPECT_FALSE(filter->InRun);
        }

        // The metafile component's Enhanced decides what its library entry's filters write,
        // in the same place of the dialog; it is the component's own, not the module's.
        auto *metafile = static_cast<TQRWMFFilter *>(components[2]);
        // Makes a fresh filter on each call, so it shows the component's setting at the moment of
        // the call.
        auto kindOf = [&] {
            const auto filter = QRExportFilterLibrary->Filters()[2]->FilterClass(QStringLiteral("x"));
            return static_cast<TQRWMFExportFilter *>(filter.get())->Enhanced;
        };
        EXPECT_FALSE(metafile->Enhanced());
        EXPECT_FALSE(kindOf());
        metafile->setEnhanced(true);
        EXPECT_TRUE(kindOf());
        EXPECT_EQ(QRExportFilterLibrary->Filters()[2]->DisplayName, QStringLiteral("WMF File"));
        metafile->setEnhanced(false);
        EXPECT_FALSE(kindOf());

        // The separator is module-wide: the last one assigned wins.
        static_cast<TQRCSVFilter *>(components[4])->setSeparator(QLatin1Char(';'));
        // Constructing another CSV component resets the shared separator to a comma, and its
        // setter changes what the first component reports too.
        TQRCSVFilter other;
        EXPECT_EQ(other.Separator(), QLatin1Char(',')); // its constructor resets the setting
        other.setSeparator(QLatin1Char('\t'));
        EXPECT_EQ(static_cast<TQRCSVFilter *>(components[4])->Separator(), QLatin1Char('\t'));
        CurrentSeparator = QLatin1Char(',');
    }
    // Destroying the components unregisters their classes.
    EXPECT_EQ(QRExportFilterLibrary->Filters().size(), 0);
}

TEST(ExportLibrary, ComponentsOutlivingTheLibraryOnlyDestroyThemselves)
{
    TQRExportFilterLibrary *const library = QRExportFilterLibrary;
    auto *component = new TQRHTMLFilter;
    EXPECT_EQ(library->Filters().size(), 1);
    // With no library, the component's destructor skips unregistration.
    QRExportFilterLibrary = nullptr; // as at program end
    delete component;
    QRExportFilterLibrary = library;
    EXPECT_EQ(library->Filters().size(), 1); // no unregistration happened
    // Removed by hand so that the library is empty for later tests.
    library->UnregisterFilter(&createFilter<TQRHTMLDocumentFilter>);
    EXPECT_EQ(library->Filters().size(), 0);
}
