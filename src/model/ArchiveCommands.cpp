#include "model/ArchiveCommands.h"

#include "model/Background.h"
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
    if (!blog) {
        return;
    }
    // A save point: the archive holds what is on screen.
    window.saveCurrentEdits();
    const QString path = exportPath(chosenPath);
    // Written, synced, read back and checked off the window, from a copy taken now.
    auto snapshot = std::make_shared<BlogSnapshot>(blog);
    auto result = std::make_shared<BlogArchive::Export>();
    Task task;
    task.errorText = TaskRunner::printedAfter(QStringLiteral("Error exporting blog: "));
    task.work = [snapshot, path, result](TaskContext&) { *result = BlogArchive::exportToFile(*snapshot->blog(), path); };
    task.closing = [&window, path, result, done = std::move(done)](const TaskOutcome& outcome) {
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

namespace {

// The bar: reading the file is the first half, storing the records the second.
constexpr int readingShare = 50;
constexpr int barMaximum = 100;

// Moves the bar to `percent` of its maximum, never back; increments are waited for by the
// window, so only whole steps are sent.
class Bar
{
public:
    explicit Bar(std::shared_ptr<Progress> progress) : m_progress(std::move(progress)) {}
    void moveTo(int percent)
    {
        if (percent > m_shown) {
            m_progress->increment(percent - m_shown);
            m_shown = percent;
        }
    }

private:
    std::shared_ptr<Progress> m_progress;
    int m_shown = 0;
};

qsizetype recordCount(const Blog& blog)
{
    qsizetype count = 0;
    for (const ArticlePtr& article : blog.articles) {
        count += 1 + article->images.size();
    }
    for (const FilePtr& file : {blog.css, blog.html, blog.engine}) {
        count += file ? 1 : 0;
    }
    return count;
}

struct ImportTask
{
    WindowOperations& window;
    ClosingStep closing;
    std::shared_ptr<Progress> progress;
    std::shared_ptr<Bar> bar;
    QString path;
    NewBlog::SettingsOpener openSettings;
    std::function<void()> done;

    // Main thread: the end of every way through.
    void finish(const std::function<void()>& report) const
    {
        closing.post([window = &window, report, done = done] {
            if (report) {
                report();
            }
            window->reloadOutline();
            if (done) {
                done();
            }
        });
    }
};

void storeRecords(const std::shared_ptr<ImportTask>& task, const BlogPtr& blog, bool openSheet);

// Background: reads and checks the archive.
void readArchive(const std::shared_ptr<ImportTask>& task)
{
    BlogPtr blog;
    try {
        BlogArchive::ImportHooks hooks;
        hooks.progress = [&task](qint64 read, qint64 size) {
            task->bar->moveTo(size > 0 ? int(std::min<qint64>(read, size) * readingShare / size) : readingShare);
        };
        hooks.cancelled = [&task] { return task->progress->isCancelled(); };
        blog = BlogArchive::importFromFile(task->path, hooks);
    } catch (const ImportCancelled&) {
        debugLog(QStringLiteral("Import cancelled: ") + task->path);
        task->progress->close();
        task->finish({});
        return;
    } catch (const std::exception& e) {
        task->progress->close();
        const QString why = printedError(e);
        task->finish([task, why] { task->window.showFailure(QStringLiteral("Error importing blog"), why); });
        return;
    }
    if (!blog) {
        task->progress->close();
        task->finish({});
        return;
    }
    task->bar->moveTo(readingShare);
    // The support files the archive lacks come from the resources first, so that they are
    // stored with the rest.
    task->closing.post([task, blog] {
        bool openSheet = true;
        try {
            task->window.model().loadMissingSupportFiles(blog);
        } catch (const std::exception& e) {
            task->window.showError(QStringLiteral("Error getting support files: ") + printedError(e));
            openSheet = false;
        }
        Background::run(QThread::NormalPriority, [task, blog, openSheet] { storeRecords(task, blog, openSheet); });
    });
}

// Background: every record in one transaction, then the settings sheet on the main thread.
void storeRecords(const std::shared_ptr<ImportTask>& task, const BlogPtr& blog, bool openSheet)
{
    const qsizetype total = std::max<qsizetype>(recordCount(*blog), 1);
    bool stored = false;
    QString failure;
    try {
        stored = !task->progress->isCancelled() &&
                 task->window.model().db->saveBlogChildren(*blog, [&task, total](qsizetype count) {
                     task->bar->moveTo(readingShare + int(count * (barMaximum - readingShare) / total));
                     return !task->progress->isCancelled();
                 });
    } catch (const std::exception& e) {
        failure = printedError(e);
    }
    task->progress->close();
    if (!failure.isEmpty()) {
        task->finish([task, failure] { task->window.showError(QStringLiteral("Error importing blog: ") + failure); });
    } else if (!stored) {
        debugLog(QStringLiteral("Import cancelled: ") + task->path);
        task->finish({});
    } else {
        task->finish([task, blog, openSheet] {
            if (openSheet) {
                NewBlog::openSheet(task->window, blog, std::nullopt, task->openSettings);
            }
        });
    }
}

} // namespace

void importBlog(WindowOperations& window, const QString& chosenPath,
                const NewBlog::SettingsOpener& openSettings, std::function<void()> done)
{
    auto progress = window.createProgress(QStringLiteral("Importing blog: ") + QFileInfo(chosenPath).fileName(),
                                          barMaximum);
    progress->show();
    auto task = std::make_shared<ImportTask>(ImportTask{window, ClosingStep(window), progress,
                                                        std::make_shared<Bar>(progress), chosenPath,
                                                        openSettings, std::move(done)});
    Background::run(QThread::NormalPriority, [task] { readArchive(task); });
}

} // namespace ArchiveCommands
