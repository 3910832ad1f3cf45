/*
 * Prints a report file's header and a table of its pages for the info command. The file is loaded
 * through TQRPageList. The raw header bytes are then read again from the start of its stream and
 * decoded as little-endian values. Each page's stored record and its decoded picture are combined
 * into one tab-separated line. Everything is collected in a string and written to standard output
 * only after every page has loaded, so a failure partway prints only the error.
 */
#include "CommandLine.h"
#include "Commands.h"

#include "document/TQRPageList.h"
#include "document/TQRStream.h"
#include "platform/Errors.h"
#include "platform/PrintableText.h"

#include <QDate>
#include <QDateTime>
#include <QTextStream>
#include <QtEndian>
#include <exception>

namespace
{
QString timeStampText(double v)
{
    // A value that does not convert to a valid date and time is shown with 17 significant digits,
    // enough to print the stored double exactly.
    const QDateTime dt = timeStampDateTime(v);
    if (!dt.isValid())
        return QStringLiteral("invalid (%1)").arg(v, 0, 'g', 17);
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString mm(int hundredths)
{
    // Two decimals of the value divided by 100: 2150 gives "21.50" and -5 gives "-0.05".
    return QString::number(hundredths / 100.0, 'f', 2);
}
} // namespace

int cmdInfo(const QStringList &argsIn)
{
    CommandLine cl(QStringLiteral("info"), QStringLiteral("FILE"),
                   QStringLiteral("Prints the header of a report file and one line per page."));
    int code = 0;
    if (!cl.parse(argsIn, &code))
        return code;
    const QStringList args = cl.positional();
    if (args.size() != 1)
        return usageError(QStringLiteral("info takes exactly one FILE"));
    const QString file = args.first();
    QString out;
    QTextStream ts(&out);
    try {
        TQRPageList store;
        store.LoadFromFile(file);
        // The fixed-size header is read straight from the stream. The position is then set to just
        // past the header before any page is read.
        char h[TQRPageList::HeaderSize] = {};
        store.Stream()->SetPosition(0);
        store.Stream()->Read(h, sizeof h);
        store.Stream()->SetPosition(TQRPageList::HeaderSize);
        // The format line is the two 16-bit values at offsets 0 and 2. The time stamp is the
        // double at offset 16 of the same header bytes.
        ts << "file: " << printableText(file) << "\n"
           << "format: " << qFromLittleEndian<quint16>(h) << " " << qFromLittleEndian<quint16>(h + 2) << "\n"
           << "pages: " << store.PageTotal() << "\n"
           << "time stamp: " << timeStampText(qFromLittleEndian<double>(h + 16)) << "\n"
           << "compression: " << (store.Compression() ? "yes" : "no") << "\n";
        if (store.PageTotal() > 0)
            ts << "page\toffset\tstored\texpanded\tkind\tframe (mm: left top right bottom)\n";
        // Pages are numbered from 1. Each page is decoded in full only to read its frame and its
        // kind, so one bad page ends the whole listing with an error.
        for (int n = 1; n <= store.PageTotal(); ++n) {
            const TQRPageList::RecordInfo rec = store.PageRecord(n);
            const std::unique_ptr<Metafile> page = store.GetPage(n);
            const QRect f = page->frame();
            ts << n << "\t" << rec.offset << "\t" << rec.storedSize << "\t" << rec.expandedSize << "\t"
               << (page->enhanced() ? "EMF" : "WMF") << "\t" << mm(f.left()) << " " << mm(f.top()) << " "
               << mm(f.right()) << " " << mm(f.bottom()) << "\n";
        }
    } catch (const std::exception &e) {
        return failure(errorMessage(e));
    }
    ts.flush();
    QTextStream(stdout) << out;
    return 0;
}
