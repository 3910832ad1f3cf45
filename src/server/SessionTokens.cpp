/*
 * Makes and checks stateless session tokens of the form base64url(user) "." expiry-seconds "."
 * base64url(MAC), where the MAC is HMAC-SHA256 under m_key over the user, the expiry and the
 * SHA-256 of the user's password hash. loadOrCreateKey must set m_key before issue or check give
 * meaningful tokens. check recomputes the MAC with sign after split and compares it with
 * sameBytes.
 */
#include "server/SessionTokens.h"

#include "platform/AtomicFile.h"
#include "platform/NativePath.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Base64url has no '.' in its alphabet, so the three parts of a token always split cleanly on '.'.
constexpr auto B64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
}

bool SessionTokens::loadOrCreateKey(const QString &path, QString *error)
{
    if (nativeExists(path)) {
        QByteArray key;
        if (!readNativeFile(path, &key, 4096, error))
            return false;
        // Trimmed so the newline this code writes after a new key is not part of it.
        key = key.trimmed();
        if (key.size() < 32) {
            *error =
                QStringLiteral("%1: the session key is too short (at least 32 bytes)").arg(displayPath(path));
            return false;
        }
        m_key = key;
        return true;
    }
    // 48 random bytes from the system generator, filled as 12 32-bit words, then kept as 64 base64
    // characters and a newline.
    QByteArray key(48, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(key.data()), key.size() / 4);
    key = key.toBase64() + '\n';
    // Hashes and keys are for the server alone: a new file is made its owner's only
    // first, and the writer keeps the mode of the file it replaces.
    if (!nativeExists(path)) {
        // O_EXCL never opens a file that appeared meanwhile; the descriptor is closed at once,
        // since only the 0600 mode of the created file matters.
        const int fd = ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    try {
        AtomicFile f(path);
        f.create();
        f.write(key);
        f.commit();
    } catch (const std::exception &e) {
        *error = QStringLiteral("cannot make the session key: %1").arg(QString::fromUtf8(e.what()));
        return false;
    }
    // Trimmed the same way load trims, so this process and later ones use identical key bytes.
    m_key = key.trimmed();
    return true;
}

QByteArray SessionTokens::sign(const QString &user, qint64 expires, const QByteArray &passwordHash) const
{
    // Only a digest of the hash enters the MAC, yet any change to the stored hash changes every
    // MAC made from it.
    const QByteArray hashDigest = QCryptographicHash::hash(passwordHash, QCryptographicHash::Sha256);
    const QByteArray message = user.toUtf8() + '\n' + QByteArray::number(expires) + '\n' + hashDigest;
    return QMessageAuthenticationCode::hash(message, m_key, QCryptographicHash::Sha256);
}

QByteArray SessionTokens::issue(const QString &user, const QByteArray &passwordHash,
                                qint64 expiresAtSecs) const
{
    return user.toUtf8().toBase64(B64) + '.' + QByteArray::number(expiresAtSecs) + '.' +
           sign(user, expiresAtSecs, passwordHash).toBase64(B64);
}

bool SessionTokens::split(const QByteArray &token, QString *user, qint64 *expires, QByteArray *mac)
{
    // Tokens over 1024 bytes are refused before any splitting or decoding.
    if (token.size() > 1024)
        return false;
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3)
        return false;
    bool ok = false;
    *expires = parts[1].toLongLong(&ok);
    if (!ok)
        return false;
    const auto u = QByteArray::fromBase64Encoding(parts[0], B64 | QByteArray::AbortOnBase64DecodingErrors);
    const auto m = QByteArray::fromBase64Encoding(parts[2], B64 | QByteArray::AbortOnBase64DecodingErrors);
    // Strict decoding: a stray character in either part, or an empty user, fails the whole token.
    if (!u || !m || u.decoded.isEmpty())
        return false;
    *user = QString::fromUtf8(u.decoded);
    *mac = m.decoded;
    return true;
}

bool SessionTokens::sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Differences are ORed over every byte, so the loop's length depends only on the size, not on
    // where the first mismatch lies.
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}
