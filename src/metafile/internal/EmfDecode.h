#pragma once
// What the EMF record decoders (EmfPlayer.cpp, EmfDecode*.cpp) share: field readers
// and one decoder per section of the format, each reading a record's fields and
// calling the player.
#include "Dib.h"
#include "EmfReader.h"
#include "EmfRecordFields.h"
#include "EmfRecords.h"
#include "GdiPlayer.h"

#include <QColor>
#include <QImage>
#include <QPolygonF>
#include <QRegion>
#include <QTransform>
#include <vector>

namespace emfdecode
{
using enum emf::RecordType;

inline QColor colorRef(quint32 c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The bitmap fields of a record (offBmi, cbBmi, offBits, cbBits at offBmiField) and its header;
// false, with a warning when it is damaged, or when the record carries none.
struct BitmapRef {
    const char *bmi = nullptr, *bits = nullptr;
    qint64 cbBmi = 0, cbBits = 0;
    quint32 usage = 0;
    dib::Header header;
    QSize size() const { return QSize(header.width, int(header.absHeight())); }
};

// Region data (RGNDATA) in its own units.
bool readRegion(EmfFields &f, qint64 off, qint64 size, QRegion *out);
QPolygonF readPoints(EmfFields &f, qint64 off, quint32 count, bool small);
bool bitmapRef(EmfFields &f, GdiPlayer &pl, qint64 offBmiField, qint64 usage, BitmapRef *out);
// The bitmap, or the part of it that window names at its size; null (with a warning when
// it cannot be decoded).
QImage decodeRef(GdiPlayer &pl, const BitmapRef &b, bool keepAlpha, const QRect &part = QRect(),
                 const QSize &size = QSize());
// A blit's bitmap decoded only as far as source -> dest shows it on the device; *part says
// what the image holds. Null when nothing of it shows.
QImage readBlitBitmap(GdiPlayer &pl, const BitmapRef &b, const QRectF &source, const QRectF &dest,
                      bool keepAlpha, QRect *part);
// A pattern brush's tile: whole, or sampled down when it is absurdly large.
QImage readTile(GdiPlayer &pl, const BitmapRef &b);
std::vector<bool> hiddenGradientRects(EmfFields &f, const GdiPlayer &pl, qint64 io, quint32 count,
                                      qsizetype nVer);
QString readUtf16(EmfFields &f, qint64 off, quint32 chars);
// One EMRTEXT at off (ptlReference, nChars, offString, fOptions, rcl, offDx).
void playEmrText(EmfFields &f, qint64 off, bool wide, GdiPlayer &pl);
GdiPen readExtPen(EmfFields &f, GdiPlayer &pl);
QTransform readXform(EmfFields &f, qint64 off);
bool finiteXform(const QTransform &t);

// The sections of the format: each plays the records it knows (true) and leaves the rest.
// A record reaches its section only with all its fixed fields present (kRecords in
// EmfPlayer.cpp says how many bytes they take); what they locate is read with bounded reads.
bool decodeHeader(const EmfReader::Record &rec, EmfFields &f, GdiPlayer &pl);
bool decodeMapping(const EmfReader::Record &rec, EmfFields &f, GdiPlayer &pl);
bool decodeAttributes(const EmfReader::Record &rec, EmfFields &f, GdiPlayer &pl);
bool decodeObjects(const EmfReader::Record &rec, EmfFields &f, GdiPlayer &pl);
bool decodeLines(const EmfReader::Record &rec, EmfFields &f, GdiPlayer &pl);
bool decodePolys(const EmfReader::Record &rec, EmfFields &f, GdiPlayer &pl);
bool decodeShapes(const EmfReader::Record &rec, EmfFields &f, GdiPlayer &pl);
bool decodePaths(const EmfReader::Record &rec, EmfFields &f, GdiPlayer &pl);
bool decodeClipping(const EmfReader::Record &rec, EmfFields &f, GdiPlayer &pl);
bool decodeRegions(const EmfReader::Record &rec, EmfFields &f, GdiPlayer &pl);
bool decodeText(const EmfReader::Record &rec, EmfFields &f, GdiPlayer &pl);
bool decodeBitmaps(const EmfReader::Record &rec, EmfFields &f, GdiPlayer &pl);

} // namespace emfdecode
