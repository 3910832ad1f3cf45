/*
 * Builds report files through the real page store, then damages them byte by byte for the store's
 * rejection tests. makeEmf writes a seeded EMF page by hand. makePage and makeReport feed such
 * pages to a TQRPageList and read back its finished bytes, and recordStarts walks the record chain
 * those bytes hold. damageCases lists edits to the page count, the chained offsets, the record
 * trailers and the page data: 22 shared by an uncompressed and a compressed 3-page report, plus 2
 * only uncompressed and 5 only compressed. recodeSecondPage swaps in a newly coded page 2 and
 * moves the later offsets along.
 */
#pragma once
// Report files made by our own code for the store tests, and the damaged
// variants of a good report. Header-only: tests/cli uses it too.
#include "TQRCompress.h"
#include "document/TQRPageList.h"
#include "document/TQRStream.h"
#include "metafile/Metafile.h"
#include "metafile/MetafileRecords.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QtEndian>
#include <functional>
#include <random>
#include <vector>

namespace fixtures
{

// Points the system temporary folder at a fresh folder while it lives.
class TempDirScope
{
public:
    // The previous value is captured before TMPDIR is pointed at the new folder, so the destructor
    // can put it back.
    TempDirScope() : m_old(qgetenv("TMPDIR")) { qputenv("TMPDIR", m_dir.path().toLocal8Bit()); }
    ~TempDirScope()
    {
        // An unset and an empty TMPDIR both come back as unset. The folder itself goes after this
        // body, when m_dir is destroyed.
        if (m_old.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_old);
    }
    // Names of the plain files in the scope's folder, without paths; subfolders are not listed.
    QStringList files() const { return QDir(m_dir.path()).entryList(QDir::Files); }
    QString path() const { return m_dir.path(); }

private:
    QByteArray m_old;
    QTemporaryDir m_dir;
};

// Writes v as four little-endian bytes at byte offset at; the caller keeps at + 4 within b.
inline void put32(QByteArray &b, qint64 at, qint32 v)
{
    qToLittleEndian<qint32>(v, b.data() + at);
}
inline qint32 get32(const QByteArray &b, qint64 at)
{
    return qFromLittleEndian<qint32>(b.constData() + at);
}

// An EMF of about `size` bytes (at least 128): header record, text-like records
// with small coordinates, EOF. Deterministic for a seed.
inline QByteArray makeEmf(int size, quint32 seed)
{
    // The standard fixes mt19937's sequence, so a size and seed give the same bytes on every
    // platform.
    std::mt19937 rng(seed);
    // A 108-byte EMF header: type and size, the frame's right and bottom, signature, version, one
    // handle, and the reference device as 1920x1080 pixels over 508x286 mm. Byte count and record
    // count are filled in at the end.
    QByteArray b(108, '\0');
    put32(b, 0, emf::EMR_HEADER);
    put32(b, 4, 108);
    put32(b, 32, 21000);
    put32(b, 36, 29700);
    put32(b, 40, qint32(Metafile::EmfSignature));
    put32(b, 44, 0x10000);
    put32(b, 56, 1);
    put32(b, 72, 1920);
    put32(b, 76, 1080);
    put32(b, 80, 508);
    put32(b, 84, 286);
    static const char *const words[] = {"Итого", "Sum", "Page", "Отчёт", "1234", "Name", "Дата", "0.00"};
    int records = 1;
    // Stops once fewer than 116 bytes (the 20-byte EOF plus 96) remain below size. Each text
    // record is 84 or 88 bytes, so the result lands between size - 96 and size - 8, or at 128 when
    // size is 224 or less. Example: size 300 stops after one record at 192 or 196 bytes, 212 or
    // 216 with EOF.
    while (b.size() < size - 20 - 96) {
        // The fixed part of an EXTTEXTOUTW record stays zero except for the type, the size and two
        // random coordinates, below 800 and 1100, at offsets 8 and 12.
        QByteArray r(76, '\0');
        put32(r, 0, emf::EMR_EXTTEXTOUTW);
        put32(r, 8, int(rng() % 800));
        put32(r, 12, int(rng() % 1100));
        const QString text = QString::fromUtf8(words[rng() % 8]);
        // The word is appended as UTF-16 little-endian, then padded to a multiple of four bytes.
        for (QChar c : text) {
            r.append(char(c.unicode() & 0xFF));
            r.append(char(c.unicode() >> 8));
        }
        while (r.size() % 4)
            r.append('\0');
        put32(r, 4, qint32(r.size()));
        b.append(r);
        ++records;
    }
    // The EOF record carries its size at offset 4 and again at offset 16.
    QByteArray eof(20, '\0');
    put32(eof, 0, emf::EMR_EOF);
    put32(eof, 4, 20);
    put32(eof, 16, 20);
    b.append(eof);
    ++records;
    // Only now are the total byte count and the record count (header, texts and EOF) known.
    put32(b, 48, qint32(b.size()));
    put32(b, 52, records);
    return b;
}

inline Metafile makePage(int size, quint32 seed)
{
    return Metafile::fromBytes(makeEmf(size, seed));
}

// Sizes of the pages of the standard fixture report.
inline std::vector<int> pageSizes(int pages)
{
    // Sizes step by 977 modulo 2500 above 300: 300, 1277, 2254 and 731 for the first four pages,
    // all within 300..2799.
    std::vector<int> s;
    for (int i = 0; i < pages; ++i)
        s.push_back(300 + (i * 977) % 2500);
    return s;
}

// The bytes of a finished report written by our store.
inline QByteArray makeReport(int pages, bool compressed, qint32 memoryLimit = 100000)
{
    // The pages go through TQRPageList itself, so the fixtures follow whatever layout the store
    // writes; page i gets seed i + 1.
    TQRPageList store;
    store.SetStream(new TQRStream(memoryLimit));
    store.SetCompression(compressed);
    const std::vector<int> sizes = pageSizes(pages);
    for (int i = 0; i < pages; ++i)
        store.AddPage(makePage(sizes[i], quint32(i + 1)));
    store.Finish();
    // The whole finished stream is read back from position 0.
    QByteArray out(store.Stream()->Size(), Qt::Uninitialized);
    store.Stream()->SetPosition(0);
    store.Stream()->Read(out.data(), qint32(out.size()));
    return out;
}

// Start offsets of the records of a well-formed report.
inline std::vector<qint32> recordStarts(const QByteArray &file)
{
    std::vector<qint32> starts;
    // Records start right after the 128-byte header. The word at a record's offset 4 is the
    // absolute start of the next record, and the walk ends on reaching the file size. A chain
    // pointing backwards would never end, so only well-formed files come here.
    qint32 pos = 128;
    while (pos < file.size()) {
        starts.push_back(pos);
        pos = get32(file, pos + 4);
    }
    return starts;
}

// Replaces record 2 of a 3-page compressed report by one coding `page` with
// expanded length `len`; the offsets of record 3 move along.
inline void recodeSecondPage(QByteArray &f, const std::vector<qint32> &r, const QByteArray &page, qint32 len)
{
    QByteArray code;
    {
        TQRCompress c(&code);
        c.Encode(page.constData(), page.size());
    }
    // oldEnd is where record 3 begins, read from record 2's next-offset word.
    const qint32 oldEnd = get32(f, r[1] + 4);
    // New record 2 holds: page number 2, the next offset, the expanded length len, the code, and a
    // trailing word with the record's own start.
    QByteArray rec(12, '\0');
    put32(rec, 0, 2);
    put32(rec, 8, len);
    rec.append(code);
    rec.append(QByteArray(4, '\0'));
    put32(rec, rec.size() - 4, r[1]);
    put32(rec, 4, r[1] + qint32(rec.size()));
    // How far record 3 moves. For a record 2 at 1000 that ended at 1600 and now takes 500 bytes,
    // shift = 1000 + 500 - 1600 = -100.
    const qint32 shift = r[1] + qint32(rec.size()) - oldEnd;
    f.replace(r[1], oldEnd - r[1], rec);
    const qint32 third = r[1] + qint32(rec.size());
    // Record 3 is the last record. So its next offset (the file end) and the file's final word
    // (its own start) are the only later offsets that move.
    put32(f, third + 4, get32(f, third + 4) + shift);
    put32(f, f.size() - 4, get32(f, f.size() - 4) + shift);
}

// name labels the case. compressed picks which good file the case starts from, and damage edits
// that file in place.
struct DamageCase {
    const char *name;
    bool compressed;
    std::function<void(QByteArray &)> damage;
};

// Every way of damaging a 3-page report the store must reject (each variant from
// a fresh good file; r = the record starts).
inline std::vector<DamageCase> damageCases()
{
    using R = std::vector<qint32>;
    auto starts = [](const QByteArray &f) { return recordStarts(f); };
    std::vector<DamageCase> cases;
    for (bool comp : {false, true}) {
        // Page data begins 8 bytes into a record, or 12 when compressed, after the expanded-length
        // word.
        const int dataAt = comp ? 12 : 8;
        // A good report's header is 128 bytes, so both cuts leave it incomplete.
        cases.push_back({"shorter than the header", comp, [](QByteArray &f) { f.truncate(100); }});
        cases.push_back({"header only 127 bytes", comp, [](QByteArray &f) { f.truncate(127); }});
        // Header offset 8 holds the page count, which is 3 in the good file.
        cases.push_back({"negative page count", comp, [](QByteArray &f) { put32(f, 8, -1); }});
        cases.push_back({"page count above the records", comp, [](QByteArray &f) { put32(f, 8, 4); }});
        cases.push_back({"page count below the records", comp, [](QByteArray &f) { put32(f, 8, 2); }});
        cases.push_back({"page count beyond the file", comp, [](QByteArray &f) { put32(f, 8, 1000000000); }});
        cases.push_back({"zero pages but records", comp, [](QByteArray &f) { put32(f, 8, 0); }});
        cases.push_back({"file cut inside the last record", comp, [](QByteArray &f) { f.chop(7); }});
        // Each lambda walks the file before changing it, so r holds the good record starts. A
        // record's first word is its page number.
        cases.push_back({"page number out of sequence", comp, [starts](QByteArray &f) {
                             const R r = starts(f);
                             put32(f, r[1], 5);
                         }});
        cases.push_back({"page number repeated", comp, [starts](QByteArray &f) {
                             const R r = starts(f);
                             put32(f, r[1], 1);
                         }});
        cases.push_back({"count matches last record, middle renumbered", comp, [starts](QByteArray &f) {
                             // 3 records numbered 1, 3, 3: only a walk finds it.
                             const R r = starts(f);
                             put32(f, r[1], 3);
                         }});
        // Offset 4 of a record is the next record's start.
        cases.push_back({"next offset beyond the file", comp, [starts](QByteArray &f) {
                             const R r = starts(f);
                             put32(f, r[0] + 4, qint32(f.size()) + 100);
                         }});
        cases.push_back({"next offset negative", comp, [starts](QByteArray &f) {
                             const R r = starts(f);
                             put32(f, r[1] + 4, -8);
                         }});
        cases.push_back({"next offset points at itself", comp, [starts](QByteArray &f) {
                             const R r = starts(f);
                             put32(f, r[1] + 4, r[1]);
                         }});
        cases.push_back({"next offset points backwards (loop)", comp, [starts](QByteArray &f) {
                             const R r = starts(f);
                             put32(f, r[1] + 4, r[0]);
                         }});
        // The word just before record 3 is record 2's trailer, which holds record 2's own start.
        cases.push_back({"record-start offset outside the file", comp, [starts](QByteArray &f) {
                             const R r = starts(f);
                             put32(f, r[2] - 4, qint32(f.size()) + 4);
                         }});
        cases.push_back({"record-start offset points forwards (loop)", comp, [starts](QByteArray &f) {
                             const R r = starts(f);
                             put32(f, r[2] - 4, r[2]);
                         }});
        // Record 1's trailer is set to 0, which points into the header.
        cases.push_back({"record-start offset into the header", comp, [starts](QByteArray &f) {
                             const R r = starts(f);
                             put32(f, r[1] - 4, 0);
                         }});
        // The file's last word is the start of the last record.
        cases.push_back({"last record-start offset outside the file", comp,
                         [](QByteArray &f) { put32(f, f.size() - 4, f.size() + 10); }});
        cases.push_back(
            {"last record-start offset negative", comp, [](QByteArray &f) { put32(f, f.size() - 4, -1); }});
        cases.push_back({"last record-start offset at another record", comp, [starts](QByteArray &f) {
                             const R r = starts(f);
                             put32(f, f.size() - 4, r[1]);
                         }});
        // Overwrites the first word of page 2's EMF, where its header record type stands.
        cases.push_back({"page bytes are no metafile", comp, [starts, dataAt, comp](QByteArray &f) {
                             const R r = starts(f);
                             if (!comp) {
                                 put32(f, r[1] + dataAt, 7);
                                 return;
                             }
                             // Page 2 re-coded as 300 bytes of 'x'.
                             recodeSecondPage(f, r, QByteArray(300, 'x'), 300);
                         }});
        if (!comp) {
            // Raises page 2's EMF byte count, at offset 48 of the EMF, by 1000.
            cases.push_back({"EMF length beyond the record", comp, [starts](QByteArray &f) {
                                 const R r = starts(f);
                                 put32(f, r[1] + 8 + 48, get32(f, r[1] + 8 + 48) + 1000);
                             }});
            cases.push_back({"EMF length beyond the file (last page)", comp, [starts](QByteArray &f) {
                                 const R r = starts(f);
                                 put32(f, r[2] + 8 + 48, 0x7FFFFFF0);
                             }});
        } else {
            // In a compressed record, offset 8 is the expanded length.
            cases.push_back({"negative expanded length", comp, [starts](QByteArray &f) {
                                 const R r = starts(f);
                                 put32(f, r[1] + 8, -5);
                             }});
            cases.push_back({"expanded length beyond the file", comp, [starts](QByteArray &f) {
                                 const R r = starts(f);
                                 put32(f, r[1] + 8, 0x7FFFFFFF);
                             }});
            // codeSize counts the code bytes between the 12-byte head and the 4-byte trailer; the
            // case sets the expanded length to eight times that, e.g. 1600 for 200 code bytes.
            cases.push_back({"bit stream ends before L bytes", comp, [starts](QByteArray &f) {
                                 const R r = starts(f);
                                 const qint32 codeSize = get32(f, r[1] + 4) - 4 - (r[1] + 12);
                                 put32(f, r[1] + 8, codeSize * 8);
                             }});
            // Every code byte of page 2 becomes zero, while the head and trailer stay.
            cases.push_back({"code bytes zeroed", comp, [starts](QByteArray &f) {
                                 const R r = starts(f);
                                 const qint32 end = get32(f, r[1] + 4) - 4;
                                 for (qint32 i = r[1] + 12; i < end; ++i)
                                     f[i] = 0;
                             }});
            cases.push_back({"EMF length beyond the expanded bytes", comp, [starts](QByteArray &f) {
                                 // Page 2 re-coded with its nBytes field raised.
                                 const R r = starts(f);
                                 const qint32 oldEnd = get32(f, r[1] + 4);
                                 const qint32 len = get32(f, r[1] + 8);
                                 QByteArray page;
                                 {
                                     // Page 2 is decoded at its own expanded length, its EMF byte
                                     // count is set 64 past that length, and it is coded again at
                                     // the same length.
                                     const qint32 codeSize = oldEnd - 4 - (r[1] + 12);
                                     page.resize(len);
                                     TQRCompress d(f.constData() + r[1] + 12, codeSize);
                                     d.Decode(page.data(), len);
                                 }
                                 put32(page, 48, len + 64);
                                 recodeSecondPage(f, r, page, len);
                             }});
        }
    }
    return cases;
}

} // namespace fixtures
