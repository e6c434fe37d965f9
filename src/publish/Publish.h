#pragma once

#include "publish/SiteSync.h"
#include "records/Records.h"

#include <QList>
#include <future>
#include <QString>

// The server operations. Each opens its own SSH connection to the blog's server, runs its
// steps on one SFTP channel, and closes it; each blocks until done and throws PublishError.
class Publish final
{
public:
    Publish() = delete;

    static void publishAll(const BlogPtr& blog);
    // Brings the blog's site to the plan (see SiteSync::run).
    static SiteSync::Result syncSite(const BlogPtr& blog, const SitePlan& plan, const SiteSync::Hooks& hooks = {});
    // The same with a plan still being made (on another thread): the connection is set up
    // meanwhile. A plan that cannot be made fails the call with its own error, as when it is
    // made first.
    static SiteSync::Result syncSite(const BlogPtr& blog, const std::shared_future<SitePlan>& plan,
                                     const SiteSync::Hooks& hooks = {});
    // What syncSite would change now; changes nothing.
    static SiteChanges inspectSite(const BlogPtr& blog, const SitePlan& plan);
    static void uploadSupportFiles(const BlogPtr& blog);
    static void publishArticle(const BlogPtr& blog, const ArticlePtr& article);
    static void deleteImagesFromServer(const BlogPtr& blog, const QList<ImagePtr>& images);
    static void deleteArticleFromServerByPath(const BlogPtr& blog, const QString& path);
    // Removes the fragment and sends the feed without the article.
    static void deleteArticleFromServer(const BlogPtr& blog, const ArticlePtr& article);
    static void deleteAllImagesFromServer(const BlogPtr& blog);
    static void deleteAllArticlesFromServer(const BlogPtr& blog);
    // Both of the above and a feed without the articles, on one connection.
    static void deleteAllArticlesAndImagesFromServer(const BlogPtr& blog);
    static void deleteBlogFolderFromServer(const BlogPtr& blog);
};
