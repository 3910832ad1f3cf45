/*
 * Steps through the EMF records in a byte buffer: each next() call checks the declared size
 * against the bytes left, returns the record in place and advances by that size. Iteration stops
 * at EMR_EOF, at the exact end of the data, or at the first bad record, which also sets the error
 * reason.
 */
#include "read/EmfReader.h"

#include "metafile/MetafileRecords.h"
#include "read/EmfRecordFields.h"

bool EmfReader::next(Record *r)
{
    if (m_done)
        return false;
    const qint64 avail = m_bytes.size() - m_pos;
    if (avail == 0) {
        m_done = true;
        return false;
    }
    if (avail < 8) {
        m_error = QStringLiteral("%1 stray bytes after the last record").arg(avail);
        m_done = true;
        return false;
    }
    const char *p = m_bytes.constData() + m_pos;
    const quint32 type = le::u32(p + emr::Record::iType);
    const quint32 size = le::u32(p + emr::Record::nSize);
    // A size under 8 cannot hold the type and size words. For example, size 20 with 16 bytes left
    // ends the iteration as damage.
    if (size < 8 || size % 4 != 0 || qint64(size) > avail) {
        m_error = QStringLiteral("record %1 at offset %2 declares %3 bytes, %4 are left")
                      .arg(type)
                      .arg(m_pos)
                      .arg(size)
                      .arg(avail);
        m_done = true;
        return false;
    }
    r->type = type;
    r->size = size;
    r->data = p;
    m_pos += size;
    if (type == emf::EMR_EOF)
        m_done = true;
    return true;
}
