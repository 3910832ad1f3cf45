#pragma once
#include "gdi/GdiState.h"
#include "metafile/MetafileRecords.h"
#include "read/LittleEndianWriter.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <cstring>

// EMF record names, object-table facts, and a little-endian builder for writing records.
namespace emf
{

// "EMR_GRADIENTFILL" ..., or the number for a type we do not name.
QString recordName(quint32 type);

// A colour as a COLORREF (0x00BBGGRR).
inline quint32 toColorRef(const QColor &c)
{
    return quint32(c.red()) | quint32(c.green()) << 8 | quint32(c.blue()) << 16;
}

// A LOGFONTW (92 bytes) of the font.
template <typename Writer> void writeLogFont(Writer &w, const GdiFont &f)
{
    w.i32(qint32(f.height)).i32(qint32(f.width)).i32(f.escapement).i32(f.orientation).i32(f.weight);
    w.u8(f.italic).u8(f.underline).u8(f.strikeOut).u8(quint8(f.charset));
    w.u8(0).u8(0).u8(0).u8(quint8(f.pitchAndFamily)); // precision, clip precision, quality, pitch and family
    w.utf16Fixed(f.face, 32);
}

// An object index with this bit set names a stock object (the rest of the index).
constexpr quint32 StockObjectFlag = 0x80000000;

class RecordWriter : public LittleEndianWriter<RecordWriter>
{
public:
    RecordWriter &begin(quint32 type)
    {
        m_start = m_buf.size();
        return u32(type).u32(0);
    }
    void end()
    {
        align4();
        patch<quint32>(m_start + 4, quint32(m_buf.size() - m_start));
        ++m_records;
    }
    // A whole record as it is.
    void record(const QByteArray &r)
    {
        m_buf += r;
        ++m_records;
    }
    RecordWriter &align4()
    {
        pad(4);
        return *this;
    }
    int records() const { return m_records; }

private:
    qsizetype m_start = 0;
    int m_records = 0;
};

// Where a record keeps its object-table index (byte offset in the record), or -1.
int handleOffset(quint32 type);
bool createsObject(quint32 type);
// Records a picture may hold to be copied into a page under a placing transform.
bool embeddableRecord(quint32 type);

} // namespace emf
