/*
 * Runs the archive export and import on the main thread once a path is chosen. Export saves the
 * window's edits, takes a snapshot of the current blog and starts a TaskRunner task: the work
 * writes the JSON file from the snapshot on a pool thread, and the closing step reports the result
 * and then calls `done`. Import builds a BlogImport::Source whose read callback turns the archive
 * reader's byte counts into a 0 to 1 fraction and passes cancellation through. Every later step is
 * left to BlogImport::run.
 */
#include "model/ArchiveCommands.h"

#include "model/Background.h"
#include "model/BlogImport.h"
#include "model/BlogSnapshot.h"
#include "model/ClosingStep.h"
#include "model/Model.h"
#include "model/Progress.h"
#include "model/TaskRunner.h"
#include "model/WindowOperations.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "records/ArchiveError.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/BlogArchive.h"
#include "records/File.h"
#include "records/Image.h"
#include "records/SqliteDB.h"

#include <QFileInfo>
#include <algorithm>

namespace ArchiveCommands {

QString exportPath(const QString& chosenPath)
{
    // The check is case-sensitive: "blog.json" is kept as it is, but "blog.JSON" becomes
    // "blog.JSON.json".
    if (chosenPath.endsWith(QLatin1String(".json"))) {
        return chosenPath;
    }
    return chosenPath + QStringLiteral(".json");
}

namespace {

void reportExport(WindowOperations& window, const QString& path, const BlogArchive::Export& result);

} // namespace

void exportBlog(WindowOperations& window, const QString& chosenPath, std::function<void()> done)
{
    const BlogPtr blog = window.model().currentBlog;
    // With no current blog nothing is saved, no task starts and `done` is never called.
    if (!blog) {
        return;
    }
    // A save point: the archive holds what is on screen.
    window.saveCurrentEdits();
    const QString path = exportPath(chosenPath);
    // Written, synced, read back and checked off the window, from a copy taken now.
    auto snapshot = std::make_shared<BlogSnapshot>(blog);
    // The work fills this on a pool thread and the closing step reads it later. Both hold the
    // shared_ptr, so it outlives this function.
    auto result = std::make_shared<BlogArchive::Export>();
    Task task;
    task.errorText = TaskRunner::printedAfter(QStringLiteral("Error exporting blog: "));
    task.work = [snapshot, path, result](TaskContext&) { *result = BlogArchive::exportToFile(*snapshot->blog(), path); };
    task.closing = [&window, path, result, done = std::move(done)](const TaskOutcome& outcome) {
        // Only a task that ran without error reports its outcome. `done` runs either way.
        if (outcome.ok) {
            reportExport(window, path, *result);
        }
        if (done) {
            done();
        }
    };
    TaskRunner::start(window, std::move(task));
}

namespace {

void reportExport(WindowOperations& window, const QString& path, const BlogArchive::Export& result)
{
    // For example, 1 article and 3 images give "with 1 article and 3 images." A failed write still
    // names the path, as an alert. A mismatch is shown as an error that says any earlier file at
    // the path was kept.
    switch (result.outcome) {
    case BlogArchive::Export::Outcome::Verified:
        window.showNotice(QStringLiteral("File exported to: ") + path,
                          QStringLiteral("Verified: the file was read back and holds the blog exactly, "
                                         "with ") +
                              QString::number(result.articles) +
                              (result.articles == 1 ? QStringLiteral(" article and ")
                                                    : QStringLiteral(" articles and ")) +
                              QString::number(result.images) +
                              (result.images == 1 ? QStringLiteral(" image.") : QStringLiteral(" images.")));
        break;
    case BlogArchive::Export::Outcome::WriteFailed:
        window.showAlert(QStringLiteral("File exported to: ") + path,
                         QStringLiteral("The file could not be written: ") + result.detail);
        break;
    case BlogArchive::Export::Outcome::Mismatch:
        window.showError(QStringLiteral("Error exporting blog: the written file does not read back as "
                                        "the blog (") +
                         result.detail + QStringLiteral("); any earlier file at ") + path +
                         QStringLiteral(" was kept."));
        break;
    }
}

} // namespace

void importBlog(WindowOperations& window, const QString& chosenPath,
                const NewBlog::SettingsOpener& openSettings, std::function<void()> done)
{
    BlogImport::Source source;
    source.name = chosenPath;
    source.progressText = QStringLiteral("Importing blog: ") + QFileInfo(chosenPath).fileName();
    source.errorText = QStringLiteral("Error importing blog");
    source.read = [chosenPath](const std::function<void(double)>& readFraction,
                               const std::function<bool()>& cancelled, QStringList&) {
        BlogArchive::ImportHooks hooks;
        hooks.progress = [&readFraction](qint64 read, qint64 size) {
            // Reading 512 of 1024 bytes gives 0.5. A count past the size is capped at 1.0 by the
            // min, and a size of 0 or less reports 1.0 at once.
            readFraction(size > 0 ? double(std::min(read, size)) / double(size) : 1.0);
        };
        hooks.cancelled = cancelled;
        return BlogArchive::importFromFile(chosenPath, hooks);
    };
    BlogImport::run(window, std::move(source), openSettings, std::move(done));
}

} // namespace ArchiveCommands
