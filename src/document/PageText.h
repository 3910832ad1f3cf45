#pragma once
#include "metafile/TextCollector.h"

#include <QRectF>
#include <QString>
#include <QVector>

// The text runs of one page arranged for reading: lines from top to bottom, the
// runs of a line from left to right. Find and copy both work on it, so a hit and
// a selection name the same lines. Coordinates are 0.1 mm from the page's corner.
class PageText
{
public:
    PageText() = default;
    explicit PageText(QVector<TextRun> runs);
    static PageText fromPage(const Metafile &page);

    struct Line {
        QVector<int> runs; // indexes into runs(), left to right
        // The runs joined for searching: directly where they touch (a word split
        // over runs), with a blank where a gap lies between them.
        QString text;
        // Per character of text: its run and the character in it; run -1 for a blank put in
        // (character 1 where the gap is wide).
        QVector<QPoint> source;
    };

    const QVector<TextRun> &runs() const { return m_runs; }
    const QVector<Line> &lines() const { return m_lines; }
    bool isEmpty() const { return m_runs.isEmpty(); }
    QRectF runBox(int run) const { return m_boxes.value(run); }

    // The searchable text of the page: the lines' texts joined by '\n'.
    QString searchText() const;
    // searchText() with a tab where a wide gap parts pieces of a line (table columns), for
    // the archive index: its snippets keep such pieces apart.
    QString indexText() const;
    // The boxes over characters [start, start + length) of searchText(), one per run touched.
    QVector<QRectF> boxesOf(int start, int length) const;

    // Runs whose box meets the rectangle, in reading order.
    QVector<int> runsIn(const QRectF &area) const;
    // All runs in reading order.
    QVector<int> allRuns() const;
    // Lines top to bottom separated by '\n', runs of a line separated by a tab.
    QString plainText(const QVector<int> &runs) const;

private:
    QVector<TextRun> m_runs;
    QVector<QRectF> m_boxes;
    QVector<Line> m_lines;
    QVector<int> m_lineOf; // per run, its line
};
