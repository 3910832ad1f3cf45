#pragma once
#include "decode/GdiOperations.h"
#include "gdi/GdiState.h"
#include "metafile/GdiDevice.h"
#include "metafile/Metafile.h"
#include "metafile/PlayResult.h"

#include <QPolygonF>
#include <QRegion>
#include <QVector>

#include <array>
#include <functional>
#include <vector>

class WorkMeter;

// The device context of GDI as operations, for drawing: what a metafile record asks for, in
// the record's logical coordinates (doubles, so 16- and 32-bit records share
// them). The record decoders (EmfReader + interpretEmfRecords through GdiOperations, WmfReader +
// its decoder directly) only parse bytes and call these; all GDI semantics live here:
// mapping modes, world transform, object table, SaveDC, clipping, paths, text
// layout, raster operations. Resolved drawing goes to a GdiDevice.
//
// Three coordinate spaces: logical (records) -> device (the reference device's
// pixels, where clip regions and brush origins are given) -> output (the
// GdiDevice's coordinates). setDeviceTransform() gives device -> output.
//
// Object table: createObject(index, ...) stores at the index the record names
// (EMF); a WMF decoder asks firstFreeSlot() first, as GDI numbers WMF objects.
class GdiContext final : public GdiOperations
{
public:
    explicit GdiContext(GdiDevice &device);

    // ---- page set-up
    void setDeviceTransform(const QTransform &deviceToOutput);
    QTransform deviceTransform() const { return m_base; }
    // The reference device (EMF header szlDevice / szlMillimeters) for the metric mapping modes.
    void setReferenceDevice(const QSizeF &pixels, const QSizeF &millimeters);
    PlayResult &result() override { return m_result; }
    void warn(const QString &message) override;
    GdiDcState &dc() { return m_dc; }
    const GdiDcState &dc() const override { return m_dc; }
    GdiDevice &device() { return m_device; }
    // False for devices that only read text or shapes: no bitmap to decode.
    bool drawsPixels() const override { return m_images; }

    // ---- limits: the meter in front of the device (null = none)
    void setMeter(WorkMeter *meter) { m_meter = meter; }
    // Before each record: its number in the page (1 = the header) and type, named if it is cut.
    void beginRecord(int number, quint32 type, bool wmf) override
    {
        m_recordNumber = number;
        m_recordType = type;
        m_recordWmf = wmf;
    }
    // True once a limit is met (work, time, cancel): the record loops and the long loops
    // inside a record stop. The first time, the cut goes into the result and its warnings.
    bool outOfWork() override;
    // Work the player does itself, for what no device call counts.
    void chargeWork(double units);

    // ---- mapping and transforms
    void setMapMode(int mode) override;
    void setWindowOrg(const QPointF &p) override;
    void setWindowExt(const QSizeF &s) override;
    void setViewportOrg(const QPointF &p) override;
    void setViewportExt(const QSizeF &s) override;
    void offsetWindowOrg(const QPointF &d);
    void offsetViewportOrg(const QPointF &d);
    void scaleWindowExt(double xNum, double xDen, double yNum, double yDen) override;
    void scaleViewportExt(double xNum, double xDen, double yNum, double yDen) override;
    void setWorldTransform(const QTransform &t) override;
    void modifyWorldTransform(const QTransform &t, int mode) override;
    void setGraphicsMode(int mode);
    // play under a graphics mode, the DC's own restored after (text records carry theirs).
    void inGraphicsMode(int mode, const std::function<void()> &play) override;
    // logical -> output, logical -> device
    QTransform logicalToOutput() const override { return m_toOutput; }
    QTransform logicalToDevice() const;

    // ---- SaveDC / RestoreDC (relative = negative index, as GDI)
    bool saveDC() override;
    bool restoreDC(int index) override;

    // ---- objects
    void setTableSize(int handles) override;
    int firstFreeSlot() const;
    void createObject(int index, const GdiObject &object);
    void createObject(int index, const GdiObject &object, const ObjectRecord &) override
    {
        createObject(index, object);
    }
    void selectObject(int index) override; // a table index; stock objects through selectStockObject
    void selectStockObject(int stockId) override;
    // The brush a stock object id gives (selected as GDI would, the DC's brush kept).
    GdiBrush stockBrush(int stockId);
    void deleteObject(int index) override;
    const GdiObject *object(int index) const;

    // ---- attributes
    void setTextAlign(quint32 a) override { m_dc.textAlign = a; }
    void setTextColor(const QColor &c) override { m_dc.textColor = c; }
    void setBkColor(const QColor &c) override { m_dc.bkColor = c; }
    void setBkMode(int m) override { m_dc.bkMode = m; }
    void setPolyFillMode(int m) override { m_dc.polyFillMode = m; }
    void setRop2(int r) override { m_dc.rop2 = r; }
    void setStretchMode(int m) override { m_dc.stretchMode = m; }
    void setArcDirection(int d) override { m_dc.arcDirection = d; }
    void setBrushOrg(const QPointF &p) override { m_dc.brushOrg = p; }
    void setMiterLimit(double m) override { m_dc.miterLimit = m; }
    void setTextJustification(double extra, int breaks) override;
    void setTextCharExtra(double extra) { m_dc.textCharExtra = extra; }

    // ---- lines and shapes (logical coordinates)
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
    void rectangle(const QRectF &ltrb) override; // QRectF(QPointF(l,t), QPointF(r,b))
    void roundRect(const QRectF &ltrb, const QSizeF &corner) override;
    void ellipse(const QRectF &ltrb) override;
    void arc(const QRectF &ltrb, const QPointF &start, const QPointF &end) override;
    void arcTo(const QRectF &ltrb, const QPointF &start, const QPointF &end) override;
    void chord(const QRectF &ltrb, const QPointF &start, const QPointF &end) override;
    void pie(const QRectF &ltrb, const QPointF &start, const QPointF &end) override;
    void angleArc(const QPointF &centre, double radius, double startDeg, double sweepDeg) override;
    void setPixel(const QPointF &p, const QColor &c) override;
    // GRADIENTFILL: a rectangle shading from c0 to c1 across (left to right, or top to
    // bottom when vertical); a triangle with its corners' colours.
    void gradientRectangle(const QRectF &ltrb, const QColor &c0, const QColor &c1, bool vertical) override;
    void gradientTriangle(const std::array<QPointF, 3> &corners,
                          const std::array<QColor, 3> &colors) override;

    // ---- paths
    void beginPath() override;
    void endPath() override;
    void closeFigure() override;
    void abortPath() override;
    void fillPath() override;
    void strokePath() override;
    void strokeAndFillPath() override;
    void flattenPath() override;
    void widenPath() override;
    void selectClipPath(int mode) override;

    // ---- clipping
    void intersectClipRect(const QRectF &ltrb) override;
    void excludeClipRect(const QRectF &ltrb) override;
    void offsetClipRegion(const QPointF &logicalOffset) override;
    // region in device units; null region with RGN_COPY resets the clip
    void selectClipRegion(const QRegion *deviceRegion, int mode) override;
    void setMetaRegion() override;

    // ---- regions (logical units)
    void fillRegion(const QRegion &rgn, const GdiBrush &brush);
    void frameRegion(const QRegion &rgn, const GdiBrush &brush, double w, double h);
    // The brush an EMF object index names (a stock object when flagged).
    void fillRegion(const QRegion &rgn, quint32 brush) override;
    void frameRegion(const QRegion &rgn, quint32 brush, double w, double h) override;
    void paintRegion(const QRegion &rgn) override;
    void invertRegion(const QRegion &rgn) override;

    // ---- text
    // dx: cell advances in logical units (pairs dx,dy with ETO_PDY); empty = the font's own.
    void textOut(const QPointF &ref, const QString &text, quint32 options, const QRectF &ltrbRect,
                 const QVector<double> &dx);
    void textOut(const QPointF &ref, const QString &text, quint32 options, const QRectF &ltrbRect,
                 const QVector<double> &dx, const TextRecord &) override
    {
        textOut(ref, text, options, ltrbRect, dx);
    }
    // Code page of a font charset for 8-bit text (204 -> 1251 ...).
    QString decodeText(const QByteArray &bytes) const override;

    // ---- bitmaps
    // dest: logical rectangle (may be mirrored); source: the bitmap's pixels. rop: ROP3.
    // part: what image holds of the bitmap (see bitmapWindow); empty = all of it, pixel for pixel.
    void stretchImage(const QImage &image, const QRectF &source, const QRectF &dest, quint32 rop,
                      const QRect &part = QRect());
    void patBlt(const QRectF &dest, quint32 rop) override;
    void alphaBlend(QImage image, const QRectF &source, const QRectF &dest, int constantAlpha,
                    bool useSourceAlpha, const QRect &part = QRect());
    void transparentBlt(const QImage &image, const QRectF &source, const QRectF &dest, QRgb transparent,
                        const QRect &part = QRect());
    // MASKBLT: foreRop where the mask is set, nothing elsewhere; a null mask = everywhere.
    void maskBlt(const QImage &image, const QImage &mask, const QRectF &source, const QRectF &dest,
                 quint32 foreRop, const QRect &part = QRect());
    // Bitmaps as their records carry them, decoded only as far as they show.
    void stretchImage(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest,
                      quint32 rop) override;
    void alphaBlend(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest, int constantAlpha,
                    bool useSourceAlpha) override;
    void transparentBlt(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest,
                        QRgb transparent) override;
    void maskBlt(const BitmapRef &bitmap, const BitmapRef &mask, const QPointF &maskOffset,
                 const QRectF &source, const QRectF &dest, quint32 foreRop) override;
    void stretchDIBits(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest,
                       quint32 rop) override;
    void setDIBitsToDevice(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest) override;
    // What a blit of a bitmap of the given size can show on the device: the part of the
    // bitmap (its pixels, top row 0) that lands on it and the size worth decoding that
    // part at (no more pixels than it covers on the output). False when nothing shows,
    // or the device draws no pixels at all (the text collector).
    bool bitmapWindow(const QSize &bitmap, const QRectF &source, const QRectF &dest, QRect *part,
                      QSize *size) const;

private:
    bool regionBrush(quint32 index, GdiBrush *brush); // the brush an EMF object index names
    void dibBlit(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest, quint32 rop,
                 bool stretch);

    void updateTransform();
    void updateDeviceClip();
    QPointF toOut(const QPointF &p) const; // logical -> output, rounded like GDI
    QPainterPath toOut(const QPainterPath &p) const;
    bool axisAligned() const;
    QPainterPath outputRect(const QRectF &ltrb) const;
    Qt::FillRule fillRule() const
    {
        return m_dc.polyFillMode == gdi::WINDING ? Qt::WindingFill : Qt::OddEvenFill;
    }
    bool tooMany(qint64 points);
    QPainterPath outputPolyline(const QPolygonF &pts) const;
    void strokeFigure(const QPainterPath &path);
    void strokeFromCurrent(const QPainterPath &path);
    double deviceScale() const; // output px per logical unit (geometric mean)
    double penScale() const;    // output px per logical unit along x

    DevicePen devicePen(bool *nullPen) const;
    bool deviceBrush(const GdiBrush &b, DeviceBrush *out) const;
    void fillOutput(const QPainterPath &outPath, const GdiBrush &brush);
    void strokeOutput(const QPainterPath &outPath);
    void drawShape(const QPainterPath &logical, bool closed, bool fill);
    // A box shape (rectangle, ellipse ...) in output coordinates, edges as GDI includes them.
    QRectF outputBox(const QRectF &ltrb, bool *ok) const;
    QPainterPath arcPath(const QRectF &ltrb, const QPointF &start, const QPointF &end, int closeKind,
                         bool connectFromCurrent);
    void addToPath(const QPainterPath &outPath, bool connect);
    void combineClip(const GdiClip &with, int mode);
    void combineClipRect(const QRectF &ltrb, int mode); // a logical rectangle into the clip
    QPainterPath regionToOutput(const QRegion &logicalRgn) const;
    QRegion pathRegion(const QPainterPath &outPath);             // by the path's own fill rule
    QRegion clipRegion(const GdiClip &clip);                     // the clip as whole output pixels
    GdiClip intersectedClip(const GdiClip &a, const GdiClip &b); // what both let through
    QPainterPath deviceRegionToOutput(const QRegion &deviceRgn) const;
    struct TextLayout;
    QPainterPath textRectangle(const QRectF &ltrbRect, bool opaque);
    bool textFrame(bool advanced, const QTransform &dev, TextLayout *l) const;
    bool textFont(const QString &text, TextLayout *l);
    void layoutGlyphs(const QString &text, bool pdy, const QVector<double> &dx, TextLayout *l) const;
    DeviceText placeText(const QString &text, const QPointF &ref, const QTransform &dev, const TextLayout &l,
                         QPointF *refDev) const;
    void advanceCurrentPosition(const QTransform &dev, const QPointF &refDev, const TextLayout &l);
    void addTextToPath(const QString &text, const DeviceText &t, const TextLayout &l);
    void drawTextRun(const DeviceText &t, const QPainterPath &rectOut, bool clipped);
    // The image by an already chosen operation (AlphaOver: it carries its own alpha).
    void placeImage(const QImage &image, const QRectF &source, const QRectF &dest, ImageOp op,
                    const QRect &part);
    void drawImageRect(const QImage &image, const QRectF &source, const QRectF &dest, ImageOp op);
    // Bitmap pixels -> output for a source (positive extents) drawn into dest.
    QTransform imageToOutput(const QRectF &source, const QRectF &dest) const;

    GdiDevice &m_device;
    WorkMeter *m_meter = nullptr;
    int m_recordNumber = 0;
    quint32 m_recordType = 0;
    bool m_recordWmf = false;
    bool m_graphics = true;
    bool m_images = true;
    PlayResult m_result;
    GdiDcState m_dc;
    std::vector<GdiDcState> m_saved;
    std::vector<GdiObject> m_objects;
    mutable size_t m_freeHint = 0; // no free slot below it
    QTransform m_base;             // device -> output
    QTransform m_page;             // page (after world) -> device
    QTransform m_toOutput;         // logical -> output
    ReferenceDevice m_ref;

    bool m_inPath = false;
    bool m_pathOpen = false; // a figure is started
    QPainterPath m_path;     // output coordinates
    bool m_hasPathResult = false;
};
