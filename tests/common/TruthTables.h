#pragma once
// Reports drawn from tables written down first: the tables a sheet must show, cell by
// cell. One drawer lays any of them out the way report bands do: headers in one or two
// lines, groups over sub-headers, names wrapping in narrow cells, empty cells, several
// pages with the header repeated, without rulings, with the header ruled, or as a grid.
#include "TableReports.h"
#include "platform/ScreenMetrics.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace truthtables
{
using tablereports::Page;

struct Column {
    QString name;    // first header line
    QString name2;   // second header line (empty: none)
    QString group;   // a header over this column and its neighbours with the same group
    int width = 100; // pixels
    int align = TextAlign::Left;
    bool numeric = false; // amounts or counts: numbers in the sheet
};

struct Table {
    QString title;
    std::vector<Column> columns;
    std::vector<QStringList> rows; // one text per column; "" empty
    QStringList above;             // lines above the table (first page)
    bool bankBoxes = false;        // a bank's boxes above the table (first page)
};

enum class Rules { None, Header, Grid };

struct Style {
    Rules rules = Rules::None;
    double pointSize = 10;
    int rowsPerPage = 1000;
    int dpi = 96;            // the reference device the pages are recorded for (72: fractional millimetres)
    bool wordByWord = false; // left-aligned texts drawn one run per word
    QString face;            // the font's face ("" the canvas's default)

    Style(Rules r = Rules::None, double pt = 10, int rows = 1000, int screenDpi = 96, bool words = false,
          const QString &fontFace = QString())
        : rules(r), pointSize(pt), rowsPerPage(rows), dpi(screenDpi), wordByWord(words), face(fontFace)
    {
    }
};

// A text drawn one run per word, each where the whole text would put it.
inline void wordByWord(Page &p, int x, int y, const QString &text, const Style &style)
{
    CanvasFont f;
    f.charset = 204;
    f.pointSize = style.pointSize;
    if (!style.face.isEmpty())
        f.face = style.face;
    p.canvas.setFont(f);
    const QStringList words = text.split(QLatin1Char(' '));
    QString before;
    for (const QString &w : words) {
        p.canvas.textOut(x + (before.isEmpty() ? 0 : p.canvas.textWidth(before + QLatin1Char(' '))), y, w,
                         TextAlign::Left | TextAlign::Top);
        before += (before.isEmpty() ? QString() : QStringLiteral(" ")) + w;
    }
}

inline void drawBankBoxes(Page &p, int y);

// The name a sheet column gets: its group, then its header lines joined.
inline QString sheetName(const Column &c)
{
    const QString own = c.name2.isEmpty() ? c.name : c.name + QLatin1Char(' ') + c.name2;
    return c.group.isEmpty() ? own : c.group + QStringLiteral(", ") + own;
}

// A text broken into lines that fit width pixels, word by word.
inline QStringList wrapped(Canvas &canvas, const QString &text, int width)
{
    QStringList lines;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '))) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (!line.isEmpty() && canvas.textWidth(longer) > width) {
            lines << line;
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

inline std::vector<Metafile> draw(const Table &t, const Style &style)
{
    // Pages recorded for another screen: the same drawing lands at other millimetres.
    struct Screen {
        ScreenMetrics before = screenMetrics();
        explicit Screen(int dpi)
        {
            ScreenMetrics m;
            m.dpiX = m.dpiY = dpi;
            m.sizePixels = QSize(1920 * dpi / 96, 1080 * dpi / 96);
            m.sizeMillimeters = QSize(508, 286);
            setScreenMetricsOverride(m);
        }
        ~Screen() { setScreenMetricsOverride(before); }
    } screen(style.dpi);
    std::vector<Metafile> pages;
    // Widths are for 96 DPI: the same millimetres on another screen.
    Table scaled = t;
    for (Column &c : scaled.columns)
        c.width = c.width * style.dpi / 96;
    const Table &tab = scaled;
    int total = 0;
    for (const Column &c : tab.columns)
        total += c.width;
    const bool landscape = total > 700;
    const int left = 40, right = left + total;
    // A line of text: the font's height and a little leading, as a band stretches.
    const int line = [&] {
        EmfCanvas probe(100, 100);
        CanvasFont f;
        f.charset = 204;
        f.bold = true;
        f.pointSize = style.pointSize;
        if (!style.face.isEmpty())
            f.face = style.face;
        probe.setFont(f);
        return probe.textHeight() + std::max(1, probe.textHeight() / 8);
    }();
    const bool twoLines = std::any_of(tab.columns.begin(), tab.columns.end(), [](const Column &c) {
        return !c.name2.isEmpty() || !c.group.isEmpty();
    });
    size_t next = 0;
    for (int n = 0; next < t.rows.size() || n == 0; ++n) {
        Page p(landscape);
        p.face = style.face;
        int y = 30;
        if (n == 0) {
            p.text(left, y, t.title, TextAlign::Left, true, style.pointSize + 4);
            y += 2 * line + 10;
            for (const QString &a : t.above) {
                p.text(left, y, a, TextAlign::Left, false, style.pointSize);
                y += line + 4;
            }
            if (t.bankBoxes) {
                drawBankBoxes(p, y);
                y += 50;
            }
            y += 10;
        }
        // The header.
        const int headerTop = y, headerBottom = y + (twoLines ? 2 : 1) * line + 6;
        auto xOf = [&](size_t c, int align) {
            int x = left;
            for (size_t k = 0; k < c; ++k)
                x += tab.columns[k].width;
            const int w = tab.columns[c].width;
            return align == TextAlign::Left ? x + 4 : align == TextAlign::Right ? x + w - 4 : x + w / 2;
        };
        for (size_t c = 0; c < tab.columns.size(); ++c) {
            const Column &col = tab.columns[c];
            const int y1 = headerTop + 3 + (col.group.isEmpty() ? 0 : line);
            p.text(xOf(c, TextAlign::Center), y1, col.name, TextAlign::Center, true, style.pointSize);
            if (!col.name2.isEmpty())
                p.text(xOf(c, TextAlign::Center), y1 + line, col.name2, TextAlign::Center, true,
                       style.pointSize);
            if (!col.group.isEmpty() && (c == 0 || tab.columns[c - 1].group != col.group)) {
                size_t e = c;
                while (e + 1 < tab.columns.size() && tab.columns[e + 1].group == col.group)
                    ++e;
                const int gl = xOf(c, TextAlign::Left) - 4, gr = xOf(e, TextAlign::Right) + 4;
                p.text((gl + gr) / 2, headerTop + 3, col.group, TextAlign::Center, true, style.pointSize);
                if (style.rules != Rules::None)
                    p.rule(gl, headerTop + line + 2, gr);
            }
        }
        if (style.rules != Rules::None) {
            p.rule(left, headerTop, right);
            p.rule(left, headerBottom, right);
            for (size_t c = 0; c <= tab.columns.size(); ++c) {
                const int x = c == tab.columns.size() ? right : xOf(c, TextAlign::Left) - 4;
                const bool inGroup = c > 0 && c < tab.columns.size() && !tab.columns[c].group.isEmpty() &&
                                     tab.columns[c].group == tab.columns[c - 1].group;
                p.upright(x, inGroup ? headerTop + line + 2 : headerTop, headerBottom);
            }
        }
        y = headerBottom + 4;
        // The rows of this page.
        for (int r = 0; r < style.rowsPerPage && next < t.rows.size(); ++r, ++next) {
            const QStringList &row = t.rows[next];
            int height = 1;
            std::vector<QStringList> cells;
            CanvasFont f;
            f.charset = 204;
            f.pointSize = style.pointSize;
            if (!style.face.isEmpty())
                f.face = style.face;
            p.canvas.setFont(f);
            for (size_t c = 0; c < tab.columns.size(); ++c) {
                const QString text = row.value(int(c));
                // A row of one text (a group's line) runs across the table.
                const bool alone = row.size() == 1;
                cells.push_back(tab.columns[c].numeric || alone
                                    ? QStringList{text}
                                    : wrapped(p.canvas, text, tab.columns[c].width - 8));
                height = std::max(height, int(cells.back().size()));
            }
            for (size_t c = 0; c < tab.columns.size(); ++c)
                for (int k = 0; k < cells[c].size(); ++k)
                    if (!cells[c][k].isEmpty() && style.wordByWord && tab.columns[c].align == TextAlign::Left)
                        wordByWord(p, xOf(c, TextAlign::Left), y + 2 + k * line, cells[c][k], style);
                    else if (!cells[c][k].isEmpty())
                        p.text(xOf(c, tab.columns[c].align), y + 2 + k * line, cells[c][k],
                               tab.columns[c].align, false, style.pointSize);
            const int bottom = y + height * line + 4;
            if (style.rules == Rules::Grid) {
                for (size_t c = 0; c <= tab.columns.size(); ++c)
                    p.upright(c == tab.columns.size() ? right : xOf(c, TextAlign::Left) - 4, y - 4, bottom);
                p.rule(left, bottom, right);
            }
            y = bottom + (style.rules == Rules::Grid ? 4 : 2);
        }
        p.text(right, 1090, QStringLiteral("Страница %1").arg(n + 1), TextAlign::Right, false, 8);
        pages.push_back(p.finish());
    }
    return pages;
}

// --- the tables ---------------------------------------------------------------------

// Goods whose names wrap in a narrow column.
inline Table wrappedNames()
{
    Table t;
    t.title = QStringLiteral("Остатки мебели");
    t.columns = {{QStringLiteral("№"), {}, {}, 30, TextAlign::Right, true},
                 {QStringLiteral("Наименование"), {}, {}, 150, TextAlign::Left, false},
                 {QStringLiteral("Ед."), {}, {}, 40, TextAlign::Left, false},
                 {QStringLiteral("Кол-во"), {}, {}, 60, TextAlign::Right, true},
                 {QStringLiteral("Цена"), {}, {}, 90, TextAlign::Right, true},
                 {QStringLiteral("Сумма"), {}, {}, 100, TextAlign::Right, true}};
    const char *names[] = {"Стол письменный угловой, цвет венге",
                           "Стул",
                           "Шкаф для документов со стеклянными дверцами",
                           "Тумба",
                           "Полка навесная",
                           "Кресло офисное с подлокотниками, черное"};
    for (int i = 0; i < 6; ++i) {
        const qint64 price = 150000 + i * 23450, q = 1 + i * 3;
        t.rows.push_back({QString::number(i + 1), QString::fromUtf8(names[i]), QStringLiteral("шт."),
                          QString::number(q), tablereports::money(price), tablereports::money(price * q)});
    }
    return t;
}

// A payroll whose columns hold one or two values.
inline Table sparsePayroll()
{
    Table t;
    t.title = QStringLiteral("Расчетная ведомость за март 2024");
    t.columns = {{QStringLiteral("Таб. №"), {}, {}, 60, TextAlign::Left, false},
                 {QStringLiteral("Сотрудник"), {}, {}, 170, TextAlign::Left, false},
                 {QStringLiteral("Оклад"), {}, {}, 90, TextAlign::Right, true},
                 {QStringLiteral("Больничный"), {}, {}, 110, TextAlign::Right, true},
                 {QStringLiteral("Мат. помощь"), {}, {}, 110, TextAlign::Right, true},
                 {QStringLiteral("Начислено"), {}, {}, 110, TextAlign::Right, true}};
    const char *people[] = {"Абрамова Е. П.", "Борисов И. С.", "Васильев О. И.", "Григорьева А. П.",
                            "Дмитриев К. Л."};
    for (int i = 0; i < 5; ++i) {
        const qint64 pay = 4500000 + i * 350000, sick = i == 2 ? 1234500 : 0,
                     help = i == 0 || i == 3 ? 500000 : 0;
        t.rows.push_back(
            {QStringLiteral("%1").arg(101 + i * 7, 5, 10, QLatin1Char('0')), QString::fromUtf8(people[i]),
             tablereports::money(pay), sick ? tablereports::money(sick) : QString(),
             help ? tablereports::money(help) : QString(), tablereports::money(pay + sick + help)});
    }
    return t;
}

// A header in two lines without rulings; the date first, then the document number.
inline Table twoLineHeader()
{
    Table t;
    t.title = QStringLiteral("Поступления товаров");
    t.columns = {
        {QStringLiteral("Дата"), {}, {}, 100, TextAlign::Center, false},
        {QStringLiteral("№ накладной"), {}, {}, 110, TextAlign::Left, false},
        {QStringLiteral("Товар"), {}, {}, 160, TextAlign::Left, false},
        {QStringLiteral("Дата последнего"), QStringLiteral("поступления"), {}, 150, TextAlign::Center, false},
        {QStringLiteral("Остаток,"), QStringLiteral("шт."), {}, 90, TextAlign::Right, true}};
    for (int i = 0; i < 7; ++i)
        t.rows.push_back({QStringLiteral("%1.03.2024").arg(10 + i), QStringLiteral("ПН-%1").arg(2040 + i * 3),
                          QStringLiteral("Товар %1").arg(i + 1), QStringLiteral("%1.02.2024").arg(11 + i),
                          QString::number(5 + i * 11)});
    return t;
}

// A turnover sheet: three groups over "Дебет | Кредит"; account codes with leading zeros.
inline Table turnover()
{
    Table t;
    t.title = QStringLiteral("Оборотно-сальдовая ведомость за 1 квартал 2024");
    t.columns = {{QStringLiteral("Счет"), {}, {}, 60, TextAlign::Left, false}};
    for (const char *g : {"Сальдо на начало периода", "Обороты за период", "Сальдо на конец периода"})
        for (const char *s : {"Дебет", "Кредит"})
            t.columns.push_back(
                {QString::fromUtf8(s), {}, QString::fromUtf8(g), 110, TextAlign::Right, true});
    const char *accounts[] = {"01", "044", "387", "007", "510", "62"};
    for (int i = 0; i < 6; ++i) {
        QStringList row{QString::fromUtf8(accounts[i])};
        for (int c = 0; c < 6; ++c)
            row << ((i + c) % 3 == 0 ? QString() : tablereports::money(100000 + i * 7777 + c * 31313));
        t.rows.push_back(row);
    }
    // A negative balance drawn in brackets.
    t.rows.back()[6] = QStringLiteral("(2 046,99)");
    return t;
}

// An invoice whose bank block (label and value boxes) stands above the goods.
inline Table invoiceWithBank()
{
    Table t;
    t.title = QStringLiteral("Счет на оплату № 77 от 05.04.2024");
    t.above = {QStringLiteral("Банк получателя: АО «Банк»")};
    t.bankBoxes = true;
    t.columns = {{QStringLiteral("№"), {}, {}, 30, TextAlign::Right, true},
                 {QStringLiteral("Товары (работы, услуги)"), {}, {}, 250, TextAlign::Left, false},
                 {QStringLiteral("Кол-во"), {}, {}, 60, TextAlign::Right, true},
                 {QStringLiteral("Цена"), {}, {}, 100, TextAlign::Right, true},
                 {QStringLiteral("Сумма"), {}, {}, 110, TextAlign::Right, true}};
    for (int i = 0; i < 5; ++i) {
        const qint64 price = 99000 + i * 12345, q = 2 + i;
        t.rows.push_back({QString::number(i + 1), QStringLiteral("Услуга по договору %1").arg(i + 1),
                          QString::number(q), tablereports::money(price), tablereports::money(price * q)});
    }
    return t;
}

// A timesheet of 14 narrow columns: days with hours, absences empty.
inline Table timesheet()
{
    Table t;
    t.title = QStringLiteral("Табель учета рабочего времени");
    t.columns = {{QStringLiteral("Таб. №"), {}, {}, 50, TextAlign::Left, false},
                 {QStringLiteral("ФИО"), {}, {}, 130, TextAlign::Left, false}};
    for (int d = 1; d <= 12; ++d)
        t.columns.push_back({QString::number(d), {}, {}, 34, TextAlign::Right, true});
    const char *people[] = {"Абрамова Е. П.", "Борисов И. С.", "Васильев О. И.", "Григорьева А. П."};
    for (int i = 0; i < 4; ++i) {
        QStringList row{QStringLiteral("%1").arg(12 + i * 5, 4, 10, QLatin1Char('0')),
                        QString::fromUtf8(people[i])};
        for (int d = 1; d <= 12; ++d)
            row << ((d + i) % 7 == 0 || (d + 2 * i) % 11 == 0 ? QString()
                                                              : QString::number(d % 5 == 0 ? 4 : 8));
        t.rows.push_back(row);
    }
    return t;
}

// Goods in groups: a group's line, its goods (codes with leading zeros), its total
// under the names; the grand total at the end.
inline Table groupsWithTotals()
{
    Table t;
    t.title = QStringLiteral("Продажи по группам");
    t.columns = {{QStringLiteral("Код"), {}, {}, 70, TextAlign::Left, false},
                 {QStringLiteral("Наименование"), {}, {}, 220, TextAlign::Left, false},
                 {QStringLiteral("Кол-во"), {}, {}, 70, TextAlign::Right, true},
                 {QStringLiteral("Сумма"), {}, {}, 110, TextAlign::Right, true}};
    qint64 grand = 0;
    int code = 17;
    for (int g = 0; g < 3; ++g) {
        t.rows.push_back({QStringLiteral("Группа %1").arg(g + 1)});
        qint64 sum = 0;
        int count = 0;
        for (int i = 0; i < 2 + g; ++i, ++code) {
            const int q = 2 + 3 * i + g;
            const qint64 amount = q * (15000 + 2500 * i);
            t.rows.push_back({QStringLiteral("%1").arg(code, 5, 10, QLatin1Char('0')),
                              QStringLiteral("Товар %1-%2").arg(g + 1).arg(i + 1), QString::number(q),
                              tablereports::money(amount)});
            sum += amount;
            count += q;
        }
        t.rows.push_back({QString(), QStringLiteral("Итого по группе:"), QString::number(count),
                          tablereports::money(sum)});
        grand += sum;
    }
    t.rows.push_back({QString(), QStringLiteral("Всего:"), QString(), tablereports::money(grand)});
    return t;
}

// The bank block of invoiceWithBank: boxes "БИК" | "044525999" and so on, drawn above
// the goods on its first page.
inline void drawBankBoxes(Page &p, int y)
{
    const struct {
        int x;
        const char *text;
    } boxes[] = {
        {40, "ИНН 7701234567"}, {200, "КПП 770101001"},        {360, "БИК"},   {420, "044525999"},
        {40, "Сч. №"},          {100, "40702810900000012345"}, {360, "Сч. №"}, {420, "30101810400000000225"}};
    for (int i = 0; i < 8; ++i) {
        const int row = i / 4, top = y + row * 22;
        p.box(boxes[i].x - 4, top, i % 4 == 3 ? 600 : boxes[i + 1].x - 4, top + 22);
        p.text(boxes[i].x, top + 4, QString::fromUtf8(boxes[i].text));
    }
}
} // namespace truthtables
