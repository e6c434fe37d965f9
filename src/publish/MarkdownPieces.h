// Long Markdown parsed a piece at a time.
#pragma once

#include <cstddef>
#include <string_view>

struct cmark_node;

// Cuts Markdown into pieces that parse on their own exactly as they do within the whole text,
// so that a long text never has the parse tree of all of it in memory at once.
//
// A cut goes before a line at the left margin that opens an ATX heading, or that follows a
// blank line and opens no list item. Nothing before such a line reaches into it except a
// fenced code block, an HTML block or a table still open there; the parse of the piece before
// the cut tells (endsOpen), and the piece then grows to a later cut. A text that may define
// link references (they hold for the whole text) or that ends lines with carriage returns is
// one piece.
class MarkdownPieces
{
public:
    // Pieces of about `pieceBytes` (at least) of `utf8`.
    MarkdownPieces(std::string_view utf8, size_t pieceBytes);

    // The end of a piece that starts at `from` and holds at least `minimumBytes`: the first
    // cut that far on, or the end of the text.
    size_t nextCut(size_t from, size_t minimumBytes) const;
    size_t pieceBytes() const { return m_pieceBytes; }

    // True when the last block of a piece of `lineCount` lines (parsed as `document`) is one
    // that the lines after the piece could still continue.
    static bool endsOpen(cmark_node* document, int lineCount);

private:
    bool isCut(size_t lineStart) const;
    bool followsBlankLine(size_t lineStart) const;
    bool opensListItem(size_t lineStart) const;
    bool opensHeading(size_t lineStart) const;
    char at(size_t index) const { return index < m_text.size() ? m_text[index] : '\n'; }

    std::string_view m_text;
    size_t m_pieceBytes;
    bool m_whole;
};
