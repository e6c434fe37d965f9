// Window start-up: the application's first painted window against a bare web-view window's.
// Process start to first paint, in paired runs on one display; prints the medians and ratio.
// Usage: bench_start_window [application program, instead of the one built beside it]
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/SqliteDB.h"

#include "Median.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int pairs = 9;
constexpr int paintTimeoutMs = 30000;

// A display to start the windows on: the one given, else an Xvfb of our own.
class Display
{
public:
    Display()
    {
        const QString given = qEnvironmentVariable("DISPLAY");
        if (!given.isEmpty()) {
            m_name = given;
            return;
        }
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            return;
        }
        for (int number = 90; number < 140 && m_name.isEmpty(); ++number) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) ||
                QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))) {
                continue;
            }
            startXvfb(xvfb, number);
        }
    }
    ~Display()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(5000);
        }
    }
    // Empty when there is none.
    QString name() const { return m_name; }
    bool ownServer() const { return m_server.state() != QProcess::NotRunning; }

private:
    void startXvfb(const QString& xvfb, int number)
    {
        m_server.start(xvfb, {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1920x1080x24"),
                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_server.waitForStarted(5000)) {
            return;
        }
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(socket) && m_server.state() == QProcess::Running &&
               waited.elapsed() < 5000) {
            QThread::msleep(10);
        }
        if (QFile::exists(socket) && m_server.state() == QProcess::Running) {
            m_name = QStringLiteral(":%1").arg(number);
        } else {
            m_server.kill();
            m_server.waitForFinished(2000);
        }
    }

    QString m_name;
    QProcess m_server;
};

// A store with one blog of a few articles, so the window opens on something to show.
void seedStore(const QString& folder)
{
    SqliteDB store(folder);
    Blog blog;
    blog.nickname = QStringLiteral("bench");
    blog.title = QStringLiteral("Bench blog");
    blog.address = QStringLiteral("https://example.org/");
    store.saveBlogRecord(blog);
    store.saveFileRecord(File(Uuid::create(), blog.uuid, File::cssName, QStringLiteral("body {}")));
    store.saveFileRecord(
        File(Uuid::create(), blog.uuid, File::htmlName, QStringLiteral("<html>BLOG_TITLE_HERE</html>")));
    for (int i = 0; i < 20; ++i) {
        store.saveArticleRecord(Article(Uuid::create(), QStringLiteral("Article %1").arg(i),
                                        QStringLiteral("Ann"), blog.uuid,
                                        QStringLiteral("Some *Markdown* text.\n").repeated(40),
                                        DateTime(7e8 + i * 3600.0), i % 2 == 0));
    }
}

QProcessEnvironment environment(const QString& base, const QString& display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* folder : {"home", "data", "config", "cache", "run"}) {
        QDir().mkpath(base + QLatin1Char('/') + QLatin1String(folder));
    }
    QFile::setPermissions(base + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), base + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), base + QStringLiteral("/run"));
    env.insert(QStringLiteral("SCRIVLET_DEBUG_LOG"), base + QStringLiteral("/debug.txt"));
    env.insert(QStringLiteral("SCRIVLET_REPORT_FIRST_PAINT"), QStringLiteral("1"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    return env;
}

// Milliseconds from starting `program` to its "first paint" line on stderr; then it is ended
// and waited for, so the next run starts alone.
std::optional<double> timeToFirstPaint(const QString& program, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setReadChannel(QProcess::StandardError);
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    std::optional<double> elapsed;
    while (clock.elapsed() < paintTimeoutMs && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(50);
        said += process.readAllStandardError();
        if (said.contains("first paint")) {
            elapsed = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (!elapsed) {
        std::fprintf(stderr, "%s: no first paint; it said:\n%s\n", qPrintable(program),
                     said.constData());
    }
    return elapsed;
}

void reportGhostwriter()
{
    const QString ghostwriter = QStandardPaths::findExecutable(QStringLiteral("ghostwriter"));
    if (ghostwriter.isEmpty()) {
        std::printf("  ghostwriter: not found, not measured\n");
    } else {
        // It tells nobody when it has painted; a fair figure needs a look at the screen.
        std::printf("  ghostwriter: found at %s, but it does not report its first paint; "
                    "not measured\n",
                    qPrintable(ghostwriter));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Display display;
    if (display.name().isEmpty()) {
        std::printf("start_window: skipped (no DISPLAY, and no Xvfb could be started)\n");
        return 0;
    }
    QTemporaryDir base;
    qputenv("SCRIVLET_DEBUG_LOG", (base.path() + QStringLiteral("/seed-debug.txt")).toLocal8Bit());
    // The store's log lines would bury the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    const QProcessEnvironment env = environment(base.path(), display.name());
    seedStore(base.path() + QStringLiteral("/data/Scrivlet"));

    // Another build of the application may be given, to compare with this one's peer.
    const QString scrivlet = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                      : QStringLiteral(SCRIVLET_PROGRAM);
    const QString peer = QStringLiteral(PEER_PROGRAM);
    // One unmeasured start each, so that both meet warm file caches.
    if (!timeToFirstPaint(scrivlet, env) || !timeToFirstPaint(peer, env)) {
        return 1;
    }
    std::vector<double> ours;
    std::vector<double> theirs;
    for (int i = 0; i < pairs; ++i) {
        // Who goes first alternates, so that a drifting machine favours neither.
        const bool oursFirst = i % 2 == 0;
        const std::optional<double> first = timeToFirstPaint(oursFirst ? scrivlet : peer, env);
        const std::optional<double> second = timeToFirstPaint(oursFirst ? peer : scrivlet, env);
        if (!first || !second) {
            return 1;
        }
        ours.push_back(oursFirst ? *first : *second);
        theirs.push_back(oursFirst ? *second : *first);
    }
    const double ourMedian = median(ours);
    const double theirMedian = median(theirs);
    std::printf("start_window: process start to first painted window, median of %d paired runs "
                "on display %s%s\n",
                pairs, qPrintable(display.name()), display.ownServer() ? " (Xvfb of its own)" : "");
    std::printf("  scrivlet                     %8.1f ms  (%s)\n", ourMedian, qPrintable(scrivlet));
    std::printf("  bare Qt window with web view %8.1f ms\n", theirMedian);
    std::printf("  ratio scrivlet / bare        %8.2f\n", ourMedian / theirMedian);
    reportGhostwriter();
    return 0;
}
