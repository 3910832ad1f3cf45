#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>

#include <list>
#include <mutex>

// Page images drawn lately, as the PNG bytes sent, within a memory budget: the ones used
// longest ago go first. Keyed by what names a drawing: the file's identity (path, size,
// modification time, inode), the page and the width.
class PageCache
{
public:
    explicit PageCache(qint64 budget) : m_budget(budget) {}
    struct Item {
        QByteArray png;
        QString cutNote;
    };
    bool get(const QByteArray &key, Item *out);
    void put(const QByteArray &key, const Item &item);
    qint64 bytes() const;
    int count() const;

private:
    struct Entry {
        Item item;
        std::list<QByteArray>::iterator use;
    };
    mutable std::mutex m_mutex;
    QHash<QByteArray, Entry> m_entries;
    std::list<QByteArray> m_uses; // most recent first
    qint64 m_budget, m_bytes = 0;
};
