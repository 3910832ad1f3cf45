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
// Changes land in batches of files, each batch one transaction. A file is kept under its
// real path (links resolved), so one reached by two ways is one entry.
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
    // Set: stop soon, inside a file too (between its pages, and inside a page's drawing);
    // what was read of the file under way is not kept, the batch so far lands.
    std::atomic<bool> *cancel = nullptr;

    int jobs = 1;
    int batchFiles = 200; // files per transaction

    // The report files of each folder (and below) and the files named. Returns false when
    // some input failed (told through onError); the others are indexed. Throws IndexError
    // when the index itself fails (the batch under way is rolled back).
    bool update(IndexStore &store, const QList<QByteArray> &inputs);

    const Progress &progress() const { return m_progress; }

    // What is read of one report file.
    struct FileText {
        bool opened = false;  // false: nothing could be read (errors says why)
        bool complete = true; // every page was read; false: read again next time
        bool cancelled = false;
        qint64 made = 0;    // the report's date (IndexedFile::made)
        QStringList pages;  // the page texts, an unreadable page empty
        QStringList errors; // one line per fault, naming the file (and the pages) once
    };
    static FileText readFile(const QByteArray &path, const std::atomic<bool> *cancel = nullptr);
    // The page texts of a report file; false with the reason when it cannot be read at all.
    // *complete: every page was read (unreadable pages give an empty text and a line in *errors).
    static bool readPages(const QByteArray &path, QStringList *pages, bool *complete, QStringList *errors);
    static bool isReportName(const QByteArray &path);

private:
    struct Work {
        QByteArray path;
        FileStamp stamp;
    };
    struct Done;
    struct Scan {
        QList<Work> present;
        QList<QByteArray> folders, unreadableFolders;
    };
    Scan scan(const QList<QByteArray> &inputs);
    QList<Work> changedFiles(const Scan &scan, const QHash<QByteArray, IndexedFile> &known,
                             QList<QByteArray> *gone);
    void removeGone(IndexStore &store, const QList<QByteArray> &gone);
    void readAndWrite(IndexStore &store, const QList<Work> &toRead);
    void write(IndexStore &store, const Work &w, Done &d);
    void error(const QString &message);
    bool cancelled() const { return cancel && cancel->load(); }

    Progress m_progress;
    bool m_allOk = true;
};
