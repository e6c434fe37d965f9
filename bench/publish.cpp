// Publishing a whole blog to a real OpenSSH server on the loopback: Publish All (plan and sync)
// of 1,000 articles of about 4 KB each into an empty folder, against OpenSSH's own sftp client
// putting the same 1,000 fragment files into the same kind of folder on the same server
// (`sftp -b`). Both include starting the connection and logging in. Rounds alternate between
// the two; the ratio of the medians is printed (target: at most 0.5). Then, on each synced
// site, one article is edited and Publish All runs again: its median against the full run's
// (target: at most 5%).
#include "platform/DebugLog.h"
#include "publish/Publish.h"
#include "publish/RenderCache.h"
#include "publish/SitePlan.h"
#include "publish/Rendering.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"

#include "Median.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <future>
#include <cstdio>
#include <pwd.h>
#include <sys/resource.h>
#include <signal.h>
#include <unistd.h>
#include <vector>

#include "LoopbackSite.h"

namespace {

using benchsite::articleText;
using benchsite::run;
using benchsite::Sshd;
using benchsite::writeBytes;

constexpr int articleCount = 1000;
constexpr int rounds = 5;

// CPU time (user + system) in milliseconds of this process or of its waited-for children.
double cpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The plan made while the connection is set up, as Publish All does.
std::shared_future<SitePlan> makePlan(const BlogPtr& blog)
{
    return std::async(std::launch::async, [blog] { return SitePlan::forBlog(*blog); }).share();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.path();
    // Our own HOME: known_hosts and the key live there, nothing of the user's is touched.
    QDir().mkpath(root + QStringLiteral("/home/.ssh"));
    qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    qunsetenv("SSH_AUTH_SOCK");
    DebugLog::setPath(root + QStringLiteral("/debug.txt"));
    // The log lines still go to the file; only the copy on stderr is silenced.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    const QString keyPath = root + QStringLiteral("/home/.ssh/benchblog");
    if (!run(QStringLiteral("/usr/bin/ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"),
                                                     QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
                                                     QStringLiteral("-f"), keyPath})) {
        return 1;
    }
    Sshd sshd;
    if (!sshd.start(root, keyPath + QStringLiteral(".pub"))) {
        std::fprintf(stderr, "sshd did not start\n");
        return 1;
    }
    const passwd* user = getpwuid(geteuid());
    const QString userName = QString::fromLocal8Bit(user->pw_name);

    auto blog = std::make_shared<Blog>();
    blog->nickname = QStringLiteral("bench");
    blog->title = QStringLiteral("Walks");
    blog->address = QStringLiteral("https://example.org/walks");
    blog->hostname = QStringLiteral("127.0.0.1:%1").arg(sshd.port);
    blog->loginname = userName;
    blog->privatekeypath = QStringLiteral("~/.ssh/benchblog");
    blog->publickeypath = QStringLiteral("~/.ssh/benchblog.pub");
    for (const QString& name : {File::htmlName, File::cssName, File::engineName}) {
        auto file = std::make_shared<File>(Uuid::create(), blog->uuid, name, QStringLiteral("x"));
        file->filteredtext = QStringLiteral("x");
        (name == File::htmlName ? blog->html : name == File::cssName ? blog->css : blog->engine) = file;
    }
    for (int i = 0; i < articleCount; ++i) {
        auto article = std::make_shared<Article>(Uuid::create(), QStringLiteral("Day %1").arg(i),
                                                 QStringLiteral("Ann"), blog->uuid, articleText(i),
                                                 DateTime(7.0e8 + i * 86400.0), false);
        article->blog = blog;
        blog->articles.append(article);
    }

    // The peer's input: the same fragments as files, and a batch that puts them.
    const QString local = root + QStringLiteral("/fragments");
    QDir().mkpath(local);
    qint64 bytes = 0;
    QElapsedTimer renderTimer;
    renderTimer.start();
    for (const ArticlePtr& article : blog->articles) {
        bytes += articleFragment(*blog, *article).size();
    }
    const double renderMs = renderTimer.nsecsElapsed() / 1e6;
    bytes = 0;
    for (const ArticlePtr& article : blog->articles) {
        const QByteArray fragment = articleFragment(*blog, *article).toUtf8();
        bytes += fragment.size();
        writeBytes(local + QLatin1Char('/') + articleKey(*article), fragment);
    }
    std::printf("publish: %d articles, %.1f KB per fragment on average, loopback sshd; rendering the "
                "fragments alone takes %.1f ms\n",
                articleCount, double(bytes) / articleCount / 1024.0, renderMs);

    std::vector<double> ours;
    std::vector<double> peer;
    std::vector<double> oursCpu;
    std::vector<double> peerCpu;
    std::vector<double> editOne;
    for (int round = 0; round < rounds; ++round) {
        // Scrivlet: publishAll into a fresh site folder.
        blog->remoteroot = root + QStringLiteral("/site-ours-%1").arg(round);
        QElapsedTimer timer;
        double cpu = cpuMs(RUSAGE_SELF);
        timer.start();
        // A fresh session: nothing converted yet.
        RenderCache::instance().clear();
        try {
            Publish::syncSite(blog, makePlan(blog));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Publish All failed: %s\n", e.what());
            return 1;
        }
        ours.push_back(timer.nsecsElapsed() / 1e6);
        oursCpu.push_back(cpuMs(RUSAGE_SELF) - cpu);

        // One word of one article changed, published again to the same site.
        const ArticlePtr& edited = blog->articles[round * 97 % articleCount];
        edited->markdowntext += QStringLiteral(" Edited.");
        timer.restart();
        SiteSync::Result again;
        try {
            again = Publish::syncSite(blog, makePlan(blog));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Publish All after an edit failed: %s\n", e.what());
            return 1;
        }
        editOne.push_back(timer.nsecsElapsed() / 1e6);
        if (again.sent != 3) { // the fragment, the index, the feed
            std::fprintf(stderr, "after one edit %d files were sent\n", again.sent);
            return 1;
        }

        // OpenSSH's sftp: the same files into the same kind of folder.
        const QString site = root + QStringLiteral("/site-sftp-%1").arg(round);
        QString batch = QStringLiteral("mkdir ") + site + QStringLiteral("\nmkdir ") + site + QStringLiteral("/articles\n");
        for (const ArticlePtr& article : blog->articles) {
            const QString key = articleKey(*article);
            batch += QStringLiteral("put \"") + local + QLatin1Char('/') + key + QStringLiteral("\" \"") + site +
                     QStringLiteral("/articles/") + key + QStringLiteral("\"\n");
        }
        const QString batchPath = root + QStringLiteral("/batch-%1").arg(round);
        writeBytes(batchPath, batch.toUtf8());
        cpu = cpuMs(RUSAGE_CHILDREN);
        timer.restart();
        if (!run(QStringLiteral("/usr/bin/sftp"),
                 {QStringLiteral("-q"), QStringLiteral("-b"), batchPath, QStringLiteral("-i"), keyPath,
                  QStringLiteral("-P"), QString::number(sshd.port), QStringLiteral("-o"),
                  QStringLiteral("BatchMode=yes"), QStringLiteral("-o"),
                  QStringLiteral("StrictHostKeyChecking=accept-new"), QStringLiteral("-o"),
                  QStringLiteral("UserKnownHostsFile=") + root + QStringLiteral("/home/.ssh/known_hosts"),
                  QStringLiteral("-o"), QStringLiteral("IdentitiesOnly=yes"),
                  userName + QStringLiteral("@127.0.0.1")})) {
            return 1;
        }
        peer.push_back(timer.nsecsElapsed() / 1e6);
        peerCpu.push_back(cpuMs(RUSAGE_CHILDREN) - cpu);
        if (QDir(site + QStringLiteral("/articles")).count() != uint(articleCount + 2) ||
            QDir(blog->remoteroot + QStringLiteral("/articles")).count() != uint(articleCount + 2)) {
            std::fprintf(stderr, "a site is incomplete\n");
            return 1;
        }
        std::printf("  round %d: Publish All %8.1f ms (client CPU %6.1f ms)   sftp -b %8.1f ms (client CPU %6.1f "
                    "ms)   after one edit %6.1f ms\n",
                    round + 1, ours.back(), oursCpu.back(), peer.back(), peerCpu.back(), editOne.back());
    }
    const double ratio = median(ours) / median(peer);
    std::printf("Publish All median %.1f ms, sftp -b median %.1f ms, ratio %.2f x sftp (target <= 0.5)\n",
                median(ours), median(peer), ratio);
    std::printf("Publish All after editing one of %d: median %.1f ms, %.1f%% of the full run (target <= 5%%)\n",
                articleCount, median(editOne), 100.0 * median(editOne) / median(ours));
    return 0;
}
