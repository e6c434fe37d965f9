/*
 * Publishes a sample blog into a php server's document root and drives a shown QWebEngineView
 * against it, reading the rendered page back through JavaScript. SetUp starts the server first,
 * because the blog's address is built from the server's origin, and it publishes before the view
 * is created. Each test loads an address, waits for the page's data-status marker on the body, and
 * then queries the DOM through evaluate. Screenshots are taken only when SCRIVLET_SITE_SCREENSHOTS
 * names a folder.
 */
#include "UiFixture.h"

#include "publish/SiteFixture.h"
#include "support/PhpServer.h"
#include "support/TempEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <gtest/gtest.h>

using namespace renderfixtures;

namespace {

// The condition is tested before the deadline, so a condition that holds at expiry still counts;
// between tests, events run for up to 50 ms and the thread sleeps 5 ms. The default limit is 30 s.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return true;
}

// The published blog served by php and opened in the same web engine the application uses.
class SiteWebViewTest : public TempEnvTest
{
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        const QString docRoot = root() + QStringLiteral("/www");
        QDir().mkpath(docRoot + QStringLiteral("/blog"));
        server = std::make_unique<PhpServer>(docRoot);
        // On failure the server's own output is printed.
        ASSERT_TRUE(server->isRunning()) << server->output().toStdString();
        // The site lives at origin/blog, published into docRoot/blog.
        blog = site::blogWithTemplates(server->origin() + QStringLiteral("/blog"),
                                       docRoot + QStringLiteral("/blog"));
        site::addShowcaseArticles(blog);
        ASSERT_TRUE(site::publishSite(*blog));
        // A fixed size gives every screenshot the same frame.
        view = std::make_unique<QWebEngineView>();
        view->resize(1000, 1400);
        view->show();
    }

    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: the view goes first, then the server, then
        // the temporary environment.
        view.reset();
        server.reset();
        TempEnvTest::TearDown();
    }

    // The lambda captures the locals finished and ok by reference, so the connection must be
    // removed before returning; otherwise a later loadFinished would write into a dead stack
    // frame. The result is true only if the load ended within 30 s and succeeded.
    bool load(const QString& address)
    {
        bool finished = false;
        bool ok = false;
        const auto connection =
            QObject::connect(view.get(), &QWebEngineView::loadFinished, [&](bool success) {
                finished = true;
                ok = success;
            });
        view->load(QUrl(address));
        const bool done = waitFor([&] { return finished; });
        QObject::disconnect(connection);
        return done && ok;
    }

    // The leading :: reaches the free function in UiFixture instead of this member of the same
    // name.
    QVariant evaluate(const QString& script) { return ::evaluate(view.get(), script); }

    // Waits until the page has placed what the engine sent (the page marks its body then).
    QString waitForContent()
    {
        // The script returns '' while the attribute is missing. If 30 s pass first, the result is
        // empty, which makes the callers' comparisons fail.
        QString status;
        waitFor([&] {
            status = evaluate(QStringLiteral("document.body.getAttribute('data-status') || ''"))
                         .toString();
            return !status.isEmpty();
        });
        return status;
    }

    // Set SCRIVLET_SITE_SCREENSHOTS to a folder to look at the pages.
    void screenshot(const QString& name)
    {
        const QString folder = qEnvironmentVariable("SCRIVLET_SITE_SCREENSHOTS");
        if (folder.isEmpty()) {
            return;
        }
        QDir().mkpath(folder);
        // Give the compositor time to paint what the script placed.
        QDeadlineTimer settle(1500);
        while (!settle.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        // Saved as folder/name.png.
        view->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    std::unique_ptr<PhpServer> server;
    BlogPtr blog;
    std::unique_ptr<QWebEngineView> view;
};

} // namespace

TEST_F(SiteWebViewTest, permalinkShowsTheArticle)
{
    const QString encoded = encodedArticleKey(*blog->articles[0]);
    int variant = 0;
    // The same article is requested both with and without a slash before the query.
    const QStringList addresses = {blog->address + QStringLiteral("?article=") + encoded,
                                   blog->address + QStringLiteral("/?article=") + encoded};
    for (const QString& address : addresses) {
        ASSERT_TRUE(load(address)) << address.toStdString();
        EXPECT_EQ(waitForContent(), QStringLiteral("200"));
        EXPECT_EQ(
            evaluate(QStringLiteral("document.querySelector('.single .articletitle').textContent"))
                .toString(),
            site::tourTitle);
        // The title is the article title, an en dash, and the site title.
        EXPECT_EQ(view->title(), site::tourTitle + QStringLiteral(" \u2013 Field Notes"));
        // The theme and the image arrived too.
        EXPECT_EQ(
            evaluate(QStringLiteral("getComputedStyle(document.querySelector('pre')).overflowX"))
                .toString(),
            QStringLiteral("auto"));
        // Polled because the image arrives after the text; a natural width of 640 means it has
        // actually loaded.
        EXPECT_TRUE(waitFor([&] {
            return evaluate(QStringLiteral("document.querySelector('img').naturalWidth")).toInt() ==
                   640;
        }));
        EXPECT_EQ(
            evaluate(QStringLiteral("document.querySelectorAll('.tablewrap table td').length"))
                .toInt(),
            9);
        // The names run article-1, article-2, one for each address form.
        screenshot(QStringLiteral("article-%1").arg(++variant));
    }
}

TEST_F(SiteWebViewTest, pageReachedUnderAnotherHostNameUsesItsOwnSite)
{
    // Readers may come by another name than the configured address (www. or not, https for
    // http); style sheet and articles must still come from the site they are on.
    QString address =
        blog->address + QStringLiteral("/?article=") + encodedArticleKey(*blog->articles[0]);
    // It is the same server, reached under a different host name than the configured one.
    address.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    ASSERT_TRUE(load(address)) << address.toStdString();
    EXPECT_EQ(waitForContent(), QStringLiteral("200"));
    EXPECT_EQ(
        evaluate(QStringLiteral("document.querySelector('.single .articletitle').textContent"))
            .toString(),
        site::tourTitle);
    EXPECT_EQ(evaluate(QStringLiteral("getComputedStyle(document.querySelector('pre')).overflowX"))
                  .toString(),
              QStringLiteral("auto"));
}

TEST_F(SiteWebViewTest, blogAddressListsTheNewestArticlesWithPaging)
{
    ASSERT_TRUE(load(blog->address));
    EXPECT_EQ(waitForContent(), QStringLiteral("200"));
    // The first page shows 10 entries, and the first of them is the tour article.
    EXPECT_EQ(evaluate(QStringLiteral(
                           "document.querySelectorAll('.articlelist div[id=\"article\"]').length"))
                  .toInt(),
              10);
    EXPECT_EQ(
        evaluate(QStringLiteral("document.querySelector('.articletitle').textContent")).toString(),
        site::tourTitle);
    EXPECT_EQ(view->title(), QStringLiteral("Field Notes"));
    screenshot(QStringLiteral("list"));

    // Following "Older articles" shows the rest.
    evaluate(QStringLiteral("document.querySelector('a.older').click()"));
    // The older link moves to page=2 in the URL's query.
    EXPECT_TRUE(waitFor([&] { return view->url().query() == QStringLiteral("page=2"); }));
    // The second page lists the remaining notes, newest first.
    EXPECT_TRUE(waitFor([&] {
        return evaluate(QStringLiteral("Array.from(document.querySelectorAll('.articletitle')).map("
                                       "e => e.textContent).join('|')"))
                   .toString() == QStringLiteral("Note 3|Note 2|Note 1");
    }));
    screenshot(QStringLiteral("list-page-2"));
}

TEST_F(SiteWebViewTest, unknownArticleShowsNotFound)
{
    // A key that decodes to a path leaving the articles' folder gets the not-found page with
    // status 404.
    ASSERT_TRUE(load(blog->address + QStringLiteral("/?article=..%2Fblogengine.php")));
    EXPECT_EQ(waitForContent(), QStringLiteral("404"));
    EXPECT_EQ(
        evaluate(QStringLiteral("document.querySelector('.notfound h2').textContent")).toString(),
        QStringLiteral("Not found"));
    screenshot(QStringLiteral("not-found"));
}
