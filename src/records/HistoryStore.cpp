// The history's one entry point: versions and trash on one file, writes on the history's thread.
#include "records/HistoryStore.h"

#include "records/Article.h"
#include "records/Blog.h"

#include <QMutexLocker>

// The file is opened here, so a history that cannot be opened is already off by the time the
// constructor returns; later calls then find it closed.
HistoryStore::HistoryStore(const QString& folder) : m_file(folder) {}

HistoryStore::~HistoryStore() = default;

QString HistoryStore::path() const
{
    return m_file.path();
}

bool HistoryStore::isAvailable() const
{
    // Versions still queued are written first, since a failing write can turn history off. isOpen
    // is then read under the file's mutex, as it requires.
    m_writer.waitForPending();
    QMutexLocker lock(&m_file.mutex());
    return m_file.isOpen();
}

QString HistoryStore::offReason() const
{
    // This goes straight to the file without waiting for the writer, so it answers even while
    // versions are queued.
    return m_file.offReason();
}

void HistoryStore::setTurnedOffObserver(std::function<void(const QString&)> observer)
{
    m_file.setTurnedOffObserver(std::move(observer));
}

void HistoryStore::recordArticle(const Article& article, DateTime at)
{
    // The article's fields are copied here, on the caller's thread, so the queued job never
    // touches the article after this returns.
    VersionStore::Pending version{article.uuid,         article.title, article.author,
                                  article.markdowntext, article.publisheddate, at};
    // Only the queue is touched here. The caller waits only while the writer holds its largest
    // backlog, never for the file itself.
    m_writer.enqueue([this, version = std::move(version)] { m_versions.keep(version); });
}

QList<HistoryStore::Version> HistoryStore::versions(const Uuid& article)
{
    m_writer.waitForPending();
    return m_versions.versions(article);
}

QString HistoryStore::versionText(qint64 versionId)
{
    m_writer.waitForPending();
    return m_versions.versionText(versionId);
}

void HistoryStore::thin(DateTime now)
{
    m_writer.waitForPending();
    m_versions.thin(now);
}

bool HistoryStore::trashArticle(const Article& article, DateTime at)
{
    // The article goes into the trash wrapped in a Blog that holds the owning blog's identity, its
    // nickname when the owner is still reachable, and a copy of the article.
    Blog holder;
    holder.uuid = article.bloguuid;
    if (const BlogPtr owner = article.owner()) {
        holder.nickname = owner->nickname;
    }
    holder.articles.append(std::make_shared<Article>(article));
    // Versions handed over before are written first, so the trash item sees the article's history
    // as it stood.
    m_writer.waitForPending();
    return m_trash.put(TrashItem::Kind::Article, holder, article.uuid, article.bloguuid, article.title, at);
}

bool HistoryStore::trashBlog(const Blog& blog, DateTime at)
{
    m_writer.waitForPending();
    return m_trash.put(TrashItem::Kind::Blog, blog, blog.uuid, blog.uuid, blog.nickname, at);
}

QString HistoryStore::lastTrashFailure() const
{
    return m_trash.lastFailure();
}

QList<HistoryStore::TrashItem> HistoryStore::trashItems()
{
    m_writer.waitForPending();
    return m_trash.items();
}

void HistoryStore::readTrashItems(std::function<void(const TrashRead&)> done)
{
    // The read is queued behind the pending versions instead of waiting for them, and `done` runs
    // on the writer's thread.
    m_writer.enqueue([this, done = std::move(done)] { done(m_trash.read()); });
}

BlogPtr HistoryStore::trashedRecords(qint64 itemId)
{
    m_writer.waitForPending();
    return m_trash.records(itemId);
}

void HistoryStore::takeFromTrash(qint64 itemId)
{
    m_writer.waitForPending();
    m_trash.take(itemId);
}

int HistoryStore::emptyTrash()
{
    m_writer.waitForPending();
    // No date means no limit: every item is erased.
    return m_trash.erase(std::nullopt);
}

int HistoryStore::eraseTrashOlderThan(DateTime before)
{
    m_writer.waitForPending();
    return m_trash.erase(before);
}
