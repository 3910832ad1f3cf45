#pragma once
#include "metafile/MetafileRecords.h"
#include "read/LittleEndianWriter.h"

#include <QString>
#include <QtGlobal>
#include <algorithm>

// WMF record names and a little-endian builder for writing records.
namespace wmf
{

// "META_POLYGON" ..., or the number for a function we do not name.
QString recordName(quint16 function);

// WMF records: a size in 16-bit words, the function number, then the parameters.
class RecordWriter : public LittleEndianWriter<RecordWriter>
{
public:
    RecordWriter &begin(quint16 function)
    {
        m_start = m_buf.size();
        return u32(0).u16(function);
    }
    void end()
    {
        pad(2);
        const quint32 words = quint32((m_buf.size() - m_start) / 2);
        patch<quint32>(m_start, words);
        m_maxRecord = std::max(m_maxRecord, words);
    }
    // The longest record in words (the header's mtMaxRecord); 3 for an empty record list.
    quint32 maxRecord() const { return m_maxRecord; }

private:
    qsizetype m_start = 0;
    quint32 m_maxRecord = 3;
};

} // namespace wmf
