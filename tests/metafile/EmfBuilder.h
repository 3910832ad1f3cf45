/*
 * Builds EMF byte streams for tests. rec and raw append one record each, a type word, a size word
 * and a payload, to a private body and count it. font, text, stretchBlt and gradient lay out the
 * payloads of particular records and pass them to raw. bytes() then puts a 108-byte header in
 * front, with its total size and record count taken from the body, and an EOF record at the end;
 * metafile() parses that result. Each appending call returns the builder so calls chain, and
 * records keep the order they were added in.
 */
#pragma once
#include "metafile/GdiDevice.h"
#include "metafile/Metafile.h"
#include "metafile/MetafileRecords.h"
#include "metafile/TraceDevice.h"

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtEndian>
#include <initializer_list>

// Builds small EMF pages in tests: records are appended as 32-bit words; the
// header (A4 frame, 96-dpi reference device, 794 x 1123 px) and EOF are added by bytes().
class EmfBuilder
{
public:
    EmfBuilder &rec(quint32 type, std::initializer_list<qint32> words)
    {
        QByteArray r;
        put(r, type);
        // The size counts the 8 bytes of type and size plus 4 per word, so a record with two words
        // has size 16.
        put(r, quint32(8 + 4 * words.size()));
        for (qint32 w : words)
            put(r, quint32(w));
        m_body += r;
        ++m_count;
        return *this;
    }
    // A record with raw payload bytes (padded to 4).
    EmfBuilder &raw(quint32 type, QByteArray payload)
    {
        // Pads the payload to a multiple of 4 so every size field stays word-aligned: a 10-byte
        // payload becomes 12, and the record size becomes 20.
        while (payload.size() % 4)
            payload.append('\0');
        QByteArray r;
        put(r, type);
        put(r, quint32(8 + payload.size()));
        m_body += r + payload;
        ++m_count;
        return *this;
    }
    static void put(QByteArray &b, quint32 v)
    {
        char c[4];
        qToLittleEndian(v, c);
        b.append(c, 4);
    }
    static void put16(QByteArray &b, quint16 v)
    {
        char c[2];
        qToLittleEndian(v, c);
        b.append(c, 2);
    }
    static QByteArray words(std::initializer_list<qint32> w)
    {
        QByteArray b;
        for (qint32 v : w)
            put(b, quint32(v));
        return b;
    }
    // EXTCREATEFONTINDIRECTW with a LOGFONTW.
    EmfBuilder &font(int handle, int height, const QString &face, int weight = 400, int escapement = 0,
                     int charset = 1, bool italic = false, bool underline = false)
    {
        // After the handle come the LOGFONTW fields: height, width 0, escapement, orientation set
        // equal to the escapement, and weight.
        QByteArray p = words({handle, height, 0, escapement, escapement, weight});
        p.append(char(italic));
        p.append(char(underline));
        p.append('\0');
        // Strikeout is 0; the four bytes after the charset (precisions, quality, pitch and family)
        // are all zero.
        p.append(char(charset));
        p.append(QByteArray(4, '\0'));
        // The face takes exactly 32 UTF-16 units: a shorter name is zero-filled, and a longer one
        // is cut at 32 with no terminator.
        for (int i = 0; i < 32; ++i)
            put16(p, i < face.size() ? face[i].unicode() : 0);
        return raw(emf::EMR_EXTCREATEFONTINDIRECTW, p);
    }
    // EXTTEXTOUTW (or A when ansi) at (x, y) with optional Dx.
    EmfBuilder &text(int x, int y, const QString &s, const QVector<int> &dx = {}, quint32 options = 0,
                     QRect rect = QRect(), bool ansi = false, const QByteArray &ansiBytes = {},
                     int graphicsMode = 1)
    {
        // nChars counts bytes for ANSI text and UTF-16 units for wide text.
        const int n = ansi ? int(ansiBytes.size()) : int(s.size());
        QByteArray p = words({0, 0, 0, 0, graphicsMode, 0, 0}); // bounds, iGraphicsMode, ex/eyScale
        // EMRTEXT at record offset 36
        const int strOff = 8 + int(p.size()) + 40;
        QByteArray str;
        if (ansi)
            str = ansiBytes;
        else
            for (QChar c : s)
                put16(str, c.unicode());
        while (str.size() % 4)
            str.append('\0');
        // An offset of 0 means no Dx. Otherwise the Dx array follows the padded string: wide "Ab"
        // takes 4 bytes, so dxOff is 80.
        const int dxOff = dx.isEmpty() ? 0 : strOff + int(str.size());
        p += words({x, y, n, strOff, qint32(options)});
        // A null QRect is written as left 0, top 0, right -1, bottom -1.
        if (rect.isNull())
            p += words({0, 0, -1, -1});
        else
            p += words({rect.left(), rect.top(), rect.right(), rect.bottom()});
        p += words({dxOff});
        p += str;
        for (int d : dx)
            put(p, quint32(d));
        return raw(ansi ? emf::EMR_EXTTEXTOUTA : emf::EMR_EXTTEXTOUTW, p);
    }

    // STRETCHBLT of a w x h 24-bit bitmap (pixels top row first, 0xRRGGBB) to dest, from source.
    EmfBuilder &stretchBlt(QRect dest, QRect source, int w, int h, const QVector<quint32> &pixels,
                           quint32 rop = 0x00CC0020)
    {
        // A BITMAPINFOHEADER of 40 bytes with a positive height (bottom-up rows); planes 1 and bit
        // count 24 share one word; compression and the rest are 0.
        QByteArray bmi = words({40, w, h, 1 | (24 << 16), 0, 0, 0, 0, 0, 0});
        QByteArray bits;
        // Each row is padded to 4 bytes: w = 5 gives 15 bytes, stored in 16.
        const int stride = (w * 3 + 3) / 4 * 4;
        for (int y = h - 1; y >= 0; --y) { // bottom-up
            QByteArray row;
            for (int x = 0; x < w; ++x) {
                // pixels must hold at least w * h entries.
                const quint32 c = pixels[y * w + x];
                // Bytes go in blue, green, red order, taken from the 0xRRGGBB value.
                row.append(char(c & 0xFF)).append(char((c >> 8) & 0xFF)).append(char((c >> 16) & 0xFF));
            }
            row.append(QByteArray(stride - row.size(), '\0'));
            bits += row;
        }
        // The 25 fixed words (100 bytes) plus the 8-byte record header put the BITMAPINFO at 108,
        // so the bits start at 148.
        const int offBmi = 108, offBits = offBmi + int(bmi.size());
        QByteArray p = words({0, 0, 0, 0, dest.x(), dest.y(), dest.width(), dest.height(), qint32(rop),
                              source.x(), source.y()});
        // 0x3F800000 is the IEEE float 1.0, so the source transform is identity.
        p += words({0x3F800000, 0, 0, 0x3F800000, 0, 0}); // xformSrc: identity
        p += words(
            {0, 0, offBmi, int(bmi.size()), offBits, int(bits.size()), source.width(), source.height()});
        return raw(emf::EMR_STRETCHBLT, p + bmi + bits);
    }

    QByteArray bytes(int frameW = 21000, int frameH = 29700) const
    {
        QByteArray h;
        put(h, emf::EMR_HEADER);
        put(h, 108);
        // Bounds are inclusive device pixels (0..793, 0..1122); the frame is in 0.01 mm, and the
        // defaults give 210 x 297 mm.
        for (int v : {0, 0, 793, 1122, 0, 0, frameW, frameH})
            put(h, quint32(v));
        put(h, Metafile::EmfSignature);
        put(h, 0x10000);
        // EOF record: size 20, no palette entries, palette offset 16, and nSizeLast 20 repeating
        // the size.
        QByteArray eof = words({emf::EMR_EOF, 20, 0, 16, 20});
        put(h, quint32(108 + m_body.size() + eof.size()));
        // The count includes the header and EOF as well as every appended record.
        put(h, quint32(m_count + 2));
        put16(h, 64); // handles
        put16(h, 0);
        // No description, no palette, device 794 x 1123 px, 210 x 297 mm, no pixel format, no
        // OpenGL, then the size in micrometres. These stay fixed even when frameW or frameH
        // differ.
        for (int v : {0, 0, 0, 794, 1123, 210, 297, 0, 0, 0, 210000, 297000})
            put(h, quint32(v));
        return h + m_body + eof;
    }
    Metafile metafile() const { return Metafile::fromBytes(bytes()); }

    // GRADIENTFILL of rectangles (logical, QRect's inclusive right and bottom), each from
    // black at its left (top when vertical) to red.
    EmfBuilder &gradient(const QVector<QRect> &rects, bool vertical = false)
    {
        // Bounds 0; two vertices and one rectangle for each QRect; mode 1 is vertical and 0 is
        // horizontal.
        QByteArray p = words({0, 0, 0, 0, 2 * int(rects.size()), int(rects.size()), vertical ? 1 : 0});
        for (const QRect &r : rects)
            p += words({r.left(), r.top(), 0, 0}) + words({r.right() + 1, r.bottom() + 1, 0xFF00, 0});
        for (int i = 0; i < rects.size(); ++i)
            p += words({2 * i, 2 * i + 1});
        return raw(emf::EMR_GRADIENTFILL, p);
    }

private:
    // m_body holds only the appended records; m_count counts them, and bytes() adds 2 for the
    // header and EOF.
    QByteArray m_body;
    int m_count = 0;
};

// Player tests assert on what the trace device saw.
using RecordingDevice = TraceDevice;
