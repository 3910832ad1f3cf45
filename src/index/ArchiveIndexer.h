#pragma once
#include "index/IndexStore.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>

// Brings the index up to date with folders and files of reports: new and changed files
// are read (their pages' text, by the text collector the exports and find use) on `jobs`
// threads, files gone from a folder are dropped, unchanged ones cost a stat each.
// Changes land in batches of files, each batch one transaction.
class ArchiveIndexer
{
public:
    struct Progress {
        int filesToRead = 0, filesRead = 0;
        int filesUnchanged = 0, filesRemoved = 0, failed = 0;
        qint64 pagesRead = 0;
    };
    // Called on the indexing thread.
    std::function<void(const QString &message)> onError;        // a file that cannot be read, one line
    std::function<void(const Progress &)> onProgress;           // after each file read
    std::function<void(const QList<QByteArray> &)> onCommitted; // the files of a batch just landed
    std::atomic<bool> *cancel = nullptr;                        // set: stop after the current batch

    int jobs = 1;
    int batchFiles = 200; // files per transaction

    // The report files of each folder (and below) and the files named. Returns false when
    // some input failed (told through onError); the others are indexed. Throws IndexError
    // when the index itself fails (the batch under way is rolled back).
    bool update(IndexStore &store, const QList<QByteArray> &inputs);

    const Progress &progress() const { return m_progress; }

    // The page texts of a report file; false with the reason when it cannot be read at all.
    // *complete: every page was read (unreadable pages give an empty text and a line in *errors).
    static bool readPages(const QByteArray &path, QStringList *pages, bool *complete, QStringList *errors);
    static bool isReportName(const QByteArray &path);

private:
    Progress m_progress;
};
