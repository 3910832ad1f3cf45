#pragma once
// Where each WMF record keeps its parameters: indices of 16-bit words after the record
// head (WmfReader::Record::s(), u(), u32()), named as the metafile format names them. WMF
// stores parameters in reverse call order, so y comes before x and rectangles run bottom,
// right, top, left. Records of one layout share a struct; a few fields inside byte
// structures are byte offsets (said where they are). `End` (and `...End` where records of one
// layout differ) is the word after a record's fixed parameters: the fewest words the decoder
// table lets through.
namespace wmr
{

// The 22-byte header before a placeable WMF's own header, and that header (METAHEADER):
// byte offsets.
struct Placeable {
    static constexpr int Key = 0, Hmf = 4, Left = 6, Top = 8, Right = 10, Bottom = 12, Inch = 14,
                         Reserved = 16, Checksum = 20;
    static constexpr int Size = Checksum + 2;
};
struct MetaHeader {
    static constexpr int Type = 0, HeaderSize = 2, Version = 4, FileSize = 6, NumberOfObjects = 10,
                         MaxRecord = 12, NumberOfMembers = 16;
    static constexpr int Size = NumberOfMembers + 2;
};

// SETBKMODE, SETMAPMODE, SETROP2, SETPOLYFILLMODE, SETSTRETCHBLTMODE, SETTEXTALIGN,
// SETTEXTCHAREXTRA (CharExtra), SETBKCOLOR, SETTEXTCOLOR (ColorRef, two words),
// RESTOREDC (nSavedDC): one value.
struct SetValue {
    static constexpr int Mode = 0, CharExtra = 0, ColorRef = 0, nSavedDC = 0;
    static constexpr int End = Mode + 1, ColorRefEnd = ColorRef + 2;
};

struct SetTextJustification {
    static constexpr int BreakCount = 0, BreakExtra = 1;
    static constexpr int End = BreakExtra + 1;
};

// SETWINDOWORG, SETWINDOWEXT, SETVIEWPORTORG, SETVIEWPORTEXT, OFFSETWINDOWORG,
// OFFSETVIEWPORTORG, OFFSETCLIPRGN, MOVETO, LINETO: a point or an extent, y first.
struct PointYX {
    static constexpr int Y = 0, X = 1;
    static constexpr int End = X + 1;
};

// SCALEWINDOWEXT, SCALEVIEWPORTEXT
struct ScaleExt {
    static constexpr int yDenom = 0, yNum = 1, xDenom = 2, xNum = 3;
    static constexpr int End = xNum + 1;
};

// CREATEPENINDIRECT: a LogPen (Width is a POINTS whose x is the width).
struct CreatePenIndirect {
    static constexpr int PenStyle = 0, Width = 1, ColorRef = 3;
    static constexpr int End = ColorRef + 2;
};

// CREATEBRUSHINDIRECT: a LogBrush.
struct CreateBrushIndirect {
    static constexpr int BrushStyle = 0, ColorRef = 1, BrushHatch = 3;
    static constexpr int End = BrushHatch + 1;
};

// DIBCREATEPATTERNBRUSH: the packed DIB at Target.
struct DibCreatePatternBrush {
    static constexpr int Style = 0, ColorUsage = 1, Target = 2;
    static constexpr int End = Target;
};

// CREATEPATTERNBRUSH, in bytes: a Bitmap16 head of ten bytes (then its unused bits pointer
// and 18 reserved bytes), the bits at Bits.
struct CreatePatternBrush {
    static constexpr int Bitmap16Head = 10, Bits = 32;
};

// CREATEFONTINDIRECT: a Font; from Italic on the fields are bytes (byte offsets).
struct CreateFontIndirect {
    static constexpr int Height = 0, Width = 1, Escapement = 2, Orientation = 3, Weight = 4;
    static constexpr int ItalicByte = 10, UnderlineByte = 11, StrikeOutByte = 12, CharSetByte = 13,
                         OutPrecisionByte = 14, ClipPrecisionByte = 15, QualityByte = 16,
                         PitchAndFamilyByte = 17, FacenameByte = 18;
    static constexpr int End = FacenameByte / 2; // the face name as far as present
};

// CREATEPALETTE: a Palette, its entries four bytes each (red, green, blue, flags).
struct CreatePalette {
    static constexpr int Start = 0, NumberOfEntries = 1, aPaletteEntries = 2;
    static constexpr int End = aPaletteEntries;
};

// CREATEREGION: a Region; its scans are Count, Top, Bottom, Count pairs of left and right,
// Count again.
struct CreateRegion {
    static constexpr int nextInChain = 0, ObjectType = 1, ObjectCount = 2, RegionSize = 4, ScanCount = 5,
                         maxScan = 6, BoundingRectangle = 7, aScans = 11;
};

struct RegionScan {
    static constexpr int Count = 0, Top = 1, Bottom = 2, ScanLines = 3;
};

// SELECTOBJECT, SELECTPALETTE, SELECTCLIPREGION, DELETEOBJECT, PAINTREGION, INVERTREGION
struct ObjectRecord {
    static constexpr int ObjectIndex = 0;
    static constexpr int End = ObjectIndex + 1;
};

// POLYLINE, POLYGON
struct Poly {
    static constexpr int NumberOfPoints = 0, aPoints = 1;
    static constexpr int End = aPoints;
};

// POLYPOLYGON: the point counts, then the points.
struct PolyPolygon {
    static constexpr int NumberOfPolygons = 0, aPointsPerPolygon = 1;
    static constexpr int End = aPointsPerPolygon;
};

// RECTANGLE, ELLIPSE, EXCLUDECLIPRECT, INTERSECTCLIPRECT, ROUNDRECT (Height and Width of
// the corner first), ARC, CHORD, PIE (the end and start points first): the rectangle at
// BottomRect.
struct Box {
    static constexpr int BottomRect = 0;
    static constexpr int End = BottomRect + 4;
};

struct RoundRect {
    static constexpr int Height = 0, Width = 1, BottomRect = 2;
    static constexpr int End = BottomRect + 4;
};

struct ArcBox {
    static constexpr int YEndArc = 0, XEndArc = 1, YStartArc = 2, XStartArc = 3, BottomRect = 4;
    static constexpr int End = BottomRect + 4;
};

struct SetPixel {
    static constexpr int ColorRef = 0, Y = 2, X = 3;
    static constexpr int End = X + 1;
};

// FILLREGION, FRAMEREGION (the stroke's Height and Width first)
struct FillRegion {
    static constexpr int Brush = 0, Region = 1;
};

struct FrameRegion {
    static constexpr int Height = 0, Width = 1, Brush = 2, Region = 3;
};

// TEXTOUT: the string, padded to whole words, then YStart and XStart.
struct TextOut {
    static constexpr int StringLength = 0, String = 1;
    static constexpr int End = String; // the string and the position as StringLength says
};

// EXTTEXTOUT: the Rectangle (left, top, right, bottom) only with ETO_OPAQUE or ETO_CLIPPED,
// then the string, then the Dx advances.
struct ExtTextOut {
    static constexpr int Y = 0, X = 1, StringLength = 2, fwOpts = 3, Rectangle = 4, StringNoRect = 4,
                         String = 8;
    static constexpr int End = StringNoRect; // the rectangle and the string as fwOpts says
};

struct PatBlt {
    static constexpr int RasterOperation = 0, Height = 2, Width = 3, YLeft = 4, XLeft = 5;
    static constexpr int End = XLeft + 1;
};

// BITBLT, DIBBITBLT with a bitmap (Target), and without one (a reserved word before Height).
struct BitBlt {
    static constexpr int RasterOperation = 0, YSrc = 2, XSrc = 3, Height = 4, Width = 5, YDest = 6, XDest = 7,
                         Target = 8;
};

struct BitBltNoBitmap {
    static constexpr int RasterOperation = 0, YSrc = 2, XSrc = 3, Reserved = 4, Height = 5, Width = 6,
                         YDest = 7, XDest = 8, End = 9;
};

// STRETCHBLT, DIBSTRETCHBLT, likewise
struct StretchBlt {
    static constexpr int RasterOperation = 0, SrcHeight = 2, SrcWidth = 3, YSrc = 4, XSrc = 5, DestHeight = 6,
                         DestWidth = 7, YDest = 8, XDest = 9, Target = 10;
};

struct StretchBltNoBitmap {
    static constexpr int RasterOperation = 0, SrcHeight = 2, SrcWidth = 3, YSrc = 4, XSrc = 5, Reserved = 6,
                         DestHeight = 7, DestWidth = 8, YDest = 9, XDest = 10, End = 11;
};

struct StretchDib {
    static constexpr int RasterOperation = 0, ColorUsage = 2, SrcHeight = 3, SrcWidth = 4, YSrc = 5, XSrc = 6,
                         DestHeight = 7, DestWidth = 8, yDst = 9, xDst = 10, DIB = 11;
    static constexpr int End = DIB;
};

struct SetDibToDev {
    static constexpr int ColorUsage = 0, ScanCount = 1, StartScan = 2, yDib = 3, xDib = 4, Height = 5,
                         Width = 6, yDest = 7, xDest = 8, DIB = 9;
    static constexpr int End = DIB;
};

} // namespace wmr
