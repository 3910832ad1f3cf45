/*
 * Each drawing call it receives is kept twice: its arguments go into a per-kind list (clips,
 * fills, strokes, texts, images, inverts, warnings) and a one-line description goes onto log, in
 * the order the calls arrive. Helpers in the anonymous namespace turn numbers, points, rectangles,
 * colours, transforms and raster codes into short text. The describe overloads build on those
 * helpers for clips, paths, brushes and pens. Each line leaves out values at their usual setting,
 * so it shows only what differs.
 */
#include "metafile/TraceDevice.h"

namespace
{

// Up to two decimals, no trailing zeros: 12, 12.5, 12.25.
QString num(double v)
{
    // Fixed two decimals, then trailing zeros and a bare point are stripped: 12.50 gives "12.5"
    // and 12.00 gives "12". A small negative such as -0.001 formats as "-0.00", is stripped to
    // "-0", and is then shown as "0".
    QString s = QString::number(v, 'f', 2);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

QString point(const QPointF &p)
{
    return num(p.x()) + QLatin1Char(',') + num(p.y());
}

QString rect(const QRectF &r)
{
    // Top-left corner, then the size: QRectF(1, 2, 3, 4) gives "1,2 3x4".
    return point(r.topLeft()) + QLatin1Char(' ') + num(r.width()) + QLatin1Char('x') + num(r.height());
}

QString color(const QColor &c)
{
    // An invalid colour reads "none". Alpha is added only when it is not opaque, so
    // half-transparent red gives "#ff0000/128".
    if (!c.isValid())
        return QStringLiteral("none");
    QString s = c.name(QColor::HexRgb);
    if (c.alpha() != 255)
        s += QLatin1Char('/') + QString::number(c.alpha());
    return s;
}

QString rop2Text(int rop2)
{
    // Copy-pen is left out, so most lines carry no suffix. Any other code carries its own leading
    // space, so callers can append it directly.
    return rop2 == R2_COPYPEN ? QString() : QStringLiteral(" rop2=%1").arg(rop2);
}

QString transform(const QTransform &t)
{
    // Matrix order is m11 m12 m21 m22, then the translation dx dy.
    return QStringLiteral("[%1 %2 %3 %4 %5 %6]")
        .arg(num(t.m11()), num(t.m12()), num(t.m21()), num(t.m22()), num(t.dx()), num(t.dy()));
}

const char *imageOpName(ImageOp op)
{
    switch (op) {
    case ImageOp::Copy:
        return "copy";
    case ImageOp::And:
        return "and";
    case ImageOp::Or:
        return "or";
    case ImageOp::Xor:
        return "xor";
    case ImageOp::AndNotDest:
        return "and-not-dest";
    case ImageOp::NotCopy:
        return "not-copy";
    case ImageOp::NotOr:
        return "not-or";
    case ImageOp::AlphaOver:
        return "alpha-over";
    }
    // A value outside the listed enumerators falls out of the switch and reads "?".
    return "?";
}

} // namespace

QString TraceDevice::describe(const GdiClip &clip)
{
    // The Path case, and any value not listed, reaches the shared line after the switch.
    switch (clip.kind) {
    case GdiClip::Unclipped:
        return QStringLiteral("none");
    case GdiClip::Rect:
        return QStringLiteral("rect ") + rect(clip.rect);
    case GdiClip::Region:
        return QStringLiteral("region %1 rects in %2")
            .arg(clip.region.rectCount())
            .arg(rect(clip.region.boundingRect()));
    case GdiClip::Path:
        break;
    }
    return QStringLiteral("path ") + describe(clip.path);
}

// Small figures in full (a rectangle, a line), larger ones by their size and bounds.
QString TraceDevice::describe(const QPainterPath &path)
{
    const int n = path.elementCount();
    QString s;
    // With five elements or fewer, every point is listed. The first point has no prefix; later
    // ones take " M" for a move, " " for a line and " c" for curve points. A closed rectangle
    // gives "[0,0 10,0 10,5 0,5 0,0]".
    if (n <= 5) {
        for (int i = 0; i < n; ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            if (i)
                s += e.isMoveTo()   ? QStringLiteral(" M")
                     : e.isLineTo() ? QStringLiteral(" ")
                                    : QStringLiteral(" c");
            s += point(e);
        }
    } else {
        s = QStringLiteral("%1 points in %2").arg(n).arg(rect(path.boundingRect()));
    }
    // Odd-even is Qt's default fill rule, so only winding is marked.
    if (path.fillRule() == Qt::WindingFill)
        s += QStringLiteral(" winding");
    return QLatin1Char('[') + s + QLatin1Char(']');
}

QString TraceDevice::describe(const DeviceBrush &brush)
{
    QString s;
    switch (brush.kind) {
    case DeviceBrush::Solid:
        s = QStringLiteral("solid ") + color(brush.color);
        break;
    case DeviceBrush::Hatch:
        s = QStringLiteral("hatch %1 %2").arg(brush.hatch).arg(color(brush.color));
        if (brush.opaqueBackground)
            s += QStringLiteral(" on ") + color(brush.background);
        break;
    case DeviceBrush::Pattern:
        s = QStringLiteral("pattern %1x%2").arg(brush.pattern.width()).arg(brush.pattern.height());
        break;
    }
    // An origin is shown only for hatch and pattern brushes, and only when it is not (0,0).
    if (brush.kind != DeviceBrush::Solid && !brush.origin.isNull())
        s += QStringLiteral(" origin ") + point(brush.origin);
    return s;
}

QString TraceDevice::describe(const DevicePen &pen)
{
    QString s = color(pen.color) + QStringLiteral(" width ") + num(pen.width);
    // A non-solid style appears as its Qt::PenStyle number.
    if (pen.style != Qt::SolidLine)
        s += QStringLiteral(" style %1").arg(int(pen.style));
    if (pen.gapColor.isValid())
        s += QStringLiteral(" gaps ") + color(pen.gapColor);
    return s;
}

void TraceDevice::setClip(const GdiClip &clip)
{
    clips.append(clip);
    log << QStringLiteral("clip ") + describe(clip);
}

void TraceDevice::fillPath(const QPainterPath &path, const DeviceBrush &brush, int rop2)
{
    fills.append({path, brush, rop2});
    log << QStringLiteral("fill ") + describe(path) + QLatin1Char(' ') + describe(brush) + rop2Text(rop2);
}

void TraceDevice::strokePath(const QPainterPath &path, const DevicePen &pen, int rop2)
{
    strokes.append({path, pen, rop2});
    log << QStringLiteral("stroke ") + describe(path) + QLatin1Char(' ') + describe(pen) + rop2Text(rop2);
}

void TraceDevice::drawText(const DeviceText &t)
{
    texts.append(t);
    QString style;
    // Style letters, in a fixed order: B (bold), I (italic), U (underline), S (strike-out).
    if (t.bold)
        style += QLatin1Char('B');
    if (t.italic)
        style += QLatin1Char('I');
    if (t.underline)
        style += QLatin1Char('U');
    if (t.strikeOut)
        style += QLatin1Char('S');
    QString line =
        QStringLiteral("text \"%1\" at %2 font \"%3\" (%4) em %5")
            .arg(t.text, point(t.toOutput.map(QPointF(0, 0))), t.face, t.font.family(), num(t.emHeight));
    if (!style.isEmpty())
        line += QLatin1Char(' ') + style;
    line += QLatin1Char(' ') + color(t.color);
    if (t.opaque)
        line += QStringLiteral(" on ") + color(t.bkColor);
    // A pure translation is already shown by the position; the matrix is printed only when it also
    // scales, rotates or shears.
    if (t.toOutput.type() > QTransform::TxTranslate)
        line += QStringLiteral(" transform ") + transform(t.toOutput);
    log << line;
}

void TraceDevice::drawImage(const QImage &image, const QRectF &source, const QTransform &imageToOutput,
                            ImageOp op, bool smooth)
{
    images.append({image, source, imageToOutput, op, smooth});
    // The destination is the bounding rectangle of the source after imageToOutput, so a rotated
    // image shows its axis-aligned bounds.
    log << QStringLiteral("image %1x%2 source %3 to %4 %5%6")
               .arg(image.width())
               .arg(image.height())
               .arg(rect(source), rect(imageToOutput.mapRect(source)), QLatin1String(imageOpName(op)),
                    smooth ? QStringLiteral(" smooth") : QString());
}

void TraceDevice::invertPath(const QPainterPath &path)
{
    inverts.append(path);
    log << QStringLiteral("invert ") + describe(path);
}

void TraceDevice::warning(const QString &message)
{
    warnings.append(message);
    log << QStringLiteral("warning: ") + message;
}
