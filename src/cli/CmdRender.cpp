#include "Commands.h"
#include "PageSource.h"

#include "metafile/MetafilePlayer.h"

#include <QImage>
#include <QPainter>
#include <QTextStream>
#include <cmath>

// render FILE PAGE OUT.png [--dpi N | --width W --height H]
int cmdRender(const QStringList &argsIn)
{
    QStringList args = argsIn;
    double dpi = 0;
    int width = 0, height = 0;
    QStringList pos;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        auto value = [&](int *out) {
            bool ok = false;
            if (i + 1 < args.size())
                *out = args[++i].toInt(&ok);
            return ok && *out > 0 && *out <= 30000;
        };
        if (a == QLatin1String("--dpi")) {
            int d = 0;
            if (!value(&d) || d > 2400)
                return usageError(QStringLiteral("--dpi wants a number from 1 to 2400"));
            dpi = d;
        } else if (a == QLatin1String("--width")) {
            if (!value(&width))
                return usageError(QStringLiteral("--width wants a number of pixels"));
        } else if (a == QLatin1String("--height")) {
            if (!value(&height))
                return usageError(QStringLiteral("--height wants a number of pixels"));
        } else if (a.startsWith(QLatin1String("--"))) {
            return usageError(QStringLiteral("unknown option %1").arg(a));
        } else {
            pos << a;
        }
    }
    if (pos.size() != 3)
        return usageError(QStringLiteral("render wants FILE PAGE OUT.png"));
    if ((width > 0) != (height > 0))
        return usageError(QStringLiteral("--width and --height go together"));
    if (dpi > 0 && width > 0)
        return usageError(QStringLiteral("--dpi or --width/--height, not both"));
    bool ok = false;
    const int pageNo = pos[1].toInt(&ok);
    if (!ok || pageNo < 1)
        return usageError(QStringLiteral("PAGE is a page number from 1"));

    PageSource src;
    QString error;
    if (!src.open(pos[0], &error))
        return failure(error);
    auto mf = src.page(pageNo, &error);
    if (!mf)
        return failure(error);

    if (width == 0) {
        const double d = dpi > 0 ? dpi : 96;
        if (mf->kind() == Metafile::Kind::Emf) {
            const QRect fr = mf->frame();
            width = int(std::lround(std::abs(fr.right() - fr.left()) / 2540.0 * d));
            height = int(std::lround(std::abs(fr.bottom() - fr.top()) / 2540.0 * d));
        } else {
            width = int(std::lround(mf->width() * d / 96));
            height = int(std::lround(mf->height() * d / 96));
        }
        width = std::max(1, width);
        height = std::max(1, height);
    }
    if (qint64(width) * height > qint64(400) * 1000 * 1000)
        return failure(QStringLiteral("%1 x %2 pixels is too large to render").arg(width).arg(height));
    QImage img(width, height, QImage::Format_RGB32);
    if (img.isNull())
        return failure(QStringLiteral("not enough memory for %1 x %2 pixels").arg(width).arg(height));
    img.fill(Qt::white);
    PlayResult r;
    {
        QPainter p(&img);
        r = drawMetafile(p, *mf, QRectF(0, 0, width, height));
    }
    QTextStream err(stderr);
    for (const QString &w : r.warnings)
        err << "qrpconv: warning: " << w << "\n";
    if (!img.save(pos[2], "PNG"))
        return failure(QStringLiteral("cannot write %1").arg(pos[2]));
    return 0;
}
