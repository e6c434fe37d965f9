// Server tasks as the user meets them through the workflows: a server that stops answering,
// the progress window's Cancel, tasks stuck on silent servers beside one that answers, a blog
// folder the hosting provider made, and the leftovers of a cut upload.

#include "WorkflowFixture.h"

#include "model/PublishWorkflows.h"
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
