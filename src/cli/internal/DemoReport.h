#pragma once
#include <QString>
#include <QVector>

class Canvas;

// The sample report: a stock list of a wholesale company, laid out on A4
// portrait or landscape. Everything in it is fixed, so the pages come out the
// same on every run.
class DemoReport
{
public:
    explicit DemoReport(bool landscape);

    // Paper in 0.1 mm.
    int paperWidth() const { return m_landscape ? 2970 : 2100; }
    int paperLength() const { return m_landscape ? 2100 : 2970; }
    int pageCount() const { return int(m_pages.size()); }

    // Draws page n (1-based) on a canvas whose pixels are dpi per inch.
    void drawPage(Canvas &canvas, int n, int dpi) const;

    struct Item {
        QString article, name, unit, supplier;
        qint64 quantity = 0, minimum = 0;
        qint64 price = 0; // kopecks
        qint64 amount() const { return quantity * price; }
    };
    const QVector<Item> &items() const { return m_items; }

    // "1 234,50" from kopecks.
    static QString money(qint64 kopecks);
    static QString grouped(qint64 n);

private:
    struct PageRange {
        int first = 0, count = 0;
        bool last = false;
    };
    struct Totals {
        qint64 quantity = 0, amount = 0;
    };
    class Painter;
    struct Table;

    // The steps of drawPage, top to bottom.
    int drawTitle(Painter &p) const;
    int drawRunningHead(Painter &p) const;
    Table tableLayout(const PageRange &range, int tableTop) const;
    void drawTableFills(Painter &p, const Table &t, const PageRange &range) const;
    void drawTableText(Painter &p, const Table &t, const PageRange &range) const;
    void drawTableGrid(Painter &p, const Table &t) const;
    void drawClosing(Painter &p, int tableBottom) const;
    void drawFooter(Painter &p, int n) const;
    Totals totals() const;

    bool m_landscape;
    QVector<Item> m_items;
    QVector<PageRange> m_pages;
};

// Writes the sample report file (compressed) with its header time stamp set to a
// fixed moment, so that two runs give the same bytes. Throws the store's errors.
void writeDemoReport(const QString &fileName, bool landscape);
