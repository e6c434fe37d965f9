#pragma once

#include "records/DateTime.h"

#include <QString>
#include <functional>
#include <optional>

class WindowOperations;

// What happens when the user has edited the current article's date field: a published
// article moves to the new date and is published again under it.
class DateChange final
{
public:
    DateChange() = delete;

    // An internet date-time with a time-zone designator ("2024-03-01T10:20:30+01:00", or "Z"),
    // as the date field shows it; nothing for any other text.
    static std::optional<DateTime> parse(const QString& text);

    // What the date field takes, with the current time as the example; shown below "Bad date".
    static QString expectedForm();

    // Main thread, with a current blog and article. `text` is the date field's text.
    // `republished` (optional) runs at the end of a republish that was started.
    static void dateFieldEdited(WindowOperations& window, const QString& text,
                                std::function<void()> republished = {});
};
