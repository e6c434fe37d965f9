/*
 * Checks two value types of the records layer. Uuid is read from hyphenated hexadecimal text in
 * either case, written back in upper case, and turned into 16 bytes and back. DateTime is written
 * as store text with millisecond precision and read back from it. Each test feeds malformed input
 * and expects an empty optional rather than a partly read value.
 */
#include "records/DateTime.h"
#include "records/Uuid.h"

#include <gtest/gtest.h>

TEST(Uuid, TextFormIsUpperCaseAndLowerCaseIsAccepted)
{
    // Lower-case input must come back upper case from text(), and the same 32 hex digits must
    // appear, in order, in bytes().
    const auto id = Uuid::fromText(QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301"));
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->text(), QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301"));
    EXPECT_EQ(id->bytes().toHex().toUpper(), QByteArray("3F2504E04F8941D39A0C0305E82C3301"));
    EXPECT_EQ(Uuid::fromBytes(id->bytes()), id);
}

TEST(Uuid, RejectsMalformedText)
{
    for (const char* bad : {"", "3F2504E0-4F89-41D3-9A0C-0305E82C330", "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}",
                            "3F2504E0_4F89-41D3-9A0C-0305E82C3301", "3G2504E0-4F89-41D3-9A0C-0305E82C3301"}) {
        EXPECT_FALSE(Uuid::fromText(QString::fromLatin1(bad)).has_value()) << bad;
    }
    // Fifteen bytes is one short of a UUID's sixteen, so the length check alone must reject it.
    EXPECT_FALSE(Uuid::fromBytes(QByteArray(15, 'x')).has_value());
}

TEST(Uuid, FreshIdentifiersAreVersionFourAndDistinct)
{
    const Uuid a = Uuid::create();
    const Uuid b = Uuid::create();
    EXPECT_NE(a, b);
    // Index 14 is the first digit of the third group (8 digits, a hyphen, 4 digits, a hyphen),
    // where the version digit of a UUID sits.
    EXPECT_EQ(a.text().at(14), QLatin1Char('4'));
}

TEST(DateTime, StoreTextRoundTripsToTheMillisecond)
{
    // The expected text matches the Unix time read as UTC, with the fraction kept as three
    // decimals.
    const DateTime d = DateTime::fromUnixSeconds(1709644029.250);
    EXPECT_EQ(d.storeText(), QStringLiteral("2024-03-05 13:07:09.250"));
    EXPECT_EQ(DateTime::fromStoreText(d.storeText())->unixSeconds(), 1709644029.25);
    // The plain constructor counts seconds from 2001-01-01 00:00:00, not from the Unix epoch, and
    // a negative value such as -0.5 falls half a second before it.
    EXPECT_EQ(DateTime(0).storeText(), QStringLiteral("2001-01-01 00:00:00.000"));
    EXPECT_EQ(DateTime(-0.5).storeText(), QStringLiteral("2000-12-31 23:59:59.500"));
    // A sub-millisecond fraction (.2504) is lost in the store text, so reading it back yields
    // exactly .25.
    const DateTime fine = DateTime::fromUnixSeconds(1709644029.2504);
    EXPECT_EQ(DateTime::fromStoreText(fine.storeText())->unixSeconds(), 1709644029.25);
    for (const char* bad : {"2024-03-05", "2024-13-05 13:07:09.250", "2024-03-05T13:07:09.250", "x"}) {
        EXPECT_FALSE(DateTime::fromStoreText(QString::fromLatin1(bad)).has_value()) << bad;
    }
}
