#include "publish/RemoteSteps.h"

#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "publish/Rendering.h"
#include "publish/RssFeed.h"
#include "publish/SftpChannel.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"

namespace RemoteSteps {

namespace {

const QString articlesFolder = QStringLiteral("/articles");
const QString imagesFolder = QStringLiteral("/images");

const File& preparedFile(const FilePtr& file, const QString& name)
{
    // The publishing workflows prepare the support files first; anything else is a bug.
    if (!file || !file->filteredtext) {
        throw Error(QStringLiteral("The support file ") + name +
                    QStringLiteral(" has not been prepared for publishing"));
    }
    return *file;
}

void sendFile(const QByteArray& bytes, const QString& path, SftpChannel& channel)
{
    channel.uploadData(bytes, path, 0644);
    debugLog(QStringLiteral("sendFile done: ") + path);
}

// The support files in the order they are sent.
struct SupportSlot
{
    FilePtr Blog::*field;
    const QString& name;
};
const SupportSlot supportSlots[] = {
    {&Blog::css, File::cssName},
    {&Blog::html, File::htmlName},
    {&Blog::engine, File::engineName},
};

} // namespace

void createBlogFoldersOnSever(const Blog& blog, SftpChannel& channel)
{
    try {
        channel.createDirectory(blog.remoteroot, 0755);
        channel.createDirectory(blog.remoteroot + articlesFolder, 0755);
        channel.createDirectory(blog.remoteroot + imagesFolder, 0755);
    } catch (const Error& e) {
        debugLog(QStringLiteral("Error : createBlogFoldersOnSever [Folders already exist?]: ") + e.description());
    }
}

void sendChangedSupportFiles(const Blog& blog, SftpChannel& channel)
{
    createBlogFoldersOnSever(blog, channel);
    for (const SupportSlot& slot : supportSlots) {
        const FilePtr& file = blog.*slot.field;
        if (!file) {
            preparedFile(file, slot.name);
        }
        if (!file->changed.needsPublishing) {
            continue;
        }
        sendFile(preparedFile(file, slot.name).filteredtext->toUtf8(),
                 blog.remoteroot + QLatin1Char('/') + slot.name, channel);
        file->changed.needsPublishing = false;
    }
    sendFile(rssText(blog).toUtf8(), blog.remoteroot + QStringLiteral("/rss.xml"), channel);
}

void sendSupportFiles(const Blog& blog, SftpChannel& channel)
{
    for (const SupportSlot& slot : supportSlots) {
        sendFile(preparedFile(blog.*slot.field, slot.name).filteredtext->toUtf8(),
                 blog.remoteroot + QLatin1Char('/') + slot.name, channel);
    }
}

void sendCurrentArticle(const Blog& blog, Article& article, SftpChannel& channel)
{
    channel.uploadData(articleFragment(blog, article).toUtf8(), remotePath(article), 0644);
    article.changed.needsPublishing = false;
    article.published = true;
    debugLog(QStringLiteral("sendCurrentArticle done: ") + article.title);
}

void sendArticleImages(const Blog& blog, const QList<ImagePtr>& images, SftpChannel& channel)
{
    for (const ImagePtr& image : images) {
        debugLog(QStringLiteral("Sending image ") + image->name);
        channel.uploadData(image->imagedata, blog.remoteroot + imagesFolder + QLatin1Char('/') + image->name, 0644);
    }
    debugLog(QStringLiteral("sendArticleImages done"));
}

void sendAllArticles(const Blog& blog, SftpChannel& channel)
{
    sendChangedSupportFiles(blog, channel);
    // A copy of the list: the articles are the same objects, the list may change meanwhile.
    const QList<ArticlePtr> articles = blog.articles;
    for (const ArticlePtr& article : articles) {
        sendCurrentArticle(blog, *article, channel);
    }
}

void removeByPath(const QString& path, SftpChannel& channel)
{
    channel.removeFile(path);
    debugLog(QStringLiteral("deleteArticleFromServerByPath done: ") + path);
}

void removeArticle(const Article& article, SftpChannel& channel)
{
    channel.removeFile(remotePath(article));
    debugLog(QStringLiteral("deleteArticleFromServer done: ") + article.title);
}

void removeImages(const Blog& blog, const QList<ImagePtr>& images, SftpChannel& channel)
{
    for (const ImagePtr& image : images) {
        channel.removeFile(blog.remoteroot + imagesFolder + QLatin1Char('/') + image->name);
        debugLog(QStringLiteral("deleteImagesFromServer done: ") + image->name);
    }
}

void removeAllImages(const Blog& blog, SftpChannel& channel)
{
    const QList<ArticlePtr> articles = blog.articles;
    for (const ArticlePtr& article : articles) {
        for (const ImagePtr& image : article->images) {
            channel.removeFile(blog.remoteroot + imagesFolder + QLatin1Char('/') + image->name);
            debugLog(QStringLiteral("deleteImageFromServer done: ") + image->name);
        }
    }
    debugLog(QStringLiteral("deleteAllImagesFromServer done"));
}

void removeAllArticles(const Blog& blog, SftpChannel& channel)
{
    const QString folder = blog.remoteroot + articlesFolder;
    const QList<SftpChannel::Entry> entries = channel.listDirectory(folder);
    for (const SftpChannel::Entry& entry : entries) {
        if (entry.name == QLatin1String(".") || entry.name == QLatin1String("..")) {
            continue;
        }
        channel.removeFile(folder + QLatin1Char('/') + entry.name);
        debugLog(QStringLiteral("deleteArticleFromServer done: ") + entry.name);
    }
    debugLog(QStringLiteral("deleteAllArticlesFromServer done"));
}

void removeBlogFolder(const Blog& blog, SftpChannel& channel)
{
    channel.removeFile(blog.remoteroot + QLatin1Char('/') + File::engineName);
    channel.removeFile(blog.remoteroot + QLatin1Char('/') + File::htmlName);
    channel.removeFile(blog.remoteroot + QLatin1Char('/') + File::cssName);
    channel.removeDirectory(blog.remoteroot + articlesFolder);
    channel.removeDirectory(blog.remoteroot + imagesFolder);
    debugLog(QStringLiteral("deleteBlogFolderFromServer done: ") + blog.remoteroot);
}

} // namespace RemoteSteps
