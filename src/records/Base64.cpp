#include "records/Base64.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Six-bit value of each character, or -1 for characters outside the alphabet.
constexpr std::array<qint8, 256> values = [] {
    std::array<qint8, 256> table{};
    for (auto& v : table) {
        v = -1;
    }
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<qint8>(i);
    }
    return table;
}();

// The value of each character shifted to its place in a group of four (0: first), or a bit
// above the group's 24 for characters outside the alphabet: a group decodes with four
// look-ups and one test.
using Placed = std::array<std::array<quint32, 256>, 4>;
constexpr Placed placed = [] {
    Placed table{};
    for (int position = 0; position < 4; ++position) {
        for (int c = 0; c < 256; ++c) {
            table[position][c] =
                values[c] < 0 ? quint32(1) << 24 : quint32(values[c]) << (18 - 6 * position);
        }
    }
    return table;
}();

// The two characters of each twelve bits: a group of three bytes encodes with two look-ups.
constexpr std::array<std::array<char, 2>, 4096> pairs = [] {
    std::array<std::array<char, 2>, 4096> table{};
    for (int v = 0; v < 4096; ++v) {
        table[v] = {alphabet[v >> 6], alphabet[v & 63]};
    }
    return table;
}();

} // namespace

namespace Base64 {

QByteArray encode(const QByteArray& bytes)
{
    const qsizetype n = bytes.size();
    QByteArray out(((n + 2) / 3) * 4, Qt::Uninitialized);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    char* o = out.data();
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const quint32 v = (quint32(in[i]) << 16) | (quint32(in[i + 1]) << 8) | in[i + 2];
        std::memcpy(o, pairs[v >> 12].data(), 2);
        std::memcpy(o + 2, pairs[v & 0xFFF].data(), 2);
        o += 4;
    }
    if (n - i == 1) {
        const quint32 v = quint32(in[i]) << 16;
        *o++ = alphabet[(v >> 18) & 63];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = '=';
        *o++ = '=';
    } else if (n - i == 2) {
        const quint32 v = (quint32(in[i]) << 16) | (quint32(in[i + 1]) << 8);
        *o++ = alphabet[(v >> 18) & 63];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = alphabet[(v >> 6) & 63];
        *o++ = '=';
    }
    return out;
}

std::optional<QByteArray> decode(QStringView text)
{
    // Any character beyond Latin-1 becomes '?', outside the alphabet as it was.
    const QByteArray latin1 = text.toLatin1();
    Decoder decoder;
    decoder.feed(latin1.constData(), latin1.size());
    return decoder.finish();
}

void Decoder::feed(const char* text, qsizetype size)
{
    qsizetype i = 0;
    while (m_count > 0 && i < size) {
        take(text[i++]);
    }
    if (m_bad) {
        return;
    }
    // Whole groups straight from the text; the first one that is not plain data (padding or
    // a wrong character) and the rest go one character at a time.
    if (!m_ended && size - i >= 4) {
        grow((size - i) / 4 * 3);
        const auto* in = reinterpret_cast<const unsigned char*>(text);
        char* o = m_out.data() + m_size;
        for (; i + 4 <= size; i += 4) {
            const quint32 v = placed[0][in[i]] | placed[1][in[i + 1]] | placed[2][in[i + 2]] |
                              placed[3][in[i + 3]];
            if (v >> 24) {
                break;
            }
            *o++ = static_cast<char>(v >> 16);
            *o++ = static_cast<char>(v >> 8);
            *o++ = static_cast<char>(v);
        }
        m_size = o - m_out.constData();
    }
    while (i < size && !m_bad) {
        take(text[i++]);
    }
}

void Decoder::take(char c)
{
    const int value = values[static_cast<unsigned char>(c)];
    if (m_ended) {
        m_bad = true; // text after the padding
    } else if (c == '=') {
        m_bad = m_count < 2;
        ++m_padding;
    } else if (value < 0 || m_padding > 0) {
        m_bad = true;
    }
    if (m_bad) {
        return;
    }
    m_group[m_count++] = value < 0 ? 0 : value;
    if (m_count < 4) {
        return;
    }
    const quint32 v = (quint32(m_group[0]) << 18) | (quint32(m_group[1]) << 12) |
                      (quint32(m_group[2]) << 6) | quint32(m_group[3]);
    grow(3);
    const char bytes[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
    std::memcpy(m_out.data() + m_size, bytes, 3);
    m_size += 3 - m_padding;
    m_ended = m_padding > 0;
    m_count = 0;
}

// Room for `more` bytes after the decoded ones, growing by half at least.
void Decoder::grow(qsizetype more)
{
    if (m_size + more > m_out.size()) {
        m_out.resize(std::max(m_size + more, m_out.size() + m_out.size() / 2));
    }
}

std::optional<QByteArray> Decoder::finish()
{
    std::optional<QByteArray> result;
    if (!m_bad && m_count == 0) {
        m_out.resize(m_size);
        m_out.squeeze();
        result = std::move(m_out);
    }
    *this = Decoder();
    return result;
}

} // namespace Base64
