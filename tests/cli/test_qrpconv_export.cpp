/*
 * Runs the qrpconv export command as a child process and checks what it writes, byte for byte or
 * through outside readers (poppler, openpyxl). Test reports are built in memory: writeReport draws
 * three A4 pages of a two-row, two-column table onto EmfCanvas, adds them in order to a
 * TQRPageList backed by a TQRStream, then calls Finish and SaveToFile. Some tests patch the saved
 * bytes or a page's bytes afterwards to break them. The qrpconv helper puts "export" in front of
 * the given arguments, so each test passes only the export options, the inputs and OUT.
 */
#include "ProgramRun.h"
#include "SymbolFacesReport.h"
#include "TestUtil.h"

#include "document/TQRPageList.h"
#include "document/TQRStream.h"
#include "export/ExportFormats.h"
#include "metafile/Canvas.h"
#include "metafile/MetafileRecords.h"
#include "platform/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using ConvRun = ProgramRun;

// Each run uses the offscreen platform, so no display is needed. The static QTemporaryDir is made
// on the first call and kept for the whole test program, so every run gets the same runtime
// folder, and that folder exists. A run that takes longer than 30 s is cut off by runProgram.
ConvRun qrpconv(const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    static QTemporaryDir runtime;
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    return runProgram(QStringLiteral(QRP_BIN_DIR "/qrpconv"), QStringList{"export"} + args, env, 30000);
}

// A report file of three A4 pages, each with a two-column table of two rows.
void writeReport(const QString &path)
{
    TQRPageList store;
    store.SetStream(new TQRStream(100000));
    for (int page = 1; page <= 3; ++page) {
        // 794 by 1123 is A4 at 96 per inch: 210 mm / 25.4 * 96 ≈ 793.7 and 297 mm / 25.4 * 96 ≈
        // 1122.5, rounded up.
        EmfCanvas c(794, 1123);
        CanvasBrush clear;
        clear.style = CanvasBrushStyle::Clear;
        c.setBrush(clear);
        CanvasFont f;
        // 204 is the Windows Cyrillic charset (RUSSIAN_CHARSET), which matches the Cyrillic text
        // and the cp1251 decoding used in the checks below.
        f.charset = 204;
        c.setFont(f);
        for (int r = 0; r < 2; ++r) {
            // The rows sit at y 100 and 120. The embedded quotes test the quote doubling in CSV
            // and &quot; in HTML.
            c.textOut(60, 100 + 20 * r, QStringLiteral("Стр%1 \"р%2\"").arg(page).arg(r));
            // The right column is right-aligned at x 400 and holds page*10+row. For example, page
            // 2, row 1 gives "21".
            c.textOut(400, 100 + 20 * r, QString::number(page * 10 + r), TextAlign::Right);
        }
        // The pages are added in loop order, so the report's page numbers 1 to 3 follow the page
        // variable.
        store.AddPage(c.finish());
    }
    // Finish runs only after every page has been added, and before the file is saved.
    store.Finish();
    store.SaveToFile(path);
}
} // namespace

TEST(QrpconvExport, WritesEachFormatThroughTheRun)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("report.qrp");
    writeReport(report);

    ConvRun r = qrpconv({"--format", "csv", report, dir.filePath("out.csv")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // No --encoding was given, so the file is decoded as cp1251. Every cell is quoted, inner
    // quotes are doubled, each line ends in CRLF, and the rows follow page order.
    EXPECT_EQ(cp1251::decode(testutil::readFile(dir.filePath("out.csv"))),
              QStringLiteral("\"Стр1 \"\"р0\"\"\",\"10\"\r\n\"Стр1 \"\"р1\"\"\",\"11\"\r\n"
                             "\"Стр2 \"\"р0\"\"\",\"20\"\r\n\"Стр2 \"\"р1\"\"\",\"21\"\r\n"
                             "\"Стр3 \"\"р0\"\"\",\"30\"\r\n\"Стр3 \"\"р1\"\"\",\"31\"\r\n"));

    // The "--format=html" spelling is accepted as well as "--format html".
    r = qrpconv({"--format=html", report, dir.filePath("out.htm")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString html = cp1251::decode(testutil::readFile(dir.filePath("out.htm")));
    // The page starts with the windows-1251 META line and one empty table, then the first row's
    // table. The number cell carries NOWRAP.
    EXPECT_TRUE(html.startsWith(QStringLiteral(
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\">\r\n"
        "<TABLE WIDTH=100% CELLPADDING=2 BORDER=0></TABLE>"
        "<TABLE WIDTH=100% CELLPADDING=2 BORDER=0><TR><TD>Стр1 &quot;р0&quot;</TD><TD NOWRAP>10</TD></TR>")))
        << html.toStdString();
    // There are 6 rows: 3 pages times 2 rows.
    EXPECT_EQ(html.count(QStringLiteral("<TR>")), 6);

    // Metafiles: one per page, named after OUT; OUT itself is not written.
    r = qrpconv({"--format", "emf", report, dir.filePath("pages.emf")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Matching "pages*" shows both the three-digit page files and that pages.emf itself is absent.
    const QStringList pages = QDir(dir.path()).entryList(QStringList{"pages*"}, QDir::Files);
    EXPECT_EQ(pages, (QStringList{"pages001.emf", "pages002.emf", "pages003.emf"}));
}

TEST(QrpconvExport, SeveralInputsGoToAFolderAndFailuresAreReported)
{
    QTemporaryDir dir;
    writeReport(dir.filePath("a.qrp"));
    writeReport(dir.filePath("b.qrp"));
    // The missing input fails on its own. The last argument is a folder, and each good input is
    // written there under its base name with the .txt suffix.
    ConvRun r = qrpconv({"--format", "txt", dir.filePath("a.qrp"), dir.filePath("missing.qrp"),
                         dir.filePath("b.qrp"), dir.filePath("out")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("missing.qrp"))) << r.err.toStdString();
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::Files), (QStringList{"a.txt", "b.txt"}));
    const QString text = cp1251::decode(testutil::readFile(dir.filePath("out/b.txt")));
    // One CRLF per table row: 3 pages times 2 rows.
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), 6);
    // 158.75 / 35.28 * 1.7 rounds to column 8: seven blanks before the text
    EXPECT_TRUE(text.startsWith(QString(7, QLatin1Char(' ')) + QStringLiteral("Стр1"))) << text.toStdString();

    // Exit code 2 marks usage errors. Here the format is unknown; the next three give an
    // unsupported encoding, no --format, and no OUT.
    EXPECT_EQ(qrpconv({"--format", "ps", dir.filePath("a.qrp"), dir.filePath("x")}).code, 2);
    EXPECT_EQ(
        qrpconv({"--format", "csv", "--encoding", "koi8-r", dir.filePath("a.qrp"), dir.filePath("x")}).code,
        2);
    EXPECT_EQ(qrpconv({dir.filePath("a.qrp"), dir.filePath("x")}).code, 2);
    EXPECT_EQ(qrpconv({"--format", "csv", dir.filePath("a.qrp")}).code, 2);
}

namespace
{
// The exit code is not checked. A tool that fails gives empty or partial output, and the contains
// checks below then fail on it.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

TEST(QrpconvExport, PdfAndUtf8Encodings)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("report.qrp");
    writeReport(report);

    // The PDF is exported before pdfinfo is looked for, so the export itself is tested even where
    // poppler-utils is missing.
    ConvRun r = qrpconv({"--format", "pdf", report, dir.filePath("out.pdf")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "poppler-utils not installed";
    const QString info = run(QStringLiteral("pdfinfo"), {dir.filePath("out.pdf")});
    // The title is the report's base name.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+report\\n"))))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Creator:\\s+qrpview\\n"))))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n")))) << info.toStdString();
    // 595 x 842 points is A4 (210 mm and 297 mm at 72 points per inch).
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+595 x 842 pts"))))
        << info.toStdString();
    // Selectable text, not pictures of it.
    const QString text = run(QStringLiteral("pdftotext"), {dir.filePath("out.pdf"), QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Стр2 \"р1\""))) << text.toStdString();

    r = qrpconv({"--format", "csv", "--encoding", "utf-8", report, dir.filePath("u.csv")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray csv = testutil::readFile(dir.filePath("u.csv"));
    // The UTF-8 CSV starts with the byte order mark EF BB BF, followed by the same first row as
    // the cp1251 file.
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF\"Стр1 \"\"р0\"\"\",\"10\"\r\n")) << csv.toStdString();
    // The encoding name is taken in any case, and in the "=" form.
    r = qrpconv({"--format=html", "--encoding=UTF-8", report, dir.filePath("u.htm")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray html = testutil::readFile(dir.filePath("u.htm"));
    EXPECT_TRUE(html.startsWith("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">"));
    EXPECT_TRUE(html.contains("Стр3 &quot;р1&quot;"));
    r = qrpconv({"--format", "txt", "--encoding", "cp1251", report, dir.filePath("c.txt")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(cp1251::decode(testutil::readFile(dir.filePath("c.txt"))).contains(QStringLiteral("Стр3")));
}

TEST(QrpconvExport, NeverWritesOverTheReportAndAFolderDotIsNoExtension)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("report.qrp");
    writeReport(report);
    const QByteArray before = testutil::readFile(report);
    // OUT is tried as three names for the report: its own path, a symbolic link to it, and a hard
    // link to it.
    ASSERT_TRUE(QFile::link(report, dir.filePath("link.csv")));
    // POSIX link returns 0 on success. Both names then share the report's inode.
    ASSERT_EQ(::link(QFile::encodeName(report).constData(),
                     QFile::encodeName(dir.filePath("hard.csv")).constData()),
              0);
    for (const QString &out : {report, dir.filePath("link.csv"), dir.filePath("hard.csv")}) {
        const ConvRun r = qrpconv({"--format", "csv", report, out});
        // Each attempt must fail with code 1, write a message, and leave the report's bytes
        // unchanged.
        EXPECT_EQ(r.code, 1) << out.toStdString();
        EXPECT_FALSE(r.err.isEmpty());
        EXPECT_EQ(testutil::readFile(report), before) << out.toStdString();
    }
    // The metafile pages of "pages.wmf" would include the report named pages002.wmf.
    QFile::copy(report, dir.filePath("pages002.wmf"));
    EXPECT_EQ(qrpconv({"--format", "wmf", dir.filePath("pages002.wmf"), dir.filePath("pages.wmf")}).code, 1);
    EXPECT_EQ(testutil::readFile(dir.filePath("pages002.wmf")), before);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("pages001.wmf"))); // refused before writing anything

    QDir(dir.path()).mkpath("out.d");
    // A dot in the folder name is no extension: the pages go into the folder.
    EXPECT_EQ(qrpconv({"--format", "wmf", report, dir.filePath("out.d/report")}).code, 0);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("out.d/report003.wmf")));
    // If the dot in "out.d" were read as the start of a suffix, the base would be "out" and the
    // pages would land as out001.wmf and so on in the parent folder.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out001.wmf")));
}

TEST(QrpconvExport, UnreadablePagesWriteTheRestAndFail)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("report.qrp");
    writeReport(report);
    QByteArray bytes = testutil::readFile(report);
    // Break the second page's metafile signature.
    const qsizetype first = bytes.indexOf(" EMF");
    const qsizetype second = bytes.indexOf(" EMF", first + 4);
    ASSERT_GT(second, first);
    // Four bytes are replaced by four, so the stream keeps its length and every offset after the
    // patch stays the same.
    bytes.replace(second, 4, "XXXX");
    testutil::writeFile(report, bytes);
    for (const char *format : {"csv", "wmf", "pdf"}) {
        const QString out = dir.filePath(QStringLiteral("out.") + format);
        const ConvRun r = qrpconv({"--format", format, report, out});
        EXPECT_EQ(r.code, 1) << format;
        // "(2)" in the message names the unreadable page.
        EXPECT_TRUE(r.err.contains(QStringLiteral("(2)"))) << format << r.err.toStdString();
    }
    // The pages after the broken one are still exported. Page files keep their report page
    // numbers, so out003.wmf exists while out002.wmf does not.
    EXPECT_TRUE(cp1251::decode(testutil::readFile(dir.filePath("out.csv"))).contains(QStringLiteral("Стр3")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("out003.wmf")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out002.wmf")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("out.pdf")));
}

// Text in the dingbat faces (Wingdings, Wingdings 2 and 3, Webdings, MT Extra) comes out as
// the characters its codes stand for, in every format that carries text, whether or not the
// machine has a face that draws those codes.
TEST(QrpconvExport, DingbatFacesComeOutAsTheCharactersTheirCodesStandFor)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("dingbats.qrp");
    writeSymbolFacesReport(report);
    // For each face's line, checks that its expected text appears. Then checks that no character
    // is left in U+F000 to U+F0FF.
    const auto hasEveryLine = [](const QString &text, const char *format) {
        for (const SymbolFaceLine &l : symbolFaceLines()) {
            SCOPED_TRACE(testing::Message() << format << ": " << l.face);
            EXPECT_TRUE(text.contains(l.text)) << text.toStdString();
        }
        for (const QChar c : text)
            EXPECT_FALSE(c.unicode() >= 0xF000 && c.unicode() <= 0xF0FF)
                << format << ": U+" << std::hex << int(c.unicode()) << " left as the face's code";
    };

    ConvRun r = qrpconv({"--format", "txt", "--encoding", "utf-8", report, dir.filePath("d.txt")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    hasEveryLine(QString::fromUtf8(testutil::readFile(dir.filePath("d.txt"))), "txt");

    r = qrpconv({"--format", "html", "--encoding", "utf-8", report, dir.filePath("d.htm")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    hasEveryLine(QString::fromUtf8(testutil::readFile(dir.filePath("d.htm"))), "html");

    // RTF carries each UTF-16 unit as \uN.
    r = qrpconv({"--format", "rtf", report, dir.filePath("d.rtf")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray rtf = testutil::readFile(dir.filePath("d.rtf"));
    for (const SymbolFaceLine &l : symbolFaceLines()) {
        QByteArray units;
        for (const QChar c : l.text)
            units += "\\u" + QByteArray::number(qint16(c.unicode())) + '?';
        EXPECT_TRUE(rtf.contains(units)) << l.face << ": " << units.toStdString();
    }

    // The workbook, as openpyxl reads it.
    r = qrpconv({"--format", "xlsx", report, dir.filePath("d.xlsx")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QProcess py;
    // The script prints every non-empty cell of every sheet, one per line. It writes UTF-8 bytes
    // itself, so the locale's stdout encoding plays no part.
    py.start("/usr/bin/python3",
             {"-c",
              "import sys, openpyxl\n"
              "wb = openpyxl.load_workbook(sys.argv[1])\n"
              "sys.stdout.buffer.write('\\n'.join(str(c.value) for ws in wb.worksheets for row in "
              "ws.iter_rows() for c in row if c.value is not None).encode('utf-8'))\n",
              dir.filePath("d.xlsx")});
    ASSERT_TRUE(py.waitForFinished(60000));
    // The test is skipped only when the module is missing. Any other failure reaches the assertion
    // below.
    if (py.exitCode() != 0 && py.readAllStandardError().contains("No module named"))
        GTEST_SKIP() << "openpyxl not installed";
    ASSERT_EQ(py.exitCode(), 0);
    hasEveryLine(QString::fromUtf8(py.readAllStandardOutput()), "xlsx");
}

namespace
{
// The word as a whole word of text (html in "htm" is not).
bool names(const QString &text, const QString &word)
{
    // The word must be bounded by a string end or by something that is not a lowercase letter. For
    // example, "htm" inside "html" fails because an 'l' follows it.
    return text.contains(QRegularExpression(QStringLiteral("(^|[^a-z])%1([^a-z]|$)").arg(word)));
}
QString lineWith(const QString &text, const QString &start)
{
    // Returns the first line whose trimmed text begins with start, untrimmed. If no line matches,
    // it returns an empty string, and the names checks on that string then fail.
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (line.trimmed().startsWith(start))
            return line;
    return QString();
}
} // namespace

// Every row of the format table is an export a script can ask for by its name (any
// case), in the suffix the table gives, listed in the help, the usage, the manual page
// and the shell completion; the options that apply to some formats name those.
TEST(QrpconvExport, EveryFormatOfTheTableIsReachableAndListed)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("report.qrp");
    writeReport(report);
    const ConvRun help = qrpconv({"--help"});
    ASSERT_EQ(help.code, 0);
    // "export" with nothing after it is a usage error, and its stderr carries the usage text.
    const QString usage = qrpconv({}).err; // a usage error shows the usage too
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // This run does not go through the qrpconv helper, so there is no "export" in front: it is the
    // program's top-level help.
    const ProgramRun overview = runProgram(QStringLiteral(QRP_BIN_DIR "/qrpconv"), {"--help"}, env, 30000);
    const QString manual = QString::fromUtf8(testutil::readFile(QRP_SOURCE_DIR "/dist/man/qrpconv.1"));
    const QString completion =
        QString::fromUtf8(testutil::readFile(QRP_SOURCE_DIR "/dist/qrpconv.bash-completion"));
    const QString formatOption = lineWith(help.out, "-f, --format");
    const QString description = help.out.left(help.out.indexOf("Options:"));
    // This fails because pdf does not take the table layout. The first line of its stderr lists
    // the formats that do, and that list is checked against tableFilterClass for each format
    // below.
    const QString layoutTable =
        qrpconv({"--format", "pdf", "--layout", "table", report, "x"}).err.section('\n', 0, 0);
    const QString encodingHelp = lineWith(help.out, "-e, --encoding");
    ASSERT_TRUE(layoutTable.contains("--layout table applies to")) << layoutTable.toStdString();

    QStringList all;
    for (const ExportFormat &f : exportFormats()) {
        SCOPED_TRACE(f.name.toStdString());
        all << f.name;
        const QString out = dir.filePath(QStringLiteral("out-%1.%2").arg(f.name, f.suffix));
        // The upper-case name checks that format names are taken in any case.
        const ConvRun r = qrpconv({"--format", f.name.toUpper(), report, out});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QStringList written =
            QDir(dir.path()).entryList(QStringList{QStringLiteral("out-%1*").arg(f.name)}, QDir::Files);
        QStringList expected{QFileInfo(out).fileName()};
        // A per-page format writes out-NAME001.SUFFIX to out-NAME003.SUFFIX instead of OUT itself.
        // Any other format writes exactly OUT.
        if (f.perPage) {
            expected.clear();
            for (const char *page : {"001", "002", "003"})
                expected << "out-" + f.name + page + '.' + f.suffix;
        }
        EXPECT_EQ(written, expected);
        for (const QString &name : written)
            EXPECT_GT(QFileInfo(dir.filePath(name)).size(), 0) << name.toStdString();

        const ConvRun table = qrpconv({"--format", f.name, "--layout", "table", report,
                                       dir.filePath(QStringLiteral("table-%1.%2").arg(f.name, f.suffix))});
        // The table layout succeeds only for formats with a table filter. All the others give a
        // usage error, code 2.
        EXPECT_EQ(table.code, f.tableFilterClass ? 0 : 2) << table.err.toStdString();
        EXPECT_EQ(names(layoutTable, f.name), f.tableFilterClass != nullptr);
        // The encoding option's help line names a format exactly when its filter has a text
        // encoding.
        EXPECT_EQ(names(encodingHelp, f.name), f.filterClass(QString())->HasTextEncoding());

        EXPECT_TRUE(names(formatOption, f.name)) << formatOption.toStdString();
        EXPECT_TRUE(names(description, f.name)) << description.toStdString();
        if (!f.help.isEmpty()) {
            EXPECT_TRUE(description.contains(f.help.left(20))) << description.toStdString();
        }
    }
    const QString synopsis = QStringLiteral("export --format %1 ").arg(all.join('|'));
    EXPECT_TRUE(overview.out.contains(synopsis)) << overview.out.toStdString();
    EXPECT_TRUE(usage.contains(synopsis)) << usage.toStdString();
    // For the names csv, html and pdf, this gives "csv, html" + " or " + "pdf" + ".", which is
    // "csv, html or pdf.".
    const QString listed = all.mid(0, all.size() - 1).join(", ") + " or " + all.last() + '.';
    EXPECT_TRUE(formatOption.endsWith(listed)) << formatOption.toStdString();
    EXPECT_TRUE(manual.contains("FORMAT is " + listed));
    // The completion offers the names space-separated, in table order.
    EXPECT_TRUE(completion.contains(QStringLiteral("compgen -W \"%1\"").arg(all.join(' '))));
}

// A page with a record too short for its fields: the metafile export leaves the record out
// as drawing does, and says so on stderr for that page (the file is still written).
TEST(QrpconvExport, MetafileExportTellsWhatItLeftOut)
{
    QTemporaryDir dir;
    TQRPageList store;
    store.SetStream(new TQRStream(100000));
    for (int page = 1; page <= 2; ++page) {
        EmfCanvas c(794, 1123);
        c.textOut(60, 100, QStringLiteral("page %1").arg(page));
        // Page 2 gets a broken record; page 1 is left whole, so only page 2 should be reported.
        QByteArray b = c.finish().bytes();
        if (page == 2) {
            // A RECTANGLE of 8 bytes (its box missing) before the EOF record (20 bytes).
            QByteArray shortRecord(8, '\0');
            qToLittleEndian<quint32>(emf::EMR_RECTANGLE, shortRecord.data());
            qToLittleEndian<quint32>(8, shortRecord.data() + 4);
            // The short record is inserted just before the final EOF record, so EOF stays last.
            b.insert(b.size() - 20, shortRecord);
            // The EMF header keeps the total byte count at offset 48 and the record count at
            // offset 52. Both are raised, by 8 bytes and by one record, so the header still
            // matches the patched page.
            qToLittleEndian<quint32>(quint32(b.size()), b.data() + 48);
            qToLittleEndian<quint32>(qFromLittleEndian<quint32>(b.constData() + 52) + 1, b.data() + 52);
        }
        store.AddPage(Metafile::fromBytes(b));
    }
    store.Finish();
    const QString report = dir.filePath("short.qrp");
    store.SaveToFile(report);

    const ConvRun r = qrpconv({"--format", "wmf", report, dir.filePath("out.wmf")});
    // Leaving out the record does not fail the run. The exit code stays 0 and page 2 is still
    // written.
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("out002.wmf")));
    const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << r.err.toStdString();
    // There is exactly one message, prefixed with the report's path and the page number.
    EXPECT_TRUE(lines[0].startsWith("qrpconv: " + report + ": page 2: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("too short")) << lines[0].toStdString();
    // The EMF pages are the report's own bytes: nothing to tell.
    const ConvRun e = qrpconv({"--format", "emf", report, dir.filePath("out.emf")});
    EXPECT_EQ(e.code, 0);
    EXPECT_TRUE(e.err.isEmpty()) << e.err.toStdString();
}
