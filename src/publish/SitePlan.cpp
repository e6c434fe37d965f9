#include "publish/SitePlan.h"

#include "platform/Error.h"
#include "publish/RenderCache.h"
#include "publish/Rendering.h"
#include "publish/RssFeed.h"
#include "publish/SiteLayout.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <algorithm>

QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray articleIndexText(const QStringList& keys)
{
    // The same order as the engine's own scan: the instant in the key, newest first, then the
    // key itself, descending.
    constexpr int dateStart = 37;
    QList<std::pair<qint64, QString>> dated;
    dated.reserve(keys.size());
    for (const QString& key : keys) {
        const QDateTime date = QDateTime::fromString(key.mid(dateStart), Qt::ISODate);
        dated.append({date.isValid() ? date.toSecsSinceEpoch() : 0, key});
    }
    std::sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first > b.first;
        }
        return a.second > b.second;
    });
    // Every record the same width (the longest key, one with a zone offset), so the engine
    // can seek straight to a page.
    constexpr qsizetype recordWidth = 62;
    QByteArray text = "scrivlet-articles-index 1\n";
    text.reserve(text.size() + dated.size() * (recordWidth + 1));
    for (const auto& entry : dated) {
        QByteArray key = entry.second.toLatin1();
        if (key.size() > recordWidth) {
            continue; // not a key; the engine's own check would refuse it anyway
        }
        text += key;
        text += QByteArray(recordWidth - key.size(), ' ');
        text += '\n';
    }
    return text;
}

void SitePlan::add(File file)
{
    if (m_index.contains(file.path)) {
        return; // the first owner of a path wins (one image used twice is one file)
    }
    file.sha256 = sha256Hex(file.bytes);
    m_index.insert(file.path, files.size());
    files.append(std::move(file));
}

SitePlan SitePlan::forBlog(const Blog& blog)
{
    SitePlan plan;
    const QList<ArticlePtr> articles = blog.articles;

    for (const ArticlePtr& article : articles) {
        for (const ImagePtr& image : article->images) {
            File file;
            file.path = SiteLayout::imagesFolder + QLatin1Char('/') + image->name;
            file.kind = Kind::Image;
            file.bytes = image->imagedata;
            plan.add(std::move(file));
        }
    }

    // One conversion per text, shared by the fragment and the feed item.
    QHash<const Article*, QByteArray> html;
    html.reserve(articles.size());
    QStringList keys;
    for (const ArticlePtr& article : articles) {
        const QByteArray body = RenderCache::instance().html(article->markdowntext);
        html.insert(article.get(), body);
        const QString key = articleKey(*article);
        keys.append(key);
        File file;
        file.path = SiteLayout::articlesFolder + QLatin1Char('/') + key;
        file.kind = Kind::Article;
        file.bytes = articleFragmentFromHtml(blog, *article, std::string_view(body.constData(), size_t(body.size())));
        file.article = article;
        plan.add(std::move(file));
    }

    const std::pair<const FilePtr&, const QString&> supportFiles[] = {
        {blog.css, ::File::cssName}, {blog.html, ::File::htmlName}, {blog.engine, ::File::engineName}};
    for (const auto& [support, name] : supportFiles) {
        if (!support || !support->filteredtext) {
            throw Error(QStringLiteral("The support file ") + name +
                        QStringLiteral(" has not been prepared for publishing"));
        }
        File file;
        file.path = name;
        file.kind = Kind::Support;
        file.bytes = support->filteredtext->toUtf8();
        file.support = support;
        plan.add(std::move(file));
    }

    File index;
    index.path = SiteLayout::indexName;
    index.kind = Kind::Index;
    index.bytes = articleIndexText(keys);
    plan.add(std::move(index));

    File feed;
    feed.path = SiteLayout::feedName;
    feed.kind = Kind::Feed;
    feed.bytes = rssUtf8(blog, articles, [&html](const Article& article) { return html.value(&article); });
    plan.add(std::move(feed));
    return plan;
}
