#include "publish/Publish.h"

#include "publish/PublishTask.h"
#include "publish/RemoteSteps.h"
#include "records/Article.h"
#include "publish/Rendering.h"
#include "publish/SiteLayout.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"

void Publish::publishAll(const BlogPtr& blog)
{
    publishTask(blog, [](const BlogPtr& b, SftpChannel& channel) { RemoteSteps::sendAllArticles(*b, channel); });
}

SiteSync::Result Publish::syncSite(const BlogPtr& blog, const SitePlan& plan, const SiteSync::Hooks& hooks)
{
    SiteSync::Result result;
    publishTask(blog, [&](const BlogPtr& b, SftpChannel& channel) { result = SiteSync::run(*b, plan, channel, hooks); });
    return result;
}

namespace {

// Leaves the server task when its plan could not be made; not an error of the server.
struct PlanNotMade
{
};

} // namespace

SiteSync::Result Publish::syncSite(const BlogPtr& blog, const std::shared_future<SitePlan>& plan,
                                   const SiteSync::Hooks& hooks)
{
    SiteSync::Result result;
    try {
        publishTask(blog, [&](const BlogPtr& b, SftpChannel& channel) {
            const SitePlan* made = nullptr;
            try {
                made = &plan.get();
            } catch (...) {
                throw PlanNotMade();
            }
            result = SiteSync::run(*b, *made, channel, hooks);
        });
    } catch (...) {
        plan.get(); // the plan's own failure comes first, as when it is made before connecting
        throw;
    }
    return result;
}

SiteChanges Publish::inspectSite(const BlogPtr& blog, const SitePlan& plan)
{
    SiteChanges changes;
    publishTask(blog, [&](const BlogPtr& b, SftpChannel& channel) {
        changes = SiteSync::inspect(b->remoteroot, plan, channel);
    });
    return changes;
}

void Publish::uploadSupportFiles(const BlogPtr& blog)
{
    publishTask(blog, [](const BlogPtr& b, SftpChannel& channel) { RemoteSteps::sendSupportFiles(*b, channel); });
}

void Publish::publishArticle(const BlogPtr& blog, const ArticlePtr& article)
{
    publishTask(blog, [&article](const BlogPtr& b, SftpChannel& channel) {
        // What goes up is recorded in the site's manifest, so a later sync knows it is there.
        QList<std::pair<QString, QByteArray>> placed;
        // Afterwards the server holds each support file as prepared, sent now or found so.
        const std::pair<const FilePtr&, const QString&> supportFiles[] = {
            {b->css, File::cssName}, {b->html, File::htmlName}, {b->engine, File::engineName}};
        for (const auto& [file, name] : supportFiles) {
            if (file && file->filteredtext) {
                placed.append({name, file->filteredtext->toUtf8()});
            }
        }
        RemoteSteps::sendChangedSupportFiles(*b, channel);
        // A never-published article goes up even with its flags clear (as one loaded from
        // the store is): otherwise the caller would report it published when it is not.
        if (article->changed.needsPublishing || !article->published) {
            RemoteSteps::sendCurrentArticle(*b, *article, channel);
            RemoteSteps::sendArticleImages(*b, article->images, channel);
            article->changed.needsPublishing = false;
            placed.append({SiteLayout::articlesFolder + QLatin1Char('/') + articleKey(*article),
                           articleFragmentUtf8(*b, *article)});
            for (const ImagePtr& image : article->images) {
                placed.append({SiteLayout::imagesFolder + QLatin1Char('/') + image->name, image->imagedata});
            }
        }
        RemoteSteps::sendFeed(*b, channel);
        SiteSync::recordPlaced(b->remoteroot, placed, {SiteLayout::feedName}, channel);
    });
}

void Publish::deleteImagesFromServer(const BlogPtr& blog, const QList<ImagePtr>& images)
{
    publishTask(blog, [&images](const BlogPtr& b, SftpChannel& channel) {
        RemoteSteps::removeImages(*b, images, channel);
    });
}

void Publish::deleteArticleFromServerByPath(const BlogPtr& blog, const QString& path)
{
    publishTask(blog, [&path](const BlogPtr&, SftpChannel& channel) { RemoteSteps::removeByPath(path, channel); });
}

void Publish::deleteArticleFromServer(const BlogPtr& blog, const ArticlePtr& article)
{
    publishTask(blog, [&article](const BlogPtr& b, SftpChannel& channel) {
        RemoteSteps::removeArticle(*article, channel);
        RemoteSteps::sendFeed(*b, channel);
    });
}

void Publish::deleteAllArticlesAndImagesFromServer(const BlogPtr& blog)
{
    publishTask(blog, [](const BlogPtr& b, SftpChannel& channel) {
        RemoteSteps::removeAllArticles(*b, channel);
        RemoteSteps::removeAllImages(*b, channel);
        RemoteSteps::sendFeed(*b, channel);
    });
}

void Publish::deleteAllImagesFromServer(const BlogPtr& blog)
{
    publishTask(blog, [](const BlogPtr& b, SftpChannel& channel) { RemoteSteps::removeAllImages(*b, channel); });
}

void Publish::deleteAllArticlesFromServer(const BlogPtr& blog)
{
    publishTask(blog, [](const BlogPtr& b, SftpChannel& channel) { RemoteSteps::removeAllArticles(*b, channel); });
}

void Publish::deleteBlogFolderFromServer(const BlogPtr& blog)
{
    publishTask(blog, [](const BlogPtr& b, SftpChannel& channel) { RemoteSteps::removeBlogFolder(*b, channel); });
}
