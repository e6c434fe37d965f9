// Finds where long Markdown can be cut into pieces that parse alone as within the whole.
#include "publish/MarkdownPieces.h"

#include <cmark-gfm.h>

#include <cstring>

namespace {

// These are the bytes that indent a line. A line starting with one is never a cut.
bool isBlankByte(char c)
{
    return c == ' ' || c == '\t';
}

// at() returns '\n' past the end of the text, so a marker at the very end still counts as ended.
bool endsMarker(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

} // namespace

// A piece size of 0 becomes 1. Any "]:" may be a link reference definition, which applies to the
// whole text, so its presence, or any carriage return, makes the text one piece. m_text is a view,
// so the text must outlive this object.
MarkdownPieces::MarkdownPieces(std::string_view utf8, size_t pieceBytes)
    : m_text(utf8), m_pieceBytes(pieceBytes == 0 ? 1 : pieceBytes),
      m_whole(utf8.find("]:") != std::string_view::npos ||
              utf8.find('\r') != std::string_view::npos)
{}

size_t MarkdownPieces::nextCut(size_t from, size_t minimumBytes) const
{
    if (m_whole || from + minimumBytes >= m_text.size()) {
        return m_text.size();
    }
    // The first line start at or after from + minimumBytes.
    size_t line = m_text.find('\n', from + minimumBytes - 1);
    // A newline that ends the text starts no line, so it is never a cut.
    while (line != std::string_view::npos && line + 1 < m_text.size()) {
        if (isCut(line + 1)) {
            return line + 1;
        }
        line = m_text.find('\n', line + 1);
    }
    return m_text.size();
}

bool MarkdownPieces::isCut(size_t lineStart) const
{
    const char first = at(lineStart);
    if (isBlankByte(first) || first == '\n') {
        return false;
    }
    return opensHeading(lineStart) || (followsBlankLine(lineStart) && !opensListItem(lineStart));
}

bool MarkdownPieces::followsBlankLine(size_t lineStart) const
{
    if (lineStart < 2) {
        return false;
    }
    // A line of only spaces and tabs counts as blank. Reaching the start of the text counts too,
    // so in "\n\nx" the line at 2 follows a blank line.
    size_t i = lineStart - 2; // the last character of the line before, its '\n' at lineStart - 1
    while (true) {
        if (m_text[i] == '\n') {
            return true;
        }
        if (!isBlankByte(m_text[i])) {
            return false;
        }
        if (i == 0) {
            return true;
        }
        --i;
    }
}

bool MarkdownPieces::opensListItem(size_t lineStart) const
{
    const char first = at(lineStart);
    if (first == '-' || first == '+' || first == '*') {
        return endsMarker(at(lineStart + 1));
    }
    size_t i = lineStart;
    // An ordered marker is at most nine digits followed by "." or ")". A bullet marker is one of
    // "-", "+" or "*".
    while (i < lineStart + 9 && at(i) >= '0' && at(i) <= '9') {
        ++i;
    }
    return i > lineStart && (at(i) == '.' || at(i) == ')') && endsMarker(at(i + 1));
}

bool MarkdownPieces::opensHeading(size_t lineStart) const
{
    size_t i = lineStart;
    while (i < lineStart + 6 && at(i) == '#') {
        ++i;
    }
    // One to six "#" followed by a space, a tab or the line end. A seventh "#" stops the loop, and
    // the byte after the sixth is then "#", so no heading is found.
    return i > lineStart && endsMarker(at(i));
}

bool MarkdownPieces::endsOpen(cmark_node* document, int lineCount)
{
    cmark_node* last = cmark_node_last_child(document);
    if (!last) {
        return false;
    }
    const cmark_node_type type = cmark_node_get_type(last);
    int length = 0;
    int offset = 0;
    char character = 0;
    const bool fenced = type == CMARK_NODE_CODE_BLOCK &&
                        cmark_node_get_fenced(last, &length, &offset, &character) != 0;
    // A table comes from an extension and has no core node type, so it is recognised by its type
    // name.
    const bool mayStayOpen = fenced || type == CMARK_NODE_HTML_BLOCK ||
                             std::strcmp(cmark_node_get_type_string(last), "table") == 0;
    // Closed before the end of the piece, it is closed within the whole text too.
    return mayStayOpen && cmark_node_get_end_line(last) >= lineCount;
}
