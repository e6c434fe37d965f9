#include "publish/MarkdownConverter.h"
#include "publish/MarkdownSpans.h"

#include <gtest/gtest.h>

namespace {

struct Case
{
    const char* name;
    QString markdown;
};

// Texts whose blocks reach across the places a cut could go, or could be taken to.
const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"headings and paragraphs", QStringLiteral("# A\npara *em*\n\n## B\ntext\n\nmore\n")},
        {"loose list across a blank line",
         QStringLiteral("- a\n\n- b\n\nafter\n\n1. one\n\n2) two\n")},
        {"list ended by a heading", QStringLiteral("- a\n- b\n## H\n- c\n- d\n# I\ntext\n")},
        {"fence holding blank lines and a heading",
         QStringLiteral("intro\n\n```\ncode\n\n# not a heading\n\nplain\n```\n\nafter\n")},
        {"fence never closed", QStringLiteral("text\n\n~~~\ncode\n\n# x\n\nmore\n")},
        {"fence closed on the line before a cut", QStringLiteral("```\nx\n```\n# H\n\ny\n")},
        {"pre block across blank lines", QStringLiteral("<pre>\nx\n\n# y\n\nz\n</pre>\n\nafter\n")},
        {"comment across blank lines", QStringLiteral("<!--\n\n# x\n\n-->\n\n# after\n")},
        {"div block running into a heading", QStringLiteral("<div>\n# inside\n</div>\n\n# out\n")},
        {"table ended by a heading", QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n# H\n\nx\n")},
        {"table row without pipes", QStringLiteral("| a |\n|---|\nrow\n\nafter\n")},
        {"quotes apart", QStringLiteral("> a\n\n> b\n\nc\n")},
        {"indented code across a blank line", QStringLiteral("    code\n\n    more\n\nafter\n")},
        {"reference defined after its use", QStringLiteral("[x]\n\n# H\n\n[x]: /url\n")},
        {"setext heading and a rule", QStringLiteral("Title\n=====\n\ntext\n\n---\n\nz\n")},
        {"characters beyond ASCII", QStringLiteral("# Grüße\n\n😀 *ä* [ö](/ü)\n\n## Ω\n`𝄞`\n")},
        {"carriage returns", QStringLiteral("# A\r\n\r\ntext\r\n\r\n# B\r\n")},
        {"no final line break", QStringLiteral("# A\n\ntext *b*")},
        {"empty", QString()},
    };
    return all;
}

struct Converted
{
    std::string html;
    std::string marked;
};

Converted converted(const QString& markdown, size_t pieceBytes)
{
    Converted result;
    MarkdownConverter::instance().toHTMLAndMarked(
        markdown.toUtf8(), [&result](const QByteArray& html) { result.html += html.toStdString(); },
        [&result](const QByteArray& marked) { result.marked += marked.toStdString(); }, pieceBytes);
    return result;
}

// Where the pieces of the smallest size start, in bytes.
std::vector<size_t> pieceStarts(const char* markdown)
{
    const std::string_view text(markdown);
    std::vector<size_t> starts;
    MarkdownConverter::instance().parsePieces(
        text, 1,
        [&starts](const MarkdownConverter::Piece& piece) { starts.push_back(piece.bytesBefore); });
    return starts;
}

} // namespace

// The smallest pieces there can be give the HTML (with its line marks) and the spans of the
// whole text parsed at once.
TEST(MarkdownPieces, PiecesParseAsTheWholeText)
{
    const size_t whole = 1 << 30;
    for (const Case& test : cases()) {
        SCOPED_TRACE(test.name);
        const Converted inPieces = converted(test.markdown, 1);
        const Converted atOnce = converted(test.markdown, whole);
        EXPECT_EQ(inPieces.html, atOnce.html);
        EXPECT_EQ(inPieces.marked, atOnce.marked);
        EXPECT_TRUE(markdownSpans(test.markdown, 1) == markdownSpans(test.markdown, whole));
    }
}

TEST(MarkdownPieces, CutsOnlyWhereNothingReachesAcross)
{
    using Starts = std::vector<size_t>;
    EXPECT_EQ(pieceStarts("# A\ntext\n\nmore\n# B\n- item\n"), Starts({0, 10, 15}));
    // List items after blank lines belong to the list before.
    EXPECT_EQ(pieceStarts("- a\n\n- b\n\n+ c\n\n2. d\n"), Starts({0}));
    // The fence (bytes 0 to 16) takes in everything up to its end.
    EXPECT_EQ(pieceStarts("```\n\n# x\n\ny\n```\n\nz\n\n# c\n\n# d\n\n# e\n\n# f\n"),
              Starts({0, 20, 25, 30, 35}));
    // A reference definition holds for the whole text.
    EXPECT_EQ(pieceStarts("[a]\n\n# H\n\n[a]: /u\n"), Starts({0}));
    // Lines not at the margin.
    EXPECT_EQ(pieceStarts("text\n  # indented\n\n  more\n"), Starts({0}));
}
