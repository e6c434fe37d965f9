/*
 * Checks Base64 encoding and decoding against Qt's own on random bytes of every length from 0 to
 * 199, so each padding case recurs many times. It also checks that the streaming Decoder, fed the
 * same text in pieces, ends with the same bytes. Finally it checks that both decode and the
 * Decoder refuse text that is not padded standard Base64.
 */
#include "records/Base64.h"

#include <QRandomGenerator>
#include <QString>
#include <gtest/gtest.h>

TEST(Base64, AgreesWithQtForEveryPaddingLength)
{
    // The fixed seed gives the same bytes on every run, so a failing size reproduces.
    QRandomGenerator random(7);
    for (int size = 0; size < 200; ++size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& c : bytes) {
            c = static_cast<char>(random.bounded(256));
        }
        const QByteArray encoded = Base64::encode(bytes);
        ASSERT_EQ(encoded, bytes.toBase64()) << size;
        const auto decoded = Base64::decode(QString::fromLatin1(encoded));
        ASSERT_TRUE(decoded.has_value()) << size;
        EXPECT_EQ(*decoded, bytes) << size;
        // The same text given in pieces split anywhere.
        for (const qsizetype piece : {1, 2, 3, 5, 7}) {
            Base64::Decoder decoder;
            for (qsizetype at = 0; at < encoded.size(); at += piece) {
                decoder.feed(encoded.constData() + at, std::min(piece, encoded.size() - at));
            }
            EXPECT_EQ(decoder.finish(), bytes) << size << " in pieces of " << piece;
        }
    }
}

TEST(Base64, RefusesWhatIsNotPaddedStandardBase64)
{
    for (const char* bad : {"A", "AB", "ABC", "ABCDE", "AB=C", "A===", "====", "AB-_", "AB C",
                            "ABCD\n", "QUJD=", "QQ==QQ==", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"}) {
        EXPECT_FALSE(Base64::decode(QString::fromUtf8(bad)).has_value()) << bad;
        Base64::Decoder decoder; // one character at a time
        for (const char* c = bad; *c; ++c) {
            decoder.feed(c, 1);
        }
        EXPECT_FALSE(decoder.finish().has_value()) << bad;
    }
    // Padded text decodes, and empty text decodes to an empty array rather than being refused.
    EXPECT_EQ(Base64::decode(u"QQ=="), QByteArray("A"));
    EXPECT_EQ(Base64::decode(u""), QByteArray());
}
