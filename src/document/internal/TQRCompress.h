#pragma once
#include <QByteArray>
#include <QtGlobal>

class TQRStream;

// Adaptive prefix code on a splay tree (semi-splaying, 513 nodes: inner nodes
// 0..255 with root 0, leaf 256 + v for byte v, leaf 512 never coded). Bits are
// packed from the least significant bit of each byte. Writer and reader reshape
// the tree identically, so no table is stored; a coder codes one page.
//
// A coder works on a TQRStream (as the page store uses it) or on memory. The
// stream is read and written in blocks, not byte by byte; a reading coder gives
// back what it read ahead when it is destroyed, so the stream then stands just
// after the last byte of code it used.
class TQRCompress
{
public:
    // Writing (compressMode true) or reading on stream; the stream is not owned.
    TQRCompress(TQRStream *stream, bool compressMode);
    // Writing: appends the code to *output.
    explicit TQRCompress(QByteArray *output);
    // Reading from the size bytes at data (not copied; must outlive the coder).
    TQRCompress(const char *data, qint64 size);
    // Writing: Finish() when not called yet (errors are lost then: call Finish).
    // Reading on a stream: steps the stream back over bytes read ahead.
    ~TQRCompress();

    TQRCompress(const TQRCompress &) = delete;
    TQRCompress &operator=(const TQRCompress &) = delete;

    void EncodeByte(quint8 v);
    void Encode(const char *data, qint64 size);
    // The next byte; 0 once the code has run out (see Exhausted).
    quint8 DecodeByte();
    // Decodes up to count bytes into out; returns how many were decoded before
    // the code ran out (count when it did not).
    qint64 Decode(char *out, qint64 count);
    // True when a decode needed a bit beyond the end of the code: the data is damaged.
    bool Exhausted() const { return m_exhausted; }
    // Bytes of code read so far (reading) or produced so far (writing, flushed or not).
    qint64 BytesConsumed() const { return m_consumed; }

    // Writing: writes the last, partly filled byte (unfilled bits 0) and pushes
    // everything buffered to the stream. False when the stream took fewer bytes.
    bool Finish();

    void Splay(quint8 v);

private:
    void initTree();
    bool refill();
    void flushOut();
    void emitByte(quint8 b);

    quint8 m_bitIndex = 0;
    bool m_compressMode = false;
    quint16 m_inputByte = 0;
    quint16 m_left[256];
    quint16 m_right[256];
    quint16 m_outputByte = 0;
    TQRStream *m_stream = nullptr;
    quint8 m_up[513];

    // Input window (reading) and output buffer (writing).
    const char *m_in = nullptr;
    const char *m_inEnd = nullptr;
    QByteArray m_readBuf;
    QByteArray *m_out = nullptr;
    QByteArray m_writeBuf;
    qint64 m_consumed = 0;
    bool m_exhausted = false;
    bool m_finished = false;
    bool m_writeFailed = false;
};
