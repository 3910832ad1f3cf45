/*
 * Wraps QCommandLineParser for the subcommands: each command builds a CommandLine with its name
 * and synopsis, adds its options, calls parse, and then reads values and positional words through
 * this class. Before parsing, words that are negative numbers are prefixed with a noncharacter so
 * Qt takes them as plain words, and values() and positional() strip that mark again, so callers
 * must read through them rather than the parser. parse maps every failure to a usage error with
 * exit 2, choosing a message per option when a value is missing, and treats --help as a stop with
 * exit 0. parseJobs and parsePageRange check the common --jobs and --pages values shared by
 * several commands.
 */
#include "CommandLine.h"
#include "Commands.h"

#include <QRegularExpression>
#include <QTextStream>
#include <QThread>

CommandLine::CommandLine(const QString &command, const QString &synopsis, const QString &description)
    : m_command(command), m_synopsis(synopsis)
{
    // Compacted mode reads "-abc" as single-letter options; options after positional words are
    // still options, so "trace FILE 3 --dpi 300" works.
    m_parser.setApplicationDescription(description);
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    m_parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // Every command gets -h/--help; parse checks it once parsing succeeds.
    m_parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                          QStringLiteral("Show this help.")));
}

// The missing-value message is stored under each alias, so it is found whether the user typed "-s"
// or "--size".
void CommandLine::addValueOption(const QStringList &names, const QString &valueName, const QString &help,
                                 const QString &missingValue)
{
    m_parser.addOption(QCommandLineOption(names, help, valueName));
    for (const QString &n : names)
        m_missingValue.insert(n, missingValue);
}

void CommandLine::addFlag(const QStringList &names, const QString &help)
{
    m_parser.addOption(QCommandLineOption(names, help));
}

QString CommandLine::helpText() const
{
    // Qt's text starts with "Usage: <program> [options]"; ours names the command.
    QString text = m_parser.helpText();
    const int eol = text.indexOf(QLatin1Char('\n'));
    // Replaces Qt's first line with one naming the command, e.g. "Usage: qrpconv trace FILE PAGE
    // [--dpi N]", and keeps the rest of Qt's text from its first newline on.
    return QStringLiteral("Usage: qrpconv %1 %2").arg(m_command, m_synopsis) + text.mid(eol);
}

namespace
{
// A negative number ("text F -1") is a word, never an option: Qt's parser would call
// it unknown (exit 2) where "1x" is a bad page (exit 1). It passes the parser marked.
const QChar kNumberMark(0xFDD0); // a noncharacter: in no file name or text typed
// Matches "-12" but not "-1x", "--5" or "-": only a dash followed by digits only.
bool isNegativeNumber(const QString &word)
{
    static const QRegularExpression re(QStringLiteral("^-\\d+$"));
    return re.match(word).hasMatch();
}
} // namespace

// Removes the mark from one word; a word without it comes back as it was.
QString CommandLine::unmarked(const QString &word)
{
    return word.startsWith(kNumberMark) ? word.mid(1) : word;
}

QStringList CommandLine::values(const QString &name) const
{
    QStringList out;
    for (const QString &v : m_parser.values(name))
        out << unmarked(v);
    return out;
}

QStringList CommandLine::positional() const
{
    QStringList words = m_parser.positionalArguments();
    for (QString &w : words)
        w = unmarked(w);
    return words;
}

// The order matters: marking must come before Qt sees the words, and the help check only after a
// successful parse.
bool CommandLine::parse(const QStringList &argsIn, int *exitCode)
{
    QStringList args = argsIn;
    for (QString &w : args)
        if (isNegativeNumber(w))
            w.prepend(kNumberMark);
    // Qt's parser takes the first element as the program name, so one is put in front of the
    // command's own words.
    if (!m_parser.parse(QStringList{QStringLiteral("qrpconv")} + args)) {
        const QStringList unknown = m_parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            // One-letter names get a single dash and longer ones two: "x" shows as "-x", "foo" as
            // "--foo".
            const QString &name = unknown.first();
            *exitCode = usageError(
                QStringLiteral("%1: unknown option %2")
                    .arg(m_command, (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name));
            return false;
        }
        // A value option can only lack its value as the last word.
        QString last = args.isEmpty() ? QString() : args.last();
        while (last.startsWith(QLatin1Char('-')))
            last.remove(0, 1);
        const QString text = m_missingValue.value(last);
        *exitCode =
            usageError(text.isEmpty() ? m_command + QStringLiteral(": ") + m_parser.errorText() : text);
        return false;
    }
    // Help goes to stdout with exit 0, but parse still returns false so the command does no work.
    if (m_parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << helpText();
        *exitCode = 0;
        return false;
    }
    return true;
}

// Without --jobs the count is the machine's thread count, held to at least 1; with it, a
// non-number or a value outside 1 to 256 returns false, and *jobs then holds the rejected value.
bool parseJobs(const CommandLine &cl, int *jobs)
{
    *jobs = std::max(1, QThread::idealThreadCount());
    if (!cl.isSet(QStringLiteral("jobs")))
        return true;
    bool ok = false;
    *jobs = cl.value(QStringLiteral("jobs")).toInt(&ok);
    return ok && *jobs >= 1 && *jobs <= 256;
}

// "3" gives 3 to 3 and "2-5" gives 2 to 5; "5-2" passes with first above last, while "0", "0-4"
// and "-3" fail. Nine digits at most keeps toInt within int range.
bool parsePageRange(const QString &text, int *first, int *last)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{1,9})(?:-(\\d{1,9}))?$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    *first = m.captured(1).toInt();
    *last = m.captured(2).isEmpty() ? *first : m.captured(2).toInt();
    return *first >= 1 && *last >= 1;
}
