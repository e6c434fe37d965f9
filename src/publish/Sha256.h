#pragma once

#include <QByteArray>
#include <QByteArrayView>

// SHA-256 through OpenSSL, which uses the processor's SHA instructions where there are any:
// publishing hashes every text and every file of a blog on every run, and Qt's own digest
// costs several times more than the conversions it saves. Any thread.
namespace Sha256 {

// The 32-byte digest of the parts, one after the other.
QByteArray digest(QByteArrayView first, QByteArrayView second = {}, QByteArrayView third = {});
// The same as 64 lower-case hexadecimal digits.
QByteArray hex(QByteArrayView bytes);

} // namespace Sha256
