#pragma once
// Where each EMF record keeps its fields: byte offsets from the start of the record (after
// the type and size words at 0 and 4), named as the metafile format names them. Records of
// one layout share a struct; structures inside records (EMRTEXT, XFORM, RGNDATA, ...) give
// offsets from their own start. `size` (and `...Size` where records of one layout differ) is
// where a record's fixed fields end: the fewest bytes the decoder table lets through.
#include <QtGlobal>

namespace emr
{

// Bytes of the field types the sizes add up.
constexpr qint64 Byte = 1, Word = 2, Dword = 4, PointL = 8, SizeL = 8, RectL = 16;

// Every record: the type and size words. Records whose fields are not read need no more.
struct Record {
    static constexpr qint64 iType = 0, nSize = 4, size = nSize + Dword;
};

// The decoders read it as far as nHandles (size); the page's own checks read the rest.
struct Header {
    static constexpr qint64 rclBounds = 8, rclFrame = 24, dSignature = 40, nVersion = 44, nBytes = 48,
                            nRecords = 52, nHandles = 56 /* a 16-bit count */, szlDevice = 72,
                            szlMillimeters = 80;
    static constexpr qint64 size = nHandles + Word;
    static constexpr qint64 sizeThroughMillimeters = szlMillimeters + SizeL;
};

// SETMAPMODE, SETBKMODE, SETPOLYFILLMODE, SETROP2, SETSTRETCHBLTMODE, SETTEXTALIGN,
// SELECTCLIPPATH, SETARCDIRECTION (iArcDirection), SETTEXTCOLOR, SETBKCOLOR (crColor),
// SETMITERLIMIT (eMiterLimit), RESTOREDC (iRelative): one value.
struct SetValue {
    static constexpr qint64 iMode = 8, iArcDirection = 8, crColor = 8, eMiterLimit = 8, iRelative = 8;
    static constexpr qint64 size = iMode + Dword;
};

// SETWINDOWEXTEX, SETVIEWPORTEXTEX
struct SetExtEx {
    static constexpr qint64 szlExtent = 8, cx = 8, cy = 12;
    static constexpr qint64 size = szlExtent + SizeL;
};

// SETWINDOWORGEX, SETVIEWPORTORGEX, SETBRUSHORGEX
struct SetOrgEx {
    static constexpr qint64 ptlOrigin = 8;
    static constexpr qint64 size = ptlOrigin + PointL;
};

// SCALEVIEWPORTEXTEX, SCALEWINDOWEXTEX
struct ScaleExtEx {
    static constexpr qint64 xNum = 8, xDenom = 12, yNum = 16, yDenom = 20;
    static constexpr qint64 size = yDenom + Dword;
};

struct XForm {
    static constexpr qint64 eM11 = 0, eM12 = 4, eM21 = 8, eM22 = 12, eDx = 16, eDy = 20;
    static constexpr qint64 size = eDy + Dword;
};

// SETWORLDTRANSFORM (setSize: no iMode), MODIFYWORLDTRANSFORM
struct WorldTransform {
    static constexpr qint64 xform = 8, iMode = 32;
    static constexpr qint64 setSize = xform + XForm::size, size = iMode + Dword;
};

struct SetTextJustification {
    static constexpr qint64 nBreakExtra = 8, nBreakCount = 12;
    static constexpr qint64 size = nBreakCount + Dword;
};

// MOVETOEX, LINETO
struct Point {
    static constexpr qint64 ptl = 8;
    static constexpr qint64 size = ptl + PointL;
};

struct SetPixelV {
    static constexpr qint64 ptlPixel = 8, crColor = 16;
    static constexpr qint64 size = crColor + Dword;
};

// POLYBEZIER, POLYGON, POLYLINE, POLYBEZIERTO, POLYLINETO, POLYDRAW and their 16-bit forms
// (abTypes of POLYDRAW follow the points).
struct Poly {
    static constexpr qint64 rclBounds = 8, cptl = 24, aptl = 28;
    static constexpr qint64 size = cptl + Dword;
};

// POLYPOLYLINE, POLYPOLYGON and their 16-bit forms (the points follow the counts).
struct PolyPoly {
    static constexpr qint64 rclBounds = 8, nPolys = 24, cptl = 28, aPolyCounts = 32;
    static constexpr qint64 size = cptl + Dword;
};

// RECTANGLE, ELLIPSE, ROUNDRECT (szlCorner), ARC, ARCTO, CHORD, PIE (ptlStart, ptlEnd)
struct Box {
    static constexpr qint64 rclBox = 8, szlCorner = 24, ptlStart = 24, ptlEnd = 32;
    static constexpr qint64 size = rclBox + RectL, roundRectSize = szlCorner + SizeL,
                            arcSize = ptlEnd + PointL;
};

struct AngleArc {
    static constexpr qint64 ptlCenter = 8, nRadius = 16, eStartAngle = 20, eSweepAngle = 24;
    static constexpr qint64 size = eSweepAngle + Dword;
};

// FILLRGN, FRAMERGN (szlStroke before the region), INVERTRGN, PAINTRGN (no brush); the region
// itself is checked against cbRgnData where it is read.
struct Rgn {
    static constexpr qint64 rclBounds = 8, cbRgnData = 24, ihBrush = 28;
    static constexpr qint64 fillRgnData = 32, szlStroke = 32, strokeWidth = 32, strokeHeight = 36,
                            frameRgnData = 40, paintRgnData = 28;
    static constexpr qint64 size = cbRgnData + Dword, fillSize = ihBrush + Dword,
                            frameSize = strokeHeight + Dword;
};

// RGNDATA: a header, then nCount RECTLs.
struct RgnData {
    static constexpr qint64 dwSize = 0, iType = 4, nCount = 8, nRgnSize = 12, rcBound = 16, buffer = 32;
};

// INTERSECTCLIPRECT, EXCLUDECLIPRECT
struct ClipRect {
    static constexpr qint64 rclClip = 8;
    static constexpr qint64 size = rclClip + RectL;
};

struct OffsetClipRgn {
    static constexpr qint64 ptlOffset = 8;
    static constexpr qint64 size = ptlOffset + PointL;
};

struct ExtSelectClipRgn {
    static constexpr qint64 cbRgnData = 8, iMode = 12, rgnData = 16;
    static constexpr qint64 size = iMode + Dword;
};

struct CreatePen {
    static constexpr qint64 ihPen = 8, lopn = 12, lopnStyle = 12, lopnWidth = 16, lopnColor = 24;
    static constexpr qint64 size = lopnColor + Dword;
};

struct ExtCreatePen {
    static constexpr qint64 ihPen = 8, offBmi = 12, cbBmi = 16, offBits = 20, cbBits = 24;
    static constexpr qint64 elp = 28, elpPenStyle = 28, elpWidth = 32, elpBrushStyle = 36, elpColor = 40,
                            elpHatch = 44, elpNumEntries = 48, elpStyleEntry = 52;
    static constexpr qint64 size = elpNumEntries + Dword; // the bitmap fields only when a brush needs them
};

struct CreateBrushIndirect {
    static constexpr qint64 ihBrush = 8, lb = 12, lbStyle = 12, lbColor = 16, lbHatch = 20;
    static constexpr qint64 size = lbHatch + Dword;
};

// CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT
struct CreatePatternBrush {
    static constexpr qint64 ihBrush = 8, iUsage = 12, offBmi = 16, cbBmi = 20, offBits = 24, cbBits = 28;
    static constexpr qint64 size = iUsage + Dword; // the bitmap fields only when a tile is decoded
};

// EXTCREATEFONTINDIRECTW: a LOGFONTW at elfw (the rest of ENUMLOGFONTEXDV is not read).
struct ExtCreateFontIndirectW {
    static constexpr qint64 ihFont = 8, elfw = 12, lfHeight = 12, lfWidth = 16, lfEscapement = 20,
                            lfOrientation = 24, lfWeight = 28, lfItalic = 32, lfUnderline = 33,
                            lfStrikeOut = 34, lfCharSet = 35, lfOutPrecision = 36, lfClipPrecision = 37,
                            lfQuality = 38, lfPitchAndFamily = 39, lfFaceName = 40;
    static constexpr qint64 size = lfPitchAndFamily + Byte; // the face name as far as present
};

// CREATEPALETTE: a LOGPALETTE, its entries four bytes each (red, green, blue, flags).
struct CreatePalette {
    static constexpr qint64 ihPal = 8, lgpl = 12, palVersion = 12, palNumEntries = 14, palPalEntry = 16;
    static constexpr qint64 size = palNumEntries + Word;
};

// SELECTOBJECT, SELECTPALETTE (ihPal), DELETEOBJECT
struct ObjectHandle {
    static constexpr qint64 ihObject = 8, ihPal = 8;
    static constexpr qint64 size = ihObject + Dword;
};

// The bitmap fields a record keeps together, from offBmi.
struct BitmapFields {
    static constexpr qint64 offBmi = 0, cbBmi = 4, offBits = 8, cbBits = 12;
};

// BITBLT, STRETCHBLT, MASKBLT, ALPHABLEND (BLENDFUNCTION for dwRop), TRANSPARENTBLT
// (TransparentColor for dwRop). cxSrc, cySrc: STRETCHBLT, ALPHABLEND, TRANSPARENTBLT.
struct Blt {
    static constexpr qint64 rclBounds = 8, xDest = 24, yDest = 28, cxDest = 32, cyDest = 36, dwRop = 40,
                            xSrc = 44, ySrc = 48, xformSrc = 52, crBkColorSrc = 76, iUsageSrc = 80,
                            offBmiSrc = 84, cbBmiSrc = 88, offBitsSrc = 92, cbBitsSrc = 96, cxSrc = 100,
                            cySrc = 104;
    static constexpr qint64 size = cbBmiSrc + Dword; // the rest only with a bitmap
};

struct MaskBlt {
    static constexpr qint64 xMask = 100, yMask = 104, iUsageMask = 108, offBmiMask = 112, cbBmiMask = 116,
                            offBitsMask = 120, cbBitsMask = 124;
};

// STRETCHDIBITS, SETDIBITSTODEVICE (iStartScan and cScans where STRETCHDIBITS has dwRop
// and the destination size)
struct DiBits {
    static constexpr qint64 rclBounds = 8, xDest = 24, yDest = 28, xSrc = 32, ySrc = 36, cxSrc = 40,
                            cySrc = 44, offBmiSrc = 48, cbBmiSrc = 52, offBitsSrc = 56, cbBitsSrc = 60,
                            iUsageSrc = 64, dwRop = 68, cxDest = 72, cyDest = 76;
    static constexpr qint64 size = cyDest + Dword, setDiBitsSize = iUsageSrc + Dword;
};

// GRADIENTFILL: nVer TRIVERTEXs, then nTri GRADIENT_RECTs or GRADIENT_TRIANGLEs.
struct GradientFill {
    static constexpr qint64 rclBounds = 8, nVer = 24, nTri = 28, ulMode = 32, aVer = 36;
    static constexpr qint64 size = ulMode + Dword;
};

struct TriVertex {
    static constexpr qint64 x = 0, y = 4, red = 8, green = 10, blue = 12, alpha = 14, size = 16;
};

// EMRTEXT: offDx follows rcl, or fOptions when the record has no rectangle (ETO_NO_RECT).
struct EmrText {
    static constexpr qint64 ptlReference = 0, nChars = 8, offString = 12, fOptions = 16, rcl = 20, offDx = 36,
                            offDxNoRect = 20, size = 40;
};

// EXTTEXTOUTA, EXTTEXTOUTW, POLYTEXTOUTA, POLYTEXTOUTW (cStrings EMRTEXTs from aemrtext).
// extSize: as far as offDx of a text without rectangle; the rectangle and the strings as
// each text's fOptions and counts say.
struct TextOut {
    static constexpr qint64 rclBounds = 8, iGraphicsMode = 24, exScale = 28, eyScale = 32, emrtext = 36,
                            cStrings = 36, aemrtext = 40;
    static constexpr qint64 extSize = emrtext + EmrText::offDxNoRect + Dword, polySize = cStrings + Dword;
};

// SMALLTEXTOUT: the string follows rclClip, or fuOptions' words when there is no rectangle.
struct SmallTextOut {
    static constexpr qint64 x = 8, y = 12, cChars = 16, fuOptions = 20, iGraphicsMode = 24, exScale = 28,
                            eyScale = 32, rclClip = 36, textNoClip = 36, text = 52;
    static constexpr qint64 size = fuOptions + Dword; // the rectangle and string as fuOptions says
};

} // namespace emr
