#pragma once
#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <algorithm>
#include <cstring>

// Little-endian fields appended to a record buffer. The formats' record writers
// (emf::RecordWriter, wmf::RecordWriter) add how a record begins and ends.
template <typename Derived> class LittleEndianWriter
{
public:
    Derived &u8(quint8 v)
    {
        m_buf.append(char(v));
        return self();
    }
    Derived &u16(quint16 v) { return put(v); }
    Derived &i16(qint16 v) { return put(v); }
    Derived &u32(quint32 v) { return put(v); }
    Derived &i32(qint32 v) { return put(v); }
    Derived &f32(float v)
    {
        quint32 u;
        std::memcpy(&u, &v, 4);
        return put(u);
    }
    Derived &zeros(int n)
    {
        m_buf.append(QByteArray(n, '\0'));
        return self();
    }
    Derived &raw(const QByteArray &b)
    {
        m_buf += b;
        return self();
    }
    Derived &utf16(const QString &s)
    {
        for (QChar c : s)
            u16(c.unicode());
        return self();
    }
    // A fixed field of n UTF-16 units, cut and zero-padded.
    Derived &utf16Fixed(const QString &s, int n)
    {
        const int k = std::min<int>(int(s.size()), n - 1);
        for (int i = 0; i < k; ++i)
            u16(s[i].unicode());
        return zeros(2 * (n - k));
    }
    const QByteArray &bytes() const { return m_buf; }

protected:
    // Pads to a multiple of n bytes.
    void pad(int n)
    {
        while (m_buf.size() % n)
            m_buf.append('\0');
    }
    template <typename T> void patch(qsizetype at, T v) { qToLittleEndian<T>(v, m_buf.data() + at); }
    QByteArray m_buf;

private:
    Derived &self() { return static_cast<Derived &>(*this); }
    template <typename T> Derived &put(T v)
    {
        char b[sizeof(T)];
        qToLittleEndian<T>(v, b);
        m_buf.append(b, sizeof(T));
        return self();
    }
};

// Fields with no record around them (file headers, parts of a record built apart).
class FieldWriter final : public LittleEndianWriter<FieldWriter>
{
};
