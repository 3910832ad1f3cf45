/*
 * Implements two commands of the web server: serve starts it and passwd keeps its users file.
 * serve builds a ServerConfig from an optional settings file and lets each given option replace
 * the matching setting. It then starts the WebServer, reports the address it listens on and blocks
 * in run. passwd reads one password line from standard input, hiding the typing when input is a
 * terminal. It stores that password for a checked user name through UserFile.
 */
#include "CommandLine.h"
#include "Commands.h"

#include "server/UserFile.h"
#include "server/WebServer.h"

#include <QTextStream>

#include <cstdio>
#include <string>
#include <termios.h>
#include <unistd.h>

// serve [--config FILE] [--root DIR]... [--db FILE|URL] [--listen ADDR:PORT] [--users FILE]
//       [--tls-cert FILE --tls-key FILE] [--behind-proxy ADDR] [--no-index]
int cmdServe(const QStringList &args)
{
    CommandLine cl(
        QStringLiteral("serve"),
        QStringLiteral("[--config FILE] [--root DIR]... [--db FILE|URL] [--listen ADDR:PORT] [--users FILE]\n"
                       "       [--tls-cert FILE --tls-key FILE] [--behind-proxy ADDR] [--no-index]"),
        QStringLiteral("Serves the reports below each DIR to browsers, behind a login: folders, search\n"
                       "(the index of qrpconv index, brought up to date in the background on start),\n"
                       "pages drawn by the viewer's engine, their text, and downloads as PDF, XLSX or\n"
                       "the report file; the same as a JSON API under /api/. Options override the\n"
                       "settings file (key = value lines: root, db, listen, users, session-key,\n"
                       "tls-cert, tls-key, behind-proxy, session-hours, render-jobs, threads,\n"
                       "cache-mb, index). Without TLS only a loopback address is served, unless a\n"
                       "reverse proxy at ADDR speaks TLS to the browsers."));
    // Registers an option that takes a value, with the shared error text, as in "serve: --db needs
    // a value".
    auto value = [&](const char *name, const char *valueName, const char *help) {
        cl.addValueOption({QString::fromLatin1(name)}, QString::fromLatin1(valueName),
                          QString::fromUtf8(help),
                          QStringLiteral("serve: --%1 needs a value").arg(QString::fromLatin1(name)));
    };
    value("config", "FILE", "The settings file (e.g. /etc/qrpview/server.conf).");
    value("root", "DIR", "An archive folder to serve (may repeat; replaces the settings' roots).");
    value("db", "FILE|URL", "The index: an SQLite file or a postgresql:// URL.");
    value("listen", "ADDR:PORT", "The address to listen on (default 127.0.0.1:8080; port 0: any free one).");
    value("users", "FILE", "The users and their password hashes (qrpconv passwd).");
    value("tls-cert", "FILE", "TLS certificate (PEM).");
    value("tls-key", "FILE", "TLS private key (PEM).");
    value("behind-proxy", "ADDR", "The reverse proxy's IP address: its forwarded headers are trusted.");
    cl.addFlag({QStringLiteral("no-index")},
               QStringLiteral("Do not index the roots on start (another server does)."));
    int code = 0;
    if (!cl.parse(args, &code))
        return code;
    if (!cl.positional().isEmpty())
        return usageError(QStringLiteral("serve takes no arguments besides its options"));
    ServerConfig config;
    QString error;
    // The settings file is read first so that the command-line options below override it.
    if (cl.isSet(QStringLiteral("config")) && !config.readFile(cl.value(QStringLiteral("config")), &error))
        return failure(QStringLiteral("serve: %1").arg(error));
    // Any --root replaces all the roots from the settings file rather than adding to them. addRoot
    // is called once for each occurrence, in order.
    if (cl.isSet(QStringLiteral("root"))) {
        config.roots.clear();
        for (const QString &r : cl.values(QStringLiteral("root")))
            config.addRoot(r);
    }
    if (cl.isSet(QStringLiteral("db")))
        config.database = cl.value(QStringLiteral("db"));
    // A malformed listen address is a usage error, unlike a failure to start.
    if (cl.isSet(QStringLiteral("listen")) && !config.setListen(cl.value(QStringLiteral("listen")), &error))
        return usageError(QStringLiteral("serve: %1").arg(error));
    if (cl.isSet(QStringLiteral("users")))
        config.usersFile = cl.value(QStringLiteral("users"));
    if (cl.isSet(QStringLiteral("tls-cert")))
        config.tlsCert = cl.value(QStringLiteral("tls-cert"));
    if (cl.isSet(QStringLiteral("tls-key")))
        config.tlsKey = cl.value(QStringLiteral("tls-key"));
    if (cl.isSet(QStringLiteral("behind-proxy")))
        config.behindProxy = cl.value(QStringLiteral("behind-proxy"));
    if (cl.isSet(QStringLiteral("no-index")))
        config.indexOnStart = false;
    WebServer server(config);
    if (!server.start(&error))
        return failure(QStringLiteral("serve: %1").arg(error));
    QTextStream(stderr) << QStringLiteral("qrpconv: serve: listening on %1://%2:%3\n")
                               .arg(config.tls() ? QStringLiteral("https") : QStringLiteral("http"),
                                    config.host.contains(QLatin1Char(':'))
                                        ? QLatin1Char('[') + config.host + QLatin1Char(']')
                                        : config.host)
                               .arg(server.port());
    // serve exits with 0 once run returns.
    server.run();
    return 0;
}

// passwd --users FILE NAME: the password from stdin (one line).
int cmdPasswd(const QStringList &args)
{
    CommandLine cl(
        QStringLiteral("passwd"), QStringLiteral("--users FILE NAME"),
        QStringLiteral("Adds the web user NAME to FILE or changes their password. The password is\n"
                       "read from standard input (one line; not shown on a terminal) and stored\n"
                       "as a yescrypt hash. A new FILE is readable by its owner only."));
    cl.addValueOption({QStringLiteral("users")}, QStringLiteral("FILE"), QStringLiteral("The users file."),
                      QStringLiteral("passwd: --users needs a file"));
    int code = 0;
    if (!cl.parse(args, &code))
        return code;
    if (!cl.isSet(QStringLiteral("users")) || cl.positional().size() != 1)
        return usageError(QStringLiteral("passwd needs --users FILE and one NAME"));
    const QString name = cl.positional().first();
    if (!UserFile::validName(name))
        return usageError(QStringLiteral("passwd: a user name is 1 to 64 characters without blanks, ':' or "
                                         "control characters"));
    // On a terminal, echo is switched off while the line is read and restored afterwards. Piped
    // input is read as is.
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    int c;
    // Reading stops at a newline, at end of input or after 4096 bytes. A longer line is cut, and
    // the rest stays unread.
    while ((c = std::getchar()) != EOF && c != '\n' && line.size() < 4096)
        line += char(c);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
    // A trailing carriage return from CRLF input is dropped so that it does not become part of the
    // password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // An empty line or empty input stores nothing and fails.
    if (line.empty())
        return failure(QStringLiteral("passwd: no password on standard input"));
    QString error;
    if (!UserFile::setPassword(cl.value(QStringLiteral("users")), name, QByteArray::fromStdString(line),
                               &error))
        return failure(QStringLiteral("passwd: %1").arg(error));
    return 0;
}
