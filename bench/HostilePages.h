// Small crafted pages that ask a player for far more work than their size: huge RLE
// bitmaps, self-intersecting clip paths, text in a path bracket, many gradient
// rectangles, a full object table, a frame of metres. Shared by the worst-case benchmark
// and its page writer (bench_hostile --write DIR), whose pages are timed through qrpconv.
#pragma once
#include "metafile/MetafileRecords.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtEndian>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace hostile
{

inline QByteArray dw(std::initializer_list<qint32> v)
{
    QByteArray b(int(v.size()) * 4, '\0');
    int i = 0;
    for (qint32 x : v)
        qToLittleEndian<qint32>(x, b.data() + 4 * i++);
    return b;
}

class Emf
{
public:
    void rec(quint32 type, QByteArray payload)
    {
        while (payload.size() % 4)
            payload.append('\0');
        m_body += dw({qint32(type), qint32(8 + payload.size())}) + payload;
        ++m_count;
    }
    // frame in 0.01 mm
    QByteArray bytes(int frameW = 21000, int frameH = 29700) const
    {
        const QByteArray eof = dw({emf::EMR_EOF, 20, 0, 16, 20});
        QByteArray h = dw({emf::EMR_HEADER, 108, 0, 0, 793, 1122, 0, 0, frameW, frameH, 0x464D4520, 0x10000,
                           qint32(108 + m_body.size() + eof.size()), m_count + 2});
        h += QByteArray("\x40\0\0\0", 4); // nHandles 64, reserved
        h += dw({0, 0, 0, 794, 1123, 210, 297, 0, 0, 0, 210000, 297000});
        return h + m_body + eof;
    }

private:
    QByteArray m_body;
    int m_count = 0;
};

// An RLE8 bitmap header of w x h whose stream is just "end of bitmap": every pixel skipped.
inline QByteArray rleHeader(int w, int h)
{
    QByteArray bmi = dw({40, w, h, 1 | (8 << 16), 1 /*BI_RLE8*/, 2, 0, 0, 2, 0});
    bmi += dw({0x000000, 0xFFFFFF});
    return bmi;
}
inline const QByteArray kRleEnd("\0\1", 2);

// STRETCHDIBITS of a 16384 x 16384 RLE8 bitmap over the page.
inline QByteArray rleStretchDib()
{
    Emf e;
    const QByteArray bmi = rleHeader(16384, 16384);
    const int offBmi = 80, offBits = offBmi + int(bmi.size());
    QByteArray p = dw({0, 0, 793, 1122, 0, 0, 0, 0, 16384, 16384, offBmi, int(bmi.size()), offBits, 2, 0,
                       0x00CC0020, 794, 1123});
    e.rec(emf::EMR_STRETCHDIBITS, p + bmi + kRleEnd);
    return e.bytes();
}

// MASKBLT of the same bitmap through a mask as large.
inline QByteArray rleMaskBlt()
{
    Emf e;
    const QByteArray bmi = rleHeader(16384, 16384);
    const int offBmi = 128, offBits = offBmi + int(bmi.size());
    const int offMask = offBits + 4, offMaskBits = offMask + int(bmi.size());
    QByteArray p = dw({0, 0, 793, 1122, 0, 0, 794, 1123, qint32(0xAACC0020), 0, 0});
    p += dw({0x3F800000, 0, 0, 0x3F800000, 0, 0, 0, 0}); // xform, crBk, usage
    p += dw({offBmi, int(bmi.size()), offBits, 4, 0, 0, 0, offMask, int(bmi.size()), offMaskBits, 4});
    e.rec(emf::EMR_MASKBLT, p + bmi + kRleEnd + QByteArray(2, '\0') + bmi + kRleEnd + QByteArray(2, '\0'));
    return e.bytes();
}

// A star polygon of n points (every edge crosses many others) selected as the clip path,
// then a black rectangle over the page.
inline QByteArray clipStar(int n)
{
    Emf e;
    e.rec(emf::EMR_BEGINPATH, {});
    QByteArray pts;
    const int step = n / 2 - 1; // coprime with odd n: one long self-crossing figure
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * double(i * step % n) / n;
        pts += dw({qint32(400 + 380 * std::cos(a)), qint32(560 + 380 * std::sin(a))});
    }
    e.rec(emf::EMR_POLYGON, dw({0, 0, 793, 1122, n}) + pts);
    e.rec(emf::EMR_ENDPATH, {});
    e.rec(emf::EMR_SELECTCLIPPATH, dw({5}));                // RGN_COPY
    e.rec(emf::EMR_SELECTOBJECT, dw({qint32(0x80000004)})); // BLACK_BRUSH
    e.rec(emf::EMR_RECTANGLE, dw({0, 0, 794, 1123}));
    return e.bytes();
}

// A 16-pixel Arial created as object 1 and selected.
inline void selectArial(Emf &e)
{
    QByteArray font = dw({1, -16, 0, 0, 0, 400}) + QByteArray(8, '\0');
    font[24 + 3] = 1; // DEFAULT_CHARSET
    for (QChar c : QStringLiteral("Arial").leftJustified(32, QChar(0)))
        font.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    e.rec(emf::EMR_EXTCREATEFONTINDIRECTW, font);
    e.rec(emf::EMR_SELECTOBJECT, dw({1}));
}

// EXTTEXTOUTW of n characters A..Z at (50, 100).
inline void textOfLength(Emf &e, int n)
{
    QByteArray text = dw({0, 0, 0, 0, 1, 0, 0});
    text += dw({50, 100, n, 8 + 28 + 40, 0x100 /*ETO_NO_RECT*/, 0, 0, 0, 0, 0});
    QByteArray chars(n * 2, '\0');
    for (int i = 0; i < n; ++i)
        chars[2 * i] = char('A' + i % 26);
    e.rec(emf::EMR_EXTTEXTOUTW, text + chars);
}

// n characters of text inside a path bracket, then the path filled.
inline QByteArray textInPath(int n)
{
    Emf e;
    selectArial(e);
    e.rec(emf::EMR_BEGINPATH, {});
    textOfLength(e, n);
    e.rec(emf::EMR_ENDPATH, {});
    e.rec(emf::EMR_FILLPATH, dw({0, 0, 793, 1122}));
    return e.bytes();
}

// n horizontal gradient rectangles over the page, all between the same two vertices.
inline QByteArray gradients(int n)
{
    Emf e;
    QByteArray p = dw({0, 0, 793, 1122, 2, n, 0 /*GRADIENT_FILL_RECT_H*/});
    p += dw({0, 0, 0xFF00, 0}) + dw({794, 1123, 0, 0xFF00});
    for (int i = 0; i < n; ++i)
        p += dw({0, 1});
    e.rec(emf::EMR_GRADIENTFILL, p);
    return e.bytes();
}

// n gradient rectangles between the same two vertices whose edges fall between pixels
// (a frame a twentieth smaller than the page it is drawn on).
inline QByteArray gradientsBetweenPixels(int n)
{
    Emf e;
    QByteArray p = dw({0, 0, 755, 1069, 2, n, 0 /*GRADIENT_FILL_RECT_H*/});
    p += dw({1, 1, 0xFF00, 0}) + dw({750, 1060, 0, 0xFF00});
    for (int i = 0; i < n; ++i)
        p += dw({0, 1});
    e.rec(emf::EMR_GRADIENTFILL, p);
    return e.bytes(20000, 28300);
}

// n gradient rectangles, each a pixel lower than the one before (a pixel further right
// every thousand): none hides another.
inline QByteArray gradientsStaggered(int n)
{
    Emf e;
    QByteArray p = dw({0, 0, 793, 1122, 2 * n, n, 0 /*GRADIENT_FILL_RECT_H*/});
    for (int i = 0; i < n; ++i)
        p += dw({i / 1000, i % 1000, 0xFF00, 0}) + dw({794, i % 1000 + 120, 0, 0xFF00});
    for (int i = 0; i < n; ++i)
        p += dw({2 * i, 2 * i + 1});
    e.rec(emf::EMR_GRADIENTFILL, p);
    return e.bytes();
}

// One EXTTEXTOUTW run of n characters (no path): the thumbnailer's worst text.
inline QByteArray textRun(int n)
{
    Emf e;
    selectArial(e);
    textOfLength(e, n);
    return e.bytes();
}

// A 5 m x 5 m frame and nothing else.
inline QByteArray hugeFrame()
{
    return Emf().bytes(500000, 500000);
}

// A placeable WMF creating n pens and deleting none: the object table fills, and every
// further creation looks for a free slot.
inline QByteArray wmfObjects(int n)
{
    QByteArray rec;
    auto word = [](QByteArray &b, int v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    for (int i = 0; i < n; ++i) {
        word(rec, 8); // record size in words (low, high)
        word(rec, 0);
        word(rec, wmf::META_CREATEPENINDIRECT);
        for (int v : {0, 1, 0, 0, 0})
            word(rec, v);
    }
    for (int v : {3, 0, int(wmf::META_EOF)}) // three words
        word(rec, v);
    QByteArray place;
    for (int v : {int(0xCDD7), int(0x9AC6), 0, 0, 0, 1000, 1000, 96, 0, 0})
        word(place, v);
    quint16 sum = 0;
    for (int i = 0; i < 10; ++i)
        sum ^= qFromLittleEndian<quint16>(place.constData() + 2 * i);
    word(place, sum);
    QByteArray head;
    const qint64 words = (18 + rec.size()) / 2;
    for (int v : {1, 9, 0x300, int(words & 0xFFFF), int(words >> 16), 65535, 8, 0, 0})
        word(head, v);
    return place + head + rec;
}

inline QVector<std::pair<QString, QByteArray>> all()
{
    return {
        {QStringLiteral("rle-stretchdib.emf"), rleStretchDib()},
        {QStringLiteral("rle-maskblt.emf"), rleMaskBlt()},
        {QStringLiteral("clip-star-600.emf"), clipStar(601)},
        {QStringLiteral("clip-star-3000.emf"), clipStar(3001)},
        {QStringLiteral("text-in-path-1m.emf"), textInPath(1000000)},
        {QStringLiteral("gradients-30000.emf"), gradients(30000)},
        {QStringLiteral("gradients-between-pixels-30000.emf"), gradientsBetweenPixels(30000)},
        {QStringLiteral("gradients-staggered-50000.emf"), gradientsStaggered(50000)},
        {QStringLiteral("text-run-1m.emf"), textRun(1000000)},
        {QStringLiteral("objects-200000.wmf"), wmfObjects(200000)},
        {QStringLiteral("frame-5m.emf"), hugeFrame()},
    };
}

} // namespace hostile
