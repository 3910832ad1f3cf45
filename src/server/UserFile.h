#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>

#include <mutex>

// The users of the web server: one "NAME:HASH" line each, the hash a crypt(3) string
// (yescrypt). The file is read again when it changes, so a password set with
// qrpconv passwd counts at once, on every server that reads the file.
class UserFile
{
public:
    explicit UserFile(const QString &path) : m_path(path) {}

    // False with the reason when the file cannot be read.
    bool load(QString *error);
    // The user's stored hash, empty when there is no such user.
    QByteArray hashOf(const QString &name);
    // True when password is the user's. Takes as long (a slow hash) for a name that does not exist.
    bool verify(const QString &name, const QByteArray &password);

    // A yescrypt hash of password with a new random salt; empty when the library fails.
    static QByteArray hashPassword(const QByteArray &password);
    static bool checkHash(const QByteArray &password, const QByteArray &hash);
    // A name fit for the file: 1-64 characters, no ':' or control characters.
    static bool validName(const QString &name);
    // Adds the user or changes their password; the file is rewritten whole (mode 0600 when new).
    static bool setPassword(const QString &path, const QString &name, const QByteArray &password,
                            QString *error);

private:
    bool reloadIfChanged();
    QString m_path;
    std::mutex m_mutex;
    QHash<QString, QByteArray> m_users;
    qint64 m_mtime = -1, m_size = -1, m_inode = -1;
};
