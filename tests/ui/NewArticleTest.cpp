/*
 * Tests the new-article command in three cases. With no blog selected it only asks for one. With a
 * blog selected it puts a default article first in that blog, makes it current, shows it in the
 * outline and editors and writes it and its blog to the store. With the store's tables dropped it
 * reports each failed write in order, yet keeps the article in memory and in the outline.
 */
#include "UiFixture.h"

#include "support/SqlProbe.h"

#include "model/Model.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "ui/AppDelegate.h"
#include "ui/OutlineModel.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTreeView>

TEST_F(UiTest, NewArticleWithoutABlogOnlyAsksForOne)
{
    // A blog exists but start() selects nothing, so the command has no blog to add to.
    seedBlog(QStringLiteral("blog"));
    start();
    delegate->newArticleAction();
    EXPECT_EQ(alertMessages(), QStringList{QStringLiteral("Select a blog first.")});
    EXPECT_TRUE(blogNamed(QStringLiteral("blog"))->articles.isEmpty());
}

TEST_F(UiTest, NewArticleStandsFirstIsCurrentAndIsStored)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("blog"));
    seedArticle(seeded, QStringLiteral("Existing"));
    start();
    const BlogPtr blog = blogNamed(QStringLiteral("blog"));
    // The author is set only in memory. The new article inherits it, and the store query below
    // shows the blog row was written with it too.
    blog->author = QStringLiteral("Blog Author");
    click(indexOf(blog));

    delegate->newArticleAction();
    EXPECT_TRUE(alertMessages().isEmpty());
    ASSERT_EQ(blog->articles.size(), 2);
    // The new article goes to the front of the list, ahead of "Existing".
    const ArticlePtr article = blog->articles.first();
    EXPECT_EQ(delegate->model().currentArticle, article);
    // A new article counts as both unsaved and unpublished.
    EXPECT_TRUE(article->changed.needsSaving);
    EXPECT_TRUE(article->changed.needsPublishing);

    const QModelIndex first = delegate->outlineModel()->index(0, 0, indexOf(blog));
    EXPECT_EQ(first.data().toString(), QStringLiteral("Article Title"));
    EXPECT_TRUE(delegate->outlineView()->isExpanded(indexOf(blog)));
    EXPECT_EQ(delegate->articleTitle()->text(), QStringLiteral("Article Title"));
    EXPECT_EQ(delegate->articleAuthor()->text(), QStringLiteral("Blog Author"));
    EXPECT_EQ(delegate->markdownTextView()->toPlainText(),
              QStringLiteral("Your article text here"));
    EXPECT_EQ(delegate->window()->windowTitle(), QStringLiteral("Scrivlet - blog \u2716\uFE0E"));

    // storeRows returns each row as its columns joined by '|'.
    EXPECT_EQ(storeRows(QStringLiteral(
                  "SELECT title, author FROM article WHERE title = 'Article Title'")),
              QStringList{QStringLiteral("Article Title|Blog Author")});
    EXPECT_EQ(storeRows(QStringLiteral("SELECT author FROM blog")),
              QStringList{QStringLiteral("Blog Author")})
        << "the blog is written too";
}

TEST_F(UiTest, NewArticleReportsEachFailedWrite)
{
    seedBlog(QStringLiteral("blog"));
    start();
    const BlogPtr blog = blogNamed(QStringLiteral("blog"));
    click(indexOf(blog));
    // Both tables are dropped through a separate connection to the store file, so every write the
    // command makes fails.
    SqlProbe(appSupport() + QStringLiteral("/scrivlet-v2.sqlite"))
        .exec(QStringLiteral("DROP TABLE article; DROP TABLE blog;"));

    delegate->newArticleAction();
    const QStringList messages = alertMessages();
    // Two alerts in order: the article's own save, then the new-article save. The second must
    // carry error text after its prefix and is also logged as a debug message.
    ASSERT_EQ(messages.size(), 2) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Error saving article Article Title: ")));
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("Error saving new article to database: ")));
    EXPECT_GT(messages[1].size(), QStringLiteral("Error saving new article to database: ").size());
    EXPECT_TRUE(debugMessages().contains(messages[1]));
    // The article stays current, in the blog and in the outline.
    ASSERT_EQ(blog->articles.size(), 1);
    EXPECT_EQ(delegate->model().currentArticle, blog->articles.first());
    EXPECT_EQ(delegate->outlineModel()->index(0, 0, indexOf(blog)).data().toString(),
              QStringLiteral("Article Title"));
}
