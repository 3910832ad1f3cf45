#pragma once
#include "gdi/GdiState.h"
#include "text/CharsetText.h"

#include <QFont>
#include <QString>

#include <memory>

// Windows face names to the installed families that stand in for them, and the
// metrics of a realised font at a pixel size.
struct ResolvedFont {
    QFont font;    // pixelSize = em height
    double em = 0; // pixels
    double ascent = 0, descent = 0;
    double averageWidth = 0; // for lfWidth stretching
};

// What drawing derives from one font object, once instead of on every text record.
struct FontMemo {
    int symbol = -1;          // the SymbolFont its face and charset make; -1 = not known yet
    int ownSymbolFamily = -1; // whether an installed face draws its symbol codes; -1 = not known yet
    // The realised font for the last size on the device, for its own face ([0]) and for a
    // symbol face's run drawn by the text faces ([1]).
    struct Sized {
        double deviceHeight = -1, unitsPerLogicalX = 0; // what it was made for
        double em = 0;
        ResolvedFont rf;
        QFont font; // rf.font stretched to lfWidth
    } sized[2];
};

namespace fontmap
{
// The memo of a font object, made on first use.
FontMemo &memoOf(GdiFont &f);
// symbolFont of the font's face and charset, worked out once per font object.
SymbolFont symbolFontOf(const GdiFont &f);
// The installed family drawing a Windows face ("Arial" -> "Liberation Sans"); the charset
// (lfCharSet) chooses among the East Asian families.
QString familyFor(const QString &face, int pitchAndFamily = 0, int charset = 1);
// The installed family that draws a dingbat face (Wingdings, Webdings, MT Extra, ...) with its
// own codes: the face itself, or Wine's after prepareSymbolFonts; empty when none.
QString symbolFaceFamily(const QString &face);
// Whether that family has a glyph for code (U+F0xx).
bool hasSymbolGlyph(const QString &face, char16_t code);
// lfHeight in device pixels -> em height in pixels (positive = cell height).
double emForHeight(const GdiFont &f, double deviceHeight);
// The font at an integral em size in pixels.
ResolvedFont resolve(const GdiFont &f, int emPixels);
// Call before taking glyph outlines of font (paths, large text): Qt's FreeType
// engine leaves the sub-pixel shift of the glyph it last rasterised on the face
// a thread shares between all sizes, and later outlines inherit it, so a page
// would depend on what its thread drew before.
void clearOutlineShift(const QFont &font);
} // namespace fontmap
