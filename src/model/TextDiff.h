#pragma once

#include <QList>
#include <QString>

// Word-level differences between two texts, for showing an earlier version against the
// current text.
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

} // namespace TextDiff
