#include "publish/RemoteSteps.h"

#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "publish/Rendering.h"
#include "publish/RssFeed.h"
#include "publish/SftpChannel.h"
#include "publish/SiteLayout.h"
#include "publish/SupportFileCheck.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"
#include "records/ImageCheck.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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

void createBlogFoldersOnSever(const Blog& blog, SftpChannel& channel, Leftovers leftovers)
{
    QStringList found;
    for (const QString& relative : {QString(), articlesFolder, imagesFolder}) {
        const QString folder = blog.remoteroot + relative;
        const std::optional<SftpChannel::Entry> entry = channel.lstatIfPresent(folder);
        if (!entry) {
            channel.createDirectory(folder, 0755);
            continue;
        }
        if (entry->kind != SftpChannel::Entry::Kind::Folder && entry->kind != SftpChannel::Entry::Kind::Link) {
            throw Error(QStringLiteral("Creating folder ") + folder +
                        QStringLiteral(" failed: something that is not a folder has its name"));
        }
        if (leftovers == Leftovers::Remove) {
            // A link is read through, as the site's listing does.
            const auto entries = channel.listDirectoryIfPresent(folder);
            for (const SftpChannel::Entry& inside : entries.value_or(QList<SftpChannel::Entry>())) {
                if (inside.kind == SftpChannel::Entry::Kind::File) {
                    found.append(relative.isEmpty() ? inside.name : relative.mid(1) + QLatin1Char('/') + inside.name);
                }
            }
        }
    }
    removeUnfinishedUploads(blog.remoteroot, found, channel);
}

QStringList removeUnfinishedUploads(const QString& remoteroot, const QStringList& paths, SftpChannel& channel)
{
    QStringList removed;
    for (const QString& path : paths) {
        if (!SftpChannel::isTemporaryName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1))) {
            continue;
        }
        try {
            channel.removeFile(remoteroot + QLatin1Char('/') + path);
            debugLog(QStringLiteral("Removed an unfinished upload: ") + remoteroot + QLatin1Char('/') + path);
            removed.append(path);
        } catch (const Error& e) {
            if (channel.stopped()) {
                throw;
            }
            debugLog(QStringLiteral("Error removing an unfinished upload: ") + e.description());
        }
    }
    return removed;
}

void sendChangedSupportFiles(const Blog& blog, SftpChannel& channel)
{
    createBlogFoldersOnSever(blog, channel);
    SupportFileCheck::sendMissingOrOutdated(blog, channel);
}

void sendFeed(const Blog& blog, SftpChannel& channel)
{
    // Only what is on the server: an unpublished article's text is not for the public, and
    // its link would lead nowhere.
    QList<ArticlePtr> listed;
    for (const ArticlePtr& article : blog.articles) {
        if (article->published) {
            listed.append(article);
        }
    }
    sendFile(rssUtf8(blog, listed), blog.remoteroot + QStringLiteral("/rss.xml"), channel);
}

void sendSupportFiles(const Blog& blog, SftpChannel& channel)
{
    for (const SupportSlot& slot : supportSlots) {
        sendFile(preparedFile(blog.*slot.field, slot.name).filteredtext->toUtf8(),
                 blog.remoteroot + QLatin1Char('/') + slot.name, channel);
    }
}

namespace {

void markSent(Article& article)
{
    article.changed.needsPublishing = false;
    article.published = true;
    debugLog(QStringLiteral("sendCurrentArticle done: ") + article.title);
}

// Renders the fragments of a list of articles on a helper thread, a few ahead of the
// uploads, so that rendering overlaps the waits for the server. Rendering only reads the
// records; the uploads and flag changes stay on the operation's thread, in order.
class FragmentsAhead final
{
public:
    FragmentsAhead(const Blog& blog, const QList<ArticlePtr>& articles)
        : m_fragments(articles.size()), m_thread([this, &blog, articles] { render(blog, articles); })
    {
    }
    ~FragmentsAhead()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    Q_DISABLE_COPY_MOVE(FragmentsAhead)

    QByteArray take(qsizetype index)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_rendered > index || m_failure; });
        if (m_rendered <= index) {
            std::rethrow_exception(m_failure);
        }
        m_taken = index + 1;
        m_changed.notify_all();
        return std::move(m_fragments[static_cast<size_t>(index)]);
    }

private:
    static constexpr qsizetype lead = 8;

    void render(const Blog& blog, const QList<ArticlePtr>& articles)
    {
        for (qsizetype i = 0; i < articles.size(); ++i) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stop || i < m_taken + lead; });
                if (m_stop) {
                    return;
                }
            }
            QByteArray fragment;
            try {
                fragment = articleFragmentUtf8(blog, *articles.at(i));
            } catch (...) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_failure = std::current_exception();
                m_changed.notify_all();
                return;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_fragments[static_cast<size_t>(i)] = std::move(fragment);
            m_rendered = i + 1;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<QByteArray> m_fragments;
    qsizetype m_rendered = 0;
    qsizetype m_taken = 0;
    bool m_stop = false;
    std::exception_ptr m_failure;
    std::thread m_thread; // last: starts once everything above is ready
};

} // namespace

void sendCurrentArticle(const Blog& blog, Article& article, SftpChannel& channel)
{
    channel.uploadData(articleFragmentUtf8(blog, article), remotePath(article), 0644);
    markSent(article);
}

void sendArticleImages(const Blog& blog, const QList<ImagePtr>& images, SftpChannel& channel)
{
    for (const ImagePtr& image : images) {
        ImageCheck::require(*image);
        debugLog(QStringLiteral("Sending image ") + image->name);
        channel.uploadData(image->imagedata, blog.remoteroot + imagesFolder + QLatin1Char('/') + image->name, 0644);
    }
    debugLog(QStringLiteral("sendArticleImages done"));
}

void sendAllArticles(const Blog& blog, SftpChannel& channel)
{
    // A copy of the list: the articles are the same objects, the list may change meanwhile.
    const QList<ArticlePtr> articles = blog.articles;
    FragmentsAhead fragments(blog, articles);
    sendChangedSupportFiles(blog, channel);
    // One upload after the other, as sendCurrentArticle does each, the first failure ending it.
    channel.uploadSeries(
        articles.size(), [&](qsizetype i) { return remotePath(*articles.at(i)); },
        [&](qsizetype i) { return fragments.take(i); }, [&](qsizetype i) { markSent(*articles.at(i)); }, 0644);
    sendFeed(blog, channel);
}

void removeByPath(const QString& path, SftpChannel& channel)
{
    channel.removeFile(path);
    debugLog(QStringLiteral("deleteArticleFromServerByPath done: ") + path);
}

void removeArticle(Article& article, SftpChannel& channel)
{
    channel.removeFile(remotePath(article));
    article.published = false;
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
    // A blog that was never published has no articles folder yet: there is nothing to
    // remove, and publishing all articles to a fresh server must not fail on it.
    const QList<SftpChannel::Entry> entries = channel.listDirectoryIfPresent(folder).value_or(QList<SftpChannel::Entry>());
    for (const SftpChannel::Entry& entry : entries) {
        if (entry.name == QLatin1String(".") || entry.name == QLatin1String("..")) {
            continue;
        }
        channel.removeFile(folder + QLatin1Char('/') + entry.name);
        debugLog(QStringLiteral("deleteArticleFromServer done: ") + entry.name);
    }
    // Their files are gone: publishing them again must send them.
    for (const ArticlePtr& article : blog.articles) {
        article->published = false;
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
    // The index of articles and the record of what was published describe a site that is
    // gone now.
    for (const QString& name : {SiteLayout::indexName, SiteLayout::manifestName}) {
        const QString path = blog.remoteroot + QLatin1Char('/') + name;
        if (channel.lstatIfPresent(path)) {
            channel.removeFile(path);
        }
    }
    debugLog(QStringLiteral("deleteBlogFolderFromServer done: ") + blog.remoteroot);
}

} // namespace RemoteSteps
