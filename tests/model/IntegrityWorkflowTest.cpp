// What a workflow leaves behind must be true: in the store (also after a restart), on the
// server, and in the window, whatever the user does while the server works.

#include "WorkflowFixture.h"

#include "model/DeletionWorkflows.h"
#include "model/ImageInsertion.h"
#include "model/PublishWorkflows.h"
#include "publish/Rendering.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"
#include "records/SqliteDB.h"

#include <QFile>
#include <QImage>

namespace {

using Workflow = std::function<void(WindowOperations&, std::function<void()>)>;

bool run(WindowOperations& window, const Workflow& workflow)
{
    bool done = false;
    workflow(window, [&done] { done = true; });
    return waitUntil([&done] { return done; });
}

const Workflow publishArticle = [](WindowOperations& w, std::function<void()> d) {
    PublishWorkflows::publishArticle(w, std::move(d));
};
const Workflow publishAll = [](WindowOperations& w, std::function<void()> d) {
    PublishWorkflows::publishAll(w, std::move(d));
};
const Workflow deleteArticle = [](WindowOperations& w, std::function<void()> d) {
    DeletionWorkflows::deleteArticle(w, std::move(d));
};
const Workflow deleteAllFromServer = [](WindowOperations& w, std::function<void()> d) {
    DeletionWorkflows::deleteAllArticlesFromServer(w, std::move(d));
};

class IntegrityTest : public WorkflowTest
{
protected:
    QStringList publishedColumn()
    {
        return storeRows(QStringLiteral("SELECT title || '=' || published FROM article ORDER BY title"));
    }

    // A new window and model over the same data folder, as after quitting and starting again.
    void restart()
    {
        waitForBackgroundTasks();
        window = std::make_unique<FakeWindow>();
        window->model().startUp();
        ASSERT_EQ(window->model().blogs->size(), 1);
        window->selectBlog(window->model().blogs->first());
    }

    ArticlePtr loaded(const QString& title) const
    {
        for (const ArticlePtr& article : window->model().currentBlog->articles) {
            if (article->title == title) {
                return article;
            }
        }
        return nullptr;
    }
};

} // namespace

// Every article whose published state a task changes reaches the store, whichever article is
// current when the task ends; after a restart the flags still say what is on the server.
TEST_F(IntegrityTest, PublishedStateReachesTheStoreWhicheverArticleIsCurrent)
{
    const ArticlePtr first = addStoredArticle(QStringLiteral("First"), QStringLiteral("one"));
    const ArticlePtr second = addStoredArticle(QStringLiteral("Second"), QStringLiteral("two"));
    select(first);
    bool done = false;
    PublishWorkflows::publishArticle(*window, [&done] { done = true; });
    select(second); // the user moves on while the upload runs
    ASSERT_TRUE(waitUntil([&done] { return done; }));
    EXPECT_EQ(publishedColumn(), QStringList({"First=1", "Second=0"}));

    ASSERT_TRUE(run(*window, publishAll));
    EXPECT_EQ(publishedColumn(), QStringList({"First=1", "Second=1"}));
    const QString firstFile = remoteFileOf(first);

    // After a restart, deleting the article takes its fragment off the server too.
    restart();
    const ArticlePtr again = loaded(QStringLiteral("First"));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->published);
    select(again);
    ASSERT_TRUE(QFile::exists(firstFile));
    ASSERT_TRUE(run(*window, deleteArticle));
    EXPECT_FALSE(QFile::exists(firstFile));
    EXPECT_EQ(publishedColumn(), QStringList({"Second=1"}));
}

// Files removed from the server count as not published, in memory and in the store, so the
// next Publish sends them again instead of reporting a success it did not have.
TEST_F(IntegrityTest, AfterDeletingAllFromTheServerPublishSendsAgain)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("Post"), QStringLiteral("text"));
    select(article);
    ASSERT_TRUE(run(*window, publishArticle));
    ASSERT_TRUE(QFile::exists(remoteFileOf(article)));

    ASSERT_TRUE(run(*window, deleteAllFromServer));
    EXPECT_FALSE(QFile::exists(remoteFileOf(article)));
    EXPECT_FALSE(article->published);
    EXPECT_EQ(publishedColumn(), QStringList({"Post=0"}));

    restart();
    select(loaded(QStringLiteral("Post")));
    ASSERT_TRUE(run(*window, publishArticle));
    EXPECT_TRUE(QFile::exists(remoteFileOf(window->model().currentArticle)));
    EXPECT_EQ(publishedColumn(), QStringList({"Post=1"}));
}

// An edit made after the task took its copy keeps the article marked: the server holds the
// older text, and the next Publish sends the newer one.
TEST_F(IntegrityTest, TypingDuringAPublishKeepsTheArticleMarked)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("Post"), QStringLiteral("old"));
    publishDirectly(article);
    select(article);
    window->markdownText = QStringLiteral("sent text");
    article->changed.setBoth(); // the marks are set before the task starts

    bool done = false;
    PublishWorkflows::publishArticle(*window, [&done] { done = true; });
    window->markdownText = QStringLiteral("typed during the upload");
    article->changed.setBoth(); // what typing does
    ASSERT_TRUE(waitUntil([&done] { return done; }));
    EXPECT_TRUE(readFile(remoteFileOf(article)).contains("sent text"));
    EXPECT_TRUE(article->changed.needsPublishing);

    ASSERT_TRUE(run(*window, publishArticle));
    EXPECT_TRUE(readFile(remoteFileOf(article)).contains("typed during the upload"));
    EXPECT_FALSE(article->changed.needsPublishing);
}

// The server, not a flag in memory, says which support files are missing or old: after a
// restart, for a fresh folder, and after a template edit.
TEST_F(IntegrityTest, SupportFilesReachTheServerAfterARestart)
{
    addStoredArticle(QStringLiteral("Post"), QStringLiteral("text"));
    restart(); // the support files' marks were only in memory
    EXPECT_FALSE(window->model().currentBlog->html->changed.needsPublishing);
    select(loaded(QStringLiteral("Post")));
    ASSERT_TRUE(run(*window, publishArticle));
    const QByteArray page = readFile(site(QStringLiteral("index.html")));
    EXPECT_TRUE(page.contains(window->model().currentBlog->title.toUtf8()));
    EXPECT_FALSE(readFile(site(QStringLiteral("styles.css"))).isEmpty());
    EXPECT_TRUE(QFile::exists(site(QStringLiteral("blogengine.php"))));

    // An older text on the server is replaced; an equal one is left alone.
    writeFile(site(QStringLiteral("styles.css")), "old styles");
    const QDateTime pageTime = QFileInfo(site(QStringLiteral("index.html"))).lastModified();
    restart();
    select(loaded(QStringLiteral("Post")));
    ASSERT_TRUE(run(*window, publishAll));
    EXPECT_EQ(readFile(site(QStringLiteral("styles.css"))),
              window->model().currentBlog->css->filetext.toUtf8());
    EXPECT_EQ(QFileInfo(site(QStringLiteral("index.html"))).lastModified(), pageTime);
}

// The feed lists only what is on the server: an unpublished draft's text stays private, and a
// deleted article leaves the feed.
TEST_F(IntegrityTest, FeedListsOnlyPublishedArticles)
{
    const ArticlePtr draft = addStoredArticle(QStringLiteral("Draft"), QStringLiteral("PRIVATE-DRAFT-TEXT"));
    const ArticlePtr post = addStoredArticle(QStringLiteral("Post"), QStringLiteral("public text"));
    const ArticlePtr other = addStoredArticle(QStringLiteral("Other"), QStringLiteral("other text"));
    publishDirectly(other);
    select(post);
    ASSERT_TRUE(run(*window, publishArticle));
    QByteArray feed = readFile(site(QStringLiteral("rss.xml")));
    EXPECT_TRUE(feed.contains("public text"));
    EXPECT_TRUE(feed.contains("other text"));
    EXPECT_FALSE(feed.contains("PRIVATE-DRAFT-TEXT"));
    EXPECT_FALSE(feed.contains(draft->uuid.text().toUtf8()));

    select(post);
    ASSERT_TRUE(run(*window, deleteArticle));
    feed = readFile(site(QStringLiteral("rss.xml")));
    EXPECT_FALSE(feed.contains("public text"));
    EXPECT_TRUE(feed.contains("other text"));
}

// Deleting while the server is slow: no save point brings the article back, and the closing
// step leaves alone the article the user went on to.
TEST_F(IntegrityTest, DeletingWhileTheServerIsSlowKeepsOtherTyping)
{
    const ArticlePtr doomed = addStoredArticle(QStringLiteral("Doomed"), QStringLiteral("bye"));
    const ArticlePtr kept = addStoredArticle(QStringLiteral("Kept"), QStringLiteral("stay"));
    publishDirectly(doomed);
    select(doomed);
    doomed->changed.setBoth();
    server->pause();
    bool done = false;
    DeletionWorkflows::deleteArticle(*window, [&done] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return !blog->articles.contains(doomed); }));
    window->saveCurrentEdits(); // the autosave timer, while the deleted article is on screen
    select(kept);
    window->markdownText = QStringLiteral("typed while deleting");
    kept->changed.setBoth();
    window->saveCurrentEdits();
    server->resume();
    ASSERT_TRUE(waitUntil([&done] { return done; }));

    EXPECT_EQ(window->model().currentArticle, kept);
    EXPECT_EQ(window->markdownText, QStringLiteral("typed while deleting"));
    EXPECT_EQ(storeRows(QStringLiteral("SELECT title || '=' || CAST(markdowntext AS TEXT) FROM article")),
              QStringList{QStringLiteral("Kept=typed while deleting")});
    EXPECT_FALSE(QFile::exists(remoteFileOf(doomed)));
}

// The image goes into the article the command started with, record and tag together, or
// nowhere when that article was deleted meanwhile.
TEST_F(IntegrityTest, InsertedImageStaysWithItsArticle)
{
    const ArticlePtr first = addStoredArticle(QStringLiteral("First"), QStringLiteral("one"));
    const ArticlePtr second = addStoredArticle(QStringLiteral("Second"), QStringLiteral("two"));
    const QString picture = root() + QStringLiteral("/picture.png");
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    const QString folder = root() + QStringLiteral("/preview-images");
    QDir().mkpath(folder);

    select(second); // the panel was opened for `first`, then the user clicked `second`
    bool saved = false;
    ImageInsertion::insertFromPath(*window, first, picture,
                                   [this](const QString& tag) { window->markdownText += tag; },
                                   folder, [&saved] { saved = true; });
    ASSERT_TRUE(waitUntil([&saved] { return saved; }));
    ASSERT_EQ(first->images.size(), 1);
    EXPECT_TRUE(second->images.isEmpty());
    EXPECT_EQ(window->markdownText, QStringLiteral("two"));
    EXPECT_TRUE(first->markdowntext.contains(first->images.first()->name));
    const QStringList rows = storeRows(QStringLiteral(
        "SELECT a.title FROM image i JOIN article a ON a.uuid = i.articleuuid"));
    EXPECT_EQ(rows, QStringList{QStringLiteral("First")});
    EXPECT_TRUE(storeRows(QStringLiteral("SELECT CAST(markdowntext AS TEXT) FROM article WHERE title = 'First'"))
                    .value(0)
                    .contains(first->images.first()->name));

    // Gone: refused, and nothing is stored for it.
    select(first);
    ASSERT_TRUE(run(*window, deleteArticle));
    window->alerts.clear();
    ImageInsertion::insertFromPath(*window, first, picture, [](const QString&) {}, folder);
    EXPECT_EQ(window->alerts.value(0).section(QStringLiteral(" | "), 0, 0),
              QStringLiteral("The image was not inserted."));
    waitForBackgroundTasks();
    EXPECT_TRUE(storeRows(QStringLiteral("SELECT name FROM image")).isEmpty());
    EXPECT_TRUE(storeRows(QStringLiteral("SELECT title FROM article WHERE title = 'First'")).isEmpty());
}
