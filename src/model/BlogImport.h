// Brings a blog in from outside as a new blog, for the archive and the Markdown folder imports.
#pragma once

#include "model/NewBlog.h"

#include <QString>
#include <QStringList>
#include <functional>

class SqliteDB;
class WindowOperations;

// The steps every import of a blog shares: reading in the background with a progress window
// that can be cancelled (the first half of the bar), the support files the blog lacks from
// the resources on the main thread, every record in one store transaction (the second half),
// so that a failed, cancelled or interrupted import leaves no row behind, then what could not
// be carried and the new blog's settings sheet. Main thread.
namespace BlogImport {

// What one kind of import reads and says.
struct Source
{
    QString name;         // the file or folder read, as the log names it
    QString progressText; // the progress window's message
    QString errorText;    // "Error importing blog": a failure's title, and before a store error
    // Background: reads the blog, moving the reading half of the bar with `readFraction`
    // (0 to 1). Throws ImportCancelled when `cancelled` says so, anything else on failure;
    // null ends the import quietly. What it could not carry goes into `problems`.
    std::function<BlogPtr(const std::function<void(double)>& readFraction, const std::function<bool()>& cancelled,
                          QStringList& problems)>
        read;
    // Background, just before the records are stored (may throw; reported as a store error).
    std::function<void(const Blog&, SqliteDB&)> beforeStoring;
    // The title of the list of what could not be carried, shown when there is any.
    QString notCarriedTitle;
};

void run(WindowOperations& window, Source source, const NewBlog::SettingsOpener& openSettings,
         std::function<void()> done = {});

} // namespace BlogImport
