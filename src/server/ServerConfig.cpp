/*
 * Turns the server's settings into ServerConfig fields and checks them together. readFile reads
 * "key = value" lines, passing listen values to setListen and root values to addRoot; later lines
 * override earlier ones except root, which accumulates. check runs once all settings are in and
 * enforces the rules between them, using isLoopbackAddress to decide whether plain HTTP may be
 * served on the listen host.
 */
#include "server/ServerConfig.h"

#include "platform/NativePath.h"

#include <QFile>
#include <QRegularExpression>

#include <arpa/inet.h>

bool isLoopbackAddress(const QString &address)
{
    if (address == QLatin1String("localhost"))
        return true;
    QString a = address;
    if (a.startsWith(QLatin1Char('[')) && a.endsWith(QLatin1Char(']')))
        a = a.mid(1, a.size() - 2);
    const QByteArray bytes = a.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, bytes.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, bytes.constData(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6))
            return v6.s6_addr[12] == 127;
    }
    return false;
}

namespace
{
// Whitespace is trimmed, bounds are inclusive, and *out is left as it was on any failure,
// including text toInt cannot read.
bool parseInt(const QString &text, int low, int high, int *out)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    *out = v;
    return true;
}

// Case-insensitive; *out is left as it was when the word is not recognised.
bool parseBool(const QString &text, bool *out)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("yes") || t == QLatin1String("true") || t == QLatin1String("1") ||
        t == QLatin1String("on"))
        *out = true;
    else if (t == QLatin1String("no") || t == QLatin1String("false") || t == QLatin1String("0") ||
             t == QLatin1String("off"))
        *out = false;
    else
        return false;
    return true;
}
} // namespace

void ServerConfig::addRoot(const QString &path)
{
    // Made absolute against the working folder and stored as the system's bytes.
    roots << nativePath(nativeAbsolutePath(path));
}

// "[v6]:port" and "[v6]" use brackets; text with exactly one colon splits into host and port;
// anything else, a bare "::1" included, is all host. An empty host or port keeps the current one,
// so ":9000" changes only the port.
bool ServerConfig::setListen(const QString &text, QString *error)
{
    QString h = text.trimmed();
    QString p;
    if (h.startsWith(QLatin1Char('['))) {
        const int close = h.indexOf(QLatin1Char(']'));
        if (close < 0) {
            *error = QStringLiteral("listen: %1 is not ADDRESS:PORT").arg(text);
            return false;
        }
        p = h.mid(close + 1);
        h = h.mid(1, close - 1);
        // After the ']' only nothing or ":port" may follow.
        if (!p.isEmpty() && !p.startsWith(QLatin1Char(':'))) {
            *error = QStringLiteral("listen: %1 is not ADDRESS:PORT").arg(text);
            return false;
        }
        p = p.mid(1);
    } else if (h.count(QLatin1Char(':')) == 1) {
        p = h.section(QLatin1Char(':'), 1);
        h = h.section(QLatin1Char(':'), 0, 0);
    }
    // Host and port are assigned only after the port parsed, so a failing call changes neither.
    int newPort = port;
    if (!p.isEmpty() && !parseInt(p, 0, 65535, &newPort)) {
        *error = QStringLiteral("listen: %1 is not a port").arg(p);
        return false;
    }
    if (!h.isEmpty())
        host = h;
    port = newPort;
    return true;
}

// Stops at the first bad line with "file:line: reason"; fields set by earlier lines stay set.
bool ServerConfig::readFile(const QString &path, QString *error)
{
    QFile f;
    QString why;
    if (!openNativeFile(f, path, QIODevice::ReadOnly, &why)) {
        *error = QStringLiteral("cannot read %1: %2").arg(displayPath(path), why);
        return false;
    }
    int lineNo = 0;
    while (!f.atEnd()) {
        ++lineNo;
        // Each call returns at most 65535 bytes; what remains of a longer line is read as the next
        // line and counted as one.
        const QString line = QString::fromUtf8(f.readLine(65536)).trimmed();
        // Only whole lines are comments; a '#' after a value stays part of it.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        auto bad = [&](const QString &what) {
            *error = QStringLiteral("%1:%2: %3").arg(displayPath(path)).arg(lineNo).arg(what);
            return false;
        };
        if (eq < 0)
            return bad(QStringLiteral("not \"key = value\""));
        // The key is lowercased but the value keeps its case; splitting at the first '=' lets
        // values contain '='.
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        QString e;
        if (key == QLatin1String("root"))
            addRoot(value);
        else if (key == QLatin1String("db") || key == QLatin1String("database"))
            database = value;
        else if (key == QLatin1String("listen")) {
            if (!setListen(value, &e))
                return bad(e);
        } else if (key == QLatin1String("users"))
            usersFile = value;
        else if (key == QLatin1String("session-key"))
            sessionKeyFile = value;
        else if (key == QLatin1String("tls-cert"))
            tlsCert = value;
        else if (key == QLatin1String("tls-key"))
            tlsKey = value;
        else if (key == QLatin1String("behind-proxy"))
            behindProxy = value;
        else if (key == QLatin1String("session-hours")) {
            // 8760 hours is 24 x 365, one year.
            if (!parseInt(value, 1, 24 * 365, &sessionHours))
                return bad(QStringLiteral("session-hours takes 1 to 8760"));
        } else if (key == QLatin1String("render-jobs")) {
            if (!parseInt(value, 1, 64, &renderJobs))
                return bad(QStringLiteral("render-jobs takes 1 to 64"));
        } else if (key == QLatin1String("threads")) {
            if (!parseInt(value, 2, 256, &threads))
                return bad(QStringLiteral("threads takes 2 to 256"));
        } else if (key == QLatin1String("cache-mb")) {
            // 0 is allowed here.
            if (!parseInt(value, 0, 65536, &cacheMegabytes))
                return bad(QStringLiteral("cache-mb takes 0 to 65536"));
        } else if (key == QLatin1String("index")) {
            if (!parseBool(value, &indexOnStart))
                return bad(QStringLiteral("index takes yes or no"));
        } else
            return bad(QStringLiteral("unknown setting %1").arg(key));
    }
    return true;
}

// Checks run in a fixed order and only the first rule broken is reported.
bool ServerConfig::check(QString *error) const
{
    if (roots.isEmpty()) {
        *error = QStringLiteral("no archive folder: give --root DIR or root = DIR in the settings");
        return false;
    }
    if (usersFile.isEmpty()) {
        *error = QStringLiteral(
            "no users file: give --users FILE (make one with qrpconv passwd --users FILE NAME)");
        return false;
    }
    if (tlsCert.isEmpty() != tlsKey.isEmpty()) {
        *error = QStringLiteral("TLS needs both --tls-cert and --tls-key");
        return false;
    }
    // The proxy must be a literal IPv4 or IPv6 address; host names and bracketed forms are
    // refused.
    if (!behindProxy.isEmpty()) {
        in_addr v4{};
        in6_addr v6{};
        const QByteArray b = behindProxy.toLatin1();
        if (inet_pton(AF_INET, b.constData(), &v4) != 1 && inet_pton(AF_INET6, b.constData(), &v6) != 1) {
            *error = QStringLiteral("--behind-proxy takes the proxy's IP address, not %1").arg(behindProxy);
            return false;
        }
    }
    // tls() looks only at the certificate, which suffices because the earlier check makes both
    // files present or both absent.
    if (!tls() && behindProxy.isEmpty() && !isLoopbackAddress(host)) {
        *error = QStringLiteral("refusing to listen on %1 without TLS: give --tls-cert and --tls-key, or "
                                "--behind-proxy ADDR when a reverse proxy on ADDR speaks TLS to the browsers")
                     .arg(host);
        return false;
    }
    return true;
}
