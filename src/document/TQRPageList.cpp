/*
 * Stores report pages as a chain of records after a 128-byte header, each record optionally coded
 * with TQRCompress, and finds them again without an index. AddPage builds a whole record in memory
 * and appends it, with AddPageRollback undoing the count and any partial write if it fails.
 * GetPage and PageRecord find a record through locate, which walks the chain from the stream's
 * current position or from the first or last record, checking each record on the way. The stream
 * position is the cursor these calls share; m_positionKnown says whether it may be used as a
 * starting point after a failure.
 */
#include "TQRPageList.h"

#include "TQRCompress.h"
#include "TQRStream.h"
#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "platform/NativePath.h"

#include <QDate>
#include <QDateTime>
#include <QtEndian>
#include <climits>
#include <cmath>

namespace
{
constexpr quint16 kFormatMajor = 3;
constexpr quint16 kFormatMinor = 305;

// Local date and time as days since 30 December 1899, time of day as the fraction.
double timeStampNow()
{
    // Days are counted from the epoch date to today's local date; the fraction is milliseconds
    // since midnight over 86,400,000, so 06:00 adds 0.25.
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 days = QDate(1899, 12, 30).daysTo(now.date());
    return double(days) + double(now.time().msecsSinceStartOfDay()) / 86400000.0;
}

} // namespace

QDateTime timeStampDateTime(double stamp)
{
    // Stamps that are not finite or lie beyond three million days either way give an invalid
    // QDateTime instead of overflowing the day or millisecond arithmetic.
    if (!std::isfinite(stamp) || std::fabs(stamp) > 3.0e6)
        return QDateTime();
    // The whole part counts days and the fraction's magnitude gives the time, also for negative
    // stamps: 1.25 is 31 December 1899 at 06:00, -1.25 is 29 December 1899 at 06:00.
    const double days = std::trunc(stamp);
    // A fraction such as 0.9999999999 rounds to 86,400,000 ms, which the next step turns into
    // midnight of the following day.
    qint64 ms = qint64(std::llround(std::fabs(stamp - days) * 86400000.0));
    QDate date = QDate(1899, 12, 30).addDays(qint64(days));
    if (ms >= 86400000) { // rounded up to the next midnight
        ms -= 86400000;
        date = date.addDays(1);
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

namespace
{

void putI32(QByteArray &b, qint64 at, qint32 v)
{
    // Nothing is appended: the caller must already have sized the array to hold four bytes at the
    // offset.
    qToLittleEndian<qint32>(v, b.data() + at);
}

// Takes back PageTotal and the partly written record when AddPage fails.
struct AddPageRollback {
    int &total;
    TQRStream *stream;
    // Stays -1 until the record's start is known, so a failure while writing the first page's
    // header takes back only the count and truncates nothing.
    qint64 start = -1;
    bool done = false;
    ~AddPageRollback()
    {
        if (done)
            return;
        --total;
        if (start >= 0) {
            // Cuts off whatever part of the record reached the stream and puts the position at the
            // new end.
            stream->Truncate(start);
            stream->SetPosition(stream->Size());
        }
    }
};
} // namespace

TQRPageList::TQRPageList() = default;

TQRPageList::~TQRPageList()
{
    delete m_stream;
}

void TQRPageList::Clear()
{
    // Records already in the stream stay there; only the count is reset.
    m_pageTotal = 0;
}

void TQRPageList::SetStream(TQRStream *stream)
{
    m_stream = stream;
    m_positionKnown = true;
}

QString TQRPageList::DisplayName() const
{
    if (m_stream) {
        if (!m_stream->FileName().isEmpty())
            return m_stream->FileName();
        if (!m_stream->TempFileName().isEmpty())
            return m_stream->TempFileName();
    }
    return QStringLiteral("<memory>");
}

void TQRPageList::damaged(const QString &fault) const
{
    throw EDamagedFile(DisplayName(), fault);
}

void TQRPageList::requireStream() const
{
    if (!m_stream)
        throw EAppError(QStringLiteral("The page store has no stream"));
}

void TQRPageList::WriteFileHeader()
{
    requireStream();
    // The remaining bytes stay zero: format numbers at 0 and 2, page count at 8, time stamp at 16,
    // compression flag at 25.
    QByteArray h(int(HeaderSize), '\0');
    qToLittleEndian<quint16>(kFormatMajor, h.data());
    qToLittleEndian<quint16>(kFormatMinor, h.data() + 2);
    putI32(h, 8, m_pageTotal);
    qToLittleEndian<double>(timeStampNow(), h.data() + 16);
    h[25] = m_compression ? 1 : 0;
    // Writing from offset 0 overwrites the header in place and leaves the position at the first
    // record's start.
    m_stream->SetPosition(0);
    if (m_stream->Write(h.constData(), qint32(h.size())) != h.size())
        throw EFileError(QStringLiteral("Ошибка записи (Write error) %1").arg(DisplayName()));
}

void TQRPageList::ReadFileHeader()
{
    requireStream();
    char h[HeaderSize];
    m_stream->SetPosition(0);
    const qint32 n = m_stream->Read(h, qint32(HeaderSize));
    if (n != HeaderSize)
        damaged(QStringLiteral("the file is shorter than its 128-byte header (%1 bytes)").arg(qMax(n, 0)));
    // Count and flag are taken as they stand; any value but 1 at offset 25 means uncompressed.
    m_pageTotal = qFromLittleEndian<qint32>(h + 8);
    m_compression = h[25] == 1;
}

void TQRPageList::Finish()
{
    // Run after the last page so the header carries the final count; until then it holds the count
    // written with page 1.
    WriteFileHeader();
}

void TQRPageList::AddPage(const Metafile &page)
{
    std::lock_guard g(m_lock);
    requireStream();
    const QByteArray &bytes = page.bytes();
    // The count is raised first so the header of the first page and the record carry the new
    // number; the rollback lowers it again if anything below throws.
    ++m_pageTotal;
    AddPageRollback rollback{m_pageTotal, m_stream};
    if (m_pageTotal == 1)
        WriteFileHeader();
    // Records are always appended at the stream's end, whatever the current position.
    const qint64 start = m_stream->Size();
    rollback.start = start;

    // The record is assembled in memory and written with one call.
    QByteArray rec;
    // The head holds page number and next offset, plus the expanded length when compressed; the
    // coder appends its output after the head in the same array.
    const int headSize = m_compression ? 12 : 8;
    rec.resize(headSize);
    if (m_compression) {
        putI32(rec, 8, qint32(bytes.size()));
        TQRCompress coder(&rec);
        m_coder = &coder;
        coder.Encode(bytes.constData(), bytes.size());
        coder.Finish();
        m_coder = nullptr;
    } else {
        rec.append(bytes);
    }
    rec.resize(rec.size() + 4);
    const qint64 end = start + rec.size();
    // Offsets are stored as signed 32-bit values, so no record may end past INT_MAX.
    if (end > INT_MAX)
        throw EFileError(
            QStringLiteral("Ошибка записи (Write error) %1: the report exceeds 2 GB").arg(DisplayName()));
    // Example: page 1 with 100 uncompressed bytes starts at 128, the record is 8 + 100 + 4 = 112
    // bytes, its next offset is 240 and its tail holds 128.
    putI32(rec, 0, m_pageTotal);
    putI32(rec, 4, qint32(end));
    putI32(rec, rec.size() - 4, qint32(start));

    m_stream->SetPosition(start);
    if (m_stream->Write(rec.constData(), qint32(rec.size())) != rec.size())
        throw EFileError(QStringLiteral("Ошибка записи (Write error) %1").arg(DisplayName()));
    // The rollback is disarmed only after the whole record is written.
    rollback.done = true;
    m_positionKnown = true;
}

qint32 TQRPageList::readInt32At(qint64 pos, qint64 size, const char *what)
{
    // An offset outside the file and a short read are both reported as damage naming the field and
    // its offset.
    if (pos < 0 || pos + 4 > size)
        damaged(
            QStringLiteral("the %1 at offset %2 lies outside the file").arg(QLatin1String(what)).arg(pos));
    char b[4];
    m_stream->SetPosition(pos);
    if (m_stream->Read(b, 4) != 4)
        damaged(QStringLiteral("unexpected end of file reading the %1 at offset %2")
                    .arg(QLatin1String(what))
                    .arg(pos));
    return qFromLittleEndian<qint32>(b);
}

TQRPageList::Record TQRPageList::readRecord(qint64 start, qint64 size, qint32 expected, bool checkTail)
{
    const qint64 minRec = minRecordSize();
    // A record needs at least head and tail; with 12 bytes uncompressed, no record can start after
    // offset 988 in a 1000-byte file.
    if (start < HeaderSize || start > size - minRec)
        damaged(QStringLiteral("a record offset (%1) lies outside the page records").arg(start));
    Record r;
    r.start = start;
    r.page = readInt32At(start, size, "page number");
    if (expected != 0 && r.page != expected)
        damaged(QStringLiteral("page numbers out of sequence: page %1 expected at offset %2, found %3")
                    .arg(expected)
                    .arg(start)
                    .arg(r.page));
    if (r.page < 1 || r.page > m_pageTotal)
        damaged(QStringLiteral("page number %1 at offset %2 is outside 1..%3")
                    .arg(r.page)
                    .arg(start)
                    .arg(m_pageTotal));
    // Only page 1 may sit directly after the header.
    if (start == HeaderSize && r.page != 1)
        damaged(QStringLiteral("the first record holds page %1").arg(r.page));
    r.next = readInt32At(start + 4, size, "next-record offset");
    // The next offset must leave room for a minimal record and stay inside the file, so each
    // forward step strictly raises the offset.
    if (r.next < start + minRec || r.next > size)
        damaged(QStringLiteral("the next-record offset %1 of page %2 (record at %3) %4")
                    .arg(r.next)
                    .arg(r.page)
                    .arg(start)
                    .arg(r.next > size ? QStringLiteral("lies beyond the end of the file")
                                       : QStringLiteral("points backwards")));
    // A record ending at the file's end must be the last page, except when salvaging, where the
    // header's count may exceed the records that survive.
    if (r.next == size && r.page != m_pageTotal && !m_salvaging)
        damaged(QStringLiteral("the page count %1 does not match the records: the last record holds page %2")
                    .arg(m_pageTotal)
                    .arg(r.page));
    if (r.next != size && r.page == m_pageTotal)
        damaged(QStringLiteral("the page count %1 does not match the records: more records follow page %1")
                    .arg(m_pageTotal));
    if (!checkTail)
        return r;
    // The tail, the record's last four bytes, must point back at its start, as backward walks rely
    // on it.
    const qint32 back = readInt32At(r.next - 4, size, "record-start offset");
    if (back != start)
        damaged(QStringLiteral("the record-start offset %1 of page %2 does not point at its record (%3)")
                    .arg(back)
                    .arg(r.page)
                    .arg(start));
    return r;
}

qint64 TQRPageList::walkFrom(const Record &from, int n, qint64 size)
{
    // Offsets move strictly in the walking direction and page numbers by one,
    // so a walk ends after at most PageTotal records.
    Record r = from;
    while (r.page != n) {
        if (r.page < n) {
            // The tail of a record passed over is not read: the walk stays one
            // small read per record, and the target record is checked in full.
            r = readRecord(r.next, size, r.page + 1, false);
        } else {
            // The four bytes before this record are the previous record's tail; its value must lie
            // between the header and a minimal record before this start, so each backward step
            // strictly lowers the offset.
            const qint64 prev = readInt32At(r.start - 4, size, "record-start offset");
            if (prev < HeaderSize || prev > r.start - minRecordSize())
                damaged(QStringLiteral("the record-start offset %1 before page %2 %3")
                            .arg(prev)
                            .arg(r.page)
                            .arg(prev < HeaderSize ? QStringLiteral("lies outside the page records")
                                                   : QStringLiteral("does not point backwards")));
            const Record p = readRecord(prev, size, r.page - 1);
            // The previous record's forward link must agree with the backward link just followed.
            if (p.next != r.start)
                damaged(QStringLiteral("the records of pages %1 and %2 do not link to each other")
                            .arg(p.page)
                            .arg(r.page));
            r = p;
        }
    }
    return r.start;
}

qint64 TQRPageList::locate(int n)
{
    const qint64 size = m_stream->Size();
    // The first record starts where the header ends and the last record's start is in the file's
    // final four bytes, so these pages need no walk.
    if (n == 1)
        return readRecord(HeaderSize, size, 1).start;
    if (n == m_pageTotal)
        return readRecord(readInt32At(size - 4, size, "last record-start offset"), size, n).start;

    // From the current record (the next one after a GetPage), else from the
    // first or the last record: a fault on one side leaves the other usable.
    const qint64 pos = m_stream->Position();
    QString firstError;
    // Only EDamagedFile moves on to the next starting point; any other exception leaves locate at
    // once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            Record from;
            if (attempt == 0) {
                if (!m_positionKnown)
                    continue;
                // A position at or past the end, as after reading the last page, starts from the
                // last record; otherwise the position must be the start of a record, of any page.
                from = pos >= size
                           ? readRecord(readInt32At(size - 4, size, "last record-start offset"), size, 0)
                           : readRecord(pos, size, 0);
            } else if (attempt == 1) {
                from = readRecord(HeaderSize, size, 1);
            } else {
                from = readRecord(readInt32At(size - 4, size, "last record-start offset"), size, m_pageTotal);
            }
            return walkFrom(from, n, size);
        } catch (const EDamagedFile &e) {
            if (firstError.isEmpty())
                firstError = e.message();
        }
    }
    // Every starting point failed; the message of the first fault met is thrown.
    throw EDamagedFile(firstError);
}

void TQRPageList::SeekToFirstPage()
{
    requireStream();
    // Nothing is read here; the first record is checked when a page is read.
    m_stream->SetPosition(HeaderSize);
}

void TQRPageList::SeekToLastPage()
{
    requireStream();
    const qint64 size = m_stream->Size();
    const qint64 last = readInt32At(size - 4, size, "last record-start offset");
    // Only the offset's range is checked, not the record it points at.
    if (last < HeaderSize || last > size - minRecordSize())
        damaged(QStringLiteral("the last record-start offset %1 lies outside the page records").arg(last));
    m_stream->SetPosition(last);
}

void TQRPageList::SeekToPage(int n)
{
    requireStream();
    // Numbers outside 1..PageTotal are ignored and the position stays as it was.
    if (n < 1 || n > m_pageTotal)
        return;
    try {
        const qint64 start = locate(n);
        m_stream->SetPosition(start);
        m_positionKnown = true;
    } catch (...) {
        // A failed search can leave the position anywhere, so locate must not start from it next
        // time.
        m_positionKnown = false;
        throw;
    }
}

std::unique_ptr<Metafile> TQRPageList::GetPage(int n)
{
    if (n < 1 || n > m_pageTotal)
        return nullptr;
    std::lock_guard g(m_lock);
    if (!m_stream)
        return nullptr;
    try {
        const qint64 size = m_stream->Size();
        // Read again with its tail checked, since a forward walk reads its target without the
        // tail.
        const Record r = readRecord(locate(n), size, n);
        QByteArray bytes;
        if (m_compression) {
            const qint32 len = readInt32At(r.start + 8, size, "expanded length");
            // Code bytes lie between the 12-byte head and the 4-byte tail.
            const qint64 codeSize = r.next - 4 - (r.start + 12);
            if (len < 0)
                damaged(QStringLiteral("page %1: negative expanded length %2").arg(n).arg(len));
            // Every code is at least one bit long.
            if (qint64(len) > codeSize * 8)
                damaged(
                    QStringLiteral("page %1: expanded length %2 is more than its %3 bytes of code can hold")
                        .arg(n)
                        .arg(len)
                        .arg(codeSize));
            QByteArray code(codeSize, Qt::Uninitialized);
            m_stream->SetPosition(r.start + 12);
            if (m_stream->Read(code.data(), qint32(codeSize)) != codeSize)
                damaged(QStringLiteral("page %1: unexpected end of file").arg(n));
            // len was bounded by the code size above: 10 code bytes allow at most 80, so this
            // allocation cannot exceed eight times the record.
            bytes.resize(len);
            TQRCompress coder(code.constData(), codeSize);
            m_coder = &coder;
            const qint64 got = coder.Decode(bytes.data(), len);
            m_coder = nullptr;
            // Decode stops early when the code runs out, which means the record is damaged.
            if (got < len)
                damaged(QStringLiteral("damaged page %1: the compressed data ends after %2 of %3 bytes")
                            .arg(n)
                            .arg(got)
                            .arg(len));
        } else {
            // Uncompressed, the page data lies between the 8-byte head and the 4-byte tail.
            const qint64 dataSize = r.next - 4 - (r.start + 8);
            bytes.resize(dataSize);
            m_stream->SetPosition(r.start + 8);
            if (m_stream->Read(bytes.data(), qint32(dataSize)) != dataSize)
                damaged(QStringLiteral("page %1: unexpected end of file").arg(n));
        }
        const qint64 emfLen = Metafile::emfLength(bytes.constData(), bytes.size());
        // A metafile claiming more bytes than the record holds is damage; a shorter claim passes.
        if (emfLen > bytes.size())
            damaged(QStringLiteral("page %1: the metafile declares %2 bytes but the record holds %3")
                        .arg(n)
                        .arg(emfLen)
                        .arg(bytes.size()));
        std::unique_ptr<Metafile> page;
        try {
            page = std::make_unique<Metafile>(Metafile::fromBytes(bytes));
        } catch (const EInvalidMetafile &e) {
            // Metafile errors become EDamagedFile, so callers meet one kind of fault for a bad
            // page.
            damaged(QStringLiteral("page %1: %2").arg(n).arg(errorMessage(e)));
        }
        // Left at the next record, so reading page n + 1 next starts there and needs no walking
        // step.
        m_stream->SetPosition(r.next);
        m_positionKnown = true;
        return page;
    } catch (...) {
        // m_coder pointed at a local coder that is gone once this scope unwinds, so it is cleared
        // here as well.
        m_coder = nullptr;
        m_positionKnown = false;
        throw;
    }
}

TQRPageList::RecordInfo TQRPageList::PageRecord(int n)
{
    RecordInfo info;
    if (n < 1 || n > m_pageTotal || !m_stream)
        return info;
    std::lock_guard g(m_lock);
    try {
        const qint64 size = m_stream->Size();
        const Record r = readRecord(locate(n), size, n);
        info.page = n;
        info.offset = r.start;
        info.next = r.next;
        if (m_compression) {
            // Stored size excludes the 12-byte head and the 4-byte tail.
            info.storedSize = r.next - 4 - (r.start + 12);
            info.expandedSize = readInt32At(r.start + 8, size, "expanded length");
        } else {
            info.storedSize = info.expandedSize = r.next - 4 - (r.start + 8);
        }
        // Left on the record, so a GetPage of the same page needs no walk.
        m_stream->SetPosition(r.start);
        m_positionKnown = true;
    } catch (...) {
        m_positionKnown = false;
        throw;
    }
    return info;
}

void TQRPageList::checkLoaded()
{
    const qint64 size = m_stream->Size();
    if (size < HeaderSize)
        damaged(QStringLiteral("the file is shorter than its 128-byte header (%1 bytes)").arg(size));
    if (size > INT_MAX)
        damaged(QStringLiteral("the file is larger than 2 GB"));
    if (m_pageTotal < 0)
        damaged(QStringLiteral("negative page count %1").arg(m_pageTotal));
    if (m_pageTotal == 0) {
        if (size != HeaderSize)
            damaged(
                QStringLiteral(
                    "the page count 0 does not match the records: the file holds %1 bytes after its header")
                    .arg(size - HeaderSize));
        return;
    }
    // Every record takes at least minRecordSize bytes: a 1,128-byte uncompressed file holds at
    // most 1,000 / 12 = 83 pages.
    if (m_pageTotal > (size - HeaderSize) / minRecordSize())
        damaged(QStringLiteral("the page count %1 is more than the file can hold").arg(m_pageTotal));
    readRecord(HeaderSize, size, 1);
    const qint32 last = readInt32At(size - 4, size, "last record-start offset");
    if (last < HeaderSize || last > size - minRecordSize())
        damaged(QStringLiteral("the last record-start offset %1 lies outside the page records").arg(last));
    // The last record's page number is read before its full check so a count mismatch gets its own
    // message.
    const qint32 lastPage = readInt32At(last, size, "page number");
    if (lastPage != m_pageTotal)
        damaged(QStringLiteral("the page count %1 does not match the records: the last record holds page %2")
                    .arg(m_pageTotal)
                    .arg(lastPage));
    readRecord(last, size, m_pageTotal);
}

void TQRPageList::LoadFromFile(const QString &fileName, bool checkRecords)
{
    delete m_stream;
    m_stream = nullptr;
    m_pageTotal = 0;
    // The old stream is freed and the count cleared before opening, so a failing open leaves the
    // store empty.
    m_stream = new TQRStream(fileName);
    try {
        ReadFileHeader();
        m_salvaging = !checkRecords;
        if (checkRecords)
            checkLoaded();
        else if (m_stream->Size() < HeaderSize || m_stream->Size() > INT_MAX || m_pageTotal < 0)
            checkLoaded(); // its own words for what is wrong
        // Position at the first record, where a walk may start.
        m_stream->SetPosition(HeaderSize);
        m_positionKnown = true;
    } catch (...) {
        // Any failure leaves the store with no stream, no pages and compression off.
        delete m_stream;
        m_stream = nullptr;
        m_pageTotal = 0;
        m_compression = false;
        throw;
    }
}

void TQRPageList::SaveToFile(const QString &fileName)
{
    if (!m_stream)
        return;
    // The file a store reads from is held open without write sharing.
    if (TQRStream::IsOpenForReading(fileName))
        throw EFCreateError(fileName);
    // Written beside the target and renamed over it at the end, so a failing
    // save leaves an existing file as it was.
    AtomicFile out(fileName);
    out.create();
    if (!m_stream->CopyTo(out))
        throw EFWriteError(displayPath(fileName)); // the temporary goes with out
    out.commit();
}
