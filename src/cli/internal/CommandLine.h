#pragma once
#include <QCommandLineParser>
#include <QHash>
#include <QStringList>

// The options of one qrpconv command, parsed by Qt's parser with the program's
// own messages: --help prints the command's help (exit 0); an unknown option or
// a missing value is a usage error (exit 2).
class CommandLine
{
public:
    // synopsis: what follows "qrpconv COMMAND" in the usage line.
    CommandLine(const QString &command, const QString &synopsis, const QString &description);

    // An option taking a value; missingValue is the usage error when it has none.
    void addValueOption(const QStringList &names, const QString &valueName, const QString &help,
                        const QString &missingValue);
    void addFlag(const QStringList &names, const QString &help);

    // args: the words after the command name. False when the command ends here;
    // *exitCode is then 0 (help shown) or 2 (usage error shown).
    bool parse(const QStringList &args, int *exitCode);

    bool isSet(const QString &name) const { return m_parser.isSet(name); }
    QString value(const QString &name) const { return unmarked(m_parser.value(name)); }
    // Every value of an option given more than once.
    QStringList values(const QString &name) const;
    QStringList positional() const;
    QString helpText() const;

private:
    static QString unmarked(const QString &word);
    QString m_command, m_synopsis;
    QCommandLineParser m_parser;
    QHash<QString, QString> m_missingValue;
};

// --jobs N: 1 to 256; the default is the number of cores.
bool parseJobs(const CommandLine &cl, int *jobs);
// "A" or "A-B", page numbers from 1.
bool parsePageRange(const QString &text, int *first, int *last);
