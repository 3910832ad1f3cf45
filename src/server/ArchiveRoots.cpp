/*
 * Maps request paths, relative to the configured archive folders, onto files below those folders,
 * and lists a folder's contents. set fills the root list every other method reads: each root keeps
 * its absolute path, its link-resolved real path and a unique short name. resolve splits a
 * relative path, picks the root by its first name when there are several, appends the rest to the
 * root's path and accepts the result only if realpath finds it and it lies below the root's real
 * path. relativeOf and list both go through resolve, so index paths and listings meet the same
 * checks.
 */
#include "server/ArchiveRoots.h"

#include "index/ArchiveIndexer.h"
#include "platform/FileStamp.h"

#include <QSet>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace
{
QByteArray realPath(const QByteArray &path)
{
    // With a null buffer realpath allocates the result, which must be released with free; a
    // missing file or a dangling link gives null here and so an empty result, which callers treat
    // as refused.
    char *r = ::realpath(path.constData(), nullptr);
    if (!r)
        return {};
    QByteArray out(r);
    std::free(r);
    return out;
}

bool below(const QByteArray &real, const QByteArray &root)
{
    // Equal paths, or a prefix that ends at a separator: root "/srv/a" accepts "/srv/a/x" but not
    // "/srv/ab", and root "/" accepts any absolute path. at() is reached only when real is longer
    // than root, since the equal case stops first.
    return real == root || (real.startsWith(root) && (root.endsWith('/') || real.at(root.size()) == '/'));
}

// The relative path's names; false for anything a plain relative path cannot hold.
bool splitRelative(const QByteArray &relative, QList<QByteArray> *names)
{
    // A NUL would cut the C string handed to realpath, and a leading '/' would make the path
    // absolute; the length cap bounds the work.
    if (relative.contains('\0') || relative.startsWith('/') || relative.size() > 4096)
        return false;
    for (const QByteArray &n : relative.split('/')) {
        // "a//./b/" gives ["a", "b"]; ".." is refused outright, even where it would stay inside
        // the root.
        if (n.isEmpty() || n == ".")
            continue;
        if (n == "..")
            return false;
        *names << n;
    }
    // An empty relative path gives no names, which resolve takes as the top.
    return true;
}
} // namespace

// The old roots are dropped first, so after a failure m_roots holds only the roots accepted before
// the bad one. *bad is set only when a root fails; an empty list returns false with bad untouched.
bool ArchiveRoots::set(const QList<QByteArray> &roots, QByteArray *bad)
{
    m_roots.clear();
    QSet<QByteArray> names;
    for (const QByteArray &p : roots) {
        Root r;
        r.path = absolutePathBytes(p);
        // Trailing slashes go so that "/srv/a/" and "/srv/a" get the same name and relativeOf's
        // path + "/" prefix matches; "/" itself stays.
        while (r.path.size() > 1 && r.path.endsWith('/'))
            r.path.chop(1);
        r.real = realPath(r.path);
        if (r.real.isEmpty() || !isDirectoryPath(r.real)) {
            *bad = p;
            return false;
        }
        // The last path name is the root's name; for "/" it is empty, hence "root".
        QByteArray base = r.path.mid(r.path.lastIndexOf('/') + 1);
        if (base.isEmpty())
            base = "root";
        QByteArray name = base;
        // Equal names get numbers: "/x/reports", "/y/reports", "/z/reports" become "reports",
        // "reports-2", "reports-3".
        for (int i = 2; names.contains(name); ++i)
            name = base + '-' + QByteArray::number(i);
        names.insert(name);
        r.name = name;
        m_roots << r;
    }
    return !m_roots.isEmpty();
}

QByteArray ArchiveRoots::join(const QByteArray &folder, const QByteArray &name)
{
    return folder.isEmpty() ? name : folder + '/' + name;
}

// With one root the path lies directly below it and an empty path is the root itself; with
// several, an empty path is the top and the first name picks the root.
bool ArchiveRoots::resolve(const QByteArray &relative, Resolved *out) const
{
    QList<QByteArray> names;
    if (m_roots.isEmpty() || !splitRelative(relative, &names))
        return false;
    int root = 0;
    if (m_roots.size() > 1) {
        if (names.isEmpty()) { // the top: the roots themselves
            out->path.clear();
            out->real.clear();
            out->root = -1;
            return true;
        }
        root = -1;
        for (int i = 0; i < m_roots.size(); ++i)
            if (m_roots[i].name == names.first())
                root = i;
        if (root < 0)
            return false;
        names.removeFirst();
    }
    const Root &r = m_roots[root];
    QByteArray path = r.path;
    for (const QByteArray &n : names)
        path += (path.endsWith('/') ? "" : "/") + n;
    // realpath follows links, so a link inside the root that points outside resolves outside and
    // is refused by below.
    const QByteArray real = realPath(path);
    if (real.isEmpty() || !below(real, r.real))
        return false;
    out->path = path;
    out->real = real;
    out->root = root;
    return true;
}

// Matches against the configured path, not the real one, as the index holds those. The candidate
// is checked again by resolve, so an entry now missing or leading out of its root gives empty; the
// first root whose candidate resolves wins.
QByteArray ArchiveRoots::relativeOf(const QByteArray &indexedPath) const
{
    for (const Root &r : m_roots) {
        if (!indexedPath.startsWith(r.path + '/'))
            continue;
        const QByteArray rest = indexedPath.mid(r.path.size() + 1);
        const QByteArray rel = m_roots.size() > 1 ? r.name + '/' + rest : rest;
        Resolved check;
        if (resolve(rel, &check))
            return rel;
    }
    return {};
}

bool ArchiveRoots::list(const QByteArray &relative, QList<Entry> *entries) const
{
    Resolved at;
    if (!resolve(relative, &at))
        return false;
    entries->clear();
    // At the top with several roots the entries are the roots themselves, as folders with size and
    // time 0.
    if (at.root < 0) {
        for (const Root &r : m_roots)
            entries->append(Entry{r.name, r.name, true, 0, 0});
        return true;
    }
    // resolve also accepts files, so a file named here is refused.
    if (!isDirectoryPath(at.real))
        return false;
    DIR *dir = ::opendir(at.real.constData());
    if (!dir)
        return false;
    const QByteArray rootReal = m_roots[at.root].real;
    while (dirent *d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        // Every name starting with a dot is hidden.
        if (name == "." || name == ".." || name.startsWith('.'))
            continue;
        const QByteArray full = at.real + '/' + name;
        struct stat st {
        };
        // stat follows links, so a link to a folder lists as a folder and a broken link is
        // skipped.
        if (::stat(full.constData(), &st) != 0)
            continue;
        const bool folder = S_ISDIR(st.st_mode);
        if (!folder && !(S_ISREG(st.st_mode) && ArchiveIndexer::isReportName(name)))
            continue;
        // Each entry is checked by its own real path, so links leading out of the root are left
        // out.
        const QByteArray real = realPath(full);
        if (real.isEmpty() || !below(real, rootReal))
            continue;
        // A trailing '/' on the request is dropped before joining, so "a/" and "a" both give
        // "a/name"; an empty request gives the bare name.
        entries->append(Entry{name, join(relative.endsWith('/') ? relative.chopped(1) : relative, name),
                              folder, qint64(st.st_size), qint64(st.st_mtim.tv_sec)});
    }
    ::closedir(dir);
    // Folders come before files, each group ordered by the name's bytes.
    std::sort(entries->begin(), entries->end(), [](const Entry &a, const Entry &b) {
        if (a.folder != b.folder)
            return a.folder;
        return a.name < b.name;
    });
    return true;
}
