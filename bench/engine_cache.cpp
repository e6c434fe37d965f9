// The engine behind a caching proxy: one article page of a published blog read through nginx
// in front of `php -S`, against a static file of the same size read through the same proxy,
// and how many php runs three reads of a page cost. Target: the page at most 1.2x the static
// file, and three reads one php run. Started the way the tests start php and nginx.
#include "platform/Resources.h"
#include "publish/Rendering.h"
#include "publish/SiteLayout.h"
#include "publish/SitePlan.h"
#include "publish/SupportFiles.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "support/CachingProxy.h"
#include "support/PhpServer.h"

#include "Median.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>
#include <vector>

namespace {

constexpr int rounds = 301;

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A blog of 100 published articles in <docRoot>/blog; gives the key of one in the middle.
QString publishBlog(const QString& docRoot)
{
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
    writeBytes(root + QStringLiteral("/blogengine.php"), blog->engine->filteredtext->toUtf8());
    QStringList keys;
    QString middle;
    for (int i = 0; i < 100; ++i) {
        Article a(Uuid::create(), QStringLiteral("Day %1").arg(i), QStringLiteral("Ann"), blog->uuid,
                  QStringLiteral("A short walk, day %1, past the *weir*.\n\n").arg(i).repeated(20),
                  DateTime(7.0e8 + i * 3600.0), true);
        const QString key = articleKey(a);
        keys.prepend(key);
        writeBytes(root + QStringLiteral("/articles/") + key, articleFragmentUtf8(*blog, a));
        if (i == 50) {
            middle = key;
        }
    }
    writeBytes(root + QLatin1Char('/') + SiteLayout::indexName, articleIndexText(keys));
    return middle;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString key = publishBlog(dir.path());
    const PhpServer php(dir.path());
    const CachingProxy proxy(php.port());
    if (!php.isRunning() || !proxy.isRunning()) {
        std::fprintf(stderr, "engine_cache: php or nginx did not start: %s\n", qPrintable(proxy.output()));
        return 1;
    }
    const QByteArray page = "/blog/blogengine.php?article=" + QUrl::toPercentEncoding(key);
    // The static peer: a file of the page's size, served by the same php through the same proxy.
    const HttpReply first = php.get(page);
    writeBytes(dir.path() + QStringLiteral("/blog/static.html"), first.body);
    const QByteArray staticFile = "/blog/static.html";

    const int runsBefore = php.scriptRuns();
    for (int i = 0; i < 3; ++i) {
        proxy.get(page);
    }
    const int runsForThree = php.scriptRuns() - runsBefore;

    // One read of each per round, so both share whatever else the machine does meanwhile.
    std::vector<double> pageMs;
    std::vector<double> staticMs;
    for (int i = 0; i < rounds; ++i) {
        for (const auto& [target, times] : {std::pair{page, &pageMs}, std::pair{staticFile, &staticMs}}) {
            QElapsedTimer timer;
            timer.start();
            if (proxy.get(target).status != 200) {
                std::fprintf(stderr, "engine_cache: %s did not answer 200\n", target.constData());
                return 1;
            }
            times->push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    const double pageMedian = median(pageMs);
    const double staticMedian = median(staticMs);
    std::printf("engine_cache: through nginx, article page %.2f ms vs static file %.2f ms (%.2fx, target <= 1.2x); "
                "three reads of a page cost %d php run(s) (target 1)\n",
                pageMedian, staticMedian, pageMedian / staticMedian, runsForThree);
    return 0;
}
