// Responsiveness of the window while commands run: for each user command, how long the main
// thread's event loop stops turning, from just before the command is called until its last
// step on the main thread has run. A 1 ms precise timer ticks on the main thread meanwhile; the
// longest gap between two ticks (or between the call and the first tick, or the last tick and
// the end) is the longest stall. Target: no stall longer than 50 ms.
//
// Set-up: a real sshd on the loopback, an ed25519 key without passphrase, a model in a
// temporary data folder holding one blog of 1,000 articles of about 4 KB and one small PNG per
// ten articles, published once with Publish All. The window is a scripted stand-in that answers
// every question with "Ok" and whose progress windows never make a task wait. Widget costs
// (outline reloads, alerts) are not measured here.
//
// A measurement, not a test: the exit status is 0 whether or not the target is met.
#include "model/ArchiveCommands.h"
#include "model/Background.h"
#include "model/DateChange.h"
#include "model/DeletionWorkflows.h"
#include "model/ImageInsertion.h"
#include "model/Model.h"
#include "model/Progress.h"
#include "model/PublishWorkflows.h"
#include "model/ClosingStep.h"
#include "model/TaskRunner.h"
#include "model/WindowOperations.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "platform/MainThread.h"
#include "publish/Rendering.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/HistoryStore.h"
#include "records/Image.h"
#include "records/SqliteDB.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSizeF>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <pwd.h>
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
constexpr int articlesPerImage = 10;
constexpr double targetMs = 50.0;
// A command that has not ended by then is reported as unfinished.
constexpr int commandTimeoutMs = 600000;

// A PNG of a few KB: noise does not compress away.
QByteArray pngBytes(int seed)
{
    QImage image(40, 30, QImage::Format_RGB32);
    QRandomGenerator random(static_cast<quint32>(seed));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, random.generate() | 0xff000000u);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A progress window that only keeps its state: every change is posted to the main thread and
// never waited for, as the real window's are.
class BenchProgress final : public Progress, public std::enable_shared_from_this<BenchProgress>
{
public:
    BenchProgress(QString message, double maximum) : m_message(std::move(message)), m_maximum(maximum) {}

    void show() override {}
    void increment(int n) override
    {
        MainThread::post([self = weak_from_this(), n] {
            if (const auto panel = self.lock()) {
                panel->m_value = std::min(panel->m_maximum, panel->m_value + n);
            }
        });
    }
    void setMessage(const QString& text) override
    {
        MainThread::post([self = weak_from_this(), text] {
            if (const auto panel = self.lock()) {
                panel->m_message = text;
            }
        });
    }
    void close() override {}

private:
    QString m_message;
    double m_maximum = 0;
    double m_value = 0;
};

// The window, scripted: the editors always hold exactly the current records, every question
// is answered "Ok", and alerts and errors are only recorded.
class BenchWindow final : public WindowOperations
{
public:
    Model& model() override { return m_model; }
    bool checkBlogSelected() override
    {
        if (m_model.currentBlog) {
            return true;
        }
        failed(QStringLiteral("Select a blog first."));
        return false;
    }
    bool checkArticleSelected() override
    {
        if (m_model.currentArticle) {
            return true;
        }
        failed(QStringLiteral("Select an article first."));
        return false;
    }
    void readArticleFields() override {}
    void readSupportFileViews() override {}
    void selectBlog(const BlogPtr& blog) override
    {
        saveCurrentEdits();
        m_model.currentBlog = blog;
        m_model.currentArticle.reset();
    }
    void selectArticle(const ArticlePtr& article) override
    {
        if (const BlogPtr blog = article->owner(); blog != m_model.currentBlog) {
            selectBlog(blog);
        } else {
            saveCurrentEdits();
        }
        m_model.currentArticle = article;
    }
    void clearArticleFields() override {}
    void saveArticle(const ArticlePtr& article) override
    {
        try {
            m_model.db->saveArticleRecord(*article);
        } catch (const std::exception& e) {
            showError(QStringLiteral("Error saving article ") + article->title + QStringLiteral(": ") +
                      printedError(e));
        }
    }
    void updateWindowTitle() override {}
    void reloadOutline() override {}
    void reloadOutline(const BlogPtr&) override {}
    void markPublished(const ArticlePtr& article) override { article->published = true; }
    // As the window controller's: the current article and the changed support files are stored.
    void saveCurrentEdits() override
    {
        const BlogPtr blog = m_model.currentBlog;
        if (!blog) {
            return;
        }
        if (const ArticlePtr article = m_model.currentArticle; article && article->changed.needsSaving) {
            saveArticle(article);
        }
        if ((blog->html && blog->html->changed.needsSaving) || (blog->css && blog->css->changed.needsSaving)) {
            try {
                m_model.saveSupportFiles(blog);
            } catch (const std::exception& e) {
                showError(QStringLiteral("Error saving support files: ") + printedError(e));
            }
        }
    }
    void showArticleDate(const DateTime&, const QString& = QString()) override {}
    void showError(const QString& message) override
    {
        debugLog(message);
        failed(message);
    }
    void showAlert(const QString&, const QString& = QString()) override {}
    void showFailure(const QString& message, const QString& informative = QString()) override
    {
        failed(message + QStringLiteral(": ") + informative);
    }
    bool confirm(const QString&, const QString& = QString()) override { return true; }
    void showTextWindow(const QString&, const QString& text) override { textShown = text.size(); }
    std::shared_ptr<Progress> createProgress(const QString& msg, double max) override
    {
        return std::make_shared<BenchProgress>(msg, max);
    }

    // The failures shown since the last call.
    QStringList takeErrors()
    {
        const QMutexLocker lock(&m_mutex);
        return std::exchange(m_errors, {});
    }
    qsizetype textShown = 0;

private:
    void failed(const QString& message)
    {
        const QMutexLocker lock(&m_mutex);
        m_errors.append(message);
    }

    Model m_model;
    QMutex m_mutex;
    QStringList m_errors;
};

struct Measurement
{
    QString command;
    double stallMs = 0;
    double totalMs = 0;
    bool finished = false;
    QStringList errors;
};

// Runs one command on the main thread and turns the event loop until it reports its end.
// `command` is given the end callback; a command that ends within its call may call it there.
Measurement measure(BenchWindow& window, const QString& name, const std::function<void(std::function<void()>)>& command)
{
    Measurement result;
    result.command = name;
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Shared with the end callback: a command that ends after its time-out finds nothing gone.
    auto done = std::make_shared<bool>(false);
    QPointer<QEventLoop> waiting(&loop);
    ticker.start();
    clock.start();
    command([done, waiting] {
        *done = true;
        if (waiting) {
            waiting->quit();
        }
    });
    if (!*done) {
        timeout.start(commandTimeoutMs);
        loop.exec();
    }
    const qint64 end = clock.nsecsElapsed();
    longest = std::max(longest, end - last);
    ticker.stop();
    result.stallMs = double(longest) / 1e6;
    result.totalMs = double(end) / 1e6;
    result.finished = *done;
    result.errors = window.takeErrors();
    return result;
}

// Lets the work a command left behind (tasks, image clean-up, history versions) end before the
// next one, so that each command is measured on its own.
void settle(Model& model)
{
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() &&
           (ClosingStep::running() > 0 || QThreadPool::globalInstance()->activeThreadCount() > 0 ||
            Background::serverPool()->activeThreadCount() > 0)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    if (model.history) {
        // Any read waits for the versions handed over before it.
        model.history->versions(Uuid::create());
    }
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    // Our own HOME and data folder, set before anything asks for a path.
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir().mkpath(root + QStringLiteral("/home/.ssh"));
    QDir().mkpath(root + QStringLiteral("/data"));
    qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("SSH_AUTH_SOCK");

    QCoreApplication app(argc, argv);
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

    auto window = std::make_unique<BenchWindow>();
    Model& model = window->model();
    try {
        model.startUp(root + QStringLiteral("/data/Scrivlet"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "start-up failed: %s\n", qPrintable(printedError(e)));
        return 1;
    }

    auto blog = std::make_shared<Blog>();
    blog->nickname = QStringLiteral("bench");
    blog->title = QStringLiteral("Walks");
    blog->author = QStringLiteral("Ann");
    blog->address = QStringLiteral("https://example.org/walks");
    blog->hostname = QStringLiteral("127.0.0.1:%1").arg(sshd.port);
    blog->remoteroot = root + QStringLiteral("/site");
    blog->loginname = QString::fromLocal8Bit(user->pw_name);
    blog->privatekeypath = QStringLiteral("~/.ssh/benchblog");
    blog->publickeypath = QStringLiteral("~/.ssh/benchblog.pub");
    int images = 0;
    qint64 imageBytes = 0;
    for (int i = 0; i < articleCount; ++i) {
        auto article = std::make_shared<Article>(Uuid::create(), QStringLiteral("Day %1").arg(i), QStringLiteral("Ann"),
                                                 blog->uuid, articleText(i), DateTime(7.0e8 + i * 86400.0), false);
        article->blog = blog;
        if (i % articlesPerImage == 0) {
            // As Insert Image leaves it: a record named after the title, an element in the text.
            auto image = std::make_shared<Image>(Uuid::create(), article->uuid,
                                                 ImageInsertion::imageName(article->title), pngBytes(i));
            article->markdowntext += ImageInsertion::imageTag(image->name, QSizeF(40.0, 30.0)) + QLatin1Char('\n');
            article->images.append(image);
            ++images;
            imageBytes += image->bytes().size();
        }
        blog->articles.append(article);
    }
    try {
        model.loadMissingSupportFiles(blog);
        model.db->saveBlogRecord(*blog);
        model.db->saveBlogChildren(*blog, [](qsizetype) { return true; });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "storing the blog failed: %s\n", qPrintable(printedError(e)));
        return 1;
    }
    model.addBlog(blog);
    window->selectBlog(blog);
    settle(model);
    std::printf("responsiveness: %d articles of about 4 KB, %d images (%.1f KB each on average), loopback sshd; "
                "1 ms precise timer on the main thread; target: longest stall <= %.0f ms\n",
                articleCount, images, double(imageBytes) / images / 1024.0, targetMs);

    BenchWindow& w = *window;
    const ArticlePtr chosen = blog->articles[articleCount / 2]; // has an image
    const QString archive = root + QStringLiteral("/bench-archive");
    std::vector<Measurement> results;
    const auto add = [&](const QString& name, const std::function<void(std::function<void()>)>& command) {
        results.push_back(measure(w, name, command));
        settle(model);
        const Measurement& m = results.back();
        std::printf("  %-42s %9.1f ms stall %10.1f ms total%s\n", qPrintable(m.command), m.stallMs, m.totalMs,
                    m.finished ? "" : "  (did not end)");
        for (const QString& error : m.errors) {
            std::printf("      error: %s\n", qPrintable(error));
        }
        std::fflush(stdout);
    };

    // The site on the server first (the set-up, measured as well).
    add(QStringLiteral("publishAll (first, whole site)"),
        [&](auto done) { PublishWorkflows::publishAll(w, std::move(done)); });

    w.selectArticle(chosen);
    chosen->markdowntext += QStringLiteral("\nEdited.\n");
    chosen->changed.setBoth();
    add(QStringLiteral("publishArticle"), [&](auto done) { PublishWorkflows::publishArticle(w, std::move(done)); });

    const ArticlePtr other = blog->articles[articleCount / 4];
    other->markdowntext += QStringLiteral("\nEdited.\n");
    other->changed.setBoth();
    w.saveArticle(other);
    add(QStringLiteral("publishAll (one article edited)"),
        [&](auto done) { PublishWorkflows::publishAll(w, std::move(done)); });

    add(QStringLiteral("uploadSupportFiles"),
        [&](auto done) { PublishWorkflows::uploadSupportFiles(w, std::move(done)); });

    add(QStringLiteral("showChanges"), [&](auto done) { PublishWorkflows::showChanges(w, std::move(done)); });

    const QString newDate = isoDateText(DateTime::fromUnixSeconds(chosen->publisheddate.unixSeconds() + 86400.0));
    add(QStringLiteral("dateFieldEdited (republish)"),
        [&](auto done) { DateChange::dateFieldEdited(w, newDate, std::move(done)); });

    add(QStringLiteral("exportBlog"), [&](auto done) { ArchiveCommands::exportBlog(w, archive, std::move(done)); });

    add(QStringLiteral("importBlog"), [&](auto done) {
        ArchiveCommands::importBlog(
            w, ArchiveCommands::exportPath(archive),
            [](const BlogPtr&, const std::optional<QString>&, std::function<void()>) {}, std::move(done));
    });

    add(QStringLiteral("deleteAllArticlesFromServer"),
        [&](auto done) { DeletionWorkflows::deleteAllArticlesFromServer(w, std::move(done)); });

    add(QStringLiteral("publishAll (whole site again)"),
        [&](auto done) { PublishWorkflows::publishAll(w, std::move(done)); });

    w.selectArticle(chosen);
    add(QStringLiteral("deleteArticle (published)"),
        [&](auto done) { DeletionWorkflows::deleteArticle(w, std::move(done)); });

    add(QStringLiteral("deleteBlog (published, with site)"),
        [&](auto done) { DeletionWorkflows::deleteBlog(w, std::move(done)); });

    std::printf("\n%-42s %12s %12s  %s\n", "command", "stall (ms)", "total (ms)", "target <= 50 ms");
    int missed = 0;
    for (const Measurement& m : results) {
        const bool ok = m.finished && m.stallMs <= targetMs;
        missed += ok ? 0 : 1;
        std::printf("%-42s %12.1f %12.1f  %s%s\n", qPrintable(m.command), m.stallMs, m.totalMs, ok ? "ok" : "MISSED",
                    m.errors.isEmpty() ? "" : "  (errors, see above)");
    }
    if (missed > 0) {
        std::printf("MISSED: %d of %zu commands stall the main thread longer than %.0f ms\n", missed, results.size(),
                    targetMs);
    } else {
        std::printf("every command keeps the main thread's stalls within %.0f ms\n", targetMs);
    }
    std::fflush(stdout);
    settle(model);
    window.reset();
    return 0;
}
