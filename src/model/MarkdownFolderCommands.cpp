// Writes a blog as a Markdown folder, and the export and import commands the window starts.
#include "model/MarkdownFolderCommands.h"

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

// Makes every missing folder on the way to the file, then replaces any file already there; a short
// write or a failed flush also counts as failure. Each failure throws ModelError with the full
// path, which ends writeFolder at once and leaves what was already written in place.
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

// Hidden and system entries count as contents, so a folder holding only dot files is refused. A
// missing folder passes both checks and is made here with its parents; an existing empty one also
// passes mkpath.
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
    // Floored rather than cut, so a fraction before 1970 goes to the second it lies in: -1.5 gives
    // -2, not -1.
    return QDateTime::fromSecsSinceEpoch(qint64(std::floor(article.publisheddate.unixSeconds())));
}

// Oldest first; articles of the same second by identity, so that slugs are numbered the same
// way every time (also once the dates have lost their milliseconds in a folder).
QList<ArticlePtr> oldestFirst(const QList<ArticlePtr>& articles)
{
    QList<ArticlePtr> sorted = articles;
    // Compares the same whole-second dates the posts are written with, so articles a few
    // milliseconds apart fall to the tie-break on the identities' text.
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
    // An image whose name ImageCheck finds a problem with is listed and skipped; the others are
    // still written, so one bad name costs only that file.
    for (const ImagePtr& image : article.images) {
        const QString why = ImageCheck::nameProblem(image->name);
        if (!why.isEmpty()) {
            problems.append(QStringLiteral("“") + article.title + QStringLiteral("”: the image “") +
                            ImageCheck::shownName(image->name) + QStringLiteral("” was not written: ") + why +
                            QLatin1Char('.'));
            continue;
        }
        // Written where the layout puts this slug's images, so the path matches the prefix
        // writeFolder puts into the post's text.
        writeFile(root, MarkdownFolder::imageFolder(layout, slug) + QLatin1Char('/') + image->name, image->bytes());
    }
}

} // namespace

QStringList writeFolder(const Blog& blog, const QString& folder, Layout layout)
{
    // Checked before anything else, so nothing is written into a folder that is a file or already
    // holds something.
    requireEmptyFolder(folder);
    const QDir root(folder);
    QStringList problems;
    const QList<ArticlePtr> articles = oldestFirst(blog.articles);
    QStringList titles;
    for (const ArticlePtr& article : articles) {
        titles.append(article->title);
    }
    // Made from all titles at once and in the same order as `articles`, so slugs.at(i) belongs to
    // articles.at(i) and equal titles are told apart the same way on every export.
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
        // The stored text names images as IMAGEDIR/<name>; each such prefix becomes the layout's
        // address for this post's image folder, where writeImages puts the files.
        body.replace(QStringLiteral("IMAGEDIR/"), MarkdownFolder::imagePrefix(layout, post.slug));
        writeFile(root, MarkdownFolder::postPath(layout, post),
                  MarkdownFolder::postText(layout, post, body).toUtf8());
        writeImages(root, layout, article, post.slug, problems);
    }
    // The site-level files, made from the blog's title, subtitle, author and address, come last,
    // once every post is out.
    const MarkdownFolder::SiteFields site{blog.title, blog.subtitle, blog.author, blog.address};
    for (const auto& [path, text] : MarkdownFolder::siteFiles(layout, site)) {
        writeFile(root, path, text.toUtf8());
    }
    return problems;
}

// Only articles the store already holds are changed: each gets a new identity, and its images'
// articleuuid is set to it so they stay attached. A blog of three articles of which one is held
// gives 1.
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
    // countText(1, …) gives "1 article"; 0 and 2 take the plural: "0 articles", "2 articles".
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
    // With no current blog it returns at once, starting no task and not running `done`.
    const BlogPtr blog = window.model().currentBlog;
    if (!blog) {
        return;
    }
    // A save point: the folder holds what is on screen.
    window.saveCurrentEdits();
    // The snapshot is taken after the edits are saved and is all the background work reads, so
    // later edits on screen do not reach the folder; `problems` is shared so the work can fill it
    // and the closing step read it.
    auto snapshot = std::make_shared<BlogSnapshot>(blog);
    auto problems = std::make_shared<QStringList>();
    Task task;
    task.errorText = TaskRunner::printedAfter(QStringLiteral("Error exporting folder: "));
    task.work = [snapshot, folder, layout, problems](TaskContext&) {
        *problems = writeFolder(*snapshot->blog(), folder, layout);
    };
    // Runs with the outcome: the notice and the list of what was not carried only on success,
    // `done` in every case.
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

void importFolder(WindowOperations& window, const QString& folder, const NewBlog::SettingsOpener& openSettings,
                  std::function<void()> done)
{
    BlogImport::Source source;
    source.name = folder;
    source.progressText = QStringLiteral("Importing folder: ") + QFileInfo(folder).fileName();
    source.errorText = QStringLiteral("Error importing folder");
    source.notCarriedTitle = QStringLiteral("Not carried from ") + folder;
    // The read ignores the progress callback it is handed; the cancel check goes to readFolder,
    // which looks at it before each post. The count renewHeldIdentities gives is dropped.
    source.read = [folder](const std::function<void(double)>&, const std::function<bool()>& cancelled,
                           QStringList& problems) {
        FolderRead read = readFolder(folder, cancelled);
        problems = read.problems;
        return read.blog;
    };
    source.beforeStoring = [](const Blog& blog, SqliteDB& db) { renewHeldIdentities(blog, db); };
    BlogImport::run(window, std::move(source), openSettings, std::move(done));
}

} // namespace MarkdownFolderCommands
