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

} // namespace Base64
