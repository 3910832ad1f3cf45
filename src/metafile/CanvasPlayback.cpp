#include "EmfRecords.h"
#include "Metafile.h"

#include <QImage>
#include <QPainter>
#include <QRect>

// Until the player is linked in, pictures inside pictures are left blank.
QImage rasterizeForEmbedding(const Metafile &, const QSize &size)
{
    QImage img(size.boundedTo(QSize(8000, 8000)), QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

void drawPictureForCanvas(QPainter &, const Metafile &, const QRect &)
{
}
