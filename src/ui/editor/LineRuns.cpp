// Cuts the Markdown spans of a text into runs inside lines for the highlighter.
#include "ui/editor/LineRuns.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <limits>

namespace {

// Where a span begins (+1) or ends (-1) covering a kind: the kinds of the text change only there.
struct Edge
{
    int at;
    int kind;
    int step;
};

std::vector<Edge> edgesOf(const std::vector<MarkdownSpan>& spans, int size)
{
    std::vector<Edge> edges;
    edges.reserve(spans.size() * 2);
    for (const MarkdownSpan& span : spans) {
        const int start = std::max(0, span.start);
        const int end = std::min(size, span.start + span.length);
        if (end > start) {
            edges.push_back({start, int(span.kind), 1});
            edges.push_back({end, int(span.kind), -1});
        }
    }
    std::stable_sort(edges.begin(), edges.end(),
                     [](const Edge& a, const Edge& b) { return a.at < b.at; });
    return edges;
}

// The kinds covering the text as it is walked from start to end.
class KindsAt
{
public:
    explicit KindsAt(std::vector<Edge> edges) : m_edges(std::move(edges)) {}

    // The kinds covering the character at `position` (never before one asked before).
    quint32 at(int position)
    {
        while (m_next < m_edges.size() && m_edges[m_next].at <= position) {
            const Edge& edge = m_edges[m_next++];
            int& count = m_counts[size_t(edge.kind)];
            count += edge.step;
            const quint32 bit = quint32(1) << edge.kind;
            m_kinds = count > 0 ? (m_kinds | bit) : (m_kinds & ~bit);
        }
        return m_kinds;
    }
    // Where the kinds may change next, after what was asked last.
    int nextChange() const
    {
        return m_next < m_edges.size() ? m_edges[m_next].at : std::numeric_limits<int>::max();
    }

private:
    std::vector<Edge> m_edges;
    size_t m_next = 0;
    std::array<int, MarkdownSpan::kindCount> m_counts{};
    quint32 m_kinds = 0;
};

// Appends the runs of the line from `lineStart` to `lineEnd` (its break excluded) to `runs`.
void addRunsOfLine(std::vector<KindRun>& runs, KindsAt& kinds, int lineStart, int lineEnd)
{
    int runStart = lineStart;
    quint32 runKinds = kinds.at(lineStart);
    while (kinds.nextChange() < lineEnd) {
        const int at = kinds.nextChange();
        const quint32 now = kinds.at(at);
        if (now != runKinds) {
            if (runKinds != 0) {
                runs.push_back({runStart, at - runStart, runKinds});
            }
            runStart = at;
            runKinds = now;
        }
    }
    if (runKinds != 0 && lineEnd > runStart) {
        runs.push_back({runStart, lineEnd - runStart, runKinds});
    }
}

} // namespace

std::vector<KindRun> textRuns(const QString& text, const std::vector<MarkdownSpan>& spans)
{
    const int size = int(text.size());
    KindsAt kinds(edgesOf(spans, size));
    std::vector<KindRun> runs;
    runs.reserve(spans.size() + spans.size() / 2);
    for (int lineStart = 0;;) {
        const qsizetype found = text.indexOf(QLatin1Char('\n'), lineStart);
        const int lineEnd = found < 0 ? size : int(found);
        addRunsOfLine(runs, kinds, lineStart, lineEnd);
        if (found < 0) {
            runs.shrink_to_fit();
            return runs;
        }
        lineStart = lineEnd + 1;
    }
}

TextCounts textCounts(const QString& text)
{
    TextCounts counts;
    bool inWord = false;
    for (const QChar c : text) {
        if (c != QLatin1Char('\n')) {
            ++counts.characters;
        }
        const bool wordChar = c.isLetterOrNumber() || c.isMark() ||
                              (inWord && (c == u'\'' || c == u'\u2019'));
        if (wordChar && !inWord) {
            ++counts.words;
        }
        inWord = wordChar;
    }
    counts.readingMinutes = (counts.words + 199) / 200;
    return counts;
}

QString countsText(const TextCounts& counts)
{
    const QLocale locale;
    return QStringLiteral("%1 %2 · %3 %4 · %5 min read")
        .arg(locale.toString(counts.words),
             counts.words == 1 ? QStringLiteral("word") : QStringLiteral("words"),
             locale.toString(counts.characters),
             counts.characters == 1 ? QStringLiteral("character") : QStringLiteral("characters"),
             locale.toString(counts.readingMinutes));
}
