#include "PageRender.h"

#include "metafile/MetafilePlayer.h"

#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <cmath>

QSize pageSizeAtDpi(const Metafile &mf, double dpi)
{
    int width, height;
    if (mf.kind() == Metafile::Kind::Emf) {
        const QRect fr = mf.frame();
        width = int(std::lround(std::abs(double(fr.right()) - fr.left()) / 2540.0 * dpi));
        height = int(std::lround(std::abs(double(fr.bottom()) - fr.top()) / 2540.0 * dpi));
    } else {
        width = int(std::lround(mf.width() * dpi / 96));
        height = int(std::lround(mf.height() * dpi / 96));
    }
    return QSize(std::max(1, width), std::max(1, height));
}

QSize pageSizeFitting(const Metafile &mf, int longest)
{
    const QSize natural = pageSizeAtDpi(mf, 96);
    const double scale = double(longest) / std::max(natural.width(), natural.height());
    return QSize(std::max(1, int(std::lround(natural.width() * scale))),
                 std::max(1, int(std::lround(natural.height() * scale))));
}

bool renderPagePng(const Metafile &mf, QSize size, const QString &out, QString *error, QStringList *warnings)
{
    const int width = size.width(), height = size.height();
    if (qint64(width) * height > qint64(400) * 1000 * 1000) {
        *error = QStringLiteral("%1 x %2 pixels is too large to render").arg(width).arg(height);
        return false;
    }
    QImage img(width, height, QImage::Format_RGB32);
    if (img.isNull()) {
        *error = QStringLiteral("not enough memory for %1 x %2 pixels").arg(width).arg(height);
        return false;
    }
    img.fill(Qt::white);
    PlayResult r;
    {
        QPainter p(&img);
        r = drawMetafile(p, mf, QRectF(0, 0, width, height));
    }
    *warnings += r.warnings;
    // zlib's fastest level: report pages are mostly white, so the file is
    // hardly larger while writing takes a fraction of the default level's time.
    QImageWriter writer(out, "png");
    writer.setQuality(80);   // Qt maps PNG quality 80 to compression level 1
    if (!writer.write(img)) {
        *error = QStringLiteral("cannot write %1").arg(out);
        return false;
    }
    return true;
}
