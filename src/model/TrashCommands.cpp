// The trash commands: restoring an item, emptying the trash.
#include "model/TrashCommands.h"

#include "model/Model.h"
#include "model/TaskRunner.h"
#include "model/WindowOperations.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"
#include "records/ModelError.h"
#include "records/SqliteDB.h"

#include <algorithm>

namespace TrashCommands {

namespace {

BlogPtr blogWithIdentity(Model& model, const Uuid& uuid)
{
    if (model.blogs) {
        for (const BlogPtr& blog : std::as_const(*model.blogs)) {
            if (blog->uuid == uuid) {
                return blog;
            }
        }
    }
    return nullptr;
}

// The server copy was removed with the delete: the article is a draft again, stored
// unpublished, so that no feed or page lists it before it has been sent once more, and marked
// as needing publishing. Its next publication dates it, as any first one does.
void markForPublishing(const ArticlePtr& article)
{
    article->published = false;
    article->changed.setBoth();
}

void sortNewestFirst(QList<ArticlePtr>& articles)
{
    std::stable_sort(articles.begin(), articles.end(), [](const ArticlePtr& a, const ArticlePtr& b) {
        return a->publisheddate.secondsSinceReference() > b->publisheddate.secondsSinceReference();
    });
}

// What the window holds now, for a task to check the trash item against.
struct Present
{
    BlogPtr owner;              // the blog an article goes back into, when it is listed
    QList<Uuid> ownerArticles;  // the identities of its articles
    bool blogListed = false;    // a blog with the item's identity is listed already
};

// Task: the article's records back into the store, tied to its listed blog.
ArticlePtr restoreArticle(Model& model, const Present& present, const BlogPtr& records)
{
    if (!present.owner) {
        throw ModelError(QStringLiteral("its blog \"") + records->nickname +
                         QStringLiteral("\" is not there; restore the blog first"));
    }
    if (records->articles.isEmpty()) {
        throw ModelError(QStringLiteral("the trash item holds no article"));
    }
    const ArticlePtr article = records->articles.first();
    if (present.ownerArticles.contains(article->uuid)) {
        throw ModelError(QStringLiteral("the article is already there"));
    }
    article->blog = present.owner;
    article->bloguuid = present.owner->uuid;
    markForPublishing(article);
    model.db->saveArticleWithImages(*article);
    return article;
}

// Task: the blog's records back into the store.
BlogPtr restoreBlog(Model& model, const Present& present, const BlogPtr& blog)
{
    if (present.blogListed) {
        throw ModelError(QStringLiteral("the blog is already there"));
    }
    for (const ArticlePtr& article : std::as_const(blog->articles)) {
        markForPublishing(article);
    }
    sortNewestFirst(blog->articles);
    // The engine is never stored: it comes from the resources, like any missing file.
    blog->engine.reset();
    model.supplyMissingSupportFiles(blog);
    // The blog, its articles with their images and its files: all back, or none.
    model.db->saveBlogWithChildren(*blog);
    for (const FilePtr& file : {blog->css, blog->html, blog->engine}) {
        file->changed.needsSaving = false;
        file->changed.needsPublishing = true;
    }
    return blog;
}

// Task of restore: the item's records back into the store, then out of the trash.
void restoreItem(Model& model, const HistoryStore::TrashItem& item, const Present& present, ArticlePtr& article,
                 BlogPtr& blog)
{
    const BlogPtr records = model.history->trashedRecords(item.id);
    if (item.kind == HistoryStore::TrashItem::Kind::Article) {
        article = restoreArticle(model, present, records);
    } else {
        blog = restoreBlog(model, present, records);
    }
    try {
        model.history->takeFromTrash(item.id);
    } catch (const std::exception& e) {
        // The records are back; only the trash still lists them.
        debugLog(QStringLiteral("Trash: could not take ") + item.label + QStringLiteral(" out of the trash: ") +
                 printedError(e));
    }
    debugLog(QStringLiteral("Restored from the trash: ") + item.label);
}

// Closing step of a restore that succeeded: the restored records listed and selected.
void showRestored(WindowOperations& window, const ArticlePtr& article, const BlogPtr& blog)
{
    if (article) {
        const BlogPtr owner = article->owner();
        owner->articles.append(article);
        sortNewestFirst(owner->articles);
        window.reloadOutline(owner);
        window.selectArticle(article);
        window.reloadOutline();
    } else if (blog) {
        window.model().addBlog(blog);
        window.reloadOutline();
        // A selection change: the article on screen keeps what was typed meanwhile.
        window.selectBlog(blog);
        window.reloadOutline();
    }
}

} // namespace

void restore(WindowOperations& window, const HistoryStore::TrashItem& item, std::function<void(bool)> done)
{
    Model& model = window.model();
    const QString failed = QStringLiteral("Error restoring ") + item.label + QStringLiteral(": ");
    if (!model.history || !model.history->isAvailable()) {
        window.showError(failed + QStringLiteral("the trash is not available"));
        if (done) {
            done(false);
        }
        return;
    }
    window.saveCurrentEdits();
    Present present;
    present.owner = blogWithIdentity(model, item.bloguuid);
    present.blogListed = static_cast<bool>(present.owner);
    if (present.owner) {
        for (const ArticlePtr& article : std::as_const(present.owner->articles)) {
            present.ownerArticles.append(article->uuid);
        }
    }

    // Read from the history and written to the store off the window; the lists and the
    // selection change in the closing step.
    auto article = std::make_shared<ArticlePtr>();
    auto blog = std::make_shared<BlogPtr>();
    Task task;
    task.errorText = TaskRunner::printedAfter(failed);
    task.work = [&model, item, present, article, blog](TaskContext&) {
        restoreItem(model, item, present, *article, *blog);
    };
    task.closing = [&window, article, blog, done = std::move(done)](const TaskOutcome& outcome) {
        if (outcome.ok) {
            showRestored(window, *article, *blog);
        }
        if (done) {
            done(outcome.ok);
        }
    };
    TaskRunner::start(window, std::move(task));
}

bool emptyTrash(WindowOperations& window)
{
    Model& model = window.model();
    if (!model.history || !model.history->isAvailable()) {
        window.showError(QStringLiteral("Error emptying the trash: the trash is not available"));
        return false;
    }
    if (!window.confirm(QStringLiteral("Empty the trash?"),
                        QStringLiteral("Every article and blog in the trash is erased for good, with "
                                       "its history. This cannot be undone."))) {
        return false;
    }
    try {
        const int erased = model.history->emptyTrash();
        debugLog(QStringLiteral("Trash emptied: ") + QString::number(erased) +
                 QStringLiteral(" items erased"));
    } catch (const std::exception& e) {
        window.showError(QStringLiteral("Error emptying the trash: ") + printedError(e));
        return false;
    }
    return true;
}

} // namespace TrashCommands
