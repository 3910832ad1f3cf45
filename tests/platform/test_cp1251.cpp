/*
 * Checks that Cyrillic text survives an encode/decode round trip, that single bytes map to
 * characters, and that unmappable characters become '?'.
 */
#include "platform/Cp1251.h"

#include <gtest/gtest.h>

TEST(Cp1251, RoundTripsCyrillicAndReplacesTheRest)
{
    const QString text = QStringLiteral("Стр. 1 из 5 — №7 ёЁ €");
    const QByteArray bytes = cp1251::encode(text);
    EXPECT_EQ(cp1251::decode(bytes), text);
    EXPECT_EQ(QByteArray("\xD1\xF2\xF0", 3), cp1251::encode(QStringLiteral("Стр")));
    EXPECT_EQ(QByteArray("a?b"), cp1251::encode(QStringLiteral("a\u4E2Db")));
    EXPECT_EQ(QChar(0x0401), cp1251::toUnicode(0xA8));
}
