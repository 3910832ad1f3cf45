#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QTransform>
#include <QVector>

// What a device receives from the player: drawing calls fully resolved to the
// device's own (output) coordinates. All GDI semantics (mapping modes, world
// transform, object selection, alignment, pen widths) are already applied.

// The clip in output coordinates.
struct GdiClip {
    enum Kind {
        Unclipped, // the device's whole surface
        Rect,      // rect holds it exactly (the common case, kept fast)
        Region,    // region holds it: whole output pixels, combined quickly
        Path,      // path holds it
    };
    Kind kind = Unclipped;
    QRectF rect;
    QRegion region;
    QPainterPath path;

    static GdiClip fromRect(const QRectF &r);
    static GdiClip fromRegion(const QRegion &r);
    static GdiClip fromPath(const QPainterPath &p);
    QPainterPath toPath() const;
    bool isEmpty() const;
};

struct DevicePen {
    QColor color = Qt::black;
    double width = 0; // output pixels; 0 = exactly one pixel
    Qt::PenStyle style = Qt::SolidLine;
    QVector<qreal> dashes; // Qt::CustomDashLine pattern, in pen widths
    Qt::PenCapStyle cap = Qt::RoundCap;
    Qt::PenJoinStyle join = Qt::RoundJoin;
    double miterLimit = 10;
    QColor gapColor; // styled pens in OPAQUE background mode: the gaps; invalid = none
};

struct DeviceBrush {
    enum Kind { Solid, Hatch, Pattern };
    Kind kind = Solid;
    QColor color = Qt::white;      // solid colour, hatch lines
    int hatch = 0;                 // HS_* for Hatch
    QColor background = Qt::white; // hatch gaps when opaqueBackground
    bool opaqueBackground = true;
    QImage pattern; // Pattern: one tile in output pixels
    QPointF origin; // brush origin in output coordinates
};

// One text record: glyphs placed in "text space" (x along the baseline, y down,
// units = the font's pixel units), mapped to output by toOutput.
struct DeviceText {
    QString text;
    QVector<QPointF> positions; // origin of each UTF-16 unit on the baseline, text space
    QVector<double> advances;   // cell advance of each unit, text space
    double width = 0;           // total advance
    QFont font;                 // the installed family at pixelSize = em height in text space
    QString face;               // the face name the page asked for
    double emHeight = 0;        // text space
    double ascent = 0, descent = 0;
    double anchorX = 0;  // x of the alignment reference point in text space
    int alignment = 0;   // 0 left, 1 right, 2 centre
    QTransform toOutput; // text space -> output (origin = baseline start)
    QColor color = Qt::black;
    QColor bkColor = Qt::white;
    bool opaque = false; // background mode OPAQUE: the cells are filled first
    bool bold = false, italic = false, underline = false, strikeOut = false;
    // No advances were given and the run holds a script GDI joins or reorders itself: the
    // device shapes it as a whole; otherwise each glyph goes where positions say.
    bool shaped = false;
};

// Binary raster operations (SetROP2) the devices honour.
enum Rop2 {
    R2_BLACK = 1,
    R2_NOTMERGEPEN = 2,
    R2_MASKNOTPEN = 3,
    R2_NOTCOPYPEN = 4,
    R2_MASKPENNOT = 5,
    R2_NOT = 6,
    R2_XORPEN = 7,
    R2_NOTMASKPEN = 8,
    R2_MASKPEN = 9,
    R2_NOTXORPEN = 10,
    R2_NOP = 11,
    R2_MERGENOTPEN = 12,
    R2_COPYPEN = 13,
    R2_MERGEPENNOT = 14,
    R2_MERGEPEN = 15,
    R2_WHITE = 16
};

// How a bitmap combines with what is already drawn.
enum class ImageOp {
    Copy,       // SRCCOPY
    And,        // SRCAND
    Or,         // SRCPAINT
    Xor,        // SRCINVERT
    AndNotDest, // SRCERASE
    NotCopy,    // NOTSRCCOPY
    NotOr,      // MERGEPAINT (~S | D)
    AlphaOver,  // ALPHABLEND / TRANSPARENTBLT: image carries alpha
};

class GdiDevice
{
public:
    virtual ~GdiDevice() = default;
    // Devices that only read text (the collector) say false; the player then skips geometry.
    virtual bool wantsGraphics() const { return true; }
    // Devices that read shapes but no pictures (the table finder's rulings) say false:
    // bitmaps are then never decoded.
    virtual bool wantsImages() const { return wantsGraphics(); }
    // The output area that can receive pixels (output coordinates); null = unknown. The
    // player decodes no more of a bitmap than can land there.
    virtual QRectF bounds() const { return {}; }
    virtual void setClip(const GdiClip &clip) = 0;
    virtual void fillPath(const QPainterPath &path, const DeviceBrush &brush, int rop2) = 0;
    virtual void strokePath(const QPainterPath &path, const DevicePen &pen, int rop2) = 0;
    virtual void drawText(const DeviceText &text) = 0;
    // source: the part of image to draw; imageToOutput maps image pixel coordinates to output.
    virtual void drawImage(const QImage &image, const QRectF &source, const QTransform &imageToOutput,
                           ImageOp op, bool smooth) = 0;
    // Inverts what is drawn (DSTINVERT, INVERTRGN, R2_NOT).
    virtual void invertPath(const QPainterPath &path) = 0;
    // A record the player refused or could not read (the same text as in PlayResult::warnings).
    virtual void warning(const QString &) {}
};
