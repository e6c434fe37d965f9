// Incremental JSON reading: a state machine over bytes, with strings scanned a run at a time.
#include "records/JsonStream.h"

#include <array>
#include <cstring>

namespace {

// open refuses to go deeper than this, which bounds m_stack.
constexpr int maxDepth = 64;

// Bytes that go into a string as they are: not the quote, the backslash or a control byte.
constexpr std::array<bool, 256> plain = [] {
    // Bytes from 0x80 up count as plain here; plainRun shuts them out separately when asked for
    // ASCII only.
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 256; ++c) {
        table[c] = c != '"' && c != '\\';
    }
    return table;
}();

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A number as JSON writes it: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(const QByteArray& text)
{
    const char* p = text.constData();
    const char* end = p + text.size();
    // digits moves p over a run of digits and reports whether it moved, so each part of the
    // grammar is one call.
    const auto digits = [&] {
        const char* start = p;
        while (p < end && isDigit(*p)) {
            ++p;
        }
        return p > start;
    };
    if (p < end && *p == '-') {
        ++p;
    }
    // A leading zero stands alone: "012" stops after the 0 and then fails the final p == end test.
    if (p < end && *p == '0') {
        ++p;
    } else if (!digits()) {
        return false;
    }
    // A dot needs at least one digit after it: "1." fails, "1.5" passes.
    if (p < end && *p == '.' && (++p, !digits())) {
        return false;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) {
            ++p;
        }
        if (!digits()) {
            return false;
        }
    }
    // Bytes the grammar did not use make the text no number; "1-2" stops at the minus sign and
    // fails.
    return p == end;
}

// Whether any of the eight bytes in `word` is below 0x20, the quote or the backslash (or,
// with `asciiOnly`, past 0x7F): the classic tests for a zero byte, on the word and on it
// xor-ed with each byte looked for.
bool anyStop(quint64 word, bool asciiOnly)
{
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 highs = 0x8080808080808080ULL;
    const auto zeroIn = [](quint64 x) { return (x - ones) & ~x & highs; };
    // A byte under 0x20 borrows when 0x20 is subtracted and sets its high bit; ~word rules out
    // bytes that were already 0x80 or more. For example, 0x0A - 0x20 gives 0xEA.
    const quint64 below = (word - ones * 0x20) & ~word & highs;
    // XOR with a byte repeated in every lane turns that byte into zero wherever it stands, so
    // zeroIn finds quotes and backslashes.
    const quint64 stops = below | zeroIn(word ^ (ones * '"')) | zeroIn(word ^ (ones * '\\'));
    return (stops | (asciiOnly ? word & highs : 0)) != 0;
}

} // namespace

qsizetype JsonStream::plainRun(const char* text, qsizetype size, bool asciiOnly)
{
    qsizetype i = 0;
    // The text is taken eight bytes at a time while whole words remain. memcpy reads a possibly
    // unaligned word within the language's rules. A flagged word stops this loop at its first
    // byte.
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, text + i, 8);
        if (anyStop(word, asciiOnly)) {
            break;
        }
    }
    // This loop finishes the tail and pins the stop down inside a flagged word. With 20 bytes and
    // a quote at byte 11, the word at 8 is flagged and this loop stops at 11.
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!plain[c] || (asciiOnly && c >= 0x80)) {
            break;
        }
    }
    return i;
}

void JsonStream::feed(const char* data, qsizetype size)
{
    const char* p = data;
    const char* const end = data + size;
    // A byte-order mark before the text, as some editors write, is no content.
    while (m_bom < 3 && p < end) {
        if (*p != "\xEF\xBB\xBF"[m_bom]) {
            // Part of a mark followed by any other byte fails. A first byte that does not begin a
            // mark just ends the check and is parsed as content.
            if (m_bom > 0) {
                fail("a broken byte-order mark");
            }
            m_bom = 3;
            break;
        }
        ++m_bom;
        ++p;
        ++m_offset;
    }
    // Each pass hands the rest of the chunk to the reader for the current token, which returns
    // where it stopped. Because token state lives in members, a token may span chunks.
    while (p < end) {
        const char* from = p;
        switch (m_token) {
        case Token::None: p = structure(p, end); break;
        case Token::Number:
        case Token::Literal: p = word(p, end); break;
        default: p = string(p, end);
        }
        m_offset += p - from;
    }
}

void JsonStream::finish()
{
    // A number or literal has no closing byte, so the last one in the text is completed here.
    if (m_token == Token::Number || m_token == Token::Literal) {
        endWord();
    }
    if (m_token != Token::None || m_expect != Expect::Nothing) {
        fail("the text ends early");
    }
}

// Outside tokens: whitespace, brackets, separators and the first byte of a value or key.
const char* JsonStream::structure(const char* p, const char* end)
{
    while (p < end && isSpace(*p)) {
        ++p;
    }
    if (p == end) {
        return p;
    }
    const char c = *p;
    // Each case consumes exactly the one byte c, which is why the function returns p + 1.
    switch (m_expect) {
    case Expect::ValueOrClose:
        if (c == ']') {
            close(c);
            break;
        }
        [[fallthrough]];
    case Expect::Value: beginValue(c); break;
    case Expect::KeyOrClose:
        if (c == '}') {
            close(c);
            break;
        }
        [[fallthrough]];
    case Expect::Key:
        if (c != '"') {
            fail("a key is missing");
        }
        // Only the opening quote is consumed here; string() reads the key in the following pass.
        m_token = Token::Key;
        break;
    case Expect::Colon:
        if (c != ':') {
            fail("a colon is missing");
        }
        m_expect = Expect::Value;
        break;
    case Expect::CommaOrClose:
        if (c == ',') {
            // After a comma the innermost bracket decides what comes next. "[1,]" then fails as a
            // missing value, and a trailing comma in an object fails as a missing key.
            m_expect = m_stack.endsWith('{') ? Expect::Key : Expect::Value;
        } else {
            close(c);
        }
        break;
    case Expect::Nothing: fail("text after the end");
    }
    return p + 1;
}

void JsonStream::beginValue(char c)
{
    if (c == '{' || c == '[') {
        open(c);
    } else if (c == '"') {
        // The handler chooses, string by string, between receiving pieces as they arrive and one
        // whole value.
        m_token = m_handler.streamsString() ? Token::StreamedString : Token::String;
    } else if (c == '-' || isDigit(c)) {
        m_token = Token::Number;
        // The first byte is kept; word() collects the rest and endWord checks the whole.
        m_text = QByteArray(1, c);
    } else if (c == 't' || c == 'f' || c == 'n') {
        m_token = Token::Literal;
        m_text = QByteArray(1, c);
    } else {
        fail("a value is missing");
    }
}

void JsonStream::open(char bracket)
{
    if (m_stack.size() >= maxDepth) {
        fail("nested too deeply");
    }
    m_stack.append(bracket);
    if (bracket == '{') {
        m_expect = Expect::KeyOrClose;
        m_handler.beginObject();
    } else {
        m_expect = Expect::ValueOrClose;
        m_handler.beginArray();
    }
}

void JsonStream::close(char bracket)
{
    // An empty stack fails, as does a bracket of the wrong kind, such as "}" closing "[".
    if (m_stack.isEmpty() || bracket != (m_stack.back() == '{' ? '}' : ']')) {
        fail("a bracket does not match");
    }
    m_stack.chop(1);
    m_handler.end();
    afterValue();
}

void JsonStream::afterValue()
{
    // Once the outermost bracket closes, only whitespace may follow.
    m_expect = m_stack.isEmpty() ? Expect::Nothing : Expect::CommaOrClose;
}

// Inside a key or string value: runs of plain bytes at once, escapes byte by byte.
const char* JsonStream::string(const char* p, const char* end)
{
    while (p < end) {
        // An escape in progress is read a byte at a time, since it may be split between chunks.
        if (m_escape > 0) {
            escaped(*p++);
            continue;
        }
        const char* start = p;
        p += plainRun(p, end - p);
        if (p > start) {
            appendText(start, p - start);
        }
        // The chunk ended inside the string. The next feed resumes here with m_token unchanged.
        if (p == end) {
            break;
        }
        const char c = *p++;
        if (c == '"') {
            endString();
            return p;
        }
        if (c != '\\') {
            fail("a control character in a string");
        }
        m_escape = 1;
    }
    return p;
}

void JsonStream::escaped(char c)
{
    if (m_escape == 1) {
        static constexpr char from[] = "\"\\/bfnrt";
        static constexpr char to[] = "\"\\/\b\f\n\r\t";
        // strchr would match the terminating zero when c is '\0', which is why that case is
        // refused on its own below.
        const char* at = c == 'u' ? nullptr : std::strchr(from, c);
        if (c == 'u') {
            m_escape = 2;
            m_unit = 0;
        } else if (c == '\0' || !at) {
            fail("an unknown escape in a string");
        } else {
            m_escape = 0;
            // `to` mirrors `from` position by position: "n" at index 5 gives a newline.
            appendText(&to[at - from], 1);
        }
        return;
    }
    // c | 0x20 lower-cases an ASCII letter, so "B" and "b" both give 11.
    const int digit = isDigit(c) ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
    if (digit < 0) {
        fail("a malformed \\u escape");
    }
    m_unit = static_cast<char16_t>(m_unit * 16 + digit);
    if (++m_escape == 6) {
        m_escape = 0;
        unicodeUnit(m_unit);
    }
}

// A \u escape's UTF-16 unit: surrogate pairs join; a lone surrogate becomes U+FFFD.
void JsonStream::unicodeUnit(char16_t unit)
{
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (m_high != 0 && low) {
        // For example, D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        const char32_t code = 0x10000 + ((char32_t(m_high) - 0xD800) << 10) + (unit - 0xDC00);
        m_high = 0;
        appendCodePoint(code);
        return;
    }
    if (high) {
        appendText(nullptr, 0); // lets a waiting high surrogate go first
        m_high = unit;
        return;
    }
    // A low surrogate with no high one before it becomes U+FFFD; any other unit is a code point of
    // its own.
    appendCodePoint(low ? 0xFFFD : unit);
}

void JsonStream::appendCodePoint(char32_t code)
{
    char utf8[4];
    int size = 0;
    // U+00E9 takes the two-byte branch and becomes 0xC3 0xA9.
    if (code < 0x80) {
        utf8[size++] = static_cast<char>(code);
    } else if (code < 0x800) {
        utf8[size++] = static_cast<char>(0xC0 | (code >> 6));
        utf8[size++] = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        utf8[size++] = static_cast<char>(0xE0 | (code >> 12));
        utf8[size++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        utf8[size++] = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        utf8[size++] = static_cast<char>(0xF0 | (code >> 18));
        utf8[size++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        utf8[size++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        utf8[size++] = static_cast<char>(0x80 | (code & 0x3F));
    }
    appendText(utf8, size);
}

void JsonStream::appendText(const char* text, qsizetype size)
{
    // Any text first settles a high surrogate still waiting, replacing it with U+FFFD. m_high is
    // cleared before the nested call so that the call does not do this again.
    if (m_high != 0) {
        m_high = 0;
        appendCodePoint(0xFFFD);
    }
    if (size == 0) {
        return;
    }
    if (m_token == Token::StreamedString) {
        m_handler.stringPiece(text, size);
    } else {
        m_text.append(text, size);
    }
}

void JsonStream::endString()
{
    appendText(nullptr, 0);
    const Token token = m_token;
    m_token = Token::None;
    if (token == Token::Key) {
        // Keys are always gathered whole in m_text, even when string values stream.
        m_handler.key(QString::fromUtf8(m_text));
        m_expect = Expect::Colon;
    } else if (token == Token::StreamedString) {
        m_handler.stringEnd();
        afterValue();
    } else {
        m_handler.value(QJsonValue(QString::fromUtf8(m_text)));
        afterValue();
    }
    m_text.clear();
}

// Inside a number or literal: it ends at the first byte that cannot be part of it.
const char* JsonStream::word(const char* p, const char* end)
{
    const char* start = p;
    const bool number = m_token == Token::Number;
    // Numbers take digits and + - . e E in any order, leaving the checking to endWord; literals
    // take lower-case letters. The '\0' test keeps strchr from matching its terminator.
    while (p < end && (number ? isDigit(*p) || std::strchr("+-.eE", *p) : *p >= 'a' && *p <= 'z') &&
           *p != '\0') {
        ++p;
    }
    m_text.append(start, p - start);
    // At the end of the chunk the word stays open for the next chunk or for finish(). Otherwise
    // the byte that stopped it is left for structure().
    if (p < end) {
        endWord();
    }
    return p;
}

void JsonStream::endWord()
{
    QJsonValue scalar;
    if (m_token == Token::Number) {
        bool ok = false;
        const double number = m_text.toDouble(&ok);
        if (!ok || !isJsonNumber(m_text)) {
            fail("a malformed number");
        }
        scalar = QJsonValue(number);
    } else if (m_text == "true" || m_text == "false") {
        scalar = QJsonValue(m_text == "true");
    } else if (m_text == "null") {
        scalar = QJsonValue(QJsonValue::Null);
    } else {
        // For example, "nul" or "truex" fails here.
        fail("an unknown literal");
    }
    m_token = Token::None;
    m_text.clear();
    m_handler.value(scalar);
    afterValue();
}

void JsonStream::fail(const char* why) const
{
    // m_offset is advanced only after each pass in feed, so the byte reported is where the current
    // pass began.
    throw SyntaxError(std::string(why) + " at byte " + std::to_string(m_offset));
}
