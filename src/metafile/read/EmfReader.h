#pragma once
#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <cstring>

#include "read/LittleEndian.h"

// Iterates the records of an EMF with every length checked against the bytes
// present. A record that does not fit ends the iteration (damaged() is then set).
class EmfReader
{
public:
    struct Record {
        quint32 type = 0;
        quint32 size = 0;
        const char *data = nullptr; // the record's first byte (its type)
    };

    explicit EmfReader(const QByteArray &bytes) : m_bytes(bytes) {}
    // The next record, false at EOF, at the end of the bytes or at damage.
    bool next(Record *r);
    bool damaged() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }
    qint64 offset() const { return m_pos; }

private:
    const QByteArray &m_bytes;
    qint64 m_pos = 0;
    bool m_done = false;
    QString m_error;
};

// Reads fields of one record; any read outside the record makes ok() false and returns 0.
class EmfFields
{
public:
    EmfFields(const char *data, quint32 size) : m_p(data), m_n(size) {}
    bool ok() const { return m_ok; }
    quint32 size() const { return m_n; }
    const char *data() const { return m_p; }
    bool has(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= qint64(m_n) && length <= qint64(m_n) - offset;
    }
    bool need(qint64 offset, qint64 length)
    {
        if (!has(offset, length))
            m_ok = false;
        return m_ok;
    }
    quint32 u32(qint64 off) { return need(off, 4) ? le::u32(m_p + off) : 0; }
    qint32 i32(qint64 off) { return need(off, 4) ? le::i32(m_p + off) : 0; }
    quint16 u16(qint64 off) { return need(off, 2) ? le::u16(m_p + off) : 0; }
    qint16 i16(qint64 off) { return need(off, 2) ? le::i16(m_p + off) : 0; }
    quint8 u8(qint64 off) { return need(off, 1) ? quint8(m_p[off]) : 0; }
    float f32(qint64 off)
    {
        const quint32 v = u32(off);
        float f;
        memcpy(&f, &v, 4);
        return f;
    }
    QPointF point(qint64 off) { return QPointF(i32(off), i32(off + 4)); }
    QPointF point16(qint64 off) { return QPointF(i16(off), i16(off + 2)); }
    // RECTL as QRectF(topLeft, bottomRight)
    QRectF rect(qint64 off)
    {
        return QRectF(QPointF(i32(off), i32(off + 4)), QPointF(i32(off + 8), i32(off + 12)));
    }

private:
    const char *m_p;
    quint32 m_n;
    bool m_ok = true;
};
