/*
 * Tests the outline model and its tree view. The root holds two groups, Blogs and Help. The blogs
 * sit under Blogs with their articles under each, and Help holds five documents with no children.
 * Further tests check that a reload rereads the model and keeps expansion and selection, that the
 * current blog and article take the accent colour, that clicking a group changes nothing, and that
 * a store that fails to load still leaves both groups showing.
 */
#include "UiFixture.h"

#include "model/Model.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/SqliteDB.h"
#include "ui/AppDelegate.h"
#include "ui/OutlineModel.h"
#include "ui/PaletteColours.h"

#include <QApplication>
#include <QBrush>
#include <QFile>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTreeView>

namespace {

QString label(const QModelIndex& index)
{
    return index.data(Qt::DisplayRole).toString();
}

// True only when a foreground brush is set and its colour equals the palette's accent text; an
// index with no brush never counts as current.
bool drawnAsCurrent(const QModelIndex& index)
{
    const QVariant brush = index.data(Qt::ForegroundRole);
    return brush.isValid() &&
           brush.value<QBrush>().color() == PaletteColours(QApplication::palette()).accentText();
}

} // namespace

TEST_F(UiTest, OutlineShowsGroupsBlogsArticlesAndHelp)
{
    const BlogPtr travel = seedBlog(QStringLiteral("travel"));
    seedArticle(travel, QStringLiteral("Older"), QStringLiteral("a"), false, 100.0);
    // Times 100 and 200: the later "Newer" is expected first under its blog.
    seedArticle(travel, QStringLiteral("Newer"), QStringLiteral("b"), true, 200.0);
    seedBlog(QStringLiteral("empty"));
    start();

    OutlineModel* outline = delegate->outlineModel();
    ASSERT_EQ(outline->rowCount(), 2);
    EXPECT_EQ(label(outline->index(0, 0)), QStringLiteral("Blogs"));
    EXPECT_EQ(label(outline->index(1, 0)), QStringLiteral("Help"));
    EXPECT_TRUE(delegate->outlineView()->isExpanded(outline->blogsGroupIndex()));

    const QModelIndex blogs = outline->blogsGroupIndex();
    ASSERT_EQ(outline->rowCount(blogs), 2);
    // The order of blogs is not asserted, so the nicknames are sorted before comparing.
    QStringList nicknames{label(outline->index(0, 0, blogs)), label(outline->index(1, 0, blogs))};
    nicknames.sort();
    EXPECT_EQ(nicknames, (QStringList{QStringLiteral("empty"), QStringLiteral("travel")}));

    // Articles in the store's order; the empty blog can still be expanded.
    const QModelIndex travelIndex = indexOf(blogNamed(QStringLiteral("travel")));
    EXPECT_EQ(label(travelIndex), QStringLiteral("travel"));
    ASSERT_EQ(outline->rowCount(travelIndex), 2);
    EXPECT_EQ(label(outline->index(0, 0, travelIndex)), QStringLiteral("Newer"));
    EXPECT_EQ(label(outline->index(1, 0, travelIndex)), QStringLiteral("Older"));
    EXPECT_EQ(outline->parent(outline->index(1, 0, travelIndex)), travelIndex);
    // A blog reports children even with no articles, so it can still be expanded. An article never
    // reports any.
    EXPECT_TRUE(outline->hasChildren(indexOf(blogNamed(QStringLiteral("empty")))));
    EXPECT_FALSE(outline->hasChildren(outline->index(0, 0, travelIndex)));

    const QModelIndex help = outline->helpGroupIndex();
    ASSERT_EQ(outline->rowCount(help), 5);
    QStringList docs;
    for (int row = 0; row < 5; ++row) {
        docs.append(label(outline->index(row, 0, help)));
        EXPECT_FALSE(outline->hasChildren(outline->index(row, 0, help)));
    }
    EXPECT_EQ(docs, (QStringList{"Markdown Help", "CSS Colors", "Scrivlet Help", "Sample HTML File",
                                 "Sample CSS File"}));

    // A position that no longer names anything reads "err", never a stale record.
    EXPECT_EQ(label(outline->articleIndex(0, 57)), QStringLiteral("err"));
}

TEST_F(UiTest, OutlineReadsChildrenFromTheModelAtEachReload)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("one"));
    seedArticle(seeded, QStringLiteral("First"));
    start();
    const BlogPtr blog = blogNamed(QStringLiteral("one"));
    click(indexOf(blog));

    auto extra = std::make_shared<Blog>();
    extra->nickname = QStringLiteral("two");
    // Added straight to the model, not through the outline, so only the reload below can show it
    // and the renamed title.
    delegate->model().addBlog(extra);
    blog->articles.first()->title = QStringLiteral("Renamed");
    // Reloading with this blog keeps it expanded and still selected, as the last two checks
    // require.
    delegate->reloadOutline(blog);

    EXPECT_EQ(delegate->outlineModel()->rowCount(delegate->outlineModel()->blogsGroupIndex()), 2);
    EXPECT_EQ(label(indexOf(blog->articles.first())), QStringLiteral("Renamed"));
    EXPECT_TRUE(delegate->outlineView()->isExpanded(indexOf(blog)));
    // The selection follows its record through the reload.
    EXPECT_EQ(delegate->outlineView()->selectionModel()->selectedIndexes().value(0), indexOf(blog));
}

TEST_F(UiTest, CurrentBlogAndArticleAreDrawnInTheAccentColour)
{
    // Two blogs sharing a nickname are both drawn as current.
    const BlogPtr a = seedBlog(QStringLiteral("same"));
    seedArticle(a, QStringLiteral("A1"), QStringLiteral("x"), false, 300.0);
    seedArticle(a, QStringLiteral("A2"), QStringLiteral("y"), false, 200.0);
    seedBlog(QStringLiteral("same"));
    seedBlog(QStringLiteral("other"));
    start();

    QList<BlogPtr> same;
    for (const BlogPtr& blog : *delegate->model().blogs) {
        if (blog->nickname == QStringLiteral("same")) {
            same.append(blog);
        }
    }
    ASSERT_EQ(same.size(), 2);
    // Which of the two same-named blogs received the articles is not fixed, so it is found by its
    // non-empty list.
    const BlogPtr withArticles = same[0]->articles.isEmpty() ? same[1] : same[0];
    const BlogPtr twin = withArticles == same[0] ? same[1] : same[0];

    for (const BlogPtr& blog : *delegate->model().blogs) {
        EXPECT_FALSE(drawnAsCurrent(indexOf(blog))) << "nothing is current at launch";
    }

    const ArticlePtr a2 = articleTitled(withArticles, QStringLiteral("A2"));
    // Selecting A2 makes its blog, the twin with the same nickname, and A2 current. "other", A1
    // and the Blogs group stay in the default colour.
    click(indexOf(a2));
    EXPECT_TRUE(drawnAsCurrent(indexOf(withArticles)));
    EXPECT_TRUE(drawnAsCurrent(indexOf(twin)));
    EXPECT_FALSE(drawnAsCurrent(indexOf(blogNamed(QStringLiteral("other")))));
    EXPECT_TRUE(drawnAsCurrent(indexOf(a2)));
    EXPECT_FALSE(drawnAsCurrent(indexOf(articleTitled(withArticles, QStringLiteral("A1")))));
    EXPECT_FALSE(drawnAsCurrent(delegate->outlineModel()->blogsGroupIndex()));
}

TEST_F(UiTest, ClickingAGroupChangesNothing)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("blog"));
    seedArticle(seeded, QStringLiteral("Kept"));
    start();
    const BlogPtr blog = blogNamed(QStringLiteral("blog"));
    click(indexOf(blog->articles.first()));
    // Text typed but not saved. The record must keep its seeded text, "Some *text*.", through the
    // group clicks.
    delegate->markdownTextView()->setPlainText(QStringLiteral("typed, not saved"));

    for (const QModelIndex& group : {delegate->outlineModel()->blogsGroupIndex(),
                                     delegate->outlineModel()->helpGroupIndex()}) {
        click(group);
        EXPECT_EQ(delegate->model().currentBlog, blog);
        EXPECT_EQ(delegate->model().currentArticle, blog->articles.first());
        EXPECT_EQ(delegate->articleTitle()->text(), QStringLiteral("Kept"));
        EXPECT_EQ(blog->articles.first()->markdowntext, QStringLiteral("Some *text*."))
            << "a group selection saves nothing";
    }
    EXPECT_TRUE(alertMessages().isEmpty());
}

TEST_F(UiTest, FailedStartUpIsReportedAndTheOutlineStillShows)
{
    // Puts plain text where the store file is expected, so loading the blogs fails at start().
    writeFile(appSupport() + QStringLiteral("/scrivlet-v2.sqlite"),
              QByteArrayLiteral("this is not a database, not at all, just text"));
    start();
    // One alert whose message nests the load error inside itself. Both groups still show, and the
    // startup line is still the first debug message.
    ASSERT_EQ(alertMessages().size(), 1);
    EXPECT_TRUE(alertMessages().first().startsWith(
        QStringLiteral("Load blogs error: ModelError(msg: \"Load blogs error: ")))
        << alertMessages().first().toStdString();
    EXPECT_EQ(delegate->outlineModel()->rowCount(), 2);
    EXPECT_EQ(debugMessages().first(), QStringLiteral("Scrivlet Starting Up"));
}
