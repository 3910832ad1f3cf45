/*
 * Codes bytes with an adaptive prefix code kept in a binary tree of internal nodes 0 to 255 (root
 * 0) and leaves at 256 plus the byte value, and decodes them again. Both directions reorder the
 * tree around a byte's leaf after handling it, so encoder and decoder keep identical trees as long
 * as they see the same bytes in the same order. Output goes either to a stream through a 4096-byte
 * buffer or into a caller's byte array; input comes either from a stream in 4096-byte blocks or
 * from a memory range.
 */
#include "TQRCompress.h"

#include "TQRStream.h"

namespace
{
constexpr qint32 kBlock = 4096;
}

// Bit index 7 when decoding means no input byte is loaded yet, so the first Decode fetches one
// before taking a bit.
TQRCompress::TQRCompress(TQRStream *stream, bool compressMode)
    : m_bitIndex(compressMode ? 0 : 7), m_compressMode(compressMode), m_stream(stream)
{
    initTree();
    if (compressMode)
        m_out = &m_writeBuf;
}

TQRCompress::TQRCompress(QByteArray *output) : m_bitIndex(0), m_compressMode(true), m_out(output)
{
    initTree();
}

TQRCompress::TQRCompress(const char *data, qint64 size)
    : m_bitIndex(7), m_compressMode(false), m_in(data), m_inEnd(data + (size > 0 ? size : 0))
{
    initTree();
}

TQRCompress::~TQRCompress()
{
    if (m_compressMode) {
        if (!m_finished) {
            try {
                Finish();
            } catch (...) {
                // A destructor must not throw; callers that care call Finish().
            }
        }
    } else if (m_stream && m_inEnd > m_in) {
        // Bytes read into the block buffer but not yet decoded are given back by seeking over
        // them, so the stream stands just after the last byte the decoder used.
        m_stream->Seek(-qint32(m_inEnd - m_in), TQRStream::soFromCurrent);
    }
}

void TQRCompress::initTree()
{
    // The tree starts out complete: node i has parent (i - 1) / 2 and children 2i + 1 and 2i + 2.
    for (int i = 1; i <= 512; ++i)
        m_up[i] = quint8((i - 1) / 2);
    m_up[0] = 0;
    for (int i = 0; i < 256; ++i) {
        m_left[i] = quint16(2 * i + 1);
        m_right[i] = quint16(2 * i + 2);
    }
}

bool TQRCompress::refill()
{
    if (!m_stream)
        return false;
    m_readBuf.resize(kBlock);
    const qint32 n = m_stream->Read(m_readBuf.data(), kBlock);
    if (n <= 0) {
        m_in = m_inEnd = nullptr;
        return false;
    }
    m_in = m_readBuf.constData();
    m_inEnd = m_in + n;
    return true;
}

void TQRCompress::emitByte(quint8 b)
{
    m_out->append(char(b));
    ++m_consumed;
    if (m_stream && m_writeBuf.size() >= kBlock)
        flushOut();
}

void TQRCompress::flushOut()
{
    if (!m_stream || m_writeBuf.isEmpty())
        return;
    const qint32 n = m_stream->Write(m_writeBuf.constData(), qint32(m_writeBuf.size()));
    // A short write is remembered rather than thrown, and Finish reports it through its result.
    if (n != m_writeBuf.size())
        m_writeFailed = true;
    m_writeBuf.clear();
}

bool TQRCompress::Finish()
{
    if (!m_compressMode || m_finished)
        return !m_writeFailed;
    m_finished = true;
    // The last partial byte is padded with zero bits, which could decode as further bytes, so a
    // reader must know how many bytes to expect.
    if (m_bitIndex != 0) {
        emitByte(quint8(m_outputByte));
        m_bitIndex = 0;
        m_outputByte = 0;
    }
    flushOut();
    return !m_writeFailed;
}

void TQRCompress::EncodeByte(quint8 v)
{
    // Path from the leaf up; emitted root first.
    quint8 bits[260];
    int n = 0;
    // Bits are gathered from the leaf upward, 1 where the node is its parent's right child, then
    // sent from the array's end so the root's bit goes first, filling each output byte from its
    // lowest bit.
    int a = v + 256;
    do {
        const int c = m_up[a];
        bits[n++] = m_right[c] == a ? 1 : 0;
        a = c;
    } while (a != 0);
    while (n > 0) {
        if (bits[--n])
            m_outputByte |= quint16(1u << m_bitIndex);
        if (m_bitIndex == 7) {
            emitByte(quint8(m_outputByte));
            m_bitIndex = 0;
            m_outputByte = 0;
        } else {
            ++m_bitIndex;
        }
    }
    Splay(v);
}

void TQRCompress::Encode(const char *data, qint64 size)
{
    for (qint64 i = 0; i < size; ++i)
        EncodeByte(quint8(data[i]));
}

quint8 TQRCompress::DecodeByte()
{
    char b = 0;
    Decode(&b, 1);
    return quint8(b);
}

qint64 TQRCompress::Decode(char *out, qint64 count)
{
    if (m_exhausted)
        return 0;
    quint8 bitIndex = m_bitIndex;
    quint16 input = m_inputByte;
    for (qint64 i = 0; i < count; ++i) {
        int a = 0;
        do {
            if (bitIndex == 7) {
                if (m_in == m_inEnd && !refill()) {
                    m_bitIndex = bitIndex;
                    m_inputByte = input;
                    m_exhausted = true;
                    return i;
                }
                input = quint8(*m_in++);
                ++m_consumed;
                bitIndex = 0;
            } else {
                ++bitIndex;
            }
            // Bit 1 goes to the right child, bit 0 to the left; an index above 255 is a leaf and
            // ends the code.
            a = (input >> bitIndex) & 1 ? m_right[a] : m_left[a];
        } while (a <= 255);
        Splay(quint8(a - 256));
        out[i] = char(a - 256);
    }
    m_bitIndex = bitIndex;
    m_inputByte = input;
    return count;
}

void TQRCompress::Splay(quint8 v)
{
    // Each step swaps the node with the sibling of its parent, lifting it one level, then goes on
    // from the former grandparent until a node's parent is the root, so frequently coded bytes get
    // shorter codes.
    int a = v + 256;
    do {
        const int c = m_up[a];
        if (c == 0) {
            a = 0;
        } else {
            const int d = m_up[c];
            int b = m_left[d];
            if (b == c) {
                b = m_right[d];
                m_right[d] = quint16(a);
            } else {
                m_left[d] = quint16(a);
            }
            if (m_left[c] == a)
                m_left[c] = quint16(b);
            else
                m_right[c] = quint16(b);
            m_up[a] = quint8(d);
            m_up[b] = quint8(c);
            a = d;
        }
    } while (a != 0);
}
