#pragma once
#include "document/TQRPrinter.h"
#include "metafile/Canvas.h"

#include <QString>
#include <QVector>

#include <functional>
#include <vector>

namespace testutil
{

// One text run of a test page: at (x, y) page pixels, left/top aligned, every
// character 10 pixels wide, so runs placed end to end touch.
struct PlacedText {
    int x, y;
    QString text;
};

// Writes a report file whose page n (1-based) holds the runs pages(n), in the
// order given (which need not be the reading order).
inline void writeTextReport(const QString &path, int pageCount,
                            const std::function<std::vector<PlacedText>(int page)> &pages)
{
    TQRPrinter doc;
    doc.BeginDoc();
    for (int n = 1; n <= pageCount; ++n) {
        doc.NewPage();
        Canvas *c = doc.Canvas();
        CanvasFont font;
        font.face = QStringLiteral("Arial");
        font.pointSize = 10;
        font.charset = 204;
        c->setFont(font);
        for (const PlacedText &t : pages(n)) {
            const QVector<int> dx(t.text.size(), 10);
            c->textOut(t.x, t.y, t.text, TextAlign::Left | TextAlign::Top, &dx);
        }
    }
    doc.EndDoc();
    doc.Save(path);
}

} // namespace testutil
