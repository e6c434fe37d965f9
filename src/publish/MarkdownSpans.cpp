#include "publish/MarkdownSpans.h"

#include "publish/MarkdownConverter.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using Kind = MarkdownSpan::Kind;

// The parser counts lines from 1 and columns in UTF-8 bytes from 1; the editor counts UTF-16
// units from the start of the text. This table maps one onto the other: the UTF-8 text with
// the start of each line, and every few bytes a mark of where the text is in UTF-16, from
// which the bytes after it are counted.
class SourceMap
{
public:
    explicit SourceMap(const QString& text) : m_utf16Size(int(text.size()))
    {
        m_utf8.reserve(size_t(text.size()) + size_t(text.size()) / 8);
        m_lineStart.push_back(0);
        const int size = int(text.size());
        for (int i = 0; i < size; ++i) {
            if (m_utf8.size() >= m_marks.size() * markEvery) {
                m_marks.push_back({int(m_utf8.size()), i});
            }
            const char16_t c = text.at(i).unicode();
            char32_t code = c;
            if (QChar::isHighSurrogate(c) && i + 1 < size &&
                QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                code = QChar::surrogateToUcs4(c, text.at(i + 1).unicode());
                ++i;
            } else if (QChar::isSurrogate(c)) {
                code = 0xFFFD; // a lone half of a pair is written as the replacement character
            }
            append(code);
            if (code == '\n') {
                m_lineStart.push_back(int(m_utf8.size()));
            }
        }
    }

    std::string_view utf8() const { return {m_utf8.data(), m_utf8.size()}; }
    const std::string& bytes() const { return m_utf8; }
    // Lines of the parse count from the start of the piece parsed, after this many.
    void setLinesBefore(int lines) { m_linesBefore = lines; }

    int byteAt(int line, int column) const
    {
        line += m_linesBefore;
        if (line < 1) {
            return 0;
        }
        if (size_t(line) > m_lineStart.size()) {
            return int(m_utf8.size());
        }
        const long offset = long(m_lineStart[size_t(line - 1)]) + column - 1;
        return int(std::clamp(offset, 0L, long(m_utf8.size())));
    }
    int lineEndByte(int line) const
    {
        line += m_linesBefore;
        if (line < 1) {
            return 0;
        }
        if (size_t(line) >= m_lineStart.size()) {
            return int(m_utf8.size());
        }
        return m_lineStart[size_t(line)] - 1;
    }
    // The UTF-16 offset of the character the byte belongs to.
    int utf16(int byte) const
    {
        if (byte >= int(m_utf8.size())) {
            return m_utf16Size;
        }
        byte = std::max(byte, 0);
        size_t index = std::min(size_t(byte) / markEvery, m_marks.size() - 1);
        if (m_marks[index].byte > byte) {
            --index; // the byte lies in a character that straddles the multiple
        }
        const Mark& mark = m_marks[index];
        int at = mark.byte;
        int units = mark.utf16;
        while (true) {
            const int length = sequenceLength(m_utf8[size_t(at)]);
            if (at + length > byte) {
                return units;
            }
            units += length == 4 ? 2 : 1;
            at += length;
        }
    }
    char byte(int at) const
    {
        return at >= 0 && size_t(at) < m_utf8.size() ? m_utf8[size_t(at)] : '\0';
    }

private:
    static constexpr size_t markEvery = 64;
    // Where a character starts, in bytes and in UTF-16 units: the first character starting at
    // or after each multiple of markEvery bytes has one.
    struct Mark
    {
        int byte;
        int utf16;
    };

    static int sequenceLength(char lead)
    {
        const auto c = static_cast<unsigned char>(lead);
        return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    }

    void append(char32_t code)
    {
        if (code < 0x80) {
            m_utf8.push_back(char(code));
        } else if (code < 0x800) {
            m_utf8.push_back(char(0xC0 | (code >> 6)));
            m_utf8.push_back(char(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            m_utf8.push_back(char(0xE0 | (code >> 12)));
            m_utf8.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            m_utf8.push_back(char(0x80 | (code & 0x3F)));
        } else {
            m_utf8.push_back(char(0xF0 | (code >> 18)));
            m_utf8.push_back(char(0x80 | ((code >> 12) & 0x3F)));
            m_utf8.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            m_utf8.push_back(char(0x80 | (code & 0x3F)));
        }
    }

    std::string m_utf8;
    int m_utf16Size;
    std::vector<int> m_lineStart; // byte offset of each line's start
    std::vector<Mark> m_marks;
    int m_linesBefore = 0;
};

struct ByteRange
{
    int begin = 0;
    int end = 0;
    bool valid() const { return end > begin; }
};

ByteRange rangeOf(const SourceMap& map, cmark_node* node)
{
    const int startLine = cmark_node_get_start_line(node);
    if (startLine <= 0) {
        return {}; // soft breaks and some extension nodes carry no position
    }
    ByteRange range;
    range.begin = map.byteAt(startLine, cmark_node_get_start_column(node));
    const int endLine = cmark_node_get_end_line(node);
    const int endColumn = cmark_node_get_end_column(node);
    // Column 0 means "before the first character of that line": the node ends with the line
    // before it.
    range.end = endColumn <= 0 ? map.lineEndByte(endLine - 1) : map.byteAt(endLine, endColumn) + 1;
    return range;
}

class SpanCollector
{
public:
    explicit SpanCollector(const SourceMap& map) : m_map(map) {}

    void add(Kind kind, ByteRange range)
    {
        if (!range.valid()) {
            return;
        }
        const int start = m_map.utf16(range.begin);
        const int end = m_map.utf16(range.end);
        if (end > start) {
            m_spans.push_back({kind, start, end - start});
        }
    }

    void visit(cmark_node* node)
    {
        const ByteRange range = rangeOf(m_map, node);
        const char* type = cmark_node_get_type_string(node);
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_HEADING: {
            const int level = std::clamp(cmark_node_get_heading_level(node), 1, 6);
            add(Kind(int(Kind::Heading1) + level - 1), range);
            break;
        }
        case CMARK_NODE_EMPH:
            add(Kind::Emphasis, range);
            break;
        case CMARK_NODE_STRONG:
            add(Kind::Strong, range);
            break;
        case CMARK_NODE_CODE:
            add(Kind::CodeSpan, withBackticks(range));
            break;
        case CMARK_NODE_CODE_BLOCK:
            add(Kind::CodeBlock, range);
            break;
        case CMARK_NODE_LINK:
        case CMARK_NODE_IMAGE:
            addLink(node, range.valid() ? range : autolinkRange(node),
                    cmark_node_get_type(node) == CMARK_NODE_IMAGE);
            break;
        case CMARK_NODE_BLOCK_QUOTE:
            add(Kind::BlockQuote, range);
            break;
        case CMARK_NODE_ITEM:
            add(Kind::ListMarker, markerOf(range));
            break;
        case CMARK_NODE_HTML_BLOCK:
        case CMARK_NODE_HTML_INLINE:
            add(Kind::Html, range);
            break;
        case CMARK_NODE_THEMATIC_BREAK:
            add(Kind::ThematicBreak, range);
            break;
        default:
            if (std::strcmp(type, "strikethrough") == 0) {
                add(Kind::Strikethrough, range);
            } else if (std::strcmp(type, "table") == 0) {
                add(Kind::Table, range);
            } else if (std::strcmp(type, "table_header") == 0) {
                add(Kind::TableHeader, range);
            }
            break;
        }
    }

    std::vector<MarkdownSpan> take() { return std::move(m_spans); }

private:
    // The parser gives a code span's content; the backtick runs around it belong to it too.
    ByteRange withBackticks(ByteRange range) const
    {
        if (!range.valid()) {
            return range;
        }
        while (m_map.byte(range.begin - 1) == '`') {
            --range.begin;
        }
        while (m_map.byte(range.end) == '`') {
            ++range.end;
        }
        return range;
    }

    ByteRange markerOf(ByteRange item) const
    {
        if (!item.valid()) {
            return {};
        }
        int at = item.begin;
        const char first = m_map.byte(at);
        if (first == '-' || first == '*' || first == '+') {
            return {at, at + 1};
        }
        while (m_map.byte(at) >= '0' && m_map.byte(at) <= '9') {
            ++at;
        }
        if (at > item.begin && (m_map.byte(at) == '.' || m_map.byte(at) == ')')) {
            return {item.begin, at + 1};
        }
        return {};
    }

    // The autolink extension leaves the links it finds in text ("https://…", "a@b.example")
    // without a position: the link starts where the text before it ends and is as long as
    // its own text, which is the address as written.
    ByteRange autolinkRange(cmark_node* link) const
    {
        cmark_node* text = cmark_node_first_child(link);
        const char* literal = text ? cmark_node_get_literal(text) : nullptr;
        if (!literal) {
            return {};
        }
        int begin = -1;
        if (cmark_node* before = cmark_node_previous(link)) {
            const char* previous = cmark_node_get_literal(before);
            if (cmark_node_get_type(before) != CMARK_NODE_TEXT || !previous ||
                cmark_node_get_start_line(before) <= 0) {
                return {};
            }
            begin = m_map.byteAt(cmark_node_get_start_line(before),
                                 cmark_node_get_start_column(before)) +
                    int(std::strlen(previous));
        } else if (cmark_node* parent = cmark_node_parent(link)) {
            const ByteRange outer = rangeOf(m_map, parent);
            if (!outer.valid()) {
                return {};
            }
            begin = outer.begin;
        }
        const ByteRange range{begin, begin + int(std::strlen(literal))};
        // Only when the source really holds that text there.
        if (begin < 0 || m_map.bytes().compare(size_t(begin), std::strlen(literal), literal) != 0) {
            return {};
        }
        return range;
    }

    // "[text](destination "title")": the whole link, then the part after "]" as its address.
    // An autolink ("<https://…>" or a bare "www.…") is all address.
    void addLink(cmark_node* node, ByteRange range, bool image)
    {
        if (!range.valid()) {
            return;
        }
        // The autolink extension starts a bare "www.…" link one column early, on the space
        // before it.
        while (range.begin < range.end &&
               (m_map.byte(range.begin) == ' ' || m_map.byte(range.begin) == '\t')) {
            ++range.begin;
        }
        add(image ? Kind::Image : Kind::Link, range);
        int textEnd = image ? range.begin + 1 : range.begin; // just before the "[" in "!["
        for (cmark_node* child = cmark_node_first_child(node); child;
             child = cmark_node_next(child)) {
            const ByteRange childRange = rangeOf(m_map, child);
            if (childRange.valid()) {
                textEnd = std::max(textEnd, childRange.end);
            }
        }
        const bool inlineLink = m_map.byte(range.begin + (image ? 1 : 0)) == '[';
        if (!inlineLink) {
            add(Kind::Url, range);
            return;
        }
        // Find the "]" that closes the text (an empty text has no child to start from).
        int at = std::max(textEnd, range.begin + (image ? 2 : 1));
        while (at < range.end && m_map.byte(at) != ']') {
            ++at;
        }
        if (at + 1 < range.end) {
            add(Kind::Url, {at + 1, range.end});
        }
    }

    const SourceMap& m_map;
    std::vector<MarkdownSpan> m_spans;
};

} // namespace

std::vector<MarkdownSpan> markdownSpans(const QString& markdown, size_t pieceBytes)
{
    SourceMap map(markdown);
    SpanCollector collector(map);
    const auto visitPiece = [&](const MarkdownConverter::Piece& piece) {
        map.setLinesBefore(piece.linesBefore);
        cmark_iter* iter = cmark_iter_new(piece.document);
        cmark_event_type event;
        while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
            if (event == CMARK_EVENT_ENTER) {
                collector.visit(cmark_iter_get_node(iter));
            }
        }
        cmark_iter_free(iter);
    };
    MarkdownConverter::instance().parsePieces(map.utf8(), pieceBytes, visitPiece);
    return collector.take();
}
