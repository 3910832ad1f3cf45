/*
 * Opens a file named on the command line and hands out its pages as Metafile objects. A bare EMF
 * or placeable WMF is read whole and kept as a single page; anything else is loaded as a report
 * through TQRPageList, whose pages are fetched by number on request. open must succeed before page
 * is called, and page checks the number against the count that open stored. Failures come back as
 * a one-line message through the error argument, never as an exception.
 */
#include "PageSource.h"

#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include "document/TQRPageList.h"
#include "platform/Errors.h"

#include <exception>

struct PageSource::Impl {
    Metafile single;
    bool isSingle = false;
    std::unique_ptr<TQRPageList> list;
};

bool PageSource::isRegularFile(const QString &path, QString *error)
{
    if (!nativeExists(path)) {
        *error = QStringLiteral("cannot open %1: no such file").arg(displayPath(path));
        return false;
    }
    if (!::isRegularFile(path)) {
        *error = QStringLiteral("cannot open %1: not a regular file").arg(displayPath(path));
        return false;
    }
    return true;
}

bool PageSource::open(const QString &path, QString *error)
{
    // Each open starts from a fresh Impl, so nothing from an earlier file is kept in it.
    m_impl = std::make_shared<Impl>();
    if (!isRegularFile(path, error))
        return false;
    QFile f;
    QString why;
    if (!openNativeFile(f, path, QIODevice::ReadOnly, &why)) {
        *error = QStringLiteral("cannot open %1: %2").arg(displayPath(path), why);
        return false;
    }
    // peek leaves the read position unchanged, so the later readAll still gets the whole file.
    const QByteArray head = f.peek(64);
    const char *p = head.constData();
    // The second test looks for an EMF header record: record type 1 at offset 0 and the EMF
    // signature at offset 40. A file that passes none of the three tests is treated as a report.
    const bool bare = Metafile::emfLength(p, head.size() > 100 ? head.size() : 0) >= 0 ||
                      (head.size() >= 44 && qFromLittleEndian<quint32>(p) == 1 &&
                       qFromLittleEndian<quint32>(p + 40) == Metafile::EmfSignature) ||
                      Metafile::isPlaceableWmf(p, head.size());
    if (bare) {
        try {
            m_impl->single = Metafile::fromBytes(f.readAll());
        } catch (const std::exception &e) {
            *error = errorMessage(e);
            return false;
        }
        m_impl->isSingle = true;
        m_count = 1;
        return true;
    }
    // The file is closed here because the page list opens it again by path.
    f.close();
    try {
        m_impl->list = std::make_unique<TQRPageList>();
        m_impl->list->LoadFromFile(path);
        m_count = m_impl->list->PageTotal();
        return true;
    } catch (const std::exception &e) {
        *error = errorMessage(e);
        return false;
    }
}

std::unique_ptr<Metafile> PageSource::page(int n, QString *error)
{
    // The check on m_impl also covers page being called before any open.
    if (!m_impl || n < 1 || n > m_count) {
        *error = QStringLiteral("page %1 does not exist (the file has %2)").arg(n).arg(m_count);
        return nullptr;
    }
    if (m_impl->isSingle)
        return std::make_unique<Metafile>(m_impl->single);
    try {
        auto mf = m_impl->list->GetPage(n);
        // GetPage can return null without throwing; a reason is still given to the caller.
        if (!mf)
            *error = QStringLiteral("page %1 cannot be read").arg(n);
        return mf;
    } catch (const std::exception &e) {
        *error = errorMessage(e);
        return nullptr;
    }
}
