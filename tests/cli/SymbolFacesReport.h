#pragma once
#include "document/TQRPageList.h"
#include "document/TQRStream.h"
#include "metafile/Canvas.h"

#include <QString>
#include <QVector>

// The codes each dingbat face's line of the report below holds, and what they stand for.
struct SymbolFaceLine {
    const char *face;
    QString codes; // as Windows writes them in wide text (U+F0xx)
    QString text;  // the characters they stand for
};

inline QVector<SymbolFaceLine> symbolFaceLines()
{
    return {
        {"Wingdings", QString::fromUtf16(u"\uF06C\uF0FC\uF022"), QString::fromUtf16(u"\u26AB\u2713\u2702")},
        {"Wingdings 2", QString::fromUtf16(u"\uF050\uF054"), QString::fromUtf16(u"\U0001F5F8\u2612")},
        {"Wingdings 3", QString::fromUtf16(u"\uF070\uF021"), QString::fromUtf16(u"\u25B2\u2B60")},
        {"Webdings", QString::fromUtf16(u"\uF034\uF061\uF021"),
         QString::fromUtf16(u"\u23F5\u2714\U0001F577")},
        {"MT Extra", QString::fromUtf16(u"\uF04C\uF04D"), QString::fromUtf16(u"\u22EF\u22EE")},
    };
}

// A report file of two A4 pages: the first plain text, the second a label and a line of codes
// in each dingbat face.
inline void writeSymbolFacesReport(const QString &path)
{
    TQRPageList store;
    store.SetStream(new TQRStream(100000));
    for (int page = 1; page <= 2; ++page) {
        EmfCanvas c(794, 1123);
        CanvasBrush clear;
        clear.style = CanvasBrushStyle::Clear;
        c.setBrush(clear);
        CanvasFont label;
        label.charset = 204;
        c.setFont(label);
        c.textOut(60, 60, QStringLiteral("Page %1").arg(page));
        if (page == 2) {
            int y = 100;
            for (const SymbolFaceLine &l : symbolFaceLines()) {
                c.setFont(label);
                c.textOut(60, y, QString::fromLatin1(l.face));
                CanvasFont f;
                f.face = QString::fromLatin1(l.face);
                f.pointSize = 14;
                f.charset = 2; // SYMBOL_CHARSET
                c.setFont(f);
                const QVector<int> dx(l.codes.size(), 24);
                c.textOut(300, y, l.codes, TextAlign::Left | TextAlign::Top, &dx);
                y += 40;
            }
        }
        store.AddPage(c.finish());
    }
    store.Finish();
    store.SaveToFile(path);
}
