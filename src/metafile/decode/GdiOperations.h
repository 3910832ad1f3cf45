#pragma once
// What the EMF record decoders ask of a device context, in the records' logical coordinates.
// The decoders (EmfInterpreter.cpp, EmfDecode*.cpp) parse each record once and call these; GdiContext
// carries them out for drawing, the WMF writer (EmfToWmf*.cpp) writes them out as WMF records.
// A new record is a table row, a decode case and, where it asks for something new, an operation
// here that both implement.
//
// Where a writer needs more of a record than drawing does (the LOGFONTW as written, a bitmap's
// bytes), the operation carries it; nothing here hands out the record itself.

#include "gdi/GdiState.h"
#include "metafile/PlayResult.h"
#include "read/Dib.h"

#include <QByteArrayView>
#include <QPolygonF>
#include <QRegion>
#include <QVector>

#include <array>
#include <functional>
#include <optional>

// A bitmap as a record carries it: where its BITMAPINFO and bits lie in the record's bytes
// (valid while the record is), undecoded, so that drawing decodes only what shows and a writer
// copies the bytes out. header is filled once the device context has checked it.
struct BitmapRef {
    const char *bmi = nullptr, *bits = nullptr;
    qint64 cbBmi = 0, cbBits = 0;
    quint32 usage = 0;
    // None: the record carries no bitmap (or its fields are missing); Outside: its offsets
    // point past the record.
    enum State { None, Outside, Inside } state = None;
    dib::Header header;
    QSize size() const { return QSize(header.width, int(header.absHeight())); }
    // The BITMAPINFO followed by the bits; empty unless the bitmap lies inside its record.
    QByteArray packed() const
    {
        return state == Inside ? QByteArray(bmi, cbBmi) + QByteArray(bits, cbBits) : QByteArray();
    }
};

// What an object's record says beyond the object drawing uses.
struct ObjectRecord {
    QByteArrayView logFont;                // EXTCREATEFONTINDIRECTW: the LOGFONTW as far as present
    std::optional<BitmapRef> pattern;      // pattern brushes: the DIB
    quint32 penBrushStyle = gdi::BS_SOLID; // EXTCREATEPEN: its brush style (BS_NULL: no line)
};

// What a text record says beyond the text drawing uses: the characters and advances as
// written (drawing gets them decoded in the font's code page).
struct TextRecord {
    bool wide = false;
    QByteArrayView chars;  // the string's bytes (UTF-16LE when wide)
    QVector<double> rawDx; // the advances as the record gives them (pairs with ETO_PDY)
};

class GdiOperations
{
public:
    virtual ~GdiOperations() = default;
    // The largest bitmap decoded whole (a pattern brush's tile).
    static constexpr qint64 MaxTilePixels = 1024 * 1024;

    // ---- the record loop
    virtual PlayResult &result() = 0;
    virtual void warn(const QString &message) = 0;
    virtual void beginRecord(int number, quint32 type, bool wmf) = 0;
    virtual bool outOfWork() = 0;
    // False for consumers that draw no pixels (text collection, export): no bitmap to decode.
    virtual bool drawsPixels() const = 0;
    // The DC as it stands: the selected font decodes text, the palette bitmaps.
    virtual const GdiDcState &dc() const = 0;
    virtual QString decodeText(const QByteArray &bytes) const = 0;
    virtual QTransform logicalToOutput() const = 0;

    // ---- mapping and transforms
    virtual void setMapMode(int mode) = 0;
    virtual void setWindowOrg(const QPointF &p) = 0;
    virtual void setWindowExt(const QSizeF &s) = 0;
    virtual void setViewportOrg(const QPointF &p) = 0;
    virtual void setViewportExt(const QSizeF &s) = 0;
    virtual void scaleWindowExt(double xNum, double xDen, double yNum, double yDen) = 0;
    virtual void scaleViewportExt(double xNum, double xDen, double yNum, double yDen) = 0;
    virtual void setWorldTransform(const QTransform &t) = 0;
    virtual void modifyWorldTransform(const QTransform &t, int mode) = 0;
    // play under a graphics mode, the DC's own restored after (text records carry theirs).
    virtual void inGraphicsMode(int mode, const std::function<void()> &play) = 0;
    virtual bool saveDC() = 0;
    virtual bool restoreDC(int index) = 0;

    // ---- objects (an EMF record names its table index)
    virtual void setTableSize(int handles) = 0;
    virtual void createObject(int index, const GdiObject &object, const ObjectRecord &record) = 0;
    virtual void selectObject(int index) = 0;
    virtual void selectStockObject(int stockId) = 0;
    virtual void deleteObject(int index) = 0;

    // ---- attributes
    virtual void setTextAlign(quint32 a) = 0;
    virtual void setTextColor(const QColor &c) = 0;
    virtual void setBkColor(const QColor &c) = 0;
    virtual void setBkMode(int m) = 0;
    virtual void setPolyFillMode(int m) = 0;
    virtual void setRop2(int r) = 0;
    virtual void setStretchMode(int m) = 0;
    virtual void setArcDirection(int d) = 0;
    virtual void setBrushOrg(const QPointF &p) = 0;
    virtual void setMiterLimit(double m) = 0;
    virtual void setTextJustification(double extra, int breaks) = 0;

    // ---- lines and shapes
    virtual void moveTo(const QPointF &p) = 0;
    virtual void lineTo(const QPointF &p) = 0;
    virtual void polyline(const QPolygonF &pts) = 0;
    virtual void polylineTo(const QPolygonF &pts) = 0;
    virtual void polygon(const QPolygonF &pts) = 0;
    virtual void polyPolyline(const QVector<QPolygonF> &lines) = 0;
    virtual void polyPolygon(const QVector<QPolygonF> &polys) = 0;
    virtual void polyBezier(const QPolygonF &pts) = 0;
    virtual void polyBezierTo(const QPolygonF &pts) = 0;
    virtual void polyDraw(const QPolygonF &pts, const QVector<quint8> &types) = 0;
    virtual void rectangle(const QRectF &ltrb) = 0;
    virtual void roundRect(const QRectF &ltrb, const QSizeF &corner) = 0;
    virtual void ellipse(const QRectF &ltrb) = 0;
    virtual void arc(const QRectF &ltrb, const QPointF &start, const QPointF &end) = 0;
    virtual void arcTo(const QRectF &ltrb, const QPointF &start, const QPointF &end) = 0;
    virtual void chord(const QRectF &ltrb, const QPointF &start, const QPointF &end) = 0;
    virtual void pie(const QRectF &ltrb, const QPointF &start, const QPointF &end) = 0;
    virtual void angleArc(const QPointF &centre, double radius, double startDeg, double sweepDeg) = 0;
    virtual void setPixel(const QPointF &p, const QColor &c) = 0;
    virtual void gradientRectangle(const QRectF &ltrb, const QColor &c0, const QColor &c1, bool vertical) = 0;
    virtual void gradientTriangle(const std::array<QPointF, 3> &corners,
                                  const std::array<QColor, 3> &colors) = 0;

    // ---- paths
    virtual void beginPath() = 0;
    virtual void endPath() = 0;
    virtual void closeFigure() = 0;
    virtual void abortPath() = 0;
    virtual void fillPath() = 0;
    virtual void strokePath() = 0;
    virtual void strokeAndFillPath() = 0;
    virtual void flattenPath() = 0;
    virtual void widenPath() = 0;
    virtual void selectClipPath(int mode) = 0;

    // ---- clipping
    virtual void intersectClipRect(const QRectF &ltrb) = 0;
    virtual void excludeClipRect(const QRectF &ltrb) = 0;
    virtual void offsetClipRegion(const QPointF &logicalOffset) = 0;
    // region in device units; null region with RGN_COPY resets the clip
    virtual void selectClipRegion(const QRegion *deviceRegion, int mode) = 0;
    virtual void setMetaRegion() = 0;

    // ---- regions (logical units); brush: the EMF object index (stock objects flagged)
    virtual void fillRegion(const QRegion &rgn, quint32 brush) = 0;
    virtual void frameRegion(const QRegion &rgn, quint32 brush, double w, double h) = 0;
    virtual void paintRegion(const QRegion &rgn) = 0;
    virtual void invertRegion(const QRegion &rgn) = 0;

    // ---- text: dx in logical units (pairs dx,dy with ETO_PDY); empty = the font's own.
    virtual void textOut(const QPointF &ref, const QString &text, quint32 options, const QRectF &ltrbRect,
                         const QVector<double> &dx, const TextRecord &record) = 0;

    // ---- bitmaps: dest a logical rectangle (may be mirrored), source in the bitmap's pixels
    virtual void patBlt(const QRectF &dest, quint32 rop) = 0;
    virtual void stretchImage(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest,
                              quint32 rop) = 0;
    virtual void alphaBlend(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest,
                            int constantAlpha, bool useSourceAlpha) = 0;
    virtual void transparentBlt(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest,
                                QRgb transparent) = 0;
    // MASKBLT: maskOffset is the mask's pixel under the source's (0, 0).
    virtual void maskBlt(const BitmapRef &bitmap, const BitmapRef &mask, const QPointF &maskOffset,
                         const QRectF &source, const QRectF &dest, quint32 foreRop) = 0;
    // STRETCHDIBITS and SETDIBITSTODEVICE: source y counts from the bitmap's bottom scan, as the
    // record gives it.
    virtual void stretchDIBits(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest,
                               quint32 rop) = 0;
    virtual void setDIBitsToDevice(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest) = 0;
};
