/*
 * Keeps recently drawn pages within a byte budget, counting each one's PNG bytes plus its key.
 * m_entries maps a key to its item and to its node in m_uses, the keys in order of use; get moves
 * a key to the front, put evicts from the back until the budget holds. One mutex guards all of it.
 */
#include "server/PageCache.h"

bool PageCache::get(const QByteArray &key, Item *out)
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return false;
    // splice moves the node without invalidating the iterator stored in the entry.
    m_uses.splice(m_uses.begin(), m_uses, it->use);
    *out = it->item;
    return true;
}

void PageCache::put(const QByteArray &key, const Item &item)
{
    const qint64 size = item.png.size() + key.size();
    std::lock_guard lock(m_mutex);
    if (size > m_budget / 4)
        return; // one huge page would push out everything else
    auto it = m_entries.find(key);
    if (it != m_entries.end()) {
        m_bytes -= it->item.png.size() + key.size();
        m_uses.erase(it->use);
        m_entries.erase(it);
    }
    m_uses.push_front(key);
    m_entries.insert(key, Entry{item, m_uses.begin()});
    m_bytes += size;
    // A new item is at most a quarter of the budget, so eviction from the back always stops before
    // it reaches the item just put at the front.
    while (m_bytes > m_budget && !m_uses.empty()) {
        const QByteArray old = m_uses.back();
        m_uses.pop_back();
        auto o = m_entries.find(old);
        m_bytes -= o->item.png.size() + old.size();
        m_entries.erase(o);
    }
}

qint64 PageCache::bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

int PageCache::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}
