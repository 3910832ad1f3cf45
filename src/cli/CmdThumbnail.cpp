#include "CommandLine.h"
#include "Commands.h"
#include "PageRender.h"
#include "PageSource.h"

// thumbnail [-s SIZE] FILE OUT.png: page 1 with its longer side SIZE pixels,
// as file managers ask for it (freedesktop thumbnailer).
int cmdThumbnail(const QStringList &args)
{
    CommandLine cl(
        QStringLiteral("thumbnail"), QStringLiteral("[-s SIZE] FILE OUT.png"),
        QStringLiteral("Draws page 1 of a report file as a PNG whose longer side is SIZE pixels."));
    cl.addValueOption({QStringLiteral("s"), QStringLiteral("size")}, QStringLiteral("SIZE"),
                      QStringLiteral("Longer side in pixels, 1 to 4096 (default 256)."),
                      QStringLiteral("thumbnail: -s takes a number of pixels from 1 to 4096"));
    int code = 0;
    if (!cl.parse(args, &code))
        return code;
    int size = 256;
    if (cl.isSet(QStringLiteral("s"))) {
        bool ok = false;
        size = cl.value(QStringLiteral("s")).toInt(&ok);
        if (!ok || size < 1 || size > 4096)
            return usageError(QStringLiteral("thumbnail: -s takes a number of pixels from 1 to 4096"));
    }
    const QStringList pos = cl.positional();
    if (pos.size() != 2)
        return usageError(QStringLiteral("thumbnail wants FILE OUT.png"));

    PageSource src;
    QString error;
    if (!src.open(pos[0], &error))
        return failure(error);
    if (src.pageCount() < 1)
        return failure(QStringLiteral("%1 has no pages").arg(pos[0]));
    auto mf = src.page(1, &error);
    if (!mf)
        return failure(error);
    QStringList warnings; // a thumbnail shows what could be drawn; no noise for file managers
    if (!renderPagePng(*mf, pageSizeFitting(*mf, size), pos[1], &error, &warnings))
        return failure(error);
    return 0;
}
