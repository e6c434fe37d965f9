/*
 * Checks that markdownSpans reports, for each Markdown construct, the kind and the UTF-16 range
 * that the converter's own parse gives it. Each case pairs a text with the spans expected, in the
 * order they are returned. The test cuts every reported range out of the text with mid and
 * compares kinds and cut texts as one joined string, so a failure prints both whole lists side by
 * side. A second test checks that empty text and text without markup give no spans.
 */
#include "publish/MarkdownSpans.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using Kind = MarkdownSpan::Kind;

// One expected span: a kind and the exact source text it must cover, so cases are written without
// counting offsets by hand.
struct Expected
{
    Kind kind;
    QString text;
};

// The name is printed on failure. The spans are listed in the order markdownSpans returns them, so
// that order is part of what each case checks.
struct Case
{
    const char* name;
    QString markdown;
    std::vector<Expected> spans;
};

// Writes each span as its kind's integer value, a colon and its text, one per line. Comparing
// these strings needs no equality operator for Expected, and on a mismatch gtest shows both lists
// in full.
QString describe(const std::vector<Expected>& spans)
{
    QStringList lines;
    for (const Expected& span : spans) {
        lines << QString::number(int(span.kind)) + QStringLiteral(": ") + span.text;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// The ranges are those of the converter's own parse (one-based lines, byte columns), mapped
// onto the text's UTF-16 offsets: each expected text is the source of one parsed node.
TEST(MarkdownSpans, RangesAreTheNodesOfTheConvertersParse)
{
    // Shared by the input and the expected span. The input adds a final line break, so the
    // CodeBlock range is shown to end before that break. The # and * inside must give no Heading
    // or Emphasis spans.
    const QString fence = QStringLiteral("```\n# not a heading *nor emphasis*\n```");
    // Nested nodes follow the node that holds them: a link gives Link, then its Url, then the
    // Emphasis in its text. An autolink gives a Link and a Url over the same range. A table gives
    // only Table and TableHeader. In the last case, the bytes before *em* are 3+1+2+1+4+1 = 12,
    // but the UTF-16 units are 1+1+1+1+2+1 = 7. So a column left in bytes would cut the wrong
    // text.
    const std::vector<Case> cases = {
        {"ATX heading with emphasis",
         QStringLiteral("# Title *em*\n"),
         {{Kind::Heading1, QStringLiteral("# Title *em*")}, {Kind::Emphasis, QStringLiteral("*em*")}}},
        {"setext heading",
         QStringLiteral("Second\n------\n"),
         {{Kind::Heading2, QStringLiteral("Second\n------")}}},
        {"nested emphasis",
         QStringLiteral("**strong *inner* end**"),
         {{Kind::Strong, QStringLiteral("**strong *inner* end**")},
          {Kind::Emphasis, QStringLiteral("*inner*")}}},
        {"emphasis across lines",
         QStringLiteral("a *b\nc* d"),
         {{Kind::Emphasis, QStringLiteral("*b\nc*")}}},
        {"code fence with # and *",
         fence + QStringLiteral("\n"),
         {{Kind::CodeBlock, fence}}},
        {"indented code (the node starts after the indentation)",
         QStringLiteral("para\n\n    code *x*\n"),
         {{Kind::CodeBlock, QStringLiteral("code *x*")}}},
        {"code span with backticks inside",
         QStringLiteral("a `` co`de `` b"),
         {{Kind::CodeSpan, QStringLiteral("`` co`de ``")}}},
        {"link with title",
         QStringLiteral("see [the *site*](http://example.com/a \"Title\") now"),
         {{Kind::Link, QStringLiteral("[the *site*](http://example.com/a \"Title\")")},
          {Kind::Url, QStringLiteral("(http://example.com/a \"Title\")")},
          {Kind::Emphasis, QStringLiteral("*site*")}}},
        {"image",
         QStringLiteral("![alt](pic.png)"),
         {{Kind::Image, QStringLiteral("![alt](pic.png)")}, {Kind::Url, QStringLiteral("(pic.png)")}}},
        {"autolinks",
         QStringLiteral("<https://a.example> and www.b.example, https://c.example/x?y and\n"
                        "https://d.example"),
         {{Kind::Link, QStringLiteral("<https://a.example>")},
          {Kind::Url, QStringLiteral("<https://a.example>")},
          {Kind::Link, QStringLiteral("www.b.example")},
          {Kind::Url, QStringLiteral("www.b.example")},
          {Kind::Link, QStringLiteral("https://c.example/x?y")},
          {Kind::Url, QStringLiteral("https://c.example/x?y")},
          {Kind::Link, QStringLiteral("https://d.example")},
          {Kind::Url, QStringLiteral("https://d.example")}}},
        {"table",
         QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n"),
         {{Kind::Table, QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |")},
          {Kind::TableHeader, QStringLiteral("| a | b |")}}},
        {"raw HTML, block and inline",
         QStringLiteral("<div class=\"x\">\nhi\n</div>\n\ntext <b>bold</b>\n"),
         {{Kind::Html, QStringLiteral("<div class=\"x\">\nhi\n</div>")},
          {Kind::Html, QStringLiteral("<b>")},
          {Kind::Html, QStringLiteral("</b>")}}},
        {"block quote, list markers, thematic break, strikethrough",
         QStringLiteral("> quoted\n\n- one\n- two\n\n7) seven\n\n***\n\n~~gone~~\n"),
         {{Kind::BlockQuote, QStringLiteral("> quoted")},
          {Kind::ListMarker, QStringLiteral("-")},
          {Kind::ListMarker, QStringLiteral("-")},
          {Kind::ListMarker, QStringLiteral("7)")},
          {Kind::ThematicBreak, QStringLiteral("***")},
          {Kind::Strikethrough, QStringLiteral("~~gone~~")}}},
        {"characters of several bytes and a surrogate pair before a span",
         QStringLiteral("∞ é 😀 *em* `c`\n## Ünïcode ☃"),
         {{Kind::Emphasis, QStringLiteral("*em*")},
          {Kind::CodeSpan, QStringLiteral("`c`")},
          {Kind::Heading2, QStringLiteral("## Ünïcode ☃")}}},
    };
    // Collects the cut text of each reported span for the same comparison as the expected list.
    for (const Case& test : cases) {
        std::vector<Expected> actual;
        for (const MarkdownSpan& span : markdownSpans(test.markdown)) {
            // start and length are UTF-16 offsets into the QString, which is what mid takes.
            actual.push_back({span.kind, test.markdown.mid(span.start, span.length)});
        }
        EXPECT_EQ(describe(actual), describe(test.spans)) << test.name;
    }
}

// A null QString, and two lines of words with no markup, both give an empty list.
TEST(MarkdownSpans, EmptyAndPlainTextHaveNoSpans)
{
    EXPECT_TRUE(markdownSpans(QString()).empty());
    EXPECT_TRUE(markdownSpans(QStringLiteral("just words\nover two lines")).empty());
}
