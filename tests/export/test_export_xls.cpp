/*
 * Checks the spreadsheet writer TQRXLSFilter by taking its output apart into records. Each record
 * is a little-endian 16-bit type and length followed by that many bytes. exportPage runs the
 * filter over one page of texts and returns the file's bytes. The tests check the fixed header
 * records, how parseReportNumber tells numbers written in reports from text, the number and label
 * cells with their formats, the size limits and the notices they raise, that the file does not
 * depend on the locale, and that the file can be read by xlrd.
 */
#include "ExportTestSupport.h"

#include "platform/Errors.h"

#include "ReportNumber.h"
#include "platform/Cp1251.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QtEndian>

using namespace exporttest;

namespace
{
struct Record {
    int type;
    QByteArray data;
};

// Splits the file into records. If the lengths do not add up exactly to the file size, for example
// because a length runs past the end, the EXPECT at the end fails.
std::vector<Record> records(const QByteArray &b)
{
    std::vector<Record> out;
    qsizetype at = 0;
    while (at + 4 <= b.size()) {
        const int type = qFromLittleEndian<quint16>(b.constData() + at);
        const int len = qFromLittleEndian<quint16>(b.constData() + at + 2);
        out.push_back({type, b.mid(at + 4, len)});
        at += 4 + len;
    }
    EXPECT_EQ(at, b.size());
    return out;
}

// Reads an unsigned 16-bit little-endian value at a byte offset in a record's data.
int word(const QByteArray &d, int offset)
{
    return qFromLittleEndian<quint16>(d.constData() + offset);
}

// Sets the default locale for one scope. On exit it puts back the C locale, not whatever was the
// default before.
struct LocaleGuard {
    explicit LocaleGuard(const QLocale &l) { QLocale::setDefault(l); }
    ~LocaleGuard() { QLocale::setDefault(QLocale::c()); }
};

// The file is read only after the filter has gone out of scope. A host is optional; the tests that
// check progress or notices pass one.
QByteArray exportPage(const std::vector<Text> &texts, TestHost *host = nullptr)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.xls");
    {
        TQRXLSFilter f(path);
        f.HostReport = host;
        drive(f, {texts});
    }
    return readAll(path);
}
} // namespace

TEST(ExportXls, EmptyRunIsTheBareRecordsWithCodePageAndNumberFormats)
{
    const std::vector<Record> recs = records(exportPage({}));
    std::vector<int> types;
    for (const Record &r : recs)
        types.push_back(r.type);
    // Begin of file (the first file version), code page, font, 11 number formats,
    // 11 cell formats, dimensions, end of file.
    std::vector<int> want{0x0009, 0x0042, 0x0031};
    want.insert(want.end(), 11, 0x001E);
    want.insert(want.end(), 11, 0x0043);
    want.insert(want.end(), {0x0200, 0x000A});
    EXPECT_EQ(types, want);
    EXPECT_EQ(recs[0].data, QByteArray::fromHex("00001000"));
    EXPECT_EQ(recs[1].data, QByteArray::fromHex("e304")); // code page 1251
    // The first four bytes hold a height of 200 in twentieths of a point, which is 10 pt. A length
    // byte of 5 follows, then the face name.
    EXPECT_EQ(recs[2].data, QByteArray::fromHex("c8000000") + "\x05"
                                                              "Arial");
    EXPECT_EQ(recs[3].data, QByteArray("\x07General"));
    // Index 6 is number format 3.
    EXPECT_EQ(recs[6].data, QByteArray("\x04"
                                       "0.00"));
    EXPECT_EQ(recs[11].data, QByteArray("\x08#,##0.00"));
    EXPECT_EQ(recs[14].data, QByteArray::fromHex("00000000"));
    // Index 17 is cell format 3, and its last byte is 3, which links it to number format 3, the
    // "0.00" above.
    EXPECT_EQ(recs[17].data, QByteArray::fromHex("00000300")); // cell format 3 shows 0.00
    EXPECT_EQ(recs[25].data, QByteArray(10, '\0'));            // no used range
    EXPECT_TRUE(recs[26].data.isEmpty());
}

TEST(ExportXls, ReportNumbersAreReadTheWayReportsWriteThem)
{
    struct Case {
        const char16_t *text;
        bool number;
        double value = 0;
        int decimals = 0;
        bool grouped = false;
    };
    // The rules these cases pin down: a comma is the decimal separator; blanks split groups of
    // exactly three digits, and one number uses only one kind of blank; a leading hyphen or minus
    // sign is allowed, but no plus; surrounding blanks are ignored; a leading zero is allowed only
    // in "0" or before the comma; at most 15 digits in all.
    const Case cases[] = {
        {u"12,50", true, 12.5, 2},
        {u"1 284,81", true, 1284.81, 2, true},
        {u"1\u00A0284,81", true, 1284.81, 2, true}, // no-break blank
        {u"1\u2009284,81", true, 1284.81, 2, true}, // thin blank
        {u"1\u202F284,81", true, 1284.81, 2, true}, // narrow no-break blank
        {u"486 747,00", true, 486747, 2, true},
        {u"-1 000", true, -1000, 0, true},
        {u"\u22125,5", true, -5.5, 1}, // minus sign
        {u"1 000 000,1234", true, 1000000.1234, 4, true},
        {u"0", true, 0},
        {u"0,05", true, 0.05, 2},
        {u"  42  ", true, 42},
        {u"999999999999999", true, 999999999999999.0},
        {u"1,2,3", false}, // a second comma
        {u"007", false},   // leading zero: a code
        {u"00", false},
        {u"0 123", false},
        {u"1e5", false},  // no exponent
        {u"12.5", false}, // a point is no decimal separator in these reports
        {u"1.234,5", false},
        {u"1 2345", false}, // groups of three only
        {u"12 50", false},
        {u"1234 567", false},
        {u"1 284\u00A0000", false}, // two kinds of separator
        {u"1  284", false},
        {u"1 284 ", true, 1284, 0, true},
        {u"+5", false},
        {u",5", false},
        {u"5,", false},
        {u"-", false},
        {u"", false},
        {u"   ", false},
        {u"1234567890123456", false}, // more digits than a double keeps
        {u"30 шт", false},
        {u"\u0661\u0662", false}, // digits of another script
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        ReportNumber n;
        // Only a parsed number is checked for value, decimals and grouping; the fields are not
        // looked at after a rejection.
        EXPECT_EQ(parseReportNumber(text, &n), c.number) << text.toStdString();
        if (!c.number)
            continue;
        EXPECT_DOUBLE_EQ(n.value, c.value) << text.toStdString();
        EXPECT_EQ(n.decimals, c.decimals) << text.toStdString();
        EXPECT_EQ(n.grouped, c.grouped) << text.toStdString();
    }
}

TEST(ExportXls, NumbersLabelsFormatsAndTheUsedRange)
{
    TestHost host;
    // Y values 10, 20 and 30 become rows 0 to 2, and X values 100, 200 and 300 become columns 0 to
    // 2. The empty text writes no record, so seven texts give six cell records.
    const QByteArray bytes = exportPage({{100, 10, "12,50"},
                                         {200, 10, QStringLiteral("1 234,5")},
                                         {300, 10, "007"},
                                         {100, 20, "   "},
                                         {200, 20, ""},
                                         {100, 30, QString(300, QChar(0x0416))},
                                         {200, 30, "12.5"}},
                                        &host);
    std::vector<Record> recs = records(bytes);
    // 25 header records, then the dimensions, six cells and the end of file.
    ASSERT_EQ(recs.size(), 25u + 8u);
    recs.erase(recs.begin(), recs.begin() + 25); // header records
    // The dimensions carry the real range: 3 rows, 3 columns.
    EXPECT_EQ(recs[0].type, 0x0200);
    // Offsets 2 and 6 hold the row and column just past the last used ones, 3 and 3 here.
    EXPECT_EQ(word(recs[0].data, 2), 3);
    EXPECT_EQ(word(recs[0].data, 6), 3);

    // In a cell record, row, column and three attribute bytes come first, so a number's double
    // starts at byte 7.
    auto number = [](const Record &r) { return qFromLittleEndian<double>(r.data.constData() + 7); };
    // Cell attributes: the cell format, then the number format, both the same here.
    auto format = [](const Record &r) {
        EXPECT_EQ(r.data[4], r.data[5]);
        // The low six bits of the second attribute byte give the format index.
        return int(quint8(r.data[5])) & 0x3F;
    };
    EXPECT_EQ(recs[1].type, 3);
    EXPECT_EQ(number(recs[1]), 12.5);
    EXPECT_EQ(format(recs[1]), TQRXLSFilter::NumberFormatIndex(2, false)); // shows 12.50
    EXPECT_EQ(recs[2].type, 3);
    EXPECT_EQ(number(recs[2]), 1234.5);
    // "1 234,5" has one decimal and groups, so it gets the grouped format for one decimal, not the
    // plain one used for 12,50.
    EXPECT_EQ(format(recs[2]), TQRXLSFilter::NumberFormatIndex(1, true));
    EXPECT_EQ(word(recs[2].data, 2), 1); // column 1
    EXPECT_EQ(recs[3].type, 4);          // 007 stays text
    EXPECT_EQ(recs[3].data.mid(8), QByteArray("007"));
    EXPECT_EQ(recs[4].type, 4); // blanks only: a label; the empty cell writes nothing
    // A label has a length byte at byte 7 and its characters after it.
    EXPECT_EQ(recs[4].data.mid(7), QByteArray("\x03   ", 4));
    EXPECT_EQ(recs[5].type, 4);
    // 7 bytes of cell header, 1 length byte and 255 characters. Each Ж is one code page 1251 byte,
    // 0xC6.
    EXPECT_EQ(recs[5].data.size(), 263); // cut to 255 characters
    EXPECT_EQ(quint8(recs[5].data[7]), 255);
    EXPECT_EQ(recs[5].data.mid(8), QByteArray(255, '\xC6'));
    EXPECT_EQ(word(recs[5].data, 0), 2); // row 2
    EXPECT_EQ(recs[6].type, 4);
    EXPECT_EQ(recs[6].data.mid(8), QByteArray("12.5"));
    EXPECT_EQ(recs[7].type, 0x000A);
    // One progress value for each of the three rows, equal to 100 × row / 3, truncated.
    EXPECT_EQ(host.progress, (std::vector<int>{0, 33, 66}));

    EXPECT_EQ(TQRXLSFilter::NumberFormatIndex(0, false), 0); // General
    // There is no format for seven decimals, so the index falls back to General, which shows every
    // decimal.
    EXPECT_EQ(TQRXLSFilter::NumberFormatIndex(7, true), 0);  // General shows them all
}

TEST(ExportXls, TheSameFileUnderEveryLocale)
{
    const std::vector<Text> texts{{100, 10, QStringLiteral("1 234,5")},
                                  {200, 10, QStringLiteral("1\u00A0284,81")},
                                  {300, 10, QStringLiteral("1,234.5")},
                                  {400, 10, QStringLiteral("12,50")}};
    QByteArray first;
    for (const QLocale &l :
         {QLocale::c(), QLocale(QLocale::Russian, QLocale::Russia),
          QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        LocaleGuard locale(l);
        const QByteArray bytes = exportPage(texts);
        if (first.isEmpty())
            first = bytes;
        // Each export must match the first one byte for byte, so the default locale must not
        // change how numbers are read or written.
        EXPECT_EQ(bytes, first) << l.name().toStdString();
    }
    const std::vector<Record> recs = records(first);
    // Records 26 to 29 are the four cells, after the 25 header records and the dimensions.
    EXPECT_EQ(recs[26].type, 3);
    EXPECT_EQ(recs[27].type, 3);
    EXPECT_EQ(recs[28].type, 4); // 1,234.5 is not how these reports write numbers
    EXPECT_EQ(recs[29].type, 3);
}

TEST(ExportXls, RowsOrColumnsBeyondTheSheetFailTheExportAndNameXlsx)
{
    // A cut sheet is no export: it fails with the limit and the format without it.
    struct Case {
        const char *what;
        int rows, columns;
    } cases[] = {{"rows", TQRXLSFilter::MaxRows + 5, 1}, {"columns", 1, TQRXLSFilter::MaxColumns + 7}};
    for (const Case &c : cases) {
        std::vector<Text> texts;
        for (int r = 0; r < c.rows; ++r)
            texts.push_back({100, 10.0 + r, QStringLiteral("r%1").arg(r)});
        for (int k = 1; k < c.columns; ++k)
            texts.push_back({200.0 + k, 10, QStringLiteral("c%1").arg(k)});
        TestHost host;
        try {
            exportPage(texts, &host);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::exception &e) {
            const QString message = errorMessage(e);
            EXPECT_TRUE(message.contains(QStringLiteral("XLSX"))) << message.toStdString();
            // The rows case is the only one with more than one row, so it expects the row limit in
            // the message and the columns case the column limit.
            EXPECT_TRUE(message.contains(
                QString::number(c.rows > 1 ? TQRXLSFilter::MaxRows : TQRXLSFilter::MaxColumns)))
                << message.toStdString();
        }
    }
    // At the limit it is written whole.
    std::vector<Text> texts;
    for (int r = 0; r < TQRXLSFilter::MaxRows; ++r)
        texts.push_back({100, 10.0 + r, QStringLiteral("r%1").arg(r)});
    const std::vector<Record> recs = records(exportPage(texts));
    // The last record is the end of file, so the one before it is the last row's label, r16383.
    EXPECT_EQ(recs[recs.size() - 2].data.mid(8), QByteArray("r16383"));
}

TEST(ExportXls, CutCellsAndCharactersOutsideTheCodePageAreToldOncePerExport)
{
    TestHost host;
    const std::vector<Record> recs = records(exportPage({{100, 10, QString(300, QLatin1Char('x'))},
                                                         {100, 20, QString(256, QLatin1Char('y'))},
                                                         {100, 30, QStringLiteral("5 м² × 2 − 1")},
                                                         {100, 40, QStringLiteral("вопрос?")}},
                                                        &host));
    // Two notices for the whole export, not one per cell. The first gives the 255-character limit
    // and a count of 2, for the 300- and 256-character cells. The second names code page 1251 and
    // a count of 3, for ², × and the minus sign in the third text.
    ASSERT_EQ(host.notices.size(), 2) << host.notices.join('\n').toStdString();
    EXPECT_TRUE(host.notices[0].contains(QStringLiteral("255"))) << host.notices[0].toStdString();
    EXPECT_TRUE(host.notices[0].contains(QStringLiteral(": 2,"))) << host.notices[0].toStdString();
    EXPECT_TRUE(host.notices[1].contains(QStringLiteral("1251"))) << host.notices[1].toStdString();
    EXPECT_TRUE(host.notices[1].contains(QStringLiteral(": 3,"))) << host.notices[1].toStdString();
    // Nothing said when all fits.
    TestHost quiet;
    exportPage({{100, 10, QStringLiteral("вопрос?")}}, &quiet);
    EXPECT_TRUE(quiet.notices.isEmpty());
}

TEST(ExportXls, KnownTableReadByAnIndependentReader)
{
    if (!pythonHas(QStringLiteral("xlrd")))
        GTEST_SKIP() << "python3-xlrd is not installed (scripts/install-deps.sh installs it)";
    QTemporaryDir dir;
    const QString path = dir.filePath("report.xls");
    KnownTable table;
    {
        TQRXLSFilter f(path);
        drive(f, table.pages);
    }
    bool ok = false;
    QString err;
    const QByteArray out = python(readXlsScript, {path}, &ok, &err);
    ASSERT_TRUE(ok) << err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(out).object();
    // The reader takes the encoding from the code page record.
    EXPECT_EQ(doc["encoding"].toString(), QStringLiteral("cp1251"));
    const QJsonArray rows = doc["rows"].toArray();
    ASSERT_EQ(rows.size(), 18);
    int k = 0;
    for (int page = 0; page < 3; ++page) {
        const QJsonArray header = rows[page * 6].toArray();
        for (int c = 0; c < 4; ++c) {
            // xlrd's cell types: 0 empty, 1 text, 2 number.
            EXPECT_EQ(header[c].toArray()[0].toInt(), 1); // text
            EXPECT_EQ(header[c].toArray()[1].toString(), table.header[c]);
        }
        for (int r = 1; r <= 5; ++r, ++k) {
            const QJsonArray row = rows[page * 6 + r].toArray();
            const QStringList &want = table.rows[k];
            EXPECT_EQ(row[0].toArray()[1].toString(), want[0]);
            EXPECT_EQ(row[1].toArray()[0].toInt(), 2); // number
            EXPECT_EQ(row[1].toArray()[1].toDouble(), want[1].toDouble());
            EXPECT_EQ(row[2].toArray()[0].toInt(), 2);
            // The table writes this column with a decimal comma, so it is changed to a point
            // before it is compared as a double.
            EXPECT_EQ(row[2].toArray()[1].toDouble(), QString(want[2]).replace(',', '.').toDouble());
            if (want[3].isEmpty()) {
                EXPECT_EQ(row[3].toArray()[0].toInt(), 0); // empty
            } else {
                EXPECT_EQ(row[3].toArray()[0].toInt(), 1);
                EXPECT_EQ(row[3].toArray()[1].toString(), want[3]);
            }
        }
    }
}
