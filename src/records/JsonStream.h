#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <stdexcept>

// Reads JSON text (RFC 8259, UTF-8) as it arrives, in pieces split anywhere, and tells a
// handler what it finds in order. Nothing is kept but the current token, so a text of any
// size costs the memory of its largest key or buffered string; a string value the handler
// asks for comes in pieces and is not kept at all.
class JsonStream
{
public:
    class Handler
    {
    public:
        virtual ~Handler() = default;
        virtual void beginObject() = 0;
        virtual void beginArray() = 0;
        virtual void end() = 0; // of the innermost object or array
        virtual void key(const QString& name) = 0;
        // A string, number, true, false or null.
        virtual void value(const QJsonValue& scalar) = 0;
        // Asked as a string value begins: true to be given its text, unescaped, in pieces
        // instead of whole through value().
        virtual bool streamsString() { return false; }
        virtual void stringPiece(const char* /*utf8*/, qsizetype /*size*/) {}
        virtual void stringEnd() {}
    };

    // What makes the text no JSON, with the offset of the byte that shows it.
    class SyntaxError : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    explicit JsonStream(Handler& handler) : m_handler(handler) {}

    // How many of the `size` bytes at `text` stand for themselves inside a string: none is
    // the quote, the backslash or a control byte (nor, with `asciiOnly`, past 0x7F). Looks at
    // eight bytes at a time, as most of an archive is such runs.
    static qsizetype plainRun(const char* text, qsizetype size, bool asciiOnly = false);

    // Throws SyntaxError, or whatever the handler throws.
    void feed(const char* data, qsizetype size);
    // The end of the text: throws SyntaxError unless it held one whole value.
    void finish();

private:
    enum class Expect : quint8 { Value, ValueOrClose, KeyOrClose, Key, Colon, CommaOrClose, Nothing };
    enum class Token : quint8 { None, Key, String, StreamedString, Number, Literal };

    const char* structure(const char* p, const char* end);
    void beginValue(char c);
    void open(char bracket);
    void close(char bracket);
    void afterValue();
    const char* string(const char* p, const char* end);
    void escaped(char c);
    void unicodeUnit(char16_t unit);
    void appendCodePoint(char32_t code);
    void appendText(const char* text, qsizetype size);
    void endString();
    const char* word(const char* p, const char* end);
    void endWord();
    [[noreturn]] void fail(const char* why) const;

    Handler& m_handler;
    QByteArray m_stack; // '{' or '[' for each open container
    Expect m_expect = Expect::Value;
    Token m_token = Token::None;
    QByteArray m_text;      // the buffered key, string, number or literal
    int m_escape = 0;       // 0 none, 1 after a backslash, 2 to 5 reading \u's hex digits
    char16_t m_unit = 0;    // the \u unit so far
    char16_t m_high = 0;    // a high surrogate waiting for its low one
    qint64 m_offset = 0;    // of the byte being read
    int m_bom = 0;          // bytes of a leading byte-order mark seen, 3 once past it
};
