#include "Commands.h"
#include "PageSource.h"

#include "metafile/MetafilePlayer.h"

#include <QImage>
#include <QPainter>
#include <QTextStream>
#include <cmath>

namespace {
// A page drawn at its own size (the EMF frame, the WMF's box) is held to this many
// pixels: a tiny file can claim a frame of metres. Sizes asked for outright have their own cap.
constexpr double kPageMaxPixels = 64.0 * 1000 * 1000;
constexpr double kAskedMaxPixels = 400.0 * 1000 * 1000;

// The page's own size in pixels at dpi, computed without overflow whatever the header says;
// false with a one-line reason when it is over the limit.
bool pageSizeAt(const Metafile &mf, double dpi, int pageNo, int *width, int *height, QString *error)
{
    double w, h;
    if (mf.kind() == Metafile::Kind::Emf) {
        const QRect fr = mf.frame();
        w = std::fabs(double(fr.right()) - double(fr.left())) / 2540.0 * dpi;
        h = std::fabs(double(fr.bottom()) - double(fr.top())) / 2540.0 * dpi;
    } else {
        w = double(mf.width()) * dpi / 96;
        h = double(mf.height()) * dpi / 96;
    }
    w = std::max(1.0, std::round(w));
    h = std::max(1.0, std::round(h));
    if (!(w * h <= kPageMaxPixels)) {
        *error = QStringLiteral("page %1 is %2 x %3 pixels at %4 dpi, over the limit of %5 megapixels; "
                                "ask for a smaller picture with --dpi or --width/--height")
                     .arg(pageNo).arg(w, 0, 'f', 0).arg(h, 0, 'f', 0).arg(dpi).arg(kPageMaxPixels / 1e6);
        return false;
    }
    *width = int(w);
    *height = int(h);
    return true;
}
} // namespace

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

    if (width == 0 && !pageSizeAt(*mf, dpi > 0 ? dpi : 96, pageNo, &width, &height, &error))
        return failure(error);
    if (double(width) * height > kAskedMaxPixels)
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
