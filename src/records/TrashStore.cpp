// Deleted articles and blogs in the history file: putting them in durably, listing,
// restoring and erasing them.
#include "records/TrashStore.h"

#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/BlogArchive.h"
#include "records/HistoryFile.h"
#include "records/SqliteConnection.h"
#include "records/StoreError.h"
#include "records/VersionCodec.h"

#include <QMutexLocker>
#include <QScopeGuard>

#include <sqlite3.h>

using namespace HistoryFailure;

namespace {

// The kind column holds one of these two words; readItems reads any value other than the blog word
// as an article.
const QString kindArticle = QStringLiteral("article");
const QString kindBlog = QStringLiteral("blog");

// The article identities a trash row lists.
QStringList articlesOf(const Statement& row, int column)
{
    // insertItem joins identities with single spaces, and SkipEmptyParts makes an empty column
    // give no identities rather than one empty string.
    return row.textAt(column).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

// The file mutex is held for the whole call, so the write and the check by path in unkeptReason
// see no other history work in between. Each failure path shown records its reason through
// failTrash and returns false.
bool TrashStore::put(TrashItem::Kind kind, const Blog& records, const Uuid& uuid, const Uuid& bloguuid,
                     const QString& label, DateTime at)
{
    QMutexLocker lock(&m_file.mutex());
    if (!m_file.isOpen()) {
        const QString reason = QStringLiteral("history is off: ") + m_file.offReason();
        debugLog(QStringLiteral("Trash: ") + reason + QStringLiteral(", ") + label +
                 QStringLiteral(" is not kept"));
        failTrash(reason);
        return false;
    }
    QString unkept;
    try {
        // Encoding and compressing happen before the transaction, so if either throws, the file is
        // left untouched. The uncompressed length is what gets stored as "size", which
        // unkeptReason later compares.
        const QByteArray archive = BlogArchive::encode(records);
        const QByteArray data = VersionCodec::compress(archive);
        qint64 id = 0;
        {
            // Once the store lets go, the trash holds the only copy: this commit waits until
            // the disk has it.
            execute(m_file.db(), "PRAGMA synchronous = FULL");
            // The guard puts NORMAL synchronous mode back when the block is left, whether the
            // transaction committed or threw, so only this commit pays for a full sync. It calls
            // sqlite3_exec directly and ignores the result because it runs during unwinding, where
            // throwing is not allowed.
            const auto normal = qScopeGuard(
                [this] { sqlite3_exec(m_file.db(), "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr); });
            m_file.transaction(
                [&] { id = insertItem(kind, records, uuid, bloguuid, label, at, archive, data); });
        }
        // A commit reaches whatever file this connection holds, even one damaged, replaced
        // or taken away meanwhile: only what the path gives back counts.
        unkept = unkeptReason(id, archive.size(), data.size());
    } catch (const std::exception& e) {
        // A thrown failure from encoding, compressing, SQL or the commit is noted on the history
        // file and also becomes the text lastFailure reports.
        const QString reason = m_file.failureReason(e);
        m_file.noteFailure(QStringLiteral("could not put ") + label + QStringLiteral(" into the trash"), e);
        failTrash(reason);
        return false;
    }
    if (!unkept.isEmpty()) {
        debugLog(QStringLiteral("History: ") + label + QStringLiteral(" is not kept in the trash: ") +
                 unkept);
        // When turnsHistoryOff accepts the reason, the file is switched off with it. Later puts
        // then fail early at the isOpen check with the file's offReason.
        if (turnsHistoryOff(unkept)) {
            m_file.turnOff(unkept);
        }
        failTrash(unkept);
        return false;
    }
    debugLog(QStringLiteral("Moved to the trash: ") + label);
    return true;
}

// Article identities go into one space-separated column so erase can find every article an item
// holds without decoding the archive. The row id comes from sqlite3_last_insert_rowid, which
// refers to this insert because the caller holds the file mutex and runs this inside its
// transaction on the same connection.
qint64 TrashStore::insertItem(TrashItem::Kind kind, const Blog& records, const Uuid& uuid, const Uuid& bloguuid,
                              const QString& label, DateTime at, const QByteArray& archive,
                              const QByteArray& data)
{
    QStringList articleIds;
    for (const ArticlePtr& article : records.articles) {
        articleIds.append(article->uuid.text());
    }
    Statement insert(
        m_file.db(),
        R"(INSERT INTO "trash" ("kind", "uuid", "bloguuid", "label", "deletedat", "articles", "size", "data") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8))");
    insert.bind(1, kind == TrashItem::Kind::Article ? kindArticle : kindBlog);
    insert.bind(2, uuid);
    insert.bind(3, bloguuid);
    insert.bind(4, label);
    // deletedat is stored as seconds in a double so that doomedItems and articlesStillTrashed can
    // compare it with a bound taken from DateTime::unixSeconds.
    insert.bindDouble(5, at.unixSeconds());
    insert.bind(6, articleIds.join(QLatin1Char(' ')));
    insert.bindRowId(7, archive.size());
    insert.bindBytes(8, data);
    insert.run();
    return sqlite3_last_insert_rowid(m_file.db());
}

// The item is checked through a second, fresh connection opened by path, not through m_file's
// connection, so it sees what a restart would see. The steps run in order: place, opening, write
// access, integrity, then the row with both lengths. The first step that fails gives the reason,
// and the result is empty only when every step passes.
QString TrashStore::unkeptReason(qint64 id, qint64 size, qint64 dataSize) const
{
    const QString file = m_file.path();
    const QString place = placeReason(file);
    if (!place.isEmpty()) {
        return place;
    }
    // Read-write, as the next start opens it, but never created anew.
    SqliteConnection check;
    SqliteConnection::Failure failure;
    if (!check.open(file, SQLITE_OPEN_READWRITE, &failure)) {
        // When the open fails with an error code, the code is turned into plain words. An open
        // that fails without a code counts as damage.
        return failure.code != 0 ? plainReason(failure.code, failure.systemError, failure.message) : damaged;
    }
    // sqlite3_db_readonly returns 1 when the database is read-only even though it opened
    // read-write; such a file could not be written at the next start.
    if (sqlite3_db_readonly(check.handle(), "main") == 1) {
        return readOnly;
    }
    // Should it be the last connection (another file in the place of ours), closing it must
    // not fold our log into that file.
    sqlite3_db_config(check.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // The busy timeout lets the check wait for m_file's connection the way the history file itself
    // waits, instead of failing at once with a busy error.
    sqlite3_busy_timeout(check.handle(), HistoryFile::busyTimeoutMs);
    try {
        {
            // quick_check answers with the single row "ok" on a sound file; no row, or any other
            // first row, counts as damage.
            Statement sound(check.handle(), "PRAGMA quick_check");
            if (!sound.step() || sound.textAt(0) != QLatin1String("ok")) {
                return damaged;
            }
        }
        Statement select(check.handle(), R"(SELECT "size", length("data") FROM "trash" WHERE "id" = ?1)");
        select.bindRowId(1, id);
        // Both lengths must match what put wrote. For example, an archive of 5000 bytes compressed
        // to 1200 must read back as size 5000 and length 1200. A missing row also counts as
        // damage.
        if (!select.step() || select.int64At(0) != size || select.int64At(1) != dataSize) {
            return damaged;
        }
    } catch (const std::exception& e) {
        // The exception is mapped using the check connection's extended and system error codes.
        // Only the four reasons listed below are passed on; every other reason becomes damaged.
        const QString reason = plainReason(sqlite3_extended_errcode(check.handle()),
                                           sqlite3_system_errno(check.handle()), printedError(e));
        // A file that reads but lacks the history's tables is not the one written to.
        return reason == inUse || reason == diskFull || reason == cannotWrite || reason == readOnly
                   ? reason
                   : damaged;
    }
    return {};
}

// This uses its own mutex rather than the file's, so lastFailure can be read from any thread
// without waiting on a history operation.
void TrashStore::failTrash(const QString& reason)
{
    QMutexLocker state(&m_stateMutex);
    m_lastFailure = reason;
}

QString TrashStore::lastFailure() const
{
    QMutexLocker state(&m_stateMutex);
    return m_lastFailure;
}

// Runs in a read transaction and throws on failure; callers must already hold the file mutex. Rows
// are ordered by deletedat then id, both descending, so the newest item comes first and the id
// breaks ties between equal deletion times.
QList<TrashStore::TrashItem> TrashStore::readItems()
{
    QList<TrashItem> items;
    m_file.transaction(
        [&] {
            Statement select(
                m_file.db(),
                R"(SELECT "id", "kind", "uuid", "bloguuid", "label", "deletedat" FROM "trash" ORDER BY "deletedat" DESC, "id" DESC)");
            items = readRows(select, [](const Statement& row) {
                TrashItem item;
                item.id = row.int64At(0);
                item.kind = row.textAt(1) == kindBlog ? TrashItem::Kind::Blog : TrashItem::Kind::Article;
                item.uuid = row.uuidAt(2);
                item.bloguuid = row.uuidAt(3);
                item.label = row.textAt(4);
                item.deletedAt = DateTime::fromUnixSeconds(row.doubleAt(5));
                return item;
            });
        },
        HistoryFile::Access::Read);
    return items;
}

QList<TrashStore::TrashItem> TrashStore::items()
{
    QMutexLocker lock(&m_file.mutex());
    return readItems();
}

// Unlike items, this turns an off file or a thrown failure into fields of the result. The items
// stay empty on failure, and off is set only when history is off.
TrashStore::TrashRead TrashStore::read()
{
    TrashRead read;
    QMutexLocker lock(&m_file.mutex());
    if (!m_file.isOpen()) {
        read.off = true;
        read.failure = m_file.offReason();
        return read;
    }
    try {
        read.items = readItems();
    } catch (const std::exception& e) {
        read.failure = m_file.failureReason(e);
        debugLog(QStringLiteral("Trash: could not read the trash: ") + printedError(e));
    }
    return read;
}

// Throws StoreError when the item is gone; decompress throws when the stored data does not inflate
// to exactly the kept size. Identities are kept on decoding, so restored articles keep the uuids
// their versions are stored under.
BlogPtr TrashStore::records(qint64 itemId)
{
    QMutexLocker lock(&m_file.mutex());
    QByteArray archive;
    m_file.transaction([&] {
        Statement select(m_file.db(), R"(SELECT "size", "data" FROM "trash" WHERE "id" = ?1)");
        select.bindRowId(1, itemId);
        if (!select.step()) {
            throw StoreError(QStringLiteral("the item is no longer in the trash"));
        }
        archive = VersionCodec::decompress(select.bytesAt(1),
                                           static_cast<qsizetype>(select.int64At(0)));
    }, HistoryFile::Access::Read);
    return BlogArchive::decode(std::move(archive), BlogArchive::Identities::Kept);
}

// Deletes only the trash row, leaving the articles' version and content rows in place, unlike
// erase. An id that is not there deletes nothing and raises no error.
void TrashStore::take(qint64 itemId)
{
    QMutexLocker lock(&m_file.mutex());
    m_file.transaction([&] {
        Statement remove(m_file.db(), R"(DELETE FROM "trash" WHERE "id" = ?1)");
        remove.bindRowId(1, itemId);
        remove.run();
    });
}

// When ?1 is true every row is selected; otherwise only rows deleted strictly before the bound.
// The articles of all selected items are gathered as text into one set, so an article listed by
// two doomed items appears once.
TrashStore::Doomed TrashStore::doomedItems(bool all, double before)
{
    Doomed doomed;
    Statement select(m_file.db(), R"(SELECT "id", "articles" FROM "trash" WHERE ?1 OR "deletedat" < ?2)");
    select.bind(1, all);
    select.bindDouble(2, before);
    forEachRow(select, [&](const Statement& row) {
        doomed.items.append(row.int64At(0));
        for (const QString& id : articlesOf(row, 1)) {
            doomed.articles.insert(id);
        }
    });
    return doomed;
}

QSet<QString> TrashStore::articlesStillTrashed(bool all, double before)
{
    QSet<QString> stillTrashed;
    // This condition is the exact opposite of the one in doomedItems, so between them the two
    // queries split the trash: any article found here sits in an item that survives this erase.
    Statement select(m_file.db(), R"(SELECT "articles" FROM "trash" WHERE NOT (?1 OR "deletedat" < ?2))");
    select.bind(1, all);
    select.bindDouble(2, before);
    forEachRow(select, [&](const Statement& row) {
        for (const QString& id : articlesOf(row, 0)) {
            stillTrashed.insert(id);
        }
    });
    return stillTrashed;
}

// Text that does not parse as a Uuid is skipped, as is any article still listed by a surviving
// item. The two prepared statements are reset and rebound for each article instead of being
// prepared again.
void TrashStore::eraseHistories(const QSet<QString>& articles, const QSet<QString>& stillTrashed)
{
    Statement versions(m_file.db(), R"(DELETE FROM "version" WHERE "article" = ?1)");
    Statement contents(m_file.db(), R"(DELETE FROM "content" WHERE "article" = ?1)");
    for (const QString& text : articles) {
        const std::optional<Uuid> id = Uuid::fromText(text);
        if (!id || stillTrashed.contains(text)) {
            continue;
        }
        for (Statement* statement : {&versions, &contents}) {
            statement->reset();
            statement->bind(1, *id);
            statement->run();
        }
    }
}

// Without a bound, ?1 is true and the limit of 0 is never compared. With a bound of, say, thirty
// days ago, only items deleted before that instant go. Histories and trash rows are removed in one
// transaction, and the caches are dropped afterwards because the erased articles' versions may be
// gone from the file.
int TrashStore::erase(std::optional<DateTime> before)
{
    const bool all = !before.has_value();
    const double limit = before ? before->unixSeconds() : 0;
    QMutexLocker lock(&m_file.mutex());
    int erased = 0;
    m_file.transaction([&] {
        // Both sets are read before any row is deleted: the argument articlesStillTrashed is
        // evaluated before eraseHistories runs, and the trash rows go only after that, so the
        // surviving items are seen unchanged.
        const Doomed doomed = doomedItems(all, limit);
        // An article deleted twice (restored in between) may sit in the trash again later;
        // its history goes only with its last trash item.
        eraseHistories(doomed.articles, articlesStillTrashed(all, limit));
        Statement remove(m_file.db(), R"(DELETE FROM "trash" WHERE "id" = ?1)");
        for (const qint64 item : doomed.items) {
            remove.reset();
            remove.bindRowId(1, item);
            remove.run();
            ++erased;
        }
    }, HistoryFile::Access::Read); // writes only when there is something to erase
    m_file.forgetCaches();
    return erased;
}
