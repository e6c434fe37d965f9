#include "model/Model.h"

#include "platform/Error.h"
#include "publish/Publish.h"
#include "publish/PublishError.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/HistoryStore.h"
#include "records/ModelError.h"
#include "records/SqliteDB.h"

#include <QtGlobal>

namespace {

QString publishErrorFields(const PublishError& e)
{
    return e.msg() + QStringLiteral(" - ") + e.info() + QStringLiteral(" - ") + e.blog();
}

} // namespace

void Model::deleteArticleAndImagesFromServer(const ArticlePtr& article)
{
    if (!article->published) {
        return;
    }
    const BlogPtr blog = article->owner();
    try {
        Publish::deleteArticleFromServer(blog, article);
        Publish::deleteImagesFromServer(blog, article->images);
    } catch (const PublishError& e) {
        throw ModelError(QStringLiteral("Error deleting article from server: ") +
                         publishErrorFields(e));
    }
}

void Model::deleteAllArticlesAndImagesFromServer(const BlogPtr& blog)
{
    try {
        Publish::deleteAllArticlesAndImagesFromServer(blog);
    } catch (const PublishError& e) {
        throw ModelError(QStringLiteral("Error deleting all articles from server: ") +
                         publishErrorFields(e));
    }
}

namespace {

// Folder names compared as written, without trailing separators.
QString folderKey(const QString& folder)
{
    QString key = folder.trimmed();
    while (key.size() > 1 && key.endsWith(QLatin1Char('/'))) {
        key.chop(1);
    }
    return key;
}

} // namespace

BlogPtr Model::blogSharingFolder(const Blog& blog) const
{
    if (!blogs || blog.remoteroot.trimmed().isEmpty()) {
        return nullptr;
    }
    for (const BlogPtr& other : *blogs) {
        if (other->uuid != blog.uuid &&
            other->hostname.trimmed().compare(blog.hostname.trimmed(), Qt::CaseInsensitive) == 0 &&
            folderKey(other->remoteroot) == folderKey(blog.remoteroot)) {
            return other;
        }
    }
    return nullptr;
}

void Model::deleteBlog(const BlogPtr& blog, ServerFiles server)
{
    // The server copies of the articles go first: the blog folder can only be removed once its
    // articles and images folders are empty. A failing article is noted and skipped.
    for (const ArticlePtr& article : QList<ArticlePtr>(blog->articles)) {
        if (server == ServerFiles::Keep || !article->published) {
            continue;
        }
        try {
            deleteArticleAndImagesFromServer(article);
        } catch (const std::exception& e) {
            qInfo().noquote() << QStringLiteral("Error deleting article from server: ") +
                                     printedError(e);
        }
    }

    // Into the trash before the store lets go of anything, so no record is ever lost.
    if (history) {
        history->trashBlog(*blog);
    }
    try {
        // deleteArticleFromDatabase takes each article out of the live list, so walk a copy.
        for (const ArticlePtr& article : QList<ArticlePtr>(blog->articles)) {
            deleteArticleFromDatabase(article);
        }
        for (const FilePtr& file : {blog->html, blog->css, blog->engine}) {
            if (file) {
                db->deleteFileRecord(*file);
            }
        }
        db->deleteBlogRecord(*blog);
    } catch (const std::exception& e) {
        throw ModelError(QStringLiteral("Error deleting blog ") + blog->nickname +
                         QStringLiteral(": ") + printedError(e));
    }

    // By identity: another blog may carry the same nickname and must stay listed.
    if (blogs) {
        blogs->removeIf([&](const BlogPtr& b) { return b->uuid == blog->uuid; });
    }

    if (server == ServerFiles::Keep) {
        return;
    }
    try {
        Publish::deleteBlogFolderFromServer(blog);
    } catch (const PublishError& e) {
        throw ModelError(QStringLiteral("Error deleting blog on server ") + blog->nickname +
                         QStringLiteral(": ") + genericErrorDescription(e) + QLatin1Char(' ') +
                         publishErrorFields(e) +
                         QStringLiteral(". The blog was removed locally; its files may still be "
                                        "on the server."));
    }
}
