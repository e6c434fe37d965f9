// Differences between two texts: word runs to show, character counts to keep.
#pragma once

#include <QList>
#include <QString>

#include <utility>

// Differences between two texts: word runs for showing an earlier version against the current
// text, and the count of characters added and removed that the history keeps with a version.
namespace TextDiff {

struct Segment
{
    enum class Kind { Same, Added, Removed };
    Kind kind = Kind::Same;
    QString text;
};

// The segments that turn `before` into `after`: unchanged, removed and added runs of words
// (whitespace included), in reading order; neighbouring segments of one kind are merged.
QList<Segment> words(const QString& before, const QString& after);

// Characters added and removed between two texts: the fewest insertions and deletions that
// turn one into the other (Myers' greedy search over the part between their common start and
// end), so two small edits far apart count as small. A search that would cost too much (a
// rewrite of a long text) settles for everything between the common start and end.
std::pair<int, int> changeSize(const QString& before, const QString& after);

} // namespace TextDiff
