#pragma once
#include "metafile/Canvas.h"

#include <QFont>
#include <QFontMetrics>

// Font and text layout of a canvas font at a given resolution, shared by the
// recording and the painter canvas so both lay text out alike.
class CanvasTextMetrics
{
public:
    CanvasTextMetrics(const CanvasFont &font, int dpi);

    // LOGFONT height: negative, the character height in pixels.
    int lfHeight() const { return m_lfHeight; }
    const QFont &qfont() const { return m_qfont; }
    int ascent() const { return m_ascent; }
    int descent() const { return m_descent; }
    // One integer advance per UTF-16 unit (the low half of a surrogate pair gets 0).
    QVector<int> advances(const QString &text) const;
    // The text cell of a run drawn at reference point (x, y) with alignment align.
    QRect textBox(int x, int y, const QVector<int> &dx, int align) const;
    // Left edge and baseline of the run.
    QPoint origin(int x, int y, const QVector<int> &dx, int align) const;

private:
    int m_lfHeight;
    int m_ascent = 0, m_descent = 0;
    QFont m_qfont;
    QFontMetrics m_metrics;
};
