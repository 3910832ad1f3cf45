#include "CommandLine.h"
#include "Commands.h"
#include "PageRender.h"
#include "PageSource.h"

#include "platform/PrintableText.h"

#include <QTextStream>

// thumbnail [-s SIZE] [--time-limit SECONDS] FILE OUT.png: page 1 with its longer side
// SIZE pixels, as file managers ask for it (freedesktop thumbnailer) on every file of a
// folder: held to a time limit whatever the page holds.
int cmdThumbnail(const QStringList &args)
{
    CommandLine cl(
        QStringLiteral("thumbnail"), QStringLiteral("[-s SIZE] [--time-limit SECONDS] FILE OUT.png"),
        QStringLiteral("Draws page 1 of a report file as a PNG whose longer side is SIZE pixels.\n"
                       "A page that takes longer than the time limit (or more drawing work than a page\n"
                       "may take) is written as far as it was drawn, with a warning naming the cut."));
    cl.addValueOption({QStringLiteral("s"), QStringLiteral("size")}, QStringLiteral("SIZE"),
                      QStringLiteral("Longer side in pixels, 1 to 4096 (default 256)."),
                      QStringLiteral("thumbnail: -s takes a number of pixels from 1 to 4096"));
    cl.addValueOption({QStringLiteral("time-limit")}, QStringLiteral("SECONDS"),
                      QStringLiteral("Time the whole thumbnail may take, 0 for none (default 5)."),
                      QStringLiteral("thumbnail: --time-limit takes seconds from 0 to 86400"));
    int code = 0;
    if (!cl.parse(args, &code))
        return code;
    PlayLimits limits;
    if (!parseTimeLimit(cl.isSet(QStringLiteral("time-limit")) ? cl.value(QStringLiteral("time-limit"))
                                                               : QStringLiteral("5"),
                        &limits.deadline))
        return usageError(QStringLiteral("thumbnail: --time-limit takes seconds from 0 to 86400"));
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
    QString cut;
    if (!renderPagePng(*mf, pageSizeFitting(*mf, size), pos[1], &error, &warnings, AskedMaxPixels, limits,
                       &cut))
        return failure(error);
    if (!cut.isEmpty()) // but a cut says where, once
        QTextStream(stderr) << "qrpconv: warning: " << printableText(cut) << "\n";
    return 0;
}
