// The files a blog's site should hold, and what a command takes away from it.
#include "publish/SitePlan.h"

#include "platform/Error.h"
#include "publish/RenderCache.h"
#include "publish/Rendering.h"
#include "publish/RssFeed.h"
#include "publish/Sha256.h"
#include "publish/SiteLayout.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"
#include "records/ImageCheck.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

QByteArray sha256Hex(const QByteArray& bytes)
{
    return Sha256::hex(bytes);
}

namespace {

// Seconds since 1970 of "yyyy-MM-ddTHH:mm:ss" followed by "Z" or "+hh:mm"/"-hh:mm"; 0 when the
// text has another shape. Written out because it runs for every article of every publish.
qint64 keyInstant(QStringView text)
{
    auto number = [&text](qsizetype from, qsizetype count, bool& ok) {
        int value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const QChar c = i < text.size() ? text.at(i) : QChar();
            ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
            value = value * 10 + (c.unicode() - '0');
        }
        return value;
    };
    bool ok = text.size() >= 20;
    const int year = number(0, 4, ok);
    const int month = number(5, 2, ok);
    const int day = number(8, 2, ok);
    const int hour = number(11, 2, ok);
    const int minute = number(14, 2, ok);
    const int second = number(17, 2, ok);
    qint64 offset = 0;
    if (ok && text.at(19) != QLatin1Char('Z')) {
        ok = text.size() >= 25 && (text.at(19) == QLatin1Char('+') || text.at(19) == QLatin1Char('-'));
        offset = (number(20, 2, ok) * 60 + number(23, 2, ok)) * 60;
        if (text.size() >= 20 && text.at(19) == QLatin1Char('-')) {
            offset = -offset;
        }
    }
    if (!ok || month < 1 || month > 12) {
        return 0;
    }
    // Days from the civil date (Howard Hinnant's algorithm).
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const qint64 days = qint64(era) * 146097 + dayOfEra - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second - offset;
}

} // namespace

QByteArray articleIndexText(const QStringList& keys)
{
    // The same order as the engine's own scan: the instant in the key, newest first, then the
    // key itself, descending.
    constexpr int dateStart = 37;
    QList<std::pair<qint64, QString>> dated;
    dated.reserve(keys.size());
    for (const QString& key : keys) {
        dated.append({keyInstant(QStringView(key).mid(dateStart)), key});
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

QByteArray SitePlan::File::content() const
{
    return image ? image->bytes() : bytes;
}

void SitePlan::add(File file)
{
    if (m_index.contains(file.path)) {
        return; // the first owner of a path wins (one image used twice is one file)
    }
    if (!file.image) {
        if (file.sha256.isEmpty()) {
            file.sha256 = sha256Hex(file.bytes);
        }
        file.size = file.bytes.size();
    }
    m_index.insert(file.path, files.size());
    files.append(std::move(file));
}

namespace {

// Converts the articles' texts, in order, on a helper thread, while the caller builds
// fragments and hashes from the ones done: the conversions cannot overlap one another (see
// MarkdownConverter), but everything around them can. The helper is the plan's own thread,
// for the same reason as the feed's below: the plan runs inside one task.
class ConversionsAhead final
{
public:
    explicit ConversionsAhead(const QList<ArticlePtr>& articles)
        : m_html(static_cast<size_t>(articles.size())), m_thread([this, &articles] { convert(articles); })
    {
    }
    ~ConversionsAhead()
    {
        m_stop = true;
        m_thread.join();
    }
    Q_DISABLE_COPY_MOVE(ConversionsAhead)

    // The HTML of article i, once it is there.
    const QByteArray& take(qsizetype i)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_done > i || m_failure; });
        if (m_done <= i) {
            std::rethrow_exception(m_failure);
        }
        return m_html[static_cast<size_t>(i)];
    }

private:
    void convert(const QList<ArticlePtr>& articles)
    {
        for (qsizetype i = 0; i < articles.size() && !m_stop; ++i) {
            QByteArray html;
            try {
                html = RenderCache::instance().html(articles.at(i)->markdowntext);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_failure = std::current_exception();
                m_changed.notify_all();
                return;
            }
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_html[static_cast<size_t>(i)] = std::move(html);
            m_done = i + 1;
            // Readers are woken a batch at a time: every wake-up is a task switch taken from
            // the conversions.
            if (m_done % batch == 0 || m_done == articles.size()) {
                m_changed.notify_all();
            }
        }
    }

    static constexpr qsizetype batch = 128;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<QByteArray> m_html;
    qsizetype m_done = 0;
    std::exception_ptr m_failure;
    std::atomic<bool> m_stop{false};
    std::thread m_thread; // last: starts once everything above is ready
};

} // namespace

SitePlan SitePlan::part()
{
    SitePlan plan;
    plan.whole = false;
    return plan;
}

namespace {

using SupportSlots = std::array<std::pair<const FilePtr&, const QString&>, 3>;

// The support files in the order they are sent.
SupportSlots supportSlotsOf(const Blog& blog)
{
    return {{{blog.css, ::File::cssName}, {blog.html, ::File::htmlName}, {blog.engine, ::File::engineName}}};
}

void requirePrepared(const SupportSlots& slots)
{
    for (const auto& [support, name] : slots) {
        if (!support || !support->filteredtext) {
            throw Error(QStringLiteral("The support file ") + name +
                        QStringLiteral(" has not been prepared for publishing"));
        }
    }
}

} // namespace

void SitePlan::addSupportFiles(const Blog& blog, bool always)
{
    const SupportSlots slots = supportSlotsOf(blog);
    requirePrepared(slots);
    for (const auto& [support, name] : slots) {
        File file;
        file.path = name;
        file.kind = Kind::Support;
        file.bytes = support->filteredtext->toUtf8();
        file.support = support;
        file.always = always;
        add(std::move(file));
    }
}

void SitePlan::addImagesOf(const Article& article)
{
    for (const ImagePtr& image : article.images) {
        File file;
        file.path = SiteLayout::imagesFolder + QLatin1Char('/') + image->name;
        if (indexOf(file.path) >= 0) {
            continue;
        }
        // Read, checked and hashed, then let go: the sync reads them again to send them.
        const QByteArray bytes = image->bytes();
        ImageCheck::require(*image, bytes);
        file.kind = Kind::Image;
        file.image = image;
        file.sha256 = sha256Hex(bytes);
        file.size = bytes.size();
        add(std::move(file));
    }
}

void SitePlan::addArticle(const Blog& blog, const ArticlePtr& article)
{
    addImagesOf(*article);
    File file;
    file.path = SiteLayout::articlesFolder + QLatin1Char('/') + articleKey(*article);
    file.kind = Kind::Article;
    file.bytes = articleFragmentUtf8(blog, *article);
    file.article = article;
    add(std::move(file));
}

void SitePlan::addFeed(const Blog& blog, const QList<ArticlePtr>& articles)
{
    File feed;
    feed.path = SiteLayout::feedName;
    feed.kind = Kind::Feed;
    feed.bytes = rssUtf8(blog, articles);
    add(std::move(feed));
}

void SitePlan::remove(const QString& path, const ArticlePtr& article)
{
    for (const Removal& removal : std::as_const(removals)) {
        if (removal.path == path) {
            return;
        }
    }
    removals.append({path, article});
}

void SitePlan::removeArticle(const ArticlePtr& article)
{
    remove(SiteLayout::articlesFolder + QLatin1Char('/') + articleKey(*article), article);
}

void SitePlan::removeImages(const QList<ImagePtr>& images)
{
    for (const ImagePtr& image : images) {
        remove(SiteLayout::imagesFolder + QLatin1Char('/') + image->name);
    }
}

SitePlan SitePlan::forArticle(const Blog& blog, const ArticlePtr& article)
{
    SitePlan plan = part();
    plan.addSupportFiles(blog);
    // A never-published article goes up even with its flags clear (as one loaded from the
    // store is): otherwise it would be reported published when it is not.
    if (article->changed.needsPublishing || !article->published) {
        plan.addArticle(blog, article);
    }
    // Only what is on the server, this article included: an unpublished article's text is not
    // for the public, and its link would lead nowhere.
    QList<ArticlePtr> listed;
    for (const ArticlePtr& each : blog.articles) {
        if (each->published || each == article) {
            listed.append(each);
        }
    }
    if (!listed.contains(article)) {
        listed.append(article);
    }
    plan.addFeed(blog, listed);
    return plan;
}

SitePlan SitePlan::forSupportFiles(const Blog& blog)
{
    SitePlan plan = part();
    plan.addSupportFiles(blog, true);
    return plan;
}

SitePlan SitePlan::withoutArticles(const Blog& blog, const QList<ArticlePtr>& leaving)
{
    SitePlan plan = part();
    QList<ArticlePtr> staying;
    for (const ArticlePtr& article : blog.articles) {
        if (article->published && !leaving.contains(article)) {
            staying.append(article);
        }
    }
    for (const ArticlePtr& article : leaving) {
        plan.removeArticle(article);
        plan.removeImages(article->images);
    }
    plan.addFeed(blog, staying);
    return plan;
}

SitePlan SitePlan::withoutAnyArticle(const Blog& blog)
{
    SitePlan plan = withoutArticles(blog, blog.articles);
    plan.removeAllArticles = true;
    return plan;
}

namespace {

SitePlan::File planFile(const QString& path, SitePlan::Kind kind, QByteArray bytes)
{
    SitePlan::File file;
    file.path = path;
    file.kind = kind;
    file.bytes = std::move(bytes);
    return file;
}

// Writes and hashes the feed on a thread of its own, taking each article's HTML as the conversions come
// in; joined on every way out, before what it reads goes away. A thread of the plan's own, not
// a task: the plan is pure and runs inside the one task that publishes, and a task waiting on
// another task of the same pool could wait for a free thread.
class FeedAhead final
{
public:
    FeedAhead(const Blog& blog, const QList<ArticlePtr>& articles, ConversionsAhead& converted)
    {
        m_position.reserve(articles.size());
        for (qsizetype i = 0; i < articles.size(); ++i) {
            m_position.insert(articles.at(i).get(), i);
        }
        m_thread = std::thread([this, &blog, &articles, &converted] {
            try {
                m_bytes = rssUtf8(blog, articles,
                                  [&](const Article& article) { return converted.take(m_position.value(&article)); });
                // Here, beside the last fragments, rather than after them.
                m_sha256 = sha256Hex(m_bytes);
            } catch (...) {
                m_failure = std::current_exception();
            }
        });
    }
    ~FeedAhead()
    {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    Q_DISABLE_COPY_MOVE(FeedAhead)

    // The feed's file, once written and hashed; the writer's failure is thrown here.
    SitePlan::File take()
    {
        m_thread.join();
        if (m_failure) {
            std::rethrow_exception(m_failure);
        }
        SitePlan::File file = planFile(SiteLayout::feedName, SitePlan::Kind::Feed, std::move(m_bytes));
        file.sha256 = std::move(m_sha256);
        return file;
    }

private:
    QHash<const Article*, qsizetype> m_position;
    QByteArray m_bytes;
    QByteArray m_sha256;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

// The fragment of each article, from the conversions as they come in; their keys in order.
QStringList addFragments(SitePlan& plan, const Blog& blog, const QList<ArticlePtr>& articles,
                         ConversionsAhead& converted)
{
    const FragmentWriter writer(blog);
    QStringList keys;
    keys.reserve(articles.size());
    for (qsizetype i = 0; i < articles.size(); ++i) {
        const ArticlePtr& article = articles.at(i);
        const QByteArray& body = converted.take(i);
        QString key;
        QByteArray fragment = writer.fragment(*article, std::string_view(body.constData(), size_t(body.size())), &key);
        SitePlan::File file = planFile(SiteLayout::articlesFolder + QLatin1Char('/') + key, SitePlan::Kind::Article,
                                       std::move(fragment));
        file.article = article;
        plan.add(std::move(file));
        keys.append(std::move(key));
    }
    return keys;
}

} // namespace

SitePlan SitePlan::forBlog(const Blog& blog)
{
    // Checked before any work.
    requirePrepared(supportSlotsOf(blog));

    SitePlan plan;
    const QList<ArticlePtr> articles = blog.articles;
    ConversionsAhead converted(articles);

    for (const ArticlePtr& article : articles) {
        plan.addImagesOf(*article);
    }
    // Room for what is still to come: every fragment, the support files, the index, the feed.
    const qsizetype expected = plan.files.size() + articles.size() + 5;
    plan.files.reserve(expected);
    plan.m_index.reserve(expected);
    // One conversion per text, shared by the fragment and the feed item: the feed is written
    // beside the fragments.
    FeedAhead feed(blog, articles, converted);
    const QStringList keys = addFragments(plan, blog, articles, converted);
    plan.addSupportFiles(blog);
    plan.add(planFile(SiteLayout::indexName, Kind::Index, articleIndexText(keys)));
    plan.add(feed.take());
    return plan;
}
