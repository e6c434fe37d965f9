/*
 * Unit tests for the record types, each run in the TempEnvTest fixture, whose temporary root,
 * debug log and keychain they use. They check that new blogs and articles start empty with fresh
 * ids, and that Blog::copy() shares articles and files but not the list that holds them. They also
 * check that an article's owner reference does not keep its blog alive, and that Doc::loadText()
 * yields nothing for a URL, a missing resource or an unreadable one, logging only the last.
 * Finally, they check that a keychain item stored under the nickname moves to the uuid-based
 * account.
 */
#include "records/Article.h"
#include "records/Blog.h"
#include "records/Doc.h"
#include "records/File.h"
#include "records/Image.h"
#include "platform/InMemoryKeychain.h"
#include "platform/Resources.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QFile>

using RecordsTest = TempEnvTest;

TEST_F(RecordsTest, NewBlogIsEmptyWithAFreshIdentity)
{
    // Two default-constructed blogs must get different uuids, so each construction creates a new
    // identity rather than sharing a default one.
    const Blog a;
    const Blog b;
    EXPECT_NE(a.uuid, b.uuid);
    EXPECT_TRUE(a.nickname.isEmpty() && a.address.isEmpty() && a.privatekeypath.isEmpty());
    EXPECT_TRUE(a.articles.isEmpty());
    // html, css and engine are tested as pointers and must all start null.
    EXPECT_FALSE(a.html || a.css || a.engine);
}

TEST_F(RecordsTest, CopySharesArticlesAndFilesButNotTheList)
{
    auto blog = std::make_shared<Blog>();
    blog->nickname = QStringLiteral("n");
    auto article = std::make_shared<Article>(blog, QStringLiteral("T"), QStringLiteral("A"), blog->uuid, QStringLiteral("m"));
    blog->articles.append(article);
    blog->css = std::make_shared<File>(Uuid::create(), blog->uuid, File::cssName, QStringLiteral("c"));

    // The copy is a new object with the same uuid and the same css pointer. Articles are shared by
    // pointer, so renaming through the copy shows in the original, while clearing the copy's list
    // leaves the original with its one article.
    const BlogPtr copy = blog->copy();
    EXPECT_NE(copy, blog);
    EXPECT_EQ(copy->uuid, blog->uuid);
    EXPECT_EQ(copy->css, blog->css);
    copy->articles.first()->title = QStringLiteral("Renamed");
    EXPECT_EQ(blog->articles.first()->title, QStringLiteral("Renamed"));
    copy->articles.clear();
    EXPECT_EQ(blog->articles.size(), 1);
}

TEST_F(RecordsTest, NewArticleAndAddImage)
{
    auto blog = std::make_shared<Blog>();
    const DateTime before = DateTime::now();
    Article article(blog, QStringLiteral("T"), QStringLiteral("A"), blog->uuid, QStringLiteral("m"));
    // The publish date is set at construction, so it cannot be earlier than the time taken just
    // before.
    EXPECT_GE(article.publisheddate.secondsSinceReference(), before.secondsSinceReference());
    EXPECT_FALSE(article.published);
    // Both flags of a new article are false; after addImage() both read true.
    EXPECT_EQ(article.changed, (Changed{false, false}));
    EXPECT_EQ(article.owner(), blog);

    auto first = std::make_shared<Image>(Uuid::create(), article.uuid, QStringLiteral("1.png"), QByteArray("1"));
    auto second = std::make_shared<Image>(Uuid::create(), article.uuid, QStringLiteral("2.png"), QByteArray("2"));
    article.addImage(first);
    article.addImage(second);
    // addImage() appends, so the image added last ends the list.
    EXPECT_EQ(article.images.last(), second);
    EXPECT_EQ(article.changed, (Changed{true, true}));

    // The back-reference does not keep the blog alive.
    blog.reset();
    // After the only owning pointer is reset, owner() yields null rather than a dangling blog.
    EXPECT_EQ(article.owner(), nullptr);
}

TEST_F(RecordsTest, DocLoadText)
{
    EXPECT_TRUE(Doc(QStringLiteral("Markdown Help"), QStringLiteral("MarkdownHelp.txt")).loadText().has_value());
    EXPECT_FALSE(Doc(QStringLiteral("CSS"), QStringLiteral("https://example.org/colors")).loadText().has_value());
    EXPECT_FALSE(Doc(QStringLiteral("Nope"), QStringLiteral("Missing.txt")).loadText().has_value());
    // Of the three failing loads above, none writes to the debug log.
    EXPECT_FALSE(QFile::exists(debugLogPath())); // neither logs

    // A resource that exists but cannot be read (a folder where a file is expected).
    Resources::setFolder(root() + QStringLiteral("/res"));
    // A folder stands under the resource name, so the resource is found but reading it fails, and
    // only this case logs.
    QDir().mkpath(root() + QStringLiteral("/res/Broken.txt"));
    EXPECT_FALSE(Doc(QStringLiteral("B"), QStringLiteral("Broken.txt")).loadText().has_value());
    ASSERT_EQ(debugMessages().size(), 1);
    EXPECT_TRUE(debugMessages().first().startsWith(QStringLiteral("Error getting file Broken.txt: ")));
}

TEST_F(RecordsTest, MigrateKeychainEntryMovesTheLegacyItemOnce)
{
    Blog blog;
    blog.nickname = QStringLiteral("myblog");
    // The legacy account name embeds the nickname, and migration must move the value to the
    // uuid-based account and delete the old item.
    keychain->write(QStringLiteral("net.Scrivlet-myblog-keypassword"), QStringLiteral("secret"));
    blog.migrateKeychainEntry();
    EXPECT_EQ(keychain->read(QStringLiteral("net.Scrivlet-") + blog.uuid.text() + QStringLiteral("-keypassword")),
              QStringLiteral("secret"));
    EXPECT_FALSE(keychain->read(QStringLiteral("net.Scrivlet-myblog-keypassword")).has_value());
    // A second migration finds no legacy item and must leave the moved value readable through
    // passphraseAccount().
    blog.migrateKeychainEntry();
    EXPECT_EQ(keychain->read(blog.passphraseAccount()), QStringLiteral("secret"));
}
