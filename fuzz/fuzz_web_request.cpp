// What a browser or a script sends the web face: a session cookie and a path. A token is
// accepted only as it was issued, and a path resolved always lies below the root, whatever
// the bytes (.., NUL, slashes, links).
#include "FuzzEntry.h"
#include "server/ArchiveRoots.h"
#include "server/SessionTokens.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <unistd.h>

namespace
{
struct Setup {
    QTemporaryDir dir;
    ArchiveRoots roots;
    QByteArray rootReal;
    SessionTokens tokens;
    QByteArray issued;
    Setup()
    {
        const QString root = dir.filePath("archive");
        QDir().mkpath(root + "/sub");
        QDir().mkpath(dir.filePath("outside"));
        QFile(root + "/a.qrp").open(QIODevice::WriteOnly);
        QFile(dir.filePath("outside/b.qrp")).open(QIODevice::WriteOnly);
        ::symlink(QFile::encodeName(dir.filePath("outside")).constData(),
                  QFile::encodeName(root + "/out").constData());
        ::symlink("../a.qrp", QFile::encodeName(root + "/sub/in.qrp").constData());
        QByteArray bad;
        roots.set({QFile::encodeName(root)}, &bad);
        rootReal = roots.roots().first().real;
        tokens.setKey(QByteArray(32, 'k'));
        issued = tokens.issue("alice", "$y$hash", 2000000000);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Setup s;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // The first line is the cookie's token, the rest the path.
    const qsizetype cut = bytes.indexOf('\n');
    const QByteArray token = cut < 0 ? bytes : bytes.left(cut);
    const QByteArray path = cut < 0 ? bytes : bytes.mid(cut + 1);
    const QString user = s.tokens.check(token, 1000000000, [](const QString &u) {
        return u == QLatin1String("alice") ? QByteArray("$y$hash") : QByteArray();
    });
    if (!user.isEmpty() && token != s.issued)
        std::abort(); // a token nobody issued was accepted
    ArchiveRoots::Resolved r;
    if (s.roots.resolve(path, &r)) {
        if (!(r.real == s.rootReal || r.real.startsWith(s.rootReal + '/')))
            std::abort(); // resolved outside the root
        if (path.contains('\0'))
            std::abort();
    }
    return 0;
}
