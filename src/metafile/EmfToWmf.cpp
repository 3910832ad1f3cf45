// EMF to WMF, record by record. Every EMF coordinate goes through the page's
// full mapping (world transform, then window/viewport) into reference-device
// pixels, and the WMF says everything in those pixels. That is how the
// platform's converter works, and it turns what a WMF cannot express (world
// transforms, mapping-mode changes, Béziers, paths) into plain geometry.

#include "EmfToWmf.h"
#include "EmfRecords.h"
#include "GdiState.h"
#include "RegionBuilder.h"
#include "WmfRecords.h"

#include "platform/Cp1251.h"

#include <QHash>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <QTransform>
#include <QVector>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <optional>

using enum emf::RecordType;
using enum wmf::Function;

namespace {

constexpr int MaxCoord = 32767;

// Rounded and kept in range whatever the input (damaged transforms give huge or NaN values).
long roundSafe(double v)
{
    if (!std::isfinite(v))
        return 0;
    return std::lround(std::clamp(v, -1.0e9, 1.0e9));
}

qint16 c16(double v)
{
    return qint16(std::clamp<long>(roundSafe(v), -MaxCoord - 1, MaxCoord));
}

// WMF records: 16-bit words after a size and a function number.
class WmfWriter {
public:
    WmfWriter &begin(quint16 function)
    {
        m_start = m_buf.size();
        u32(0);
        return u16(function);
    }
    void end()
    {
        if (m_buf.size() % 2)
            m_buf.append('\0');
        const quint32 words = quint32((m_buf.size() - m_start) / 2);
        qToLittleEndian<quint32>(words, m_buf.data() + m_start);
        m_maxRecord = std::max(m_maxRecord, words);
    }
    WmfWriter &u16(quint16 v) { return put(v); }
    WmfWriter &i16(qint16 v) { return put(v); }
    WmfWriter &u32(quint32 v) { return put(v); }
    WmfWriter &i32(qint32 v) { return put(v); }
    WmfWriter &u8(quint8 v) { m_buf.append(char(v)); return *this; }
    WmfWriter &raw(const QByteArray &b) { m_buf += b; return *this; }
    const QByteArray &bytes() const { return m_buf; }
    quint32 maxRecord() const { return m_maxRecord; }

private:
    template <typename T> WmfWriter &put(T v)
    {
        char b[sizeof(T)];
        qToLittleEndian<T>(v, b);
        m_buf.append(b, sizeof(T));
        return *this;
    }
    QByteArray m_buf;
    qsizetype m_start = 0;
    quint32 m_maxRecord = 3;
};

// An EMF object as the converter keeps it until it is selected.
struct EmfObject {
    enum Kind { None, Pen, Brush, PatternBrush, Font, Other } kind = None;
    quint32 style = 0, color = 0, hatch = 0;
    double width = 0;
    bool cosmetic = false;
    QByteArray logfont;   // LOGFONTW, 92 bytes
    QByteArray dib;       // pattern brush: BITMAPINFO followed by the bits
    quint16 usage = 0;
};

struct Mapping {
    int mapMode = 1;
    QPointF winOrg, vpOrg;
    QSizeF winExt{1, 1}, vpExt{1, 1};
    QTransform world;
};

class Converter {
public:
    explicit Converter(const Metafile &m) : mf(m) {}
    QByteArray run();

private:
    const Metafile &mf;
    const char *p = nullptr;
    qint64 n = 0;
    WmfWriter out;
    double pxPerMmX = 96 / 25.4, pxPerMmY = 96 / 25.4;
    QPointF outOrigin;   // device pixel that becomes WMF (0, 0)
    double outScale = 1;

    Mapping map;
    QTransform full;     // logical -> output units
    QHash<quint32, EmfObject> objects;
    // WMF object table.
    QVector<bool> table;
    quint16 peakSlots = 0;
    // WMF objects selected now, per kind (-1: none of ours).
    int curPen = -1, curBrush = -1, curFont = -1;
    EmfObject selPen, selBrush, selFont;
    bool haveSelPen = false, haveSelBrush = false, haveSelFont = false;
    QPointF curPos;      // output units
    quint16 rop2 = 13;   // R2_COPYPEN
    std::optional<QPainterPath> path;   // under construction (output units)
    QPainterPath lastPath;
    bool pathClosedFigure = false;
    struct Saved {
        Mapping map;
        EmfObject pen, brush, font;
        bool havePen, haveBrush, haveFont;
        QPointF pos;
        std::optional<QRegion> clip;
    };
    // The clip as the converter tracks it (output units); none = not clipped.
    std::optional<QRegion> clip;
    void setClip(const std::optional<QRegion> &c)
    {
        clip = c;
        if (!clip) {
            regionOut({QRect(-MaxCoord, -MaxCoord, 2 * MaxCoord, 2 * MaxCoord)});
            return;
        }
        QVector<QRect> rects(clip->begin(), clip->end());
        if (rects.isEmpty())
            rects.append(QRect(-MaxCoord, -MaxCoord, 1, 1));   // everything clipped away
        regionOut(rects);
    }
    static QRegion everything() { return QRegion(-MaxCoord, -MaxCoord, 2 * MaxCoord, 2 * MaxCoord); }
    QVector<Saved> saved;

    quint32 rd32(qint64 at) const { return qFromLittleEndian<quint32>(p + at); }
    qint32 rdi32(qint64 at) const { return qFromLittleEndian<qint32>(p + at); }
    qint16 rdi16(qint64 at) const { return qFromLittleEndian<qint16>(p + at); }
    float rdf(qint64 at) const
    {
        const quint32 u = rd32(at);
        float f;
        std::memcpy(&f, &u, 4);
        return std::isfinite(f) ? f : 0.f;
    }

    void updateFull()
    {
        QTransform page;
        double sx = 1, sy = 1;
        switch (map.mapMode) {
        case gdi::MM_LOMETRIC: sx = pxPerMmX / 10, sy = -pxPerMmY / 10; break;
        case gdi::MM_HIMETRIC: sx = pxPerMmX / 100, sy = -pxPerMmY / 100; break;
        case gdi::MM_LOENGLISH: sx = pxPerMmX * 0.254, sy = -pxPerMmY * 0.254; break;
        case gdi::MM_HIENGLISH: sx = pxPerMmX * 0.0254, sy = -pxPerMmY * 0.0254; break;
        case gdi::MM_TWIPS: sx = pxPerMmX * 25.4 / 1440, sy = -pxPerMmY * 25.4 / 1440; break;
        case gdi::MM_ISOTROPIC: case gdi::MM_ANISOTROPIC: {
            const double wx = map.winExt.width() ? map.winExt.width() : 1;
            const double wy = map.winExt.height() ? map.winExt.height() : 1;
            sx = map.vpExt.width() / wx, sy = map.vpExt.height() / wy;
            if (map.mapMode == 7) {
                const double s = std::min(std::abs(sx), std::abs(sy));
                sx = sx < 0 ? -s : s, sy = sy < 0 ? -s : s;
            }
            break;
        }
        default: break;
        }
        page = QTransform(sx, 0, 0, sy, map.vpOrg.x() - map.winOrg.x() * sx, map.vpOrg.y() - map.winOrg.y() * sy);
        const QTransform toOut(outScale, 0, 0, outScale, -outOrigin.x() * outScale, -outOrigin.y() * outScale);
        full = map.world * page * toOut;
    }
    bool axisAligned() const { return std::abs(full.m12()) < 1e-9 && std::abs(full.m21()) < 1e-9; }
    double xScale() const { return std::hypot(full.m11(), full.m12()); }
    double yScale() const { return std::hypot(full.m21(), full.m22()); }
    QPointF pt(double x, double y) const { return full.map(QPointF(x, y)); }
    QRectF box(qint64 at) const
    {
        const QPointF a = pt(rdi32(at), rdi32(at + 4)), b = pt(rdi32(at + 8), rdi32(at + 12));
        return QRectF(a, b).normalized();
    }

    // Object table of the WMF.
    int allocSlot()
    {
        for (int i = 0; i < table.size(); ++i)
            if (!table[i]) {
                table[i] = true;
                return i;
            }
        table.append(true);
        peakSlots = quint16(std::min<qsizetype>(table.size(), 65535));
        return int(table.size() - 1);
    }
    void deleteSlot(int i)
    {
        if (i < 0)
            return;
        out.begin(META_DELETEOBJECT).u16(quint16(i)).end();
        table[i] = false;
    }
    void select(int i) { out.begin(META_SELECTOBJECT).u16(quint16(i)).end(); }

    void emitPen(const EmfObject &o)
    {
        const int i = allocSlot();
        quint32 style = o.style & 0xFFFF;
        if ((style & 0xF) == 7)   // PS_USERSTYLE
            style &= ~0xFu;
        if ((style & 0xF) == 8)   // PS_ALTERNATE
            style = (style & ~0xFu) | 2;
        const double w = o.cosmetic ? 0 : o.width * xScale();
        out.begin(META_CREATEPENINDIRECT).u16(quint16(style)).i16(c16(w)).i16(0).u32(o.color & 0xFFFFFF).end();
        select(i);
        deleteSlot(curPen);
        curPen = i;
    }
    void emitBrush(const EmfObject &o)
    {
        const int i = allocSlot();
        if (o.kind == EmfObject::PatternBrush)
            out.begin(META_DIBCREATEPATTERNBRUSH).u16(6).u16(o.usage).raw(o.dib).end();
        else
            out.begin(META_CREATEBRUSHINDIRECT).u16(quint16(o.style)).u32(o.color & 0xFFFFFF).u16(quint16(o.hatch)).end();
        select(i);
        deleteSlot(curBrush);
        curBrush = i;
    }
    void emitFont(const EmfObject &o)
    {
        const char *lf = o.logfont.constData();
        const qint32 h = qFromLittleEndian<qint32>(lf), w = qFromLittleEndian<qint32>(lf + 4);
        qint32 esc = qFromLittleEndian<qint32>(lf + 8), orient = qFromLittleEndian<qint32>(lf + 12);
        const qint32 weight = qFromLittleEndian<qint32>(lf + 16);
        // The world's rotation turns the text as well.
        const double angle = std::atan2(-full.m12(), full.m11()) * 1800 / M_PI;
        const double flip = full.m22() * full.m11() - full.m12() * full.m21() < 0 ? -1 : 1;
        esc = qint32(roundSafe(esc * flip + angle) % 3600);
        orient = qint32(roundSafe(orient * flip + angle) % 3600);
        const int i = allocSlot();
        out.begin(META_CREATEFONTINDIRECT).i16(c16(h * yScale())).i16(c16(w * xScale())).i16(qint16(esc)).i16(qint16(orient))
            .i16(qint16(std::clamp(weight, 0, 1000)));
        for (int k = 20; k < 28; ++k)
            out.u8(quint8(lf[k]));
        const quint8 charset = quint8(lf[23]);
        QString face = QString::fromUtf16(reinterpret_cast<const char16_t *>(lf + 28),
                                          std::min<qsizetype>(32, 32));
        face.truncate(face.indexOf(QChar(0)) < 0 ? 31 : std::min<qsizetype>(face.indexOf(QChar(0)), 31));
        QByteArray name = charset == 0 ? face.toLatin1() : cp1251::encode(face);
        name = name.left(31);
        name.append(QByteArray(32 - name.size(), '\0'));
        out.raw(name).end();
        select(i);
        deleteSlot(curFont);
        curFont = i;
    }
    void reselectAll()
    {
        if (haveSelPen)
            emitPen(selPen);
        if (haveSelBrush)
            emitBrush(selBrush);
        if (haveSelFont)
            emitFont(selFont);
    }
    EmfObject stockObject(quint32 id) const
    {
        EmfObject o;
        switch (id) {
        case gdi::WHITE_BRUSH: o.kind = EmfObject::Brush, o.color = 0xFFFFFF; break;
        case gdi::LTGRAY_BRUSH: o.kind = EmfObject::Brush, o.color = 0xC0C0C0; break;
        case gdi::GRAY_BRUSH: o.kind = EmfObject::Brush, o.color = 0x808080; break;
        case gdi::DKGRAY_BRUSH: o.kind = EmfObject::Brush, o.color = 0x404040; break;
        case gdi::BLACK_BRUSH: o.kind = EmfObject::Brush, o.color = 0; break;
        case gdi::NULL_BRUSH: o.kind = EmfObject::Brush, o.style = 1; break;
        case gdi::WHITE_PEN: o.kind = EmfObject::Pen, o.color = 0xFFFFFF, o.width = 1, o.cosmetic = true; break;
        case gdi::BLACK_PEN: o.kind = EmfObject::Pen, o.color = 0, o.width = 1, o.cosmetic = true; break;
        case gdi::NULL_PEN: o.kind = EmfObject::Pen, o.style = 5, o.cosmetic = true; break;
        case gdi::DC_BRUSH: o.kind = EmfObject::Brush, o.color = 0xFFFFFF; break;
        case gdi::DC_PEN: o.kind = EmfObject::Pen, o.color = 0, o.width = 1, o.cosmetic = true; break;
        case gdi::OEM_FIXED_FONT: case gdi::ANSI_FIXED_FONT: case gdi::ANSI_VAR_FONT: case gdi::SYSTEM_FONT: case gdi::DEVICE_DEFAULT_FONT: case gdi::DEFAULT_PALETTE: case gdi::SYSTEM_FIXED_FONT: case gdi::DEFAULT_GUI_FONT: {
            o.kind = EmfObject::Font;
            o.logfont = QByteArray(92, '\0');
            qToLittleEndian<qint32>(-16, o.logfont.data());
            qToLittleEndian<qint32>(id == 13 || id == 14 ? 700 : 400, o.logfont.data() + 16);
            o.logfont[23] = 1;
            const QString face = id == 13 || id == 14 ? QStringLiteral("System") : QStringLiteral("MS Sans Serif");
            std::memcpy(o.logfont.data() + 28, face.utf16(), size_t(face.size()) * 2);
            break;
        }
        default: break;
        }
        return o;
    }
    void selectEmf(quint32 ih)
    {
        const EmfObject o = (ih & 0x80000000) ? stockObject(ih & 0x7FFFFFFF) : objects.value(ih);
        switch (o.kind) {
        case EmfObject::Pen: selPen = o, haveSelPen = true, emitPen(o); break;
        case EmfObject::Brush: case EmfObject::PatternBrush: selBrush = o, haveSelBrush = true, emitBrush(o); break;
        case EmfObject::Font: selFont = o, haveSelFont = true, emitFont(o); break;
        default: break;
        }
    }

    // With the pen off (a path fill), then the pen back.
    template <typename F> void withoutPen(F draw)
    {
        EmfObject nullPen;
        nullPen.kind = EmfObject::Pen, nullPen.style = 5, nullPen.cosmetic = true;
        emitPen(nullPen);
        draw();
        if (haveSelPen)
            emitPen(selPen);
    }
    template <typename F> void withoutBrush(F draw)
    {
        EmfObject nullBrush;
        nullBrush.kind = EmfObject::Brush, nullBrush.style = 1;
        emitBrush(nullBrush);
        draw();
        if (haveSelBrush)
            emitBrush(selBrush);
    }

    void polygonOut(const QPolygonF &poly)
    {
        if (poly.isEmpty())
            return;
        const int cnt = int(std::min<qsizetype>(poly.size(), 32767));
        out.begin(META_POLYGON).i16(qint16(cnt));
        for (int i = 0; i < cnt; ++i)
            out.i16(c16(poly[i].x())).i16(c16(poly[i].y()));
        out.end();
    }
    void polylineOut(const QPolygonF &poly)
    {
        if (poly.size() < 2)
            return;
        // POLYLINE holds at most 32767 points; longer runs continue in the next record.
        for (qsizetype s = 0; s + 1 < poly.size(); s += 32766) {
            const int cnt = int(std::min<qsizetype>(poly.size() - s, 32767));
            out.begin(META_POLYLINE).i16(qint16(cnt));
            for (int i = 0; i < cnt; ++i)
                out.i16(c16(poly[s + i].x())).i16(c16(poly[s + i].y()));
            out.end();
        }
    }
    void polyPolygonOut(const QList<QPolygonF> &polys)
    {
        QList<QPolygonF> ps;
        qsizetype total = 0;
        for (const QPolygonF &q : polys)
            if (q.size() >= 2 && total + q.size() < 32000)
                ps.append(q), total += q.size();
        if (ps.isEmpty())
            return;
        if (ps.size() == 1) {
            polygonOut(ps[0]);
            return;
        }
        out.begin(META_POLYPOLYGON).i16(qint16(ps.size()));
        for (const QPolygonF &q : ps)
            out.i16(qint16(q.size()));
        for (const QPolygonF &q : ps)
            for (const QPointF &pp : q)
                out.i16(c16(pp.x())).i16(c16(pp.y()));
        out.end();
    }
    void rectRecord(quint16 fn, const QRectF &r)
    {
        out.begin(fn).i16(c16(r.bottom())).i16(c16(r.right())).i16(c16(r.top())).i16(c16(r.left())).end();
    }
    // A logical shape under the full mapping: a shape record when the mapping
    // keeps axes, else its outline as a polygon.
    void shape(quint32 type, qint64 at, const QSizeF &corner = {})
    {
        const QRectF logical = QRectF(QPointF(rdi32(at), rdi32(at + 4)), QPointF(rdi32(at + 8), rdi32(at + 12)));
        if (path) {
            QPainterPath s;
            if (type == EMR_RECTANGLE)
                s.addRect(logical);
            else if (type == EMR_ELLIPSE)
                s.addEllipse(logical);
            else
                s.addRoundedRect(logical, corner.width() / 2, corner.height() / 2);
            path->addPath(full.map(s));
            return;
        }
        if (axisAligned()) {
            const QRectF r = box(at);
            if (type == EMR_RECTANGLE)
                rectRecord(META_RECTANGLE, r);
            else if (type == EMR_ELLIPSE)
                rectRecord(META_ELLIPSE, r);
            else
                out.begin(META_ROUNDRECT).i16(c16(corner.height() * yScale())).i16(c16(corner.width() * xScale()))
                    .i16(c16(r.bottom())).i16(c16(r.right())).i16(c16(r.top())).i16(c16(r.left())).end();
            return;
        }
        QPainterPath s;
        if (type == EMR_RECTANGLE)
            s.addRect(logical);
        else if (type == EMR_ELLIPSE)
            s.addEllipse(logical);
        else
            s.addRoundedRect(logical, corner.width() / 2, corner.height() / 2);
        for (const QPolygonF &poly : full.map(s).toSubpathPolygons())
            polygonOut(poly);
    }

    // Points of a poly record: 16-bit or 32-bit pairs.
    QPolygonF points(qint64 at, quint32 count, bool small, qint64 end) const
    {
        QPolygonF poly;
        const qint64 stride = small ? 4 : 8;
        if (count > 10000000 || at + qint64(count) * stride > end)
            return poly;
        poly.reserve(count);
        for (quint32 i = 0; i < count; ++i) {
            const qint64 o = at + i * stride;
            poly.append(small ? pt(rdi16(o), rdi16(o + 2)) : pt(rdi32(o), rdi32(o + 4)));
        }
        return poly;
    }
    QPolygonF bezierFlatten(const QPointF &start, const QPolygonF &ctl) const
    {
        QPainterPath b(start);
        for (qsizetype i = 0; i + 2 < ctl.size(); i += 3)
            b.cubicTo(ctl[i], ctl[i + 1], ctl[i + 2]);
        const QList<QPolygonF> polys = b.toSubpathPolygons();
        // Fewer than three control points draw nothing but the start point.
        return polys.isEmpty() ? QPolygonF{start} : polys.first();
    }

    // A path figure drawn "to" a point continues from the current position.
    void pathFrom(const QPointF &from)
    {
        if (path && (path->elementCount() == 0 || path->currentPosition() != from))
            path->moveTo(from);
    }
    // ARCTO and ANGLEARC: a line from the current position through the arc's
    // points (output units); the current position moves to its end.
    void lineThroughArc(const QPainterPath &devArc)
    {
        QPolygonF line{curPos};
        for (const QPolygonF &q : devArc.toSubpathPolygons())
            line += q;
        if (path) {
            pathFrom(curPos);
            for (qsizetype i = 1; i < line.size(); ++i)
                path->lineTo(line[i]);
        } else {
            polylineOut(line);
        }
        curPos = line.last();
        if (!path)
            out.begin(META_MOVETO).i16(c16(curPos.y())).i16(c16(curPos.x())).end();
    }
    void regionDraw(quint32 type, qint64 at, quint32 size);
    void text(qint64 at, quint32 size, bool wide);
    void bitmap(quint32 type, qint64 at, quint32 size);
    void clipRegion(qint64 at, quint32 size);
    void regionOut(const QVector<QRect> &rects);
    void pathRecord(quint32 type, quint32 mode = 5);
    bool fillWinding = false;
};

void Converter::regionOut(const QVector<QRect> &rects)
{
    // One scan per band of rectangles sharing top and bottom.
    QByteArray scans;
    int scanCount = 0, maxScan = 0;
    QRect bound;
    for (qsizetype i = 0; i < rects.size();) {
        qsizetype j = i;
        while (j < rects.size() && rects[j].top() == rects[i].top() && rects[j].bottom() == rects[i].bottom())
            ++j;
        const int pairs = int(j - i);
        QByteArray s;
        auto w16 = [&s](qint32 v) {
            char b[2];
            qToLittleEndian<qint16>(c16(v), b);
            s.append(b, 2);
        };
        w16(pairs * 2);
        w16(rects[i].top());
        w16(rects[i].bottom() + 1);
        for (qsizetype k = i; k < j; ++k) {
            w16(rects[k].left());
            w16(rects[k].right() + 1);
            bound |= rects[k];
        }
        w16(pairs * 2);
        scans += s;
        ++scanCount;
        maxScan = std::max(maxScan, pairs * 2);
        i = j;
        if (scans.size() > 60000)
            break;
    }
    const int slot = allocSlot();
    out.begin(META_CREATEREGION).i16(0).i16(6).i32(0).i16(qint16(22 + scans.size())).i16(qint16(scanCount)).i16(qint16(maxScan))
        .i16(c16(bound.left())).i16(c16(bound.top())).i16(c16(bound.right() + 1)).i16(c16(bound.bottom() + 1))
        .raw(scans).end();
    select(slot);
    deleteSlot(slot);
}

void Converter::clipRegion(qint64 at, quint32 size)
{
    const quint32 cb = rd32(at + 8), mode = rd32(at + 12);
    QRegion rg;
    bool haveRegion = false;
    if (cb >= 32 && 16 + qint64(cb) <= size) {
        const quint32 count = rd32(at + 16 + 8);
        QVector<QRect> rects;
        for (quint32 i = 0; i < count && 16 + 32 + qint64(i + 1) * 16 <= size && i < 100000; ++i) {
            const qint64 o = at + 16 + 32 + qint64(i) * 16;
            // Region rectangles are in device pixels already.
            const QPointF a = (QPointF(rdi32(o), rdi32(o + 4)) - outOrigin) * outScale;
            const QPointF b = (QPointF(rdi32(o + 8), rdi32(o + 12)) - outOrigin) * outScale;
            const QRect r(QPoint(c16(a.x()), c16(a.y())), QPoint(c16(b.x()) - 1, c16(b.y()) - 1));
            if (r.isValid())
                rects.append(r);
        }
        rg = regionFromRects(rects);
        haveRegion = true;
    }
    const QRegion cur = clip ? *clip : everything();
    switch (mode) {
    case gdi::RGN_AND: if (haveRegion) setClip(cur.intersected(rg)); break;   // AND
    case gdi::RGN_OR: if (haveRegion) setClip(clip ? std::optional<QRegion>(cur.united(rg)) : std::nullopt); break;   // OR
    case gdi::RGN_XOR: if (haveRegion) setClip(cur.xored(rg)); break;          // XOR
    case gdi::RGN_DIFF: if (haveRegion) setClip(cur.subtracted(rg)); break;     // DIFF
    case gdi::RGN_COPY: setClip(haveRegion ? std::optional<QRegion>(rg) : std::nullopt); break;   // COPY
    default: break;
    }
}

void Converter::text(qint64 at, quint32 size, bool wide)
{
    if (size < 76)
        return;
    const qint64 e = at + 36;
    const QPointF ref = pt(rdi32(e), rdi32(e + 4));
    const quint32 nChars = rd32(e + 8), offString = rd32(e + 12), options = rd32(e + 16), offDx = rd32(e + 36);
    if (options & 0x10)   // glyph indices: no characters to write
        return;
    const qint64 charBytes = qint64(nChars) * (wide ? 2 : 1);
    if (nChars > 100000 || offString > size || offString + charBytes > size)
        return;
    QByteArray bytes;
    const quint8 charset = haveSelFont ? quint8(selFont.logfont[23]) : 1;
    if (wide) {
        const QString s = QString::fromUtf16(reinterpret_cast<const char16_t *>(p + at + offString), nChars);
        bytes = charset == 0 ? s.toLatin1() : cp1251::encode(s);
    } else {
        bytes = QByteArray(p + at + offString, nChars);
    }
    QVector<double> dx;
    const bool pdy = options & 0x2000;
    const qint64 dxBytes = qint64(nChars) * (pdy ? 8 : 4);
    if (offDx && offDx + dxBytes <= size)
        for (quint32 i = 0; i < nChars; ++i)
            dx.append(rdi32(at + offDx + i * (pdy ? 8 : 4)));
    quint16 opts = quint16(options & 0x6);   // OPAQUE, CLIPPED
    const QRectF rect = QRectF(pt(rdi32(e + 20), rdi32(e + 24)), pt(rdi32(e + 28), rdi32(e + 32))).normalized();
    if (rect.isEmpty())
        opts = 0;
    // The byte string may be shorter than the UTF-16 one (surrogates become one '?').
    const int count = int(std::min<qsizetype>(bytes.size(), 32767));
    out.begin(META_EXTTEXTOUT).i16(c16(ref.y())).i16(c16(ref.x())).i16(qint16(count)).u16(opts);
    if (opts)
        out.i16(c16(rect.left())).i16(c16(rect.top())).i16(c16(rect.right())).i16(c16(rect.bottom()));
    out.raw(bytes.left(count));
    if (count % 2)
        out.u8(0);
    if (!dx.isEmpty() && count == int(nChars)) {
        // Positions along the baseline, rounded once, so rounding does not accumulate.
        const double s = xScale();
        double cum = 0;
        long prev = 0;
        for (int i = 0; i < count; ++i) {
            cum += dx[i];
            const long next = roundSafe(cum * s);
            out.i16(qint16(std::clamp<long>(next - prev, -32768, 32767)));
            prev = next;
        }
    }
    out.end();
}

void Converter::bitmap(quint32 type, qint64 at, quint32 size)
{
    auto dibAt = [&](quint32 offBmi, quint32 cbBmi, quint32 offBits, quint32 cbBits) -> QByteArray {
        if (!cbBmi || offBmi + qint64(cbBmi) > size || offBits + qint64(cbBits) > size)
            return {};
        return QByteArray(p + at + offBmi, cbBmi) + QByteArray(p + at + offBits, cbBits);
    };
    auto destRect = [&](qint32 x, qint32 y, qint32 w, qint32 h) {
        const QPointF a = pt(x, y), b = pt(double(x) + w, double(y) + h);
        return QRectF(a, b);   // extents may be negative: a mirrored picture stays mirrored
    };
    if (type == EMR_STRETCHDIBITS || type == EMR_SETDIBITSTODEVICE) {   // STRETCHDIBITS, SETDIBITSTODEVICE
        if (size < 76)
            return;
        const qint32 xd = rdi32(at + 24), yd = rdi32(at + 28), xs = rdi32(at + 32), ys = rdi32(at + 36);
        const qint32 cxs = rdi32(at + 40), cys = rdi32(at + 44);
        const QByteArray dib = dibAt(rd32(at + 48), rd32(at + 52), rd32(at + 56), rd32(at + 60));
        if (dib.isEmpty())
            return;
        quint32 rop = 0x00CC0020;
        qint32 cxd = cxs, cyd = cys;
        if (type == EMR_STRETCHDIBITS && size >= 80)
            rop = rd32(at + 68), cxd = rdi32(at + 72), cyd = rdi32(at + 76);
        const QRectF d = destRect(xd, yd, cxd, cyd);
        out.begin(META_STRETCHDIB).u32(rop).u16(quint16(rd32(at + 64))).i16(c16(cys)).i16(c16(cxs)).i16(c16(ys)).i16(c16(xs))
            .i16(c16(d.height())).i16(c16(d.width())).i16(c16(d.top())).i16(c16(d.left())).raw(dib).end();
        return;
    }
    // BITBLT, STRETCHBLT, ALPHABLEND, TRANSPARENTBLT
    if (size < 100)
        return;
    const qint32 xd = rdi32(at + 24), yd = rdi32(at + 28), cxd = rdi32(at + 32), cyd = rdi32(at + 36);
    quint32 rop = rd32(at + 40);
    const qint32 xs = rdi32(at + 44), ys = rdi32(at + 48);
    const QByteArray dib = dibAt(rd32(at + 84), rd32(at + 88), rd32(at + 92), rd32(at + 96));
    const QRectF d = destRect(xd, yd, cxd, cyd);
    if (dib.isEmpty()) {
        if (type != EMR_BITBLT)
            return;
        // A pattern fill with the selected brush.
        out.begin(META_PATBLT).u32(rop).i16(c16(d.height())).i16(c16(d.width())).i16(c16(d.top())).i16(c16(d.left())).end();
        return;
    }
    qint32 cxs = cxd, cys = cyd;
    if (type != EMR_BITBLT && size >= 108)
        cxs = rdi32(at + 100), cys = rdi32(at + 104);
    if (type == EMR_ALPHABLEND || type == EMR_TRANSPARENTBLT)
        rop = 0x00CC0020;
    out.begin(META_DIBSTRETCHBLT).u32(rop).i16(c16(cys)).i16(c16(cxs)).i16(c16(ys)).i16(c16(xs))
        .i16(c16(d.height())).i16(c16(d.width())).i16(c16(d.top())).i16(c16(d.left())).raw(dib).end();
}

// Region painting: the region's rectangles as polygons filled without a pen.
void Converter::regionDraw(quint32 type, qint64 at, quint32 size)
{
    if (size < 28)
        return;
    const quint32 cb = rd32(at + 24);
    const qint64 dataAt = type == EMR_FILLRGN ? 32 : type == EMR_FRAMERGN ? 40 : 28;
    if (cb < 32 || dataAt + qint64(cb) > size)
        return;
    const quint32 count = rd32(at + dataAt + 8);
    if (qint64(count) * 16 > qint64(cb) - 32 || count > 100000)
        return;
    QVector<QRect> rects;
    for (quint32 i = 0; i < count; ++i) {
        const qint64 o = at + dataAt + 32 + qint64(i) * 16;
        const int l = rdi32(o), t = rdi32(o + 4), r = rdi32(o + 8), b = rdi32(o + 12);
        if (r > l && b > t)
            rects.append(QRect(QPoint(l, t), QPoint(r - 1, b - 1)));
    }
    QRegion rg = regionFromRects(rects);
    if (type == EMR_FRAMERGN) {   // FRAMERGN: the band of the given width and height inside the edge
        const int w = int(std::clamp<qint64>(std::abs(qint64(rdi32(at + 32))), 1, 1 << 20));
        const int h = int(std::clamp<qint64>(std::abs(qint64(rdi32(at + 36))), 1, 1 << 20));
        const QRegion inner = rg.intersected(rg.translated(w, 0)).intersected(rg.translated(-w, 0))
                                  .intersected(rg.translated(0, h)).intersected(rg.translated(0, -h));
        rg = rg.subtracted(inner);
    }
    QList<QPolygonF> polys;
    for (const QRect &r : rg) {
        QPainterPath pp;
        pp.addRect(QRectF(r.left(), r.top(), r.width(), r.height()));
        polys += full.map(pp).toSubpathPolygons();
    }
    if (polys.isEmpty())
        return;
    auto draw = [&] {
        // Long regions go out in several records.
        for (qsizetype i = 0; i < polys.size(); i += 2000)
            polyPolygonOut(polys.mid(i, 2000));
    };
    if (type == EMR_FILLRGN || type == EMR_FRAMERGN) {
        const quint32 ih = rd32(at + 28);
        const EmfObject b = (ih & 0x80000000) ? stockObject(ih & 0x7FFFFFFF) : objects.value(ih);
        if (b.kind != EmfObject::Brush && b.kind != EmfObject::PatternBrush)
            return;
        emitBrush(b);
        withoutPen(draw);
        if (haveSelBrush)
            emitBrush(selBrush);
    } else if (type == EMR_INVERTRGN) {   // INVERTRGN
        out.begin(META_SETROP2).u16(6).u16(0).end();   // R2_NOT
        withoutPen(draw);
        out.begin(META_SETROP2).u16(rop2).u16(0).end();
    } else {
        withoutPen(draw);
    }
}

void Converter::pathRecord(quint32 type, quint32 mode)
{
    switch (type) {
    case EMR_BEGINPATH: path = QPainterPath(); path->moveTo(curPos); break;
    case EMR_ENDPATH: if (path) { lastPath = *path; path.reset(); } break;
    case EMR_CLOSEFIGURE: if (path) path->closeSubpath(); break;
    case EMR_ABORTPATH: path.reset(); lastPath = QPainterPath(); break;
    case EMR_FILLPATH: case EMR_STROKEANDFILLPATH: case EMR_STROKEPATH: {                                    // FILL, STROKEANDFILL, STROKE
        if (path)
            lastPath = *path, path.reset();
        const QList<QPolygonF> polys = lastPath.toSubpathPolygons();
        if (type == EMR_FILLPATH) {
            withoutPen([&] { polyPolygonOut(polys); });
        } else if (type == EMR_STROKEANDFILLPATH) {
            polyPolygonOut(polys);
        } else {
            for (const QPolygonF &poly : polys)
                polylineOut(poly);
        }
        lastPath = QPainterPath();
        break;
    }
    case EMR_SELECTCLIPPATH: {   // SELECTCLIPPATH: the path's area as a clip region (its box when combined)
        if (path)
            lastPath = *path, path.reset();
        lastPath.setFillRule(fillWinding ? Qt::WindingFill : Qt::OddEvenFill);
        const QPolygonF poly = lastPath.toFillPolygon();
        const QRectF box = lastPath.controlPointRect().intersected(QRectF(-MaxCoord, -MaxCoord, 2 * MaxCoord, 2 * MaxCoord));
        const QRect area = std::isfinite(box.left() + box.top() + box.width() + box.height()) ? box.toAlignedRect() : QRect();
        // Scanlines cost rows x edges: an outline too big for it clips as its box.
        const QRegion rg = double(poly.size()) * area.height() > 2e8 ? QRegion(area)
                                                                     : regionFromPolygon(poly, area, fillWinding);
        const QRegion cur = clip ? *clip : everything();
        switch (mode) {
        case gdi::RGN_AND: setClip(cur.intersected(rg)); break;
        case gdi::RGN_OR: if (clip) setClip(cur.united(rg)); break;
        case gdi::RGN_XOR: setClip(cur.xored(rg)); break;
        case gdi::RGN_DIFF: setClip(cur.subtracted(rg)); break;
        case gdi::RGN_COPY: setClip(rg); break;
        default: break;
        }
        lastPath = QPainterPath();
        break;
    }
    default: break;
    }
}

QByteArray Converter::run()
{
    const QByteArray &bytes = mf.bytes();
    p = bytes.constData();
    n = bytes.size();
    const QSize refPx = mf.referencePixels(), refMm = mf.referenceMillimeters();
    if (refPx.width() > 0 && refPx.height() > 0 && refMm.width() > 0 && refMm.height() > 0)
        pxPerMmX = double(refPx.width()) / refMm.width(), pxPerMmY = double(refPx.height()) / refMm.height();
    const QRect frame = mf.frame();
    const QRectF framePx(QPointF(frame.left() * pxPerMmX / 100, frame.top() * pxPerMmY / 100),
                         QPointF(frame.right() * pxPerMmX / 100, frame.bottom() * pxPerMmY / 100));
    outOrigin = QPointF(std::round(framePx.left()), std::round(framePx.top()));
    const double big = std::max(std::abs(framePx.width()), std::abs(framePx.height()));
    outScale = big > 30000 ? 30000 / big : 1;
    const int extX = std::max(1, int(roundSafe(std::abs(framePx.width()) * outScale)));
    const int extY = std::max(1, int(roundSafe(std::abs(framePx.height()) * outScale)));
    updateFull();

    out.begin(META_SETMAPMODE).u16(8).end();   // MM_ANISOTROPIC
    out.begin(META_SETWINDOWORG).i16(0).i16(0).end();
    out.begin(META_SETWINDOWEXT).i16(c16(extY)).i16(c16(extX)).end();

    qint64 off = 0;
    while (off + 8 <= n) {
        const quint32 type = rd32(off), size = rd32(off + 4);
        if (size < 8 || off + size > n)
            break;
        const qint64 at = off;
        const qint64 end = off + size;
        off += size;
        auto need = [&](quint32 bytesNeeded) { return size >= bytesNeeded; };
        switch (type) {
        case EMR_EOF: off = n; break;
        case EMR_SETMAPMODE: if (need(12)) map.mapMode = int(rd32(at + 8)), updateFull(); break;
        case EMR_SETWINDOWEXTEX: if (need(16)) map.winExt = QSizeF(rdi32(at + 8), rdi32(at + 12)), updateFull(); break;
        case EMR_SETWINDOWORGEX: if (need(16)) map.winOrg = QPointF(rdi32(at + 8), rdi32(at + 12)), updateFull(); break;
        case EMR_SETVIEWPORTEXTEX: if (need(16)) map.vpExt = QSizeF(rdi32(at + 8), rdi32(at + 12)), updateFull(); break;
        case EMR_SETVIEWPORTORGEX: if (need(16)) map.vpOrg = QPointF(rdi32(at + 8), rdi32(at + 12)), updateFull(); break;
        case EMR_SCALEVIEWPORTEXTEX: case EMR_SCALEWINDOWEXTEX: {
            if (!need(24))
                break;
            const double xn = rdi32(at + 8), xd = rdi32(at + 12), yn = rdi32(at + 16), yd = rdi32(at + 20);
            if (!xd || !yd)
                break;
            QSizeF &ext = type == EMR_SCALEVIEWPORTEXTEX ? map.vpExt : map.winExt;
            ext = QSizeF(ext.width() * xn / xd, ext.height() * yn / yd);
            updateFull();
            break;
        }
        case EMR_SETWORLDTRANSFORM: case EMR_MODIFYWORLDTRANSFORM: {
            if (!need(32))
                break;
            const QTransform x(rdf(at + 8), rdf(at + 12), rdf(at + 16), rdf(at + 20), rdf(at + 24), rdf(at + 28));
            if (type == EMR_SETWORLDTRANSFORM) {
                map.world = x;
            } else if (need(36)) {
                switch (rd32(at + 32)) {
                case gdi::MWT_IDENTITY: map.world = QTransform(); break;
                case gdi::MWT_LEFTMULTIPLY: map.world = x * map.world; break;
                case gdi::MWT_RIGHTMULTIPLY: map.world = map.world * x; break;
                case gdi::MWT_SET: map.world = x; break;
                default: break;
                }
            }
            updateFull();
            break;
        }
        case EMR_SAVEDC:
            saved.append({map, selPen, selBrush, selFont, haveSelPen, haveSelBrush, haveSelFont, curPos, clip});
            out.begin(META_SAVEDC).end();
            break;
        case EMR_RESTOREDC: {
            if (!need(12) || saved.isEmpty())
                break;
            qint32 rel = rdi32(at + 8);
            int idx = rel < 0 ? int(saved.size()) + rel : rel - 1;
            if (idx < 0 || idx >= saved.size())
                break;
            const Saved s = saved[idx];
            saved.resize(idx);
            map = s.map;
            selPen = s.pen, selBrush = s.brush, selFont = s.font;
            haveSelPen = s.havePen, haveSelBrush = s.haveBrush, haveSelFont = s.haveFont;
            curPos = s.pos;
            clip = s.clip;
            updateFull();
            out.begin(META_RESTOREDC).i16(qint16(std::max(rel, -32768))).end();
            // The restored DC selects objects we may have replaced since: select fresh ones.
            reselectAll();
            break;
        }
        case EMR_CREATEPEN:
            if (need(28)) {
                EmfObject o;
                o.kind = EmfObject::Pen, o.style = rd32(at + 12), o.width = rdi32(at + 16), o.color = rd32(at + 24);
                o.cosmetic = o.width <= 0;
                objects[rd32(at + 8)] = o;
            }
            break;
        case EMR_EXTCREATEPEN:
            if (need(44)) {
                EmfObject o;
                o.kind = EmfObject::Pen;
                const quint32 style = rd32(at + 28);
                o.style = style & 0xFFFF;
                o.width = rd32(at + 32);
                o.cosmetic = !(style & 0x10000);
                o.color = rd32(at + 40);
                if (rd32(at + 36) == 1)   // BS_NULL brush: no line
                    o.style = 5;
                objects[rd32(at + 8)] = o;
            }
            break;
        case EMR_CREATEBRUSHINDIRECT:
            if (need(24)) {
                EmfObject o;
                o.kind = EmfObject::Brush, o.style = rd32(at + 12), o.color = rd32(at + 16), o.hatch = rd32(at + 20);
                if (o.style != 0 && o.style != 1 && o.style != 2)
                    o.style = 0;
                objects[rd32(at + 8)] = o;
            }
            break;
        case EMR_CREATEMONOBRUSH: case EMR_CREATEDIBPATTERNBRUSHPT:
            if (need(32)) {
                const quint32 offBmi = rd32(at + 16), cbBmi = rd32(at + 20), offBits = rd32(at + 24), cbBits = rd32(at + 28);
                if (cbBmi && offBmi + qint64(cbBmi) <= size && offBits + qint64(cbBits) <= size) {
                    EmfObject o;
                    o.kind = EmfObject::PatternBrush;
                    o.usage = quint16(rd32(at + 12));
                    o.dib = QByteArray(p + at + offBmi, cbBmi) + QByteArray(p + at + offBits, cbBits);
                    objects[rd32(at + 8)] = o;
                }
            }
            break;
        case EMR_EXTCREATEFONTINDIRECTW:
            if (need(12 + 92)) {
                EmfObject o;
                o.kind = EmfObject::Font;
                o.logfont = QByteArray(p + at + 12, 92);
                objects[rd32(at + 8)] = o;
            }
            break;
        case EMR_SELECTOBJECT: if (need(12)) selectEmf(rd32(at + 8)); break;
        case EMR_DELETEOBJECT: if (need(12)) objects.remove(rd32(at + 8)); break;
        case EMR_SETBKMODE: if (need(12)) out.begin(META_SETBKMODE).u16(quint16(rd32(at + 8))).u16(0).end(); break;
        case EMR_SETPOLYFILLMODE:
            if (need(12)) {
                fillWinding = rd32(at + 8) == 2;
                out.begin(META_SETPOLYFILLMODE).u16(quint16(rd32(at + 8))).u16(0).end();
            }
            break;
        case EMR_SETROP2:
            if (need(12)) {
                rop2 = quint16(rd32(at + 8));
                out.begin(META_SETROP2).u16(rop2).u16(0).end();
            }
            break;
        case EMR_SETSTRETCHBLTMODE: if (need(12)) out.begin(META_SETSTRETCHBLTMODE).u16(quint16(rd32(at + 8))).u16(0).end(); break;
        case EMR_SETTEXTALIGN: if (need(12)) out.begin(META_SETTEXTALIGN).u16(quint16(rd32(at + 8))).u16(0).end(); break;
        case EMR_SETTEXTCOLOR: if (need(12)) out.begin(META_SETTEXTCOLOR).u32(rd32(at + 8) & 0xFFFFFF).end(); break;
        case EMR_SETBKCOLOR: if (need(12)) out.begin(META_SETBKCOLOR).u32(rd32(at + 8) & 0xFFFFFF).end(); break;
        case EMR_MOVETOEX:
            if (need(16)) {
                curPos = pt(rdi32(at + 8), rdi32(at + 12));
                if (path)
                    path->moveTo(curPos);
                else
                    out.begin(META_MOVETO).i16(c16(curPos.y())).i16(c16(curPos.x())).end();
            }
            break;
        case EMR_LINETO:
            if (need(16)) {
                const QPointF to = pt(rdi32(at + 8), rdi32(at + 12));
                if (path) {
                    pathFrom(curPos);
                    path->lineTo(to);
                } else {
                    out.begin(META_LINETO).i16(c16(to.y())).i16(c16(to.x())).end();
                }
                curPos = to;
            }
            break;
        case EMR_ELLIPSE: case EMR_RECTANGLE: if (need(24)) shape(type, at + 8); break;
        case EMR_ROUNDRECT: if (need(32)) shape(type, at + 8, QSizeF(rdi32(at + 24), rdi32(at + 28))); break;
        case EMR_ARC: case EMR_CHORD: case EMR_PIE: case EMR_ARCTO: {
            if (!need(40))
                break;
            const QRectF logical = QRectF(QPointF(rdi32(at + 8), rdi32(at + 12)), QPointF(rdi32(at + 16), rdi32(at + 20))).normalized();
            const QPointF s(rdi32(at + 24), rdi32(at + 28)), e(rdi32(at + 32), rdi32(at + 36));
            if (axisAligned() && !path && type != EMR_ARCTO && full.m11() > 0 && full.m22() > 0) {
                const QRectF r = box(at + 8);
                const QPointF ds = pt(s.x(), s.y()), de = pt(e.x(), e.y());
                const quint16 fn = type == EMR_ARC ? META_ARC : type == EMR_CHORD ? META_CHORD : META_PIE;
                out.begin(fn).i16(c16(de.y())).i16(c16(de.x())).i16(c16(ds.y())).i16(c16(ds.x()))
                    .i16(c16(r.bottom())).i16(c16(r.right())).i16(c16(r.top())).i16(c16(r.left())).end();
                break;
            }
            // Counter-clockwise from the start radial to the end radial (y down), flattened.
            const QPointF c = logical.center();
            auto ang = [&](const QPointF &q) { return std::atan2(-(q.y() - c.y()) * logical.width(), (q.x() - c.x()) * logical.height()) * 180 / M_PI; };
            const double a0 = ang(s);
            double sweep = ang(e) - a0;
            if (sweep <= 0)
                sweep += 360;
            QPainterPath arc;
            arc.arcMoveTo(logical, a0);
            arc.arcTo(logical, a0, sweep);
            if (type == EMR_CHORD)
                arc.closeSubpath();
            if (type == EMR_PIE) {
                arc.lineTo(c);
                arc.closeSubpath();
            }
            QPainterPath dev = full.map(arc);
            if (type == EMR_ARCTO) {   // ARCTO: a line from the current position to the arc, the arc, and on from its end
                lineThroughArc(dev);
            } else if (path) {
                path->addPath(dev);
            } else {
                for (const QPolygonF &poly : dev.toSubpathPolygons()) {
                    if (type == EMR_ARC)
                        polylineOut(poly);
                    else
                        polygonOut(poly);
                }
            }
            break;
        }
        case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIER: case EMR_POLYBEZIER16: case EMR_POLYBEZIERTO: case EMR_POLYBEZIERTO16: case EMR_POLYLINETO: case EMR_POLYLINETO16: {
            if (!need(28))
                break;
            const bool small = type >= 85;
            const QPolygonF poly = points(at + 28, rd32(at + 24), small, end);
            if (poly.isEmpty())
                break;
            const quint32 base = small ? type - 83 : type;   // 16-bit types map onto 2..6
            switch (base) {
            case EMR_POLYGON:
                if (path) {
                    path->addPolygon(poly);
                    path->closeSubpath();
                } else {
                    polygonOut(poly);
                }
                break;
            case EMR_POLYLINE:
                if (path)
                    path->addPolygon(poly);
                else
                    polylineOut(poly);
                break;
            case EMR_POLYBEZIER: {   // POLYBEZIER: the first point starts the curve
                const QPolygonF flat = bezierFlatten(poly.first(), poly.mid(1));
                if (path)
                    path->addPolygon(flat);
                else
                    polylineOut(flat);
                break;
            }
            case EMR_POLYBEZIERTO: case EMR_POLYLINETO: {   // POLYBEZIERTO, POLYLINETO: from the current position
                const QPolygonF flat = base == 5 ? bezierFlatten(curPos, poly) : QPolygonF(QPolygonF{curPos} + poly);
                if (path) {
                    pathFrom(curPos);
                    for (qsizetype i = 1; i < flat.size(); ++i)
                        path->lineTo(flat[i]);
                } else {
                    polylineOut(flat);
                    out.begin(META_MOVETO).i16(c16(flat.last().y())).i16(c16(flat.last().x())).end();
                }
                curPos = flat.last();
                break;
            }
            default: break;
            }
            break;
        }
        case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16: {   // POLYPOLYLINE, POLYPOLYGON (32/16)
            if (!need(32))
                break;
            const bool small = type >= 90;
            const quint32 nPolys = rd32(at + 24), total = rd32(at + 28);
            if (nPolys > 1000000 || 32 + qint64(nPolys) * 4 > size)
                break;
            QList<QPolygonF> polys;
            qint64 ptAt = at + 32 + qint64(nPolys) * 4;
            quint32 used = 0;
            for (quint32 i = 0; i < nPolys; ++i) {
                const quint32 cnt = rd32(at + 32 + qint64(i) * 4);
                if (cnt > total - used)
                    break;
                polys.append(points(ptAt, cnt, small, end));
                ptAt += qint64(cnt) * (small ? 4 : 8);
                used += cnt;
            }
            const bool polygonKind = type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16;
            if (path) {
                for (const QPolygonF &q : polys) {
                    path->addPolygon(q);
                    if (polygonKind)
                        path->closeSubpath();
                }
            } else if (polygonKind) {
                polyPolygonOut(polys);
            } else {
                for (const QPolygonF &q : polys)
                    polylineOut(q);
            }
            break;
        }
        case EMR_POLYDRAW: case EMR_POLYDRAW16: {   // POLYDRAW: point types decide
            if (!need(28))
                break;
            const bool small = type == EMR_POLYDRAW16;
            const quint32 cnt = rd32(at + 24);
            const QPolygonF poly = points(at + 28, cnt, small, end);
            const qint64 typesAt = at + 28 + qint64(cnt) * (small ? 4 : 8);
            if (poly.isEmpty() || typesAt + cnt > end)
                break;
            QPainterPath d(curPos);
            for (qsizetype i = 0; i < poly.size(); ++i) {
                const quint8 t = quint8(p[typesAt + i]);
                if ((t & 6) == 6 && i + 2 < poly.size()) {
                    d.cubicTo(poly[i], poly[i + 1], poly[i + 2]);
                    i += 2;
                } else if ((t & 6) == 2) {
                    d.lineTo(poly[i]);
                } else {
                    d.moveTo(poly[i]);
                }
                if (t & 1)
                    d.closeSubpath();
            }
            if (path)
                path->addPath(d);
            else
                for (const QPolygonF &q : d.toSubpathPolygons())
                    polylineOut(q);
            curPos = d.currentPosition();
            break;
        }
        case EMR_ANGLEARC: {   // ANGLEARC: a line to the arc's start, then the arc, counter-clockwise
            if (!need(28))
                break;
            const QPointF c(rdi32(at + 8), rdi32(at + 12));
            const double r = rd32(at + 16), a0 = rdf(at + 20), sweep = rdf(at + 24);
            const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
            QPainterPath arc;
            arc.arcMoveTo(box, a0);
            arc.arcTo(box, a0, sweep);
            lineThroughArc(full.map(arc));
            break;
        }
        case EMR_FILLRGN: case EMR_FRAMERGN: case EMR_INVERTRGN: case EMR_PAINTRGN: regionDraw(type, at, size); break;
        case EMR_BEGINPATH: case EMR_ENDPATH: case EMR_CLOSEFIGURE: case EMR_FILLPATH: case EMR_STROKEANDFILLPATH: case EMR_STROKEPATH: case EMR_ABORTPATH: pathRecord(type); break;
        case EMR_SELECTCLIPPATH: if (need(12)) pathRecord(type, rd32(at + 8)); break;
        case EMR_FLATTENPATH: case EMR_WIDENPATH: break;   // FLATTENPATH, WIDENPATH: paths are flat here already
        case EMR_INTERSECTCLIPRECT: case EMR_EXCLUDECLIPRECT:
            if (need(24)) {
                const QRectF b = box(at + 8);
                rectRecord(type == EMR_INTERSECTCLIPRECT ? META_INTERSECTCLIPRECT : META_EXCLUDECLIPRECT, b);
                const QRegion r(QRect(QPoint(c16(b.left()), c16(b.top())), QPoint(c16(b.right()) - 1, c16(b.bottom()) - 1)));
                clip = type == EMR_INTERSECTCLIPRECT ? (clip ? *clip : everything()).intersected(r) : (clip ? *clip : everything()).subtracted(r);
            }
            break;
        case EMR_OFFSETCLIPRGN:   // OFFSETCLIPRGN: logical offset, moved in output units
            if (need(16) && clip) {
                const QPointF d = full.map(QPointF(rdi32(at + 8), rdi32(at + 12))) - full.map(QPointF(0, 0));
                setClip(clip->translated(int(std::clamp<long>(roundSafe(d.x()), -65536, 65536)), int(std::clamp<long>(roundSafe(d.y()), -65536, 65536))));
            }
            break;
        case EMR_EXTSELECTCLIPRGN: if (need(16)) clipRegion(at, size); break;
        case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: text(at, size, type == EMR_EXTTEXTOUTW); break;
        case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_SETDIBITSTODEVICE: case EMR_STRETCHDIBITS: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT: bitmap(type, at, size); break;
        default: break;   // comments, colour management, palettes, EMF+ and the rest: nothing to draw
        }
    }
    // Leave no object of ours behind.
    for (int i = 0; i < table.size(); ++i)
        if (table[i])
            deleteSlot(i);
    out.begin(META_EOF).end();

    // Header: 9 words, then the records; placeable header before it.
    QByteArray wmf;
    auto put16 = [&wmf](quint16 v) { char b[2]; qToLittleEndian<quint16>(v, b); wmf.append(b, 2); };
    auto put32 = [&wmf](quint32 v) { char b[4]; qToLittleEndian<quint32>(v, b); wmf.append(b, 4); };
    const quint32 sizeWords = quint32(9 + out.bytes().size() / 2);
    put16(1);
    put16(9);
    put16(0x0300);
    put32(sizeWords);
    put16(std::max<quint16>(peakSlots, 1));
    put32(out.maxRecord());
    put16(0);
    wmf += out.bytes();

    QByteArray h(Metafile::PlaceableHeaderSize, '\0');
    qToLittleEndian<quint32>(Metafile::PlaceableKey, h.data());
    // Bounding box: the records' window, with as many of its units per inch as the
    // frame gives them, so that readers which map the box onto the picture agree
    // with the records (the page in pixels at about 96 per inch).
    const double fw = std::abs(double(frame.right()) - frame.left());
    const int inch = fw > 0 ? int(std::clamp<long>(roundSafe(extX * 2540.0 / fw), 1, 32767)) : 96;
    qToLittleEndian<qint16>(0, h.data() + 6);
    qToLittleEndian<qint16>(0, h.data() + 8);
    qToLittleEndian<qint16>(c16(extX), h.data() + 10);
    qToLittleEndian<qint16>(c16(extY), h.data() + 12);
    qToLittleEndian<quint16>(quint16(inch), h.data() + 14);
    qToLittleEndian<quint16>(Metafile::placeableChecksum(h.constData()), h.data() + 20);
    return h + wmf;
}

} // namespace

QByteArray emfToPlaceableWmf(const Metafile &emf)
{
    if (emf.isNull())
        throw EInvalidMetafile("Invalid metafile: no page to convert");
    if (!emf.enhanced())
        return emf.bytes();
    return Converter(emf).run();
}
