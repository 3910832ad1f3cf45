#pragma once
#include "platform/FileStamp.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

// Watches the report file shown: tells when the file on disk is no longer the one
// that was read, once it has been quiet for a moment (a program writing it is done).
// A file replaced by a rename is followed, since its folder is watched too.
class ReportWatch : public QObject
{
    Q_OBJECT
public:
    explicit ReportWatch(QObject *parent = nullptr);

    // Watches path (empty: nothing); the file as it is now counts as the one shown.
    void watch(const QString &path);
    // The file as it is now is the one shown (after a reload, or a failed one that
    // should not be tried again until the file changes once more).
    void accept();
    QString path() const { return m_path; }
    // The file exists as a regular file now.
    bool exists() const;

    // Quiet time before changed() is sent, in milliseconds.
    void setDelay(int ms) { m_quiet.setInterval(ms); }

signals:
    void changed();

private:
    void poke();
    void settle();
    bool stampNow(FileStamp *stamp) const;

    QFileSystemWatcher m_watcher;
    QTimer m_quiet;
    QString m_path;
    FileStamp m_stamp;
    bool m_existed = false;
};
