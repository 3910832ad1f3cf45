#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// One input of a whole-archive command.
struct BatchInput {
    QString path;  // the file to read
    QString stem;  // its output name without suffix, relative to the output folder
    QString clash; // an earlier input whose output would be overwritten by this one's
};

// Files stay as given (a missing one fails later, one line of its own); a folder
// gives its report files (.qrp, .qr), with recursive also those of its
// subfolders, in name order and named by their path below the folder.
QList<BatchInput> collectInputs(const QStringList &paths, bool recursive, const QString &suffix);

// Lines on stderr from any worker, kept apart from the progress line.
class BatchOutput
{
public:
    virtual ~BatchOutput() = default;
    virtual void line(const QString &text) = 0;
};

// True when stderr is a terminal (progress lines go there only then).
bool stderrIsTerminal();

// Runs work(i, out) for each i < count on up to jobs threads; work returns false
// when input i failed (it has reported why). Shows a progress line on stderr when
// stderr is a terminal, counting `unit` ("files"). Returns the number of failed inputs.
int runBatch(int count, int jobs, const std::function<bool(int, BatchOutput &)> &work,
             const QString &unit = QStringLiteral("files"));
