#pragma once
#include "ExportFilters.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace exporttest
{

// A run's host with the host report's page: A4 portrait, margins of 10 mm.
class TestHost : public ExportHost
{
public:
    double paperWidth() const override { return 2100; }
    double paperLength() const override { return 2970; }
    void setProgress(int percent) override { progress.push_back(percent); }
    void notice(const QString &text) override { notices << text; }
    std::vector<int> progress;
    QStringList notices;
};

struct Text {
    double x, y;
    QString text;
    int alignment = 0;
    ExportFont font = ExportFont();
};

// Drives a filter in the order of an export run: BeginExport(2100, 2970, Arial 10),
// per page CompletePage, BeginPage, PutText ..., then CompletePage and EndExport.
// A continuous filter gets all pages as one, shifted down by the paper length.
inline void drive(TQRExportFilter &f, const std::vector<std::vector<Text>> &pages)
{
    f.BeginExport(2100, 2970, ExportFont());
    bool begun = false;
    for (size_t n = 0; n < pages.size(); ++n) {
        if (!f.ContinuousOutput() || !begun) {
            f.CompletePage();
            f.BeginPage();
            begun = true;
        }
        const double shift = f.ContinuousOutput() ? double(n) * 2970 : 0;
        for (const Text &t : pages[n])
            f.PutText(t.x, t.y + shift, t.font, 0xFFFFFF, t.alignment, t.text);
    }
    f.CompletePage();
    f.EndExport();
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs a script with Debian's python3; ok is false when it or a module is missing.
inline QByteArray python(const QString &script, const QStringList &args, bool *ok, QString *error = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    *ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (error)
        *error = QString::fromUtf8(p.readAllStandardError());
    return p.readAllStandardOutput();
}

inline bool pythonHas(const QString &module)
{
    bool ok = false;
    python(QStringLiteral("import ") + module, {}, &ok);
    return ok;
}

// Reader scripts for python(script, {path}, ...): independent readers of our output files.
// Delimited text (code page 1251) as a JSON list of rows of fields.
inline const QString readCsvScript = QStringLiteral(R"(
import csv, sys, json
rows = list(csv.reader(open(sys.argv[1], encoding='cp1251', newline='')))
print(json.dumps(rows))
)");

// The first sheet of a spreadsheet: {'rows': [[[cell type, value], ...], ...], 'encoding': ...}.
inline const QString readXlsScript = QStringLiteral(R"(
import sys, json, xlrd
book = xlrd.open_workbook(sys.argv[1])
sh = book.sheet_by_index(0)
rows = [[[sh.cell_type(r, c), sh.cell_value(r, c)] for c in range(sh.ncols)] for r in range(sh.nrows)]
print(json.dumps({'rows': rows, 'encoding': book.encoding}))
)");

// HTML (code page 1251): {'tables': [[[cell text, ...], ...], ...], 'rows': all tables' rows
// in order, 'tags': the element names used}.
inline const QString readHtmlScript = QStringLiteral(R"(
import sys, json
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables = []; self.tags = set(); self.cell = None
    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        if tag == 'table': self.tables.append([])
        elif tag == 'tr': self.tables[-1].append([])
        elif tag == 'td': self.cell = ''
    def handle_endtag(self, tag):
        if tag == 'td': self.tables[-1][-1].append(self.cell); self.cell = None
    def handle_data(self, data):
        if self.cell is not None: self.cell += data
p = P(); p.feed(open(sys.argv[1], encoding='cp1251').read())
print(json.dumps({'tables': p.tables, 'rows': [r for t in p.tables for r in t], 'tags': sorted(p.tags)}))
)");

// A table of three pages: header row, then rows of name / quantity / amount / note.
// The notes carry markup characters, quotation marks and Cyrillic.
struct KnownTable {
    QStringList header{QStringLiteral("Наименование"), QStringLiteral("Кол-во"), QStringLiteral("Сумма"),
                       QStringLiteral("Примечание")};
    std::vector<QStringList> rows; // all data rows of the report, page by page
    std::vector<std::vector<Text>> pages;
    double columnX[4] = {150, 900, 1400, 1500}; // quantity and amount right-aligned
    int alignment[4] = {0, 1, 1, 0};

    KnownTable()
    {
        int k = 0;
        for (int page = 0; page < 3; ++page) {
            std::vector<Text> texts;
            double y = 200;
            for (int c = 0; c < 4; ++c)
                texts.push_back({columnX[c], y, header[c], alignment[c]});
            for (int r = 0; r < 5; ++r, ++k) {
                y += 50;
                QStringList row{QStringLiteral("Товар №%1").arg(k + 1), QString::number(k * 3 + 1),
                                QStringLiteral("%1,25").arg(100 + k),
                                k % 3 == 0   ? QStringLiteral("a <b>&amp; \"q\"")
                                : k % 3 == 1 ? QStringLiteral("ёлка, \"ель\"")
                                             : QString()};
                rows.push_back(row);
                for (int c = 0; c < 4; ++c)
                    if (!row[c].isEmpty())
                        texts.push_back({columnX[c], y, row[c], alignment[c]});
            }
            pages.push_back(texts);
        }
    }
};

} // namespace exporttest
