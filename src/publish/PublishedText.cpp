#include "publish/PublishedText.h"

#include "records/Uuid.h"

#include <array>
#include <cstring>

namespace PublishedText {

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

struct Entity
{
    const char* text = nullptr;
    int length = 1; // of the text written for the byte
};

// For each byte, what it becomes: itself, or an entity.
template <bool apostrophe> const std::array<Entity, 256>& entities()
{
    static const std::array<Entity, 256> table = [] {
        std::array<Entity, 256> t;
        t.fill(Entity{nullptr, 1});
        t['&'] = {"&amp;", 5};
        t['<'] = {"&lt;", 4};
        t['>'] = {"&gt;", 4};
        if (apostrophe) {
            t['\''] = {"&apos;", 6};
        }
        return t;
    }();
    return table;
}

// Makes room for the worst case, copies the runs between entities and gives back the room
// not used: escaping runs over every article's HTML, and a feed's buffer has the room already.
template <bool apostrophe> void appendEscaped(QByteArray& out, std::string_view text)
{
    const std::array<Entity, 256>& table = entities<apostrophe>();
    const qsizetype start = out.size();
    out.resize(start + 6 * static_cast<qsizetype>(text.size()));
    char* const first = out.data() + start;
    char* to = first;
    const char* run = text.data();
    const char* const end = run + text.size();
    for (const char* p = run; p != end; ++p) {
        const Entity& entity = table[static_cast<unsigned char>(*p)];
        if (entity.text) {
            std::memcpy(to, run, static_cast<size_t>(p - run));
            to += p - run;
            std::memcpy(to, entity.text, static_cast<size_t>(entity.length));
            to += entity.length;
            run = p + 1;
        }
    }
    std::memcpy(to, run, static_cast<size_t>(end - run));
    to += end - run;
    out.resize(start + (to - first));
}

} // namespace

void appendXmlText(QByteArray& out, std::string_view text)
{
    appendEscaped<false>(out, text);
}

void appendEscapedHtml(QByteArray& out, std::string_view html)
{
    // One pass gives what replacing & first, then ', <, > would: every entity the converter
    // wrote keeps its own ampersand escaped once.
    appendEscaped<true>(out, html);
}

} // namespace PublishedText
