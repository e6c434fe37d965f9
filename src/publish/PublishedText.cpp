#include "publish/PublishedText.h"

#include "records/Uuid.h"

#include <QStringEncoder>

#include <array>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstring>

namespace PublishedText {

std::string_view encodeUtf8(QStringView text, std::vector<char>& buffer)
{
    QStringEncoder encoder(QStringConverter::Utf8);
    buffer.resize(static_cast<size_t>(encoder.requiredSpace(text.size())));
    const char* end = encoder.appendToBuffer(buffer.data(), text);
    return std::string_view(buffer.data(), static_cast<size_t>(end - buffer.data()));
}

void writeUuidText(char* to, const Uuid& id)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = id.bytes();
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            *to++ = '-';
        }
        const auto byte = static_cast<unsigned char>(bytes.at(i));
        *to++ = hex[byte >> 4];
        *to++ = hex[byte & 0x0F];
    }
}

namespace {

inline bool isAsciiAlphanumeric(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

void appendPercentEncoded(QByteArray& out, std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    const qsizetype start = out.size();
    out.resize(start + 3 * static_cast<qsizetype>(text.size()));
    char* const first = out.data() + start;
    char* to = first;
    for (const char c : text) {
        if (isAsciiAlphanumeric(c)) {
            *to++ = c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            *to++ = '%';
            *to++ = hex[byte >> 4];
            *to++ = hex[byte & 0x0F];
        }
    }
    out.resize(start + (to - first));
}

void appendReplaced(QByteArray& out, std::string_view text, std::string_view needle,
                    std::string_view replacement)
{
    size_t from = 0;
    size_t found = needle.empty() ? std::string_view::npos : text.find(needle);
    while (found != std::string_view::npos) {
        out.append(text.data() + from, static_cast<qsizetype>(found - from));
        out.append(replacement.data(), static_cast<qsizetype>(replacement.size()));
        from = found + needle.size();
        found = text.find(needle, from);
    }
    out.append(text.data() + from, static_cast<qsizetype>(text.size() - from));
}

namespace {

constexpr size_t entityBytes = 8;

struct Entity
{
    const char* text = nullptr; // entityBytes long, of which `length` are written
    int length = 1;
    // The byte starts a character that needs a closer look: a control character XML 1.0
    // forbids, or any byte of a multi-byte sequence.
    bool check = false;
};

// For each byte, what it becomes: itself, or an entity.
template <bool apostrophe, bool quote> const std::array<Entity, 256>& entities()
{
    static const std::array<Entity, 256> table = [] {
        std::array<Entity, 256> t;
        t.fill(Entity{nullptr, 1, false});
        for (int byte = 0; byte < 0x20; ++byte) {
            t[byte].check = byte != '\t' && byte != '\n' && byte != '\r';
        }
        for (int byte = 0x80; byte < 0x100; ++byte) {
            t[byte].check = true;
        }
        // Each padded to eight bytes with its terminator, so one fixed-size copy writes it.
        t['&'] = {"&amp;\0\0", 5, false};
        t['<'] = {"&lt;\0\0\0", 4, false};
        t['>'] = {"&gt;\0\0\0", 4, false};
        if (apostrophe) {
            t['\''] = {"&apos;\0", 6, false};
        }
        if (quote) {
            t['"'] = {"&quot;\0", 6, false};
        }
        return t;
    }();
    return table;
}

// The length of the UTF-8 sequence at `p` (whose first byte is 0x80 or above) and its code
// point; a length of 0 when the bytes are no UTF-8 (overlong forms, encoded surrogates and
// values past U+10FFFF included).
int decodeSequence(const unsigned char* p, const unsigned char* end, char32_t& codePoint)
{
    const unsigned char lead = *p;
    int length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        least = 0x10000;
    } else {
        return 0;
    }
    if (end - p < length) {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0u) != 0x80u) {
            return 0;
        }
        value = (value << 6) | (p[i] & 0x3Fu);
    }
    if (value < least || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return 0;
    }
    codePoint = value;
    return length;
}

// Copies the bytes from `p` on that need nothing but copying to `to`, sixteen at a time where
// the processor allows, up to the first that may need more: one that has an entity, a control
// character or any byte of a multi-byte sequence. Returns where that one is. Each block is
// stored whole, so `to` needs room for sixteen bytes more than it keeps.
template <bool apostrophe, bool quote> const char* copyPlain(const char* p, const char* end, char*& to)
{
#ifdef __SSE2__
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i gt = _mm_set1_epi8('>');
    const __m128i apos = _mm_set1_epi8('\'');
    const __m128i quot = _mm_set1_epi8('"');
    // Signed: the bytes from 0x80 up are below it as well as the controls.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, amp), _mm_cmpeq_epi8(bytes, lt)),
                                    _mm_or_si128(_mm_cmpeq_epi8(bytes, gt), _mm_cmplt_epi8(bytes, space)));
        if (apostrophe) {
            stop = _mm_or_si128(stop, _mm_cmpeq_epi8(bytes, apos));
        }
        if (quote) {
            stop = _mm_or_si128(stop, _mm_cmpeq_epi8(bytes, quot));
        }
        const __m128i kept = _mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeed),
                                          _mm_or_si128(_mm_cmpeq_epi8(bytes, tab), _mm_cmpeq_epi8(bytes, carriageReturn)));
        const int mask = _mm_movemask_epi8(_mm_andnot_si128(kept, stop));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
        if (mask != 0) {
            const int plain = __builtin_ctz(static_cast<unsigned>(mask));
            to += plain;
            return p + plain;
        }
        to += 16;
        p += 16;
    }
#else
    (void)end;
    (void)to;
#endif
    return p;
}

// A control character or the start of a multi-byte sequence at `p`, whose run so far is
// written: a control character is left out, a byte that is no UTF-8 becomes U+FFFD, U+FFFE
// and U+FFFF are left out, any other character stays in the run. Returns its last byte.
const char* checkCharacter(const char* p, const char* end, char*& to, const char*& run)
{
    const auto* const at = reinterpret_cast<const unsigned char*>(p);
    if (*at < 0x80) {
        run = p + 1;
        return p;
    }
    char32_t codePoint = 0;
    const int length = decodeSequence(at, reinterpret_cast<const unsigned char*>(end), codePoint);
    if (length == 0) {
        std::memcpy(to, "\xEF\xBF\xBD", 3);
        to += 3;
        run = p + 1;
        return p;
    }
    if (codePoint == 0xFFFE || codePoint == 0xFFFF) {
        run = p + length;
    }
    return p + length - 1; // otherwise a whole character, copied with its run
}

// Makes room for the worst case, copies the runs between entities and gives back the room
// not used: escaping runs over every article's HTML, and a feed's buffer has the room already.
// Characters XML 1.0 forbids are left out on the way (C0 controls other than tab, line feed
// and carriage return; U+FFFE, U+FFFF), and each byte that is no UTF-8 (a lone surrogate among
// them) becomes U+FFFD: one such character makes the whole document unreadable.
template <bool apostrophe, bool quote> void appendEscaped(QByteArray& out, std::string_view text)
{
    const std::array<Entity, 256>& table = entities<apostrophe, quote>();
    const qsizetype start = out.size();
    // Six bytes for one at worst, and the slack of copyPlain's blocks and the entities' copies.
    out.resize(start + 6 * static_cast<qsizetype>(text.size()) + 16);
    char* const first = out.data() + start;
    char* to = first;
    const char* run = text.data();
    const char* const end = run + text.size();
    const auto flush = [&](const char* p) {
        if (p != run) {
            std::memcpy(to, run, static_cast<size_t>(p - run));
            to += p - run;
        }
    };
    for (const char* p = run; p != end; ++p) {
        flush(p);
        p = copyPlain<apostrophe, quote>(p, end, to);
        run = p;
        if (p == end) {
            break;
        }
        const Entity& entity = table[static_cast<unsigned char>(*p)];
        if (entity.text) {
            std::memcpy(to, entity.text, entityBytes);
            to += entity.length;
            run = p + 1;
        } else if (entity.check) {
            p = checkCharacter(p, end, to, run);
        }
    }
    flush(end);
    out.resize(start + (to - first));
}

} // namespace

void appendXmlText(QByteArray& out, std::string_view text)
{
    appendEscaped<false, false>(out, text);
}

void appendXmlAttribute(QByteArray& out, std::string_view text)
{
    appendEscaped<false, true>(out, text);
}

void appendEscapedHtml(QByteArray& out, std::string_view html)
{
    // One pass gives what replacing & first, then ', <, > would: every entity the converter
    // wrote keeps its own ampersand escaped once.
    appendEscaped<true, false>(out, html);
}

} // namespace PublishedText
