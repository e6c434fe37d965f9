// Which JPEG files hold nothing but their picture, tried on files the image encoder writes.
#include "records/ImageCheck.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// Draws a 16 by 8 gradient whose channels stay in range, at most 15 times 15 = 225 and 7 times 30
// = 210, then encodes it in the given format.
QByteArray encoded(const char* format)
{
    QImage image(16, 8, QImage::Format_RGB32);
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            image.setPixel(x, y, qRgb(x * 15, y * 30, 0xFF)); // 0xFF bytes in the coded data
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Saves into the in-memory buffer, so the returned bytes are exactly what the encoder writes.
    image.save(&buffer, format);
    return bytes;
}

// The file with a segment of `marker` carrying `payload` put right after its start.
QByteArray withSegment(QByteArray jpeg, char marker, const QByteArray& payload)
{
    // The length field counts its own two bytes plus the payload: the 9-byte "Exif\0\0GPS" payload
    // gives 11, written as a high byte 0 and a low byte 11.
    const int length = int(payload.size()) + 2;
    QByteArray segment("\xFF", 1);
    segment += marker;
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    // Inserted at offset 2, right after the two start bytes.
    return jpeg.insert(2, segment + payload);
}

} // namespace

// Only the encoder's own output, unchanged or with a restart interval added, counts as plain.
TEST(PlainJpegTest, OnlyAJpegOfItsPictureAloneIsPlain)
{
    const QByteArray jpeg = encoded("jpeg");
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8\xFF\xE0")) << "the encoder writes a JFIF header";
    const struct
    {
        const char* what;
        QByteArray bytes;
        bool plain;
    } cases[] = {
        {"as the encoder writes it", jpeg, true},
        {"with a restart interval", withSegment(jpeg, '\xDD', QByteArray("\x00\x04", 2)), true},
        {"with EXIF", withSegment(jpeg, '\xE1', QByteArray("Exif\0\0GPS", 9)), false},
        {"with XMP", withSegment(jpeg, '\xE1', QByteArray("http://ns.adobe.com/xap/1.0/\0<x/>", 33)), false},
        {"with a colour profile", withSegment(jpeg, '\xE2', QByteArray("ICC_PROFILE\0", 12)), false},
        {"with a comment", withSegment(jpeg, '\xFE', QByteArray("taken at home")), false},
        {"with bytes after its end", jpeg + QByteArray("<?php echo 1; ?>"), false},
        {"cut short", jpeg.left(jpeg.size() / 2) + QByteArray("\xFF\xD9", 2), false},
        {"with a header that is no JFIF", withSegment(jpeg.mid(0, 2) + jpeg.mid(20), '\xE0', QByteArray("JFXX\0", 5)), false},
        {"a segment running past the end", QByteArray("\xFF\xD8\xFF\xDB\x7F\xFF\xFF\xD9", 8), false},
        {"a PNG", encoded("png"), false},
        {"nothing", QByteArray(), false},
    };
    // Each case's label is printed on failure, so a wrong result names its case.
    for (const auto& c : cases) {
        EXPECT_EQ(ImageCheck::isPlainJpeg(c.bytes), c.plain) << c.what;
    }
}
