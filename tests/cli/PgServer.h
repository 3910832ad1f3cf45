/*
 * A cluster is brought up in the constructor by a fixed chain of steps: find pg_ctl, open the
 * folder, pick a user, write the password file, initdb, then pg_ctl start. Any step that fails
 * writes the reason to m_why and returns, so m_started stays false. Tests check running() and
 * report whyNot() before calling url(). Only a started server is stopped by the destructor. Every
 * server program goes through asServer, so all of them run as the same user.
 */
#pragma once
// A throw-away PostgreSQL server for the tests: a cluster in a temporary folder, reached
// through a Unix socket in that folder only, password required, stopped when the object
// goes. As root (CI) the server runs as the postgres user (or nobody), as PostgreSQL refuses root.
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include <unistd.h>

class PgServer
{
public:
    PgServer()
    {
        // Version folders are listed in reversed name order, and the first one that holds pg_ctl
        // wins. For example, with 15 and 16 installed, 16 is tried first.
        QStringList bins = QDir(QStringLiteral("/usr/lib/postgresql"))
                               .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
        for (const QString &v : bins)
            if (QFileInfo::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/pg_ctl").arg(v))) {
                m_bin = QStringLiteral("/usr/lib/postgresql/%1/bin/").arg(v);
                break;
            }
        // m_bin stays empty when no version folder holds pg_ctl.
        if (m_bin.isEmpty()) {
            m_why =
                QStringLiteral("PostgreSQL's server programs are not installed (Debian package postgresql)");
            return;
        }
        // m_dir is a member, so the folder already exists, or has failed to be made, before this
        // body runs.
        if (!m_dir.isValid()) {
            m_why = QStringLiteral("no temporary folder");
            return;
        }
        // The server's user must reach the folder and write in it.
        QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7777));
        // The id program exits with 0 only for a user that exists, so the first of the two names
        // that exists is the one kept.
        if (geteuid() == 0) {
            for (const char *user : {"postgres", "nobody"})
                if (runProgram(QStringLiteral("id"), {QString::fromLatin1(user)}).code == 0) {
                    m_user = QString::fromLatin1(user);
                    break;
                }
            if (m_user.isEmpty()) {
                m_why = QStringLiteral("running as root and neither the postgres user nor nobody exists");
                return;
            }
        }
        const QString pwfile = m_dir.filePath(QStringLiteral("pw"));
        QFile pw(pwfile);
        // initdb reads the superuser's password from this file as its first line.
        if (!pw.open(QIODevice::WriteOnly) || pw.write(password().toUtf8() + "\n") < 0) {
            m_why = QStringLiteral("cannot write the password file");
            return;
        }
        pw.close();
        // ReadOther is needed because, as root, the server user is not the file's owner.
        QFile::setPermissions(pwfile,
                              QFileDevice::ReadOwner | QFileDevice::ReadOther | QFileDevice::WriteOwner);
        // The port lies in 20000..39999. Since listen_addresses is empty, it only names the socket
        // file in the folder, which url() points at.
        m_port = 20000 + int(QRandomGenerator::global()->bounded(20000));
        // Makes the cluster in data() with superuser qrp and scram-sha-256 logins. It runs as the
        // server user so that user owns the data folder.
        ProgramRun r = asServer(m_bin + QStringLiteral("initdb"),
                                {QStringLiteral("-D"), data(), QStringLiteral("-U"), QStringLiteral("qrp"),
                                 QStringLiteral("--auth=scram-sha-256"), QStringLiteral("--pwfile=") + pwfile,
                                 QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C")});
        if (r.code != 0) {
            // Only the last line of initdb's trimmed error output is kept as the reason.
            m_why = QStringLiteral("initdb failed: ") + r.err.trimmed().section(QLatin1Char('\n'), -1);
            return;
        }
        // With -w, pg_ctl waits up to 30 s for the server to accept connections. The -o options
        // turn off TCP, put the socket in the temporary folder and turn off fsync.
        r = asServer(
            m_bin + QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), data(), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("30"),
             QStringLiteral("-l"), m_dir.filePath(QStringLiteral("log")), QStringLiteral("-o"),
             QStringLiteral("-c listen_addresses='' -c unix_socket_directories='%1' -p %2 -c fsync=off")
                 .arg(m_dir.path())
                 .arg(m_port),
             QStringLiteral("start")});
        if (r.code != 0) {
            m_why = QStringLiteral("the server did not start: ") + r.err.trimmed() + r.out.trimmed();
            return;
        }
        // This is the only place m_started is set, so a failure at any earlier step leaves it
        // false.
        m_started = true;
    }
    ~PgServer()
    {
        // An immediate stop ends the server before m_dir, destroyed after this body, deletes the
        // folder under it.
        if (m_started)
            asServer(m_bin + QStringLiteral("pg_ctl"), {QStringLiteral("-D"), data(), QStringLiteral("-m"),
                                                        QStringLiteral("immediate"), QStringLiteral("stop")});
    }
    bool running() const { return m_started; }
    QString whyNot() const { return m_why; }
    static QString password() { return QStringLiteral("Pw-s3cr3t-7781"); }
    // A URL of the server's database with a password inside.
    QString url(const QString &pass = password()) const
    {
        // The socket folder goes in as the percent-encoded host parameter, so /tmp/a becomes
        // %2Ftmp%2Fa. The password is inserted without encoding.
        return QStringLiteral("postgresql://qrp:") + pass + QStringLiteral("@/postgres?host=") +
               QString::fromUtf8(QUrl::toPercentEncoding(m_dir.path())) + QStringLiteral("&port=") +
               QString::number(m_port);
    }

private:
    QString data() const { return m_dir.filePath(QStringLiteral("data")); }
    // When a server user was chosen, the program runs through runuser -u that user --; otherwise
    // it runs as the current user.
    ProgramRun asServer(const QString &program, const QStringList &args) const
    {
        if (m_user.isEmpty())
            return runProgram(program, args);
        return runProgram(QStringLiteral("runuser"),
                          QStringList{QStringLiteral("-u"), m_user, QStringLiteral("--"), program} + args);
    }

    // Declared first, so it is built before the other members and destroyed after the destructor
    // body has stopped the server.
    QTemporaryDir m_dir;
    QString m_bin, m_user, m_why;
    int m_port = 0;
    bool m_started = false;
};
