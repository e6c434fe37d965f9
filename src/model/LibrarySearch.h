#pragma once

// Keeps the search index beside the store in step with the library, and answers searches,
// both off the window's thread: a writer thread takes every change (and brings a missing,
// damaged or stale index back in the background), a reader thread runs one search at a time,
// a newer search stopping an older one.

#include "records/Records.h"
#include "records/SearchIndex.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class LibrarySearch final : public QObject
{
    Q_OBJECT

public:
    // Opens (or makes) the index in the store's folder.
    explicit LibrarySearch(const QString& folder, QObject* parent = nullptr);
    ~LibrarySearch() override;
    Q_DISABLE_COPY_MOVE(LibrarySearch)

    // Main thread: brings the index to exactly these blogs' articles, in the background: what
    // is missing or changed is put, what the library no longer holds is taken out.
    void reconcile(const QList<BlogPtr>& blogs);
    // Any thread: a saved article (its index entry is made on the writer thread).
    void articleSaved(const Article& article);
    void articlesRemoved(const QList<Uuid>& articles);
    void blogRemoved(const Uuid& blog);

    // Runs a search in the background and answers through found(); an unfinished earlier
    // search is stopped. Gives the search's number.
    int search(const QString& words);

    // Test and benchmark hooks: waits until every change handed over so far is in the index
    // (false after `timeoutMs`).
    bool waitUntilWritten(int timeoutMs = 30000);

Q_SIGNALS:
    // Main thread: the answer to search number `number`; `failed` when the index could not
    // be read (the hits are then empty).
    void found(int number, const QString& words, const QList<SearchIndex::Hit>& hits, bool failed);
    // Main thread, after found(): the passages of hits `from` onwards of search `number`, which
    // its first answer left out to come sooner.
    void passagesFound(int number, int from, const QStringList& passages);

private:
    using Change = std::function<void(SearchIndex&)>;
    void queue(Change change);
    // Writer thread: puts what is missing or changed, takes out what the library no longer holds.
    void bringBack(SearchIndex& index, const QList<Article>& articles);
    void write();
    void read();
    // Reader thread: runs one search and answers it if it is still the newest.
    void answer(const SearchIndex& reader, int number, const QString& words);
    bool isNewest(int number);

    QString m_folder;

    std::mutex m_writeMutex;
    std::condition_variable m_writeWake;
    std::condition_variable m_written;
    std::deque<Change> m_changes;
    bool m_writing = false;
    std::atomic<bool> m_quit{false};
    // Raised each time the writer makes the file anew, so readers open it again.
    std::atomic<int> m_fileGeneration{0};

    std::mutex m_readMutex;
    std::condition_variable m_readWake;
    int m_lastNumber = 0;
    int m_pendingNumber = 0;
    QString m_pendingWords;
    SearchIndex* m_runningReader = nullptr;

    // Two threads of the index's own, not tasks of the runner: the index is a derived file
    // below the commands (like the history's writer), with no progress window, cancel token
    // or server lock to give; its writer must take changes in the order of the saves, and the
    // reader holds the one connection a newer search interrupts. Both end with the object.
    std::thread m_writer;
    std::thread m_reader;
};
