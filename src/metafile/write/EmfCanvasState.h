#pragma once
// EmfCanvas's recording state, shared by the EmfCanvas*.cpp files.
#include "metafile/Canvas.h"
#include "read/EmfRecords.h"

#include "platform/ScreenMetrics.h"

#include <QRect>
#include <QVector>
#include <algorithm>
#include <optional>

namespace emfcanvas
{

// An inclusive box of device pixels, empty while nothing was drawn.
struct InkBox {
    bool empty = true;
    int l = 0, t = 0, r = -1, b = -1;
    void add(int x0, int y0, int x1, int y1)
    {
        if (x1 < x0 || y1 < y0)
            return;
        if (empty) {
            l = x0, t = y0, r = x1, b = y1, empty = false;
        } else {
            l = std::min(l, x0), t = std::min(t, y0), r = std::max(r, x1), b = std::max(b, y1);
        }
    }
    void add(const InkBox &o)
    {
        if (!o.empty)
            add(o.l, o.t, o.r, o.b);
    }
    void clipTo(const QRect &c)
    {
        if (empty)
            return;
        l = std::max(l, c.left()), t = std::max(t, c.top()), r = std::min(r, c.right()),
        b = std::min(b, c.bottom());
        if (r < l || b < t)
            *this = InkBox();
    }
};

} // namespace emfcanvas

struct EmfCanvas::Impl {
    using InkBox = emfcanvas::InkBox;

    ScreenMetrics ref;
    QSize page;
    emf::RecordWriter out;
    QVector<bool> handles{true}; // index 0 is the metafile itself
    int peakHandles = 1;
    bool finished = false;

    CanvasFont font;
    CanvasPen pen;
    CanvasBrush brush;
    // Objects as selected into the recording DC; 0 = none of ours (stock object selected).
    quint32 fontHandle = 0, penHandle = 0, brushHandle = 0;
    CanvasFont fontRecorded;
    CanvasPen penRecorded;
    CanvasBrush brushRecorded;
    bool fontDirty = true, penDirty = true, brushDirty = true;
    // DC attributes as last recorded (-1: never).
    qint64 textColor = -1, bkColor = -1, bkMode = -1, textAlign = -1, polyFillMode = -1;

    QPoint position;
    struct Saved {
        CanvasFont font;
        CanvasPen pen;
        CanvasBrush brush;
        quint32 fontHandle, penHandle, brushHandle;
        CanvasFont fontRecorded;
        CanvasPen penRecorded;
        CanvasBrush brushRecorded;
        bool fontDirty, penDirty, brushDirty;
        qint64 textColor, bkColor, bkMode, textAlign, polyFillMode;
        QPoint position;
        std::optional<QRect> clip;
    };
    QVector<Saved> saved;
    std::optional<QRect> clip;
    // Objects still needed because a saved state refers to them.
    QVector<quint32> pendingDelete;
    InkBox ink;

    quint32 allocHandle();
    bool referencedBySaved(quint32 h) const;
    void releaseHandle(quint32 h);
    void flushPendingDeletes();

    void setAttr(qint64 &cur, quint32 value, quint32 type)
    {
        if (cur == qint64(value))
            return;
        cur = value;
        out.begin(type).u32(value).end();
    }

    void realizeFont();
    void realizePen();
    void realizeBrush();

    void addInk(InkBox box);
    // Box of a shape outlined with the current pen: GDI rectangle (l,t,r,b), right/bottom excluded.
    InkBox shapeBox(int l, int t, int r, int b, bool outlined) const;
    InkBox pointsBox(const QVector<QPoint> &pts) const;
    static void rectl(emf::RecordWriter &o, const InkBox &b) { o.i32(b.l).i32(b.t).i32(b.r).i32(b.b); }
    static void rectl(emf::RecordWriter &o, const QRect &r)
    {
        o.i32(r.left()).i32(r.top()).i32(r.right() + 1).i32(r.bottom() + 1);
    }

    void poly(quint32 type16, quint32 type32, const QVector<QPoint> &pts, const InkBox &box);
    void text(const QRect *clipRect, int x, int y, const QString &s, int align, const QVector<int> *dxIn);

    void embed(const QRect &dest, const Metafile &mf);
    void image(const QRect &dest, const QImage &img);
};
