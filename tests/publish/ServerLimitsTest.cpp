// Servers and agents that stop answering, and a user who stops waiting: a server operation
// ends within the stall limit with an error naming what it waited for, or at the user's
// cancel, and never leaves a half-written file in a file's place.

#include "publish/CancelToken.h"
#include "publish/Publish.h"
#include "publish/PublishError.h"
#include "publish/PublishTask.h"
#include "publish/ServerWatch.h"
#include "publish/SftpChannel.h"
#include "publish/SftpUploader.h"
#include "publish/SitePlan.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "support/SampleRecords.h"
#include "support/SilentPeer.h"
#include "support/SshAgent.h"
#include "support/SshServer.h"

#include <QDir>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

struct Outcome
{
    bool finished = false;
    bool failed = false;
    QString info;
    double seconds = 0;
};

// Runs a server operation on a thread of its own and waits no longer than `guard`: a call
// that hangs fails the test instead of hanging the run (its thread is left to the process).
Outcome runGuarded(std::function<void()> operation, std::shared_ptr<CancelToken> token = {},
                   std::chrono::seconds guard = 60s)
{
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable done;
        Outcome outcome;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, operation = std::move(operation), token] {
        const CancelToken::Scope scope(token);
        QElapsedTimer timer;
        timer.start();
        Outcome outcome;
        try {
            operation();
        } catch (const PublishError& e) {
            outcome.failed = true;
            outcome.info = e.info();
        }
        outcome.seconds = double(timer.elapsed()) / 1000.0;
        outcome.finished = true;
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->outcome = outcome;
        shared->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->done.wait_for(lock, guard, [&] { return shared->outcome.finished; });
    return shared->outcome;
}

class ServerLimitsTest : public SshServerTest
{
protected:
    void SetUp() override
    {
        SshServerTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ServerWatch::setStallLimit(2s);
        sample::giveSmallSupportFiles(blog);
    }
    void TearDown() override
    {
        ServerWatch::setStallLimit(30s);
        SshServerTest::TearDown();
    }

    ArticlePtr addArticle(const QString& title, const QString& markdown)
    {
        auto article = std::make_shared<Article>(blog, title, QStringLiteral("Ann"), blog->uuid, markdown);
        article->blog = blog;
        blog->articles.append(article);
        return article;
    }

    // Names of the files under the site whose name marks an unfinished upload.
    QStringList temporaryFiles() const
    {
        QStringList found;
        for (const QString& folder : {QString(), QStringLiteral("/articles"), QStringLiteral("/images")}) {
            const QDir dir(remoteRoot() + folder);
            for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
                if (name.contains(QStringLiteral(".upload-"))) {
                    found.append(folder + QLatin1Char('/') + name);
                }
            }
        }
        return found;
    }
};

const auto noStep = [](const BlogPtr&, SftpChannel&) {};

TEST_F(ServerLimitsTest, AServerThatTakesTheConnectionButNeverAnswersFailsNamingTheHandshake)
{
    SilentServer silent;
    ASSERT_TRUE(silent.isListening());
    blog->hostname = silent.hostname();

    const Outcome outcome = runGuarded([this] { publishTask(blog, noStep); });

    ASSERT_TRUE(outcome.finished) << "the connection still waits after 60 s";
    ASSERT_TRUE(outcome.failed);
    EXPECT_TRUE(outcome.info.startsWith(QStringLiteral("No answer from the server for 2 s while the SSH handshake")))
        << outcome.info.toStdString();
    EXPECT_LT(outcome.seconds, 10.0);
}

// With no key file that logs in, the agent's keys are tried. A server that refuses them all
// drops the connection after its sixth failure; an agent may never answer at all. Either way
// the login fails within the stall limit.
TEST_F(ServerLimitsTest, AuthenticationThatGoesNowhereFailsWithinTheLimit)
{
    struct Case
    {
        const char* name;
        int refusedAgentKeys;
        bool refusedKeyFile;
        bool silentAgent;
    };
    const Case cases[] = {
        {"six keys in the agent the server refuses", 6, false, false},
        {"five refused agent keys and a refused key file", 5, true, false},
        {"an agent that never answers", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SshAgent agent;
        std::unique_ptr<SilentAgent> silentAgent;
        if (c.silentAgent) {
            silentAgent = std::make_unique<SilentAgent>();
            ASSERT_TRUE(silentAgent->isListening());
        } else {
            ASSERT_TRUE(agent.start()) << agent.errorText().toStdString();
            for (int i = 0; i < c.refusedAgentKeys; ++i) {
                const SshKeyPair refused =
                    createSshKeyPair(root() + QStringLiteral("/refused-%1-%2").arg(c.refusedAgentKeys).arg(i),
                                     SshKeyType::Ed25519);
                ASSERT_TRUE(agent.add(refused));
            }
        }
        if (c.refusedKeyFile) {
            const SshKeyPair other = createSshKeyPair(root() + QStringLiteral("/other"), SshKeyType::Ed25519);
            blog->privatekeypath = other.privateKeyPath;
            blog->publickeypath = other.publicKeyPath;
        } else {
            blog->privatekeypath = QStringLiteral("~/.ssh/none");
            blog->publickeypath = QStringLiteral("~/.ssh/none.pub");
        }

        const Outcome outcome = runGuarded([this] { publishTask(blog, noStep); });

        ASSERT_TRUE(outcome.finished) << "the login still waits after 60 s";
        ASSERT_TRUE(outcome.failed);
        EXPECT_TRUE(outcome.info.contains(QStringLiteral("uthentication"))) << outcome.info.toStdString();
        EXPECT_LT(outcome.seconds, 10.0) << outcome.info.toStdString();
        if (c.silentAgent) {
            EXPECT_TRUE(outcome.info.startsWith(
                QStringLiteral("No answer from the server for 2 s while authentication with the SSH agent")))
                << outcome.info.toStdString();
        }
    }
}

TEST_F(ServerLimitsTest, AServerThatStopsAnsweringMidSyncFailsNamingTheStageAndTearsNoFile)
{
    addArticle(QStringLiteral("One"), QStringLiteral("first"));
    Publish::syncSite(blog, SitePlan::forBlog(*blog));
    const QByteArray oldCss = readFile(remoteRoot() + QStringLiteral("/styles.css"));
    blog->css->filteredtext = QStringLiteral("p { margin: 0; }").repeated(20000);
    const ArticlePtr second = addArticle(QStringLiteral("Two"), QStringLiteral("second"));

    SiteSync::Hooks hooks;
    hooks.planned = [this](const SiteChanges&) { server->pauseConnections(); };
    const SitePlan plan = SitePlan::forBlog(*blog);
    const Outcome outcome = runGuarded([&] { Publish::syncSite(blog, plan, hooks); });
    server->resumeConnections();

    ASSERT_TRUE(outcome.finished) << "the sync still waits after 60 s";
    ASSERT_TRUE(outcome.failed);
    EXPECT_TRUE(outcome.info.startsWith(QStringLiteral("No answer from the server for 2 s while uploading ") +
                                        remoteRoot()))
        << outcome.info.toStdString();
    EXPECT_LT(outcome.seconds, 10.0);
    // Each file is the old one or the new one, never a part.
    EXPECT_EQ(readFile(remoteRoot() + QStringLiteral("/styles.css")), oldCss);
    EXPECT_FALSE(second->published);
}

// Cut off for a while again and again, but never as long as the limit: such a transfer is
// slow, not stalled, and goes through.
TEST_F(ServerLimitsTest, ASlowTransferWhoseBytesKeepMovingIsNeverCut)
{
    const QByteArray big = QByteArray(4 * 1024 * 1024, 'x');
    std::atomic<bool> done{false};
    // Once the upload is under way, silences of 40% of the limit each; the next one starts
    // only once the transfer has moved on again (the server read a good deal more), so two
    // silences never run together and none falls into the handshake.
    std::thread stutter([&] {
        const auto waitForReading = [&](quint64 from, quint64 amount) {
            QElapsedTimer waited;
            waited.start();
            while (!done && server->bytesReadByConnections() < from + amount && waited.elapsed() < 20000) {
                std::this_thread::sleep_for(5ms);
            }
        };
        waitForReading(0, 1024 * 1024);
        while (!done) {
            server->pauseConnections();
            std::this_thread::sleep_for(ServerWatch::stallLimit() * 4 / 10);
            const quint64 before = server->bytesReadByConnections();
            server->resumeConnections();
            waitForReading(before, 256 * 1024);
        }
    });
    const Outcome outcome = runGuarded([&] {
        publishTask(blog, [&](const BlogPtr&, SftpChannel& channel) {
            QDir().mkpath(remoteRoot());
            // Upload after upload for twice the limit, through the server's silences.
            QElapsedTimer sending;
            sending.start();
            while (sending.elapsed() < 4000) {
                SftpUploader(channel).upload(big, remoteRoot() + QStringLiteral("/big.bin"));
            }
        });
    });
    done = true;
    stutter.join();
    server->resumeConnections();

    ASSERT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.failed) << outcome.info.toStdString();
    // Longer in all than the limit: only a wait in which nothing moves is cut.
    EXPECT_GT(outcome.seconds, 4.0);
    EXPECT_EQ(QFileInfo(remoteRoot() + QStringLiteral("/big.bin")).size(), big.size());
}

TEST_F(ServerLimitsTest, CancelStopsAtTheNextStepAndChangesNoFile)
{
    const ArticlePtr first = addArticle(QStringLiteral("One"), QStringLiteral("first"));
    Publish::syncSite(blog, SitePlan::forBlog(*blog));
    const QByteArray oldCss = readFile(remoteRoot() + QStringLiteral("/styles.css"));
    blog->css->filteredtext = QStringLiteral("p { margin: 0; }");
    const ArticlePtr second = addArticle(QStringLiteral("Two"), QStringLiteral("second"));

    auto token = std::make_shared<CancelToken>();
    SiteSync::Hooks hooks;
    hooks.planned = [token](const SiteChanges&) { token->cancel(); };
    const SitePlan plan = SitePlan::forBlog(*blog);
    const Outcome outcome = runGuarded([&] { Publish::syncSite(blog, plan, hooks); }, token);

    ASSERT_TRUE(outcome.finished);
    ASSERT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.info, QStringLiteral("Cancelled"));
    EXPECT_EQ(readFile(remoteRoot() + QStringLiteral("/styles.css")), oldCss);
    EXPECT_FALSE(second->published);
    EXPECT_TRUE(temporaryFiles().isEmpty()) << temporaryFiles().join(QLatin1Char(' ')).toStdString();
}

} // namespace

namespace {

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// The connection's own TCP socket and agent socket go with it, whichever way it ends.
TEST_F(ServerLimitsTest, EveryConnectionLetsGoOfItsSockets)
{
    SshAgent agent;
    ASSERT_TRUE(agent.start()) << agent.errorText().toStdString();
    ASSERT_TRUE(agent.add(key));
    blog->privatekeypath = QStringLiteral("~/.ssh/none");
    publishTask(blog, noStep); // the host key is recorded once
    const int before = openDescriptors();
    for (int i = 0; i < 4; ++i) {
        publishTask(blog, noStep);
    }
    SilentServer silent;
    auto quiet = server->makeBlog(key, remoteRoot());
    quiet->hostname = silent.hostname();
    EXPECT_TRUE(runGuarded([&] { publishTask(quiet, noStep); }).failed);
    EXPECT_EQ(openDescriptors(), before + 1); // the silent server's own socket
}

} // namespace
