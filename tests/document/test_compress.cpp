/*
 * Checks TQRCompress in both directions. The helpers below encode a buffer into a byte array and
 * decode a known count of bytes back. The tests compare results against fixed vectors, random and
 * skewed inputs, a TQRStream-backed coder and reader, and a code cut short. The decoder is told
 * how many bytes to produce, so callers must know the original length. The stream tests also check
 * that a reader leaves the stream position exactly at the end of its own code.
 */
#include "ReportFixtures.h"
#include "TQRCompress.h"
#include "document/TQRStream.h"

#include <gtest/gtest.h>
#include <random>

namespace
{
QByteArray encode(const QByteArray &in)
{
    QByteArray out;
    TQRCompress c(&out);
    c.Encode(in.constData(), in.size());
    // Finish must follow the last Encode so that the partly filled final byte reaches out.
    c.Finish();
    return out;
}

QByteArray decode(const QByteArray &code, qint64 count, qint64 *consumed = nullptr)
{
    QByteArray out(count, '\0');
    TQRCompress d(code.constData(), code.size());
    // A complete code must give exactly count bytes without running out of input.
    EXPECT_EQ(count, d.Decode(out.data(), count));
    EXPECT_FALSE(d.Exhausted());
    // consumed lets callers check that the decoder read the whole code and nothing past it.
    if (consumed)
        *consumed = d.BytesConsumed();
    return out;
}
} // namespace

TEST(TQRCompress, PublishedVectors)
{
    struct {
        QByteArray in, out;
    } const vectors[] = {
        {QByteArray(1, '\0'), QByteArray::fromHex("80")},
        {QByteArray(1, char(255)), QByteArray::fromHex("0000")},
        {QByteArray("abc"), QByteArray::fromHex("463d01")},
        {QByteArray(), QByteArray()},
    };
    for (const auto &v : vectors) {
        EXPECT_EQ(v.out.toHex(), encode(v.in).toHex()) << v.in.toHex().constData();
        // The empty vector checks that no input encodes to no bytes and decodes back from them.
        EXPECT_EQ(v.in, decode(v.out, v.in.size()));
    }
}

TEST(TQRCompress, StreamCoderWritesTheSameBitsAndFlushesOnDestruction)
{
    TQRStream s(1 << 20);
    {
        // As used in these tests, true builds a coder writing to s and false a reader from it.
        TQRCompress c(&s, true);
        for (char ch : QByteArray("abc"))
            c.EncodeByte(quint8(ch));
    } // the last, partly filled byte is written here
    // Three input bytes give three code bytes here, the same bits as the "abc" vector above.
    EXPECT_EQ(3, s.Size());
    QByteArray back(3, '\0');
    s.SetPosition(0);
    s.Read(back.data(), 3);
    EXPECT_EQ("463d01", back.toHex());
}

TEST(TQRCompress, RoundTripsAnyBytes)
{
    // A fixed seed keeps the noise and skewed inputs the same on every run.
    std::mt19937 rng(7);
    std::vector<QByteArray> inputs = {fixtures::makeEmf(20000, 3), QByteArray(5000, 'a'),
                                      QByteArray(4096, char(255))};
    QByteArray noise(70000, '\0');
    for (char &c : noise)
        c = char(rng());
    inputs.push_back(noise);
    QByteArray skewed(30000, '\0'); // deep trees: long codes
    for (int i = 0; i < skewed.size(); ++i)
        skewed[i] = char(i % 3 == 0 ? rng() : i % 2);
    inputs.push_back(skewed);
    for (const QByteArray &in : inputs) {
        const QByteArray code = encode(in);
        qint64 consumed = 0;
        EXPECT_EQ(in, decode(code, in.size(), &consumed));
        // Equal sizes show the decoder stopped exactly at the end of the code, leaving no unread
        // tail.
        EXPECT_EQ(code.size(), consumed);
    }
}

TEST(TQRCompress, StreamReaderStopsRightAfterItsCode)
{
    // Two pages coded independently, then trailing bytes: a reader on the stream
    // reads ahead in blocks but must leave the position just after its code.
    const QByteArray a = fixtures::makeEmf(9000, 1), b = fixtures::makeEmf(3000, 2);
    const QByteArray ca = encode(a), cb = encode(b);
    TQRStream s(1 << 20);
    s.Write(ca.constData(), qint32(ca.size()));
    s.Write(cb.constData(), qint32(cb.size()));
    s.Write("tail", 4);

    // Second page first: coders are independent.
    s.SetPosition(ca.size());
    {
        QByteArray out(b.size(), '\0');
        TQRCompress d(&s, false);
        ASSERT_EQ(b.size(), d.Decode(out.data(), b.size()));
        EXPECT_EQ(b, out);
    }
    EXPECT_EQ(ca.size() + cb.size(), s.Position());

    s.SetPosition(0);
    {
        TQRCompress d(&s, false);
        QByteArray out;
        // Decoding one byte at a time must consume the same code as the block Decode.
        for (int i = 0; i < a.size(); ++i)
            out.append(char(d.DecodeByte()));
        EXPECT_EQ(a, out);
    }
    // The position lands at ca.size(), so this reader did not run on into cb.
    EXPECT_EQ(ca.size(), s.Position());
}

TEST(TQRCompress, ReportsCodeThatEndsTooEarly)
{
    const QByteArray in = fixtures::makeEmf(4000, 9);
    // Keeping only the first 100 code bytes cuts the code short.
    const QByteArray code = encode(in).left(100);
    QByteArray out(in.size(), '\0');
    TQRCompress d(code.constData(), code.size());
    const qint64 got = d.Decode(out.data(), in.size());
    EXPECT_LT(got, in.size());
    EXPECT_TRUE(d.Exhausted());
    // Once the code is exhausted, DecodeByte returns 0.
    EXPECT_EQ(0, d.DecodeByte());
    // Bytes decoded before the cut must still match the input.
    EXPECT_EQ(in.left(got), out.left(got));
}
