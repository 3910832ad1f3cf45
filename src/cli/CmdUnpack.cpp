#include "CommandLine.h"
#include "Commands.h"

#include "document/TQRPageList.h"
#include "platform/Errors.h"

#include <QDir>
#include <QSaveFile>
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
    const QDir dir(args.at(1));
    try {
        TQRPageList store;
        store.LoadFromFile(file);
        if (!QDir().mkpath(dir.path()))
            throw EFCreateError(dir.path());
        for (int n = 1; n <= store.PageTotal(); ++n) {
            const std::unique_ptr<Metafile> page = store.GetPage(n);
            const QString name = dir.filePath(QStringLiteral("page%1.%2")
                                                  .arg(n, 3, 10, QLatin1Char('0'))
                                                  .arg(page->enhanced() ? "emf" : "wmf"));
            QSaveFile out(name);
            if (!out.open(QIODevice::WriteOnly))
                throw EFCreateError(name);
            if (out.write(page->bytes()) != page->bytes().size() || !out.commit())
                throw EFileError(QStringLiteral("Ошибка записи (Write error) %1").arg(name));
        }
    } catch (const std::exception &e) {
        return failure(errorMessage(e));
    }
    return 0;
}
