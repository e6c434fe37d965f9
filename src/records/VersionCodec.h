#pragma once

#include <QByteArray>

// Compression of stored versions. A version is deflated with the version before it as a
// preset dictionary, so a small edit of a long text costs little more than the edit itself;
// without a dictionary it is a plain snapshot.
namespace VersionCodec {

// Deflates `text`; `dictionary` may be empty. Throws StoreError when zlib fails.
QByteArray compress(const QByteArray& text, const QByteArray& dictionary = QByteArray());
// Inflates what compress made with the same dictionary; `size` is the length of the original
// text. Throws StoreError when the data does not inflate to exactly that many bytes.
QByteArray decompress(const QByteArray& data, qsizetype size,
                      const QByteArray& dictionary = QByteArray());

} // namespace VersionCodec
