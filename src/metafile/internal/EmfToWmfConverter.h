#pragma once
// The EMF to WMF converter's state and helpers, shared by the EmfToWmf*.cpp files.

#include "EmfDecode.h"
#include "EmfReader.h"
#include "EmfRecords.h"
#include "GdiState.h"
#include "WmfRecords.h"
#include "metafile/Metafile.h"

#include <QByteArray>
#include <QHash>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <QStringList>
#include <QTransform>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <optional>

namespace emftowmf
{

constexpr int MaxCoord = 32767;

// Rounded and kept in range whatever the input (damaged transforms give huge or NaN values).
inline long roundSafe(double v)
{
    if (!std::isfinite(v))
        return 0;
    return std::lround(std::clamp(v, -1.0e9, 1.0e9));
}

inline qint16 c16(double v)
{
    return qint16(std::clamp<long>(roundSafe(v), -MaxCoord - 1, MaxCoord));
}

// A float field, 0 when it is not a number.
inline float finite(float v)
{
    return std::isfinite(v) ? v : 0.f;
}

// An EMF object as the converter keeps it until it is selected.
struct EmfObject {
    enum Kind { None, Pen, Brush, PatternBrush, Font, Other } kind = None;
    quint32 style = 0, color = 0, hatch = 0;
    double width = 0;
    bool cosmetic = false;
    QByteArray logfont; // LOGFONTW, 92 bytes
    QByteArray dib;     // pattern brush: BITMAPINFO followed by the bits
    quint16 usage = 0;
};

// One EMF record: its type and its fields, every read bounded by the record.
struct Record {
    quint32 type;
    EmfFields &f;
    bool need(quint32 bytesNeeded) const { return f.size() >= bytesNeeded; }
};

class Converter
{
public:
    explicit Converter(const Metafile &m) : mf(m) {}
    QByteArray run();
    // What the WMF could say only approximately (a clip region too large for its records ...).
    QStringList warnings;

private:
    const Metafile &mf;
    wmf::RecordWriter out;
    QPointF outOrigin; // device pixel that becomes WMF (0, 0)
    double outScale = 1;
    int extX = 1, extY = 1; // the WMF window

    ReferenceDevice ref;
    GdiMapping map;
    QTransform full; // logical -> output units
    QHash<quint32, EmfObject> objects;
    // WMF object table.
    QVector<bool> table;
    quint16 peakSlots = 0;
    // WMF objects selected now, per kind (-1: none of ours).
    int curPen = -1, curBrush = -1, curFont = -1;
    EmfObject selPen, selBrush, selFont;
    bool haveSelPen = false, haveSelBrush = false, haveSelFont = false;
    QPointF curPos; // output units
    quint16 rop2 = R2_COPYPEN;
    quint32 textAlign = 0;            // TA_* as the page set it
    std::optional<QPainterPath> path; // under construction (output units)
    QPainterPath lastPath;
    bool pathClosedFigure = false;
    bool fillWinding = false;
    struct Saved {
        GdiMapping map;
        EmfObject pen, brush, font;
        bool havePen, haveBrush, haveFont;
        QPointF pos;
        std::optional<QRegion> clip;
        quint32 textAlign;
    };
    // The clip as the converter tracks it (output units); none = not clipped.
    std::optional<QRegion> clip;
    static QRegion everything() { return QRegion(-MaxCoord, -MaxCoord, 2 * MaxCoord, 2 * MaxCoord); }
    QVector<Saved> saved;

    void warn(const QString &message)
    {
        if (!warnings.contains(message) && warnings.size() < 100)
            warnings << message;
    }

    // Run: the frame in output units, the records, then the headers.
    void startPage();
    void record(const Record &r);
    QByteArray finish();

    // Mapping and DC state (EmfToWmfState.cpp).
    void updateFull();
    bool axisAligned() const { return std::abs(full.m12()) < 1e-9 && std::abs(full.m21()) < 1e-9; }
    double xScale() const { return std::hypot(full.m11(), full.m12()); }
    double yScale() const { return std::hypot(full.m21(), full.m22()); }
    QPointF pt(double x, double y) const { return full.map(QPointF(x, y)); }
    // A RECTL field in output units.
    QRectF box(EmfFields &f, qint64 off) const
    {
        const QRectF r = f.rect(off);
        return QRectF(full.map(r.topLeft()), full.map(r.bottomRight())).normalized();
    }
    bool mappingRecord(const Record &r);
    bool stateRecord(const Record &r);
    void restoreDc(const Record &r);

    // Objects (EmfToWmfObjects.cpp).
    int allocSlot();
    void deleteSlot(int i);
    void select(int i) { out.begin(wmf::META_SELECTOBJECT).u16(quint16(i)).end(); }
    void emitPen(const EmfObject &o);
    void emitBrush(const EmfObject &o);
    void emitFont(const EmfObject &o);
    void reselectAll();
    EmfObject stockObject(quint32 id) const;
    // The object an EMF object index names: one of the page's or a stock object.
    EmfObject objectAt(quint32 ih) const;
    void selectEmf(quint32 ih);
    bool objectRecord(const Record &r);

    // With the pen off (a path fill), then the pen back.
    template <typename F> void withoutPen(F draw)
    {
        EmfObject nullPen;
        nullPen.kind = EmfObject::Pen, nullPen.style = gdi::PS_NULL, nullPen.cosmetic = true;
        emitPen(nullPen);
        draw();
        if (haveSelPen)
            emitPen(selPen);
    }
    template <typename F> void withoutBrush(F draw)
    {
        EmfObject nullBrush;
        nullBrush.kind = EmfObject::Brush, nullBrush.style = gdi::BS_NULL;
        emitBrush(nullBrush);
        draw();
        if (haveSelBrush)
            emitBrush(selBrush);
    }

    // Lines and shapes (EmfToWmfDrawing.cpp).
    void polygonOut(const QPolygonF &poly);
    void polylineOut(const QPolygonF &poly);
    void polyPolygonOut(const QList<QPolygonF> &polys);
    void rectRecord(quint16 fn, const QRectF &r)
    {
        out.begin(fn).i16(c16(r.bottom())).i16(c16(r.right())).i16(c16(r.top())).i16(c16(r.left())).end();
    }
    void shape(quint32 type, const QRectF &logical, const QSizeF &corner = {});
    QPolygonF points(EmfFields &f, qint64 off, quint32 count, bool small) const;
    QPolygonF bezierFlatten(const QPointF &start, const QPolygonF &ctl) const;
    // A path figure drawn "to" a point continues from the current position.
    void pathFrom(const QPointF &from)
    {
        if (path && (path->elementCount() == 0 || path->currentPosition() != from))
            path->moveTo(from);
    }
    void lineThroughArc(const QPainterPath &devArc);
    bool drawingRecord(const Record &r);
    void moveToRecord(const Record &rec);
    void lineToRecord(const Record &rec);
    void arcRecord(const Record &rec);
    void polyRecord(const Record &rec);
    void polyPolyRecord(const Record &rec);
    void polyDrawRecord(const Record &rec);
    void angleArcRecord(const Record &rec);

    // Regions, paths and the clip (EmfToWmfClipping.cpp).
    void setClip(const std::optional<QRegion> &c);
    void regionOut(const QVector<QRect> &rects);
    void regionDraw(const Record &r);
    void clipRegion(const Record &r);
    void pathRecord(quint32 type, quint32 mode = gdi::RGN_COPY);
    bool clipRecord(const Record &r);

    // Text and pictures (EmfToWmfText.cpp, EmfToWmfBitmaps.cpp).
    void text(EmfFields &f, bool wide);
    void bitmap(const Record &r);
    static QByteArray packedDib(EmfFields &f, qint64 off);
};

} // namespace emftowmf
