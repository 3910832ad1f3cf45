// Loads arbitrary bytes as a report file, then reads every page forwards,
// backwards and by jumps. Any error must be an exception, never a crash,
// an over-read or an endless walk.
#include "FuzzEntry.h"
#include "document/TQRPageList.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <exception>

namespace
{
QString scratchFile()
{
    const QString dir =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    return QStringLiteral("%1/fuzz_report_%2.qrp").arg(dir).arg(QCoreApplication::applicationPid());
}

void readPage(TQRPageList &store, int n)
{
    try {
        store.GetPage(n);
    } catch (const std::exception &) {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString name = scratchFile();
    {
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    try {
        TQRPageList store;
        store.LoadFromFile(name);
        const int total = store.PageTotal();
        for (int n = 1; n <= total; ++n)
            readPage(store, n);
        for (int n = total; n >= 1; --n)
            readPage(store, n);
        for (int n : {total / 2, 1, total, total / 3 + 1, 2})
            if (n >= 1)
                readPage(store, n);
        for (int n = 1; n <= total; ++n) {
            try {
                store.PageRecord(n);
            } catch (const std::exception &) {
            }
        }
    } catch (const std::exception &) {
    }
    return 0;
}
