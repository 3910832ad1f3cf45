#pragma once
// Report pages with tables, drawn the way reports draw them (EmfCanvas at 96 DPI):
// an invoice with totals under its table, a grouped list with group totals, a
// landscape staff list with dates and personnel numbers, and a long table with a
// running head, a column header on every page and page totals.
#include "metafile/Canvas.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace tablereports
{

struct Page {
    EmfCanvas canvas;
    QString face; // of the texts ("" the canvas's default)
    Page(bool landscape = false) : canvas(landscape ? 1123 : 794, landscape ? 794 : 1123)
    {
        CanvasBrush clear;
        clear.style = CanvasBrushStyle::Clear;
        canvas.setBrush(clear);
    }
    void text(int x, int y, const QString &t, int align = TextAlign::Left, bool bold = false,
              double size = 10, QColor colour = Qt::black)
    {
        CanvasFont f;
        f.charset = 204;
        f.bold = bold;
        f.pointSize = size;
        f.color = colour;
        if (!face.isEmpty())
            f.face = face;
        canvas.setFont(f);
        canvas.textOut(x, y, t, align | TextAlign::Top);
    }
    void rule(int x1, int y, int x2)
    {
        canvas.moveTo(x1, y);
        canvas.lineTo(x2, y);
    }
    void upright(int x, int y1, int y2)
    {
        canvas.moveTo(x, y1);
        canvas.lineTo(x, y2);
    }
    // A cell box framed in black, shaded when fill is valid.
    void box(int l, int t, int r, int b, QColor fill = QColor())
    {
        CanvasBrush brush;
        if (fill.isValid())
            brush.color = fill;
        else
            brush.style = CanvasBrushStyle::Clear;
        canvas.setBrush(brush);
        canvas.rectangle(l, t, r + 1, b + 1);
        CanvasBrush clear;
        clear.style = CanvasBrushStyle::Clear;
        canvas.setBrush(clear);
    }
    Metafile finish() { return canvas.finish(); }
};

// "1 234,50" from kopecks, with a no-break blank between thousands as reports write it.
inline QString money(qint64 kopecks)
{
    const bool negative = kopecks < 0;
    qint64 v = negative ? -kopecks : kopecks;
    QString whole = QString::number(v / 100);
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, QChar(0xA0));
    return (negative ? QStringLiteral("-") : QString()) + whole + QLatin1Char(',') +
           QStringLiteral("%1").arg(v % 100, 2, 10, QLatin1Char('0'));
}

struct InvoiceLine {
    const char *name;
    int quantity;
    qint64 price; // kopecks
};

inline const std::vector<InvoiceLine> &invoiceLines()
{
    static const std::vector<InvoiceLine> lines = {
        {"Бумага офисная А4, 500 л.", 10, 38950}, {"Ручка шариковая синяя", 120, 2400},
        {"Папка-регистратор 75 мм", 15, 18900},   {"Степлер № 24/6", 3, 23800},
        {"Калькулятор настольный", 2, 119000},    {"Скобы № 24/6, 1000 шт.", 40, 3900},
    };
    return lines;
}

// Column x (pixels) of the invoice: № right, name left, quantity right, unit left,
// price right, amount right; headers centred over the numbers.
inline std::vector<Metafile> invoice()
{
    Page p;
    p.text(397, 40, QStringLiteral("Счет на оплату № 123 от 01.04.2024"), TextAlign::Center, true, 14);
    p.text(40, 90, QStringLiteral("Поставщик: ООО «Ромашка», ИНН 7701234567, КПП 770101001"));
    p.text(40, 110, QStringLiteral("Покупатель: АО «Лютик», ИНН 7702345678"));
    const int top = 150;
    p.rule(36, top - 4, 704);
    p.text(60, top, QStringLiteral("№"), TextAlign::Right, true);
    p.text(70, top, QStringLiteral("Наименование товара"), TextAlign::Left, true);
    p.text(400, top, QStringLiteral("Кол-во"), TextAlign::Center, true);
    p.text(440, top, QStringLiteral("Ед."), TextAlign::Left, true);
    p.text(530, top, QStringLiteral("Цена"), TextAlign::Center, true);
    p.text(650, top, QStringLiteral("Сумма"), TextAlign::Center, true);
    p.rule(36, top + 18, 704);
    qint64 total = 0;
    int y = top + 24;
    int n = 0;
    for (const InvoiceLine &l : invoiceLines()) {
        p.text(60, y, QString::number(++n), TextAlign::Right);
        p.text(70, y, QString::fromUtf8(l.name));
        p.text(425, y, QString::number(l.quantity), TextAlign::Right);
        p.text(440, y, QStringLiteral("шт."));
        p.text(570, y, money(l.price), TextAlign::Right);
        p.text(700, y, money(l.price * l.quantity), TextAlign::Right);
        total += l.price * l.quantity;
        y += 20;
    }
    p.rule(36, y, 704);
    y += 8;
    const qint64 vat = total / 6;
    const QStringList labels = {QStringLiteral("Итого:"), QStringLiteral("В том числе НДС 20 %:"),
                                QStringLiteral("Всего к оплате:")};
    const qint64 amounts[] = {total, vat, total};
    for (int i = 0; i < 3; ++i, y += 20) {
        p.text(600, y, labels[i], TextAlign::Right, true);
        p.text(700, y, money(amounts[i]), TextAlign::Right, true);
    }
    p.text(40, y + 20, QStringLiteral("Всего наименований 6, на сумму %1 руб.").arg(money(total)));
    p.text(40, 1000, QStringLiteral("Руководитель"));
    p.text(200, 1000, QStringLiteral("________________"));
    p.text(400, 1000, QStringLiteral("Иванов И. И."));
    return {p.finish()};
}

inline qint64 invoiceTotal()
{
    qint64 t = 0;
    for (const InvoiceLine &l : invoiceLines())
        t += l.price * l.quantity;
    return t;
}

// Groups of goods: a bold group line, the goods (code with leading zeros, name,
// quantity, amount), a group total under the name column; a grand total at the end.
inline std::vector<Metafile> groupedList()
{
    Page p;
    p.text(397, 40, QStringLiteral("Продажи по группам товаров"), TextAlign::Center, true, 14);
    int y = 90;
    p.text(40, y, QStringLiteral("Код"), TextAlign::Left, true);
    p.text(120, y, QStringLiteral("Наименование"), TextAlign::Left, true);
    p.text(540, y, QStringLiteral("Кол-во"), TextAlign::Center, true);
    p.text(660, y, QStringLiteral("Сумма"), TextAlign::Center, true);
    y += 26;
    const char *groups[] = {"Бумага", "Письменные принадлежности", "Хозяйственные товары"};
    qint64 grand = 0;
    int code = 1000;
    for (int g = 0; g < 3; ++g) {
        p.text(40, y, QStringLiteral("Группа: %1").arg(QString::fromUtf8(groups[g])), TextAlign::Left, true);
        y += 20;
        qint64 sum = 0;
        int quantity = 0;
        for (int i = 0; i < 4 + g; ++i) {
            const int q = 3 + 7 * i + g;
            const qint64 amount = qint64(q) * (1250 + 375 * i + 1000 * g);
            p.text(40, y, QStringLiteral("0%1").arg(code++));
            p.text(120, y, QStringLiteral("Товар %1-%2").arg(g + 1).arg(i + 1));
            p.text(570, y, QString::number(q), TextAlign::Right);
            p.text(700, y, money(amount), TextAlign::Right);
            sum += amount;
            quantity += q;
            y += 20;
        }
        p.text(120, y, QStringLiteral("Итого по группе:"), TextAlign::Left, true);
        p.text(570, y, QString::number(quantity), TextAlign::Right, true);
        p.text(700, y, money(sum), TextAlign::Right, true);
        grand += sum;
        y += 28;
    }
    p.text(120, y, QStringLiteral("Всего:"), TextAlign::Left, true);
    p.text(700, y, money(grand), TextAlign::Right, true);
    return {p.finish()};
}

struct Employee {
    const char *number, *name, *position, *hired, *born, *inn, *salary, *rate;
};

inline const std::vector<Employee> &staff()
{
    static const std::vector<Employee> people = {
        {"00017", "Абрамова Елена Петровна", "Главный бухгалтер", "01.04.2015", "12.03.78", "771234567890",
         "95 000,00", "100 %"},
        {"00123", "Борисов Иван Сергеевич", "Кладовщик", "15.09.2020", "01.11.91", "502345678901",
         "48 500,00", "12,5%"},
        {"00124", "Васильев Олег Игоревич", "Водитель", "03.02.2021", "28.07.85", "773456789012", "52 000,00",
         "50 %"},
        {"01002", "Григорьева Анна Павловна", "Менеджер по продажам", "10.01.2023", "05.05.99",
         "771122334455", "61 250,50", "75 %"},
    };
    return people;
}

inline std::vector<Metafile> staffList()
{
    Page p(true);
    p.text(561, 30, QStringLiteral("Список сотрудников на 01.04.2024"), TextAlign::Center, true, 14);
    int y = 80;
    const int x[] = {40, 110, 350, 560, 680, 760, 1000, 1080};
    const int align[] = {TextAlign::Left,   TextAlign::Left, TextAlign::Left,  TextAlign::Center,
                         TextAlign::Center, TextAlign::Left, TextAlign::Right, TextAlign::Right};
    const QStringList header = {QStringLiteral("Таб. №"),     QStringLiteral("ФИО"),
                                QStringLiteral("Должность"),  QStringLiteral("Принят"),
                                QStringLiteral("Дата рожд."), QStringLiteral("ИНН"),
                                QStringLiteral("Оклад"),      QStringLiteral("Ставка")};
    for (int c = 0; c < 8; ++c)
        p.text(c == 6   ? 960
               : c == 7 ? 1060
                        : x[c],
               y, header[c], c >= 6 ? TextAlign::Center : align[c], true);
    y += 24;
    for (const Employee &e : staff()) {
        const char *cells[] = {e.number, e.name, e.position, e.hired, e.born, e.inn, e.salary, e.rate};
        for (int c = 0; c < 8; ++c)
            p.text(x[c], y, QString::fromUtf8(cells[c]), align[c]);
        y += 20;
    }
    return {p.finish()};
}

inline int stockQuantity(int item)
{
    return 1 + (item * 37) % 900;
}

// One row of a stock list: code and name left, quantity, price and amount right-aligned;
// returns the amount in kopecks.
inline qint64 stockRow(Page &p, int y, int item, const QString &code, const QString &name)
{
    const int q = stockQuantity(item);
    const qint64 price = 1000 + (item * 7919) % 250000;
    p.text(40, y, code);
    p.text(130, y, name);
    p.text(510, y, QString::number(q), TextAlign::Right);
    p.text(620, y, money(price), TextAlign::Right);
    p.text(730, y, money(price * q), TextAlign::Right);
    return price * q;
}

// A stock list over pages: running head and foot on every page, the column header
// on every page, page totals (bold, under the label given; none: the figures alone);
// the first page has the title.
inline std::vector<Metafile> longTable(int pages, int rowsPerPage = 30, bool withTitle = true,
                                       const QString &pageTotal = QStringLiteral("Итого по странице:"))
{
    std::vector<Metafile> out;
    int item = 0;
    for (int n = 1; n <= pages; ++n) {
        Page p;
        p.text(40, 20, QStringLiteral("ООО «Ромашка» — остатки товаров"), TextAlign::Left, false, 8);
        int y = 60;
        if (n == 1 && withTitle) {
            p.text(397, 50, QStringLiteral("Остатки товаров на складе"), TextAlign::Center, true, 14);
            y = 110;
        }
        p.text(40, y, QStringLiteral("Артикул"), TextAlign::Left, true);
        p.text(130, y, QStringLiteral("Наименование"), TextAlign::Left, true);
        p.text(480, y, QStringLiteral("Кол-во"), TextAlign::Center, true);
        p.text(590, y, QStringLiteral("Цена"), TextAlign::Center, true);
        p.text(690, y, QStringLiteral("Сумма"), TextAlign::Center, true);
        y += 24;
        int quantity = 0;
        qint64 sum = 0;
        for (int r = 0; r < rowsPerPage; ++r, ++item) {
            quantity += stockQuantity(item);
            sum += stockRow(p, y, item, QStringLiteral("A-%1").arg(item + 1, 5, 10, QLatin1Char('0')),
                            QStringLiteral("Позиция %1").arg(item + 1));
            y += 20;
        }
        if (!pageTotal.isEmpty())
            p.text(130, y + 4, pageTotal, TextAlign::Left, true);
        p.text(510, y + 4, QString::number(quantity), TextAlign::Right, true);
        p.text(730, y + 4, money(sum), TextAlign::Right, true);
        // The running foot in two pieces: a line of the table's shape below it.
        p.text(40, 1090, QStringLiteral("Остатки на складе №%1").arg(1), TextAlign::Left, false, 8);
        p.text(754, 1090, QStringLiteral("Лист %1 из %2").arg(n).arg(pages), TextAlign::Right, false, 8);
        out.push_back(p.finish());
    }
    return out;
}

// A ruled table (landscape): a page frame, a two-line header in shaded framed boxes
// ("Сумма" spanning the two sum columns), a grid of lines around every row, ragged
// cells (a name wrapped onto two lines, empty cells, one note in the whole column, a
// total label spanning five columns). Numbers are right-aligned in their cells, the
// units centred. The second page goes on in the same columns without any ruling.
struct RuledItem {
    const char *name, *name2, *unit;
    int quantity; // 0: empty
    qint64 price; // kopecks; 0: empty
    qint64 sum;
    const char *note;
};

inline const std::vector<RuledItem> &ruledItems()
{
    static const std::vector<RuledItem> items = {
        {"Бумага офисная А4", nullptr, "пач.", 10, 38950, 389500, nullptr},
        {"Ручка шариковая синяя,", "упаковка 12 шт.", "упак.", 5, 28800, 144000, nullptr},
        {"Доставка", nullptr, nullptr, 0, 0, 50000, nullptr},
        {"Папка", nullptr, "шт.", 120, 1250, 150000, "под заказ"},
        {"Калькулятор", nullptr, "шт.", 2, 119000, 238000, nullptr},
        {"Скобы № 24/6", nullptr, "кор.", 40, 3900, 156000, nullptr},
        {"Клей-карандаш", nullptr, "шт.", 30, 4500, 135000, nullptr},
    };
    return items;
}

// Rulings between the columns: №, name, unit, quantity, price, sum, VAT, note.
inline constexpr int kRuledX[] = {40, 80, 330, 400, 480, 590, 700, 800, 1000};

inline std::vector<Metafile> ruledTable(int ruledRows = 5)
{
    const auto &items = ruledItems();
    const int *x = kRuledX;
    auto row = [&](Page &p, int y, int n, const RuledItem &it) {
        p.text((x[0] + x[1]) / 2, y, QString::number(n), TextAlign::Center);
        p.text(x[1] + 4, y, QString::fromUtf8(it.name));
        if (it.name2)
            p.text(x[1] + 4, y + 16, QString::fromUtf8(it.name2));
        if (it.unit)
            p.text((x[2] + x[3]) / 2, y, QString::fromUtf8(it.unit), TextAlign::Center);
        if (it.quantity)
            p.text(x[4] - 4, y, QString::number(it.quantity), TextAlign::Right);
        if (it.price)
            p.text(x[5] - 4, y, money(it.price), TextAlign::Right);
        p.text(x[6] - 4, y, money(it.sum), TextAlign::Right);
        p.text(x[7] - 4, y, money(it.sum / 5), TextAlign::Right);
        if (it.note)
            p.text(x[7] + 4, y, QString::fromUtf8(it.note));
    };
    std::vector<Metafile> out;
    Page p(true);
    p.box(20, 20, 1100, 770); // the page frame
    p.text(561, 40, QStringLiteral("Накладная № 45 от 02.04.2024"), TextAlign::Center, true, 14);
    p.text(60, 70, QStringLiteral("Склад: Центральный"));
    const QColor shade(0xD9, 0xD9, 0xD9);
    const int top = 100;
    for (int c = 0; c < 8; ++c)
        if (c != 5 && c != 6)
            p.box(x[c], top, x[c + 1], top + 40, shade);
    p.box(x[5], top, x[7], top + 20, shade);
    p.box(x[5], top + 20, x[6], top + 40, shade);
    p.box(x[6], top + 20, x[7], top + 40, shade);
    const char *const first[] = {"№", "Наименование", "Ед.", "Коли-", "Цена,", nullptr, nullptr, "Приме-"};
    const char *const second[] = {"п/п", "товара", "изм.", "чество", "руб.", "без НДС", "НДС", "чание"};
    for (int c = 0; c < 8; ++c) {
        if (first[c])
            p.text((x[c] + x[c + 1]) / 2, top + 3, QString::fromUtf8(first[c]), TextAlign::Center, true);
        p.text((x[c] + x[c + 1]) / 2, top + 22, QString::fromUtf8(second[c]), TextAlign::Center, true);
    }
    p.text((x[5] + x[7]) / 2, top + 3, QStringLiteral("Сумма"), TextAlign::Center, true);
    int y = top + 40;
    qint64 total = 0;
    for (int i = 0; i < ruledRows; ++i) {
        const RuledItem &it = items[size_t(i)];
        const int h = it.name2 ? 38 : 20;
        row(p, y + 3, i + 1, it);
        for (int c = 0; c < 9; ++c)
            p.upright(x[c], y, y + h + 1);
        y += h;
        p.rule(x[0], y, x[8] + 1);
        total += it.sum;
    }
    // The page total: its label in a cell over the first five columns.
    p.text(x[5] - 4, y + 3, QStringLiteral("Итого по странице:"), TextAlign::Right, true);
    p.text(x[6] - 4, y + 3, money(total), TextAlign::Right, true);
    p.text(x[7] - 4, y + 3, money(total / 5), TextAlign::Right, true);
    for (int c : {0, 5, 6, 7, 8})
        p.upright(x[c], y, y + 21);
    p.rule(x[0], y + 20, x[8] + 1);
    out.push_back(p.finish());

    // Page 2: the rest, the same columns, no rulings at all.
    Page q(true);
    y = 60;
    qint64 all = total;
    for (int i = ruledRows; i < int(items.size()); ++i, y += 20) {
        row(q, y, i + 1, items[size_t(i)]);
        all += items[size_t(i)].sum;
    }
    q.text(x[5] - 4, y + 6, QStringLiteral("Всего:"), TextAlign::Right, true);
    q.text(x[6] - 4, y + 6, money(all), TextAlign::Right, true);
    q.text(60, y + 60, QStringLiteral("Отпустил ________ Получил ________"));
    out.push_back(q.finish());
    return out;
}

inline int longTableQuantity(int item)
{
    return stockQuantity(item);
}

// A price list without rulings whose column header is set in two lines (the second
// a line apart, not a row apart), repeated on each page; the grand total at the end.
inline std::vector<Metafile> twoLineHeaderList(int pages, int rowsPerPage = 12)
{
    std::vector<Metafile> out;
    int item = 0;
    qint64 grand = 0;
    for (int n = 1; n <= pages; ++n) {
        Page p;
        int y = 40;
        if (n == 1) {
            p.text(397, y, QStringLiteral("Прайс-лист"), TextAlign::Center, true, 14);
            y += 50;
        }
        const struct {
            int x, align;
            const char *first, *second;
        } head[] = {{40, TextAlign::Left, "Код", "товара"},
                    {130, TextAlign::Left, "Наименование", nullptr},
                    {480, TextAlign::Center, "Остаток", "на складе"},
                    {590, TextAlign::Center, "Цена,", "руб."},
                    {690, TextAlign::Center, "Сумма,", "руб."}};
        for (const auto &h : head) {
            p.text(h.x, y, QString::fromUtf8(h.first), h.align, true);
            if (h.second)
                p.text(h.x, y + 15, QString::fromUtf8(h.second), h.align, true);
        }
        y += 15 + 24;
        for (int r = 0; r < rowsPerPage; ++r, ++item, y += 20)
            grand += stockRow(p, y, item, QStringLiteral("K-%1").arg(item + 1, 4, 10, QLatin1Char('0')),
                              QStringLiteral("Товар %1").arg(item + 1));
        if (n == pages) {
            p.text(130, y + 10, QStringLiteral("Всего:"), TextAlign::Left, true);
            p.text(730, y + 10, money(grand), TextAlign::Right, true);
        }
        out.push_back(p.finish());
    }
    return out;
}

} // namespace tablereports
