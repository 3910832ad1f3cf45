#pragma once
// What the WMF record decoders (WmfInterpreter.cpp, WmfDecode*.cpp) share: field readers
// and one decoder per section of the format, each reading a record's fields and
// calling the device context.
#include "dc/GdiContext.h"
#include "read/Dib.h"
#include "read/WmfReader.h"
#include "read/WmfRecordFields.h"
#include "read/WmfRecords.h"

#include <QImage>
#include <QPolygonF>
#include <QRegion>
#include <QTransform>

namespace wmfdecode
{
using enum wmf::Function;
using Rec = WmfReader::Record;

struct WmfContext {
    // The page's natural device pixels -> the device context's output coordinates.
    const QTransform *natural;
};

inline QPointF pt(const Rec &r, int iy, int ix)
{
    return QPointF(r.s(ix), r.s(iy));
}
inline bool noBitmap(const Rec &r)
{
    return r.words() == (r.function >> 8);
}
// A COLORREF; PALETTEINDEX values look up the selected palette (or the default one).
QColor colorRef(const GdiContext &p, quint32 c);
// Four words bottom, right, top, left (the order WMF stores rectangles in).
QRectF boxBrtl(const Rec &r, int i);
// count points as x,y pairs starting at word i; false when they are not all there.
bool points(const Rec &r, int i, int count, QPolygonF *out);
const QVector<QRgb> *selectedPalette(const GdiContext &p);
QImage packedDib(GdiContext &p, const Rec &r, int word, quint32 usage, const QRect &part = QRect(),
                 const QSize &size = QSize());
// The header of the packed DIB at word; false (with a warning) when there is none to read.
bool dibHeader(GdiContext &p, const Rec &r, int word, quint32 usage, dib::Header *h);
// A blit's packed DIB decoded only as far as source -> dest shows it; *part says what the
// image holds. Null when nothing of it shows (or the device draws no pixels).
QImage blitDib(GdiContext &p, const Rec &r, int word, quint32 usage, const QRectF &source, const QRectF &dest,
               QRect *part);
// A pattern brush's tile: whole, or sampled down when it is absurdly large.
QImage tileDib(GdiContext &p, const Rec &r, int word, quint32 usage);
// A monochrome device bitmap blitted onto a colour surface takes the text colour
// for 0 bits and the background colour for 1 bits.
QImage colourMono(const QImage &mono, const GdiContext &p);
void addObject(GdiContext &p, const GdiObject &object);
QString faceName(const Rec &r, int byteOffset, int charset);
// CREATEREGION: a Region object of scans, each a band of [left, right) spans.
bool readRegion(const Rec &r, QRegion *out);
const GdiRegion *regionAt(const GdiContext &p, int index);
// A region selected for clipping is taken in device units, as GDI does.
void selectClip(GdiContext &p, int index, const WmfContext &ctx);
bool tooShort(GdiContext &p, const Rec &r);
void textRecord(GdiContext &p, const QPointF &ref, const char *bytes, int len, quint32 options,
                const QRectF &rect, const QVector<double> &dx);

// The sections of the format: each plays the records it knows (true) and leaves the rest.
bool decodeAttributes(const Rec &r, const WmfContext &ctx, GdiContext &p);
bool decodeMapping(const Rec &r, const WmfContext &ctx, GdiContext &p);
bool decodeObjects(const Rec &r, const WmfContext &ctx, GdiContext &p);
bool decodeDrawing(const Rec &r, const WmfContext &ctx, GdiContext &p);
bool decodeClipping(const Rec &r, const WmfContext &ctx, GdiContext &p);
bool decodeText(const Rec &r, const WmfContext &ctx, GdiContext &p);
bool decodeBitmaps(const Rec &r, const WmfContext &ctx, GdiContext &p);

} // namespace wmfdecode
