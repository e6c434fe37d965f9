#include "publish/Publish.h"

#include "publish/PublishTask.h"
#include "publish/RemoteSteps.h"
#include "records/Article.h"
#include "records/Blog.h"

void Publish::publishAll(const BlogPtr& blog)
{
    publishTask(blog, [](const BlogPtr& b, SftpChannel& channel) { RemoteSteps::sendAllArticles(*b, channel); });
}

void Publish::uploadSupportFiles(const BlogPtr& blog)
{
    publishTask(blog, [](const BlogPtr& b, SftpChannel& channel) { RemoteSteps::sendSupportFiles(*b, channel); });
}

void Publish::publishArticle(const BlogPtr& blog, const ArticlePtr& article)
{
    publishTask(blog, [&article](const BlogPtr& b, SftpChannel& channel) {
        RemoteSteps::sendChangedSupportFiles(*b, channel);
        // A never-published article goes up even with its flags clear (as one loaded from
        // the store is): otherwise the caller would report it published when it is not.
        if (article->changed.needsPublishing || !article->published) {
            RemoteSteps::sendCurrentArticle(*b, *article, channel);
            RemoteSteps::sendArticleImages(*b, article->images, channel);
            article->changed.needsPublishing = false;
        }
        RemoteSteps::sendFeed(*b, channel);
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
