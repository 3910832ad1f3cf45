#pragma once
#include <QByteArray>
#include <QRect>
#include <QString>

// Walks the records of a Windows metafile (placeable or bare) with every size
// checked against the bytes present. Record parameters are 16-bit words.
class WmfReader
{
public:
    struct Record {
        quint16 function = 0;
        const char *params = nullptr; // the words after the 6-byte record head
        qint64 paramBytes = 0;
        qint64 offset = 0; // of the record in the file

        int words() const { return int(paramBytes / 2); }
        bool has(int nWords) const { return nWords >= 0 && qint64(nWords) * 2 <= paramBytes; }
        // Word i as signed/unsigned; 0 when it is not there (callers check has() first).
        qint16 s(int i) const;
        quint16 u(int i) const;
        quint32 u32(int i) const; // words i (low) and i + 1 (high)
        const char *at(int i) const { return params + qint64(i) * 2; }
    };

    explicit WmfReader(const QByteArray &bytes);

    // The header was read; records can be walked.
    bool isValid() const { return m_valid; }
    QString error() const { return m_error; }

    bool placeable() const { return m_placeable; }
    QRect bounds() const { return m_bounds; } // placeable bounding box, logical units
    int unitsPerInch() const { return m_unitsPerInch; }
    int numberOfObjects() const { return m_numObjects; }

    // The next record, false at META_EOF, at the end of the bytes, or when a record
    // does not fit (then truncated() is true and error() says where).
    bool next(Record *record);
    bool truncated() const { return m_truncated; }
    bool atEof() const { return m_eof; }

private:
    QByteArray m_bytes;
    qint64 m_pos = 0;
    bool m_valid = false, m_placeable = false, m_truncated = false, m_eof = false;
    QString m_error;
    QRect m_bounds;
    int m_unitsPerInch = 0;
    int m_numObjects = 0;
};
