// Server tasks as the user meets them through the workflows: a server that stops answering,
// the progress window's Cancel, tasks stuck on silent servers beside one that answers, a blog
// folder the hosting provider made, and the leftovers of a cut upload.

#include "WorkflowFixture.h"

#include "model/DateChange.h"
#include "model/DeletionWorkflows.h"
#include "model/PublishWorkflows.h"
#include "publish/Rendering.h"
#include "publish/SitePlan.h"
#include "records/HistoryStore.h"
#include "records/StoreIdentity.h"
#include "platform/DebugLog.h"
#include "publish/ServerWatch.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/SqliteDB.h"
#include "support/SilentPeer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

class ServerTaskTest : public WorkflowTest
{
protected:
    void SetUp() override
    {
        WorkflowTest::SetUp();
        ServerWatch::setStallLimit(2s);
    }
    void TearDown() override
    {
        server->resumeConnections();
        WorkflowTest::TearDown();
        ServerWatch::setStallLimit(30s);
    }

    // Starts the workflow; `done` turns true when its closing step has run.
    static std::shared_ptr<bool> start(const std::function<void(PublishWorkflows::Done)>& workflow)
    {
        auto done = std::make_shared<bool>(false);
        workflow([done] { *done = true; });
        return done;
    }

    // Publish All, or publishing the current article.
    std::shared_ptr<bool> startPublishing(bool all)
    {
        return all ? start([this](auto d) { PublishWorkflows::publishAll(*window, d); })
                   : start([this](auto d) { PublishWorkflows::publishArticle(*window, d); });
    }

    // When the publish-all panel says what it will send, `action` runs (on the main thread,
    // while the task waits for it).
    void whenPlanned(const std::function<void()>& action)
    {
        const auto panel = window->lastPanel();
        ASSERT_TRUE(panel);
        panel->holdTask = true;
        panel->onEvent = [this, action](const QString& event) {
            window->events.append(event);
            if (event.startsWith(QStringLiteral("panel: ")) && event.contains(QStringLiteral("Sending"))) {
                action();
            }
        };
    }

    QStringList temporaryFiles() const
    {
        QStringList found;
        for (const QString& folder : {QString(), QStringLiteral("/articles"), QStringLiteral("/images")}) {
            for (const QString& name : QDir(remoteRoot() + folder).entryList(QDir::Files | QDir::Hidden)) {
                if (name.contains(QStringLiteral(".upload-"))) {
                    found.append(folder + QLatin1Char('/') + name);
                }
            }
        }
        return found;
    }
};

bool plant(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

TEST_F(ServerTaskTest, PublishAllToAServerThatStopsAnsweringFailsAsAfterAnyFailure)
{
    const ArticlePtr first = addStoredArticle(QStringLiteral("One"), QStringLiteral("first"));
    const ArticlePtr second = addStoredArticle(QStringLiteral("Two"), QStringLiteral("second"));
    const auto done = start([&](auto d) { PublishWorkflows::publishAll(*window, d); });
    whenPlanned([this] { server->pauseConnections(); });

    ASSERT_TRUE(waitUntil([&] { return *done; }, 30000)) << "the task still waits after 30 s";

    ASSERT_EQ(window->errors.size(), 1);
    EXPECT_TRUE(window->errors.at(0).startsWith(
        QStringLiteral("Error publishing all articles: Failed to connect! - No answer from the server for 2 s "
                       "while uploading ") + remoteRoot()))
        << window->errors.at(0).toStdString();
    EXPECT_TRUE(window->errors.at(0).endsWith(QStringLiteral(" - testblog at ") + server->hostname()));
    EXPECT_FALSE(first->published);
    EXPECT_FALSE(second->published);
    EXPECT_EQ(storeRows(QStringLiteral("SELECT published FROM article")), QStringList({"0", "0"}));
    EXPECT_FALSE(window->alerts.join(QLatin1Char('\n')).contains(QStringLiteral("All articles published")));
}

// Cancel ends a task whose server went silent at once, not after the limit, shows no error,
// and leaves flags and store as a failure does. The next run, with the server back, sends
// everything and clears away the upload the cut left behind.
TEST_F(ServerTaskTest, CancelEndsAStuckPublishAtOnceAndTheNextRunCompletesIt)
{
    ServerWatch::setStallLimit(60s);
    const ArticlePtr article = addStoredArticle(QStringLiteral("One"), QStringLiteral("first"));
    const auto done = start([&](auto d) { PublishWorkflows::publishAll(*window, d); });
    const auto panel = window->lastPanel();
    whenPlanned([this, panel] {
        server->pauseConnections();
        // Pressed while the task waits on the server.
        QTimer::singleShot(500, [panel] { panel->cancelToken()->cancel(); });
    });

    ASSERT_TRUE(waitUntil([&] { return *done; }, 15000)) << "Cancel did not end the task";
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(window->alerts.isEmpty()) << window->alerts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(panel->closed);
    EXPECT_FALSE(article->published);
    EXPECT_EQ(storeRows(QStringLiteral("SELECT published FROM article")), QStringList({"0"}));
    EXPECT_TRUE(readFile(debugLogPath()).contains("Cancelled"));

    server->resumeConnections();
    // The old session reads what was sent before the cut, then ends.
    ASSERT_TRUE(waitUntil([this] { return !server->hasConnections(); }, 15000));
    waitForBackgroundTasks();
    const auto again = start([&](auto d) { PublishWorkflows::publishAll(*window, d); });
    ASSERT_TRUE(waitUntil([&] { return *again; }, 30000));
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(article->published);
    EXPECT_TRUE(temporaryFiles().isEmpty()) << temporaryFiles().join(QLatin1Char(' ')).toStdString();
}

// Two tasks stuck on a server that never answers hold no thread that other work needs: a
// publish to a server that answers starts and finishes meanwhile, on a machine whose shared
// pool has two threads.
TEST_F(ServerTaskTest, TwoStuckTasksDoNotHoldBackAPublishToAGoodServer)
{
    ServerWatch::setStallLimit(120s);
    QThreadPool* shared = QThreadPool::globalInstance();
    const int threads = shared->maxThreadCount();
    shared->setMaxThreadCount(2);
    SilentServer silent;
    ASSERT_TRUE(silent.isListening());

    const ArticlePtr article = addStoredArticle(QStringLiteral("Good"), QStringLiteral("text"));
    QList<std::shared_ptr<bool>> stuck;
    QList<std::shared_ptr<FakeProgress>> stuckPanels;
    for (const QString& nickname : {QStringLiteral("silent1"), QStringLiteral("silent2")}) {
        auto other = server->makeBlog(key, remoteRoot() + QLatin1Char('-') + nickname, nickname);
        other->hostname = silent.hostname();
        window->model().loadMissingSupportFiles(other);
        window->model().db->saveBlogRecord(*other);
        window->model().addBlog(other);
        window->selectBlog(other);
        stuck.append(start([&](auto d) { PublishWorkflows::uploadSupportFiles(*window, d); }));
        stuckPanels.append(window->lastPanel());
    }
    window->selectBlog(blog);
    select(article);
    const auto good = start([&](auto d) { PublishWorkflows::publishArticle(*window, d); });

    const bool finished = waitUntil([&] { return *good; }, 30000);
    for (const auto& panel : stuckPanels) {
        panel->cancelToken()->cancel();
    }
    const bool stuckEnded = waitUntil([&] { return *stuck.at(0) && *stuck.at(1); }, 15000);
    shared->setMaxThreadCount(threads);

    ASSERT_TRUE(finished) << "the publish to the good server never finished";
    EXPECT_TRUE(article->published);
    EXPECT_TRUE(window->alerts.contains(QStringLiteral("Article published | Good")));
    EXPECT_TRUE(stuckEnded) << "Cancel did not end the stuck tasks";
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join(QLatin1Char('\n')).toStdString();
}

// A task that waits for another task of the same blog to finish with its server can be
// cancelled while it waits.
TEST_F(ServerTaskTest, ATaskWaitingForItsTurnEndsAtCancel)
{
    ServerWatch::setStallLimit(60s);
    addStoredArticle(QStringLiteral("One"), QStringLiteral("first"));
    const auto first = start([&](auto d) { PublishWorkflows::publishAll(*window, d); });
    const auto firstPanel = window->lastPanel();
    bool stuck = false;
    whenPlanned([this, &stuck] {
        server->pauseConnections();
        stuck = true;
    });
    ASSERT_TRUE(waitUntil([&] { return stuck; }));
    const auto second = start([&](auto d) { PublishWorkflows::uploadSupportFiles(*window, d); });
    const auto secondPanel = window->lastPanel();
    ASSERT_TRUE(waitUntil([&] { return secondPanel->msg.startsWith(QStringLiteral("Waiting for another task")); }));

    secondPanel->cancelToken()->cancel();
    const bool secondEnded = waitUntil([&] { return *second; }, 10000);
    const bool firstStillWaits = !*first;
    firstPanel->cancelToken()->cancel();
    ASSERT_TRUE(waitUntil([&] { return *first; }, 15000));

    EXPECT_TRUE(secondEnded) << "the waiting task did not end at Cancel";
    EXPECT_TRUE(firstStillWaits);
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(window->alerts.isEmpty()) << window->alerts.join(QLatin1Char('\n')).toStdString();
}

// A hosting provider often makes the blog's folder: it is published into like any other,
// through either command.
TEST_F(ServerTaskTest, AnEmptyBlogFolderThatExistsCanBePublishedTo)
{
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "publish all" : "publish article");
        QDir(remoteRoot()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(remoteRoot()));
        const ArticlePtr article = addStoredArticle(all ? QStringLiteral("All") : QStringLiteral("One"), QStringLiteral("text"));
        select(article);
        const auto done = startPublishing(all);
        ASSERT_TRUE(waitUntil([&] { return *done; }));
        EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(article->published);
        EXPECT_TRUE(QFile::exists(remoteFileOf(article)));
        window->errors.clear();
    }
}

TEST_F(ServerTaskTest, AMissingFolderThatCannotBeMadeIsReported)
{
    // Its parent is a file: the blog folder cannot be made.
    ASSERT_TRUE(plant(root() + QStringLiteral("/plain"), "not a folder"));
    blog->remoteroot = root() + QStringLiteral("/plain/site");
    const ArticlePtr article = addStoredArticle(QStringLiteral("One"), QStringLiteral("text"));
    select(article);
    const auto done = start([&](auto d) { PublishWorkflows::publishArticle(*window, d); });
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    ASSERT_EQ(window->errors.size(), 1);
    EXPECT_TRUE(window->errors.at(0).startsWith(QStringLiteral("Error publishing: Failed to connect! - Creating folder ") +
                                                blog->remoteroot + QStringLiteral(" failed")))
        << window->errors.at(0).toStdString();
    EXPECT_FALSE(article->published);
}

// The temporary files of uploads a cut connection left behind go with the next publishing
// run, in each folder it writes; anything else there stays.
TEST_F(ServerTaskTest, ThePublishingRunRemovesUnfinishedUploadsOfItsOwn)
{
    const QStringList leftovers = {QStringLiteral("/.styles.css.upload-0badcafe"),
                                   QStringLiteral("/articles/.x-2023.upload-1234abcd"),
                                   QStringLiteral("/images/.a.png.upload-00000000")};
    const QStringList others = {QStringLiteral("/.htaccess"), QStringLiteral("/notes.upload-12345678"),
                                QStringLiteral("/.keep.upload-later"), QStringLiteral("/images/.b.upload-0000000g")};
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "publish all" : "publish article");
        for (const QString& path : leftovers + others) {
            ASSERT_TRUE(plant(remoteRoot() + path, "bytes"));
        }
        const ArticlePtr article = addStoredArticle(all ? QStringLiteral("All") : QStringLiteral("One"), QStringLiteral("text"));
        select(article);
        const auto done = startPublishing(all);
        ASSERT_TRUE(waitUntil([&] { return *done; }));
        EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join(QLatin1Char('\n')).toStdString();
        for (const QString& path : leftovers) {
            EXPECT_FALSE(QFile::exists(remoteRoot() + path)) << path.toStdString();
        }
        for (const QString& path : others) {
            EXPECT_TRUE(QFile::exists(remoteRoot() + path)) << path.toStdString();
        }
    }
}

} // namespace

// Every command that changes the site goes the one road: the sync, under the blog's server
// lock, keeping the record of what was placed and the engine's index true.

namespace {

// An image name of the shape Insert Image gives.
QString imageName(const QString& stem)
{
    return stem + QLatin1Char('-') + Uuid::create().text();
}

bool questionAsked(const FakeWindow& window, const QString& start)
{
    return std::any_of(window.questions.cbegin(), window.questions.cend(),
                       [&](const QString& question) { return question.startsWith(start); });
}

} // namespace

TEST_F(ServerTaskTest, DeleteAllFromServerRemovesOnlyItsOwnFilesAndNeverThroughALink)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("One"), QStringLiteral("text"));
    addStoredImage(article, imageName(QStringLiteral("one")));
    publishDirectly(article);
    for (const QString& path : {QStringLiteral("/articles/.htaccess"), QStringLiteral("/articles/README.txt"),
                                QStringLiteral("/articles/sub/keep.txt")}) {
        ASSERT_TRUE(plant(remoteRoot() + path, "the owner's"));
    }
    ASSERT_TRUE(runWorkflow([&](auto d) { DeletionWorkflows::deleteAllArticlesFromServer(*window, d); }));
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QDir(remoteRoot() + QStringLiteral("/articles")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral(".htaccess"), QStringLiteral("README.txt"), QStringLiteral("sub")}));
    EXPECT_TRUE(window->alerts.contains(QStringLiteral("All articles deleted from server  from testblog | ")));

    // articles/ a link to a folder outside the blog: its files stay, and the user is told.
    publishDirectly(article);
    const QString outside = root() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir(remoteRoot() + QStringLiteral("/articles")).rename(remoteRoot() + QStringLiteral("/articles"), outside));
    ASSERT_TRUE(QFile::link(outside, remoteRoot() + QStringLiteral("/articles")));
    const QStringList before = QDir(outside).entryList(QDir::Files | QDir::Hidden);
    window->alerts.clear();
    ASSERT_TRUE(runWorkflow([&](auto d) { DeletionWorkflows::deleteAllArticlesFromServer(*window, d); }));
    EXPECT_EQ(QDir(outside).entryList(QDir::Files | QDir::Hidden), before);
    ASSERT_EQ(window->errors.size(), 1);
    EXPECT_TRUE(window->errors.at(0).startsWith(QStringLiteral("Error deleting all articles from testblog: ")));
    EXPECT_TRUE(window->errors.at(0).contains(QStringLiteral("symbolic link")));
    EXPECT_TRUE(window->alerts.isEmpty()) << "no success reported after a failure";
    EXPECT_TRUE(article->published) << "flags as after a failure";
}

TEST_F(ServerTaskTest, PublishAllNeverWritesOrRemovesThroughALinkedFolder)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("One"), QStringLiteral("text"));
    ASSERT_TRUE(QDir().mkpath(remoteRoot()));
    const QString outsideImages = root() + QStringLiteral("/other-images");
    ASSERT_TRUE(plant(outsideImages + QStringLiteral("/.a.png.upload-0badcafe"), "someone's"));
    ASSERT_TRUE(QFile::link(outsideImages, remoteRoot() + QStringLiteral("/images")));
    ASSERT_TRUE(runWorkflow([&](auto d) { PublishWorkflows::publishAll(*window, d); }));
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFile::exists(outsideImages + QStringLiteral("/.a.png.upload-0badcafe")));
    EXPECT_TRUE(article->published);

    // A linked articles/: no fragment goes through it; nothing changes and the user is told.
    const QString outsideArticles = root() + QStringLiteral("/other-articles");
    ASSERT_TRUE(QDir().mkpath(outsideArticles));
    ASSERT_TRUE(QDir(remoteRoot() + QStringLiteral("/articles")).removeRecursively());
    ASSERT_TRUE(QFile::link(outsideArticles, remoteRoot() + QStringLiteral("/articles")));
    article->changed.needsPublishing = true;
    article->markdowntext = QStringLiteral("changed");
    ASSERT_TRUE(runWorkflow([&](auto d) { PublishWorkflows::publishAll(*window, d); }));
    EXPECT_TRUE(QDir(outsideArticles).entryList(QDir::Files | QDir::Hidden).isEmpty());
    ASSERT_EQ(window->errors.size(), 1);
    EXPECT_TRUE(window->errors.at(0).contains(QStringLiteral("symbolic link"))) << window->errors.at(0).toStdString();
}

TEST_F(ServerTaskTest, DeletionsThatFailOnTheServerSaySoAndClaimNoSuccess)
{
    ServerWatch::setStallLimit(2s);
    const ArticlePtr kept = addStoredArticle(QStringLiteral("Kept"), QStringLiteral("k"));
    const ArticlePtr gone = addStoredArticle(QStringLiteral("Gone"), QStringLiteral("g"));
    publishDirectly(kept);
    publishDirectly(gone);
    server->stop();

    ASSERT_TRUE(runWorkflow([&](auto d) { DeletionWorkflows::deleteAllArticlesFromServer(*window, d); }));
    ASSERT_EQ(window->errors.size(), 1);
    EXPECT_TRUE(window->errors.at(0).startsWith(QStringLiteral("Error deleting all articles from testblog: ")));
    EXPECT_FALSE(window->alerts.join(QLatin1Char('\n')).contains(QStringLiteral("All articles deleted")));
    EXPECT_TRUE(kept->published);
    EXPECT_TRUE(gone->published);

    select(gone);
    window->errors.clear();
    ASSERT_TRUE(runWorkflow([&](auto d) { DeletionWorkflows::deleteArticle(*window, d); }));
    ASSERT_EQ(window->errors.size(), 1);
    EXPECT_TRUE(window->errors.at(0).startsWith(QStringLiteral("Error deleting article from serverGone: ")))
        << window->errors.at(0).toStdString();
    EXPECT_FALSE(window->alerts.join(QLatin1Char('\n')).contains(QStringLiteral("deleted.")));
    // Gone here, as asked; the server still holds it, and the user knows.
    EXPECT_EQ(storeRows(QStringLiteral("SELECT title FROM article")), QStringList({QStringLiteral("Kept")}));
    EXPECT_TRUE(QFile::exists(remoteFileOf(gone)));
}

// The application's own commands leave nothing that Publish All would take for a change made
// on the server: after Delete All and after Upload Support Files it asks nothing, and the
// engine's index follows the folder.
TEST_F(ServerTaskTest, AfterTheApplicationsOwnCommandsPublishAllAsksNothing)
{
    const ArticlePtr one = addStoredArticle(QStringLiteral("One"), QStringLiteral("1"));
    const ArticlePtr two = addStoredArticle(QStringLiteral("Two"), QStringLiteral("2"));
    ASSERT_TRUE(runWorkflow([&](auto d) { PublishWorkflows::publishAll(*window, d); }));
    ASSERT_TRUE(runWorkflow([&](auto d) { DeletionWorkflows::deleteAllArticlesFromServer(*window, d); }));
    EXPECT_EQ(readFile(site(QStringLiteral("articles-index.txt"))), articleIndexText({}));
    EXPECT_FALSE(one->published);
    EXPECT_EQ(storeRows(QStringLiteral("SELECT published FROM article")), QStringList({"0", "0"}));

    ASSERT_TRUE(runWorkflow([&](auto d) { PublishWorkflows::uploadSupportFiles(*window, d); }));
    window->questions.clear();
    window->confirmAnswers = {true, false}; // Publish All: yes; anything after it: no
    ASSERT_TRUE(runWorkflow([&](auto d) { PublishWorkflows::publishAll(*window, d); }));
    EXPECT_EQ(window->questions, QStringList({QStringLiteral("Publish all articles in this blog? testblog | Are you sure?")}));
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(one->published && two->published);
    EXPECT_TRUE(QFile::exists(remoteFileOf(two)));

    ASSERT_TRUE(runWorkflow([&](auto d) { PublishWorkflows::showChanges(*window, d); }));
    ASSERT_FALSE(window->textWindows.isEmpty());
    EXPECT_FALSE(window->textWindows.last().contains(QStringLiteral("Changed on the server")));
}

// A delete or a date change given while Publish All runs waits for it, and then wins: the
// article is not back on the site, and not there twice.
TEST_F(ServerTaskTest, DeleteAndDateChangeDuringPublishAllWaitAndThenWin)
{
    ServerWatch::setStallLimit(60s);
    const ArticlePtr doomed = addStoredArticle(QStringLiteral("Doomed"), QStringLiteral("d"));
    const ArticlePtr moved = addStoredArticle(QStringLiteral("Moved"), QStringLiteral("m"));
    publishDirectly(doomed);
    publishDirectly(moved);
    doomed->markdowntext = QStringLiteral("d, edited");
    doomed->changed.setBoth();
    moved->markdowntext = QStringLiteral("m, edited");
    moved->changed.setBoth();
    const QString oldMovedFile = remoteFileOf(moved);

    const auto all = start([&](auto d) { PublishWorkflows::publishAll(*window, d); });
    std::shared_ptr<bool> deleted;
    std::shared_ptr<bool> redated;
    whenPlanned([&] {
        server->pauseConnections();
        select(doomed);
        deleted = start([&](auto d) { DeletionWorkflows::deleteArticle(*window, d); });
        select(moved);
        redated = std::make_shared<bool>(false);
        DateChange::dateFieldEdited(*window, QStringLiteral("2024-05-01T10:00:00Z"), [r = redated] { *r = true; });
        QTimer::singleShot(300, [this] { server->resumeConnections(); });
    });
    ASSERT_TRUE(waitUntil([&] { return *all && deleted && *deleted && redated && *redated; }, 60000));
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join(QLatin1Char('\n')).toStdString();

    const QStringList fragments = QDir(site(QStringLiteral("articles"))).entryList(QDir::Files);
    EXPECT_EQ(fragments, QStringList({articleKey(*moved)}));
    EXPECT_FALSE(QFile::exists(oldMovedFile));
    const QByteArray index = readFile(site(QStringLiteral("articles-index.txt")));
    EXPECT_EQ(index, articleIndexText({articleKey(*moved)}));
}

// An image pasted and then undone leaves with the publish that follows: from the store, the
// server and the record of the site, and it never comes back.
TEST_F(ServerTaskTest, AnImageTheTextNoLongerShowsIsNeverSentAndStaysGone)
{
    const QString name = imageName(QStringLiteral("pasted"));
    const ArticlePtr article = addStoredArticle(QStringLiteral("Pictured"), QStringLiteral("no picture any more"));
    addStoredImage(article, name);
    select(article);
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(runWorkflow([&](auto d) { PublishWorkflows::publishArticle(*window, d); }));
        EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(QFile::exists(site(QStringLiteral("images/") + name))) << "run " << run;
        EXPECT_FALSE(readFile(site(QStringLiteral(".htscrivlet-manifest.json"))).contains(name.toUtf8()));
        EXPECT_TRUE(article->images.isEmpty());
        EXPECT_TRUE(storeRows(QStringLiteral("SELECT name FROM image")).isEmpty());
        article->changed.setBoth();
    }
}

// Something that is not a manifest at the manifest's place: a full sync, never a failure or
// a wait.
TEST_F(ServerTaskTest, AnOddFileAtTheManifestsPlaceMeansAFullSync)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("One"), QStringLiteral("1"));
    const QString manifest = site(QStringLiteral(".htscrivlet-manifest.json"));
    ASSERT_TRUE(QDir().mkpath(remoteRoot()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(manifest).constData(), 0644), 0);
    ASSERT_TRUE(runWorkflow([&](auto d) { PublishWorkflows::publishAll(*window, d); }));
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFileInfo(manifest).isFile()) << "replaced by a real record";

    QFile::remove(manifest);
    ASSERT_TRUE(QDir().mkpath(manifest));
    article->changed.setBoth();
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(runWorkflow([&](auto d) { PublishWorkflows::publishAll(*window, d); }));
        EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_TRUE(article->published);
}

// Delete Blog runs off the window: the command returns at once, and a silent server can be
// cancelled.
TEST_F(ServerTaskTest, DeleteBlogRunsAsATaskThatCanBeCancelled)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("One"), QStringLiteral("1"));
    publishDirectly(article);
    server->pauseConnections();
    const auto done = start([&](auto d) { DeletionWorkflows::deleteBlog(*window, d); });
    EXPECT_FALSE(*done) << "the command returned only after its server work";
    const auto panel = window->lastPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->cancellable);
    QTimer::singleShot(300, [panel] { panel->cancelToken()->cancel(); });
    ASSERT_TRUE(waitUntil([&] { return *done; }, 20000));
    server->resumeConnections();
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join(QLatin1Char('\n')).toStdString();
}

// Two machines publish one blog: the older copy asks before it removes what the other placed.
TEST_F(ServerTaskTest, PublishAllFromAnotherStoreAsksBeforeRemovingItsFiles)
{
    const ArticlePtr old = addStoredArticle(QStringLiteral("Old"), QStringLiteral("o"));
    const ArticlePtr newer = addStoredArticle(QStringLiteral("Newer"), QStringLiteral("n"));
    ASSERT_TRUE(runWorkflow([&](auto d) { PublishWorkflows::publishAll(*window, d); }));
    ASSERT_EQ(window->model().storeIdentity, StoreIdentity::of(window->model().db->folder())) << "kept across starts";

    // The second machine: another store, whose copy lacks the newer article.
    window->model().storeIdentity = Uuid::create().text();
    blog->articles.removeAll(newer);
    window->questions.clear();
    window->confirmAnswers = {true, false};
    ASSERT_TRUE(runWorkflow([&](auto d) { PublishWorkflows::publishAll(*window, d); }));
    ASSERT_EQ(window->questions.size(), 2);
    EXPECT_TRUE(window->questions.at(1).contains(QStringLiteral("articles/") + articleKey(*newer) +
                                                 QStringLiteral(" (placed by Scrivlet on another machine, would be removed)")))
        << window->questions.at(1).toStdString();
    EXPECT_TRUE(QFile::exists(remoteFileOf(newer)));

    ASSERT_TRUE(runWorkflow([&](auto d) { PublishWorkflows::showChanges(*window, d); }));
    EXPECT_TRUE(window->textWindows.last().contains(QStringLiteral("Placed on the server by Scrivlet on another machine")));
    EXPECT_TRUE(window->textWindows.last().contains(articleKey(*newer)));
}

// The trash cannot keep it: the user is asked, and No keeps the article where it was.
TEST_F(ServerTaskTest, ADeleteTheTrashCannotKeepAsksFirst)
{
    const ArticlePtr article = addStoredArticle(QStringLiteral("Precious"), QStringLiteral("p"));
    select(article);
    window->model().history.reset(); // history is off
    window->confirmAnswers = {true, false};
    ASSERT_TRUE(runWorkflow([&](auto d) { DeletionWorkflows::deleteArticle(*window, d); }));
    EXPECT_TRUE(questionAsked(*window, QStringLiteral("Article \"Precious\" cannot be kept in the trash: ")));
    EXPECT_EQ(blog->articles, QList<ArticlePtr>{article});
    EXPECT_EQ(storeRows(QStringLiteral("SELECT title FROM article")), QStringList({QStringLiteral("Precious")}));
    EXPECT_FALSE(article->deleted);
    EXPECT_FALSE(window->alerts.join(QLatin1Char('\n')).contains(QStringLiteral("deleted.")));

    window->confirmAnswers = {true, true};
    ASSERT_TRUE(runWorkflow([&](auto d) { DeletionWorkflows::deleteArticle(*window, d); }));
    EXPECT_TRUE(storeRows(QStringLiteral("SELECT title FROM article")).isEmpty());
}
