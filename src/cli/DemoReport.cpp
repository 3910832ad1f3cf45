/*
 * Builds a sample stock-list report and writes it as a report file. The DemoReport constructor
 * expands the Goods table into items with a seeded Lcg, so every run gives the same numbers, picks
 * a spread of them and splits them into page ranges, keeping the final block on the last page.
 * drawPage then draws one page onto a Canvas in units of 0.1 mm, converted to pixels by Painter:
 * head, table fills, table text, grid, closing block on the last page, footer. writeDemoReport
 * fixes the screen metrics, drives a TQRPrinter through BeginDoc, one NewPage and drawPage per
 * page, EndDoc and Save, and then overwrites eight header bytes to fix the stored time stamp.
 */
#include "DemoReport.h"

#include "document/TQRPrinter.h"
#include "metafile/Canvas.h"
#include "platform/Errors.h"
#include "platform/RoundHalfEven.h"
#include "platform/ScreenMetrics.h"

#include "platform/AtomicFile.h"
#include "platform/NativePath.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtEndian>
#include <cmath>

namespace
{

// Base goods with their variants: "name|unit|variant|variant...".
const char *const Goods[] = {
    "Бумага офисная А4, 80 г/м², 500 л.|пач.|389|класс C|класс B|класс A|вторичная",
    "Бумага офисная А3, 80 г/м², 500 л.|пач.|815|класс C|класс B",
    "Бумага цветная А4, 80 г/м², 100 л.|пач.|295|пастель|интенсив|неон",
    "Ручка шариковая|шт.|24|синяя|чёрная|красная|зелёная",
    "Ручка гелевая|шт.|46|синяя|чёрная|красная",
    "Ручка автоматическая|шт.|68|синяя|чёрная",
    "Карандаш чернографитный|шт.|18|HB|2B|2H|с ластиком",
    "Маркер перманентный|шт.|74|чёрный|красный|синий",
    "Маркер для доски|уп.|265|4 цвета|чёрный, 4 шт.",
    "Текстовыделитель|шт.|52|жёлтый|зелёный|розовый|оранжевый",
    "Папка-регистратор|шт.|189|50 мм, синяя|75 мм, синяя|75 мм, красная|75 мм, чёрная",
    "Папка-уголок А4|уп.|96|прозрачная, 10 шт.|цветная, 10 шт.",
    "Папка на резинках А4|шт.|87|синяя|чёрная",
    "Скоросшиватель|шт.|21|картонный|пластиковый синий|пластиковый красный",
    "Степлер|шт.|238|№ 10, до 12 л.|№ 24/6, до 25 л.|мощный, до 100 л.",
    "Скобы для степлера|уп.|39|№ 10, 1000 шт.|№ 24/6, 1000 шт.|№ 23/10, 1000 шт.",
    "Скрепки|уп.|33|28 мм, 100 шт.|50 мм, 50 шт.|цветные, 100 шт.",
    "Зажим для бумаг|уп.|112|19 мм, 12 шт.|32 мм, 12 шт.|51 мм, 12 шт.",
    "Клей-карандаш|шт.|45|8 г|21 г|36 г",
    "Ножницы офисные|шт.|129|16 см|21 см",
    "Нож канцелярский|шт.|64|9 мм|18 мм",
    "Линейка|шт.|27|20 см|30 см|50 см",
    "Калькулятор настольный|шт.|1190|12 разрядов|14 разрядов|16 разрядов",
    "Тетрадь|шт.|58|48 л., клетка|96 л., клетка|48 л., линейка",
    "Блокнот на спирали|шт.|112|А5, 60 л.|А6, 80 л.",
    "Ежедневник датированный 2027|шт.|545|А5, синий|А5, бордовый|А5, чёрный",
    "Конверт|уп.|310|С4, белый, 50 шт.|С5, белый, 50 шт.|Е65 с окном, 100 шт.",
    "Файл-вкладыш А4|уп.|185|30 мкм, 100 шт.|45 мкм, 100 шт.",
    "Корректирующая лента|шт.|98|5 мм × 8 м|5 мм × 12 м",
    "Бумага для заметок|уп.|104|76 × 76 мм, жёлтая|76 × 76 мм, неон",
    "Закладки клейкие|уп.|79|5 цветов|пластиковые",
    "Дырокол|шт.|356|до 20 л.|до 30 л.|до 65 л.",
    "Лоток для бумаг|шт.|164|горизонтальный|вертикальный",
    "Картридж лазерный|шт.|4650|чёрный, 2 600 стр.|чёрный, 9 000 стр.|цветной, комплект",
    "Батарейка алкалиновая|уп.|219|АА, 4 шт.|ААА, 4 шт.|9 В, 1 шт.",
    "Лампа светодиодная|шт.|142|7 Вт, E27|10 Вт, E27|12 Вт, E14",
    "Удлинитель сетевой|шт.|685|3 м, 4 гнезда|5 м, 6 гнёзд",
    "Мешки для мусора|рул.|96|35 л, 30 шт.|60 л, 20 шт.|120 л, 10 шт.",
    "Бумага туалетная|уп.|329|2 сл., 12 рул.|3 сл., 8 рул.",
    "Полотенца бумажные|уп.|138|2 рул.|листовые, 200 шт.",
    "Мыло жидкое|шт.|129|0,5 л|5 л",
    "Средство для мытья посуды|шт.|115|0,5 л|1 л|5 л",
    "Средство для мытья стёкол|шт.|148|0,5 л|5 л",
    "Перчатки хозяйственные|пар.|62|размер M|размер L",
    "Салфетки бумажные|уп.|54|100 шт.|белые, 400 шт.",
    "Вода питьевая|шт.|38|0,5 л|5 л|19 л",
    "Стаканы одноразовые|уп.|118|200 мл, 100 шт.|300 мл, 50 шт.",
    "Чай чёрный|уп.|249|100 пак.|листовой, 250 г",
    "Кофе|уп.|1150|молотый, 1 кг|в зёрнах, 1 кг|растворимый, 190 г",
    "Сахар-рафинад|уп.|96|1 кг|5 кг",
    "Клейкая лента|шт.|54|прозрачная 48 мм|упаковочная 50 мм|малярная 25 мм",
    "Стрейч-плёнка|рул.|495|500 мм × 200 м|500 мм × 300 м",
    "Коробка архивная|шт.|118|75 мм|100 мм|150 мм",
    "Флешка USB 3.0|шт.|690|32 ГБ|64 ГБ|128 ГБ",
    "Мышь компьютерная|шт.|540|проводная|беспроводная|бесшумная",
    "Клавиатура|шт.|890|проводная|беспроводная",
    "Кабель USB|шт.|210|Type-C, 1 м|Type-C, 2 м|micro-USB, 1 м",
    "Бейдж с зажимом|уп.|240|горизонтальный, 10 шт.|вертикальный, 10 шт.",
    "Доска магнитно-маркерная|шт.|2450|60 × 90 см|90 × 120 см|100 × 150 см",
    "Магниты для доски|уп.|145|20 мм, 10 шт.|30 мм, 6 шт.",
    "Штамп самонаборный|шт.|780|3 строки|5 строк",
    "Подставка настольная|шт.|310|металлическая сетка|пластиковая, 4 отделения",
    "Пакет полиэтиленовый|уп.|165|майка, 100 шт.|фасовочный, 500 шт.|с замком, 100 шт.",
    "Освежитель воздуха|шт.|189|лимон|лаванда|морской бриз",
    "Тряпка из микрофибры|уп.|210|30 × 30 см, 5 шт.|40 × 40 см, 3 шт.",
    "Швабра с отжимом|шт.|890|плоская|верёвочная",
    "Ведро пластиковое|шт.|158|10 л|12 л с крышкой",
};

// One supplier is drawn per base line of Goods, and all variants of that line share it.
const char *const Suppliers[] = {
    "ООО «Канцмир»",     "АО «Бумажный двор»", "ООО «Офис-Снаб»", "ООО «Хозторг-М»",
    "ИП Воронцов Д. С.", "ООО «Светотехника»", "АО «Продсервис»",
};

// A fixed pseudo-random sequence: the same report on every run.
struct Lcg {
    quint32 s;
    // Each step updates the state and returns its bits 8 to 31 as a 24-bit value; the same
    // starting s always gives the same sequence.
    quint32 next()
    {
        s = s * 1103515245u + 12345u;
        return (s >> 8) & 0xFFFFFF;
    }
    // Both ends are included: range(3, 40) is 3 + next() % 38, so 3 to 40. hi must not be below
    // lo.
    int range(int lo, int hi) { return lo + int(next() % quint32(hi - lo + 1)); }
};

const QColor Navy(0x1F, 0x4E, 0x79);
const QColor HeaderFill(0xD9, 0xE2, 0xF3);
const QColor Zebra(0xF4, 0xF6, 0xFA);
const QColor TotalFill(0xED, 0xED, 0xED);
const QColor Grey(0x59, 0x59, 0x59);

struct Column {
    QString title;
    // Column widths in 0.1 mm add up to 1830 portrait and 2700 landscape; fills and the frame stop
    // at paperWidth() - RightMargin, so the sum must match that edge minus Left for the grid to
    // meet the frame.
    int width; // 0.1 mm
    int align; // TextAlign of the cell text
};

} // namespace

// Spaces are inserted from the right every three digits: 1234567 gives "1 234 567", -1234 gives
// "-1 234", 999 stays "999".
QString DemoReport::grouped(qint64 n)
{
    QString digits = QString::number(n < 0 ? -n : n);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QChar(' '));
    return n < 0 ? QStringLiteral("-") + digits : digits;
}

// Kopecks to rubles with a comma and two digits: 123456 gives "1 234,56". The sign is put on
// separately, so -5 gives "-0,05", which grouped(0) alone would lose.
QString DemoReport::money(qint64 kopecks)
{
    const qint64 a = kopecks < 0 ? -kopecks : kopecks;
    return (kopecks < 0 ? QStringLiteral("-") : QString()) + grouped(a / 100) + QChar(',') +
           QStringLiteral("%1").arg(a % 100, 2, 10, QChar('0'));
}

namespace
{
// Layout in 0.1 mm.
constexpr int Left = 150, RightMargin = 120, Top = 100, BottomMargin = 100;
constexpr int RowH = 60, HeadRowH = 80;
// The first page's title block takes 440 units above its table, the running head of later pages
// only 90; drawTitle and drawRunningHead return these same values, and pagination below relies on
// them.
constexpr int FirstTableTop = Top + 440, NextTableTop = Top + 90;
constexpr int FinalBlock = 560; // the grand total row, the summary and the signatures

// Column order here must match the order of cells built in drawTableText and the qtyCol index set
// in tableLayout.
QVector<Column> columns(bool landscape)
{
    const int L = TextAlign::Left, R = TextAlign::Right, C = TextAlign::Center;
    if (landscape)
        return {{"№", 80, C},          {"Артикул", 220, L},    {"Наименование товара", 790, L},
                {"Поставщик", 500, L}, {"Ед.", 100, C},        {"Мин. запас", 200, R},
                {"Кол-во", 180, R},    {"Цена, руб.", 280, R}, {"Сумма, руб.", 350, R}};
    return {{"№", 80, C},       {"Артикул", 220, L},    {"Наименование товара", 700, L}, {"Ед.", 100, C},
            {"Кол-во", 180, R}, {"Цена, руб.", 250, R}, {"Сумма, руб.", 300, R}};
}
} // namespace

DemoReport::DemoReport(bool landscape) : m_landscape(landscape)
{
    // A fixed seed gives the same items, quantities and prices on every run.
    Lcg rng{20261215u};
    const int wanted = landscape ? 100 : 172;
    int article = 10240;
    for (const char *g : Goods) {
        const QStringList parts = QString::fromUtf8(g).split('|');
        const QString supplier = QString::fromUtf8(Suppliers[rng.range(0, int(std::size(Suppliers)) - 1)]);
        // Variants start at index 3, after name, unit and base price; each variant becomes one
        // item.
        for (int v = 3; v < parts.size(); ++v) {
            Item it;
            // Steps of 3 to 40 keep article numbers rising and distinct in catalogue order.
            article += rng.range(3, 40);
            it.article = QStringLiteral("СА-%1").arg(article);
            it.name = parts[0] + QStringLiteral(", ") + parts[v];
            it.unit = parts[1];
            it.supplier = supplier;
            const int rub = parts[2].toInt();
            // Goods under 100 rubles get a one-in-four chance of a large stock of 500 to 3000;
            // dearer goods otherwise stay at 2 to 40, the rest at 2 to 400.
            it.quantity = rub < 100 && rng.range(0, 3) == 0 ? rng.range(500, 3000)
                                                            : rng.range(2, rub > 1000 ? 40 : 400);
            it.minimum = (rub > 1000 ? 1 : 10) * rng.range(1, 30);
            // The variant's price: the line's price within about a fifth, whole kopecks.
            it.price = qint64(rub) * rng.range(80, 125) + rng.range(0, 99);
            m_items.append(it);
        }
    }
    // A spread of the list, in catalogue order.
    QVector<Item> chosen;
    // Each item is kept with an 85 % chance until the items left are no more than the rows still
    // wanted, from then on every item is kept; the loop stops at `wanted`. With fewer items than
    // wanted, all are kept.
    for (qsizetype i = 0; i < m_items.size() && chosen.size() < wanted; ++i)
        if (m_items.size() - i <= wanted - chosen.size() || rng.range(0, 99) < 85)
            chosen.append(m_items[i]);
    m_items = chosen;

    // Pages: as many rows as fit; the last page also holds the final block.
    const int limit = paperLength() - BottomMargin - 90;
    int first = 0;
    int page = 1;
    // The loop runs at least once, so even an empty list yields one page, and that page is the
    // last.
    while (first < m_items.size() || m_pages.isEmpty()) {
        const int tableTop = page == 1 ? FirstTableTop : NextTableTop;
        // fit is the number of body rows between the table head and the page-total row;
        // fitWithFinal also leaves room for FinalBlock. If limit were 2000 on a page with table
        // top 190: fit = (2000-190-80-60)/60 = 27 and fitWithFinal = (2000-190-80-60-560)/60 = 18.
        const int fit = (limit - tableTop - HeadRowH - RowH) / RowH;
        const int remaining = int(m_items.size()) - first;
        const int fitWithFinal = (limit - tableTop - HeadRowH - RowH - FinalBlock) / RowH;
        PageRange r;
        r.first = first;
        if (remaining <= fitWithFinal) {
            r.count = remaining;
            r.last = true;
        } else if (remaining <= fit) {
            // Everything would fit but not together with the final block, so six rows move on and
            // the next page, with the final block, is not left without table rows.
            r.count = std::max(1, remaining - 6); // carry a few rows over to the final page
        } else if (remaining - fit < 8) {
            // Rather than a last page with one or two rows, this page keeps eight rows back for
            // it.
            r.count = remaining - 8; // not a final page with a row or two
        } else {
            r.count = fit;
        }
        m_pages.append(r);
        first += r.count;
        ++page;
        if (r.last)
            break;
    }
}

// Drawing in 0.1 mm on a canvas of dpi pixels per inch.
class DemoReport::Painter
{
public:
    Painter(Canvas &canvas, int dpi) : c(canvas), m_dpi(dpi) {}
    Canvas &c;

    // Converts 0.1 mm to pixels, 254 units being one inch: at 96 dpi, 150 units is 56.69, rounded
    // half-even to 57.
    int X(double v) const { return roundHalfEvenToInt(v * m_dpi / 254.0); }
    void font(double pt, bool bold = false, QColor color = Qt::black, bool italic = false,
              const QString &face = QStringLiteral("Arial"))
    {
        CanvasFont f;
        f.face = face;
        f.pointSize = pt;
        f.bold = bold;
        f.italic = italic;
        f.color = color;
        f.charset = 204;
        c.setFont(f);
    }
    void clearBrush() { c.setBrush({Qt::white, CanvasBrushStyle::Clear}); }
    void solid(QColor col) { c.setBrush({col, CanvasBrushStyle::Solid}); }
    void pen(QColor col, int width = 1) { c.setPen({col, width, CanvasPenStyle::Solid}); }
    void text(double x, double y, const QString &s, int align = TextAlign::Left)
    {
        // All texts are placed by their top edge; the caller's align only picks the horizontal
        // anchor.
        c.textOut(X(x), X(y), s, align | TextAlign::Top);
    }
    void hline(double x0, double x1, double y)
    {
        c.moveTo(X(x0), X(y));
        // The extra pixel makes the stroke reach X(x1) itself on a canvas that leaves out a line's
        // end point; vline does the same downward.
        c.lineTo(X(x1) + 1, X(y));
    }
    void vline(double x, double y0, double y1)
    {
        c.moveTo(X(x), X(y0));
        c.lineTo(X(x), X(y1) + 1);
    }

private:
    int m_dpi;
};

// The table of one page: its columns and where its parts begin, in 0.1 mm.
struct DemoReport::Table {
    QVector<Column> cols;
    // colX has one entry more than cols: colX[i] is the left edge of column i, the last entry the
    // table's right edge.
    QVector<int> colX;
    int rows, top, bodyTop, pageTotalTop, bottom;
    int qtyCol, sumCol;

    // The rectangle sits 1 pixel inside the grid lines on every side; span covers columns col to
    // col+span-1, so col+span must not pass cols.size().
    QRect cellRect(const Painter &p, int col, int y, int h, int span = 1) const
    {
        return QRect(QPoint(p.X(colX[col]) + 1, p.X(y) + 1),
                     QPoint(p.X(colX[col + span]) - 1, p.X(y + h) - 1));
    }
    void cellText(Painter &p, int col, int y, int h, const QString &s, int align, int span = 1) const
    {
        const QRect r = cellRect(p, col, y, h, span);
        const int pad = p.X(15);
        // The horizontal bits of align pick the anchor: right edge minus padding, cell middle, or
        // left edge plus padding. Padding is X(15), 6 pixels at 96 dpi.
        const int x = (align & 6) == TextAlign::Right    ? r.right() + 1 - pad
                      : (align & 6) == TextAlign::Center ? (r.left() + r.right() + 1) / 2
                                                         : r.left() + pad;
        // Centres the text vertically using the current font's height, so the font must be set
        // before the call.
        const int ty = r.top() + (r.height() - p.c.textHeight()) / 2;
        p.c.textRect(r, x, ty, s, align | TextAlign::Top);
    }
};

namespace
{
const QString DocRef = QStringLiteral("Ведомость остатков № 47 от 15.12.2026");
const QString Company = QStringLiteral("ООО «Северный Альянс»");
} // namespace

void DemoReport::drawPage(Canvas &c, int n, int dpi) const
{
    // A page number outside the ranges draws nothing.
    if (n < 1 || n > m_pages.size())
        return;
    const PageRange range = m_pages[n - 1];
    Painter p(c, dpi);
    p.clearBrush();
    // The head is drawn first because it returns the table top the layout needs.
    const Table t = tableLayout(range, n == 1 ? drawTitle(p) : drawRunningHead(p));
    // Fills go first and the grid last so the grid lines lie on top of the coloured rows and are
    // not covered by them.
    drawTableFills(p, t, range);
    drawTableText(p, t, range);
    drawTableGrid(p, t);
    if (range.last)
        drawClosing(p, t.bottom);
    drawFooter(p, n);
}

// The first page's head: logo, company, document number and title. Returns where the table starts.
int DemoReport::drawTitle(Painter &p) const
{
    Canvas &c = p.c;
    const int W = paperWidth(), R = W - RightMargin;
    auto X = [&p](double v) { return p.X(v); };
    // Logo: mountains under the northern sun on a navy tile.
    p.pen(Navy);
    p.solid(Navy);
    c.roundRect(QRect(QPoint(X(Left), X(Top)), QPoint(X(Left + 200) - 1, X(Top + 200) - 1)), X(40), X(40));
    // A Null pen leaves the sun and mountains without outlines on the tile.
    c.setPen({Qt::white, 1, CanvasPenStyle::Null});
    p.solid(QColor(0xF4, 0xB1, 0x83));
    c.ellipse(QRect(QPoint(X(Left + 112), X(Top + 30)), QPoint(X(Left + 162), X(Top + 80))));
    p.solid(Qt::white);
    c.polygon({QPoint(X(Left + 25), X(Top + 165)), QPoint(X(Left + 80), X(Top + 70)),
               QPoint(X(Left + 110), X(Top + 118)), QPoint(X(Left + 132), X(Top + 92)),
               QPoint(X(Left + 178), X(Top + 165))});
    p.solid(QColor(0x9D, 0xC3, 0xE6));
    c.polygon({QPoint(X(Left + 80), X(Top + 70)), QPoint(X(Left + 95), X(Top + 95)),
               QPoint(X(Left + 80), X(Top + 88)), QPoint(X(Left + 66), X(Top + 94))});
    p.clearBrush();

    // The company text starts right of the logo: 200 units of tile plus a 40 unit gap.
    const int tx = Left + 240;
    p.font(16, true, Navy, false, QStringLiteral("Times New Roman"));
    p.text(tx, Top - 5, Company);
    p.font(8.5, false, Grey);
    p.text(tx, Top + 80, QStringLiteral("Оптовая торговля канцелярскими и хозяйственными товарами"));
    p.text(tx, Top + 120, QStringLiteral("123456, г. Москва, ул. Профсоюзная, д. 12, стр. 3"));
    p.text(tx, Top + 160, QStringLiteral("ИНН 7701234567 · КПП 770101001 · тел. +7 (495) 123-45-67"));

    p.font(11, true);
    p.text(R, Top, QStringLiteral("Ведомость № 47"), TextAlign::Right);
    p.font(9);
    p.text(R, Top + 60, QStringLiteral("от 15 декабря 2026 г."), TextAlign::Right);
    p.text(R, Top + 100, QStringLiteral("Склад № 1 (основной)"), TextAlign::Right);

    // Line width goes through X as well, so the rule keeps its 0.8 mm thickness at any dpi.
    p.pen(Navy, X(8));
    p.hline(Left, R, Top + 235);
    p.font(13, true);
    // Centred on the paper's width, not the table's.
    p.text(W / 2.0, Top + 280, QStringLiteral("ВЕДОМОСТЬ ОСТАТКОВ ТОВАРОВ НА СКЛАДЕ"), TextAlign::Center);
    p.font(9, false, Grey, true);
    p.text(W / 2.0, Top + 350,
           QStringLiteral("по состоянию на 15 декабря 2026 г.; цены в рублях, включая НДС 20 %"),
           TextAlign::Center);
    return FirstTableTop;
}

// The head of the following pages. Returns where the table starts.
int DemoReport::drawRunningHead(Painter &p) const
{
    const int R = paperWidth() - RightMargin;
    p.font(8, true, Navy);
    p.text(Left, Top, Company);
    p.font(8, false, Grey);
    p.text(R, Top, DocRef + QStringLiteral(" · продолжение"), TextAlign::Right);
    p.pen(Grey);
    p.hline(Left, R, Top + 50);
    return NextTableTop;
}

// For a portrait page of 20 rows that is not last, starting at 540: bodyTop 620, pageTotalTop
// 1820, bottom 1880; the last page adds one row for the grand total. qtyCol is the quantity column
// in each column list, and sumCol, two to its right, the amount column past the price.
DemoReport::Table DemoReport::tableLayout(const PageRange &range, int tableTop) const
{
    Table t;
    t.cols = columns(m_landscape);
    t.colX = {Left};
    for (const Column &col : t.cols)
        t.colX.append(t.colX.last() + col.width);
    t.rows = range.count;
    t.top = tableTop;
    t.bodyTop = tableTop + HeadRowH;
    t.pageTotalTop = t.bodyTop + t.rows * RowH;
    t.bottom = t.pageTotalTop + RowH * (range.last ? 2 : 1);
    t.qtyCol = m_landscape ? 6 : 4;
    t.sumCol = t.qtyCol + 2;
    return t;
}

// Fills first, then text, then the grid on top.
void DemoReport::drawTableFills(Painter &p, const Table &t, const PageRange &range) const
{
    Canvas &c = p.c;
    const int R = paperWidth() - RightMargin;
    auto X = [&p](double v) { return p.X(v); };
    // A Null pen keeps the filled rectangles from getting outlines.
    c.setPen({Qt::black, 1, CanvasPenStyle::Null});
    p.solid(HeaderFill);
    c.fillRect(QRect(QPoint(X(Left), X(t.top)), QPoint(X(R), X(t.bodyTop))));
    p.solid(Zebra);
    // Every second body row, starting with the second, gets the zebra fill.
    for (int i = 1; i < t.rows; i += 2)
        c.fillRect(
            QRect(QPoint(X(Left), X(t.bodyTop + i * RowH)), QPoint(X(R), X(t.bodyTop + (i + 1) * RowH))));
    p.solid(TotalFill);
    // Both total rows are filled first; on the last page the grand-total row is then painted over
    // in the header colour.
    c.fillRect(QRect(QPoint(X(Left), X(t.pageTotalTop)), QPoint(X(R), X(t.bottom))));
    if (range.last) {
        p.solid(HeaderFill);
        c.fillRect(QRect(QPoint(X(Left), X(t.pageTotalTop + RowH)), QPoint(X(R), X(t.bottom))));
    }
}

void DemoReport::drawTableText(Painter &p, const Table &t, const PageRange &range) const
{
    p.clearBrush();
    p.font(8.5, true);
    for (int i = 0; i < t.cols.size(); ++i)
        t.cellText(p, i, t.top, HeadRowH, t.cols[i].title, TextAlign::Center);
    p.font(8.5);
    qint64 pageQty = 0, pageSum = 0;
    for (int i = 0; i < t.rows; ++i) {
        const Item &it = m_items[range.first + i];
        const int top = t.bodyTop + i * RowH;
        // Cells are built in the column order of columns(); the landscape list inserts supplier
        // and minimum, so indexes differ between orientations.
        QStringList cells{QString::number(range.first + i + 1), it.article, it.name};
        if (m_landscape)
            cells << it.supplier << it.unit << grouped(it.minimum);
        else
            cells << it.unit;
        cells << grouped(it.quantity) << money(it.price) << money(it.amount());
        for (int k = 0; k < t.cols.size(); ++k) {
            // Stock under its minimum shows in red.
            if (m_landscape && k == t.qtyCol && it.quantity < it.minimum)
                p.font(8.5, true, QColor(0xC0, 0x00, 0x00));
            t.cellText(p, k, top, RowH, cells[k], t.cols[k].align);
            if (m_landscape && k == t.qtyCol && it.quantity < it.minimum)
                p.font(8.5);
        }
        pageQty += it.quantity;
        pageSum += it.amount();
    }
    p.font(8.5, true);
    // The label spans columns 0 to qtyCol-1, matching the missing vertical lines in drawTableGrid.
    t.cellText(p, 0, t.pageTotalTop, RowH, QStringLiteral("Итого по странице:"), TextAlign::Right, t.qtyCol);
    t.cellText(p, t.qtyCol, t.pageTotalTop, RowH, grouped(pageQty), TextAlign::Right);
    t.cellText(p, t.sumCol, t.pageTotalTop, RowH, money(pageSum), TextAlign::Right);
    if (range.last) {
        // The grand total runs over all items of the report, not only this page's rows.
        const Totals all = totals();
        const int top = t.pageTotalTop + RowH;
        t.cellText(p, 0, top, RowH, QStringLiteral("Всего по ведомости:"), TextAlign::Right, t.qtyCol);
        t.cellText(p, t.qtyCol, top, RowH, grouped(all.quantity), TextAlign::Right);
        t.cellText(p, t.sumCol, top, RowH, money(all.amount), TextAlign::Right);
    }
}

// Grid: thin inner lines, a heavier frame; total rows span the text columns.
void DemoReport::drawTableGrid(Painter &p, const Table &t) const
{
    const int R = paperWidth() - RightMargin;
    p.pen(QColor(0x40, 0x40, 0x40));
    // Horizontal lines start at bodyTop; the table's top and bottom edges come from the frame
    // drawn below.
    for (int y = t.bodyTop; y < t.bottom; y += RowH)
        p.hline(Left, R, y);
    for (int i = 1; i < t.cols.size(); ++i) {
        // Column lines stop at the total rows left of the quantity column, which leaves room for
        // the spanned label; from qtyCol on they continue to the bottom.
        p.vline(t.colX[i], t.top, t.pageTotalTop);
        if (i >= t.qtyCol)
            p.vline(t.colX[i], t.pageTotalTop, t.bottom);
    }
    // The frame is drawn last and heavier over the thin lines; the clear brush keeps the rectangle
    // from filling over the table.
    p.pen(Qt::black, 2);
    p.c.setBrush({Qt::white, CanvasBrushStyle::Clear});
    p.c.rectangle(QRect(QPoint(p.X(Left), p.X(t.top)), QPoint(p.X(R), p.X(t.bottom))));
}

// Recomputed on every call from m_items; drawTableText and drawClosing each call it for the last
// page.
DemoReport::Totals DemoReport::totals() const
{
    Totals all;
    for (const Item &it : m_items)
        all.quantity += it.quantity, all.amount += it.amount();
    return all;
}

// After the table of the last page: the summary, the signatures and the place of the seal.
void DemoReport::drawClosing(Painter &p, int tableBottom) const
{
    const int R = paperWidth() - RightMargin;
    const Totals all = totals();
    int y = tableBottom + 60;
    p.font(9);
    p.text(Left, y,
           QStringLiteral("Всего наименований: %1; общее количество: %2; на сумму %3 руб.")
               .arg(m_items.size())
               .arg(grouped(all.quantity), money(all.amount)));
    y += 55;
    // Prices include 20 % VAT, so the VAT part is amount × 20 / 120, with +60 rounding half up to
    // whole kopecks: 1000 gives 20060/120 = 167, 33 gives 720/120 = 6.
    p.text(Left, y, QStringLiteral("В том числе НДС 20 %: %1 руб.").arg(money((all.amount * 20 + 60) / 120)));
    y += 140;
    // The two signers share the table width, one in each half.
    const int half = (R - Left) / 2;
    const struct {
        const char *role, *name;
    } signers[] = {{"Кладовщик", "/ А. В. Петрова /"}, {"Главный бухгалтер", "/ И. П. Смирнов /"}};
    for (int k = 0; k < 2; ++k) {
        const int x0 = Left + k * half;
        p.font(9);
        p.text(x0, y, QString::fromUtf8(signers[k].role));
        p.pen(Qt::black);
        // The second role is a longer text, so its signature line and name start further right
        // than the first.
        p.hline(x0 + (k ? 310 : 200), x0 + (k ? 570 : 460), y + 45);
        p.text(x0 + (k ? 590 : 480), y, QString::fromUtf8(signers[k].name));
        p.font(6.5, false, Grey);
        p.text(x0 + (k ? 440 : 330), y + 55, QStringLiteral("подпись"), TextAlign::Center);
    }
    // The place of the seal.
    p.c.setPen({Navy, 1, CanvasPenStyle::Dot});
    p.clearBrush();
    const int sx = Left + 40, sy = y + 120;
    // The seal circle is 240 units across, 24 mm, set below the signatures.
    p.c.ellipse(QRect(QPoint(p.X(sx), p.X(sy)), QPoint(p.X(sx + 240), p.X(sy + 240))));
    p.font(9, false, Navy);
    p.text(sx + 120, sy + 95, QStringLiteral("М. П."), TextAlign::Center);
}

void DemoReport::drawFooter(Painter &p, int n) const
{
    const int R = paperWidth() - RightMargin, B = paperLength() - BottomMargin;
    p.pen(Grey);
    p.hline(Left, R, B - 60);
    p.font(7.5, false, Grey);
    p.text(Left, B - 45, Company + QStringLiteral(" · ") + DocRef);
    p.font(7.5);
    // pageCount() is the number of page ranges, so the footer reads page n of the report's total.
    p.text(R, B - 45, QStringLiteral("Стр. %1 из %2").arg(n).arg(pageCount()), TextAlign::Right);
}

void writeDemoReport(const QString &fileName, bool landscape)
{
    // The pages must not depend on the screen this runs on.
    const ScreenMetrics before = screenMetrics();
    // The Restore object puts the earlier metrics back when the function ends, including when it
    // throws.
    setScreenMetricsOverride(ScreenMetrics::fixed96());
    struct Restore {
        ScreenMetrics m;
        ~Restore() { setScreenMetricsOverride(m); }
    } restore{before};

    // A generation run of the report document into its page store.
    const DemoReport report(landscape);
    TQRPrinter doc;
    // Pages go into the document's page store, which Save then writes to fileName.
    doc.SetOutputTarget(dtPageStore);
    doc.SetCompression(true);
    doc.SetTitle(QStringLiteral("Ведомость остатков № 47"));
    doc.SetPaperSize(TQRPaperSize::A4);
    doc.SetOrientation(landscape ? poLandscape : poPortrait);
    doc.BeginDoc();
    for (int n = 1; n <= report.pageCount(); ++n) {
        doc.NewPage();
        Canvas *canvas = doc.Canvas();
        if (!canvas)
            throw EAppError(QStringLiteral("the report document opened no page"));
        // XScale() times 254 is taken as the dpi, reading it as pixels per 0.1 mm: 0.378 gives
        // 96.01, rounded to 96.
        report.drawPage(*canvas, n, int(std::lround(double(doc.XScale()) * 254)));
    }
    doc.EndDoc();
    doc.Save(fileName);
    // Save's result is checked by the file's existence, so a save that wrote nothing ends in
    // EFCreateError.
    if (!QFileInfo::exists(fileName))
        throw EFCreateError(fileName);

    // A fixed time stamp: 15 December 2026, 09:00.
    QByteArray bytes;
    // The file is read back whole, up to 2 GiB; it needs at least 24 bytes because the stamp takes
    // bytes 16 to 23.
    if (!readNativeFile(fileName, &bytes, qint64(1) << 31) || bytes.size() < 24)
        throw EFOpenError(displayPath(fileName));
    // The double is written in little-endian order over bytes 16 to 23 of the saved file.
    qToLittleEndian<double>(46371.375, bytes.data() + 16);
    // The patched bytes replace the saved file in one atomic write.
    writeFileAtomically(fileName, bytes);
}
