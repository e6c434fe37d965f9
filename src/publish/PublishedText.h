#pragma once

#include <QByteArray>
#include <QString>

class Uuid;

#include <string_view>
#include <vector>

// Byte-level helpers for the published documents. They work on UTF-8 in one pass because a
// blog's feed and fragments are built from thousands of articles at once.
namespace PublishedText {

inline std::string_view view(const QByteArray& bytes)
{
    return std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The text as UTF-8, encoded into `buffer` (which callers keep: a fresh one per article costs
// the allocator more than the encoding itself); valid until the buffer is used again.
std::string_view encodeUtf8(QStringView text, std::vector<char>& buffer);

// The identifier's canonical text (36 upper-case characters) written to `to`.
constexpr int uuidTextLength = 36;
void writeUuidText(char* to, const Uuid& id);

// Letters and digits stay, every other byte becomes %XX (upper-case hexadecimal).
void appendPercentEncoded(QByteArray& out, std::string_view text);

// Appends `text` with every occurrence of `needle` replaced by `replacement`.
void appendReplaced(QByteArray& out, std::string_view text, std::string_view needle,
                    std::string_view replacement);

// The three below also leave out every character XML 1.0 forbids (C0 controls other than
// tab, line feed and carriage return; U+FFFE, U+FFFF), and write U+FFFD for bytes that are no
// UTF-8: one such character would make the whole document unreadable.

// Text content of an XML element: & < > as entities.
void appendXmlText(QByteArray& out, std::string_view text);

// A double-quoted XML attribute value: & < > " as entities.
void appendXmlAttribute(QByteArray& out, std::string_view text);

// HTML carried as the text of an RSS description: & ' < > as entities, quotes untouched.
void appendEscapedHtml(QByteArray& out, std::string_view html);

} // namespace PublishedText
