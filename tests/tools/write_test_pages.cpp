// Writes the pages whose pictures a real GDI draws for the comparison tests:
// DIR/canvas-gdi/NAME.emf (the recording canvas) and DIR/gdi-features/NAME.emf (records
// written one by one). Their pictures are made by hand with the reference renderer
// (../shared/tools/gdiref/ref.sh DIR/.../NAME.emf NAME.png 794 1123) and kept in tests/data.
#include "CanvasGdiPages.h"
#include "GdiFeaturePages.h"
#include "metafile/SymbolFonts.h"
#include "platform/ScreenMetrics.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

namespace
{
bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush()) {
        std::fprintf(stderr, "write_test_pages: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_test_pages DIR\n");
        return 2;
    }
    // The pages are made as the tests make them: at 96 dpi, symbol faces known.
    setScreenMetricsOverride(ScreenMetrics::fixed96());
    prepareSymbolFonts();
    const QString dir = QString::fromLocal8Bit(argv[1]);
    bool ok = QDir().mkpath(dir + "/canvas-gdi") && QDir().mkpath(dir + "/gdi-features");
    for (const canvasgdi::Page &page : canvasgdi::pages)
        if (page.scene)
            ok = write(dir + "/canvas-gdi/" + page.name + ".emf", canvasgdi::recorded(page).bytes()) && ok;
    for (const gdifeatures::Page &page : gdifeatures::pages)
        ok = write(dir + "/gdi-features/" + page.name + ".emf", gdifeatures::built(page).b.bytes()) && ok;
    return ok ? 0 : 1;
}
