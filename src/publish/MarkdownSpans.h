#pragma once

#include "publish/MarkdownConverter.h"

#include <QString>
#include <vector>

// One stretch of Markdown source that the parser read as one construct. Offsets count
// UTF-16 units of the text, as QString and QTextDocument do.
struct MarkdownSpan
{
    enum class Kind {
        Heading1,
        Heading2,
        Heading3,
        Heading4,
        Heading5,
        Heading6,
        Emphasis,
        Strong,
        Strikethrough,
        CodeSpan,   // backticks included
        CodeBlock,  // fenced (fences included) or indented
        Link,       // the whole link, text and destination
        Image,      // the whole image, alt text and destination
        Url,        // destination and title of a link or image, or an autolink
        BlockQuote,
        ListMarker, // "-", "*", "+", "1." or "1)"
        Table,
        TableHeader,
        Html,       // raw HTML, inline or block
        ThematicBreak,
    };
    static constexpr int kindCount = int(Kind::ThematicBreak) + 1;

    Kind kind;
    int start;
    int length;

    bool operator==(const MarkdownSpan& other) const
    {
        return kind == other.kind && start == other.start && length == other.length;
    }
};

// The constructs of `markdown` as the article converter parses it (same options, same
// extensions), in document order, outer constructs before the ones they contain. What the
// editor shows as a heading, a link or code is therefore what the published page shows.
// A long text is parsed a piece at a time (see MarkdownPieces), with the same spans.
std::vector<MarkdownSpan> markdownSpans(const QString& markdown,
                                        size_t pieceBytes = MarkdownConverter::defaultPieceBytes);
