#pragma once
#include "metafile/Metafile.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

#include <memory>

class QPainter;

// The drawing surface of one report page, in the page's device pixels, with the
// semantics of a GDI device context (the way report pages were always drawn):
// rectangles and ellipses exclude their right and bottom edge, pens are centred
// on the outline, fills use the alternate (even-odd) rule, text is positioned by
// its alignment reference point and laid out with integer advances.

struct CanvasFont {
    QString face = QStringLiteral("Arial");
    double pointSize = 10; // converted to a cell height of -round(pt * fontDpi / 72) pixels
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    QColor color = Qt::black; // the text colour
    int charset = 1;          // LOGFONT charset: 0 ANSI, 1 default, 204 Russian (code page 1251)

    bool operator==(const CanvasFont &) const = default;
};

enum class CanvasPenStyle { Solid, Dash, Dot, DashDot, DashDotDot, Null, InsideFrame };

struct CanvasPen {
    QColor color = Qt::black;
    int width = 1; // pixels; 0 draws one pixel wide. Styled pens wider than 1 draw solid, as GDI does.
    CanvasPenStyle style = CanvasPenStyle::Solid;

    bool operator==(const CanvasPen &) const = default;
};

enum class CanvasBrushStyle { Solid, Clear, Horizontal, Vertical, FDiagonal, BDiagonal, Cross, DiagCross };

struct CanvasBrush {
    QColor color = Qt::white;
    CanvasBrushStyle style = CanvasBrushStyle::Solid;

    bool operator==(const CanvasBrush &) const = default;
};

// Where the reference point (x, y) of textOut lies on the text: GDI's TA_* values.
namespace TextAlign
{
enum : int {
    Left = 0,
    Right = 2,
    Center = 6, // horizontal
    Top = 0,
    Bottom = 8,
    Baseline = 24, // vertical
};
}

class Canvas
{
public:
    virtual ~Canvas() = default;

    // Page size in pixels and the resolution font point sizes are converted with.
    virtual QSize size() const = 0;
    virtual int fontDpi() const = 0;

    // Current objects. They take effect on the next drawing call; setting an
    // equal value records nothing.
    virtual void setFont(const CanvasFont &font) = 0;
    virtual void setPen(const CanvasPen &pen) = 0;
    virtual void setBrush(const CanvasBrush &brush) = 0;
    virtual CanvasFont font() const = 0;
    virtual CanvasPen pen() const = 0;
    virtual CanvasBrush brush() const = 0;

    // Text measurement with the current font (pixels). advances() are the
    // integer per-character advances textOut records when no Dx is given; their
    // sum is textWidth().
    virtual QVector<int> advances(const QString &text) const = 0;
    int textWidth(const QString &text) const;
    virtual int textAscent() const = 0;
    virtual int textDescent() const = 0;
    int textHeight() const { return textAscent() + textDescent(); }

    // Text in the font's colour. The background of the text cell is filled with
    // the brush colour unless the brush is clear (a clear brush: transparent text).
    // dx, when given, holds one advance per UTF-16 unit of text (missing entries
    // fall back to the font's). align: TextAlign flags.
    virtual void textOut(int x, int y, const QString &text, int align = TextAlign::Left | TextAlign::Top,
                         const QVector<int> *dx = nullptr) = 0;
    // The same, clipped to clip (text in a table cell).
    virtual void textRect(const QRect &clip, int x, int y, const QString &text,
                          int align = TextAlign::Left | TextAlign::Top, const QVector<int> *dx = nullptr) = 0;

    // Shapes: outlined with the pen, filled with the brush. r covers r.left()..r.right()
    // in QRect terms, i.e. the GDI rectangle (left, top, right + 1, bottom + 1).
    virtual void rectangle(const QRect &r) = 0;
    virtual void ellipse(const QRect &r) = 0;
    virtual void roundRect(const QRect &r, int cornerWidth, int cornerHeight) = 0;
    virtual void polygon(const QVector<QPoint> &points) = 0;
    // Lines with the pen only.
    virtual void polyline(const QVector<QPoint> &points) = 0;
    virtual void moveTo(int x, int y) = 0;
    virtual void lineTo(int x, int y) = 0; // the end pixel is not drawn, as in GDI
    // The brush only, no outline: fillRect fills r; frameRect draws a one-pixel
    // frame on r's border with the brush.
    virtual void fillRect(const QRect &r) = 0;
    void frameRect(const QRect &r);

    // Pictures stretched over dest.
    virtual void stretchDraw(const QRect &dest, const QImage &image) = 0;
    virtual void stretchDraw(const QRect &dest, const Metafile &picture) = 0;

    // Clipping: setClipRect replaces the clip with r; clearClip removes it.
    virtual void setClipRect(const QRect &r) = 0;
    virtual void clearClip() = 0;

    // Save and restore the objects, the current position and the clip.
    virtual void save() = 0;
    virtual void restore() = 0;

    // Convenience.
    void rectangle(int l, int t, int r, int b) { rectangle(QRect(QPoint(l, t), QPoint(r - 1, b - 1))); }
};

// Records an enhanced metafile with the screen (ScreenMetrics at construction) as
// reference device; the page's frame is widthPx x heightPx pixels of that device.
class EmfCanvas : public Canvas
{
public:
    EmfCanvas(int widthPx, int heightPx);
    ~EmfCanvas() override;

    // Ends the recording (later calls draw nothing) and returns the page.
    Metafile finish();
    // The same as bytes.
    QByteArray finishBytes();

    QSize size() const override;
    int fontDpi() const override;
    void setFont(const CanvasFont &font) override;
    void setPen(const CanvasPen &pen) override;
    void setBrush(const CanvasBrush &brush) override;
    CanvasFont font() const override;
    CanvasPen pen() const override;
    CanvasBrush brush() const override;
    QVector<int> advances(const QString &text) const override;
    int textAscent() const override;
    int textDescent() const override;
    void textOut(int x, int y, const QString &text, int align = TextAlign::Left | TextAlign::Top,
                 const QVector<int> *dx = nullptr) override;
    void textRect(const QRect &clip, int x, int y, const QString &text,
                  int align = TextAlign::Left | TextAlign::Top, const QVector<int> *dx = nullptr) override;
    using Canvas::rectangle;
    void rectangle(const QRect &r) override;
    void ellipse(const QRect &r) override;
    void roundRect(const QRect &r, int cw, int ch) override;
    void polygon(const QVector<QPoint> &points) override;
    void polyline(const QVector<QPoint> &points) override;
    void moveTo(int x, int y) override;
    void lineTo(int x, int y) override;
    void fillRect(const QRect &r) override;
    void stretchDraw(const QRect &dest, const QImage &image) override;
    void stretchDraw(const QRect &dest, const Metafile &picture) override;
    void setClipRect(const QRect &r) override;
    void clearClip() override;
    void save() override;
    void restore() override;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// Draws straight onto a QPainter (a printer page, an image). Coordinates are the
// painter's device pixels; font sizes use fontDpi (default: the device's logical DPI).
class PainterCanvas : public Canvas
{
public:
    explicit PainterCanvas(QPainter &painter, int fontDpi = 0);
    ~PainterCanvas() override;

    QSize size() const override;
    int fontDpi() const override;
    void setFont(const CanvasFont &font) override;
    void setPen(const CanvasPen &pen) override;
    void setBrush(const CanvasBrush &brush) override;
    CanvasFont font() const override;
    CanvasPen pen() const override;
    CanvasBrush brush() const override;
    QVector<int> advances(const QString &text) const override;
    int textAscent() const override;
    int textDescent() const override;
    void textOut(int x, int y, const QString &text, int align = TextAlign::Left | TextAlign::Top,
                 const QVector<int> *dx = nullptr) override;
    void textRect(const QRect &clip, int x, int y, const QString &text,
                  int align = TextAlign::Left | TextAlign::Top, const QVector<int> *dx = nullptr) override;
    using Canvas::rectangle;
    void rectangle(const QRect &r) override;
    void ellipse(const QRect &r) override;
    void roundRect(const QRect &r, int cw, int ch) override;
    void polygon(const QVector<QPoint> &points) override;
    void polyline(const QVector<QPoint> &points) override;
    void moveTo(int x, int y) override;
    void lineTo(int x, int y) override;
    void fillRect(const QRect &r) override;
    void stretchDraw(const QRect &dest, const QImage &image) override;
    void stretchDraw(const QRect &dest, const Metafile &picture) override;
    void setClipRect(const QRect &r) override;
    void clearClip() override;
    void save() override;
    void restore() override;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
