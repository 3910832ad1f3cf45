#pragma once
// What the EMF record decoders (EmfInterpreter.cpp, EmfDecode*.cpp) share: field readers
// and one decoder per section of the format, each reading a record's fields and
// calling the operations.
#include "decode/GdiOperations.h"
#include "read/Dib.h"
#include "read/EmfReader.h"
#include "read/EmfRecordFields.h"
#include "read/EmfRecords.h"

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

// Region data (RGNDATA) in its own units.
bool readRegion(EmfFields &f, qint64 off, qint64 size, QRegion *out);
QPolygonF readPoints(EmfFields &f, qint64 off, quint32 count, bool small);
// The bitmap fields of a record (offBmi, cbBmi, offBits, cbBits at offBmiField), located in
// its bytes without a word said; checkBitmap then reads its header, with a warning when it is
// damaged or outside the record.
BitmapRef locateBitmap(EmfFields &f, qint64 offBmiField, qint64 usage);
bool checkBitmap(GdiOperations &ops, BitmapRef *b);
// The bitmap, or the part of it that window names at its size; null (with a warning when
// it cannot be decoded).
QImage decodeRef(GdiOperations &ops, const BitmapRef &b, bool keepAlpha, const QRect &part = QRect(),
                 const QSize &size = QSize());
// A pattern brush's tile: whole, or sampled down when it is absurdly large.
QImage readTile(GdiOperations &ops, const BitmapRef &b);
std::vector<bool> hiddenGradientRects(EmfFields &f, const GdiOperations &ops, qint64 io, quint32 count,
                                      qsizetype nVer);
QString readUtf16(EmfFields &f, qint64 off, quint32 chars);
// One EMRTEXT at off (ptlReference, nChars, offString, fOptions, rcl, offDx).
void playEmrText(EmfFields &f, qint64 off, bool wide, GdiOperations &ops);
GdiPen readExtPen(EmfFields &f, GdiOperations &ops);
QTransform readXform(EmfFields &f, qint64 off);
bool finiteXform(const QTransform &t);

// The sections of the format: each plays the records it knows (true) and leaves the rest.
// A record reaches its section only with all its fixed fields present (kRecords in
// EmfInterpreter.cpp says how many bytes they take); what they locate is read with bounded reads.
bool decodeHeader(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops);
bool decodeMapping(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops);
bool decodeAttributes(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops);
bool decodeObjects(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops);
bool decodeLines(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops);
bool decodePolys(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops);
bool decodeShapes(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops);
bool decodePaths(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops);
bool decodeClipping(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops);
bool decodeRegions(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops);
bool decodeText(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops);
bool decodeBitmaps(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops);

} // namespace emfdecode
