// Brings a blog in from outside as a new blog, for the archive and the Markdown folder imports.
#include "model/BlogImport.h"

#include "model/Background.h"
#include "model/ClosingStep.h"
#include "model/Model.h"
#include "model/Progress.h"
#include "model/WindowOperations.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "records/ArchiveError.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/SqliteDB.h"

#include <algorithm>

namespace BlogImport {

namespace {

// The bar: reading is the first half, storing the records the second.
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

// Articles, images and support files: what the store's transaction writes.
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
    Source source;
    NewBlog::SettingsOpener openSettings;
    std::function<void()> done;
    QStringList problems;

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

// Background: reads the blog, then gives it its missing support files on the main thread.
void readBlog(const std::shared_ptr<ImportTask>& task)
{
    BlogPtr blog;
    try {
        blog = task->source.read(
            [&task](double fraction) { task->bar->moveTo(int(std::clamp(fraction, 0.0, 1.0) * readingShare)); },
            [&task] { return task->progress->isCancelled(); }, task->problems);
    } catch (const ImportCancelled&) {
        debugLog(QStringLiteral("Import cancelled: ") + task->source.name);
        blog = nullptr;
    } catch (const std::exception& e) {
        task->progress->close();
        const QString why = printedError(e);
        task->finish([task, why] { task->window.showFailure(task->source.errorText, why); });
        return;
    }
    if (!blog) {
        task->progress->close();
        task->finish({});
        return;
    }
    task->bar->moveTo(readingShare);
    // The support files the blog lacks come from the resources first, so that they are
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

// The last step on the main thread once the records are in: what could not be carried, then
// the settings sheet.
void showStored(const std::shared_ptr<ImportTask>& task, const BlogPtr& blog, bool openSheet)
{
    if (!task->problems.isEmpty()) {
        task->window.showTextWindow(task->source.notCarriedTitle, task->problems.join(QLatin1Char('\n')));
    }
    if (openSheet) {
        NewBlog::openSheet(task->window, blog, std::nullopt, task->openSettings);
    }
}

// Background: every record in one transaction.
void storeRecords(const std::shared_ptr<ImportTask>& task, const BlogPtr& blog, bool openSheet)
{
    const qsizetype total = std::max<qsizetype>(recordCount(*blog), 1);
    bool stored = false;
    QString failure;
    try {
        SqliteDB& db = *task->window.model().db;
        if (task->source.beforeStoring) {
            task->source.beforeStoring(*blog, db);
        }
        stored = !task->progress->isCancelled() && db.saveBlogChildren(*blog, [&task, total](qsizetype count) {
            task->bar->moveTo(readingShare + int(std::min(count, total) * (barMaximum - readingShare) / total));
            return !task->progress->isCancelled();
        });
    } catch (const std::exception& e) {
        failure = printedError(e);
    }
    task->progress->close();
    if (!failure.isEmpty()) {
        task->finish(
            [task, failure] { task->window.showError(task->source.errorText + QStringLiteral(": ") + failure); });
    } else if (!stored) {
        debugLog(QStringLiteral("Import cancelled: ") + task->source.name);
        task->finish({});
    } else {
        task->finish([task, blog, openSheet] { showStored(task, blog, openSheet); });
    }
}

} // namespace

void run(WindowOperations& window, Source source, const NewBlog::SettingsOpener& openSettings,
         std::function<void()> done)
{
    auto progress = window.createProgress(source.progressText, barMaximum);
    progress->show();
    auto task = std::make_shared<ImportTask>(ImportTask{window, ClosingStep(window), progress,
                                                        std::make_shared<Bar>(progress), std::move(source),
                                                        openSettings, std::move(done), {}});
    Background::run(QThread::NormalPriority, [task] { readBlog(task); });
}

} // namespace BlogImport
