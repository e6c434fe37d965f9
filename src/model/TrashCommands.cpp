#include "model/TrashCommands.h"

#include "model/Model.h"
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

// The server copy was removed with the delete, so the article needs sending again. One that
// had been published keeps that flag: publishing then sends it under its own date (its key
// on the server) instead of dating it anew.
void markForPublishing(const ArticlePtr& article)
{
    article->changed.setBoth();
}

void storeArticle(SqliteDB& db, const Article& article)
{
    db.saveArticleRecord(article);
    for (const ImagePtr& image : article.images) {
        db.saveImageRecord(*image);
    }
}

void sortNewestFirst(QList<ArticlePtr>& articles)
{
    std::stable_sort(articles.begin(), articles.end(), [](const ArticlePtr& a, const ArticlePtr& b) {
        return a->publisheddate.secondsSinceReference() > b->publisheddate.secondsSinceReference();
    });
}

ArticlePtr restoreArticle(WindowOperations& window, const HistoryStore::TrashItem& item,
                          const BlogPtr& records)
{
    Model& model = window.model();
    const BlogPtr owner = blogWithIdentity(model, item.bloguuid);
    if (!owner) {
        throw ModelError(QStringLiteral("its blog \"") + records->nickname +
                         QStringLiteral("\" is not there; restore the blog first"));
    }
    if (records->articles.isEmpty()) {
        throw ModelError(QStringLiteral("the trash item holds no article"));
    }
    const ArticlePtr article = records->articles.first();
    for (const ArticlePtr& present : std::as_const(owner->articles)) {
        if (present->uuid == article->uuid) {
            throw ModelError(QStringLiteral("the article is already there"));
        }
    }
    article->blog = owner;
    article->bloguuid = owner->uuid;
    markForPublishing(article);
    storeArticle(*model.db, *article);
    owner->articles.append(article);
    sortNewestFirst(owner->articles);
    return article;
}

BlogPtr restoreBlog(WindowOperations& window, const BlogPtr& blog)
{
    Model& model = window.model();
    if (blogWithIdentity(model, blog->uuid)) {
        throw ModelError(QStringLiteral("the blog is already there"));
    }
    for (const ArticlePtr& article : std::as_const(blog->articles)) {
        markForPublishing(article);
    }
    sortNewestFirst(blog->articles);
    // The engine is never stored: it comes from the resources, like any missing file.
    blog->engine.reset();
    model.db->saveBlogRecord(*blog);
    for (const FilePtr& file : {blog->css, blog->html}) {
        if (file) {
            model.db->saveFileRecord(*file);
        }
    }
    model.loadMissingSupportFiles(blog);
    for (const FilePtr& file : {blog->css, blog->html, blog->engine}) {
        file->changed.needsSaving = false;
        file->changed.needsPublishing = true;
    }
    for (const ArticlePtr& article : std::as_const(blog->articles)) {
        storeArticle(*model.db, *article);
    }
    model.addBlog(blog);
    return blog;
}

} // namespace

bool restore(WindowOperations& window, const HistoryStore::TrashItem& item)
{
    Model& model = window.model();
    const QString failed = QStringLiteral("Error restoring ") + item.label + QStringLiteral(": ");
    if (!model.history || !model.history->isAvailable()) {
        window.showError(failed + QStringLiteral("the trash is not available"));
        return false;
    }
    window.saveCurrentEdits();
    ArticlePtr article;
    BlogPtr blog;
    try {
        const BlogPtr records = model.history->trashedRecords(item.id);
        if (item.kind == HistoryStore::TrashItem::Kind::Article) {
            article = restoreArticle(window, item, records);
        } else {
            blog = restoreBlog(window, records);
        }
    } catch (const std::exception& e) {
        window.showError(failed + printedError(e));
        return false;
    }
    try {
        model.history->takeFromTrash(item.id);
    } catch (const std::exception& e) {
        // The records are back; only the trash still lists them.
        debugLog(QStringLiteral("Trash: could not take ") + item.label +
                 QStringLiteral(" out of the trash: ") + printedError(e));
    }
    debugLog(QStringLiteral("Restored from the trash: ") + item.label);
    if (article) {
        window.reloadOutline(article->owner());
        window.selectArticle(article);
    } else {
        window.reloadOutline();
        window.clearArticleFields();
        window.selectBlog(blog);
    }
    window.reloadOutline();
    return true;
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
