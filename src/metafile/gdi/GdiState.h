#pragma once
#include "metafile/GdiDevice.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRegion>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <QVector>

#include <memory>
#include <variant>

// The GDI device context as a metafile page manipulates it, and the objects
// it selects. Shared by the EMF and the WMF record decoders.

namespace gdi
{
enum MapMode {
    MM_TEXT = 1,
    MM_LOMETRIC,
    MM_HIMETRIC,
    MM_LOENGLISH,
    MM_HIENGLISH,
    MM_TWIPS,
    MM_ISOTROPIC,
    MM_ANISOTROPIC
};
enum GraphicsMode { GM_COMPATIBLE = 1, GM_ADVANCED = 2 };
enum BkMode { TRANSPARENT = 1, OPAQUE = 2 };
enum PolyFillMode { ALTERNATE = 1, WINDING = 2 };
enum ArcDirection { AD_COUNTERCLOCKWISE = 1, AD_CLOCKWISE = 2 };
enum StretchMode { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4 };
enum ModifyWorld { MWT_IDENTITY = 1, MWT_LEFTMULTIPLY = 2, MWT_RIGHTMULTIPLY = 3, MWT_SET = 4 };
enum RegionMode { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };

// Pen styles
constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5,
              PS_INSIDEFRAME = 6, PS_USERSTYLE = 7, PS_ALTERNATE = 8, PS_STYLE_MASK = 0xF;
constexpr int PS_ENDCAP_ROUND = 0, PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200, PS_ENDCAP_MASK = 0xF00;
constexpr int PS_JOIN_ROUND = 0, PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000, PS_JOIN_MASK = 0xF000;
constexpr int PS_COSMETIC = 0, PS_GEOMETRIC = 0x10000, PS_TYPE_MASK = 0xF0000;

// Brush styles and hatches
constexpr int BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3, BS_DIBPATTERN = 5,
              BS_DIBPATTERNPT = 6;
constexpr int HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4,
              HS_DIAGCROSS = 5;

// Text alignment
constexpr quint32 TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0,
                  TA_BOTTOM = 8, TA_BASELINE = 24, TA_RTLREADING = 256;
// ExtTextOut options
constexpr quint32 ETO_OPAQUE = 2, ETO_CLIPPED = 4, ETO_GLYPH_INDEX = 0x10, ETO_RTLREADING = 0x80,
                  ETO_NO_RECT = 0x100, ETO_PDY = 0x2000;

// Stock objects
enum StockObject {
    WHITE_BRUSH = 0,
    LTGRAY_BRUSH = 1,
    GRAY_BRUSH = 2,
    DKGRAY_BRUSH = 3,
    BLACK_BRUSH = 4,
    NULL_BRUSH = 5,
    WHITE_PEN = 6,
    BLACK_PEN = 7,
    NULL_PEN = 8,
    OEM_FIXED_FONT = 10,
    ANSI_FIXED_FONT = 11,
    ANSI_VAR_FONT = 12,
    SYSTEM_FONT = 13,
    DEVICE_DEFAULT_FONT = 14,
    DEFAULT_PALETTE = 15,
    SYSTEM_FIXED_FONT = 16,
    DEFAULT_GUI_FONT = 17,
    DC_BRUSH = 18,
    DC_PEN = 19
};

// Raster operations of bitmaps (ROP3)
constexpr quint32 SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
                  SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6,
                  MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021,
                  PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049, DSTINVERT = 0x00550009,
                  BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062;

// Limits: a record asking for more is refused (that record only).
constexpr qint64 MaxImagePixels = qint64(256) * 1024 * 1024;
constexpr qint64 MaxPoints = 10'000'000;
constexpr int MaxSaveDepth = 1000;
} // namespace gdi

struct GdiPen {
    int style = gdi::PS_SOLID; // full style word: type, style, end cap, join
    double width = 0;          // logical units; 0 = one device pixel
    QColor color = Qt::black;
    bool extended = false;     // made by EXTCREATEPEN (styled wide pens keep their dashes)
    QVector<double> userStyle; // PS_USERSTYLE dash lengths, logical units
    int kind() const { return style & gdi::PS_STYLE_MASK; }
};

struct GdiBrush {
    int style = gdi::BS_SOLID;
    QColor color = Qt::white;
    int hatch = 0;
    QImage pattern;          // pattern brushes, device pixels
    bool monochrome = false; // a 1-bit pattern drawn in text colour (0) and background colour (1)
};

struct FontMemo;

struct GdiFont {
    double height = 0;  // lfHeight: negative = character (em) height, positive = cell height
    double width = 0;   // lfWidth: 0 = the font's own
    int escapement = 0; // tenths of degrees
    int orientation = 0;
    int weight = 400;
    bool italic = false, underline = false, strikeOut = false;
    int charset = 1;
    int pitchAndFamily = 0;
    QString face;
    // What drawing works out from the font once (FontResolver.h), shared by the copies
    // that selecting it and SaveDC make; null until then. A changed copy drops it.
    std::shared_ptr<FontMemo> memo;
};

struct GdiPalette {
    QVector<QRgb> colors;
};

struct GdiRegion {
    QRegion region; // logical units as created
};

using GdiObject = std::variant<std::monostate, GdiPen, GdiBrush, GdiFont, GdiPalette, GdiRegion>;

// The device a page was made for: the metric mapping modes and MM_ISOTROPIC depend on it.
struct ReferenceDevice {
    QSizeF pixels{1920, 1080}, millimeters{508, 286};
};

// The DC's mapping: the world transform, then window to viewport. Each call does what GDI's
// does; false when GDI refuses it (the mapping is then unchanged).
struct GdiMapping {
    int mapMode = gdi::MM_TEXT;
    QPointF windowOrg, viewportOrg;
    QSizeF windowExt{1, 1}, viewportExt{1, 1};
    QTransform world;

    bool setMapMode(int mode, const ReferenceDevice &ref);
    // Only MM_ISOTROPIC and MM_ANISOTROPIC take extents; other modes ignore them (true).
    bool setWindowExt(const QSizeF &s, const ReferenceDevice &ref);
    bool setViewportExt(const QSizeF &s, const ReferenceDevice &ref);
    bool scaleWindowExt(double xNum, double xDen, double yNum, double yDen, const ReferenceDevice &ref);
    bool scaleViewportExt(double xNum, double xDen, double yNum, double yDen, const ReferenceDevice &ref);
    bool setWorldTransform(const QTransform &t);
    bool modifyWorldTransform(const QTransform &t, int mode);

    // Page space (after the world transform) to device pixels.
    QTransform page() const;
    QTransform logicalToDevice() const { return world * page(); }

private:
    bool setExtent(QSizeF &extent, const QSizeF &s, const ReferenceDevice &ref);
};

namespace gdi
{
inline GdiBrush solidBrush(const QColor &c)
{
    GdiBrush b;
    b.color = c; // BS_SOLID
    return b;
}
// A stock object as GetStockObject gives it (DC_BRUSH and DC_PEN in the DC's colours);
// empty for an unknown id.
GdiObject stockObject(int id, const QColor &dcBrushColor, const QColor &dcPenColor);
// The position in a stack of depth saved states that RestoreDC(index) returns to
// (negative: relative to the top); -1 when there is none.
inline int restoreTarget(int index, int depth)
{
    const int target = index < 0 ? depth + index : index - 1;
    return target >= 0 && target < depth ? target : -1;
}
} // namespace gdi

// Everything SaveDC saves.
struct GdiDcState {
    GdiMapping map;
    int graphicsMode = gdi::GM_COMPATIBLE;

    GdiPen pen;
    GdiBrush brush;
    GdiFont font;
    GdiPalette palette;
    bool hasPalette = false;
    QColor dcBrushColor = Qt::white, dcPenColor = Qt::black;

    QPointF currentPos; // logical
    quint32 textAlign = 0;
    QColor textColor = Qt::black;
    QColor bkColor = Qt::white;
    int bkMode = gdi::OPAQUE;
    int polyFillMode = gdi::ALTERNATE;
    int rop2 = R2_COPYPEN;
    int stretchMode = gdi::BLACKONWHITE;
    int arcDirection = gdi::AD_COUNTERCLOCKWISE;
    QPointF brushOrg; // device units
    double miterLimit = 10;
    double textJustExtra = 0;
    double textCharExtra = 0; // SetTextCharacterExtra, logical units per character
    int textJustBreaks = 0;

    GdiClip clip; // output coordinates
    GdiClip metaClip;
};
