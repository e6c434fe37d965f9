#pragma once

#include "model/NewBlog.h"

#include <QString>
#include <functional>

class WindowOperations;

// The export and import commands once the user has chosen a file. Main thread only.
namespace ArchiveCommands {

// The chosen export name with ".json" appended unless it already ends so (case-sensitive).
QString exportPath(const QString& chosenPath);

// Writes the current blog's archive to the chosen path (with the ".json" rule) and tells the
// user where, whether the write worked or not (a failed write is in the debug log). The file
// is written and checked in a background task, from a copy of the blog taken at once; `done`
// runs on the main thread at the very end.
void exportBlog(WindowOperations& window, const QString& chosenPath, std::function<void()> done = {});

// Reads the archive at the chosen path into a new blog and stores its articles, images and
// support files, in a background task with a progress window that can be cancelled: reading
// first, then every record in one store transaction, so that a failed, cancelled or
// interrupted import leaves no row behind. Once the records are stored, the new-blog steps
// open the settings sheet for the blog. `done` runs on the main thread at the very end.
void importBlog(WindowOperations& window, const QString& chosenPath,
                const NewBlog::SettingsOpener& openSettings, std::function<void()> done = {});

} // namespace ArchiveCommands
