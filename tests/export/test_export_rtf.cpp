#include "ExportTestSupport.h"

#include "platform/Cp1251.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace exporttest;

namespace
{
QList<QByteArray> rtfLines(const QString &path)
{
    QList<QByteArray> lines = readAll(path).split('\n');
    EXPECT_TRUE(lines.last().isEmpty()); // every line ends with CR LF
    lines.removeLast();
    for (QByteArray &l : lines) {
        EXPECT_TRUE(l.endsWith('\r'));
        l.chop(1);
    }
    return lines;
}

// The installed families, then the report's own fonts, all with the Cyrillic character set.
QByteArray fontTable(const QList<QByteArray> &reportFonts = {})
{
    QByteArray t = "{\\fonttbl";
    const char *words[] = {"\\fnil", "\\froman", "\\fswiss", "\\fmodern", "\\fscript", "\\fdecor"};
    int i = 0;
    for (; i < int(rtfFontNames().size()); ++i)
        t += "{\\f" + QByteArray::number(i) + words[rtfFontNames()[i].family] + "\\fcharset204 " +
             TQRRTFExportFilter::EscapeText(rtfFontNames()[i].name) + ";}";
    for (const QByteArray &f : reportFonts)
        t += "{\\f" + QByteArray::number(i++) + f + ";}";
    return t + '}';
}

// The text a reader of the runs sees: control words skipped, \'xx in code page 1251,
// escaped characters as themselves.
QString readRunText(const QByteArray &line)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '{' || c == '}')
            continue;
        if (c != '\\') {
            bytes += c;
            continue;
        }
        const char n = i + 1 < line.size() ? line[i + 1] : char(0);
        if (n == '\\' || n == '{' || n == '}') {
            bytes += n;
            ++i;
        } else if (n == '\'') {
            bytes += char(line.mid(i + 2, 2).toInt(nullptr, 16));
            i += 3;
        } else {
            const qsizetype word = ++i;
            while (i < line.size() && std::isalpha(static_cast<unsigned char>(line[i])))
                ++i;
            if (line.mid(word, i - word) == "tab")
                bytes += '\t';
            while (i < line.size() && (std::isdigit(static_cast<unsigned char>(line[i])) || line[i] == '-'))
                ++i;
            if (i >= line.size() || line[i] != ' ')
                --i; // the delimiter blank belongs to the control word
        }
    }
    return cp1251::decode(bytes);
}
} // namespace

TEST(ExportRtf, HeaderLinesWithoutAndWithTheHostPage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.rtf");
    {
        TQRRTFExportFilter f(path);
        drive(f, {});
    }
    const QByteArray colours =
        "{\\colortbl\\red0\\green0\\blue0;\\red128\\green0\\blue0;\\red0\\green128\\blue0;"
        "\\red128\\green128\\blue0;\\red0\\green0\\blue128;\\red128\\green0\\blue128;"
        "\\red0\\green128\\blue128;\\red128\\green128\\blue128;\\red192\\green192\\blue192;"
        "\\red255\\green0\\blue0;\\red0\\green255\\blue0;\\red255\\green255\\blue0;"
        "\\red0\\green0\\blue255;\\red255\\green0\\blue255;\\red0\\green255\\blue255;"
        "\\red192\\green192\\blue192;\\red128\\green128\\blue128;\\red255\\green255\\blue255;}";
    ASSERT_FALSE(rtfFontNames().empty());
    EXPECT_EQ(rtfLines(path),
              (QList<QByteArray>{"{\\rtf1\\ansi\\ansicpg1251\\deff0\\deftab720\\margl720\\margr720"
                                 "\\margt720\\margb720" +
                                     fontTable(),
                                 colours, "\\deflang1033", "}"}));
    // The installed families, sorted ignoring case.
    for (size_t i = 1; i < rtfFontNames().size(); ++i)
        EXPECT_LE(rtfFontNames()[i - 1].name.compare(rtfFontNames()[i].name, Qt::CaseInsensitive), 0);

    TestHost host;
    {
        TQRRTFExportFilter f(path);
        f.HostReport = &host;
        drive(f, {});
    }
    EXPECT_TRUE(rtfLines(path)[0].startsWith(
        "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deftab720\\paperh16838\\paperw11906\\psz1"
        "\\margl567\\margr567\\margt567\\margb567{\\fonttbl"));
}

TEST(ExportRtf, ParagraphsTabsRunsAndPageBreaks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.rtf");
    TestHost host;
    rebuildRtfFontNames();
    ASSERT_FALSE(rtfFontNames().empty());
    ExportFont styled;
    styled.Name = rtfFontNames()[0].name.toUpper(); // found ignoring case
    styled.Size = 12;
    styled.Bold = styled.Underline = true;
    styled.Color = 0x000080; // dark red
    ExportFont missing;
    missing.Name = QStringLiteral("No Such Family Installed");
    {
        TQRRTFExportFilter f(path);
        f.HostReport = &host;
        drive(f, {{{100, 200, "first", 0, missing},
                   {100, 200, "same x", 1, styled},
                   {300, 250, "next", 2, missing},
                   {300, 260, "close", 0, missing}},
                  {},
                  {}});
    }
    const QList<QByteArray> lines = rtfLines(path);
    ASSERT_EQ(lines.size(), 3 + 6 + 2 + 2 + 1);
    // A font that is not installed joins the table, and its runs name it.
    EXPECT_TRUE(lines[0].endsWith(fontTable({"\\fnil\\fcharset204 No Such Family Installed"})));
    const QByteArray missingFont = "\\f" + QByteArray::number(int(rtfFontNames().size()));
    // Each row is a line of an exact height at the report's place: 12 points high
    // (276 twips) and 567 twips below the top margin. The right-aligned text begins
    // left of the left-aligned one at the same X; the second, which its tab stop
    // would push on, follows it after a blank instead. Each run's font comes before
    // its tab, so the tab has the run's size.
    EXPECT_EQ(lines[3], "\\pard\\plain\\slmult0\\sl-276\\sb567\\fs24\\tqr\\tx20");
    EXPECT_EQ(lines[4], "{\\plain\\f0\\fs24\\b\\ul\\cf1\\tab same x\\plain" + missingFont +
                            "\\fs20  first{\\fs1\\par}}");
    // 250 is 1417 twips from the top: 7 below the first row's end; the next row
    // comes 57 twips later, so this line is 57 high.
    EXPECT_EQ(lines[5], "\\pard\\plain\\slmult0\\sl-57\\sb7\\fs20\\tqc\\tx1154");
    EXPECT_EQ(lines[6], "{\\plain" + missingFont + "\\fs20\\tab next{\\fs1\\par}}");
    EXPECT_EQ(lines[7], "\\pard\\plain\\slmult0\\sl-230\\fs20\\tql\\tx1154");
    // A page's last paragraph ends when the next page begins; each later page's first
    // paragraph starts a page (a page break of its own would take a line there), also
    // on an empty page. The last paragraph ends with the document.
    EXPECT_EQ(lines[8], "{\\plain" + missingFont + "\\fs20\\tab close}");
    EXPECT_EQ(lines[9], "{\\fs1\\par}");
    EXPECT_EQ(lines[10], "\\pard\\plain\\pagebb\\slmult0\\sl-20\\fs2");
    EXPECT_EQ(lines[11], "{\\fs1\\par}");
    EXPECT_EQ(lines[12], "\\pard\\plain\\pagebb\\slmult0\\sl-20\\fs2");
    EXPECT_EQ(lines[13], "}");
}

TEST(ExportRtf, RowsSitAtTheirPlacesOnThePage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.rtf");
    TestHost host;
    {
        TQRRTFExportFilter f(path);
        f.HostReport = &host;
        drive(f, {{{100, 200, "a"}, {100, 250, "b"}, {100, 2950, "below the bottom margin"}}});
    }
    const QList<QByteArray> lines = rtfLines(path);
    // Top margin 567 + 567 before + 230 high = 1364; "b" at 1417: 53 before it.
    EXPECT_EQ(lines[3], "\\pard\\plain\\slmult0\\sl-230\\sb567\\fs20\\tql\\tx20");
    EXPECT_EQ(lines[5], "\\pard\\plain\\slmult0\\sl-230\\sb53\\fs20\\tql\\tx20");
    // A line below the bottom margin is pulled up to end at it, so the page does not
    // spill onto a page of its own, with a millimetre to spare: 16838 - 567 - 57 - 230 - (1417 + 230).
    EXPECT_EQ(lines[7], "\\pard\\plain\\slmult0\\sl-230\\sb14337\\fs20\\tql\\tx20");
}

TEST(ExportRtf, TextIsEscapedAndCyrillicGoesOutAsHexBytes)
{
    EXPECT_EQ(TQRRTFExportFilter::EscapeText(QStringLiteral("a\\b{c}Ёж€")),
              QByteArray("a\\\\b\\{c\\}\\'a8\\'e6\\'88"));
    // Outside the code page: Unicode escapes (signed 16-bit) with a fallback character.
    EXPECT_EQ(TQRRTFExportFilter::EscapeText(QStringLiteral("м²\u4E2D\uFF01")),
              QByteArray("\\'ec\\u178?\\u20013?\\u-255?"));
    // Line breaks become \line; other control characters are dropped.
    // A tab is kept as a tab where it cannot move the row's other texts (the row's
    // last text), else it is a blank.
    EXPECT_EQ(TQRRTFExportFilter::EscapeText(QStringLiteral("d\te"), true), QByteArray("d\\tab e"));
    EXPECT_EQ(TQRRTFExportFilter::EscapeText(QStringLiteral("a\r\nb\nc\rd\te\x01\x7F")),
              QByteArray("a\\line b\\line c\\line d e"));
    EXPECT_EQ(TQRRTFExportFilter::ColourCode(0), QString());
    EXPECT_EQ(TQRRTFExportFilter::ColourCode(0xC0C0C0), QStringLiteral("\\cf8 "));
    EXPECT_EQ(TQRRTFExportFilter::ColourCode(0x123456), QString());
}

TEST(ExportRtf, KnownTableKeepsItsTextInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.rtf");
    KnownTable table;
    TestHost host;
    {
        TQRRTFExportFilter f(path);
        f.HostReport = &host;
        drive(f, table.pages);
    }
    const QByteArray bytes = readAll(path);
    for (char c : bytes)
        ASSERT_LT(static_cast<unsigned char>(c), 128) << "only 7-bit bytes in the file";
    QStringList runs;
    for (const QByteArray &line : rtfLines(path))
        if (line.startsWith("{\\plain"))
            runs << readRunText(line).mid(1); // text after the first tab
    ASSERT_EQ(runs.size(), 18);
    int k = 0;
    for (int page = 0; page < 3; ++page) {
        EXPECT_EQ(runs[page * 6], table.header.join(QLatin1Char('\t')));
        for (int r = 1; r <= 5; ++r, ++k) {
            QStringList cells = table.rows[k];
            cells.removeAll(QString());
            EXPECT_EQ(runs[page * 6 + r], cells.join(QLatin1Char('\t')));
        }
    }
}

TEST(ExportRtf, TextLeftOfTheMarginMovesTheMarginAndTabStopsStayPositive)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.rtf");
    TestHost host; // left margin 10 mm = 567 twips
    ExportFont white;
    white.Color = 0xFFFFFF; // stood on a dark band the document cannot carry
    {
        TQRRTFExportFilter f(path);
        f.HostReport = &host;
        drive(f, {{{94, 200, QStringLiteral("Группа")}, {300, 200, "1"}},
                  {{100, 200, QStringLiteral("ВСЕГО: 129 137,16"), 0, white}}});
    }
    const QList<QByteArray> lines = rtfLines(path);
    // 9.4 mm gave a tab stop at -14: the margin moves left so that the first stop is
    // at 20 twips (a stop at 0 is passed over by the line's first tab).
    EXPECT_TRUE(lines[0].contains("\\margl533\\margr567")) << lines[0].toStdString();
    EXPECT_EQ(lines[3], "\\pard\\plain\\slmult0\\sl-230\\sb567\\fs20\\tql\\tx20\\tql\\tx1188");
    ASSERT_EQ(lines.size(), 3 + 2 + 1 + 2 + 1);
    EXPECT_EQ(lines[5], "{\\fs1\\par}");
    EXPECT_EQ(lines[6], "\\pard\\plain\\pagebb\\slmult0\\sl-230\\sb567\\fs20\\tql\\tx54");
    // White text is written in the default colour: no colour reference.
    EXPECT_FALSE(lines[7].contains("\\cf")) << lines[7].toStdString();
    EXPECT_EQ(readRunText(lines[7]), QStringLiteral("\tВСЕГО: 129 137,16"));
    for (const QByteArray &line : lines) {
        EXPECT_FALSE(line.contains("\\tx-")) << line.toStdString();
        EXPECT_FALSE(QRegularExpression("\\\\tx[0-9]([^0-9]|$)").match(QString::fromLatin1(line)).hasMatch())
            << line.toStdString();
    }
}

TEST(ExportRtf, AFontNameCannotBreakOutOfItsTableEntry)
{
    // Face names come from the pages: markup in them stays text of the one entry.
    QTemporaryDir dir;
    const QString path = dir.filePath("t.rtf");
    ExportFont odd;
    odd.Name = QStringLiteral("Odd;}{\\b Face\r\n");
    {
        TQRRTFExportFilter f(path);
        drive(f, {{{100, 200, "x", 0, odd}}});
    }
    const QList<QByteArray> lines = rtfLines(path);
    const QByteArray entry = "\\fcharset204 Odd \\}\\{\\\\b Face;}";
    EXPECT_TRUE(lines[0].contains(entry)) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(entry + "}"));
}
