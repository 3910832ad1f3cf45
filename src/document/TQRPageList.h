#pragma once
#include "metafile/Metafile.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <mutex>

class TQRStream;
class TQRCompress;

// Every finished page of one report as records in a single stream whose content
// is, byte for byte, the report file:
//   header (128 bytes): u16 3, u16 305, -, i32 page count at 8, -, double time
//   stamp at 16, byte compression flag at 25, zeros;
//   records from 128, back to back: i32 page number, i32 next-record offset,
//   [i32 expanded length L when compressed], page data, i32 record-start offset.
// No page index is kept: records are found by walking the chain from the
// current position, with shortcuts to the first and the last record, so memory
// does not depend on the page count.
//
// Damaged files: loading checks size, page count, the first and the last record
// (constant work); each record is checked as the chain is walked (page numbers
// in sequence, offsets inside the file and strictly moving in the walking
// direction, both links of a record agreeing). Faults throw EDamagedFile naming
// the file and the fault; after one the next search starts again from the first
// or last record, so the intact pages still read.
//
// Ownership of Stream: the document sets a spill stream for a generation run and,
// when it drops its pages, frees that stream itself and sets Stream to none.
// LoadFromFile frees a stream that is still set and opens its own, which the
// document then takes over in the same way. A page list destroyed while Stream
// is still set frees it. SetStream never frees the stream it replaces.
class TQRPageList
{
public:
    static constexpr qint64 HeaderSize = 128;

    TQRPageList();
    ~TQRPageList();

    TQRPageList(const TQRPageList &) = delete;
    TQRPageList &operator=(const TQRPageList &) = delete;

    // PageTotal becomes 0; the stream is left alone.
    void Clear();
    void EnterLock() { m_lock.lock(); }
    void LeaveLock() { m_lock.unlock(); }

    // Appends the page as a new record (the caller keeps the metafile). A record
    // that cannot be written completely is taken back before the error passes on.
    void AddPage(const Metafile &page);
    // Page n (1-based) as a new metafile owned by the caller; none when n is not
    // a page of the store. Throws EDamagedFile on damaged data.
    std::unique_ptr<Metafile> GetPage(int n);
    // Writes the header with the final page count.
    void Finish();
    // Opens the file read-only as the store and reads its header. Throws
    // EFOpenError or EDamagedFile; the store then has no stream and no pages.
    // checkRecords false (salvaging a damaged file): the header's page count is not checked
    // against the records, so the pages before a damaged one can still be read.
    void LoadFromFile(const QString &fileName, bool checkRecords = true);
    // Copies the whole store into the file. Throws EFCreateError when it cannot
    // be created, also when it is the file a store of this program reads; a
    // failed save leaves an existing file of that name as it was.
    void SaveToFile(const QString &fileName);

    void SeekToFirstPage();
    void SeekToLastPage();
    void SeekToPage(int n);
    void ReadFileHeader();
    void WriteFileHeader();

    int PageTotal() const { return m_pageTotal; }
    bool Compression() const { return m_compression; }
    void SetCompression(bool on) { m_compression = on; }
    TQRStream *Stream() const { return m_stream; }
    void SetStream(TQRStream *stream);

    // Facts about one page record, for inspection tools. Walks to the record
    // like GetPage and checks it the same way, but expands nothing.
    struct RecordInfo {
        int page = 0;
        qint64 offset = 0;       // record start
        qint64 next = 0;         // next-record offset
        qint64 storedSize = 0;   // page data bytes in the record
        qint64 expandedSize = 0; // page image bytes (= storedSize when uncompressed)
    };
    RecordInfo PageRecord(int n);

    // The name used in messages: the loaded file, the spill file, or a note
    // that the store is in memory.
    QString DisplayName() const;

private:
    struct Record {
        qint64 start = 0;
        qint32 page = 0;
        qint64 next = 0;
    };
    qint64 minRecordSize() const { return m_compression ? 16 : 12; }
    [[noreturn]] void damaged(const QString &fault) const;
    void requireStream() const;
    qint32 readInt32At(qint64 pos, qint64 size, const char *what);
    // Reads and checks the head of the record at start: its page number must be
    // expected, its next offset must lie after it inside the file and the tail
    // of the record must point back at start (checkTail). expected 0: any page.
    Record readRecord(qint64 start, qint64 size, qint32 expected, bool checkTail = true);
    // Start of page n's record, walking from a known record.
    qint64 walkFrom(const Record &from, int n, qint64 size);
    qint64 locate(int n);
    void checkLoaded();

    std::recursive_mutex m_lock;
    TQRCompress *m_coder = nullptr; // only during one AddPage/GetPage
    bool m_compression = false;
    int m_pageTotal = 0;
    TQRStream *m_stream = nullptr;
    bool m_positionKnown = true; // false after a failure inside a page
    bool m_salvaging = false;    // loaded unchecked: a record at the file's end is the last one
};

// The header's time stamp (days since 30 December 1899, the time of day as the fraction) as a
// local date and time; invalid when the value is no date.
QDateTime timeStampDateTime(double stamp);
