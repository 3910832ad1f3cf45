// Region and clip building: the bytes are a program of clip operations (region records
// with rectangles in any order, clip rectangles, clip paths of any shape, SaveDC, offsets,
// world transforms, region fills) written as an EMF page, which is played into an image
// and, converted to a WMF, played again. Region unions are checked against QRegion's own.
#include "FuzzCommon.h"

#include "gdi/RegionBuilder.h"
#include "metafile/EmfToWmf.h"
#include "read/EmfRecords.h"

#include <QtEndian>
#include <cstdlib>
#include <cstring>

using enum emf::RecordType;

namespace
{
class Program
{
public:
    Program(const uint8_t *d, size_t n) : m_d(d), m_n(n) {}
    bool more() const { return m_i < m_n; }
    int byte() { return m_i < m_n ? m_d[m_i++] : 0; }
    int coord() { return qint16(quint16(byte() | (byte() << 8))); }

private:
    const uint8_t *m_d;
    size_t m_n, m_i = 0;
};

class Emf
{
public:
    void rec(quint32 type, const QByteArray &payload = {})
    {
        QByteArray r(8, '\0');
        qToLittleEndian<quint32>(type, r.data());
        qToLittleEndian<quint32>(quint32(8 + payload.size()), r.data() + 4);
        m_body += r + payload;
        ++m_count;
    }
    static QByteArray dw(std::initializer_list<qint32> v)
    {
        QByteArray b;
        for (qint32 x : v) {
            char c[4];
            qToLittleEndian<qint32>(x, c);
            b.append(c, 4);
        }
        return b;
    }
    static QByteArray rgnData(const QVector<QRect> &rects)
    {
        QByteArray b = dw({32, 1, qint32(rects.size()), qint32(16 * rects.size()), 0, 0, 0, 0});
        for (const QRect &r : rects)
            b += dw({r.left(), r.top(), r.right() + 1, r.bottom() + 1});
        return b;
    }
    QByteArray bytes() const
    {
        const QByteArray eof = dw({EMR_EOF, 20, 0, 16, 20});
        QByteArray h = dw({EMR_HEADER, 108, 0, 0, 99, 139, 0, 0, 2646, 3704, 0x464D4520, 0x10000,
                           qint32(108 + m_body.size() + eof.size()), m_count + 2});
        h += QByteArray("\x10\0\0\0", 4);
        h += dw({0, 0, 0, 100, 140, 26, 37, 0, 0, 0, 26000, 37000});
        return h + m_body + eof;
    }

private:
    QByteArray m_body;
    int m_count = 0;
};

QVector<QRect> readRects(Program &p, int count)
{
    QVector<QRect> rects;
    for (int k = 0; k < count; ++k) {
        const int l = p.coord(), t = p.coord(), r = p.coord(), b = p.coord();
        if (r > l && b > t)
            rects.append(QRect(QPoint(l, t), QPoint(r - 1, b - 1)));
    }
    return rects;
}

// The union by QRegion's own operations: slow, but plainly right.
void checkUnion(const QVector<QRect> &rects)
{
    QRegion want;
    for (const QRect &r : rects)
        want += r;
    bool ok = false;
    if (regionFromRects(rects, &ok) != want && ok)
        std::abort();
}

void play(const Metafile &mf)
{
    QImage img(100, 140, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    drawMetafile(p, mf, QRectF(0, 0, 100, 140));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initApp();
    Program p(data, size);
    Emf e;
    for (int ops = 0; ops < 64 && p.more(); ++ops) {
        switch (p.byte() % 9) {
        case 0: { // EXTSELECTCLIPRGN
            const int mode = 1 + p.byte() % 5;
            const QVector<QRect> rects = readRects(p, p.byte() % 24);
            checkUnion(rects);
            const QByteArray rgn = Emf::rgnData(rects);
            e.rec(EMR_EXTSELECTCLIPRGN, Emf::dw({qint32(rgn.size()), mode}) + rgn);
            break;
        }
        case 1:
        case 2: { // INTERSECTCLIPRECT, EXCLUDECLIPRECT
            const int l = p.coord(), t = p.coord(), r = p.coord(), b = p.coord();
            e.rec(p.byte() % 2 ? 30 : 29, Emf::dw({l, t, r, b}));
            break;
        }
        case 3: { // a clip path: POLYGON or POLYBEZIER in a path bracket
            e.rec(EMR_SETPOLYFILLMODE, Emf::dw({1 + p.byte() % 2}));
            e.rec(EMR_BEGINPATH);
            const int n = 1 + p.byte() % 48;
            QByteArray pts;
            for (int k = 0; k < n; ++k)
                pts += Emf::dw({p.coord(), p.coord()});
            e.rec(p.byte() % 4 ? 3 : 2, Emf::dw({0, 0, 0, 0, n}) + pts);
            e.rec(EMR_ENDPATH);
            e.rec(EMR_SELECTCLIPPATH, Emf::dw({1 + p.byte() % 5}));
            break;
        }
        case 4: // SAVEDC / RESTOREDC
            if (p.byte() % 2)
                e.rec(EMR_SAVEDC);
            else
                e.rec(EMR_RESTOREDC, Emf::dw({-1 - p.byte() % 3}));
            break;
        case 5: // OFFSETCLIPRGN
            e.rec(EMR_OFFSETCLIPRGN, Emf::dw({p.coord(), p.coord()}));
            break;
        case 6: { // MODIFYWORLDTRANSFORM: set a scale / shear / rotation, or identity
            auto f = [&] {
                const float v = float(qint8(p.byte())) / 16.f;
                quint32 u;
                std::memcpy(&u, &v, 4);
                return qint32(u);
            };
            e.rec(EMR_MODIFYWORLDTRANSFORM, Emf::dw({f(), f(), f(), f(), f(), f(), 1 + p.byte() % 4}));
            break;
        }
        case 7: { // FILLRGN / PAINTRGN with the stock black brush
            const QVector<QRect> rects = readRects(p, p.byte() % 24);
            checkUnion(rects);
            const QByteArray rgn = Emf::rgnData(rects);
            if (p.byte() % 2)
                e.rec(EMR_FILLRGN, Emf::dw({0, 0, 0, 0, qint32(rgn.size()), qint32(0x80000004)}) + rgn);
            else
                e.rec(EMR_PAINTRGN, Emf::dw({0, 0, 0, 0, qint32(rgn.size())}) + rgn);
            break;
        }
        default: // SETMAPMODE / window extent: clip rectangles in other units
            e.rec(EMR_SETMAPMODE, Emf::dw({1 + p.byte() % 8}));
            e.rec(EMR_SETWINDOWEXTEX, Emf::dw({p.coord(), p.coord()}));
            break;
        }
    }
    e.rec(EMR_SELECTOBJECT, Emf::dw({qint32(0x80000004)}));
    e.rec(EMR_RECTANGLE, Emf::dw({-10, -10, 200, 200}));
    Metafile mf;
    try {
        mf = Metafile::fromBytes(e.bytes());
    } catch (const EInvalidMetafile &) {
        std::abort(); // we wrote it: it must be readable
    }
    play(mf);
    play(Metafile::fromBytes(emfToPlaceableWmf(mf)));
    return 0;
}
