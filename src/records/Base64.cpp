#include "records/Base64.h"

#include <array>

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Six-bit value of each character, or -1 for characters outside the alphabet.
constexpr std::array<qint8, 128> values = [] {
    std::array<qint8, 128> table{};
    for (auto& v : table) {
        v = -1;
    }
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<qint8>(i);
    }
    return table;
}();

int valueOf(char16_t c)
{
    return c < 128 ? values[c] : -1;
}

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
        *o++ = alphabet[(v >> 18) & 63];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = alphabet[(v >> 6) & 63];
        *o++ = alphabet[v & 63];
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
    const qsizetype n = text.size();
    if (n % 4 != 0) {
        return std::nullopt;
    }
    int padding = 0;
    if (n > 0 && text[n - 1] == u'=') {
        padding = (text[n - 2] == u'=') ? 2 : 1;
    }
    QByteArray out((n / 4) * 3 - padding, Qt::Uninitialized);
    char* o = out.data();
    const char16_t* in = text.utf16();
    const qsizetype full = padding ? n - 4 : n;
    for (qsizetype i = 0; i < full; i += 4) {
        const int a = valueOf(in[i]);
        const int b = valueOf(in[i + 1]);
        const int c = valueOf(in[i + 2]);
        const int d = valueOf(in[i + 3]);
        if ((a | b | c | d) < 0) {
            return std::nullopt;
        }
        const quint32 v = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | quint32(d);
        *o++ = static_cast<char>(v >> 16);
        *o++ = static_cast<char>(v >> 8);
        *o++ = static_cast<char>(v);
    }
    if (padding) {
        const qsizetype i = n - 4;
        const int a = valueOf(in[i]);
        const int b = valueOf(in[i + 1]);
        const int c = padding == 1 ? valueOf(in[i + 2]) : 0;
        if ((a | b | c) < 0) {
            return std::nullopt;
        }
        const quint32 v = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6);
        *o++ = static_cast<char>(v >> 16);
        if (padding == 1) {
            *o++ = static_cast<char>(v >> 8);
        }
    }
    return out;
}

} // namespace Base64
