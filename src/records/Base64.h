#pragma once

#include <QByteArray>
#include <QStringView>
#include <optional>

// Standard Base64 (RFC 4648) with '=' padding and no line breaks. Archives carry every image
// this way, so both directions work a whole group at a time.
namespace Base64 {

QByteArray encode(const QByteArray& bytes);

// The decoded bytes, or nothing when the text is not padded Base64 of the standard alphabet.
std::optional<QByteArray> decode(QStringView text);

// Decodes text that arrives in pieces, split anywhere, as a picture's text does while an
// archive is read: only the decoded bytes and at most three characters are kept.
class Decoder
{
public:
    void feed(const char* text, qsizetype size);
    // The decoded bytes, or nothing when the whole text was not padded standard Base64.
    // The decoder starts afresh.
    std::optional<QByteArray> finish();

private:
    void take(char c);
    void grow(qsizetype more);

    QByteArray m_out;
    qsizetype m_size = 0;
    int m_group[4] = {};
    int m_count = 0;   // characters of the group so far
    int m_padding = 0; // '=' in the group so far
    bool m_ended = false; // a padded group ended the text
    bool m_bad = false;
};

} // namespace Base64
