#pragma once
// The WMF writer: the operations of an EMF page (GdiOperations, called by the EMF decoders)
// written out as WMF records. Its state and helpers, shared by the EmfToWmf*.cpp files.

#include "decode/GdiOperations.h"
#include "gdi/GdiState.h"
#include "metafile/Metafile.h"
#include "read/EmfRecords.h"
#include "read/WmfRecords.h"

#include <QByteArray>
#include <QHash>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <QRegularExpression>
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
inline double finite(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

// An EMF object as the writer keeps it until it is selected.
struct EmfObject {
    enum Kind { None, Pen, Brush, PatternBrush, Font, Other } kind = None;
    quint32 style = 0, color = 0, hatch = 0;
    double width = 0;
    bool cosmetic = false;
    GdiFont font;       // as the decoders read it
    QByteArray logfont; // LOGFONTW, 92 bytes: what the font record copies as written
    QByteArray dib;     // pattern brush: BITMAPINFO followed by the bits
    quint16 usage = 0;
};

class WmfWriter final : public GdiOperations
{
public:
    explicit WmfWriter(const Metafile &m) : mf(m) {}
    QByteArray run();
    // What the WMF could say only approximately (a clip region too large for its records ...).
    QStringList warnings;

    // ---- the record loop: what the decoders tell (damage, records left out) is lost from the
    // WMF as much as from the drawing, so it is told with the export's own warnings
    PlayResult &result() override { return m_result; }
    void warn(const QString &message) override { warnOnce(message); }
    void beginRecord(int, quint32, bool) override {}
    bool outOfWork() override { return false; }
    bool drawsPixels() const override { return false; }
    const GdiDcState &dc() const override { return m_dc; }
    QString decodeText(const QByteArray &bytes) const override { return QString::fromLatin1(bytes); }
    QTransform logicalToOutput() const override { return full; }

    // ---- mapping and DC state (EmfToWmfState.cpp)
    void setMapMode(int mode) override;
    void setWindowOrg(const QPointF &p) override;
    void setWindowExt(const QSizeF &s) override;
    void setViewportOrg(const QPointF &p) override;
    void setViewportExt(const QSizeF &s) override;
    void scaleWindowExt(double xNum, double xDen, double yNum, double yDen) override;
    void scaleViewportExt(double xNum, double xDen, double yNum, double yDen) override;
    void setWorldTransform(const QTransform &t) override;
    void modifyWorldTransform(const QTransform &t, int mode) override;
    void inGraphicsMode(int, const std::function<void()> &play) override { play(); }
    bool saveDC() override;
    bool restoreDC(int index) override;
    void setTextAlign(quint32 a) override;
    void setTextColor(const QColor &c) override;
    void setBkColor(const QColor &c) override;
    void setBkMode(int m) override;
    void setPolyFillMode(int m) override;
    void setRop2(int r) override;
    void setStretchMode(int m) override;
    // WMF has no arc direction: a clockwise arc goes out as the counter-clockwise one between
    // the same points the other way round.
    void setArcDirection(int d) override { arcDirection = d; }
    // What a WMF of the platform's converter leaves out.
    void setBrushOrg(const QPointF &) override {}
    void setMiterLimit(double) override {}
    void setTextJustification(double, int) override {}

    // ---- objects (EmfToWmfObjects.cpp)
    void setTableSize(int) override {}
    void createObject(int index, const GdiObject &object, const ObjectRecord &record) override;
    void selectObject(int index) override { selectEmf(quint32(index)); }
    void selectStockObject(int stockId) override { selectEmf(quint32(stockId) | emf::StockObjectFlag); }
    void deleteObject(int index) override { objects.remove(quint32(index)); }

    // ---- lines and shapes (EmfToWmfDrawing.cpp)
    void moveTo(const QPointF &p) override;
    void lineTo(const QPointF &p) override;
    void polyline(const QPolygonF &pts) override;
    void polylineTo(const QPolygonF &pts) override;
    void polygon(const QPolygonF &pts) override;
    void polyPolyline(const QVector<QPolygonF> &lines) override;
    void polyPolygon(const QVector<QPolygonF> &polys) override;
    void polyBezier(const QPolygonF &pts) override;
    void polyBezierTo(const QPolygonF &pts) override;
    void polyDraw(const QPolygonF &pts, const QVector<quint8> &types) override;
    void rectangle(const QRectF &ltrb) override { shape(Rectangle, ltrb); }
    void roundRect(const QRectF &ltrb, const QSizeF &corner) override { shape(RoundRect, ltrb, corner); }
    void ellipse(const QRectF &ltrb) override { shape(Ellipse, ltrb); }
    void arc(const QRectF &ltrb, const QPointF &start, const QPointF &end) override;
    void arcTo(const QRectF &ltrb, const QPointF &start, const QPointF &end) override;
    void chord(const QRectF &ltrb, const QPointF &start, const QPointF &end) override;
    void pie(const QRectF &ltrb, const QPointF &start, const QPointF &end) override;
    void angleArc(const QPointF &centre, double radius, double startDeg, double sweepDeg) override;
    void setPixel(const QPointF &p, const QColor &c) override;
    // Gradients have no WMF record: they go out as the viewer draws them, in bands of solid
    // colour (EmfToWmfDrawing.cpp).
    void gradientRectangle(const QRectF &ltrb, const QColor &c0, const QColor &c1, bool vertical) override;
    void gradientTriangle(const std::array<QPointF, 3> &corners,
                          const std::array<QColor, 3> &colors) override;

    // ---- paths, clipping and regions (EmfToWmfClipping.cpp)
    void beginPath() override;
    void endPath() override;
    void closeFigure() override;
    void abortPath() override;
    void fillPath() override { drawPath(true, false); }
    void strokePath() override { drawPath(false, true); }
    void strokeAndFillPath() override { drawPath(true, true); }
    void flattenPath() override {} // paths are flat here already
    void widenPath() override {}
    void selectClipPath(int mode) override;
    void intersectClipRect(const QRectF &ltrb) override { clipRect(ltrb, true); }
    void excludeClipRect(const QRectF &ltrb) override { clipRect(ltrb, false); }
    void offsetClipRegion(const QPointF &logicalOffset) override;
    void selectClipRegion(const QRegion *deviceRegion, int mode) override;
    void setMetaRegion() override {}
    void fillRegion(const QRegion &rgn, quint32 brush) override;
    void frameRegion(const QRegion &rgn, quint32 brush, double w, double h) override;
    void paintRegion(const QRegion &rgn) override;
    void invertRegion(const QRegion &rgn) override;

    // ---- text and pictures (EmfToWmfText.cpp, EmfToWmfBitmaps.cpp)
    void textOut(const QPointF &ref, const QString &text, quint32 options, const QRectF &ltrbRect,
                 const QVector<double> &dx, const TextRecord &record) override;
    void patBlt(const QRectF &dest, quint32 rop) override;
    void stretchImage(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest,
                      quint32 rop) override;
    void alphaBlend(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest, int, bool) override
    {
        stretchImage(bitmap, source, dest, gdi::SRCCOPY);
    }
    void transparentBlt(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest, QRgb) override
    {
        stretchImage(bitmap, source, dest, gdi::SRCCOPY);
    }
    // Left out, as the platform's converter does.
    void maskBlt(const BitmapRef &, const BitmapRef &, const QPointF &, const QRectF &, const QRectF &,
                 quint32) override
    {
    }
    void stretchDIBits(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest,
                       quint32 rop) override;
    void setDIBitsToDevice(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest) override
    {
        stretchDIBits(bitmap, source, dest, gdi::SRCCOPY);
    }

private:
    const Metafile &mf;
    PlayResult m_result;
    GdiDcState m_dc; // never changed: the decoders' text decoding is not what the WMF writes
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
    quint32 textAlign = 0; // TA_* as the page set it
    int arcDirection = gdi::AD_COUNTERCLOCKWISE;
    std::optional<QPainterPath> path; // under construction (output units)
    QPainterPath lastPath;
    bool fillWinding = false;
    struct Saved {
        GdiMapping map;
        EmfObject pen, brush, font;
        bool havePen, haveBrush, haveFont;
        QPointF pos;
        std::optional<QRegion> clip;
        quint32 textAlign;
        int arcDirection;
    };
    // The clip as the writer tracks it (output units); none = not clipped.
    std::optional<QRegion> clip;
    static QRegion everything() { return QRegion(-MaxCoord, -MaxCoord, 2 * MaxCoord, 2 * MaxCoord); }
    QVector<Saved> saved;

    // Once per kind: messages that differ only in their numbers (offsets, counts) are one.
    void warnOnce(const QString &message)
    {
        static const QRegularExpression number(QStringLiteral("[0-9]+"));
        const QString kind = QString(message).replace(number, QStringLiteral("#"));
        if (!warnedKinds.contains(kind) && warnings.size() < 100) {
            warnedKinds << kind;
            warnings << message;
        }
    }
    QStringList warnedKinds;

    // Run: the frame in output units, the records, then the headers.
    void startPage();
    QByteArray finish();

    // Mapping (EmfToWmfState.cpp).
    void updateFull();
    bool axisAligned() const { return std::abs(full.m12()) < 1e-9 && std::abs(full.m21()) < 1e-9; }
    double xScale() const { return std::hypot(full.m11(), full.m12()); }
    double yScale() const { return std::hypot(full.m21(), full.m22()); }
    QPointF pt(const QPointF &logical) const { return full.map(logical); }
    // A logical rectangle in output units.
    QRectF box(const QRectF &r) const
    {
        return QRectF(full.map(r.topLeft()), full.map(r.bottomRight())).normalized();
    }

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

    // With the pen off (a path fill), then the pen back.
    template <typename F> void withoutPen(F draw)
    {
        EmfObject nullPen;
        nullPen.kind = EmfObject::Pen, nullPen.style = gdi::PS_NULL, nullPen.cosmetic = true;
        emitPen(nullPen);
        draw();
        emitPen(haveSelPen ? selPen : objectAt(emf::StockObjectFlag | gdi::BLACK_PEN));
    }

    // Lines and shapes (EmfToWmfDrawing.cpp).
    void polygonOut(const QPolygonF &poly);
    void polylineOut(const QPolygonF &poly);
    void polyPolygonOut(const QList<QPolygonF> &polys);
    void rectRecord(quint16 fn, const QRectF &r)
    {
        out.begin(fn).i16(c16(r.bottom())).i16(c16(r.right())).i16(c16(r.top())).i16(c16(r.left())).end();
    }
    enum Shape { Rectangle, Ellipse, RoundRect };
    void shape(Shape kind, const QRectF &logical, const QSizeF &corner = {});
    enum ArcKind { Arc, ArcTo, Chord, Pie };
    void arcShape(ArcKind kind, const QRectF &ltrb, const QPointF &start, const QPointF &end);
    void polyTo(const QPolygonF &flat);
    QPolygonF bezierFlatten(const QPointF &start, const QPolygonF &ctl) const;
    // A path figure drawn "to" a point continues from the current position.
    void pathFrom(const QPointF &from)
    {
        if (path && (path->elementCount() == 0 || path->currentPosition() != from))
            path->moveTo(from);
    }
    void lineThroughArc(const QPainterPath &devArc);
    // A figure filled in a solid colour with no outline; the page's pen and brush after.
    void solidFill(const QPolygonF &logical, const QColor &c);

    // Regions, paths and the clip (EmfToWmfClipping.cpp).
    void setClip(const std::optional<QRegion> &c);
    void regionOut(const QVector<QRect> &rects);
    enum RegionDraw { Fill, Frame, Invert, Paint };
    void regionDraw(RegionDraw kind, QRegion rg, quint32 brush = 0, double w = 0, double h = 0);
    void drawPath(bool fill, bool stroke);
    void clipRect(const QRectF &ltrb, bool intersect);
};

} // namespace emftowmf
