// Earlier versions of articles in the history file: keeping, reading and thinning them.
#include "records/VersionStore.h"

#include "records/HistoryFile.h"
#include "records/HistoryThinning.h"
#include "records/SqliteConnection.h"
#include "records/StoreError.h"
#include "records/TextDiff.h"
#include "records/VersionCodec.h"

#include <QCryptographicHash>
#include <QMutexLocker>
#include <QSet>

#include <sqlite3.h>

#include <optional>

namespace {

// The SHA-256 of the UTF-8 text stands for the text. keep compares it with the newest version's
// hash, and storeContent looks it up among the article's stored contents.
QByteArray hashOf(const QByteArray& text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256);
}

// Counts runs of non-space characters. For example, "  two words\n" gives 2, and an empty or
// all-space text gives 0.
int wordCount(const QString& text)
{
    int words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord) {
            ++words;
        }
        inWord = !space;
    }
    return words;
}

} // namespace

// Returns a reference into m_latest, filled from the article's newest version row on first use. A
// change in the file's generation empties the cache first, so entries from an earlier file are
// never used. An article with no versions is cached with known false.
VersionStore::Latest& VersionStore::latestOf(const Uuid& article)
{
    if (m_generation != m_file.generation()) {
        m_latest.clear();
        m_generation = m_file.generation();
    }
    auto found = m_latest.find(article);
    if (found != m_latest.end()) {
        return *found;
    }
    Latest latest;
    Statement select(
        m_file.db(),
        R"(SELECT v."content", c."depth", c."hash", v."title", v."author", v."publisheddate" FROM "version" v JOIN "content" c ON c."id" = v."content" WHERE v."article" = ?1 ORDER BY v."id" DESC LIMIT 1)");
    select.bind(1, article);
    if (select.step()) {
        latest.known = true;
        latest.contentId = select.int64At(0);
        latest.depth = static_cast<int>(select.int64At(1));
        latest.hash = select.bytesAt(2);
        latest.title = select.textAt(3);
        latest.author = select.textAt(4);
        latest.publisheddate = select.doubleAt(5);
    }
    // The text is rebuilt through the content chain only when a version exists.
    if (latest.known) {
        latest.text = QString::fromUtf8(contentText(latest.contentId));
    }
    return *m_latest.insert(article, latest);
}

// Walks the base links from the wanted content back to a snapshot, then inflates forward, giving
// each link the text before it as its dictionary. For example, at depth 2 the snapshot inflates
// with no dictionary, depth 1 inflates with the snapshot's text, and depth 2 inflates with depth
// 1's text.
QByteArray VersionStore::contentText(qint64 contentId)
{
    struct Link
    {
        qsizetype size;
        QByteArray data;
    };
    QList<Link> chain;
    Statement select(m_file.db(), R"(SELECT "base", "size", "data" FROM "content" WHERE "id" = ?1)");
    std::optional<qint64> next = contentId;
    while (next) {
        // storeContent never writes a depth above 31, so a walk longer than 128 links is taken as
        // links that never reach a snapshot.
        if (chain.size() > snapshotInterval * 4) {
            throw StoreError(QStringLiteral("version data: the chain of versions does not end"));
        }
        select.reset();
        select.bindRowId(1, *next);
        if (!select.step()) {
            throw StoreError(QStringLiteral("version data: a version's text is missing"));
        }
        chain.prepend({static_cast<qsizetype>(select.int64At(1)), select.bytesAt(2)});
        next = select.isNullAt(0) ? std::nullopt : std::optional<qint64>(select.int64At(0));
    }
    QByteArray text;
    for (const Link& link : std::as_const(chain)) {
        text = VersionCodec::decompress(link.data, link.size, text);
    }
    return text;
}

// Does nothing when the file is off. A save that matches the newest version in text hash, title,
// author and publish date adds nothing. Content and version rows are written in one transaction,
// and the cache is updated only after it commits.
void VersionStore::keep(const Pending& article)
{
    QMutexLocker lock(&m_file.mutex());
    if (!m_file.isOpen()) {
        return;
    }
    try {
        const QByteArray text = article.markdowntext.toUtf8();
        const QByteArray hash = hashOf(text);
        const double date = article.publisheddate.unixSeconds();
        // This is a copy, because the reference latestOf returns can be invalidated by the insert
        // into m_latest further down.
        const Latest latest = latestOf(article.uuid);
        if (latest.known && latest.hash == hash && latest.title == article.title &&
            latest.author == article.author && latest.publisheddate == date) {
            return;
        }
        Latest next;
        next.known = true;
        next.hash = hash;
        next.text = article.markdowntext;
        next.title = article.title;
        next.author = article.author;
        next.publisheddate = date;
        m_file.transaction([&] {
            storeContent(article, text, latest, next);
            insertVersion(article, latest, next);
        });
        m_latest.insert(article.uuid, next);
    } catch (const std::exception& e) {
        m_file.noteFailure(QStringLiteral("could not keep a version of ") + article.title, e);
    }
}

// Three cases, tried in order. The same text as the newest version reuses its content row. A text
// this article kept earlier reuses that row and its depth. Otherwise a new row is written: a delta
// on the newest version's text when the depth allows, else a snapshot.
void VersionStore::storeContent(const Pending& article, const QByteArray& text, const Latest& latest,
                                Latest& next)
{
    if (latest.known && latest.hash == next.hash) {
        next.contentId = latest.contentId;
        next.depth = latest.depth;
        return;
    }
    // The same text kept earlier (a restored version, an undone edit) is shared.
    Statement same(m_file.db(),
                   R"(SELECT "id", "depth" FROM "content" WHERE "article" = ?1 AND "hash" = ?2 LIMIT 1)");
    same.bind(1, article.uuid);
    same.bindBytes(2, next.hash);
    if (same.step()) {
        next.contentId = same.int64At(0);
        next.depth = static_cast<int>(same.int64At(1));
        return;
    }
    // With snapshotInterval at 32, depths run from 0 to 31. A newest version at depth 30 gives a
    // delta at depth 31; one at depth 31 gives a new snapshot at depth 0. A first version is
    // always a snapshot.
    const bool delta = latest.known && latest.depth + 1 < snapshotInterval;
    const QByteArray base = delta ? latest.text.toUtf8() : QByteArray();
    const QByteArray data = VersionCodec::compress(text, base);
    Statement insert(
        m_file.db(),
        R"(INSERT INTO "content" ("article", "hash", "base", "depth", "size", "data") VALUES (?1, ?2, ?3, ?4, ?5, ?6))");
    insert.bind(1, article.uuid);
    insert.bindBytes(2, next.hash);
    // For a snapshot, base stays NULL, which is what ends the walk in contentText.
    if (delta) {
        insert.bindRowId(3, latest.contentId);
    }
    next.depth = delta ? latest.depth + 1 : 0;
    insert.bindRowId(4, next.depth);
    insert.bindRowId(5, text.size());
    insert.bindBytes(6, data);
    insert.run();
    next.contentId = sqlite3_last_insert_rowid(m_file.db());
}

// The change size is measured against the newest kept text with TextDiff::changeSize. For a first
// version, every QString character of the text counts as added and none as removed.
void VersionStore::insertVersion(const Pending& article, const Latest& latest, const Latest& next)
{
    const auto [added, removed] =
        latest.known ? TextDiff::changeSize(latest.text, article.markdowntext)
                     : std::pair<int, int>(static_cast<int>(article.markdowntext.size()), 0);
    Statement insert(
        m_file.db(),
        R"(INSERT INTO "version" ("article", "savedat", "title", "author", "publisheddate", "words", "added", "removed", "content") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9))");
    insert.bind(1, article.uuid);
    insert.bindDouble(2, article.at.unixSeconds());
    insert.bind(3, article.title);
    insert.bind(4, article.author);
    // The same seconds value keep compared is stored here, so the next keep's equality test
    // matches it exactly.
    insert.bindDouble(5, next.publisheddate);
    insert.bindRowId(6, wordCount(article.markdowntext));
    insert.bindRowId(7, added);
    insert.bindRowId(8, removed);
    insert.bindRowId(9, next.contentId);
    insert.run();
}

// Only metadata is read, with the newest version first by id, and no text is inflated.
QList<VersionStore::Version> VersionStore::versions(const Uuid& article)
{
    QMutexLocker lock(&m_file.mutex());
    QList<Version> result;
    m_file.transaction([&] {
        Statement select(
            m_file.db(),
            R"(SELECT "id", "savedat", "title", "author", "publisheddate", "words", "added", "removed" FROM "version" WHERE "article" = ?1 ORDER BY "id" DESC)");
        select.bind(1, article);
        result = readRows(select, [](const Statement& row) {
            Version version;
            version.id = row.int64At(0);
            version.savedAt = DateTime::fromUnixSeconds(row.doubleAt(1));
            version.title = row.textAt(2);
            version.author = row.textAt(3);
            version.publisheddate = DateTime::fromUnixSeconds(row.doubleAt(4));
            version.words = static_cast<int>(row.int64At(5));
            version.added = static_cast<int>(row.int64At(6));
            version.removed = static_cast<int>(row.int64At(7));
            return version;
        });
    }, HistoryFile::Access::Read);
    return result;
}

// Throws StoreError for an unknown id; otherwise the text is rebuilt through contentText inside a
// read transaction.
QString VersionStore::versionText(qint64 versionId)
{
    QMutexLocker lock(&m_file.mutex());
    QByteArray text;
    m_file.transaction([&] {
        Statement select(m_file.db(), R"(SELECT "content" FROM "version" WHERE "id" = ?1)");
        select.bindRowId(1, versionId);
        if (!select.step()) {
            throw StoreError(QStringLiteral("no such version"));
        }
        text = contentText(select.int64At(0));
    }, HistoryFile::Access::Read);
    return QString::fromUtf8(text);
}

// Deletes the version rows that HistoryThinning::keep leaves out, then removes any of the
// article's contents that no remaining version reaches. It returns early when nothing is dropped,
// which spares the recursive query.
void VersionStore::thinArticle(const Uuid& article, double now)
{
    Statement select(m_file.db(), R"(SELECT "id", "savedat" FROM "version" WHERE "article" = ?1)");
    select.bind(1, article);
    const QList<HistoryThinning::Entry> entries = readRows(select, [](const Statement& row) {
        return HistoryThinning::Entry{row.int64At(0), row.doubleAt(1)};
    });
    const QSet<qint64> kept = HistoryThinning::keep(entries, now);
    if (kept.size() == entries.size()) {
        return;
    }
    Statement remove(m_file.db(), R"(DELETE FROM "version" WHERE "id" = ?1)");
    for (const HistoryThinning::Entry& entry : entries) {
        if (!kept.contains(entry.id)) {
            remove.reset();
            remove.bindRowId(1, entry.id);
            remove.run();
        }
    }
    // Texts no kept version needs, directly or as the base of one, go too.
    Statement collect(
        m_file.db(),
        R"(WITH RECURSIVE "needed"("id") AS (SELECT "content" FROM "version" WHERE "article" = ?1 UNION SELECT c."base" FROM "content" c JOIN "needed" n ON c."id" = n."id" WHERE c."base" IS NOT NULL) DELETE FROM "content" WHERE "article" = ?1 AND "id" NOT IN "needed")");
    // The needed set starts from the remaining versions' contents and follows base links down to
    // their snapshots. For example, if versions use contents 5 and 7, 7's base is 6 and 6's base
    // is 5, then 6 stays even though no version points at it.
    collect.bind(1, article);
    collect.run();
}

// Every article that has versions is thinned inside one transaction. A failure is noted on the
// history file rather than thrown.
void VersionStore::thin(DateTime now)
{
    QMutexLocker lock(&m_file.mutex());
    if (!m_file.isOpen()) {
        return;
    }
    try {
        m_file.transaction([&] {
            const QList<Uuid> articles = [this] {
                Statement select(m_file.db(), R"(SELECT DISTINCT "article" FROM "version")");
                return readRows(select, [](const Statement& row) { return row.uuidAt(0); });
            }();
            for (const Uuid& article : articles) {
                thinArticle(article, now.unixSeconds());
            }
        }, HistoryFile::Access::Read); // writes only when something is old enough to go
    } catch (const std::exception& e) {
        m_file.noteFailure(QStringLiteral("could not thin the history"), e);
    }
}
