#include "records/HistoryStore.h"

#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/BlogArchive.h"
#include "records/HistoryThinning.h"
#include "records/Statement.h"
#include "records/StoreError.h"
#include "records/VersionCodec.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace {

const char* const schema[] = {
    // A text is stored once per article; most are deflated against the text they were edited
    // from ("base"), a few are whole snapshots (no base), so "depth" stays small.
    R"(CREATE TABLE IF NOT EXISTS "content" ("id" INTEGER PRIMARY KEY, "article" BLOB NOT NULL, "hash" BLOB NOT NULL, "base" INTEGER, "depth" INTEGER NOT NULL, "size" INTEGER NOT NULL, "data" BLOB NOT NULL))",
    R"(CREATE INDEX IF NOT EXISTS "content_by_article" ON "content" ("article", "hash"))",
    R"(CREATE TABLE IF NOT EXISTS "version" ("id" INTEGER PRIMARY KEY, "article" BLOB NOT NULL, "savedat" REAL NOT NULL, "title" TEXT NOT NULL, "author" TEXT NOT NULL, "publisheddate" REAL NOT NULL, "words" INTEGER NOT NULL, "added" INTEGER NOT NULL, "removed" INTEGER NOT NULL, "content" INTEGER NOT NULL))",
    R"(CREATE INDEX IF NOT EXISTS "version_by_article" ON "version" ("article"))",
    R"(CREATE TABLE IF NOT EXISTS "trash" ("id" INTEGER PRIMARY KEY, "kind" TEXT NOT NULL, "uuid" BLOB NOT NULL, "bloguuid" BLOB NOT NULL, "label" TEXT NOT NULL, "deletedat" REAL NOT NULL, "articles" TEXT NOT NULL, "size" INTEGER NOT NULL, "data" BLOB NOT NULL))",
};

QByteArray hashOf(const QByteArray& text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256);
}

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

// Characters added and removed between two texts: the fewest insertions and deletions that
// turn one into the other (Myers' greedy search over the part between their common start and
// end), so two small edits far apart count as small. A search that would cost too much (a
// rewrite of a long text) settles for everything between the common start and end.
std::pair<int, int> changeSize(const QString& before, const QString& after)
{
    const qsizetype limit = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < limit && before.at(prefix) == after.at(prefix)) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < limit - prefix &&
           before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix)) {
        ++suffix;
    }
    const QStringView a = QStringView(before).mid(prefix, before.size() - prefix - suffix);
    const QStringView b = QStringView(after).mid(prefix, after.size() - prefix - suffix);
    const auto n = static_cast<long long>(a.size());
    const auto m = static_cast<long long>(b.size());
    const auto counts = [&](long long edits) {
        return std::pair<int, int>(static_cast<int>((edits + m - n) / 2), static_cast<int>((edits - m + n) / 2));
    };
    if (n == 0 || m == 0) {
        return counts(n + m);
    }
    // About ten million steps at most: (n + m) steps for each edit searched.
    const long long maxEdits = std::min(n + m, std::max(64LL, 10'000'000LL / (n + m)));
    std::vector<long long> furthest(static_cast<size_t>(2 * maxEdits + 3), 0);
    const long long offset = maxEdits + 1;
    for (long long d = 0; d <= maxEdits; ++d) {
        for (long long k = -d; k <= d; k += 2) {
            long long x = (k == -d || (k != d && furthest[offset + k - 1] < furthest[offset + k + 1]))
                              ? furthest[offset + k + 1]
                              : furthest[offset + k - 1] + 1;
            long long y = x - k;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
            }
            furthest[offset + k] = x;
            if (x >= n && y >= m) {
                return counts(d);
            }
        }
    }
    return counts(n + m);
}

const QString kindArticle = QStringLiteral("article");
const QString kindBlog = QStringLiteral("blog");

} // namespace

HistoryStore::HistoryStore(const QString& folder) : m_folder(folder)
{
    open();
}

HistoryStore::~HistoryStore()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopping = true;
        m_queueChanged.notify_all();
    }
    if (m_writer.joinable()) {
        m_writer.join(); // keeps what is still queued first
    }
    sqlite3_close_v2(m_db);
}

QString HistoryStore::path() const
{
    return m_folder + QLatin1Char('/') + QLatin1String(fileName);
}

bool HistoryStore::isAvailable() const
{
    waitForPending();
    QMutexLocker lock(&m_mutex);
    return m_db != nullptr;
}

void HistoryStore::open()
{
    const QString file = path();
    const auto off = [&](const QString& reason) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        debugLog(QStringLiteral("History is off: ") + file + QStringLiteral(": ") + reason +
                 QStringLiteral(" (the file is left as it is; history and trash come back once it "
                                "is repaired or moved away)"));
    };
    if (!QDir().mkpath(m_folder)) {
        off(QStringLiteral("could not create the folder"));
        return;
    }
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        off(m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("cannot open"));
        return;
    }
    sqlite3_busy_timeout(m_db, 5000);
    try {
        // Write-ahead logging: a commit needs no sync of the database file, and a process
        // killed mid-write leaves the last committed state.
        {
            Statement mode(m_db, "PRAGMA journal_mode = WAL");
            mode.step();
        }
        execute(m_db, "PRAGMA synchronous = NORMAL");
        {
            Statement check(m_db, "PRAGMA quick_check");
            if (!check.step() || check.textAt(0) != QLatin1String("ok")) {
                throw StoreError(QStringLiteral("the file is damaged"));
            }
        }
        transaction([this] {
            for (const char* statement : schema) {
                execute(m_db, statement);
            }
        });
    } catch (const std::exception& e) {
        off(printedError(e));
        return;
    }
    debugLog(QStringLiteral("History opened: ") + file);
}

void HistoryStore::transaction(const std::function<void()>& work)
{
    if (m_db == nullptr) {
        throw StoreError(QStringLiteral("history is off"));
    }
    execute(m_db, "BEGIN IMMEDIATE");
    try {
        work();
        execute(m_db, "COMMIT");
    } catch (...) {
        m_lastErrorCode = sqlite3_errcode(m_db);
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void HistoryStore::noteFailure(const QString& what, const std::exception& e)
{
    debugLog(QStringLiteral("History: ") + what + QStringLiteral(": ") + printedError(e));
    m_latest.clear();
    if (m_db && (m_lastErrorCode == SQLITE_CORRUPT || m_lastErrorCode == SQLITE_NOTADB)) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        debugLog(QStringLiteral("History is off: ") + path() +
                 QStringLiteral(": the file is damaged (the file is left as it is; history and "
                                "trash come back once it is repaired or moved away)"));
    }
    m_lastErrorCode = 0;
}

HistoryStore::Latest& HistoryStore::latestOf(const Uuid& article)
{
    auto found = m_latest.find(article);
    if (found != m_latest.end()) {
        return *found;
    }
    Latest latest;
    Statement select(
        m_db,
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
    if (latest.known) {
        latest.text = QString::fromUtf8(contentText(latest.contentId));
    }
    return *m_latest.insert(article, latest);
}

QByteArray HistoryStore::contentText(qint64 contentId)
{
    struct Link
    {
        qsizetype size;
        QByteArray data;
    };
    QList<Link> chain;
    Statement select(m_db, R"(SELECT "base", "size", "data" FROM "content" WHERE "id" = ?1)");
    std::optional<qint64> next = contentId;
    while (next) {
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

void HistoryStore::recordArticle(const Article& article, DateTime at)
{
    Pending version{article.uuid, article.title, article.author, article.markdowntext,
                    article.publisheddate, at};
    std::unique_lock<std::mutex> lock(m_queueMutex);
    if (!m_writer.joinable()) {
        m_writer = std::thread([this] { writeQueued(); });
    }
    // A burst of saves (an import) waits rather than holding every text twice.
    constexpr size_t maxPending = 256;
    m_queueChanged.wait(lock, [this] { return m_pending.size() < maxPending; });
    m_pending.push_back(std::move(version));
    m_queueChanged.notify_all();
}

void HistoryStore::writeQueued()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    for (;;) {
        m_queueChanged.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
        if (m_pending.empty()) {
            return; // stopping, with nothing left to keep
        }
        const Pending next = std::move(m_pending.front());
        m_pending.pop_front();
        m_writing = true;
        lock.unlock();
        keepVersion(next);
        lock.lock();
        m_writing = false;
        m_queueChanged.notify_all();
    }
}

void HistoryStore::waitForPending() const
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_queueChanged.wait(lock, [this] { return m_pending.empty() && !m_writing; });
}

void HistoryStore::keepVersion(const Pending& article)
{
    const DateTime at = article.at;
    QMutexLocker lock(&m_mutex);
    if (m_db == nullptr) {
        return;
    }
    try {
        const QByteArray text = article.markdowntext.toUtf8();
        const QByteArray hash = hashOf(text);
        const double date = article.publisheddate.unixSeconds();
        Latest latest = latestOf(article.uuid);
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
        transaction([&] {
            if (latest.known && latest.hash == hash) {
                next.contentId = latest.contentId;
                next.depth = latest.depth;
            } else {
                // The same text kept earlier (a restored version, an undone edit) is shared.
                Statement same(
                    m_db,
                    R"(SELECT "id", "depth" FROM "content" WHERE "article" = ?1 AND "hash" = ?2 LIMIT 1)");
                same.bind(1, article.uuid);
                same.bindBytes(2, hash);
                if (same.step()) {
                    next.contentId = same.int64At(0);
                    next.depth = static_cast<int>(same.int64At(1));
                } else {
                    const bool delta = latest.known && latest.depth + 1 < snapshotInterval;
                    const QByteArray base = delta ? latest.text.toUtf8() : QByteArray();
                    const QByteArray data = VersionCodec::compress(text, base);
                    Statement insert(
                        m_db,
                        R"(INSERT INTO "content" ("article", "hash", "base", "depth", "size", "data") VALUES (?1, ?2, ?3, ?4, ?5, ?6))");
                    insert.bind(1, article.uuid);
                    insert.bindBytes(2, hash);
                    if (delta) {
                        insert.bindRowId(3, latest.contentId);
                    }
                    next.depth = delta ? latest.depth + 1 : 0;
                    insert.bindRowId(4, next.depth);
                    insert.bindRowId(5, text.size());
                    insert.bindBytes(6, data);
                    insert.run();
                    next.contentId = sqlite3_last_insert_rowid(m_db);
                }
            }
            const auto [added, removed] =
                latest.known ? changeSize(latest.text, article.markdowntext)
                             : std::pair<int, int>(static_cast<int>(article.markdowntext.size()), 0);
            Statement insert(
                m_db,
                R"(INSERT INTO "version" ("article", "savedat", "title", "author", "publisheddate", "words", "added", "removed", "content") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9))");
            insert.bind(1, article.uuid);
            insert.bindDouble(2, at.unixSeconds());
            insert.bind(3, article.title);
            insert.bind(4, article.author);
            insert.bindDouble(5, date);
            insert.bindRowId(6, wordCount(article.markdowntext));
            insert.bindRowId(7, added);
            insert.bindRowId(8, removed);
            insert.bindRowId(9, next.contentId);
            insert.run();
        });
        m_latest.insert(article.uuid, next);
    } catch (const std::exception& e) {
        noteFailure(QStringLiteral("could not keep a version of ") + article.title, e);
    }
}

QList<HistoryStore::Version> HistoryStore::versions(const Uuid& article)
{
    waitForPending();
    QMutexLocker lock(&m_mutex);
    QList<Version> result;
    transaction([&] {
        Statement select(
            m_db,
            R"(SELECT "id", "savedat", "title", "author", "publisheddate", "words", "added", "removed" FROM "version" WHERE "article" = ?1 ORDER BY "id" DESC)");
        select.bind(1, article);
        while (select.step()) {
            Version version;
            version.id = select.int64At(0);
            version.savedAt = DateTime::fromUnixSeconds(select.doubleAt(1));
            version.title = select.textAt(2);
            version.author = select.textAt(3);
            version.publisheddate = DateTime::fromUnixSeconds(select.doubleAt(4));
            version.words = static_cast<int>(select.int64At(5));
            version.added = static_cast<int>(select.int64At(6));
            version.removed = static_cast<int>(select.int64At(7));
            result.append(version);
        }
    });
    return result;
}

QString HistoryStore::versionText(qint64 versionId)
{
    waitForPending();
    QMutexLocker lock(&m_mutex);
    QByteArray text;
    transaction([&] {
        Statement select(m_db, R"(SELECT "content" FROM "version" WHERE "id" = ?1)");
        select.bindRowId(1, versionId);
        if (!select.step()) {
            throw StoreError(QStringLiteral("no such version"));
        }
        text = contentText(select.int64At(0));
    });
    return QString::fromUtf8(text);
}

void HistoryStore::thinArticle(const Uuid& article, double now)
{
    QList<HistoryThinning::Entry> entries;
    {
        Statement select(m_db, R"(SELECT "id", "savedat" FROM "version" WHERE "article" = ?1)");
        select.bind(1, article);
        while (select.step()) {
            entries.append({select.int64At(0), select.doubleAt(1)});
        }
    }
    const QSet<qint64> kept = HistoryThinning::keep(entries, now);
    if (kept.size() == entries.size()) {
        return;
    }
    Statement remove(m_db, R"(DELETE FROM "version" WHERE "id" = ?1)");
    for (const HistoryThinning::Entry& entry : std::as_const(entries)) {
        if (!kept.contains(entry.id)) {
            remove.reset();
            remove.bindRowId(1, entry.id);
            remove.run();
        }
    }
    // Texts no kept version needs, directly or as the base of one, go too.
    Statement collect(
        m_db,
        R"(WITH RECURSIVE "needed"("id") AS (SELECT "content" FROM "version" WHERE "article" = ?1 UNION SELECT c."base" FROM "content" c JOIN "needed" n ON c."id" = n."id" WHERE c."base" IS NOT NULL) DELETE FROM "content" WHERE "article" = ?1 AND "id" NOT IN "needed")");
    collect.bind(1, article);
    collect.run();
}

void HistoryStore::thin(DateTime now)
{
    waitForPending();
    QMutexLocker lock(&m_mutex);
    if (m_db == nullptr) {
        return;
    }
    try {
        transaction([&] {
            QList<Uuid> articles;
            {
                Statement select(m_db, R"(SELECT DISTINCT "article" FROM "version")");
                while (select.step()) {
                    articles.append(select.uuidAt(0));
                }
            }
            for (const Uuid& article : std::as_const(articles)) {
                thinArticle(article, now.unixSeconds());
            }
        });
    } catch (const std::exception& e) {
        noteFailure(QStringLiteral("could not thin the history"), e);
    }
}

bool HistoryStore::putInTrash(TrashItem::Kind kind, const Blog& records, const Uuid& uuid,
                              const Uuid& bloguuid, const QString& label, DateTime at)
{
    waitForPending();
    QMutexLocker lock(&m_mutex);
    if (m_db == nullptr) {
        debugLog(QStringLiteral("Trash: history is off, ") + label + QStringLiteral(" is not kept"));
        return false;
    }
    try {
        QStringList articleIds;
        for (const ArticlePtr& article : records.articles) {
            articleIds.append(article->uuid.text());
        }
        const QByteArray archive = BlogArchive::encode(records);
        const QByteArray data = VersionCodec::compress(archive);
        transaction([&] {
            Statement insert(
                m_db,
                R"(INSERT INTO "trash" ("kind", "uuid", "bloguuid", "label", "deletedat", "articles", "size", "data") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8))");
            insert.bind(1, kind == TrashItem::Kind::Article ? kindArticle : kindBlog);
            insert.bind(2, uuid);
            insert.bind(3, bloguuid);
            insert.bind(4, label);
            insert.bindDouble(5, at.unixSeconds());
            insert.bind(6, articleIds.join(QLatin1Char(' ')));
            insert.bindRowId(7, archive.size());
            insert.bindBytes(8, data);
            insert.run();
        });
    } catch (const std::exception& e) {
        noteFailure(QStringLiteral("could not put ") + label + QStringLiteral(" into the trash"), e);
        return false;
    }
    debugLog(QStringLiteral("Moved to the trash: ") + label);
    return true;
}

bool HistoryStore::trashArticle(const Article& article, DateTime at)
{
    Blog holder;
    holder.uuid = article.bloguuid;
    if (const BlogPtr owner = article.owner()) {
        holder.nickname = owner->nickname;
    }
    holder.articles.append(std::make_shared<Article>(article));
    return putInTrash(TrashItem::Kind::Article, holder, article.uuid, article.bloguuid,
                      article.title, at);
}

bool HistoryStore::trashBlog(const Blog& blog, DateTime at)
{
    return putInTrash(TrashItem::Kind::Blog, blog, blog.uuid, blog.uuid, blog.nickname, at);
}

QList<HistoryStore::TrashItem> HistoryStore::trashItems()
{
    waitForPending();
    QMutexLocker lock(&m_mutex);
    QList<TrashItem> items;
    transaction([&] {
        Statement select(
            m_db,
            R"(SELECT "id", "kind", "uuid", "bloguuid", "label", "deletedat" FROM "trash" ORDER BY "deletedat" DESC, "id" DESC)");
        while (select.step()) {
            TrashItem item;
            item.id = select.int64At(0);
            item.kind = select.textAt(1) == kindBlog ? TrashItem::Kind::Blog : TrashItem::Kind::Article;
            item.uuid = select.uuidAt(2);
            item.bloguuid = select.uuidAt(3);
            item.label = select.textAt(4);
            item.deletedAt = DateTime::fromUnixSeconds(select.doubleAt(5));
            items.append(item);
        }
    });
    return items;
}

BlogPtr HistoryStore::trashedRecords(qint64 itemId)
{
    waitForPending();
    QMutexLocker lock(&m_mutex);
    QByteArray archive;
    transaction([&] {
        Statement select(m_db, R"(SELECT "size", "data" FROM "trash" WHERE "id" = ?1)");
        select.bindRowId(1, itemId);
        if (!select.step()) {
            throw StoreError(QStringLiteral("the item is no longer in the trash"));
        }
        archive = VersionCodec::decompress(select.bytesAt(1),
                                           static_cast<qsizetype>(select.int64At(0)));
    });
    return BlogArchive::decode(std::move(archive), BlogArchive::Identities::Kept);
}

void HistoryStore::takeFromTrash(qint64 itemId)
{
    waitForPending();
    QMutexLocker lock(&m_mutex);
    transaction([&] {
        Statement remove(m_db, R"(DELETE FROM "trash" WHERE "id" = ?1)");
        remove.bindRowId(1, itemId);
        remove.run();
    });
}

int HistoryStore::eraseTrash(const QString& where, double before)
{
    waitForPending();
    QMutexLocker lock(&m_mutex);
    int erased = 0;
    transaction([&] {
        QList<qint64> items;
        QSet<QString> articles;
        {
            const QByteArray sql =
                (QStringLiteral(R"(SELECT "id", "articles" FROM "trash" WHERE )") + where).toUtf8();
            Statement select(m_db, sql.constData());
            if (where.contains(QLatin1String("?1"))) {
                select.bindDouble(1, before);
            }
            while (select.step()) {
                items.append(select.int64At(0));
                for (const QString& id :
                     select.textAt(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                    articles.insert(id);
                }
            }
        }
        // An article deleted twice (restored in between) may sit in the trash again later;
        // its history goes only with its last trash item.
        QSet<QString> stillTrashed;
        {
            const QByteArray sql = (QStringLiteral(R"(SELECT "articles" FROM "trash" WHERE NOT ()") +
                                    where + QStringLiteral(")"))
                                       .toUtf8();
            Statement select(m_db, sql.constData());
            if (where.contains(QLatin1String("?1"))) {
                select.bindDouble(1, before);
            }
            while (select.step()) {
                for (const QString& id :
                     select.textAt(0).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                    stillTrashed.insert(id);
                }
            }
        }
        Statement versions(m_db, R"(DELETE FROM "version" WHERE "article" = ?1)");
        Statement contents(m_db, R"(DELETE FROM "content" WHERE "article" = ?1)");
        for (const QString& text : std::as_const(articles)) {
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
        Statement remove(m_db, R"(DELETE FROM "trash" WHERE "id" = ?1)");
        for (const qint64 item : std::as_const(items)) {
            remove.reset();
            remove.bindRowId(1, item);
            remove.run();
            ++erased;
        }
    });
    m_latest.clear();
    return erased;
}

int HistoryStore::emptyTrash()
{
    return eraseTrash(QStringLiteral("1"), 0);
}

int HistoryStore::eraseTrashOlderThan(DateTime before)
{
    return eraseTrash(QStringLiteral(R"("deletedat" < ?1)"), before.unixSeconds());
}
