// Cuts the Markdown spans of a text into runs inside lines for the highlighter.
#include "ui/editor/LineRuns.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

namespace {

// The kinds covering the text as it is walked from start to end: the spans in the order of
// their starts, and those begun and not yet ended in a queue by their ends. Only the spans that
// cover the place walked are held besides the list, not an entry for each start and end.
class KindsAt
{
public:
    KindsAt(std::vector<MarkdownSpan>& spans, int size) : m_spans(spans), m_size(size)
    {
        const auto byStart = [](const MarkdownSpan& a, const MarkdownSpan& b) {
            return a.start < b.start;
        };
        if (!std::is_sorted(spans.begin(), spans.end(), byStart)) {
            std::sort(spans.begin(), spans.end(), byStart);
        }
    }

    // The kinds covering the character at `position` (never before one asked before).
    quint32 at(int position)
    {
        while (m_next < m_spans.size() && std::max(0, m_spans[m_next].start) <= position) {
            const MarkdownSpan& span = m_spans[m_next++];
            const int end = std::min(m_size, span.start + span.length);
            if (end > position) {
                m_open.push({end, int(span.kind)});
                count(int(span.kind), 1);
            }
        }
        while (!m_open.empty() && m_open.top().first <= position) {
            count(m_open.top().second, -1);
            m_open.pop();
        }
        return m_kinds;
    }
    // Where the kinds may change next, after what was asked last.
    int nextChange() const
    {
        int next = std::numeric_limits<int>::max();
        if (m_next < m_spans.size()) {
            next = std::max(0, m_spans[m_next].start);
        }
        if (!m_open.empty()) {
            next = std::min(next, m_open.top().first);
        }
        return next;
    }

private:
    void count(int kind, int step)
    {
        int& count = m_counts[size_t(kind)];
        count += step;
        const quint32 bit = quint32(1) << kind;
        m_kinds = count > 0 ? (m_kinds | bit) : (m_kinds & ~bit);
    }

    const std::vector<MarkdownSpan>& m_spans;
    const int m_size;
    size_t m_next = 0;
    // (end, kind) of the spans covering the place walked, the first to end on top.
    std::priority_queue<std::pair<int, int>, std::vector<std::pair<int, int>>,
                        std::greater<std::pair<int, int>>>
        m_open;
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

std::vector<KindRun> textRuns(const QString& text, std::vector<MarkdownSpan> spans)
{
    const int size = int(text.size());
    KindsAt kinds(spans, size);
    std::vector<KindRun> runs;
    // Room for the usual number of runs (a long text's list comes straight from the system,
    // which gives memory only to the part written).
    runs.reserve(spans.size() + spans.size() / 2 + 16);
    for (int lineStart = 0;;) {
        const qsizetype found = text.indexOf(QLatin1Char('\n'), lineStart);
        const int lineEnd = found < 0 ? size : int(found);
        addRunsOfLine(runs, kinds, lineStart, lineEnd);
        if (found < 0) {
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
