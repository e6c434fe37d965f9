/*
 * Compares two texts word by word. Both are split into runs of word and whitespace tokens, the
 * tokens they share at the start and end are cut off, and only the middles go through a
 * longest-common-subsequence table. The result is a list of same, removed and added segments in
 * reading order. append joins neighbouring tokens of one kind into a single segment. When the
 * middles are too large for the table, they come out as one removal followed by one addition.
 */
#include "model/TextDiff.h"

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
    // A token ends wherever the space-ness of a character differs from the token's first
    // character, so "a  b" gives "a", "  " and "b". Empty text gives no tokens.
    for (qsizetype i = 1; i <= text.size(); ++i) {
        if (i == text.size() || text.at(i).isSpace() != text.at(start).isSpace()) {
            // Each view points into `text`, so the string must outlive the returned list.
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
    // Merging here turns token-sized pieces into runs, so "a", " " and "b", all unchanged, become
    // one Same segment "a b".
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

QList<Segment> words(const QString& before, const QString& after)
{
    const QList<QStringView> a = tokens(before);
    const QList<QStringView> b = tokens(after);
    qsizetype prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a.at(prefix) == b.at(prefix)) {
        ++prefix;
    }
    qsizetype suffix = 0;
    // Bounding the suffix by what the prefix left keeps the two from counting the same token
    // twice: with [x] against [x], the prefix is 1 and the suffix is 0.
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a.at(a.size() - 1 - suffix) == b.at(b.size() - 1 - suffix)) {
        ++suffix;
    }
    QList<Segment> out;
    for (qsizetype i = 0; i < prefix; ++i) {
        append(out, Segment::Kind::Same, a.at(i));
    }
    const qsizetype n = a.size() - prefix - suffix;
    const qsizetype m = b.size() - prefix - suffix;
    // For example, 3000 by 2001 middle tokens is 6,003,000 pairs, which is over the limit, so no
    // table is built.
    if (n * m > tableLimit) {
        for (qsizetype i = 0; i < n; ++i) {
            append(out, Segment::Kind::Removed, a.at(prefix + i));
        }
        for (qsizetype j = 0; j < m; ++j) {
            append(out, Segment::Kind::Added, b.at(prefix + j));
        }
    } else {
        // Longest common subsequence of the middles, filled from the end.
        std::vector<quint32> table(static_cast<size_t>((n + 1) * (m + 1)), 0);
        const auto at = [&](qsizetype i, qsizetype j) -> quint32& {
            return table[static_cast<size_t>(i * (m + 1) + j)];
        };
        // at(i, j) is the common-subsequence length of the middles from i and j onward. Row n and
        // column m stay zero, which ends the recursion.
        for (qsizetype i = n - 1; i >= 0; --i) {
            for (qsizetype j = m - 1; j >= 0; --j) {
                at(i, j) = a.at(prefix + i) == b.at(prefix + j) ? at(i + 1, j + 1) + 1
                                                                : std::max(at(i + 1, j), at(i, j + 1));
            }
        }
        qsizetype i = 0, j = 0;
        while (i < n || j < m) {
            // Taking an equal pair at once never shortens the common subsequence, so the walk
            // stays on an optimal path.
            if (i < n && j < m && a.at(prefix + i) == b.at(prefix + j)) {
                append(out, Segment::Kind::Same, a.at(prefix + i));
                ++i;
                ++j;
            } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
                // Removals before additions: "old" then "new" reads as a replacement.
                append(out, Segment::Kind::Removed, a.at(prefix + i));
                ++i;
            } else {
                append(out, Segment::Kind::Added, b.at(prefix + j));
                ++j;
            }
        }
    }
    // The suffix tokens are equal in both lists, so they are taken from `a`.
    for (qsizetype i = a.size() - suffix; i < a.size(); ++i) {
        append(out, Segment::Kind::Same, a.at(i));
    }
    return out;
}

} // namespace TextDiff
