#include "model/LibrarySearch.h"

#include "platform/DebugLog.h"
#include "publish/SearchText.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/StoreError.h"

#include <QSet>
#include <chrono>
#include <future>
#include <utility>

namespace {

// Entries put per transaction while the index is brought back: searches see the progress, and
// changes handed over meanwhile wait no longer than one batch (about a second).
constexpr qsizetype batchSize = 1000;

} // namespace

LibrarySearch::LibrarySearch(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder), m_writer([this] { write(); }), m_reader([this] { read(); })
{
}

LibrarySearch::~LibrarySearch()
{
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        m_quit = true;
    }
    m_writeWake.notify_all();
    {
        std::lock_guard<std::mutex> lock(m_readMutex);
        if (m_runningReader) {
            m_runningReader->interrupt();
        }
    }
    m_readWake.notify_all();
    m_writer.join();
    m_reader.join();
}

void LibrarySearch::queue(Change change)
{
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        m_changes.push_back(std::move(change));
    }
    m_writeWake.notify_one();
}

void LibrarySearch::write()
{
    SearchIndex index(m_folder, SearchIndex::Access::Write);
    if (!index.isOpen()) {
        debugLog(QStringLiteral("Search index unavailable in ") + m_folder);
    }
    ++m_fileGeneration;
    std::unique_lock<std::mutex> lock(m_writeMutex);
    for (;;) {
        m_writeWake.wait(lock, [this] { return m_quit || !m_changes.empty(); });
        if (m_changes.empty()) {
            return; // quitting with nothing left to write
        }
        Change change = std::move(m_changes.front());
        m_changes.pop_front();
        m_writing = true;
        lock.unlock();
        if (index.isOpen()) {
            try {
                change(index);
            } catch (const std::exception& e) {
                debugLog(QStringLiteral("Search index not updated: ") + QString::fromUtf8(e.what()));
            }
        }
        lock.lock();
        m_writing = false;
        m_written.notify_all();
    }
}

bool LibrarySearch::waitUntilWritten(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_writeMutex);
    return m_written.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_changes.empty() && !m_writing; });
}

void LibrarySearch::reconcile(const QList<BlogPtr>& blogs)
{
    // A snapshot of what the entries are made from; the texts are shared, not copied.
    QList<Article> articles;
    for (const BlogPtr& blog : blogs) {
        for (const ArticlePtr& article : blog->articles) {
            articles.append(Article(article->uuid, article->title, QString(), article->bloguuid,
                                    article->markdowntext, article->publisheddate, false));
        }
    }
    queue([this, articles](SearchIndex& index) { bringBack(index, articles); });
}

void LibrarySearch::bringBack(SearchIndex& index, const QList<Article>& articles)
{
    QHash<Uuid, QByteArray> held = index.fingerprints();
    // The articles whose entries are missing or out of date, with the fingerprint made to
    // find out (none for a missing one): their entries take it rather than making it again.
    QList<std::pair<const Article*, QByteArray>> stale;
    for (const Article& article : articles) {
        const auto found = held.constFind(article.uuid);
        if (found == held.constEnd()) {
            stale.append({&article, QByteArray()});
        } else if (QByteArray fingerprint = searchFingerprintOf(article);
                   found.value() != fingerprint) {
            stale.append({&article, std::move(fingerprint)});
        }
        held.remove(article.uuid);
    }
    // The readable texts of the next batch are made on a second thread while this one is
    // written: on a first start that takes the texts' time off the build.
    const auto entriesFrom = [&stale](qsizetype from) {
        QList<SearchIndex::Entry> entries;
        for (qsizetype i = from; i < std::min(stale.size(), from + batchSize); ++i) {
            entries.append(searchEntryFor(*stale.at(i).first, stale.at(i).second));
        }
        return entries;
    };
    std::future<QList<SearchIndex::Entry>> next;
    for (qsizetype from = 0; from < stale.size(); from += batchSize) {
        const QList<SearchIndex::Entry> batch = next.valid() ? next.get() : entriesFrom(from);
        if (from + batchSize < stale.size()) {
            // A helper thread of this writer's own, joined before the next batch is put (the
            // future's get), not a task of the runner's pool: the writer is below the commands,
            // and waiting here on a pool busy with a long publication would hold every save
            // behind it.
            next = std::async(std::launch::async, entriesFrom, from + batchSize);
        }
        index.put(batch);
        if (m_quit) {
            return; // the next start goes on from here
        }
    }
    index.remove(held.keys());
}

void LibrarySearch::articleSaved(const Article& article)
{
    const Article saved(article.uuid, article.title, QString(), article.bloguuid, article.markdowntext,
                        article.publisheddate, false);
    queue([saved](SearchIndex& index) { index.put(searchEntryFor(saved)); });
}

void LibrarySearch::articlesRemoved(const QList<Uuid>& articles)
{
    queue([articles](SearchIndex& index) { index.remove(articles); });
}

void LibrarySearch::blogRemoved(const Uuid& blog)
{
    queue([blog](SearchIndex& index) { index.removeBlog(blog); });
}

int LibrarySearch::search(const QString& words)
{
    std::lock_guard<std::mutex> lock(m_readMutex);
    m_pendingNumber = ++m_lastNumber;
    m_pendingWords = words;
    if (m_runningReader) {
        m_runningReader->interrupt();
    }
    m_readWake.notify_one();
    return m_pendingNumber;
}

void LibrarySearch::read()
{
    std::unique_ptr<SearchIndex> reader;
    int openedGeneration = -1;
    std::unique_lock<std::mutex> lock(m_readMutex);
    for (;;) {
        m_readWake.wait(lock, [this] { return m_pendingNumber != 0 || m_quit; });
        if (m_quit) {
            return;
        }
        const int number = std::exchange(m_pendingNumber, 0);
        const QString words = m_pendingWords;
        // The writer may have made the file anew since this reader opened it.
        if (!reader || !reader->isOpen() || openedGeneration != m_fileGeneration) {
            openedGeneration = m_fileGeneration;
            reader = std::make_unique<SearchIndex>(m_folder, SearchIndex::Access::Read);
        }
        m_runningReader = reader.get();
        lock.unlock();
        answer(*reader, number, words);
        lock.lock();
        m_runningReader = nullptr;
    }
}

void LibrarySearch::answer(const SearchIndex& reader, int number, const QString& words)
{
    QList<SearchIndex::Hit> hits;
    bool failed = false;
    try {
        hits = reader.isOpen() ? reader.search(words) : QList<SearchIndex::Hit>();
    } catch (const StoreError&) {
        failed = true;
    }
    // Only the newest search is answered; a stopped one is followed by a newer one.
    if (!isNewest(number)) {
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, number, words, hits, failed] { Q_EMIT found(number, words, hits, failed); },
        Qt::QueuedConnection);
    // Then the passages the first answer left out, unless newer words came meanwhile.
    const qsizetype from = SearchIndex::firstPassages;
    if (failed || hits.size() <= from) {
        return;
    }
    try {
        reader.addPassages(words, hits, from, hits.size() - from);
    } catch (const StoreError&) {
        return; // stopped by a newer search
    }
    QStringList passages;
    for (qsizetype i = from; i < hits.size(); ++i) {
        passages.append(hits.at(i).snippet);
    }
    if (isNewest(number)) {
        QMetaObject::invokeMethod(
            this, [this, number, from, passages] { Q_EMIT passagesFound(number, int(from), passages); },
            Qt::QueuedConnection);
    }
}

bool LibrarySearch::isNewest(int number)
{
    std::lock_guard<std::mutex> lock(m_readMutex);
    return number == m_lastNumber;
}
