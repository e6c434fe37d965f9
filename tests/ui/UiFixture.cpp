/*
 * Implements the UiTest helpers and the free waiting functions the UI tests share. A test seeds
 * records into the store through a SqliteDB opened on first use; start() closes it and builds the
 * AppDelegate, which reads the same folder. Later lookups go through the delegate's model and
 * outline, while storeRows reads the database file through a second connection. SetUp installs an
 * answerer that returns the answer field for each alert, and TearDown removes it. Every wait turns
 * the event loop, so queued signals and the results of background work reach the main thread.
 */
#include "UiFixture.h"

#include "support/SqlProbe.h"

#include "model/Model.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"
#include "records/SqliteDB.h"
#include "ui/AppDelegate.h"
#include "ui/OutlineModel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QMainWindow>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <memory>
#include <QThread>
#include <QTreeView>

// A condition that already holds returns at once without running events; otherwise events run for
// up to 20 ms and the thread sleeps 2 ms between checks, until more than timeoutMs has elapsed.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

::testing::AssertionResult showsTheSystemFixedFont(const QWidget* widget)
{
    // QFontInfo gives the family actually resolved, not the one requested, so a missing font shows
    // up here.
    const QString family = QFontInfo(widget->font()).family();
    const QString fixed = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    if (family != fixed) {
        return ::testing::AssertionFailure()
               << "font " << family.toStdString() << ", the system's fixed font is " << fixed.toStdString();
    }
    const QFontMetricsF metrics(widget->font());
    // Each of M, W, m, underscore and full stop must advance exactly as far as i; any difference
    // fails.
    for (const QChar letter : QStringLiteral("MWm_.")) {
        if (metrics.horizontalAdvance(letter) != metrics.horizontalAdvance(QLatin1Char('i'))) {
            return ::testing::AssertionFailure() << "'" << QString(letter).toStdString()
                                                 << "' is wider or narrower than 'i' in " << family.toStdString();
        }
    }
    return ::testing::AssertionSuccess();
}

QVariant evaluate(QWebEngineView* view, const QString& script)
{
    // The answer may come after the wait has given up: it then lands in shared state.
    struct Answer
    {
        QVariant value;
        bool done = false;
    };
    // The callback shares ownership, so an answer that arrives after the 10 s wait has given up
    // still writes into a live Answer and not into freed stack memory.
    const auto answer = std::make_shared<Answer>();
    view->page()->runJavaScript(script, [answer](const QVariant& value) {
        answer->value = value;
        answer->done = true;
    });
    // The wait's result is not checked: on a timeout the caller gets a default, invalid QVariant.
    waitUntil([&] { return answer->done; }, 10000);
    return answer->value;
}

void processEvents(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // do-while: at least one pass runs, so the default of 0 still drains the queue once.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < ms);
}

UiTest::UiTest() = default;
UiTest::~UiTest() = default;

void UiTest::SetUp()
{
    TempEnvTest::SetUp();
    // The answer is read at each alert, so a test may change answer at any point after SetUp.
    Alert::setAnswerer([this](const Alert::Shown&) { return answer; });
}

void UiTest::TearDown()
{
    // The delegate and seed store close first and their pending events run while the answerer is
    // still installed, so any alerts raised during shutdown are still answered; the temporary
    // folders go last.
    delegate.reset();
    m_seed.reset();
    processEvents();
    Alert::setAnswerer({});
    TempEnvTest::TearDown();
}

SqliteDB& UiTest::seedStore()
{
    // Opened on the first call, and opened again after start() has closed it.
    if (!m_seed) {
        m_seed = std::make_unique<SqliteDB>(appSupport());
    }
    return *m_seed;
}

BlogPtr UiTest::seedBlog(const QString& nickname, const QString& css, const QString& html)
{
    auto blog = std::make_shared<Blog>();
    blog->nickname = nickname;
    blog->title = nickname + QStringLiteral(" title");
    blog->author = QStringLiteral("Ann Author");
    blog->address = QStringLiteral("https://example.com/") + nickname;
    // The blog is saved before its two files, which are tied to its uuid; a test that changes the
    // returned blog afterwards must save it again.
    seedStore().saveBlogRecord(*blog);
    seedStore().saveFileRecord(File(Uuid::create(), blog->uuid, File::cssName, css));
    seedStore().saveFileRecord(File(Uuid::create(), blog->uuid, File::htmlName, html));
    return blog;
}

ArticlePtr UiTest::seedArticle(const BlogPtr& blog, const QString& title, const QString& markdown,
                               bool published, double date)
{
    auto article = std::make_shared<Article>(Uuid::create(), title, QStringLiteral("Ann Author"),
                                             blog->uuid, markdown, DateTime(date), published);
    seedStore().saveArticleRecord(*article);
    return article;
}

ImagePtr UiTest::seedImage(const ArticlePtr& article, const QString& name, const QByteArray& bytes)
{
    auto image = std::make_shared<Image>(Uuid::create(), article->uuid, name, bytes);
    seedStore().saveImageRecord(*image);
    return image;
}

void UiTest::start()
{
    // Equivalent to startWindowOnly followed by waitForLaunch.
    startWindowOnly();
    waitForLaunch();
}

void UiTest::startWindowOnly()
{
    // A seed call made after this opens a new connection through seedStore().
    m_seed.reset();
    delegate = std::make_unique<AppDelegate>();
    delegate->setup();
}

void UiTest::waitForLaunch()
{
    // Only a hidden window is pushed through the rest of the launch; a shown one finishes after it
    // has painted.
    if (!delegate->window()->isVisible()) {
        delegate->finishLaunching();
    }
    // An ASSERT in a void helper leaves only this helper; the calling test goes on unless it
    // checks for a fatal failure.
    ASSERT_TRUE(waitUntil([this] { return delegate->isLaunchFinished(); }));
}

BlogPtr UiTest::blogNamed(const QString& nickname) const
{
    // Returns the first blog with this nickname, or nullptr if none matches.
    for (const BlogPtr& blog : *delegate->model().blogs) {
        if (blog->nickname == nickname) {
            return blog;
        }
    }
    return nullptr;
}

ArticlePtr UiTest::articleTitled(const BlogPtr& blog, const QString& title) const
{
    for (const ArticlePtr& article : blog->articles) {
        if (article->title == title) {
            return article;
        }
    }
    return nullptr;
}

QModelIndex UiTest::indexOf(const BlogPtr& blog) const
{
    const int row = int(delegate->model().blogs->indexOf(blog));
    // A blog missing from the model gives row -1 and so an invalid index.
    return row < 0 ? QModelIndex() : delegate->outlineModel()->blogIndex(row);
}

QModelIndex UiTest::indexOf(const ArticlePtr& article) const
{
    // Expects the article and its owner to be in the model; there is no check for a missing row.
    const BlogPtr blog = article->owner();
    const int row = int(delegate->model().blogs->indexOf(blog));
    const int child = int(blog->articles.indexOf(article));
    return delegate->outlineModel()->articleIndex(row, child);
}

void UiTest::click(const QModelIndex& index)
{
    // ClearAndSelect on the current index emits the same selection signals a click would, without
    // any mouse events.
    delegate->outlineView()->selectionModel()->setCurrentIndex(index,
                                                               QItemSelectionModel::ClearAndSelect);
}

QStringList UiTest::alertMessages() const
{
    QStringList messages;
    // Lists the messages in recorded order, covering everything since the last
    // Alert::clearRecorded().
    for (const Alert::Shown& shown : Alert::recorded()) {
        messages.append(shown.message);
    }
    return messages;
}

QStringList UiTest::storeRows(const QString& sql) const
{
    // Opens the database file directly, apart from the application's own connection, so it sees
    // what has been written to the file.
    return SqlProbe(appSupport() + QLatin1Char('/') + QLatin1String(SqliteDB::fileName)).rows(sql);
}
