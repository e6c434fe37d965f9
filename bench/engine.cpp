// The published engine on big blogs: the home page, page 50 and one article through
// `php -S`, at 1,000, 10,000 and 100,000 articles, against fetching one static article file
// from the same server. With the index publishing leaves beside articles/, and without it
// (the engine's scan of the folder, for comparison). Target: home page at most 3x the static
// file at every size, with the index.
#include "platform/Resources.h"
#include "publish/Rendering.h"
#include "publish/SiteLayout.h"
#include "publish/SitePlan.h"
#include "publish/SupportFiles.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"

#include "Median.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <cstdio>
#include <vector>

namespace {

constexpr int requests = 101;

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// One HTTP/1.0 GET; the status, or 0 when no answer came.
int get(quint16 port, const QByteArray& target)
{
    // A fresh connection per request, so each timing includes connecting to the server.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) {
        return 0;
    }
    socket.write("GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    // With HTTP/1.0 the server closes the socket after replying, so waitForReadyRead returns false
    // at the close and the loop ends; a server that stalls ends it after 10 s of silence instead.
    while (socket.waitForReadyRead(10000)) {
        reply += socket.readAll();
    }
    // Picks up any bytes that arrived together with the close.
    reply += socket.readAll();
    // Splits the status line on spaces: "HTTP/1.1 200 OK" gives {"HTTP/1.1", "200", "OK"}, so
    // field 1 is the code. An empty reply gives one empty field, and the function returns 0.
    const QList<QByteArray> first = reply.left(reply.indexOf('\n')).split(' ');
    return first.size() > 1 ? first[1].toInt() : 0;
}

// Median times of each target, asked in turn (one request of each per round), so that all
// of them share whatever else the machine is doing at the time.
std::vector<double> medianMs(quint16 port, const std::vector<QByteArray>& targets)
{
    // One list of times per target, in the same order as targets.
    std::vector<std::vector<double>> times(targets.size());
    for (int i = 0; i < requests; ++i) {
        for (size_t t = 0; t < targets.size(); ++t) {
            QElapsedTimer timer;
            timer.start();
            // Only the request is timed; creating the timer and storing the result are not.
            if (get(port, targets[t]) != 200) {
                std::fprintf(stderr, "%s did not answer 200\n", targets[t].constData());
                // One failed request stops the whole measurement and returns -1 for every target,
                // so the printed ratios for that size are meaningless.
                return std::vector<double>(targets.size(), -1);
            }
            times[t].push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    std::vector<double> medians;
    for (const std::vector<double>& each : times) {
        medians.push_back(median(each));
    }
    return medians;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    for (const int count : {1000, 10000, 100000}) {
        // Each size gets its own document root, and php serves from it, so every URL below starts
        // with /blog.
        const QString docRoot = dir.path() + QStringLiteral("/www-%1").arg(count);
        const QString root = docRoot + QStringLiteral("/blog");
        QDir().mkpath(root + QStringLiteral("/articles"));
        auto blog = std::make_shared<Blog>();
        blog->title = QStringLiteral("Walks");
        blog->address = QStringLiteral("http://127.0.0.1/blog");
        blog->remoteroot = root;
        blog->engine = std::make_shared<File>(Uuid::create(), blog->uuid, File::engineName, QString());
        blog->html = std::make_shared<File>(Uuid::create(), blog->uuid, File::htmlName, QStringLiteral("x"));
        blog->css = std::make_shared<File>(Uuid::create(), blog->uuid, File::cssName, QStringLiteral("x"));
        prepareSupportFiles(*blog);
        // Reads the engine's filteredtext, so it must come after prepareSupportFiles.
        writeBytes(root + QStringLiteral("/blogengine.php"), blog->engine->filteredtext->toUtf8());
        QStringList keys;
        QByteArray article;
        for (int i = 0; i < count; ++i) {
            // Articles are one hour apart (3600 s from the fixed start), so their dates all
            // differ.
            Article a(Uuid::create(), QStringLiteral("Day %1").arg(i), QStringLiteral("Ann"), blog->uuid,
                      QStringLiteral("A short walk, day %1, past the *weir*.").arg(i), DateTime(7.0e8 + i * 3600.0),
                      true);
            const QString key = articleKey(a);
            keys.append(key);
            const QByteArray fragment = articleFragmentUtf8(*blog, a);
            writeBytes(root + QStringLiteral("/articles/") + key, fragment);
            // The middle article, for example i = 500 when count is 1000. Every static-file and
            // single-article request uses it.
            if (i == count / 2) {
                article = key.toLatin1();
            }
        }
        writeBytes(root + QLatin1Char('/') + SiteLayout::indexName, articleIndexText(keys));

        // Listening on port 0 lets the system pick a free port. Closing the probe frees that port
        // for php to bind.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        QProcess php;
        php.setProgram(QStringLiteral("php"));
        php.setArguments({QStringLiteral("-S"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-t"), docRoot});
        php.setProcessChannelMode(QProcess::MergedChannels);
        php.setStandardOutputFile(QProcess::nullDevice());
        php.start();
        // Waits for php to answer: at most 200 tries, each followed by a 20 ms sleep, so about 4 s
        // plus the time of the requests. It does not stop the run if php never answers.
        for (int i = 0; i < 200 && get(port, "/blog/articles/" + article) != 200; ++i) {
            QThread::msleep(20);
        }
        // The key goes into a query string, so it is percent-encoded there but sent raw in the
        // file path.
        const QByteArray encoded = QUrl::toPercentEncoding(QString::fromLatin1(article));
        const std::vector<double> withIndex =
            medianMs(port, {"/blog/articles/" + article, "/blog/blogengine.php", "/blog/blogengine.php?page=50",
                            "/blog/blogengine.php?article=" + encoded});
        const double staticFile = withIndex[0];
        const double home = withIndex[1];
        const double page50 = withIndex[2];
        const double one = withIndex[3];
        // Without the index: the scan.
        QFile::remove(root + QLatin1Char('/') + SiteLayout::indexName);
        const double homeScan = medianMs(port, {"/blog/blogengine.php"})[0];
        std::printf("engine: %6d articles: static file %.2f ms; home %.2f ms (%.1fx), page 50 %.2f ms (%.1fx), "
                    "article %.2f ms (%.1fx); without the index home %.2f ms (%.1fx)\n",
                    count, staticFile, home, home / staticFile, page50, page50 / staticFile, one, one / staticFile,
                    homeScan, homeScan / staticFile);
        std::fflush(stdout);
        // Terminates php and waits up to 5 s for it to end before the document root is deleted.
        php.terminate();
        php.waitForFinished(5000);
        // Frees the disk space of this size before the next, larger one is built.
        QDir(docRoot).removeRecursively();
    }
    return 0;
}
