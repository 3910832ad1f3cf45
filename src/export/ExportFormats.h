#pragma once
// The export formats, one row each: qrpconv export takes their names, its help lists
// them, the viewer's save dialog offers them and the tests go through all of them.
#include "export/TQRExportFilter.h"

#include <QList>
#include <QString>

#include <memory>

// Who offers a format in the viewer's save dialog.
enum class SaveDialogPlace {
    None,    // not a type of its own (EMF pages: the metafile type when Enhanced is set)
    Library, // a component of the host form registers its filter class in the library
    Viewer,  // the viewer adds it after the library's types
};

struct ExportFormat {
    QString name;                          // qrpconv export --format, lower case
    QString suffix;                        // of the file written (per page: after the page number)
    TQRExportFilterClass filterClass;      // the format's filter (csv, txt: the page layout)
    TQRExportFilterClass tableFilterClass; // --layout table; nullptr when the format has no table layout
    bool perPage;                          // one metafile per page
    bool enhanced;                         // per page: EMF (its filter class makes such filters), else WMF
    SaveDialogPlace saveDialog;
    // Its type in the save dialog (1 is the report file itself; the library's types in
    // the order the host form's components register them, then the viewer's in this
    // order), 0 for none.
    int saveDialogType;
    QString note; // in qrpconv export's list of formats, in brackets
    QString help; // a paragraph of its own in qrpconv export --help
};

// Every format, in the order qrpconv's help lists them.
const QList<ExportFormat> &exportFormats();

// The format of that name (any case), or nullptr.
const ExportFormat *exportFormat(const QString &name);

// A filter of the format for targetFile (layout table: its table filter, when it has
// one), with encoding for the text formats (csv, txt, html). Returns nullptr for an
// unknown name.
std::unique_ptr<TQRExportFilter> createFilterForFormat(const QString &format, const QString &targetFile,
                                                       TextEncoding encoding = TextEncoding::Cp1251,
                                                       bool tableLayout = false);
