/*
 * Exercises SqliteDB against a real database file in a temporary application-support folder.
 * SqlProbe opens the same file on a second connection, so each check compares raw SQL results with
 * what the store wrote, separately from the store's own reads. Each test builds records through
 * small helpers and saves or loads them through SqliteDB. It then compares stored rows and the
 * debug log lines the store writes. Opening the store writes two log lines first, so later checks
 * skip them with mid(). Tests that reopen the store put the first instance in a block, so it is
 * destroyed before the next one opens.
 */
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"
#include "records/SqliteDB.h"
#include "records/StoreError.h"
#include "support/SampleRecords.h"
#include "support/SqlProbe.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QFile>

namespace {

// Tests share the nickname myblog, and expected log lines such as "blog saved: myblog" depend on
// it.
BlogPtr sampleBlog()
{
    return sample::blog(QStringLiteral("myblog"));
}

ArticlePtr sampleArticle(const BlogPtr& blog, const QString& title, double unixSeconds)
{
    // The article takes its owner and its blog identifier from the same blog. The markdown holds
    // non-ASCII letters, so round trips also check the text encoding.
    auto article = std::make_shared<Article>(blog, title, QStringLiteral("Ann"), blog->uuid,
                                             QStringLiteral("Hello *world* ünïcode"));
    // The fractional seconds are stored to the millisecond and rounded: .2504 is stored as .250,
    // and .9876 reads back as .988.
    article->publisheddate = DateTime::fromUnixSeconds(unixSeconds);
    return article;
}

class SqliteDBTest : public TempEnvTest
{
protected:
    // Must match the file SqliteDB uses when built without a folder. Tests assert databasePath()
    // equals it and point SqlProbe at it directly.
    QString dbPath() const { return appSupport() + QStringLiteral("/scrivlet-v2.sqlite"); }
};

} // namespace

TEST_F(SqliteDBTest, CreatesTheFourTablesOnceAndLogsOpening)
{
    {
        // Scoped, so the first store is gone before the probe inspects the file.
        SqliteDB db;
        ASSERT_TRUE(db.isOpen());
        EXPECT_EQ(db.databasePath(), dbPath());
    }
    SqlProbe probe(dbPath());
    const QStringList tables = probe.rows(QStringLiteral(
        "SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid"));
    // ORDER BY rowid keeps the order in which the tables were created, so this also checks that
    // schema() lists the tables in the order they are created.
    QStringList expected = SqliteDB::schema();
    expected.replaceInStrings(QStringLiteral("IF NOT EXISTS "), QString()); // as SQLite records it
    EXPECT_EQ(tables, expected);
    // Automatic indexes have a null sql column, so this counts only explicitly declared indexes
    // and expects none.
    EXPECT_EQ(probe.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")),
              QStringLiteral("0"));
    // Opening logs exactly these two lines, the path first.
    EXPECT_EQ(debugMessages(), (QStringList{QStringLiteral("DB opened: ") + dbPath(), QStringLiteral("tables ok")}));

    // A second open must leave sqlite_master unchanged row for row, which shows that table
    // creation is idempotent.
    const QString before = probe.rows(QStringLiteral("SELECT type, name, sql FROM sqlite_master")).join(QLatin1Char('\n'));
    SqliteDB reopened;
    EXPECT_TRUE(reopened.isOpen());
    EXPECT_EQ(probe.rows(QStringLiteral("SELECT type, name, sql FROM sqlite_master")).join(QLatin1Char('\n')), before);
}

TEST_F(SqliteDBTest, LeavesAnExistingTableWithOtherColumnsAlone)
{
    // The probe creates the database file inside this folder, so the folder has to exist before
    // the store would make it.
    QDir().mkpath(appSupport());
    SqlProbe seed(dbPath());
    // A blog table with columns unlike the schema exists before the store ever opens the file.
    seed.exec(QStringLiteral("CREATE TABLE \"blog\" (\"uuid\" TEXT, \"other\" INTEGER)"));
    SqliteDB db;
    EXPECT_TRUE(db.isOpen());
    // The existing definition survives, because the store creates only tables that are not there
    // yet.
    EXPECT_EQ(seed.value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'blog'")),
              QStringLiteral("CREATE TABLE \"blog\" (\"uuid\" TEXT, \"other\" INTEGER)"));
    // Four tables: the original blog table plus the three the store added.
    EXPECT_EQ(seed.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'")),
              QStringLiteral("4"));
}

TEST_F(SqliteDBTest, WritesValuesInTheirStoredClasses)
{
    SqliteDB db;
    const BlogPtr blog = sampleBlog();
    const ArticlePtr article = sampleArticle(blog, QStringLiteral("First"), 1709644029.2504);
    article->published = true;
    // Six bytes with an embedded zero; the explicit length keeps them all, and the length check
    // below would catch truncation at the zero.
    const Image image(Uuid::create(), article->uuid, QStringLiteral("pic.png"), QByteArray("\x89PNG\0\1", 6));
    const File file(Uuid::create(), blog->uuid, QStringLiteral("styles.css"), QStringLiteral("body{}"));
    db.saveBlogRecord(*blog);
    db.saveArticleRecord(*article);
    db.saveImageRecord(image);
    db.saveFileRecord(file);

    SqlProbe probe(dbPath());
    // Identifiers are stored as 16-byte blobs, not text; hex(uuid) equals the text form without
    // its dashes.
    EXPECT_EQ(probe.value(QStringLiteral("SELECT typeof(uuid), length(uuid), hex(uuid), typeof(nickname) FROM blog")),
              QStringLiteral("blob|16|") + blog->uuid.text().remove(QLatin1Char('-')) + QStringLiteral("|text"));
    // The date is text at millisecond precision, and the published flag is stored as integer 1.
    EXPECT_EQ(probe.value(QStringLiteral("SELECT typeof(uuid), length(bloguuid), typeof(markdowntext), typeof(publisheddate), publisheddate, typeof(published), published FROM article")),
              QStringLiteral("blob|16|text|text|2024-03-05 13:07:09.250|integer|1"));
    EXPECT_EQ(probe.value(QStringLiteral("SELECT typeof(uuid), typeof(articleuuid), length(articleuuid), typeof(imagedata), length(imagedata) FROM image")),
              QStringLiteral("blob|blob|16|blob|6"));
    EXPECT_EQ(probe.value(QStringLiteral("SELECT typeof(uuid), typeof(bloguuid), typeof(filetext), filetext FROM file")),
              QStringLiteral("blob|blob|text|body{}"));
    // mid(2) skips the two lines written when the store opened.
    EXPECT_EQ(debugMessages().mid(2),
              (QStringList{QStringLiteral("blog saved: myblog"), QStringLiteral("article saved: First"),
                           QStringLiteral("image saved: pic.png"), QStringLiteral("file saved: styles.css")}));
}

TEST_F(SqliteDBTest, RoundTripsEveryRecordType)
{
    const BlogPtr blog = sampleBlog();
    const ArticlePtr older = sampleArticle(blog, QStringLiteral("Older"), 1700000000.0);
    const ArticlePtr newer = sampleArticle(blog, QStringLiteral("Newer"), 1709644029.9876);
    newer->published = true;
    const auto image1 = std::make_shared<Image>(Uuid::create(), newer->uuid, QStringLiteral("a.png"), QByteArray(70000, 'x'));
    const auto image2 = std::make_shared<Image>(Uuid::create(), newer->uuid, QStringLiteral("b.gif"), QByteArray());
    const File html(Uuid::create(), blog->uuid, File::htmlName, QStringLiteral("<p>BLOG_TITLE_HERE</p>"));
    const File engine(Uuid::create(), blog->uuid, File::engineName, QStringLiteral("<?php"));
    {
        SqliteDB db;
        db.saveBlogRecord(*blog);
        db.saveArticleRecord(*older);
        db.saveArticleRecord(*newer);
        db.saveImageRecord(*image1);
        db.saveImageRecord(*image2);
        db.saveFileRecord(html);
        db.saveFileRecord(engine);
    }
    SqliteDB db;
    // Blogs load without their articles; articles need a separate loadArticleRecords call.
    const QList<BlogPtr> blogs = db.loadBlogRecords();
    ASSERT_EQ(blogs.size(), 1);
    const BlogPtr loaded = blogs.first();
    // Pointers to members let one loop compare every text field of the blog.
    for (auto field : {&Blog::nickname, &Blog::title, &Blog::subtitle, &Blog::author, &Blog::address, &Blog::hostname,
                       &Blog::remoteroot, &Blog::loginname, &Blog::publickeypath, &Blog::privatekeypath}) {
        EXPECT_EQ((*loaded).*field, (*blog).*field);
    }
    EXPECT_EQ(loaded->uuid, blog->uuid);
    EXPECT_TRUE(loaded->articles.isEmpty());

    db.loadArticleRecords(loaded);
    ASSERT_EQ(loaded->articles.size(), 2);
    const ArticlePtr first = loaded->articles.at(0);
    EXPECT_EQ(first->title, QStringLiteral("Newer")); // newest first
    EXPECT_EQ(first->uuid, newer->uuid);
    EXPECT_EQ(first->markdowntext, newer->markdowntext);
    EXPECT_EQ(first->publisheddate.unixSeconds(), 1709644029.988);
    EXPECT_TRUE(first->published);
    // The published article loads with Changed {false, true} and the unpublished one with {false,
    // false}.
    EXPECT_EQ(first->changed, (Changed{false, true}));
    EXPECT_EQ(first->owner(), loaded);
    ASSERT_EQ(first->images.size(), 2);
    EXPECT_EQ(first->images.at(0)->name, QStringLiteral("a.png"));
    // A 70000-byte image and an empty one both read back exactly.
    EXPECT_EQ(first->images.at(0)->bytes(), QByteArray(70000, 'x'));
    EXPECT_TRUE(first->images.at(1)->bytes().isEmpty());
    const ArticlePtr second = loaded->articles.at(1);
    EXPECT_FALSE(second->published);
    EXPECT_EQ(second->changed, (Changed{false, false}));
    EXPECT_TRUE(second->images.isEmpty());

    db.loadSupportFileRecord(loaded, File::htmlName);
    // No CSS file was saved, so this load leaves css null instead of failing.
    db.loadSupportFileRecord(loaded, File::cssName);
    db.loadSupportFileRecord(loaded, File::engineName);
    ASSERT_TRUE(loaded->html);
    EXPECT_EQ(loaded->html->filetext, html.filetext);
    EXPECT_EQ(loaded->html->uuid, html.uuid);
    // Only filetext is restored; filteredtext stays unset after a load.
    EXPECT_FALSE(loaded->html->filteredtext.has_value());
    EXPECT_FALSE(loaded->css);
    EXPECT_FALSE(loaded->engine); // never taken from the store
}

TEST_F(SqliteDBTest, SaveUpdatesInPlaceAndSupportFilesAreKeyedByBlogAndName)
{
    SqliteDB db;
    const BlogPtr blog = sampleBlog();
    db.saveBlogRecord(*blog);
    blog->title = QStringLiteral("Renamed");
    // The second save of the same blog updates its row rather than adding one, as the single title
    // below shows.
    db.saveBlogRecord(*blog);
    File css(Uuid::create(), blog->uuid, File::cssName, QStringLiteral("a"));
    db.saveFileRecord(css);
    // A new uuid with the same blog and name replaces the first file's row. The stored uuid
    // becomes the replacement's.
    File replacement(Uuid::create(), blog->uuid, File::cssName, QStringLiteral("b"));
    db.saveFileRecord(replacement);

    SqlProbe probe(dbPath());
    EXPECT_EQ(probe.rows(QStringLiteral("SELECT title FROM blog")), QStringList{QStringLiteral("Renamed")});
    EXPECT_EQ(probe.rows(QStringLiteral("SELECT hex(uuid), filetext FROM file")),
              QStringList{replacement.uuid.text().remove(QLatin1Char('-')) + QStringLiteral("|b")});
}

TEST_F(SqliteDBTest, DeletesDoNotCascadeAndMissingRowsAreNoError)
{
    SqliteDB db;
    const BlogPtr blog = sampleBlog();
    const ArticlePtr article = sampleArticle(blog, QStringLiteral("A"), 1700000000.0);
    const Image image(Uuid::create(), article->uuid, QStringLiteral("i.png"), QByteArray("x"));
    const File file(Uuid::create(), blog->uuid, File::htmlName, QStringLiteral("t"));
    db.saveBlogRecord(*blog);
    db.saveArticleRecord(*article);
    db.saveImageRecord(image);
    db.saveFileRecord(file);

    // Deleting the article and the blog leaves the image and file rows: "0011" is the four counts
    // concatenated (blog 0, article 0, image 1, file 1).
    db.deleteArticleRecordByUUID(article->uuid);
    db.deleteBlogRecord(*blog);
    SqlProbe probe(dbPath());
    EXPECT_EQ(probe.value(QStringLiteral("SELECT (SELECT count(*) FROM blog) || (SELECT count(*) FROM article) || (SELECT count(*) FROM image) || (SELECT count(*) FROM file)")),
              QStringLiteral("0011"));

    db.deleteImageRecord(image);
    // Deleting a row that is already gone raises no error and still writes a log line.
    db.deleteImageRecord(image); // no row any more
    db.deleteFileRecord(file);
    // The article row was already removed by uuid above.
    db.deleteArticleRecord(*article);
    EXPECT_EQ(probe.value(QStringLiteral("SELECT (SELECT count(*) FROM image) || (SELECT count(*) FROM file)")),
              QStringLiteral("00"));
    // mid(6) skips the two open lines and the four save lines.
    EXPECT_EQ(debugMessages().mid(6),
              (QStringList{QStringLiteral("article deleted by uuid: ") + article->uuid.text(),
                           QStringLiteral("blog deleted: myblog"), QStringLiteral("image deleted: i.png"),
                           QStringLiteral("image deleted: i.png"), QStringLiteral("file deleted: index.html"),
                           QStringLiteral("article deleted: A")}));
}

TEST_F(SqliteDBTest, LoadsRowsWrittenByHandInEitherIdentifierForm)
{
    const QString blogId = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    {
        // Opened once only to create the tables that the hand-written rows go into.
        SqliteDB db;
    }
    SqlProbe probe(dbPath());
    // The blog identifier goes in as a blob with the same hex digits as blogId.
    probe.exec(QStringLiteral("INSERT INTO blog VALUES (X'3F2504E04F8941D39A0C0305E82C3301', 'n', 't', 's', 'a', 'ad', 'h', 'r', 'l', 'pk', 'sk')"));
    // The article's uuid and its bloguuid go in as lower-case text, so loading must match text and
    // blob identifiers alike.
    probe.exec(QStringLiteral("INSERT INTO article VALUES ('6ba7b810-9dad-41d1-80b4-00c04fd430c8', 'T', 'A', '%1', '2024-03-05 13:07:09.250', 1, 'md')").arg(blogId.toLower()));
    // The image mixes forms: an upper-case text uuid and a lower-case text article identifier.
    probe.exec(QStringLiteral("INSERT INTO image VALUES ('00112233-4455-6677-8899-AABBCCDDEEFF', '6ba7b810-9dad-41d1-80b4-00c04fd430c8', 'x.png', X'0102')"));

    SqliteDB db;
    const QList<BlogPtr> blogs = db.loadBlogRecords();
    ASSERT_EQ(blogs.size(), 1);
    // text() gives the upper-case dashed form whatever form was stored.
    EXPECT_EQ(blogs.first()->uuid.text(), blogId);
    db.loadArticleRecords(blogs.first());
    ASSERT_EQ(blogs.first()->articles.size(), 1);
    const ArticlePtr article = blogs.first()->articles.first();
    EXPECT_EQ(article->uuid.text(), QStringLiteral("6BA7B810-9DAD-41D1-80B4-00C04FD430C8"));
    EXPECT_EQ(article->publisheddate.storeText(), QStringLiteral("2024-03-05 13:07:09.250"));
    ASSERT_EQ(article->images.size(), 1);
    EXPECT_EQ(article->images.first()->bytes(), QByteArray("\x01\x02"));

    // Saving again converts the text identifier in place instead of adding a second row.
    db.saveArticleRecord(*article);
    // Still one row, now a blob.
    EXPECT_EQ(probe.rows(QStringLiteral("SELECT typeof(uuid) FROM article")), QStringList{QStringLiteral("blob")});
}

// A picture's bytes live in its row: a stored image lets go of the ones it held, a loaded one
// never holds any, and both read them when asked, through a store that is still there.
TEST_F(SqliteDBTest, ImageBytesStayInTheStoreAndAreReadWhenAsked)
{
    // The explicit length keeps all 15 bytes, whatever they contain.
    const QByteArray bytes("\x89PNG\r\n\x1a\npicture", 15);
    const BlogPtr blog = sampleBlog();
    const ArticlePtr article = sampleArticle(blog, QStringLiteral("A"), 1700000000.0);
    auto image = std::make_shared<Image>(Uuid::create(), article->uuid, QStringLiteral("a.png"), bytes);
    article->images.append(image);
    auto store = std::make_unique<SqliteDB>();
    store->saveBlogRecord(*blog);
    EXPECT_EQ(image->heldBytes(), bytes); // not stored yet
    store->saveArticleWithImages(*article);
    // After the save the image no longer holds the bytes, and bytes() reads them through the
    // store.
    EXPECT_FALSE(image->heldBytes().has_value());
    EXPECT_EQ(image->bytes(), bytes);
    EXPECT_EQ(store->readImageBytes(image->uuid), bytes);
    // An unknown identifier yields an empty optional, not an error.
    EXPECT_FALSE(store->readImageBytes(Uuid::create()).has_value());

    // Saved again under another name: the row keeps its bytes.
    image->name = QStringLiteral("b.png");
    // The image holds no bytes now, yet saving it again leaves the stored data intact.
    store->saveArticleWithImages(*article);
    SqlProbe probe(dbPath());
    EXPECT_EQ(probe.rows(QStringLiteral("SELECT name, hex(imagedata) FROM image")),
              QStringList{QStringLiteral("b.png|") + QString::fromLatin1(bytes.toHex().toUpper())});

    // Loaded by a second store: names in memory, bytes read from the row.
    SqliteDB second;
    // value(0) returns a null pointer when nothing loaded, which the assert below catches.
    const BlogPtr loaded = second.loadBlogRecords().value(0);
    ASSERT_TRUE(loaded);
    second.loadArticleRecords(loaded);
    ASSERT_EQ(loaded->articles.value(0)->images.size(), 1);
    const ImagePtr read = loaded->articles[0]->images[0];
    EXPECT_FALSE(read->heldBytes().has_value());
    EXPECT_EQ(read->bytes(), bytes);

    // The row removed elsewhere: reading is a clear error, and saving the article again does
    // not bring back a row without bytes.
    probe.exec(QStringLiteral("DELETE FROM image"));
    // Both the saved image and the loaded copy fail with the same message, which uses the current
    // name b.png.
    for (const ImagePtr& gone : {image, read}) {
        try {
            gone->bytes();
            ADD_FAILURE() << "reading a removed picture should fail";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.description(), QStringLiteral("The image \"b.png\" is no longer in the store"));
        }
    }
    // Clears the log, so the comparison below sees only this save's lines.
    QFile::remove(debugLogPath());
    store->saveArticleWithImages(*article);
    // The image row is not recreated, and the log says why.
    EXPECT_EQ(probe.value(QStringLiteral("SELECT count(*) FROM image")), QStringLiteral("0"));
    EXPECT_EQ(debugMessages(), (QStringList{QStringLiteral("article saved: A"),
                                            QStringLiteral("image not saved, it is no longer in the store: b.png")}));

    // A record that outlives its store fails to read instead of reaching a store that is gone.
    store.reset();
    // The record outlived the store, so reading its bytes throws instead of using a destroyed
    // connection.
    EXPECT_THROW(image->bytes(), StoreError);
}

// A row that cannot be decoded is left in the file and logged; it never takes the rest of the
// load with it.
TEST_F(SqliteDBTest, UndecodableRowsAreSkippedAndLogged)
{
    struct Case
    {
        const char* name;
        const char* insert;
    };
    // Each insert is valid except for the one fault its name gives.
    const Case cases[] = {
        {"null text", "INSERT INTO article VALUES (X'6BA7B8109DAD41D180B400C04FD430C8', 'T', 'A', X'3F2504E04F8941D39A0C0305E82C3301', '2024-03-05 13:07:09.250', 1, NULL)"},
        {"bytes as title", "INSERT INTO article VALUES (X'6BA7B8109DAD41D180B400C04FD430C8', X'41', 'A', X'3F2504E04F8941D39A0C0305E82C3301', '2024-03-05 13:07:09.250', 1, 'm')"},
        {"15-byte identifier", "INSERT INTO article VALUES (X'6BA7B8109DAD41D180B400C04FD430', 'T', 'A', X'3F2504E04F8941D39A0C0305E82C3301', '2024-03-05 13:07:09.250', 1, 'm')"},
        {"bad date", "INSERT INTO article VALUES (X'6BA7B8109DAD41D180B400C04FD430C8', 'T', 'A', X'3F2504E04F8941D39A0C0305E82C3301', '5 March 2024', 1, 'm')"},
        {"null published", "INSERT INTO article VALUES (X'6BA7B8109DAD41D180B400C04FD430C8', 'T', 'A', X'3F2504E04F8941D39A0C0305E82C3301', '2024-03-05 13:07:09.250', NULL, 'm')"},
        {"image data as text", "INSERT INTO image VALUES (X'00112233445566778899AABBCCDDEEFF', X'6BA7B8109DAD41D180B400C04FD430C8', 'x.png', 'text')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the folder gives each case a fresh database.
        QDir(appSupport()).removeRecursively();
        {
            SqliteDB db;
        }
        {
            SqlProbe probe(dbPath());
            // An image row is readable only under an article, so the image case first inserts a
            // valid one.
            if (QByteArray(c.insert).contains("INTO image")) {
                probe.exec(QStringLiteral("INSERT INTO article VALUES (X'6BA7B8109DAD41D180B400C04FD430C8', 'T', 'A', X'3F2504E04F8941D39A0C0305E82C3301', '2024-03-05 13:07:09.250', 1, 'm')"));
            }
            probe.exec(QString::fromLatin1(c.insert));
        }
        SqliteDB db;
        auto blog = std::make_shared<Blog>();
        // Same identifier as the bloguuid blobs in the inserts, so this blog owns the hand-written
        // rows.
        blog->uuid = *Uuid::fromText(QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301"));
        const BlogPtr stored = sampleBlog();
        // Saved under another blog, so the check below shows that the skip did not disturb loads
        // of other blogs.
        db.saveArticleRecord(*sampleArticle(stored, QStringLiteral("other"), 1.7e9)); // another blog's
        ASSERT_NO_THROW(db.loadArticleRecords(blog));
        const bool imageCase = QByteArray(c.insert).contains("INTO image");
        // An article case skips the only article. The image case keeps its article and skips the
        // image.
        ASSERT_EQ(blog->articles.size(), imageCase ? 1 : 0);
        if (imageCase) {
            EXPECT_TRUE(blog->articles.first()->images.isEmpty());
        }
        db.loadArticleRecords(stored);
        EXPECT_EQ(stored->articles.size(), 1);
        // Each bad row is logged exactly once.
        EXPECT_EQ(debugMessages().filter(QStringLiteral("Skipped unreadable ")).size(), 1);
        // The bad row stays in the file: one image, or two articles counting the other blog's.
        EXPECT_EQ(SqlProbe(dbPath()).value(QStringLiteral("SELECT count(*) FROM ") +
                                           (imageCase ? QStringLiteral("image") : QStringLiteral("article"))),
                  imageCase ? QStringLiteral("1") : QStringLiteral("2"));
        // Clears the log, so the next case counts only its own skip line.
        QFile::remove(debugLogPath());
    }
}

TEST_F(SqliteDBTest, AnUnopenedStoreFailsEveryOperation)
{
    // A file where the folder should be: the folder cannot be created.
    writeFile(root() + QStringLiteral("/blocked"), "x");
    // A regular file sits where a parent folder should be, so the folder cannot be created and
    // opening fails.
    SqliteDB db(root() + QStringLiteral("/blocked/Scrivlet"));
    EXPECT_FALSE(db.isOpen());
    EXPECT_TRUE(debugMessages().first().startsWith(QStringLiteral("sqlite error: ")));
    const BlogPtr blog = sampleBlog();
    EXPECT_THROW(db.loadBlogRecords(), StoreError);
    EXPECT_THROW(db.loadArticleRecords(blog), StoreError);
    EXPECT_THROW(db.saveBlogRecord(*blog), StoreError);
    EXPECT_THROW(db.deleteArticleRecordByUUID(blog->uuid), StoreError);
    // After the single open error, the failing calls throw without writing more log lines.
    EXPECT_EQ(debugMessages().size(), 1);
}

TEST_F(SqliteDBTest, AFailedSaveIsRolledBackAndNotLogged)
{
    SqliteDB db;
    const BlogPtr blog = sampleBlog();
    db.saveBlogRecord(*blog);
    {
        SqlProbe probe(dbPath());
        // A trigger makes the next article write fail inside the store's transaction.
        probe.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON article BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
    }
    const ArticlePtr article = sampleArticle(blog, QStringLiteral("A"), 1700000000.0);
    try {
        db.saveArticleRecord(*article);
        FAIL() << "save should fail";
    } catch (const StoreError& e) {
        // The trigger's RAISE message becomes the error's description.
        EXPECT_EQ(e.description(), QStringLiteral("disk is full"));
    }
    // A failed save writes no "article saved" line.
    EXPECT_EQ(debugMessages().last(), QStringLiteral("blog saved: myblog"));
    // This save throws only if the connection were left inside the aborted transaction.
    db.saveBlogRecord(*blog); // the connection is usable again
}

TEST_F(SqliteDBTest, LoadsSeeEveryChangeMadeSinceTheLastLoad)
{
    SqliteDB db;
    const BlogPtr blog = sampleBlog();
    db.saveBlogRecord(*blog);
    const ArticlePtr first = sampleArticle(blog, QStringLiteral("First"), 1700000000.0);
    db.saveArticleRecord(*first);
    db.loadArticleRecords(blog);
    ASSERT_EQ(blog->articles.size(), 1);

    // A change through the store itself.
    const ArticlePtr second = sampleArticle(blog, QStringLiteral("Second"), 1700000100.0);
    db.saveArticleRecord(*second);
    db.saveImageRecord(Image(Uuid::create(), second->uuid, QStringLiteral("s.png"), QByteArray("s")));
    // Each load rebuilds the article list from the file, newest first.
    db.loadArticleRecords(blog);
    ASSERT_EQ(blog->articles.size(), 2);
    EXPECT_EQ(blog->articles.first()->title, QStringLiteral("Second"));
    EXPECT_EQ(blog->articles.first()->images.size(), 1);

    // Changes made by another connection to the same file.
    SqlProbe other(dbPath());
    other.exec(QStringLiteral("DELETE FROM image"));
    // Moving the article to another blog removes it from this blog's next load.
    other.exec(QStringLiteral("UPDATE article SET bloguuid = X'00000000000000000000000000000000' WHERE title = 'First'"));
    // The load must reflect writes made by the other connection, so nothing can be cached from the
    // previous load.
    db.loadArticleRecords(blog);
    ASSERT_EQ(blog->articles.size(), 1);
    EXPECT_EQ(blog->articles.first()->title, QStringLiteral("Second"));
    EXPECT_TRUE(blog->articles.first()->images.isEmpty());
}
