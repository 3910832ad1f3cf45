#pragma once
#include <QByteArray>
#include <QList>

// The archive folders a server shows. A request names a file by its path relative to
// them (with several roots the first name is the root's); every such path is resolved
// below its root: absolute paths, "..", NUL and symbolic links that lead out of the root
// are refused, as is whatever does not exist. Names are the system's bytes.
class ArchiveRoots
{
public:
    struct Root {
        QByteArray path; // absolute, as configured (the index holds paths below it)
        QByteArray real; // with links resolved
        QByteArray name; // the first name of paths below it when there are several roots
    };
    // False (with the root) when a root is not a folder.
    bool set(const QList<QByteArray> &roots, QByteArray *bad);
    const QList<Root> &roots() const { return m_roots; }

    struct Resolved {
        QByteArray path; // as the index knows it (root path + relative path)
        QByteArray real; // the file itself, links resolved, below the root's real path
        int root = -1;
    };
    // The file or folder named by relative (empty: the top); false when refused or missing.
    bool resolve(const QByteArray &relative, Resolved *out) const;
    // The relative name of a path the index holds, empty when it is not below a root.
    QByteArray relativeOf(const QByteArray &indexedPath) const;
    // A relative path joined: folder + "/" + name (or name at the top).
    static QByteArray join(const QByteArray &folder, const QByteArray &name);

    struct Entry {
        QByteArray name, relative;
        bool folder = false;
        qint64 size = 0, mtimeSecs = 0;
    };
    // The folders and report files of a folder (links leading out left out), sorted by name.
    bool list(const QByteArray &relative, QList<Entry> *entries) const;

private:
    QList<Root> m_roots;
};
