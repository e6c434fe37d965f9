// Blogs out to and in from Markdown folders that Hugo or Jekyll build as they are.
#pragma once

#include "model/NewBlog.h"
#include "publish/MarkdownFolder.h"
#include "records/Records.h"

#include <QString>
#include <QStringList>
#include <functional>

class SqliteDB;
class WindowOperations;

namespace MarkdownFolderCommands {

using Layout = MarkdownFolder::Layout;

// Any thread: writes `blog` (articles with their images) as a folder of that layout into
// `folder` (created; must be empty or missing). Throws ModelError with a clear message on
// failure. Gives the things it could not carry, one line each (empty when none).
QStringList writeFolder(const Blog& blog, const QString& folder, Layout layout);

// Any thread: reads a Hugo or Jekyll folder into a new blog (not stored, new blog identity,
// articles and images attached), with what it could not carry listed. Throws ModelError when
// the folder is not one, ImportCancelled once `cancelled` says so.
struct FolderRead
{
    BlogPtr blog;
    QStringList problems;
};
FolderRead readFolder(const QString& folder, const std::function<bool()>& cancelled = {});

// Any thread, before a read blog is stored: every article whose identity the store already
// holds gets a fresh one (its images follow). Gives how many did.
int renewHeldIdentities(const Blog& blog, SqliteDB& db);

// Main thread. Writes the current blog (its edits saved first, then copied) into `folder` in a
// background task, and tells the user where and what could not be carried. `done` runs on the
// main thread at the very end.
void exportFolder(WindowOperations& window, const QString& folder, Layout layout,
                  std::function<void()> done = {});

// Main thread. Reads the folder into a new blog and stores it in one transaction, in a
// background task with a progress window that can be cancelled; lists what could not be
// carried, then opens the new blog's settings sheet. `done` runs on the main thread at the
// very end.
void importFolder(WindowOperations& window, const QString& folder,
                  const NewBlog::SettingsOpener& openSettings, std::function<void()> done = {});

} // namespace MarkdownFolderCommands
