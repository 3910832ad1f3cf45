#pragma once
#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <cstring>

class Metafile;
class QImage;
class QSize;

// Writing EMF records: record type numbers and a little-endian record builder.
namespace emf {

enum : quint32 {
    EMR_HEADER = 1, EMR_POLYGON = 3, EMR_POLYLINE = 4, EMR_EOF = 14, EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19, EMR_SETTEXTALIGN = 22, EMR_SETTEXTCOLOR = 24, EMR_SETBKCOLOR = 25,
    EMR_MOVETOEX = 27, EMR_INTERSECTCLIPRECT = 30, EMR_SAVEDC = 33, EMR_RESTOREDC = 34,
    EMR_SETWORLDTRANSFORM = 35, EMR_MODIFYWORLDTRANSFORM = 36, EMR_SELECTOBJECT = 37, EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39, EMR_DELETEOBJECT = 40, EMR_ELLIPSE = 42, EMR_RECTANGLE = 43,
    EMR_ROUNDRECT = 44, EMR_SELECTPALETTE = 48, EMR_CREATEPALETTE = 49, EMR_SETPALETTEENTRIES = 50,
    EMR_RESIZEPALETTE = 51, EMR_LINETO = 54, EMR_FILLRGN = 71, EMR_FRAMERGN = 72,
    EMR_EXTSELECTCLIPRGN = 75, EMR_BITBLT = 76, EMR_STRETCHDIBITS = 81, EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTW = 84, EMR_POLYGON16 = 86, EMR_POLYLINE16 = 87, EMR_CREATEMONOBRUSH = 93,
    EMR_CREATEDIBPATTERNBRUSHPT = 94, EMR_EXTCREATEPEN = 95, EMR_CREATECOLORSPACE = 99,
    EMR_SETCOLORSPACE = 100, EMR_DELETECOLORSPACE = 101, EMR_CREATECOLORSPACEW = 122,
};

class RecordWriter {
public:
    RecordWriter &begin(quint32 type)
    {
        m_start = m_buf.size();
        return u32(type).u32(0);
    }
    void end()
    {
        align4();
        qToLittleEndian<quint32>(quint32(m_buf.size() - m_start), m_buf.data() + m_start + 4);
        ++m_records;
    }
    // A whole record as it is.
    void record(const QByteArray &r)
    {
        m_buf += r;
        ++m_records;
    }
    RecordWriter &u8(quint8 v) { m_buf.append(char(v)); return *this; }
    RecordWriter &u16(quint16 v) { return put(v); }
    RecordWriter &i16(qint16 v) { return put(v); }
    RecordWriter &u32(quint32 v) { return put(v); }
    RecordWriter &i32(qint32 v) { return put(v); }
    RecordWriter &f32(float v)
    {
        quint32 u;
        std::memcpy(&u, &v, 4);
        return put(u);
    }
    RecordWriter &zeros(int n) { m_buf.append(QByteArray(n, '\0')); return *this; }
    RecordWriter &raw(const QByteArray &b) { m_buf += b; return *this; }
    RecordWriter &utf16(const QString &s)
    {
        for (QChar c : s)
            u16(c.unicode());
        return *this;
    }
    // A fixed field of n UTF-16 units, cut and zero-padded.
    RecordWriter &utf16Fixed(const QString &s, int n)
    {
        const int k = std::min<int>(int(s.size()), n - 1);
        for (int i = 0; i < k; ++i)
            u16(s[i].unicode());
        return zeros(2 * (n - k));
    }
    RecordWriter &align4()
    {
        while (m_buf.size() % 4)
            m_buf.append('\0');
        return *this;
    }
    const QByteArray &bytes() const { return m_buf; }
    int records() const { return m_records; }

private:
    template <typename T> RecordWriter &put(T v)
    {
        char b[sizeof(T)];
        qToLittleEndian<T>(v, b);
        m_buf.append(b, sizeof(T));
        return *this;
    }
    QByteArray m_buf;
    qsizetype m_start = 0;
    int m_records = 0;
};

// Where a record keeps its object-table index (byte offset in the record), or -1.
int handleOffset(quint32 type);
bool createsObject(quint32 type);
// Records a picture may hold to be copied into a page under a placing transform.
bool embeddableRecord(quint32 type);

} // namespace emf

// A picture drawn into an image of the given size (for pictures that cannot be embedded as records).
QImage rasterizeForEmbedding(const Metafile &mf, const QSize &size);
// A picture played onto a painter over dest (the painter canvas's stretchDraw).
class QPainter;
class QRect;
void drawPictureForCanvas(QPainter &painter, const Metafile &mf, const QRect &dest);
