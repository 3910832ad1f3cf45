// For each file given: the SHA-256 of its WMF export and of the export's warnings, so that a
// change to the exporter can be checked byte for byte against an earlier build
// (scripts/wmf-gate.sh). Files that are no EMF page are listed as such. With WMF_DIGEST_OUT
// set to a folder, each WMF is written there too (as NUMBER.wmf, in the order given).
#include "metafile/EmfToWmf.h"
#include "metafile/Metafile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <cstdio>

namespace
{
QByteArray sha(const QByteArray &b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex().left(20);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        QByteArray line;
        if (!file.open(QIODevice::ReadOnly)) {
            line = "unreadable";
        } else {
            try {
                const Metafile mf = Metafile::fromBytes(file.readAll());
                if (!mf.enhanced()) {
                    line = "not-emf";
                } else {
                    QStringList warnings;
                    const QByteArray wmf = emfToPlaceableWmf(mf, &warnings);
                    if (const QString dir = qEnvironmentVariable("WMF_DIGEST_OUT"); !dir.isEmpty()) {
                        QFile w(dir + QStringLiteral("/%1.wmf").arg(i));
                        if (!w.open(QIODevice::WriteOnly) || w.write(wmf) != wmf.size())
                            return 2;
                    }
                    line = sha(wmf) + ' ' + QByteArray::number(wmf.size()) + ' ' +
                           sha(warnings.join(QLatin1Char('\n')).toUtf8()) + ' ' +
                           QByteArray::number(warnings.size());
                }
            } catch (const std::exception &e) {
                line = "throws " + sha(e.what());
            }
        }
        std::printf("%s %s\n", line.constData(), argv[i]);
    }
    return 0;
}
