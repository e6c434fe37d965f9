// The store: blogs, articles, images and support files in one SQLite file, one operation per transaction.
#include "records/SqliteDB.h"

#include "platform/DebugLog.h"
#include "platform/Paths.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"
#include "records/LegacyUpgrade.h"
#include "records/SqliteConnection.h"
#include "records/Statement.h"
#include "records/StoreError.h"
#include "records/StoredImages.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>

#include <sqlite3.h>

namespace {

// Every table is created with IF NOT EXISTS, so running these statements on each open leaves an
// existing store and its rows as they are.
const char* const createImage =
    R"(CREATE TABLE IF NOT EXISTS "image" ("uuid" TEXT PRIMARY KEY, "articleuuid" TEXT NOT NULL, "name" TEXT NOT NULL, "imagedata" BLOB))";
// The key is (bloguuid, filename), so a blog holds at most one file per name; upsertFile and
// removeFile therefore match on these two columns and not on "uuid".
const char* const createFile =
    R"(CREATE TABLE IF NOT EXISTS "file" ("uuid" TEXT NOT NULL, "bloguuid" TEXT NOT NULL, "filename" TEXT NOT NULL, "filetext" BLOB, PRIMARY KEY ("bloguuid", "filename")))";
const char* const createArticle =
    R"(CREATE TABLE IF NOT EXISTS "article" ("uuid" TEXT PRIMARY KEY, "title" TEXT NOT NULL, "author" TEXT NOT NULL, "bloguuid" TEXT NOT NULL, "publisheddate" DATETIME, "published" BOOLEAN, "markdowntext" BLOB))";
const char* const createBlog =
    R"(CREATE TABLE IF NOT EXISTS "blog" ("uuid" TEXT PRIMARY KEY, "nickname" TEXT NOT NULL, "title" TEXT NOT NULL, "subtitle" TEXT NOT NULL, "author" TEXT NOT NULL, "address" TEXT NOT NULL, "hostname" TEXT NOT NULL, "remoteroot" TEXT NOT NULL, "loginname" TEXT NOT NULL, "publickeypath" TEXT NOT NULL, "privatekeypath" TEXT NOT NULL))";

// Identifiers are written as 16-byte BLOBs, but rows holding the text form (either case)
// must stay reachable, so keys are matched in all three forms.
const char* const keyMatch = R"(("uuid" = ?1 OR "uuid" = ?2 OR "uuid" = ?3))";

// Fills ?1 to ?3 of keyMatch: the identifier as the statement binds it, its text form, and that
// text in lower case. A row whose key was stored as lower-case text is still found.
void bindKey(Statement& statement, const Uuid& id)
{
    statement.bind(1, id);
    statement.bind(2, id.text());
    statement.bind(3, id.text().toLower());
}

// Joins up to three UTF-8 fragments; it is mostly used to append keyMatch to the start of a
// statement.
QString sql(const char* a, const char* b = "", const char* c = "")
{
    return QString::fromUtf8(a) + QString::fromUtf8(b) + QString::fromUtf8(c);
}

// Runs UPDATE (keyed) and, when it touched no row, INSERT: "save" in the store's terms.
template <typename Bind>
void upsert(sqlite3* db, const QString& update, const QString& insert, Bind bindValues)
{
    // Both statements receive the same bindings, so their parameter numbers must agree. The UPDATE
    // also rewrites "uuid" from ?1, which puts a row found by its text form back into the form
    // bound for ?1.
    const QByteArray updateSql = update.toUtf8();
    Statement change(db, updateSql.constData());
    bindValues(change);
    change.run();
    // sqlite3_changes counts the rows changed by the most recent statement on this connection, so
    // zero means the UPDATE matched nothing and the row has to be inserted.
    if (sqlite3_changes(db) > 0) {
        return;
    }
    const QByteArray insertSql = insert.toUtf8();
    Statement add(db, insertSql.constData());
    bindValues(add);
    add.run();
}

// Columns are looked up by name, so the order of columns in the table does not matter. A value
// that cannot be decoded makes loadBlogRecords skip this one row.
BlogPtr blogFromRow(Statement& row)
{
    auto blog = std::make_shared<Blog>();
    blog->uuid = row.uuidAt(row.column("uuid"));
    blog->nickname = row.textAt(row.column("nickname"));
    blog->title = row.textAt(row.column("title"));
    blog->subtitle = row.textAt(row.column("subtitle"));
    blog->author = row.textAt(row.column("author"));
    blog->address = row.textAt(row.column("address"));
    blog->hostname = row.textAt(row.column("hostname"));
    blog->remoteroot = row.textAt(row.column("remoteroot"));
    blog->loginname = row.textAt(row.column("loginname"));
    blog->publickeypath = row.textAt(row.column("publickeypath"));
    blog->privatekeypath = row.textAt(row.column("privatekeypath"));
    return blog;
}

// Resolves each column's index once, so decoding many rows costs no name lookup per value.
struct ArticleColumns
{
    explicit ArticleColumns(const Statement& s)
        : uuid(s.column("uuid")), title(s.column("title")), author(s.column("author")),
          bloguuid(s.column("bloguuid")), markdowntext(s.column("markdowntext")),
          publisheddate(s.column("publisheddate")), published(s.column("published"))
    {
    }
    int uuid, title, author, bloguuid, markdowntext, publisheddate, published;
};

ArticlePtr articleFromRow(const Statement& row, const ArticleColumns& c)
{
    // Read first because the flag is used twice: for the record itself and to set needsPublishing.
    const bool published = row.boolAt(c.published);
    auto article = std::make_shared<Article>(row.uuidAt(c.uuid), row.textAt(c.title),
                                             row.textAt(c.author), row.uuidAt(c.bloguuid),
                                             row.textAt(c.markdowntext), row.dateAt(c.publisheddate),
                                             published);
    // Each published article loaded from the store starts out marked as needing publishing.
    article->changed.needsPublishing = published;
    return article;
}

// Decoding failures only: the row was fetched, its values are not what a record needs.
void logSkippedRow(const char* table, qint64 rowId, const StoreError& e)
{
    // The message names the table and the row id. Example: "Skipped unreadable article row 42: "
    // followed by the error's description.
    debugLog(QStringLiteral("Skipped unreadable ") + QLatin1String(table) + QStringLiteral(" row ") +
             QString::number(rowId) + QStringLiteral(": ") + e.description());
}

} // namespace

const QStringList& SqliteDB::schema()
{
    // The same four statements, in the same order, that openStore runs inside its first
    // transaction.
    static const QStringList statements = {QString::fromUtf8(createImage), QString::fromUtf8(createFile),
                                           QString::fromUtf8(createArticle),
                                           QString::fromUtf8(createBlog)};
    return statements;
}

// StoredImages holds a reference to this store. A failure while opening is only logged and leaves
// db() null, so every later transaction throws "not open".
SqliteDB::SqliteDB() : m_folder(Paths::appSupportFolder()), m_storedImages(std::make_shared<StoredImages>(*this))
{
    openStore();
}

SqliteDB::SqliteDB(const QString& folder) : m_folder(folder), m_storedImages(std::make_shared<StoredImages>(*this))
{
    openStore();
}

SqliteDB::~SqliteDB()
{
    // Image records may outlive the store; from now on their reads fail instead.
    m_storedImages->close();
}

QString SqliteDB::databasePath() const
{
    // Example: the folder "/data" gives "/data/" followed by fileName.
    return m_folder + QLatin1Char('/') + QLatin1String(fileName);
}

void SqliteDB::openStore()
{
    // When the folder cannot be made the connection stays closed; the constructor still succeeds,
    // but every later transaction throws.
    if (!QDir().mkpath(m_folder)) {
        debugLog(QStringLiteral("sqlite error: could not create the folder ") + m_folder);
        return;
    }
    const QString path = databasePath();
    SqliteConnection::Failure failure;
    if (!m_connection.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &failure)) {
        debugLog(QStringLiteral("sqlite error: ") + failure.message);
        return;
    }
    // Another process briefly holding the file (a second instance starting) is waited for.
    sqlite3_busy_timeout(db(), 5000);
    // Start-up reads every row once per blog; mapping the file spares a copy per page read.
    sqlite3_exec(db(), "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
    debugLog(QStringLiteral("DB opened: ") + path);

    try {
        // The four creations share one transaction, so a failure leaves none of them half done.
        transaction([this] {
            execute(db(), createImage);
            execute(db(), createFile);
            execute(db(), createArticle);
            execute(db(), createBlog);
        });
    } catch (const StoreError& e) {
        debugLog(QStringLiteral("sqlite error: ") + e.description());
        // After a failure here the connection stays open, but the legacy check below is skipped.
        return;
    }
    debugLog(QStringLiteral("tables ok"));

    const QString legacyPath = m_folder + QLatin1Char('/') + QLatin1String(legacyFileName);
    if (QFileInfo::exists(legacyPath)) {
        checkLegacyDatabase(legacyPath);
    }
}

void SqliteDB::transaction(const std::function<void()>& work)
{
    // The mutex serialises every transaction on the one connection across threads. Callbacks such
    // as m_articleSaved run after transaction() returns, and so outside this lock.
    QMutexLocker lock(&m_mutex);
    if (db() == nullptr) {
        throw StoreError(QStringLiteral("The database is not open."));
    }
    m_connection.transaction(work);
}

void SqliteDB::readTransaction(const std::function<void()>& work)
{
    QMutexLocker lock(&m_mutex);
    if (db() == nullptr) {
        throw StoreError(QStringLiteral("The database is not open."));
    }
    // A deferred BEGIN takes SQLite's lock only at the first read, which lets another process's
    // write go on meanwhile.
    m_connection.transaction(work, SqliteConnection::Begin::Deferred);
}

QList<BlogPtr> SqliteDB::loadBlogRecords()
{
    QList<BlogPtr> blogs;
    transaction([&] {
        Statement select(db(), R"(SELECT rowid, * FROM "blog")");
        forEachRow(select, [&](Statement& row) {
            try {
                blogs.append(blogFromRow(row));
            } catch (const StoreError& e) {
                // Column 0 is the rowid selected ahead of "*", so the log names the exact row that
                // was skipped.
                logSkippedRow("blog", row.int64At(0), e);
            }
        });
    });
    // Outside the store's lock: the keychain may take a while and never calls back here.
    for (const BlogPtr& blog : blogs) {
        blog->migrateKeychainEntry();
    }
    return blogs;
}

const QHash<Uuid, QList<qint64>>& SqliteDB::ownerIndex(OwnerIndex& index, const char* ownerColumnSql)
{
    // Valid while neither this connection nor another one has changed the database since.
    qint64 dataVersion = 0;
    {
        Statement version(db(), "PRAGMA data_version");
        if (version.step()) {
            dataVersion = version.int64At(0);
        }
    }
    const qint64 changes = sqlite3_total_changes64(db());
    if (index.built && index.dataVersion == dataVersion && index.changes == changes) {
        return index.rows;
    }
    index.rows.clear();
    Statement owners(db(), ownerColumnSql);
    forEachRow(owners, [&](Statement& row) {
        // A value that is no identifier matches no record.
        if (const std::optional<Uuid> owner = row.optionalUuidAt(1)) {
            index.rows[*owner].append(row.int64At(0));
        }
    });
    index.built = true;
    index.dataVersion = dataVersion;
    index.changes = changes;
    return index.rows;
}

namespace {

// Fetches each row of `rowIds` with `select` (which takes the row id as ?1) and decodes it.
// One row that cannot be read (a date written by an older version, a value changed by hand) is
// left where it is, logged; the other rows still load. Rows gone meanwhile are passed over.
template <typename Decode>
void forEachRowById(Statement& select, const QList<qint64>& rowIds, const char* table, Decode decode)
{
    for (const qint64 rowId : rowIds) {
        // The statement is reset before it is bound again, so one prepared SELECT serves every row
        // id.
        select.reset();
        select.bindRowId(1, rowId);
        // A row id whose row was deleted after the map was built simply returns no row.
        if (!select.step()) {
            continue;
        }
        try {
            // Only StoreError is caught. Any other exception leaves the loop and rolls back the
            // surrounding transaction.
            decode(select);
        } catch (const StoreError& e) {
            logSkippedRow(table, rowId, e);
        }
    }
}

// "imagekind" is not a table column but the typeof() alias from the SELECT in readImagesOf.
struct ImageColumns
{
    explicit ImageColumns(const Statement& s)
        : uuid(s.column("uuid")), articleuuid(s.column("articleuuid")), name(s.column("name")),
          imagekind(s.column("imagekind"))
    {
    }
    int uuid, articleuuid, name, imagekind;
};

// The bytes stay in the row; a row whose bytes are no BLOB is no image, as when they were read.
void requireImageBytes(const Statement& row, const ImageColumns& c)
{
    // typeof() gives "blob" only for BLOB values. An image row whose "imagedata" is NULL or text
    // throws here, so it is logged and skipped instead of becoming an image.
    if (row.textAt(c.imagekind) != QLatin1String("blob")) {
        throw StoreError(QStringLiteral("cannot decode column \"imagedata\": bytes expected"));
    }
}

} // namespace

QList<ArticlePtr> SqliteDB::readArticlesOf(const Uuid& blog)
{
    QList<ArticlePtr> articles;
    // value() yields an empty list for a blog that has no articles.
    const QList<qint64> rowIds =
        ownerIndex(m_articleOwners, R"(SELECT rowid, "bloguuid" FROM "article")").value(blog);
    Statement select(db(), R"(SELECT * FROM "article" WHERE rowid = ?1)");
    // The indexes are resolved from the first row fetched and reused for every row after it.
    std::optional<ArticleColumns> columns;
    forEachRowById(select, rowIds, "article", [&](const Statement& row) {
        if (!columns) {
            columns.emplace(row);
        }
        articles.append(articleFromRow(row, *columns));
    });
    // Newest first; articles with equal dates keep no particular order.
    std::stable_sort(articles.begin(), articles.end(), [](const ArticlePtr& a, const ArticlePtr& b) {
        // Compares seconds since the reference date, largest first, so the newest article comes
        // first.
        return a->publisheddate.secondsSinceReference() > b->publisheddate.secondsSinceReference();
    });
    return articles;
}

QList<QList<ImagePtr>> SqliteDB::readImagesOf(const QList<ArticlePtr>& articles)
{
    const QHash<Uuid, QList<qint64>>& imageOwners =
        ownerIndex(m_imageOwners, R"(SELECT rowid, "articleuuid" FROM "image")");
    // Everything but the bytes, which are read when a command needs them.
    Statement select(
        db(), R"(SELECT "uuid", "articleuuid", "name", typeof("imagedata") AS "imagekind" FROM "image" WHERE rowid = ?1)");
    // Each Image gets its own shared reference to the image store, so it can still reach that
    // store after this call returns.
    const std::shared_ptr<const StoredImages> store = m_storedImages;
    std::optional<ImageColumns> c;
    QList<QList<ImagePtr>> imagesOfArticles;
    for (const ArticlePtr& article : articles) {
        QList<ImagePtr> images;
        // Images are grouped by "articleuuid"; an article without images yields an empty list.
        forEachRowById(select, imageOwners.value(article->uuid), "image", [&](const Statement& row) {
            if (!c) {
                c.emplace(row);
            }
            requireImageBytes(row, *c);
            images.append(std::make_shared<Image>(row.uuidAt(c->uuid), row.uuidAt(c->articleuuid),
                                                  row.textAt(c->name), store));
        });
        // One list is appended per article, even when it is empty, so that loadArticleRecords can
        // pair articles and images by index.
        imagesOfArticles.append(images);
    }
    return imagesOfArticles;
}

std::optional<QByteArray> SqliteDB::readImageBytes(const Uuid& image)
{
    std::optional<QByteArray> bytes;
    readTransaction([&] {
        // keyMatch can match more than one row, for example the same identifier stored in two
        // forms; LIMIT 1 reads the bytes of only one of them.
        const QByteArray text = sql(R"(SELECT "imagedata" FROM "image" WHERE )", keyMatch, " LIMIT 1").toUtf8();
        Statement select(db(), text.constData());
        bindKey(select, image);
        // With no row, bytes stays empty (nullopt), which sets a missing image apart from one
        // whose bytes are empty.
        if (select.step()) {
            bytes = select.bytesAt(0);
        }
    });
    return bytes;
}

void SqliteDB::loadArticleRecords(const BlogPtr& blog)
{
    // Neither "bloguuid" nor "articleuuid" has an index, and a scan per blog (and per article
    // for the images) made start-up several times slower than reading the tables once. So
    // the owner columns are read once into row-id lists, kept until the database changes,
    // and the rows themselves are fetched by row id.
    transaction([&] {
        // Articles and images are read in one transaction, so both lists come from the same state
        // of the file.
        const QList<ArticlePtr> articles = readArticlesOf(blog->uuid);
        blog->articles = articles;
        const QList<QList<ImagePtr>> imagesOfArticles = readImagesOf(articles);
        for (qsizetype i = 0; i < articles.size(); ++i) {
            // Each article is linked to its blog and given the image list at its own index.
            articles[i]->blog = blog;
            articles[i]->images = imagesOfArticles.at(i);
        }
    });
}

bool SqliteDB::holdsArticle(const Uuid& uuid)
{
    bool held = false;
    transaction([&] {
        Statement select(db(), R"(SELECT 1 FROM "article" WHERE "uuid" = ?1 OR "uuid" = ?2 OR "uuid" = ?3)");
        bindKey(select, uuid);
        held = select.step();
    });
    return held;
}

void SqliteDB::loadSupportFileRecord(const BlogPtr& blog, const QString& filename)
{
    transaction([&] {
        Statement select(
            db(), R"(SELECT * FROM "file" WHERE ("bloguuid" = ?1 OR "bloguuid" = ?2 OR "bloguuid" = ?3) AND "filename" = ?4)");
        select.bind(1, blog->uuid);
        select.bind(2, blog->uuid.text());
        select.bind(3, blog->uuid.text().toLower());
        select.bind(4, filename);
        // No matching row leaves the blog's html and css as they were.
        if (!select.step()) {
            return;
        }
        auto file = std::make_shared<File>(select.uuidAt(select.column("uuid")),
                                           select.uuidAt(select.column("bloguuid")),
                                           select.textAt(select.column("filename")),
                                           select.textAt(select.column("filetext")));
        // Only the html and css names are attached to the blog; a row with any other name is read
        // and then dropped.
        if (filename == File::htmlName) {
            blog->html = file;
        } else if (filename == File::cssName) {
            blog->css = file;
        }
    });
}

namespace {

void upsertBlog(sqlite3* db, const Blog& blog)
{
    // The INSERT names ?13 as its highest parameter, so ?2 and ?3 exist in it as parameters too;
    // binding them there does no harm even though they are unused.
    upsert(db,
           sql(R"(UPDATE "blog" SET "uuid" = ?1, "nickname" = ?4, "title" = ?5, "subtitle" = ?6, "author" = ?7, "address" = ?8, "hostname" = ?9, "remoteroot" = ?10, "loginname" = ?11, "publickeypath" = ?12, "privatekeypath" = ?13 WHERE )",
               keyMatch),
           sql(R"(INSERT INTO "blog" ("uuid", "nickname", "title", "subtitle", "author", "address", "hostname", "remoteroot", "loginname", "publickeypath", "privatekeypath") VALUES (?1, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13))"),
           [&](Statement& s) {
               bindKey(s, blog.uuid);
               s.bind(4, blog.nickname);
               s.bind(5, blog.title);
               s.bind(6, blog.subtitle);
               s.bind(7, blog.author);
               s.bind(8, blog.address);
               s.bind(9, blog.hostname);
               s.bind(10, blog.remoteroot);
               s.bind(11, blog.loginname);
               s.bind(12, blog.publickeypath);
               s.bind(13, blog.privatekeypath);
           });
}

} // namespace

void SqliteDB::saveBlogRecord(const Blog& blog)
{
    // Only the blog row is written; its articles, images and files are left as they are.
    transaction([&] { upsertBlog(db(), blog); });
    debugLog(QStringLiteral("blog saved: ") + blog.nickname);
}

namespace {

void upsertArticle(sqlite3* db, const Article& article)
{
    upsert(db,
           sql(R"(UPDATE "article" SET "uuid" = ?1, "title" = ?4, "author" = ?5, "bloguuid" = ?6, "markdowntext" = ?7, "publisheddate" = ?8, "published" = ?9 WHERE )",
               keyMatch),
           sql(R"(INSERT INTO "article" ("uuid", "title", "author", "bloguuid", "markdowntext", "publisheddate", "published") VALUES (?1, ?4, ?5, ?6, ?7, ?8, ?9))"),
           [&](Statement& s) {
               bindKey(s, article.uuid);
               s.bind(4, article.title);
               s.bind(5, article.author);
               s.bind(6, article.bloguuid);
               s.bind(7, article.markdowntext);
               s.bind(8, article.publisheddate);
               s.bind(9, article.published);
           });
}

void logNotSaved(const Article& article)
{
    debugLog(QStringLiteral("article not saved, it was deleted: ") + article.title);
}

} // namespace

void SqliteDB::saveArticleRecord(const Article& article)
{
    // A deleted article may still be held by a window or a task; writing it would bring it back.
    if (article.deleted) {
        logNotSaved(article);
        return;
    }
    // m_articleSaved runs only after the commit, so a failed write never reaches it.
    transaction([&] { upsertArticle(db(), article); });
    debugLog(QStringLiteral("article saved: ") + article.title);
    if (m_articleSaved) {
        m_articleSaved(article);
    }
}

void SqliteDB::saveArticleRecords(const QList<ArticlePtr>& articles)
{
    // All articles share one transaction: if any write throws, none is saved and no callback runs.
    transaction([&] {
        for (const ArticlePtr& article : articles) {
            if (!article->deleted) {
                upsertArticle(db(), *article);
            }
        }
    });
    for (const ArticlePtr& article : articles) {
        if (article->deleted) {
            logNotSaved(*article);
        } else {
            debugLog(QStringLiteral("article saved: ") + article->title);
            if (m_articleSaved) {
                m_articleSaved(*article);
            }
        }
    }
}

void SqliteDB::savePublishedFlags(const QList<ArticlePtr>& articles)
{
    // `saved` counts each article for which the UPDATE ran, whether or not a row matched.
    qsizetype saved = 0;
    transaction([&] {
        // Only the "published" column is written, and there is no INSERT, so an article missing
        // from the store is not created here.
        const QByteArray text = sql(R"(UPDATE "article" SET "published" = ?4 WHERE )", keyMatch).toUtf8();
        Statement update(db(), text.constData());
        for (const ArticlePtr& article : articles) {
            if (article->deleted) {
                continue;
            }
            update.reset();
            bindKey(update, article->uuid);
            update.bind(4, article->published);
            update.run();
            ++saved;
        }
    });
    debugLog(QStringLiteral("published flags saved: ") + QString::number(saved) + QStringLiteral(" articles"));
}

namespace {

void upsertImage(sqlite3* db, const Image& image, const QByteArray& bytes)
{
    upsert(db,
           sql(R"(UPDATE "image" SET "uuid" = ?1, "articleuuid" = ?4, "name" = ?5, "imagedata" = ?6 WHERE )",
               keyMatch),
           sql(R"(INSERT INTO "image" ("uuid", "articleuuid", "name", "imagedata") VALUES (?1, ?4, ?5, ?6))"),
           [&](Statement& s) {
               bindKey(s, image.uuid);
               s.bind(4, image.articleuuid);
               s.bind(5, image.name);
               s.bindBytes(6, bytes);
           });
}

// An image already stored: its row keeps its bytes. False when there is no row any more.
bool updateImageRow(sqlite3* db, const Image& image)
{
    // The "imagedata" column is left out of the UPDATE, so the stored bytes stay as they are.
    const QByteArray text =
        sql(R"(UPDATE "image" SET "uuid" = ?1, "articleuuid" = ?4, "name" = ?5 WHERE )", keyMatch).toUtf8();
    Statement update(db, text.constData());
    bindKey(update, image.uuid);
    update.bind(4, image.articleuuid);
    update.bind(5, image.name);
    update.run();
    // Zero changed rows means no row matched the key, that is, the image is no longer stored.
    return sqlite3_changes(db) > 0;
}

void upsertFile(sqlite3* db, const File& file)
{
    // Keyed by blog and file name: a file with another identifier replaces the row.
    upsert(db,
           sql(R"(UPDATE "file" SET "uuid" = ?4, "bloguuid" = ?1, "filename" = ?5, "filetext" = ?6 WHERE ("bloguuid" = ?1 OR "bloguuid" = ?2 OR "bloguuid" = ?3) AND "filename" = ?5)"),
           sql(R"(INSERT INTO "file" ("uuid", "bloguuid", "filename", "filetext") VALUES (?4, ?1, ?5, ?6))"),
           [&](Statement& s) {
               bindKey(s, file.bloguuid);
               s.bind(4, file.uuid);
               s.bind(5, file.filename);
               s.bind(6, file.filetext);
           });
}

} // namespace

// Collects the results of image writes during a transaction, so that their effects and logging can
// follow only after the commit. The pointers refer to images the caller owns, which must outlive
// this object.
struct SqliteDB::ImageWrites
{
    // Inside a transaction: writes the image, whole while it holds its bytes.
    void write(sqlite3* db, const Image& image)
    {
        // An image holding its bytes is written whole; one without them only updates the row's
        // other columns.
        if (const std::optional<QByteArray> held = image.heldBytes()) {
            upsertImage(db, image, *held);
            whole.append(&image);
        } else if (!updateImageRow(db, image)) {
            gone.insert(&image);
        }
    }
    // Once committed.
    void log(const Image& image) const
    {
        if (gone.contains(&image)) {
            debugLog(QStringLiteral("image not saved, it is no longer in the store: ") + image.name);
        } else {
            debugLog(QStringLiteral("image saved: ") + image.name);
        }
    }

    QList<const Image*> whole;
    QSet<const Image*> gone;
};

void SqliteDB::imagesCommitted(const ImageWrites& writes)
{
    for (const Image* image : writes.whole) {
        // Reached only after the transaction committed, since a throw skips the call; an image is
        // handed to the store only once its bytes are really written.
        image->keptIn(m_storedImages);
    }
}

void SqliteDB::saveImageRecord(const Image& image)
{
    ImageWrites writes;
    transaction([&] { writes.write(db(), image); });
    imagesCommitted(writes);
    writes.log(image);
}

void SqliteDB::saveFileRecord(const File& file)
{
    transaction([&] { upsertFile(db(), file); });
    debugLog(QStringLiteral("file saved: ") + file.filename);
}

// Writes each article, then that article's images, then the files, calling `next` after every
// single write so that the caller can count progress or stop.
void SqliteDB::storeChildren(const Blog& blog, const QList<FilePtr>& files, ImageWrites& writes,
                             const std::function<void()>& next)
{
    for (const ArticlePtr& article : std::as_const(blog.articles)) {
        upsertArticle(db(), *article);
        next();
        for (const ImagePtr& image : std::as_const(article->images)) {
            writes.write(db(), *image);
            next();
        }
    }
    for (const FilePtr& file : files) {
        // A blog can lack any of its files; null pointers are passed over.
        if (file) {
            upsertFile(db(), *file);
            next();
        }
    }
}

void SqliteDB::childrenSaved(const QList<ArticlePtr>& articles, const QList<FilePtr>& files,
                             const ImageWrites& writes)
{
    // The images are handed to the store before any logging, in the same order as after a single
    // save.
    imagesCommitted(writes);
    for (const ArticlePtr& article : articles) {
        debugLog(QStringLiteral("article saved: ") + article->title);
        for (const ImagePtr& image : std::as_const(article->images)) {
            writes.log(*image);
        }
    }
    for (const FilePtr& file : files) {
        if (file) {
            debugLog(QStringLiteral("file saved: ") + file->filename);
        }
    }
    // As for every saved article: the text is the first version the history keeps.
    if (m_articleSaved) {
        for (const ArticlePtr& article : articles) {
            m_articleSaved(*article);
        }
    }
}

bool SqliteDB::saveBlogChildren(const Blog& blog, const std::function<bool(qsizetype stored)>& goOn)
{
    // A private exception thrown from the progress callback: the transaction rolls back and
    // rethrows it, and it is caught below, so stopping leaves the store as it was.
    struct Stopped
    {
    };
    // Unlike saveBlogWithChildren, the engine file is stored here too.
    const QList<FilePtr> files = {blog.css, blog.html, blog.engine};
    ImageWrites writes;
    try {
        transaction([&] {
            qsizetype stored = 0;
            storeChildren(blog, files, writes, [&] {
                // `stored` counts writes. Example: two articles with one image each, css and html
                // present and no engine gives goOn the values 1 to 6; returning false at 3 rolls
                // back the first three writes and returns false.
                if (goOn && !goOn(++stored)) {
                    throw Stopped();
                }
            });
        });
    } catch (const Stopped&) {
        return false;
    }
    childrenSaved(blog.articles, files, writes);
    return true;
}

void SqliteDB::saveBlogWithChildren(const Blog& blog)
{
    // The engine file is not part of this save.
    const QList<FilePtr> files = {blog.css, blog.html};
    ImageWrites writes;
    transaction([&] {
        upsertBlog(db(), blog);
        storeChildren(blog, files, writes, [] {});
    });
    debugLog(QStringLiteral("blog saved: ") + blog.nickname);
    childrenSaved(blog.articles, files, writes);
}

void SqliteDB::saveArticleWithImages(const Article& article)
{
    if (article.deleted) {
        logNotSaved(article);
        return;
    }
    ImageWrites writes;
    transaction([&] {
        upsertArticle(db(), article);
        for (const ImagePtr& image : std::as_const(article.images)) {
            writes.write(db(), *image);
        }
    });
    imagesCommitted(writes);
    debugLog(QStringLiteral("article saved: ") + article.title);
    for (const ImagePtr& image : std::as_const(article.images)) {
        writes.log(*image);
    }
    if (m_articleSaved) {
        m_articleSaved(article);
    }
}

void SqliteDB::removeByUuid(const char* table, const Uuid& uuid)
{
    // The table name is pasted into the SQL and comes only from the literal names its callers
    // pass. No transaction is opened here, so callers must already hold one.
    const QByteArray text =
        (QStringLiteral("DELETE FROM \"") + QLatin1String(table) + QStringLiteral("\" WHERE ") +
         QString::fromUtf8(keyMatch))
            .toUtf8();
    Statement remove(db(), text.constData());
    bindKey(remove, uuid);
    remove.run();
}

void SqliteDB::deleteByUuid(const char* table, const Uuid& uuid)
{
    // Wraps one removal in a transaction of its own.
    transaction([&] { removeByUuid(table, uuid); });
}

void SqliteDB::deleteBlogWithChildren(const Blog& blog)
{
    const QList<ArticlePtr> articles = blog.articles;
    const FilePtr files[] = {blog.html, blog.css, blog.engine};
    // Images before their article, articles before files, and the blog last, all in one
    // transaction: either everything is removed or nothing is.
    transaction([&] {
        for (const ArticlePtr& article : articles) {
            for (const ImagePtr& image : std::as_const(article->images)) {
                removeByUuid("image", image->uuid);
            }
            removeByUuid("article", article->uuid);
        }
        for (const FilePtr& file : files) {
            if (file) {
                removeFile(*file);
            }
        }
        removeByUuid("blog", blog.uuid);
    });
    for (const ArticlePtr& article : articles) {
        for (const ImagePtr& image : std::as_const(article->images)) {
            debugLog(QStringLiteral("image deleted: ") + image->name);
        }
        debugLog(QStringLiteral("article deleted: ") + article->title);
    }
    for (const FilePtr& file : files) {
        if (file) {
            debugLog(QStringLiteral("file deleted: ") + file->filename);
        }
    }
    debugLog(QStringLiteral("blog deleted: ") + blog.nickname);
    // m_blogRemoved runs once, after the commit.
    if (m_blogRemoved) {
        m_blogRemoved(blog.uuid);
    }
}

void SqliteDB::deleteBlogRecord(const Blog& blog)
{
    deleteByUuid("blog", blog.uuid);
    debugLog(QStringLiteral("blog deleted: ") + blog.nickname);
    if (m_blogRemoved) {
        m_blogRemoved(blog.uuid);
    }
}

void SqliteDB::deleteArticleRecord(const Article& article)
{
    // Only the article row is removed; rows of its images stay in the "image" table.
    deleteByUuid("article", article.uuid);
    debugLog(QStringLiteral("article deleted: ") + article.title);
    if (m_articleRemoved) {
        m_articleRemoved(article.uuid);
    }
}

void SqliteDB::deleteArticleWithImages(const Article& article)
{
    // The images and the article go in one transaction, but unlike deleteArticleRecord no
    // m_articleRemoved call follows.
    transaction([&] {
        for (const ImagePtr& image : std::as_const(article.images)) {
            removeByUuid("image", image->uuid);
        }
        removeByUuid("article", article.uuid);
    });
    for (const ImagePtr& image : std::as_const(article.images)) {
        debugLog(QStringLiteral("image deleted: ") + image->name);
    }
    debugLog(QStringLiteral("article deleted: ") + article.title);
}

void SqliteDB::deleteArticleRecordByUUID(const Uuid& uuid)
{
    deleteByUuid("article", uuid);
    debugLog(QStringLiteral("article deleted by uuid: ") + uuid.text());
    if (m_articleRemoved) {
        m_articleRemoved(uuid);
    }
}

void SqliteDB::deleteImageRecord(const Image& image)
{
    deleteByUuid("image", image.uuid);
    debugLog(QStringLiteral("image deleted: ") + image.name);
}

void SqliteDB::removeFile(const File& file)
{
    // Matched by blog key, in all three forms, and file name, like upsertFile, so the file's own
    // identifier plays no part. Callers supply the transaction.
    Statement remove(
        db(), R"(DELETE FROM "file" WHERE ("bloguuid" = ?1 OR "bloguuid" = ?2 OR "bloguuid" = ?3) AND "filename" = ?4)");
    bindKey(remove, file.bloguuid);
    remove.bind(4, file.filename);
    remove.run();
}

void SqliteDB::deleteFileRecord(const File& file)
{
    transaction([&] { removeFile(file); });
    debugLog(QStringLiteral("file deleted: ") + file.filename);
}
