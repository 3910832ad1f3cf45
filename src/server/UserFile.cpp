/*
 * Keeps the web users as a map from name to crypt(3) hash read from a text file, rereads the file
 * when its stat stamp changes, and hashes and checks passwords with libcrypt. load fills the map
 * at start; hashOf takes m_mutex and calls reloadIfChanged, and verify builds on hashOf and
 * checkHash. setPassword is static and rewrites the file by itself, so a running server picks the
 * change up on its next hashOf.
 */
#include "server/UserFile.h"

#include "platform/AtomicFile.h"
#include "platform/FileStamp.h"
#include "platform/NativePath.h"

#include <QFile>

#include <crypt.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Each non-blank, non-'#' line splits at its first ':'; a later line for the same name replaces an
// earlier one, and a line starting with ':' or lacking one is skipped.
QHash<QString, QByteArray> parseUsers(const QByteArray &bytes)
{
    QHash<QString, QByteArray> users;
    for (const QByteArray &raw : bytes.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        users.insert(QString::fromUtf8(line.left(colon)), line.mid(colon + 1));
    }
    return users;
}

// A hash for names that do not exist, so that a wrong name costs what a wrong password does.
const QByteArray &dummyHash()
{
    // Built once, on first use, with the same slow hash real users get; the static's
    // initialisation is thread-safe by the language.
    static const QByteArray hash = UserFile::hashPassword("not a password");
    return hash;
}
} // namespace

bool UserFile::load(QString *error)
{
    QByteArray bytes;
    // The parse happens under the lock; if stat then fails the old stamp stays, so the next hashOf
    // reads the file again.
    if (!readNativeFile(m_path, &bytes, 16 << 20, error))
        return false;
    std::lock_guard lock(m_mutex);
    m_users = parseUsers(bytes);
    FileStamp s;
    if (statRegularFile(nativePath(m_path), &s)) {
        m_mtime = s.mtimeNs;
        m_size = s.size;
        m_inode = s.inode;
    }
    return true;
}

// Must be called with m_mutex held. The inode is compared as well, so a file replaced by rename is
// noticed even when its size and mtime match the old one.
bool UserFile::reloadIfChanged()
{
    FileStamp s;
    if (!statRegularFile(nativePath(m_path), &s))
        return false;
    if (s.mtimeNs == m_mtime && s.size == m_size && s.inode == m_inode)
        return true;
    QByteArray bytes;
    if (!readNativeFile(m_path, &bytes, 16 << 20))
        return false;
    m_users = parseUsers(bytes);
    m_mtime = s.mtimeNs;
    m_size = s.size;
    m_inode = s.inode;
    return true;
}

QByteArray UserFile::hashOf(const QString &name)
{
    std::lock_guard lock(m_mutex);
    reloadIfChanged(); // an unreadable file keeps the users last read
    return m_users.value(name);
}

bool UserFile::verify(const QString &name, const QByteArray &password)
{
    const QByteArray hash = hashOf(name);
    if (hash.isEmpty()) {
        checkHash(password, dummyHash());
        return false;
    }
    return checkHash(password, hash);
}

QByteArray UserFile::hashPassword(const QByteArray &password)
{
    // Count 0 asks libcrypt for its default cost for the "$y$" (yescrypt) method.
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // Null random bytes: libcrypt takes them from the system.
    if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting))
        return {};
    // crypt_data is large, so it lives on the heap rather than the stack.
    auto data = std::make_unique<crypt_data>();
    const char *out = crypt_rn(password.constData(), setting, data.get(), sizeof *data);
    // libcrypt reports failure with a string starting with '*', never a valid hash.
    if (!out || out[0] == '*')
        return {};
    return QByteArray(out);
}

bool UserFile::checkHash(const QByteArray &password, const QByteArray &hash)
{
    // A password with a NUL byte is refused: as a C string it would be hashed cut at that byte.
    if (hash.isEmpty() || password.contains('\0'))
        return false;
    auto data = std::make_unique<crypt_data>();
    const char *out = crypt_rn(password.constData(), hash.constData(), data.get(), sizeof *data);
    if (!out || out[0] == '*')
        return false;
    const QByteArray got(out);
    if (got.size() != hash.size())
        return false;
    unsigned char diff = 0;
    // Same full-length OR comparison as SessionTokens::sameBytes.
    for (int i = 0; i < got.size(); ++i)
        diff |= static_cast<unsigned char>(got[i] ^ hash[i]);
    return diff == 0;
}

bool UserFile::validName(const QString &name)
{
    // size() counts UTF-16 units, so a name of 64 characters outside the BMP is too long.
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (QChar c : name)
        if (c == QLatin1Char(':') || c.category() == QChar::Other_Control || c.isSpace())
            return false;
    return true;
}

bool UserFile::setPassword(const QString &path, const QString &name, const QByteArray &password,
                           QString *error)
{
    if (!validName(name)) {
        *error =
            QStringLiteral("a user name is 1 to 64 characters without blanks, ':' or control characters");
        return false;
    }
    if (password.isEmpty() || password.contains('\0') || password.contains('\n')) {
        *error = QStringLiteral("the password is empty");
        return false;
    }
    const QByteArray hash = hashPassword(password);
    if (hash.isEmpty()) {
        *error = QStringLiteral("the system's password hashing failed");
        return false;
    }
    QByteArray old;
    const bool exists = nativeExists(path);
    if (exists && !readNativeFile(path, &old, 16 << 20, error))
        return false;
    QByteArray out;
    bool replaced = false;
    const QByteArray key = name.toUtf8() + ':';
    // The first line for the name is replaced in place and any later ones dropped; other lines,
    // comments included, are kept. For "alice:H1", "#x", "alice:H2", setting alice gives
    // "alice:NEW", "#x". Blank lines are not kept.
    for (const QByteArray &line : old.split('\n')) {
        if (line.isEmpty())
            continue;
        if (line.trimmed().startsWith(key)) {
            if (!replaced)
                out += key + hash + '\n';
            replaced = true;
        } else {
            out += line + '\n';
        }
    }
    if (!replaced)
        out += key + hash + '\n';
    // Hashes and keys are for the server alone: a new file is made its owner's only
    // first, and the writer keeps the mode of the file it replaces.
    if (!nativeExists(path)) {
        // Same create-first step as for the session key, so a new user file is never readable by
        // others.
        const int fd = ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    try {
        AtomicFile f(path);
        f.create();
        f.write(out);
        f.commit();
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}
