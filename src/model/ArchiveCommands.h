#pragma once

#include "model/NewBlog.h"

#include <QString>

class WindowOperations;

// The export and import commands once the user has chosen a file. Main thread only.
namespace ArchiveCommands {

// The chosen export name with ".json" appended unless it already ends so (case-sensitive).
QString exportPath(const QString& chosenPath);

// Writes the current blog's archive to the chosen path (with the ".json" rule) and tells the
// user where, whether the write worked or not (a failed write is in the debug log).
void exportBlog(WindowOperations& window, const QString& chosenPath);

// Reads the archive at the chosen path into a new blog, runs the new-blog steps for it (the
// sheet does not block) and stores its articles, images and support files at once.
void importBlog(WindowOperations& window, const QString& chosenPath,
                const NewBlog::SettingsOpener& openSettings);

} // namespace ArchiveCommands
