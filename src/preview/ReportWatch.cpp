#include "ReportWatch.h"

#include "platform/NativePath.h"

ReportWatch::ReportWatch(QObject *parent) : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(300);
    connect(&m_quiet, &QTimer::timeout, this, &ReportWatch::settle);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &ReportWatch::poke);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ReportWatch::poke);
}

bool ReportWatch::stampNow(FileStamp *stamp) const
{
    return !m_path.isEmpty() && statRegularFile(nativePath(m_path), stamp);
}

bool ReportWatch::exists() const
{
    FileStamp s;
    return stampNow(&s);
}

void ReportWatch::watch(const QString &path)
{
    m_quiet.stop();
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    m_path = path;
    // Qt's watcher takes names it can decode; a name with foreign bytes is not watched (F5 still works).
    if (m_path.isEmpty() || hasForeignBytes(m_path))
        return;
    m_watcher.addPath(nativeDirName(m_path));
    if (nativeExists(m_path))
        m_watcher.addPath(m_path);
    accept();
}

void ReportWatch::accept()
{
    m_stamp = FileStamp();
    m_existed = stampNow(&m_stamp);
}

void ReportWatch::poke()
{
    if (m_path.isEmpty())
        return;
    // A file replaced by a rename is another file: watch the new one.
    if (!m_watcher.files().contains(m_path) && nativeExists(m_path))
        m_watcher.addPath(m_path);
    m_quiet.start(); // again: settle once the writing has paused
}

void ReportWatch::settle()
{
    FileStamp now;
    const bool exists = stampNow(&now);
    if (exists == m_existed && (!exists || now == m_stamp))
        return; // something else in the folder changed
    emit changed();
}
