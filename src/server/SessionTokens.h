#pragma once
#include <QByteArray>
#include <QString>

// Sessions without server state: a cookie carries the user, its expiry and an HMAC-SHA256
// over both and a digest of the user's password hash, under a key every server of an office
// reads from the same file. Any server checks it alone; a changed password ends the
// user's sessions everywhere.
class SessionTokens
{
public:
    // Reads the key file, or makes one (32 random bytes, mode 0600) when there is none.
    bool loadOrCreateKey(const QString &path, QString *error);
    void setKey(const QByteArray &key) { m_key = key; }

    QByteArray issue(const QString &user, const QByteArray &passwordHash, qint64 expiresAtSecs) const;
    // The user of a valid, unexpired token; empty otherwise. hashOf: the user's current hash.
    template <typename HashOf> QString check(const QByteArray &token, qint64 nowSecs, HashOf hashOf) const
    {
        QString user;
        qint64 expires = 0;
        QByteArray mac;
        if (!split(token, &user, &expires, &mac) || expires <= nowSecs)
            return {};
        const QByteArray hash = hashOf(user);
        if (hash.isEmpty() || !sameBytes(mac, sign(user, expires, hash)))
            return {};
        return user;
    }

private:
    static bool split(const QByteArray &token, QString *user, qint64 *expires, QByteArray *mac);
    static bool sameBytes(const QByteArray &a, const QByteArray &b);
    QByteArray sign(const QString &user, qint64 expires, const QByteArray &passwordHash) const;
    QByteArray m_key;
};
