/*
 * Plays a metafile onto a painter, either into a new image or clipped over a rectangle of an
 * existing one.
 */
#include "write/CanvasPlayback.h"
#include "metafile/Metafile.h"
#include "metafile/MetafilePlayer.h"

#include <QImage>
#include <QPainter>
#include <QRect>

QImage rasterizeForEmbedding(const Metafile &mf, const QSize &size)
{
    // Each side is bounded to 1..8000 pixels, on an opaque white background.
    QImage img(size.boundedTo(QSize(8000, 8000)).expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    drawMetafile(p, mf, QRectF(QPointF(0, 0), QSizeF(img.size())));
    return img;
}

void drawPictureForCanvas(QPainter &painter, const Metafile &mf, const QRect &dest)
{
    painter.save();
    // Intersects with any existing clip so the picture stays inside both; save and restore drop
    // the added clip afterwards.
    painter.setClipRect(dest, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    drawMetafile(painter, mf, QRectF(dest));
    painter.restore();
}
