#pragma once

#include <QList>
#include <QSet>

// Which versions of an article history keeps as it ages: every version of the last day, the
// last one of each hour for a week, the last one of each day for a year; the first and the
// newest always.
namespace HistoryThinning {

struct Entry
{
    qint64 id = 0;
    double savedAt = 0; // Unix seconds
};

// The ids to keep of `entries` (any order) at the instant `now` (Unix seconds).
QSet<qint64> keep(QList<Entry> entries, double now);

} // namespace HistoryThinning
