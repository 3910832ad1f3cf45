#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// What the web server is told by its settings file and its command line.
struct ServerConfig {
    QList<QByteArray> roots; // archive folders, the system's bytes, absolute
    QString database;        // the index: an SQLite file or a postgresql:// URL
    QString host = QStringLiteral("127.0.0.1");
    int port = 8080;
    QString usersFile;
    QString sessionKeyFile; // empty: the users file's name + ".key"
    QString tlsCert, tlsKey;
    QString behindProxy; // the reverse proxy's address; forwarded headers trusted from it only
    int sessionHours = 12;
    int renderJobs = 2; // pages and exports drawn at once
    int threads = 16;   // connections served at once
    int cacheMegabytes = 128;
    bool indexOnStart = true;

    // Reads "key = value" lines ('#' starts a comment; root may repeat). False with
    // a one-line reason.
    bool readFile(const QString &path, QString *error);
    // "ADDR:PORT", "[IPV6]:PORT", "ADDR" or ":PORT".
    bool setListen(const QString &text, QString *error);
    // A root as given (relative to the working folder): made absolute.
    void addRoot(const QString &path);
    // The rules between settings: TLS needs both files; without TLS only a loopback address
    // unless behind a proxy; a users file.
    bool check(QString *error) const;
    QString keyFile() const
    {
        return sessionKeyFile.isEmpty() ? usersFile + QStringLiteral(".key") : sessionKeyFile;
    }
    bool tls() const { return !tlsCert.isEmpty(); }
};

// True for 127.0.0.0/8, ::1 and "localhost".
bool isLoopbackAddress(const QString &address);
