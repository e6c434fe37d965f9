// The Markdown spans of a text as runs inside lines, as the article highlighter reads them.
#pragma once

#include "publish/MarkdownSpans.h"

#include <QString>
#include <QTextBlockUserData>
#include <QtGlobal>
#include <vector>

// A stretch of one line with the set of constructs covering it (bit i = MarkdownSpan::Kind i).
// As a text block keeps it, `start` counts from the block's start.
struct KindRun
{
    int start;
    int length;
    quint32 kinds;
    bool operator==(const KindRun& other) const
    {
        return start == other.start && length == other.length && kinds == other.kinds;
    }
};
using LineRuns = std::vector<KindRun>;

constexpr quint32 kindBit(MarkdownSpan::Kind kind)
{
    return quint32(1) << int(kind);
}
// Code, addresses and HTML are not prose: spelling is never checked there.
constexpr quint32 noSpellCheckKinds =
    kindBit(MarkdownSpan::Kind::CodeSpan) | kindBit(MarkdownSpan::Kind::CodeBlock) |
    kindBit(MarkdownSpan::Kind::Url) | kindBit(MarkdownSpan::Kind::Html) |
    kindBit(MarkdownSpan::Kind::Image);

// The spans of `text` as one list of runs, each inside one line ('\n'-separated), in the order
// of the text, `start` counted from the text's start, without runs of no kind.
std::vector<KindRun> textRuns(const QString& text, std::vector<MarkdownSpan> spans);

// What a text block of the editor knows of its constructs, from the latest parse.
class BlockRuns final : public QTextBlockUserData
{
public:
    explicit BlockRuns(LineRuns lineRuns) : runs(std::move(lineRuns)) {}
    LineRuns runs;
};

// Words (runs of letters and digits, apostrophes inside), characters (line breaks not
// counted) and reading time at 200 words a minute, rounded up.
struct TextCounts
{
    int words = 0;
    int characters = 0;
    int readingMinutes = 0;
    bool operator==(const TextCounts& other) const
    {
        return words == other.words && characters == other.characters &&
               readingMinutes == other.readingMinutes;
    }
};
TextCounts textCounts(const QString& text);
// "1,234 words · 5,678 characters · 7 min read"
QString countsText(const TextCounts& counts);
