#include "ExportTestSupport.h"

#include "platform/Cp1251.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QtEndian>

using namespace exporttest;

namespace {
struct Record {
    int type;
    QByteArray data;
};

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

int word(const QByteArray &d, int offset) { return qFromLittleEndian<quint16>(d.constData() + offset); }

struct LocaleGuard {
    explicit LocaleGuard(const QLocale &l) { QLocale::setDefault(l); }
    ~LocaleGuard() { QLocale::setDefault(QLocale::c()); }
};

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

TEST(ExportXls, EmptyRunIsTheBareRecordsPlusTheCodePage)
{
    const QByteArray expected = QByteArray::fromHex("0908060000001000 0000"
                                                    "42000200e304"
                                                    "00020a00 00000000000000000000"
                                                    "0a000000");
    EXPECT_EQ(exportPage({}), expected);
    EXPECT_EQ(expected.size(), 34);
}

TEST(ExportXls, NumbersLabelsAndTheUsedRange)
{
    LocaleGuard locale(QLocale::c());
    TestHost host;
    const QByteArray bytes = exportPage({{100, 10, "12.5"},
                                         {200, 10, "1,234.5"},
                                         {100, 20, "   "},
                                         {200, 20, ""},
                                         {100, 30, QString(300, QChar(0x0416))},
                                         {200, 30, "1e3x"}},
                                        &host);
    const std::vector<Record> recs = records(bytes);
    ASSERT_EQ(recs.size(), 9u);
    EXPECT_EQ(recs[1].type, 0x0042);
    // The dimensions carry the real range: 3 rows, 2 columns.
    EXPECT_EQ(recs[2].type, 0x0200);
    EXPECT_EQ(word(recs[2].data, 2), 3);
    EXPECT_EQ(word(recs[2].data, 6), 2);

    auto number = [](const Record &r) { return qFromLittleEndian<double>(r.data.constData() + 7); };
    EXPECT_EQ(recs[3].type, 3);
    EXPECT_EQ(number(recs[3]), 12.5);
    EXPECT_EQ(recs[4].type, 3);
    EXPECT_EQ(number(recs[4]), 1234.5);
    EXPECT_EQ(word(recs[4].data, 2), 1);   // column 1
    EXPECT_EQ(recs[5].type, 4);            // blanks only: a label; the empty cell writes nothing
    EXPECT_EQ(recs[5].data.mid(7), QByteArray("\x03   ", 4));
    EXPECT_EQ(recs[6].type, 4);
    EXPECT_EQ(recs[6].data.size(), 263);   // cut to 255 characters
    EXPECT_EQ(quint8(recs[6].data[7]), 255);
    EXPECT_EQ(recs[6].data.mid(8), QByteArray(255, '\xC6'));
    EXPECT_EQ(word(recs[6].data, 0), 2);   // row 2
    EXPECT_EQ(recs[7].type, 4);
    EXPECT_EQ(recs[8].type, 0x000A);
    EXPECT_EQ(host.progress, (std::vector<int>{0, 33, 66}));
}

TEST(ExportXls, LocaleSeparators)
{
    LocaleGuard locale(QLocale(QLocale::Russian, QLocale::Russia));
    const QString group = QLocale().groupSeparator();
    ASSERT_FALSE(group.isEmpty());
    const std::vector<Record> recs =
        records(exportPage({{100, 10, QStringLiteral("1") + group + QStringLiteral("234,5")}, {200, 10, "12.5"}}));
    ASSERT_EQ(recs.size(), 6u);
    EXPECT_EQ(recs[3].type, 3);
    EXPECT_EQ(qFromLittleEndian<double>(recs[3].data.constData() + 7), 1234.5);
    EXPECT_EQ(recs[4].type, 4);   // a point is no decimal separator here
    EXPECT_EQ(recs[4].data.mid(8), QByteArray("12.5"));
}

TEST(ExportXls, RowsBeyondTheSheetStopAndAreReported)
{
    TestHost host;
    std::vector<Text> texts;
    const int total = TQRXLSFilter::MaxRows + 5;
    for (int r = 0; r < total; ++r)
        texts.push_back({100, 10.0 + r, QStringLiteral("r%1").arg(r)});
    const std::vector<Record> recs = records(exportPage(texts, &host));
    ASSERT_EQ(recs.size(), size_t(TQRXLSFilter::MaxRows) + 4);
    EXPECT_EQ(word(recs[2].data, 2), TQRXLSFilter::MaxRows);
    // Row numbers only increase: nothing wrapped over earlier rows.
    const Record &last = recs[recs.size() - 2];
    EXPECT_EQ(word(last.data, 0), TQRXLSFilter::MaxRows - 1);
    EXPECT_EQ(last.data.mid(8), QByteArray("r65534"));
    ASSERT_EQ(host.notices.size(), 1);
    EXPECT_TRUE(host.notices[0].contains(QStringLiteral(" 5 "))) << host.notices[0].toStdString();
}

TEST(ExportXls, KnownTableReadByAnIndependentReader)
{
    if (!pythonHas(QStringLiteral("xlrd")))
        GTEST_SKIP() << "python3-xlrd is not installed (scripts/install-deps.sh installs it)";
    LocaleGuard locale(QLocale::c());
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
    EXPECT_EQ(doc["encoding"].toString(), QStringLiteral("cp1251"));
    const QJsonArray rows = doc["rows"].toArray();
    ASSERT_EQ(rows.size(), 18);
    int k = 0;
    for (int page = 0; page < 3; ++page) {
        const QJsonArray header = rows[page * 6].toArray();
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(header[c].toArray()[0].toInt(), 1);   // text
            EXPECT_EQ(header[c].toArray()[1].toString(), table.header[c]);
        }
        for (int r = 1; r <= 5; ++r, ++k) {
            const QJsonArray row = rows[page * 6 + r].toArray();
            const QStringList &want = table.rows[k];
            EXPECT_EQ(row[0].toArray()[1].toString(), want[0]);
            EXPECT_EQ(row[1].toArray()[0].toInt(), 2);   // number
            EXPECT_EQ(row[1].toArray()[1].toDouble(), want[1].toDouble());
            EXPECT_EQ(row[2].toArray()[0].toInt(), 2);
            EXPECT_EQ(row[2].toArray()[1].toDouble(), want[2].toDouble());
            if (want[3].isEmpty()) {
                EXPECT_EQ(row[3].toArray()[0].toInt(), 0);   // empty
            } else {
                EXPECT_EQ(row[3].toArray()[0].toInt(), 1);
                EXPECT_EQ(row[3].toArray()[1].toString(), want[3]);
            }
        }
    }
}
