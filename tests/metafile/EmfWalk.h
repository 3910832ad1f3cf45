#pragma once
// Walking the records of an EMF in tests.
#include <QByteArray>
#include <QVector>
#include <QtEndian>

struct EmfRecordView {
    quint32 type = 0, size = 0;
    qint64 offset = 0;
    QByteArray data; // the whole record
    quint32 u32(int at) const { return qFromLittleEndian<quint32>(data.constData() + at); }
    qint32 i32(int at) const { return qFromLittleEndian<qint32>(data.constData() + at); }
    quint16 u16(int at) const { return qFromLittleEndian<quint16>(data.constData() + at); }
};

// Records up to EOF; ok = false when a record does not fit or is misaligned.
inline QVector<EmfRecordView> walkEmf(const QByteArray &b, bool *ok = nullptr)
{
    QVector<EmfRecordView> out;
    qint64 off = 0;
    bool good = true;
    while (off + 8 <= b.size()) {
        EmfRecordView r;
        r.type = qFromLittleEndian<quint32>(b.constData() + off);
        r.size = qFromLittleEndian<quint32>(b.constData() + off + 4);
        r.offset = off;
        if (r.size < 8 || r.size % 4 || off + r.size > b.size()) {
            good = false;
            break;
        }
        r.data = b.mid(off, r.size);
        out.append(r);
        off += r.size;
        if (r.type == 14)
            break;
    }
    if (off != b.size() || out.isEmpty() || out.last().type != 14)
        good = false;
    if (ok)
        *ok = good;
    return out;
}
