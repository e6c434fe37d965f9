/*
 * Drives the three deletion workflows (the selected article, every article on the server, and the
 * whole blog) against a scripted FakeWindow, the local store and a test server whose site folder
 * the tests read directly. Each test builds records through the fixture and sometimes stops the
 * server first. It then runs the workflow through runWorkflow until the workflow's completion
 * callback fires. Afterwards it checks the in-memory blog, the store's rows via SQL, the files
 * left on the site, and what the window recorded: questions, alerts, errors, progress panels and
 * the order of events. A failure is expected to show as exactly one showError message and no
 * success alert.
 */
#include "WorkflowFixture.h"

#include "model/DeletionWorkflows.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"
#include "records/SqliteDB.h"
#include "records/Uuid.h"

#include <QDir>
#include <QFile>

namespace {


// True when at least one line begins with prefix, and false for an empty list. It is used on the
// debug log to show that no "Error deleting" line was written.
bool anyLineStartsWith(const QStringList& lines, const QString& prefix)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const QString& line) { return line.startsWith(prefix); });
}

} // namespace

TEST_F(WorkflowTest, DeleteArticleCancelChangesNothing)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("Keep"), QStringLiteral("x"));
    select(article);
    // The single queued false makes the confirm question answer Cancel; with an empty queue
    // confirm would answer Ok.
    window->confirmAnswers = {false};
    DeletionWorkflows::deleteArticle(*window);
    EXPECT_EQ(window->questions,
              QStringList{QStringLiteral("Delete this article: Keep? | Are you sure?")});
    // No progress panel was created, so the workflow stopped at the question before any work
    // began.
    EXPECT_TRUE(window->panels.isEmpty());
    EXPECT_EQ(blog->articles.size(), 1);
    EXPECT_EQ(window->model().currentArticle, article);
}

// Unpublished: store and list only, and no connection (the server is down and nothing fails).
TEST_F(WorkflowTest, DeleteUnpublishedArticleIsLocalOnly)
{
    // A second article that must survive, so the test can tell a single delete from clearing the
    // list.
    const ArticlePtr other = addStoredArticle(QStringLiteral("Other"), QStringLiteral("o"));
    const ArticlePtr article = addStoredArticle(QStringLiteral("Gone"), QStringLiteral("g"));
    addStoredImage(article, QStringLiteral("gone-image"));
    select(article);
    // The server is stopped before the run: if the workflow tried to reach it for an unpublished
    // article, the attempt would fail and leave an error behind.
    server->stop();

    ASSERT_TRUE(runWorkflow([&](auto done) { DeletionWorkflows::deleteArticle(*window, done); }));

    EXPECT_EQ(blog->articles, QList<ArticlePtr>{other});
    EXPECT_EQ(storeRows(QStringLiteral("SELECT title FROM article")),
              QStringList{QStringLiteral("Other")});
    EXPECT_TRUE(storeRows(QStringLiteral("SELECT name FROM image")).isEmpty());
    EXPECT_FALSE(window->model().currentArticle);
    EXPECT_EQ(window->model().currentBlog, blog);
    // With the server down, the absence of any "Error deleting" debug line shows that no server
    // step was attempted.
    EXPECT_FALSE(anyLineStartsWith(debugMessages(), QStringLiteral("Error deleting")));

    const auto panel = window->lastPanel();
    EXPECT_EQ(panel->msg, QStringLiteral("Deleting article: Gone"));
    // received sums every increment uncapped, while value is capped at max: three units reported
    // against a bar of two leave value at 2 and received at 3.
    EXPECT_EQ(panel->max, 2);
    EXPECT_EQ(panel->received, 3);
    // Stays true only if every increment came from a background thread; a single increment from
    // the main thread would clear it.
    EXPECT_TRUE(panel->incrementOffMainThread);
    // mid(size - 5) takes the last five events; their order is part of the contract: the outline
    // reload for the blog, then cleared fields, the title update, the panel closing, and finally
    // the success alert.
    const QStringList tail = window->events.mid(window->events.size() - 5);
    EXPECT_EQ(tail, QStringList({QStringLiteral("reloadOutline testblog"),
                                 QStringLiteral("clearArticleFields"),
                                 QStringLiteral("updateWindowTitle"), QStringLiteral("close"),
                                 QStringLiteral("alert: Article \"Gone\" deleted.")}));
}

TEST_F(WorkflowTest, DeletePublishedArticleRemovesItsFilesFromTheServer)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("Sent"), QStringLiteral("s"));
    const ImagePtr image = addStoredImage(article, QStringLiteral("sent-") + Uuid::create().text());
    publishDirectly(article);
    // The path of the article's published file in the site folder; checking that it exists first
    // shows that its later absence is the delete's doing.
    const QString fragment = remoteFileOf(article);
    ASSERT_TRUE(QFile::exists(fragment));
    select(article);

    ASSERT_TRUE(runWorkflow([&](auto done) { DeletionWorkflows::deleteArticle(*window, done); }));

    EXPECT_FALSE(QFile::exists(fragment));
    EXPECT_FALSE(QFile::exists(site(QStringLiteral("images/") + image->name)));
    EXPECT_TRUE(blog->articles.isEmpty());
    // The informative text is empty, so the recorded alert ends in " | ".
    EXPECT_EQ(window->alerts, QStringList{QStringLiteral("Article \"Sent\" deleted. | ")});
}

TEST_F(WorkflowTest, DeletePublishedArticleWithServerDownStillDeletesLocally)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("Sent"), QStringLiteral("s"));
    publishDirectly(article);
    select(article);
    // The article is published while the server is up, then the server stops, so only the server
    // step of the delete can fail.
    server->stop();

    ASSERT_TRUE(runWorkflow([&](auto done) { DeletionWorkflows::deleteArticle(*window, done); }));

    EXPECT_TRUE(blog->articles.isEmpty());
    EXPECT_TRUE(storeRows(QStringLiteral("SELECT title FROM article")).isEmpty());
    // The user is told that the server still holds it, and no success is claimed.
    ASSERT_EQ(window->errors.size(), 1);
    // Only the prefix is compared, because the text after "Failed to connect! - " is not fixed.
    EXPECT_TRUE(window->errors.at(0).startsWith(
        QStringLiteral("Error deleting article from serverSent: ModelError(msg: \"Error deleting "
                       "article from server: Failed to connect! - ")));
    // No success alert is shown alongside the error.
    EXPECT_TRUE(window->alerts.isEmpty());
}

TEST_F(WorkflowTest, DeleteAllArticlesFromServerKeepsThemInTheApplication)
{
    const ArticlePtr first = addStoredArticle(QStringLiteral("One"), QStringLiteral("1"));
    const ArticlePtr second = addStoredArticle(QStringLiteral("Two"), QStringLiteral("2"));
    addStoredImage(first, QStringLiteral("one-") + Uuid::create().text());
    addStoredImage(second, QStringLiteral("two-") + Uuid::create().text());
    publishDirectly(first);
    publishDirectly(second);
    // A file placed on the site by the test rather than by publishing; it must survive the bulk
    // delete.
    writeFile(site(QStringLiteral("articles/foreign")), "not ours");

    ASSERT_TRUE(runWorkflow([&](auto done) { DeletionWorkflows::deleteAllArticlesFromServer(*window, done); }));

    // One question is asked, naming the blog by nickname.
    EXPECT_EQ(window->questions,
              QStringList{QStringLiteral("Delete all articles from server: testblog? | Are you sure?")});
    // A file the application did not place stays.
    EXPECT_EQ(QDir(site(QStringLiteral("articles"))).entryList(QDir::Files), QStringList{QStringLiteral("foreign")});
    // Both articles' images are removed from the server's images folder.
    EXPECT_TRUE(QDir(site(QStringLiteral("images"))).isEmpty());
    // The articles stay in the blog's list; only their server copies go.
    EXPECT_EQ(blog->articles.size(), 2);
    // Their files are gone: they count as not published, here and in the store.
    EXPECT_FALSE(first->published);
    EXPECT_FALSE(second->published);
    EXPECT_EQ(storeRows(QStringLiteral("SELECT published FROM article")), QStringList({"0", "0"}));
    const auto panel = window->lastPanel();
    EXPECT_EQ(panel->msg, QStringLiteral("Deleting all articles on server: testblog"));
    // For this run of two articles the bar's maximum is three, and exactly three units are
    // reported.
    EXPECT_EQ(panel->max, 3);
    EXPECT_EQ(panel->received, 3);
    EXPECT_EQ(window->alerts,
              QStringList{QStringLiteral("All articles deleted from server  from testblog | ")});
}

TEST_F(WorkflowTest, DeleteAllArticlesFromServerFailureIsShown)
{
    addStoredArticle(QStringLiteral("One"), QStringLiteral("1"));
    // One unpublished article and no server: the bulk delete still contacts the server and fails
    // there.
    server->stop();
    ASSERT_TRUE(runWorkflow([&](auto done) { DeletionWorkflows::deleteAllArticlesFromServer(*window, done); }));
    ASSERT_EQ(window->errors.size(), 1);
    EXPECT_TRUE(window->errors.at(0).startsWith(
        QStringLiteral("Error deleting all articles from testblog: ModelError(msg: \"Error deleting "
                       "all articles from server: Failed to connect! - ")));
    EXPECT_TRUE(window->alerts.isEmpty());
}

// A second blog that shares the nickname is untouched and stays listed.
TEST_F(WorkflowTest, DeleteBlogRemovesItEverywhereButKeepsItsNamesake)
{
    // A second blog with the same nickname, given support files, saved to the store, added to the
    // model and given an article of its own, so that any lookup by nickname would touch it too.
    auto namesake = std::make_shared<Blog>();
    namesake->nickname = blog->nickname;
    window->model().loadMissingSupportFiles(namesake);
    window->model().db->saveBlogRecord(*namesake);
    window->model().addBlog(namesake);
    addStoredArticle(QStringLiteral("Namesake article"), QStringLiteral("n"), namesake);

    const ArticlePtr sent = addStoredArticle(QStringLiteral("Sent"), QStringLiteral("s"));
    addStoredImage(sent, QStringLiteral("sent-") + Uuid::create().text());
    addStoredArticle(QStringLiteral("Draft"), QStringLiteral("d"));
    // One article is published and one stays a draft, so the delete must handle both kinds.
    publishDirectly(sent);
    select(sent);

    ASSERT_TRUE(runWorkflow([&](auto done) { DeletionWorkflows::deleteBlog(*window, done); }));

    EXPECT_EQ(window->questions,
              QStringList{QStringLiteral("Delete blog \"testblog\" and all its articles? | Are you sure?")});
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join('\n').toStdString();
    // Only the namesake stays in the model's blog list, and nothing is selected afterwards.
    EXPECT_EQ(*window->model().blogs, QList<BlogPtr>{namesake});
    EXPECT_FALSE(window->model().currentBlog);
    // A single blog row remains, which is the namesake's.
    EXPECT_EQ(storeRows(QStringLiteral("SELECT count(*) FROM blog")), QStringList{"1"});
    EXPECT_EQ(storeRows(QStringLiteral("SELECT title FROM article")),
              QStringList{QStringLiteral("Namesake article")});
    EXPECT_TRUE(storeRows(QStringLiteral("SELECT name FROM image")).isEmpty());
    // Two file rows remain after the blog under test's own support-file rows have gone with it.
    EXPECT_EQ(storeRows(QStringLiteral("SELECT count(*) FROM file")), QStringList{"2"});

    // The blog's site files and folders are removed from the server, while rss.xml is expected to
    // remain.
    EXPECT_FALSE(QFile::exists(site(QStringLiteral("index.html"))));
    EXPECT_FALSE(QFile::exists(site(QStringLiteral("styles.css"))));
    EXPECT_FALSE(QFile::exists(site(QStringLiteral("blogengine.php"))));
    EXPECT_FALSE(QDir(site(QStringLiteral("articles"))).exists());
    EXPECT_FALSE(QDir(site(QStringLiteral("images"))).exists());
    EXPECT_TRUE(QFile::exists(site(QStringLiteral("rss.xml"))));

    const auto panel = window->lastPanel();
    EXPECT_EQ(panel->msg, QStringLiteral("Deleting testblog"));
    // A bar of two is created but never incremented.
    EXPECT_EQ(panel->max, 2);
    EXPECT_EQ(panel->received, 0);
    // The last four events: the outline reload here is the overload without a blog (recorded
    // without a nickname), and no title update comes between clearing and closing.
    const QStringList tail = window->events.mid(window->events.size() - 4);
    EXPECT_EQ(tail, QStringList({QStringLiteral("reloadOutline"),
                                 QStringLiteral("clearArticleFields"), QStringLiteral("close"),
                                 QStringLiteral("alert: Blog deleted")}));
}

// The folder removal fails after the blog has left the store and the list; the message says
// what failed and that the blog is gone locally.
TEST_F(WorkflowTest, DeleteBlogWithServerDown)
{
    // Only the fixture's blog is present; with the server stopped, the folder removal is the step
    // that fails.
    server->stop();
    ASSERT_TRUE(runWorkflow([&](auto done) { DeletionWorkflows::deleteBlog(*window, done); }));

    ASSERT_EQ(window->errors.size(), 1);
    const QString error = window->errors.first();
    EXPECT_TRUE(error.startsWith(QStringLiteral(
        "Error deleting blog testblog: ModelError(msg: \"Error deleting blog on server "
        "testblog: The operation couldn\u2019t be completed. (Scrivlet.PublishError "
        "error 1.) Failed to connect! - ")))
        << error.toStdString();
    // The message closes with the local-removal sentence followed by the quote and parenthesis
    // that end the ModelError text.
    EXPECT_TRUE(error.endsWith(QStringLiteral(
        ". The blog was removed locally; its files may still be on the server.\")")))
        << error.toStdString();
    EXPECT_TRUE(window->model().blogs->isEmpty());
    EXPECT_TRUE(storeRows(QStringLiteral("SELECT nickname FROM blog")).isEmpty());
    // The panel was created with a maximum of zero and was closed despite the failure.
    EXPECT_EQ(window->lastPanel()->max, 0);
    EXPECT_TRUE(window->lastPanel()->closed);
    EXPECT_TRUE(window->alerts.isEmpty());
    EXPECT_FALSE(window->model().currentBlog);
}

// The store lets go of a blog all at once or not at all: a failure half-way leaves every
// record where it was, and the blog listed.
TEST_F(WorkflowTest, DeleteBlogThatTheStoreCannotFinishKeepsEveryRecord)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("Stays"), QStringLiteral("s"));
    addStoredImage(article, QStringLiteral("stays-") + Uuid::create().text());
    // Dropping the file table makes the store fail part-way through removing the blog. SqlProbe
    // runs raw SQL on the database file at databasePath.
    SqlProbe(window->model().db->databasePath()).exec(QStringLiteral("DROP TABLE file"));

    ASSERT_TRUE(runWorkflow([&](auto done) { DeletionWorkflows::deleteBlog(*window, done); }));

    ASSERT_EQ(window->errors.size(), 1);
    EXPECT_TRUE(window->errors.at(0).startsWith(QStringLiteral("Error deleting blog testblog: ")))
        << window->errors.at(0).toStdString();
    // The article, its image and the blog row are all still stored, so the removal was rolled back
    // as a whole.
    EXPECT_EQ(storeRows(QStringLiteral("SELECT title FROM article")), QStringList{QStringLiteral("Stays")});
    EXPECT_EQ(storeRows(QStringLiteral("SELECT count(*) FROM image")), QStringList{"1"});
    EXPECT_EQ(storeRows(QStringLiteral("SELECT nickname FROM blog")), QStringList{QStringLiteral("testblog")});
    EXPECT_EQ(*window->model().blogs, QList<BlogPtr>{blog});
    // The in-memory article is not flagged as deleted either.
    EXPECT_FALSE(article->deleted);
    // No "Blog deleted" alert with empty informative text was recorded.
    EXPECT_FALSE(window->alerts.contains(QStringLiteral("Blog deleted | ")));
}
