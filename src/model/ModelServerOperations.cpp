/*
 * Removes articles and blogs from their servers and from the store. Each server removal builds a
 * SitePlan of the site without the removed articles, stamps it with storeIdentity and hands it to
 * Publish::syncSite. A PublishError becomes a ModelError carrying its message, info and blog.
 * Deleting a blog takes three calls that a task makes in turn: deleteBlogFromServer, then
 * deleteBlogRecords, then deleteBlogFolder. blogSharingFolder finds another listed blog that
 * publishes to the same host and folder.
 */
#include "model/Model.h"

#include "platform/Error.h"
#include "publish/Publish.h"
#include "publish/PublishError.h"
#include "publish/SitePlan.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/ModelError.h"
#include "records/SqliteDB.h"

#include <QtGlobal>

namespace {

QString publishErrorFields(const PublishError& e)
{
    // Joined as "msg - info - blog".
    return e.msg() + QStringLiteral(" - ") + e.info() + QStringLiteral(" - ") + e.blog();
}

} // namespace

void Model::deleteArticleAndImagesFromServer(const ArticlePtr& article)
{
    // An unpublished article has nothing on the server, so no sync is made.
    if (!article->published) {
        return;
    }
    const BlogPtr blog = article->owner();
    SitePlan plan = SitePlan::withoutArticles(*blog, {article});
    // The sync records this store's identity beside each file it places.
    plan.store = storeIdentity;
    try {
        Publish::syncSite(blog, plan);
    } catch (const PublishError& e) {
        // Only PublishError is converted; any other exception passes through unchanged.
        throw ModelError(QStringLiteral("Error deleting article from server: ") + publishErrorFields(e));
    }
}

void Model::deleteAllArticlesAndImagesFromServer(const BlogPtr& blog)
{
    SitePlan plan = SitePlan::withoutAnyArticle(*blog);
    plan.store = storeIdentity;
    try {
        Publish::syncSite(blog, plan);
    } catch (const PublishError& e) {
        throw ModelError(QStringLiteral("Error deleting all articles from server: ") + publishErrorFields(e));
    }
}

namespace {

// Folder names compared as written, without trailing separators.
QString folderKey(const QString& folder)
{
    QString key = folder.trimmed();
    // For example " /blog// " becomes "/blog", while a lone "/" is kept by the size check.
    while (key.size() > 1 && key.endsWith(QLatin1Char('/'))) {
        key.chop(1);
    }
    return key;
}

} // namespace

BlogPtr Model::blogSharingFolder(const Blog& blog) const
{
    // With no list, or a blank remote folder, no blog counts as sharing.
    if (!blogs || blog.remoteroot.trimmed().isEmpty()) {
        return nullptr;
    }
    for (const BlogPtr& other : *blogs) {
        // The blog itself is skipped by uuid. Hosts are compared trimmed and case-insensitively,
        // folders through folderKey and case-sensitively.
        if (other->uuid != blog.uuid &&
            other->hostname.trimmed().compare(blog.hostname.trimmed(), Qt::CaseInsensitive) == 0 &&
            folderKey(other->remoteroot) == folderKey(blog.remoteroot)) {
            return other;
        }
    }
    return nullptr;
}

void Model::deleteBlogFromServer(const BlogPtr& blog)
{
    // The server copies of the articles go first: the blog folder can only be removed once its
    // articles and images folders are empty. A failure is noted and the deletion goes on.
    QList<ArticlePtr> published;
    for (const ArticlePtr& article : blog->articles) {
        if (article->published) {
            published.append(article);
        }
    }
    // With nothing published there is nothing to sync.
    if (published.isEmpty()) {
        return;
    }
    SitePlan plan = SitePlan::withoutArticles(*blog, published);
    plan.store = storeIdentity;
    try {
        Publish::syncSite(blog, plan);
    } catch (const std::exception& e) {
        // Any std::exception is only logged, so the record and folder steps still run.
        qInfo().noquote() << QStringLiteral("Error deleting article from server: ") + printedError(e);
    }
}

void Model::deleteBlogRecords(const BlogPtr& blog)
{
    try {
        db->deleteBlogWithChildren(*blog);
    } catch (const std::exception& e) {
        throw ModelError(QStringLiteral("Error deleting blog ") + blog->nickname + QStringLiteral(": ") +
                         printedError(e));
    }
    // Every article is marked deleted only once the store transaction has succeeded.
    for (const ArticlePtr& article : blog->articles) {
        article->deleted = true;
    }
}

void Model::deleteBlogFolder(const BlogPtr& blog)
{
    try {
        Publish::deleteBlogFolderFromServer(blog);
    } catch (const PublishError& e) {
        // The records are already gone by this step, so the message says so rather than implying
        // the blog remains.
        throw ModelError(QStringLiteral("Error deleting blog on server ") + blog->nickname +
                         QStringLiteral(": ") + genericErrorDescription(e) + QLatin1Char(' ') +
                         publishErrorFields(e) +
                         QStringLiteral(". The blog was removed locally; its files may still be "
                                        "on the server."));
    }
}
