// Deleted articles and blogs in the history file: putting in, listing, restoring, erasing.
#pragma once

#include "records/DateTime.h"
#include "records/Records.h"
#include "records/Uuid.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

#include <optional>

class HistoryFile;

// Deleted articles and blogs in the history file: putting them in durably, listing,
// restoring and erasing them.
class TrashStore final
{
    Q_DISABLE_COPY_MOVE(TrashStore)

public:
    struct TrashItem
    {
        enum class Kind { Article, Blog };
        qint64 id = 0;
        Kind kind = Kind::Article;
        Uuid uuid;     // the article's or the blog's identity
        Uuid bloguuid; // the blog the article belonged to (the blog's own for a blog)
        QString label; // the article's title or the blog's nickname
        DateTime deletedAt;
    };

    // The trash as read by read(): the items, or why they could not be read.
    struct TrashRead
    {
        QList<TrashItem> items;
        QString failure; // empty when read; plain words for the user otherwise
        bool off = false; // the failure is that history is off
    };

    static constexpr double trashDays = 30;

    explicit TrashStore(HistoryFile& file) : m_file(file) {}

    // Puts `records` into the trash as one item. Never throws; true only when the item is
    // durably kept (see HistoryStore::trashArticle).
    bool put(TrashItem::Kind kind, const Blog& records, const Uuid& uuid, const Uuid& bloguuid,
             const QString& label, DateTime at);
    // Why the most recent put that returned false failed, in plain words. Any thread.
    QString lastFailure() const;
    // Newest first. Throws StoreError.
    QList<TrashItem> items();
    // The same, never throwing: a failure is in the result.
    TrashRead read();
    BlogPtr records(qint64 itemId);
    void take(qint64 itemId);
    // Erases the items deleted before `before` (all of them without it), with the histories
    // of their articles. Returns how many went.
    int erase(std::optional<DateTime> before);

private:
    QList<TrashItem> readItems();
    // Inside a transaction: the new item's row id.
    qint64 insertItem(TrashItem::Kind kind, const Blog& records, const Uuid& uuid, const Uuid& bloguuid,
                      const QString& label, DateTime at, const QByteArray& archive, const QByteArray& data);
    // Why the trash item `id` would not be there at the next start; empty when it would.
    QString unkeptReason(qint64 id, qint64 size, qint64 dataSize) const;
    void failTrash(const QString& reason);

    struct Doomed
    {
        QList<qint64> items;
        QSet<QString> articles; // identities (text) of their articles
    };
    // Inside a transaction: the items to erase, and the articles of the items that stay.
    Doomed doomedItems(bool all, double before);
    QSet<QString> articlesStillTrashed(bool all, double before);
    void eraseHistories(const QSet<QString>& articles, const QSet<QString>& stillTrashed);

    HistoryFile& m_file;
    mutable QMutex m_stateMutex;
    QString m_lastFailure;
};
