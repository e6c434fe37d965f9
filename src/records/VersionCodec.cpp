/*
 * Wraps zlib raw deflate and inflate, each done in a single call over whole buffers, with an
 * optional preset dictionary cut to its last 32 KB. Because raw streams carry no record of the
 * dictionary, both directions must be given the same dictionary bytes, and decompress also needs
 * the exact original length. Every zlib failure becomes a StoreError.
 */
#include "records/VersionCodec.h"

#include "records/StoreError.h"

#include <zlib.h>

namespace {

// zlib looks back at most 32 KB, so only the end of a longer dictionary can help.
constexpr qsizetype dictionaryWindow = 32768;

QByteArray tail(const QByteArray& dictionary)
{
    // compress and decompress both trim through here, so the same long dictionary gives both of
    // them the same last 32768 bytes.
    return dictionary.size() > dictionaryWindow ? dictionary.right(dictionaryWindow) : dictionary;
}

Bytef* bytes(const QByteArray& data)
{
    return reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
}

// zlib's own message is appended when the stream carries one.
[[noreturn]] void fail(const char* what, const z_stream& stream)
{
    throw StoreError(QStringLiteral("version data: ") + QString::fromLatin1(what) +
                     (stream.msg ? QStringLiteral(": ") + QString::fromUtf8(stream.msg) : QString()));
}

} // namespace

namespace VersionCodec {

QByteArray compress(const QByteArray& text, const QByteArray& dictionary)
{
    z_stream stream{};
    // Raw deflate: the store keeps the length and the dictionary's identity itself.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        fail("cannot start compression", stream);
    }
    const QByteArray dict = tail(dictionary);
    if (!dict.isEmpty() &&
        deflateSetDictionary(&stream, bytes(dict), static_cast<uInt>(dict.size())) != Z_OK) {
        deflateEnd(&stream);
        fail("cannot set the dictionary", stream);
    }
    // deflateBound gives the most output the whole input can need, so a single deflate call with
    // Z_FINISH can finish in one pass. The buffer is then cut to total_out.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(text.size()))), '\0');
    stream.next_in = bytes(text);
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    const auto written = static_cast<qsizetype>(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) {
        fail("compression did not finish", stream);
    }
    out.truncate(written);
    return out;
}

QByteArray decompress(const QByteArray& data, qsizetype size, const QByteArray& dictionary)
{
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) {
        fail("cannot start decompression", stream);
    }
    const QByteArray dict = tail(dictionary);
    if (!dict.isEmpty() &&
        inflateSetDictionary(&stream, bytes(dict), static_cast<uInt>(dict.size())) != Z_OK) {
        inflateEnd(&stream);
        fail("cannot set the dictionary", stream);
    }
    // One byte more than expected, so that data inflating to a longer text is noticed.
    QByteArray out(size + 1, '\0');
    stream.next_in = bytes(data);
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&stream, Z_FINISH);
    const auto produced = static_cast<qsizetype>(stream.total_out);
    inflateEnd(&stream);
    // A damaged stream, a wrong dictionary and a wrong length all end here. For example, if the
    // expected size is 100 but the data would inflate to 150 bytes, inflate stops at the 101-byte
    // buffer without reaching Z_STREAM_END.
    if (rc != Z_STREAM_END || produced != size) {
        fail("stored data is damaged", stream);
    }
    out.truncate(produced);
    return out;
}

} // namespace VersionCodec
