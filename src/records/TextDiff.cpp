// Word runs and character counts of the differences between two texts.
#include "records/TextDiff.h"

#include <QStringView>

#include <algorithm>
#include <vector>

namespace TextDiff {

namespace {

// Words and the whitespace between them, as separate tokens.
QList<QStringView> tokens(const QString& text)
{
    QList<QStringView> result;
    qsizetype start = 0;
    for (qsizetype i = 1; i <= text.size(); ++i) {
        if (i == text.size() || text.at(i).isSpace() != text.at(start).isSpace()) {
            result.append(QStringView(text).mid(start, i - start));
            start = i;
        }
    }
    return result;
}

void append(QList<Segment>& out, Segment::Kind kind, QStringView text)
{
    if (text.isEmpty()) {
        return;
    }
    if (!out.isEmpty() && out.last().kind == kind) {
        out.last().text += text;
    } else {
        out.append({kind, text.toString()});
    }
}

// Beyond this many token pairs the middle is shown as one removal and one addition: the
// table would cost more memory than a readable difference is worth.
constexpr qsizetype tableLimit = 6'000'000;

} // namespace

namespace {

// The middles a[from, from + n) and b[from, from + m), as removals, additions and runs kept.
void appendMiddle(QList<Segment>& out, const QList<QStringView>& a, const QList<QStringView>& b,
                  qsizetype from, qsizetype n, qsizetype m)
{
    if (n * m > tableLimit) {
        for (qsizetype i = 0; i < n; ++i) {
            append(out, Segment::Kind::Removed, a.at(from + i));
        }
        for (qsizetype j = 0; j < m; ++j) {
            append(out, Segment::Kind::Added, b.at(from + j));
        }
        return;
    }
    // Longest common subsequence of the middles, filled from the end.
    std::vector<quint32> table(static_cast<size_t>((n + 1) * (m + 1)), 0);
    const auto at = [&](qsizetype i, qsizetype j) -> quint32& {
        return table[static_cast<size_t>(i * (m + 1) + j)];
    };
    for (qsizetype i = n - 1; i >= 0; --i) {
        for (qsizetype j = m - 1; j >= 0; --j) {
            at(i, j) = a.at(from + i) == b.at(from + j) ? at(i + 1, j + 1) + 1
                                                        : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    qsizetype i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a.at(from + i) == b.at(from + j)) {
            append(out, Segment::Kind::Same, a.at(from + i));
            ++i;
            ++j;
        } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
            // Removals before additions: "old" then "new" reads as a replacement.
            append(out, Segment::Kind::Removed, a.at(from + i));
            ++i;
        } else {
            append(out, Segment::Kind::Added, b.at(from + j));
            ++j;
        }
    }
}

} // namespace

QList<Segment> words(const QString& before, const QString& after)
{
    const QList<QStringView> a = tokens(before);
    const QList<QStringView> b = tokens(after);
    qsizetype prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a.at(prefix) == b.at(prefix)) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a.at(a.size() - 1 - suffix) == b.at(b.size() - 1 - suffix)) {
        ++suffix;
    }
    QList<Segment> out;
    for (qsizetype i = 0; i < prefix; ++i) {
        append(out, Segment::Kind::Same, a.at(i));
    }
    appendMiddle(out, a, b, prefix, a.size() - prefix - suffix, b.size() - prefix - suffix);
    for (qsizetype i = a.size() - suffix; i < a.size(); ++i) {
        append(out, Segment::Kind::Same, a.at(i));
    }
    return out;
}

std::pair<int, int> changeSize(const QString& before, const QString& after)
{
    const qsizetype limit = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < limit && before.at(prefix) == after.at(prefix)) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < limit - prefix &&
           before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix)) {
        ++suffix;
    }
    const QStringView a = QStringView(before).mid(prefix, before.size() - prefix - suffix);
    const QStringView b = QStringView(after).mid(prefix, after.size() - prefix - suffix);
    const auto n = static_cast<long long>(a.size());
    const auto m = static_cast<long long>(b.size());
    const auto counts = [&](long long edits) {
        return std::pair<int, int>(static_cast<int>((edits + m - n) / 2), static_cast<int>((edits - m + n) / 2));
    };
    if (n == 0 || m == 0) {
        return counts(n + m);
    }
    // About ten million steps at most: (n + m) steps for each edit searched.
    const long long maxEdits = std::min(n + m, std::max(64LL, 10'000'000LL / (n + m)));
    std::vector<long long> furthest(static_cast<size_t>(2 * maxEdits + 3), 0);
    const long long offset = maxEdits + 1;
    for (long long d = 0; d <= maxEdits; ++d) {
        for (long long k = -d; k <= d; k += 2) {
            long long x = (k == -d || (k != d && furthest[offset + k - 1] < furthest[offset + k + 1]))
                              ? furthest[offset + k + 1]
                              : furthest[offset + k - 1] + 1;
            long long y = x - k;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
            }
            furthest[offset + k] = x;
            if (x >= n && y >= m) {
                return counts(d);
            }
        }
    }
    return counts(n + m);
}

} // namespace TextDiff
