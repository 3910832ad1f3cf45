/*
 * Reads an optional 22-byte placeable header and the WMF header in the constructor, then hands out
 * records one at a time through next(). Each Record is a view into the reader's own m_bytes, so
 * its params pointer is good only while the reader lives. m_pos moves by each record's declared
 * size. m_valid, m_eof and m_truncated decide whether next() can go on, and once one of them stops
 * it, every later call returns false.
 */
#include "read/WmfReader.h"

#include "metafile/Metafile.h"

#include "read/LittleEndian.h"
#include "read/WmfRecordFields.h"

using namespace le;
using wmr::MetaHeader;
using wmr::Placeable;

qint16 WmfReader::Record::s(int i) const
{
    // has(i + 1) holds exactly when word i lies wholly inside paramBytes. Past the end the value
    // is 0, not a read.
    return has(i + 1) ? i16(at(i)) : 0;
}
quint16 WmfReader::Record::u(int i) const
{
    return has(i + 1) ? u16(at(i)) : 0;
}
quint32 WmfReader::Record::u32(int i) const
{
    // If word i + 1 is missing, only the low word is returned, since u() gives 0 for the high
    // half.
    return quint32(u(i)) | (quint32(u(i + 1)) << 16);
}

WmfReader::WmfReader(const QByteArray &bytes) : m_bytes(bytes)
{
    const char *p = m_bytes.constData();
    const qint64 n = m_bytes.size();
    qint64 head = 0;
    // Only the key is tested here, not the checksum that Metafile::isPlaceableWmf also compares.
    if (n >= Metafile::PlaceableHeaderSize && u32(p + Placeable::Key) == Metafile::PlaceableKey) {
        m_placeable = true;
        const int l = i16(p + Placeable::Left), t = i16(p + Placeable::Top);
        const int r = i16(p + Placeable::Right), b = i16(p + Placeable::Bottom);
        // Right and bottom are made inclusive, so that width() equals r - l. Example: l=0 and
        // r=1000 give a width of 1000.
        m_bounds = QRect(QPoint(l, t), QPoint(r - 1, b - 1));
        m_unitsPerInch = u16(p + Placeable::Inch);
        head = Metafile::PlaceableHeaderSize;
    }
    if (n - head < MetaHeader::Size) {
        m_error = QStringLiteral("metafile header truncated");
        return;
    }
    const quint16 type = u16(p + head + MetaHeader::Type);
    const quint16 headerWords = u16(p + head + MetaHeader::HeaderSize);
    // The header must be type 1 or 2 and at least 9 words long (18 bytes, MetaHeader::Size), and
    // its declared size must fit the bytes. headerWords, not a fixed size, places the first
    // record.
    if ((type != 1 && type != 2) || headerWords < 9 || head + qint64(headerWords) * 2 > n) {
        m_error = QStringLiteral("not a Windows metafile header");
        return;
    }
    m_numObjects = u16(p + head + MetaHeader::NumberOfObjects);
    m_pos = head + qint64(headerWords) * 2;
    m_valid = true;
}

bool WmfReader::next(Record *record)
{
    if (!m_valid || m_eof || m_truncated)
        return false;
    const qint64 n = m_bytes.size();
    // Running off the end counts as eof, not truncation.
    if (m_pos >= n) {
        // Files that end without META_EOF are common enough; that is not damage.
        m_eof = true;
        return false;
    }
    const char *p = m_bytes.constData() + m_pos;
    if (n - m_pos < 6) {
        m_truncated = true;
        m_error = QStringLiteral("record head truncated at offset %1").arg(m_pos);
        return false;
    }
    const quint32 sizeWords = u32(p);
    const quint16 function = u16(p + 4);
    // META_EOF is accepted before the size check, so its declared size is never tested.
    if (function == 0) { // META_EOF
        m_eof = true;
        return false;
    }
    // A size under 3 words would not cover the 6-byte head. A size of 0 would never move m_pos.
    // Either case, or a record longer than the bytes left, ends the walk.
    if (sizeWords < 3 || qint64(sizeWords) * 2 > n - m_pos) {
        m_truncated = true;
        m_error = QStringLiteral("record 0x%1 at offset %2 declares %3 words, %4 bytes remain")
                      .arg(function, 0, 16)
                      .arg(m_pos)
                      .arg(sizeWords)
                      .arg(n - m_pos);
        return false;
    }
    record->function = function;
    record->params = p + 6;
    // Example: sizeWords = 5 gives 10 bytes, of which 4 are parameters (two words), and m_pos
    // moves on by 10.
    record->paramBytes = qint64(sizeWords) * 2 - 6;
    record->offset = m_pos;
    m_pos += qint64(sizeWords) * 2;
    return true;
}
