// Writes a blog as a Markdown folder, and the export and import commands the window starts.
#include "model/MarkdownFolderCommands.h"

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
#include "records/Image.h"
#include "records/ImageCheck.h"
#include "records/ModelError.h"
#include "records/SqliteDB.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace MarkdownFolderCommands {

namespace {

void writeFile(const QDir& root, const QString& relative, const QByteArray& bytes)
{
    const QString path = root.filePath(relative);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        throw ModelError(QStringLiteral("The folder for ") + path + QStringLiteral(" could not be made."));
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush()) {
        throw ModelError(QStringLiteral("The file ") + path + QStringLiteral(" could not be written: ") +
                         file.errorString());
    }
}

void requireEmptyFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir()) {
        throw ModelError(QStringLiteral("“") + folder + QStringLiteral("” is a file, not a folder."));
    }
    if (info.exists() &&
        !QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        throw ModelError(QStringLiteral("The folder “") + folder +
                         QStringLiteral("” is not empty: choose an empty folder or a new name."));
    }
    if (!QDir().mkpath(folder)) {
        throw ModelError(QStringLiteral("The folder “") + folder + QStringLiteral("” could not be made."));
    }
}

// The article's date to whole seconds, in this computer's time zone.
QDateTime localDate(const Article& article)
{
    return QDateTime::fromSecsSinceEpoch(qint64(std::floor(article.publisheddate.unixSeconds())));
}

// Oldest first; articles of the same second by identity, so that slugs are numbered the same
// way every time (also once the dates have lost their milliseconds in a folder).
QList<ArticlePtr> oldestFirst(const QList<ArticlePtr>& articles)
{
    QList<ArticlePtr> sorted = articles;
    std::stable_sort(sorted.begin(), sorted.end(), [](const ArticlePtr& a, const ArticlePtr& b) {
        const qint64 x = localDate(*a).toSecsSinceEpoch();
        const qint64 y = localDate(*b).toSecsSinceEpoch();
        return x != y ? x < y : a->uuid.text() < b->uuid.text();
    });
    return sorted;
}

// The article's images into its image folder; those that may not be files are listed instead.
void writeImages(const QDir& root, Layout layout, const Article& article, const QString& slug,
                 QStringList& problems)
{
    for (const ImagePtr& image : article.images) {
        const QString why = ImageCheck::nameProblem(image->name);
        if (!why.isEmpty()) {
            problems.append(QStringLiteral("“") + article.title + QStringLiteral("”: the image “") +
                            ImageCheck::shownName(image->name) + QStringLiteral("” was not written: ") + why +
                            QLatin1Char('.'));
            continue;
        }
        writeFile(root, MarkdownFolder::imageFolder(layout, slug) + QLatin1Char('/') + image->name, image->bytes());
    }
}

} // namespace

QStringList writeFolder(const Blog& blog, const QString& folder, Layout layout)
{
    requireEmptyFolder(folder);
    const QDir root(folder);
    QStringList problems;
    const QList<ArticlePtr> articles = oldestFirst(blog.articles);
    QStringList titles;
    for (const ArticlePtr& article : articles) {
        titles.append(article->title);
    }
    const QStringList slugs = MarkdownFolder::uniqueSlugs(titles);
    for (qsizetype i = 0; i < articles.size(); ++i) {
        const Article& article = *articles.at(i);
        MarkdownFolder::PostFields post;
        post.title = article.title;
        post.date = localDate(article);
        post.draft = !article.published;
        post.author = article.author;
        post.slug = slugs.at(i);
        post.uuid = article.uuid.text();
        QString body = article.markdowntext;
        body.replace(QStringLiteral("IMAGEDIR/"), MarkdownFolder::imagePrefix(layout, post.slug));
        writeFile(root, MarkdownFolder::postPath(layout, post),
                  MarkdownFolder::postText(layout, post, body).toUtf8());
        writeImages(root, layout, article, post.slug, problems);
    }
    const MarkdownFolder::SiteFields site{blog.title, blog.subtitle, blog.author, blog.address};
    for (const auto& [path, text] : MarkdownFolder::siteFiles(layout, site)) {
        writeFile(root, path, text.toUtf8());
    }
    return problems;
}

int renewHeldIdentities(const Blog& blog, SqliteDB& db)
{
    int renewed = 0;
    for (const ArticlePtr& article : blog.articles) {
        if (!db.holdsArticle(article->uuid)) {
            continue;
        }
        article->uuid = Uuid::create();
        for (const ImagePtr& image : std::as_const(article->images)) {
            image->articleuuid = article->uuid;
        }
        ++renewed;
    }
    return renewed;
}

namespace {

QString countText(qsizetype n, const QString& one, const QString& many)
{
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

QString contentsText(const Blog& blog)
{
    qsizetype images = 0;
    for (const ArticlePtr& article : blog.articles) {
        images += article->images.size();
    }
    return countText(blog.articles.size(), QStringLiteral("article"), QStringLiteral("articles")) +
           QStringLiteral(" and ") + countText(images, QStringLiteral("image"), QStringLiteral("images"));
}

} // namespace

void exportFolder(WindowOperations& window, const QString& folder, Layout layout, std::function<void()> done)
{
    const BlogPtr blog = window.model().currentBlog;
    if (!blog) {
        return;
    }
    // A save point: the folder holds what is on screen.
    window.saveCurrentEdits();
    auto snapshot = std::make_shared<BlogSnapshot>(blog);
    auto problems = std::make_shared<QStringList>();
    Task task;
    task.errorText = TaskRunner::printedAfter(QStringLiteral("Error exporting folder: "));
    task.work = [snapshot, folder, layout, problems](TaskContext&) {
        *problems = writeFolder(*snapshot->blog(), folder, layout);
    };
    task.closing = [&window, folder, snapshot, problems, done = std::move(done)](const TaskOutcome& outcome) {
        if (outcome.ok) {
            window.showNotice(QStringLiteral("Folder exported to: ") + folder,
                              QStringLiteral("With ") + contentsText(*snapshot->blog()) + QLatin1Char('.'));
            if (!problems->isEmpty()) {
                window.showTextWindow(QStringLiteral("Not carried into ") + folder, problems->join(QLatin1Char('\n')));
            }
        }
        if (done) {
            done();
        }
    };
    TaskRunner::start(window, std::move(task));
}

namespace {

// The bar: reading the folder is the first half, storing the records the second.
constexpr int readingShare = 50;
constexpr int barMaximum = 100;

struct ImportTask
{
    WindowOperations& window;
    ClosingStep closing;
    std::shared_ptr<Progress> progress;
    QString folder;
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

void storeBlog(const std::shared_ptr<ImportTask>& task, const BlogPtr& blog, bool openSheet);

// Background: reads the folder into a blog.
void readBlog(const std::shared_ptr<ImportTask>& task)
{
    FolderRead read;
    try {
        read = readFolder(task->folder, [&task] { return task->progress->isCancelled(); });
    } catch (const ImportCancelled&) {
        debugLog(QStringLiteral("Import cancelled: ") + task->folder);
        task->progress->close();
        task->finish({});
        return;
    } catch (const std::exception& e) {
        task->progress->close();
        const QString why = printedError(e);
        task->finish([task, why] { task->window.showFailure(QStringLiteral("Error importing folder"), why); });
        return;
    }
    task->problems = read.problems;
    task->progress->increment(readingShare);
    // The support files come from the resources first, so that they are stored with the rest.
    task->closing.post([task, blog = read.blog] {
        bool openSheet = true;
        try {
            task->window.model().loadMissingSupportFiles(blog);
        } catch (const std::exception& e) {
            task->window.showError(QStringLiteral("Error getting support files: ") + printedError(e));
            openSheet = false;
        }
        Background::run(QThread::NormalPriority, [task, blog, openSheet] { storeBlog(task, blog, openSheet); });
    });
}

// Background: every record in one transaction, then what was not carried and the settings
// sheet on the main thread.
void storeBlog(const std::shared_ptr<ImportTask>& task, const BlogPtr& blog, bool openSheet)
{
    qsizetype total = 3;
    for (const ArticlePtr& article : blog->articles) {
        total += 1 + article->images.size();
    }
    bool stored = false;
    QString failure;
    try {
        SqliteDB& db = *task->window.model().db;
        renewHeldIdentities(*blog, db);
        int shown = 0;
        stored = !task->progress->isCancelled() && db.saveBlogChildren(*blog, [&](qsizetype count) {
            const int now = int(std::min(count, total) * (barMaximum - readingShare) / total);
            if (now > shown) {
                task->progress->increment(now - shown);
                shown = now;
            }
            return !task->progress->isCancelled();
        });
    } catch (const std::exception& e) {
        failure = printedError(e);
    }
    task->progress->close();
    if (!failure.isEmpty()) {
        task->finish([task, failure] { task->window.showError(QStringLiteral("Error importing folder: ") + failure); });
    } else if (!stored) {
        debugLog(QStringLiteral("Import cancelled: ") + task->folder);
        task->finish({});
    } else {
        task->finish([task, blog, openSheet] {
            if (!task->problems.isEmpty()) {
                task->window.showTextWindow(QStringLiteral("Not carried from ") + task->folder,
                                            task->problems.join(QLatin1Char('\n')));
            }
            if (openSheet) {
                NewBlog::openSheet(task->window, blog, std::nullopt, task->openSettings);
            }
        });
    }
}

} // namespace

void importFolder(WindowOperations& window, const QString& folder, const NewBlog::SettingsOpener& openSettings,
                  std::function<void()> done)
{
    auto progress =
        window.createProgress(QStringLiteral("Importing folder: ") + QFileInfo(folder).fileName(), barMaximum);
    progress->show();
    auto task = std::make_shared<ImportTask>(
        ImportTask{window, ClosingStep(window), progress, folder, openSettings, std::move(done), {}});
    Background::run(QThread::NormalPriority, [task] { readBlog(task); });
}

} // namespace MarkdownFolderCommands
