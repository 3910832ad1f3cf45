/*
 * Checks how Metafile::fromBytes sorts raw bytes into enhanced and placeable metafiles. minimalEmf
 * writes an EMF of a header record and an end record, and the tests check that the declared length
 * is taken, that frame and pixel size are read, and that short, overlong or unrecognised input
 * throws EInvalidMetafile. The placeable case builds its 22-byte header with placeableChecksum and
 * shows that one changed checksum bit is refused.
 */
#include "metafile/Metafile.h"
#include "metafile/MetafileRecords.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace
{
// A bare EMF header record of 108 bytes plus EOF: frame 0,0-21000,29700; 1920x1080 px on 508x286 mm.
QByteArray minimalEmf(quint32 declared = 0)
{
    QByteArray b(108 + 20, '\0');
    auto put = [&](int off, qint32 v) { qToLittleEndian<qint32>(v, b.data() + off); };
    put(0, emf::EMR_HEADER);
    put(4, 108);
    put(24, 0);
    put(28, 0);
    put(32, 21000);
    put(36, 29700);
    put(40, 0x464D4520);
    put(44, 0x10000);
    // With declared left at 0 the length field holds the buffer's own 128 bytes; a non-zero value
    // lets a test claim more bytes than are there.
    put(48, declared ? declared : b.size());
    put(52, 2);
    put(72, 1920);
    put(76, 1080);
    put(80, 508);
    put(84, 286);
    put(108, emf::EMR_EOF);
    put(112, 20);
    return b;
}
} // namespace

TEST(MetafileBytes, RecognisesEmfAndTakesItsDeclaredLength)
{
    QByteArray b = minimalEmf();
    const int len = b.size();
    b.append("trailing bytes");
    const Metafile m = Metafile::fromBytes(b);
    EXPECT_TRUE(m.enhanced());
    // The appended text is dropped: bytes() keeps only the 128 declared bytes.
    EXPECT_EQ(len, m.bytes().size());
    EXPECT_EQ(QRect(QPoint(0, 0), QPoint(21000, 29700)), m.frame());
    // 21000 * 1920 / 50800 = 793.7 -> 794; 29700 * 1080 / 28600 = 1121.5 -> 1122 (MulDiv rounds half up)
    EXPECT_EQ(794, m.width());
    EXPECT_EQ(1122, m.height());
}

TEST(MetafileBytes, RejectsWhatIsNoMetafile)
{
    EXPECT_THROW(Metafile::fromBytes(QByteArray(200, 'x')), EInvalidMetafile);
    EXPECT_THROW(Metafile::fromBytes(minimalEmf().left(100)), EInvalidMetafile); // 100 bytes are not enough
    EXPECT_THROW(Metafile::fromBytes(minimalEmf(5000)), EInvalidMetafile);       // declares more than present
}

TEST(MetafileBytes, PlaceableWmfNeedsItsChecksum)
{
    QByteArray h(22 + 18, '\0');
    qToLittleEndian<quint32>(Metafile::PlaceableKey, h.data());
    qToLittleEndian<qint16>(1000, h.data() + 10);
    qToLittleEndian<qint16>(500, h.data() + 12);
    qToLittleEndian<quint16>(1440, h.data() + 14);
    qToLittleEndian<quint16>(Metafile::placeableChecksum(h.constData()), h.data() + 20);
    const Metafile m = Metafile::fromBytes(h);
    EXPECT_FALSE(m.enhanced());
    EXPECT_EQ(67, m.width()); // 1000 / 1440 inch at 96 DPI
    // Flipping the low bit of the stored checksum makes it disagree with the value
    // placeableChecksum gives for the header.
    h[20] = char(h[20] ^ 1);
    EXPECT_THROW(Metafile::fromBytes(h), EInvalidMetafile);
}
