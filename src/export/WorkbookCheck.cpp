/*
 * Checks a written workbook file, a zip archive, from end to end before it is reported complete.
 * It finds the end-of-directory record in the file's tail and walks each directory entry. For each
 * member it reads the local header, then inflates or copies the data in chunks and checks the byte
 * count and CRC-32 against the directory. Members ending in .xml or .rels are streamed into an XML
 * reader as they inflate, and that reader must reach the end of the document. For the worksheet it
 * also counts the cell elements, and that count must equal the expected number of cells.
 */
#include "WorkbookCheck.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QtEndian>

#include <zlib.h>

namespace
{
// Zip signatures of the end-of-central-directory record, a central directory entry and a local
// file header.
constexpr quint32 kEndOfDirectory = 0x06054b50, kDirectoryEntry = 0x02014b50, kLocalHeader = 0x04034b50;
// 256 << 10 = 262144 bytes, used both as the read size and as the size of the inflate output
// buffer.
constexpr qint64 kChunk = 256 << 10;

// These helpers do no bounds check, so callers keep at + 2 (or at + 4) within b.
quint16 u16(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}
quint32 u32(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

// Returns an empty array when the seek fails, and read may return fewer bytes near the end of the
// file, so callers check the size.
QByteArray readAt(QFile &f, qint64 at, qint64 size)
{
    if (!f.seek(at))
        return {};
    return f.read(size);
}

// One XML part fed as it inflates; counts the cells of a worksheet.
class XmlPart
{
public:
    explicit XmlPart(bool sheet) : m_sheet(sheet) {}
    bool add(const QByteArray &data)
    {
        m_xml.addData(data);
        return drain();
    }
    // A part whose data stopped before the document's end fails here even though every add
    // succeeded.
    bool finish() { return drain() && m_ended; }
    qint64 cells() const { return m_cells; }
    QString error() const { return m_xml.errorString(); }

private:
    // A premature end only means the inflated data so far ends mid-document, so it counts as
    // success until more data comes. Any other error is failure.
    bool drain()
    {
        for (;;) {
            const QXmlStreamReader::TokenType t = m_xml.readNext();
            if (t == QXmlStreamReader::Invalid)
                return m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError;
            if (t == QXmlStreamReader::StartElement && m_sheet && m_xml.name() == QLatin1String("c"))
                ++m_cells;
            if (t == QXmlStreamReader::EndDocument) {
                m_ended = true;
                return true;
            }
        }
    }
    QXmlStreamReader m_xml;
    bool m_sheet;
    bool m_ended = false;
    qint64 m_cells = 0;
};

// Inflates (or copies) one member, checking its size and checksum; XML parts are parsed.
bool checkMember(QFile &f, const QByteArray &entry, qint64 *sheetCells, QString *why)
{
    const quint16 method = u16(entry, 10);
    const quint32 crc = u32(entry, 16), packed = u32(entry, 20), size = u32(entry, 24);
    const quint16 nameLength = u16(entry, 28);
    const quint32 localAt = u32(entry, 42);
    const QString name = QString::fromUtf8(entry.mid(46, nameLength));
    const QByteArray local = readAt(f, localAt, 30);
    if (local.size() != 30 || u32(local, 0) != kLocalHeader) {
        *why = QStringLiteral("%1: no local header").arg(name);
        return false;
    }
    // Data starts after the 30-byte local header plus the local name and extra lengths (offsets 26
    // and 28), which can differ from the directory's. For example, localAt 100 with a 19-byte name
    // and no extra gives data at 149.
    qint64 at = qint64(localAt) + 30 + u16(local, 26) + u16(local, 28);
    // Only stored (0) and deflated (8) members are handled.
    if (at + packed > f.size() || (method != 0 && method != 8)) {
        *why = QStringLiteral("%1: cut short").arg(name);
        return false;
    }
    const bool xml = name.endsWith(QLatin1String(".xml")) || name.endsWith(QLatin1String(".rels"));
    const bool sheet = name == QLatin1String("xl/worksheets/sheet1.xml");
    XmlPart part(sheet);
    z_stream z{};
    // -MAX_WBITS selects raw deflate with no zlib header, the form zip members use.
    if (method == 8 && inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        *why = QStringLiteral("%1: cannot inflate").arg(name);
        return false;
    }
    // Calls inflateEnd on every return once inflateInit2 has succeeded, and never for stored
    // members.
    struct End {
        z_stream *z;
        bool on;
        ~End()
        {
            if (on)
                inflateEnd(z);
        }
    } end{&z, method == 8};
    uLong sum = crc32(0, nullptr, 0);
    qint64 produced = 0, left = packed;
    QByteArray out(kChunk, Qt::Uninitialized);
    // Stored data has no end marker, so it counts as ended from the start.
    bool streamEnd = method == 0;
    // Adds each output block to the checksum and the byte count and feeds it to the XML reader for
    // XML parts.
    auto take = [&](const char *data, qint64 n) {
        sum = crc32_z(sum, reinterpret_cast<const Bytef *>(data), size_t(n));
        produced += n;
        return !xml || part.add(QByteArray::fromRawData(data, qsizetype(n)));
    };
    while (left > 0) {
        const QByteArray in = readAt(f, at, std::min(left, kChunk));
        if (in.isEmpty()) {
            *why = QStringLiteral("%1: cut short").arg(name);
            return false;
        }
        at += in.size();
        left -= in.size();
        if (method == 0) {
            if (!take(in.constData(), in.size())) {
                *why = QStringLiteral("%1: %2").arg(name, part.error());
                return false;
            }
            continue;
        }
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        z.avail_in = uInt(in.size());
        // Inflates until this chunk's input is used up or the stream ends, reusing one output
        // buffer each round.
        while (z.avail_in > 0 && !streamEnd) {
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            const int r = inflate(&z, Z_NO_FLUSH);
            if (r != Z_OK && r != Z_STREAM_END) {
                *why = QStringLiteral("%1: damaged data").arg(name);
                return false;
            }
            if (!take(out.constData(), out.size() - qint64(z.avail_out))) {
                *why = QStringLiteral("%1: %2").arg(name, part.error());
                return false;
            }
            streamEnd = r == Z_STREAM_END;
        }
    }
    // Catches truncated streams and data that inflate cleanly but differ from what the directory
    // records.
    if (!streamEnd || produced != size || sum != crc) {
        *why = QStringLiteral("%1: its data do not match its size and checksum").arg(name);
        return false;
    }
    if (xml && !part.finish()) {
        *why = QStringLiteral("%1: not well-formed XML (%2)").arg(name, part.error());
        return false;
    }
    if (sheet)
        *sheetCells = part.cells();
    return true;
}
} // namespace

bool workbookComplete(const QString &file, qint64 cells, QString *why)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = f.errorString();
        return false;
    }
    // The end-of-directory record: the last 22 bytes, or before a comment of up to 64 KB.
    const qint64 tailAt = std::max<qint64>(0, f.size() - (22 + 65535));
    const QByteArray tail = readAt(f, tailAt, f.size() - tailAt);
    qsizetype eocd = -1;
    // Searches backwards from the last place a 22-byte record fits, so the match nearest the
    // file's end is used.
    for (qsizetype i = tail.size() - 22; i >= 0; --i)
        if (u32(tail, i) == kEndOfDirectory) {
            eocd = i;
            break;
        }
    if (eocd < 0) {
        *why = QStringLiteral("no zip directory");
        return false;
    }
    const quint16 entries = u16(tail, eocd + 10);
    const quint32 dirSize = u32(tail, eocd + 12), dirAt = u32(tail, eocd + 16);
    // 0xFFFF and 0xFFFFFFFF mark ZIP64 values, which are rejected. The directory must end before
    // the record.
    if (entries == 0xFFFF || dirAt == 0xFFFFFFFF || qint64(dirAt) + dirSize > tailAt + eocd) {
        *why = QStringLiteral("damaged zip directory");
        return false;
    }
    const QByteArray dir = readAt(f, dirAt, dirSize);
    qsizetype at = 0;
    // Stays -1 unless sheet1.xml is checked, which gives the "no worksheet" reason.
    qint64 sheetCells = -1;
    for (int i = 0; i < entries; ++i) {
        if (at + 46 > dir.size() || u32(dir, at) != kDirectoryEntry) {
            *why = QStringLiteral("damaged zip directory");
            return false;
        }
        // The 46-byte fixed part plus the name, extra and comment lengths.
        const qsizetype length = 46 + u16(dir, at + 28) + u16(dir, at + 30) + u16(dir, at + 32);
        if (at + length > dir.size()) {
            *why = QStringLiteral("damaged zip directory");
            return false;
        }
        if (!checkMember(f, dir.mid(at, length), &sheetCells, why))
            return false;
        at += length;
    }
    if (sheetCells != cells) {
        *why = sheetCells < 0 ? QStringLiteral("no worksheet")
                              : QStringLiteral("%1 of %2 cells in the worksheet").arg(sheetCells).arg(cells);
        return false;
    }
    return true;
}
