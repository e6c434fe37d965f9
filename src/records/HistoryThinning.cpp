/*
 * Decides which versions of an article survive thinning. It sorts them by save time and keeps
 * every one under a day old, as well as the oldest and the newest. Older ones are filed by age
 * into hour or day buckets, where the latest in each bucket wins. Versions more than a year old
 * fall into no bucket.
 */
#include "records/HistoryThinning.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace HistoryThinning {

namespace {

constexpr double hour = 3600.0;
constexpr double day = 24 * hour;

} // namespace

QSet<qint64> keep(QList<Entry> entries, double now)
{
    QSet<qint64> kept;
    if (entries.isEmpty()) {
        return kept;
    }
    // The sort is stable, so among equal save times the entry listed later is seen last and wins
    // its bucket.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.savedAt < b.savedAt; });
    kept.insert(entries.first().id);
    kept.insert(entries.last().id);

    // Walking oldest to newest, the last entry seen in a bucket is the one kept for it.
    QHash<qint64, qint64> lastOfHour;
    QHash<qint64, qint64> lastOfDay;
    for (const Entry& entry : std::as_const(entries)) {
        const double age = now - entry.savedAt;
        if (age <= day) {
            kept.insert(entry.id);
        } else if (age <= 7 * day) {
            lastOfHour.insert(static_cast<qint64>(std::floor(entry.savedAt / hour)), entry.id);
        } else if (age <= 365 * day) {
            lastOfDay.insert(static_cast<qint64>(std::floor(entry.savedAt / day)), entry.id);
        }
    }
    for (const qint64 id : std::as_const(lastOfHour)) {
        kept.insert(id);
    }
    for (const qint64 id : std::as_const(lastOfDay)) {
        kept.insert(id);
    }
    return kept;
}

} // namespace HistoryThinning
