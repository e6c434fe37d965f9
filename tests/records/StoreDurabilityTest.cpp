/*
 * Checks that SqliteDB and HistoryStore stay consistent under crashes and threads. In the first
 * test, a child process saves ever newer versions until the parent kills it with SIGKILL. After
 * each kill, the parent checks that both database files pass SQLite's integrity check, and that
 * every article, image and sampled history version is whole. In the second test, four writer
 * threads and one reader share one SqliteDB; the reader must never see a title paired with another
 * version's text. A version lives in the title as v<n> and in the text through versionText, so
 * each row can be checked against itself.
 */
#include "records/Article.h"
#include "records/Blog.h"
#include "records/HistoryStore.h"
#include "records/Image.h"
#include "records/SqliteDB.h"
#include "support/SqlProbe.h"
#include "support/TempEnv.h"
#include "support/TestChild.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <csignal>
#include <thread>
#include <vector>

namespace {

// Both the child and the parent count on exactly this many articles.
constexpr int articleCount = 8;

// Version n of an article's text: long enough to span several database pages, so that a
// torn write would show.
QString versionText(int n)
{
    // Version 12, for example, gives "v12;" repeated 3000 times, 12000 characters in all.
    return QStringLiteral("v%1;").arg(n).repeated(3000);
}

// Writes every article and its image at ever higher versions, forever, each article save
// also kept in the history beside the store.
void writeVersionsForever(const QString& folder, const QList<ArticlePtr>& articles)
{
    SqliteDB db(folder);
    HistoryStore history(folder);
    // Each article save is passed to the history, wired the same way as the parent's seeding step.
    db.setArticleSavedObserver([&history](const Article& saved) { history.recordArticle(saved); });
    for (int version = 1;; ++version) {
        for (const ArticlePtr& article : articles) {
            article->title = QStringLiteral("v%1").arg(version);
            article->markdowntext = versionText(version);
            db.saveArticleRecord(*article);
            // The image reuses the article's identifier. Its fill byte is 'a' plus the version mod
            // 26, and the parent checks it at both ends of the data.
            db.saveImageRecord(Image(article->uuid, article->uuid, QStringLiteral("v%1").arg(version),
                                     QByteArray(20000, static_cast<char>('a' + version % 26))));
        }
        // The parent reads this through a pipe; without the flush the line would sit in the buffer
        // and the parent would wait until it times out.
        std::printf("wrote %d\n", version);
        std::fflush(stdout);
    }
}

QList<ArticlePtr> fixedArticles()
{
    auto blog = std::make_shared<Blog>();
    // The ids are fixed, so the child and the parent refer to the same blog and articles.
    blog->uuid = *Uuid::fromText(QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301"));
    QList<ArticlePtr> articles;
    for (int i = 0; i < articleCount; ++i) {
        // The ids differ only in their last two digits, 00 to 07.
        const Uuid id = *Uuid::fromText(QStringLiteral("6BA7B810-9DAD-41D1-80B4-00C04FD430%1").arg(i, 2, 10, QLatin1Char('0')));
        articles.append(std::make_shared<Article>(id, QStringLiteral("v0"), QStringLiteral("A"), blog->uuid, versionText(0),
                                                  DateTime(100.0 * i), false));
    }
    return articles;
}

} // namespace

// The writer SurvivesBeingKilledMidWrite kills: saves new versions of every article until it
// dies, saying after each round which version it wrote.
SCRIVLET_TEST_CHILD(StoreWriter)
{
    // The parent passes the folder through the environment, because the child starts through its
    // own entry point.
    writeVersionsForever(qEnvironmentVariable("SCRIVLET_CRASH_CHILD_FOLDER"), fixedArticles());
    return 0;
}

// Waits until the child says it wrote `version`: false if it ended or fell silent first.
bool waitUntilWritten(QProcess& child, int version)
{
    const QByteArray line = "wrote " + QByteArray::number(version) + '\n';
    QByteArray said;
    while (!said.contains(line)) {
        // Waits up to 30 seconds for more output before giving up.
        if (!child.waitForReadyRead(30000)) {
            return false;
        }
        // Output is accumulated because a line can arrive split across reads.
        said += child.readAllStandardOutput();
    }
    return true;
}

using StoreDurability = TempEnvTest;

TEST_F(StoreDurability, SurvivesBeingKilledMidWrite)
{
    const QString folder = root() + QStringLiteral("/store");
    {
        // Seeds version 0 of every article, so all eight rows exist before any child runs.
        SqliteDB db(folder);
        HistoryStore history(folder);
        db.setArticleSavedObserver([&history](const Article& saved) { history.recordArticle(saved); });
        for (const ArticlePtr& article : fixedArticles()) {
            db.saveArticleRecord(*article);
        }
    }
    int newestVersion = 0;
    // Twenty rounds, each starting a new child and killing it.
    for (int round = 0; round < 20; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SCRIVLET_CRASH_CHILD_FOLDER"), folder);
        env.insert(QStringLiteral("SCRIVLET_DEBUG_LOG"), root() + QStringLiteral("/child-debug.txt"));
        child.setProcessEnvironment(env);
        testchild::start(child, "StoreWriter");
        ASSERT_TRUE(child.waitForStarted());
        // Killed while it writes the round after a random one of the first few.
        ASSERT_TRUE(waitUntilWritten(child, 1 + QRandomGenerator::global()->bounded(4))) << "round " << round;
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        child.waitForFinished();

        SqlProbe probe(folder + QStringLiteral("/scrivlet-v2.sqlite"));
        ASSERT_EQ(probe.value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok")) << "round " << round;
        const QStringList articles = probe.rows(QStringLiteral("SELECT title, markdowntext FROM article"));
        ASSERT_EQ(articles.size(), articleCount);
        for (const QString& row : articles) {
            const QString title = row.section(QLatin1Char('|'), 0, 0);
            // A title of v7 gives version 7.
            const int version = title.mid(1).toInt();
            newestVersion = std::max(newestVersion, version);
            // The whole text must match the version in the same row's title, or the write was
            // torn.
            EXPECT_EQ(row.section(QLatin1Char('|'), 1), versionText(version)) << "torn article in round " << round;
        }
        for (const QString& row : probe.rows(QStringLiteral("SELECT name, length(imagedata), substr(imagedata, 1, 1), substr(imagedata, -1, 1) FROM image"))) {
            const QStringList parts = row.split(QLatin1Char('|'));
            // An image named v7 must be filled with 'a' + 7, that is 'h'.
            const QChar expected = QLatin1Char(static_cast<char>('a' + parts.at(0).mid(1).toInt() % 26));
            EXPECT_EQ(parts.at(1), QStringLiteral("20000"));
            EXPECT_EQ(parts.at(2), QString(expected));
            EXPECT_EQ(parts.at(3), QString(expected));
        }

        // The history: intact, and every version it lists reads back whole.
        SqlProbe historyProbe(folder + QStringLiteral("/history.sqlite"));
        ASSERT_EQ(historyProbe.value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok")) << "round " << round;
        HistoryStore history(folder);
        ASSERT_TRUE(history.isAvailable()) << "round " << round;
        for (const ArticlePtr& article : fixedArticles()) {
            const QList<HistoryStore::Version> versions = history.versions(article->uuid);
            ASSERT_FALSE(versions.isEmpty());
            // The newest few (the ones written as the writer was killed) and the first.
            for (const qsizetype i : QSet<qsizetype>{0, 1, 2, versions.size() - 1}) {
                if (i >= versions.size()) {
                    continue;
                }
                const HistoryStore::Version& v = versions.at(i);
                EXPECT_EQ(history.versionText(v.id), versionText(v.title.mid(1).toInt())) << "round " << round;
            }
        }
    }
    EXPECT_GT(newestVersion, 0) << "the writer never got to write";
}

TEST_F(StoreDurability, ConcurrentSavesAndLoadsStayConsistent)
{
    SqliteDB db;
    auto blog = std::make_shared<Blog>();
    blog->nickname = QStringLiteral("shared");
    db.saveBlogRecord(*blog);

    std::atomic<bool> failed{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            try {
                for (int i = 0; i < 15; ++i) {
                    // Titles look like t<thread>-<i>; the reader recovers i from them.
                    Article article(blog, QStringLiteral("t%1-%2").arg(t).arg(i), QStringLiteral("A"), blog->uuid,
                                    versionText(i));
                    db.saveArticleRecord(article);
                    db.saveImageRecord(Image(Uuid::create(), article.uuid, QStringLiteral("img"), QByteArray(1000, 'x')));
                    article.title += QStringLiteral("-edited");
                    db.saveArticleRecord(article);
                }
            } catch (...) {
                failed = true;
            }
        });
    }
    std::thread reader([&] {
        try {
            for (int i = 0; i < 15; ++i) {
                // Loads into a copy, so the reader never changes the blog object the writers
                // share.
                auto copy = std::make_shared<Blog>(*blog);
                db.loadArticleRecords(copy);
                for (const ArticlePtr& a : std::as_const(copy->articles)) {
                    // "t2-7-edited" gives section 1 = "7", which must match the text's version.
                    if (a->markdowntext != versionText(a->title.section(QLatin1Char('-'), 1, 1).toInt())) {
                        failed = true;
                    }
                }
            }
        } catch (...) {
            failed = true;
        }
    });
    for (std::thread& w : writers) {
        w.join();
    }
    reader.join();
    EXPECT_FALSE(failed);

    db.loadArticleRecords(blog);
    // 4 threads × 15 articles each.
    EXPECT_EQ(blog->articles.size(), 60);
    for (const ArticlePtr& a : std::as_const(blog->articles)) {
        EXPECT_TRUE(a->title.endsWith(QStringLiteral("-edited")));
        EXPECT_EQ(a->images.size(), 1);
    }
}
