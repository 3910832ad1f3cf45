/*
 * Splits a report file into one file per page, named page001.emf, page002.wmf and so on after each
 * page's own kind, inside DIR. The report is loaded in full first; before anything is created,
 * every possible page name is checked against the report file itself. Every error along the way is
 * thrown as an exception and turned into exit 1 at a single catch, so the command has one failure
 * path.
 */
#include "CommandLine.h"
#include "Commands.h"

#include "document/TQRPageList.h"
#include "export/ExportRun.h"
#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "platform/FileIdentity.h"
#include "platform/NativePath.h"

#include <QDir>
#include <exception>

int cmdUnpack(const QStringList &argsIn)
{
    CommandLine cl(
        QStringLiteral("unpack"), QStringLiteral("FILE DIR"),
        QStringLiteral(
            "Writes each page of a report file to DIR as page001.emf (or .wmf), page002.emf, ..."));
    int code = 0;
    if (!cl.parse(argsIn, &code))
        return code;
    const QStringList args = cl.positional();
    if (args.size() != 2)
        return usageError(QStringLiteral("unpack takes FILE and DIR"));
    const QString file = args.at(0);
    const QString dir = args.at(1);
    // TQRPageList loading, the checks below and the writes all report errors by throwing; the
    // catch below turns any std::exception into a message and exit 1.
    try {
        TQRPageList store;
        store.LoadFromFile(file);
        if (store.PageTotal() < 1)
            throw EAppError(noPagesMessage());
        // Pads the number to at least three digits: page 7 gives DIR/page007.emf, page 1000 gives
        // DIR/page1000.wmf. The kind decides the extension, which is why the check below tries
        // both kinds for each page.
        const auto pageName = [&](int n, bool enhanced) {
            return QDir(dir).filePath(
                QStringLiteral("page%1.%2").arg(n, 3, 10, QLatin1Char('0')).arg(enhanced ? "emf" : "wmf"));
        };
        // A page file that is the report itself (unpack d/page001.emf d) would replace
        // the report by its own page: refused before anything is written.
        for (int n = 1; n <= store.PageTotal(); ++n)
            for (bool enhanced : {true, false})
                if (sameFile(pageName(n, enhanced), file))
                    throw EAppError(overwritingSourceMessage(displayPath(pageName(n, enhanced))));
        // The directory is made only after the check, so a refused run leaves nothing behind;
        // mkpath also makes missing parent folders.
        if (!nativeMkpath(dir))
            throw EFCreateError(displayPath(dir));
        // Pages are written in order; if a write throws, the loop stops there and the pages
        // already written stay on disk.
        for (int n = 1; n <= store.PageTotal(); ++n) {
            const std::unique_ptr<Metafile> page = store.GetPage(n);
            // enhanced() is asked of each page, so a report that mixes kinds gives a mix of .emf
            // and .wmf files under the same numbering.
            writeFileAtomically(pageName(n, page->enhanced()), page->bytes());
        }
    } catch (const std::exception &e) {
        return failure(errorMessage(e));
    }
    return 0;
}
