// Cuts the Markdown spans of a text into runs per line for the highlighter.
#include "ui/editor/LineRuns.h"

#include <QLocale>

std::vector<LineRuns> lineRuns(const QString& text, const std::vector<MarkdownSpan>& spans)
{
    const int size = int(text.size());
    std::vector<quint32> kinds(size_t(size), 0);
    for (const MarkdownSpan& span : spans) {
        const quint32 bit = kindBit(span.kind);
        const int end = std::min(size, span.start + span.length);
        for (int i = std::max(0, span.start); i < end; ++i) {
            kinds[size_t(i)] |= bit;
        }
    }
    std::vector<LineRuns> lines;
    lines.reserve(size_t(text.count(QLatin1Char('\n'))) + 1);
    LineRuns current;
    int lineStart = 0;
    int runStart = 0;
    quint32 runKinds = 0;
    const auto closeRun = [&](int at) {
        if (runKinds != 0 && at > runStart) {
            current.push_back({runStart - lineStart, at - runStart, runKinds});
        }
    };
    const QChar* data = text.constData();
    for (int i = 0; i <= size; ++i) {
        if (i == size || data[i] == QLatin1Char('\n')) {
            closeRun(i);
            lines.push_back(std::move(current));
            current = LineRuns();
            lineStart = i + 1;
            runStart = i + 1;
            runKinds = 0;
            continue;
        }
        if (kinds[size_t(i)] != runKinds) {
            closeRun(i);
            runStart = i;
            runKinds = kinds[size_t(i)];
        }
    }
    return lines;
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
