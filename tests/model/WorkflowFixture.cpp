/*
 * Provides the shared setup and helpers for workflow tests. On top of the sshd fixture, SetUp
 * builds a FakeWindow, starts its model and stores the fixture blog with its support files. It
 * then adds that blog to the model and selects it. The helpers add articles and images both to the
 * in-memory lists and to the store, publish directly through Publish::syncSite, and query the
 * store through a second connection. TearDown drains background tasks, then destroys the window,
 * and only then tears down the server.
 */
#include "WorkflowFixture.h"

#include "publish/Publish.h"
#include "publish/SitePlan.h"
#include "publish/Rendering.h"
#include "publish/SupportFiles.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/Image.h"
#include "records/SqliteDB.h"

#include <QFileInfo>

void WorkflowTest::SetUp()
{
    SshServerTest::SetUp();
    // If the server fixture failed fatally, no window or model is built.
    if (HasFatalFailure()) {
        return;
    }
    window = std::make_unique<FakeWindow>();
    Model& model = window->model();
    model.startUp();
    ASSERT_TRUE(model.db->isOpen());
    blog->author = QStringLiteral("Ann Author");
    model.loadMissingSupportFiles(blog);
    model.db->saveBlogRecord(*blog);
    model.addBlog(blog);
    window->selectBlog(blog);
}

void WorkflowTest::TearDown()
{
    // Pending background tasks must finish while the window and its model still exist.
    waitForBackgroundTasks();
    window.reset();
    SshServerTest::TearDown();
}

ArticlePtr WorkflowTest::addStoredArticle(const QString& title, const QString& markdown,
                                          const BlogPtr& owner)
{
    // A null owner falls back to the fixture's blog.
    const BlogPtr target = owner ? owner : blog;
    auto article = std::make_shared<Article>(target, title, QStringLiteral("Ann Author"),
                                             target->uuid, markdown);
    article->publisheddate = DateTime::fromUnixSeconds(1700000000); // 2023-11-14
    target->articles.append(article);
    window->model().db->saveArticleRecord(*article);
    return article;
}

ImagePtr WorkflowTest::addStoredImage(const ArticlePtr& article, const QString& name,
                                      const QByteArray& bytes)
{
    auto image = std::make_shared<Image>(Uuid::create(), article->uuid, name, bytes);
    article->images.append(image);
    window->model().db->saveImageRecord(*image);
    return image;
}

void WorkflowTest::select(const ArticlePtr& article)
{
    window->selectArticle(article);
}

void WorkflowTest::publishDirectly(const ArticlePtr& article)
{
    prepareSupportFiles(*article->owner());
    // The flag is set before the site plan is built from this article.
    article->changed.needsPublishing = true;
    Publish::syncSite(article->owner(), SitePlan::forArticle(*article->owner(), article));
    // A successful sync is expected to mark the article published.
    ASSERT_TRUE(article->published);
}

QString WorkflowTest::site(const QString& relative) const
{
    return remoteRoot() + QLatin1Char('/') + relative;
}

QString WorkflowTest::remoteFileOf(const ArticlePtr& article) const
{
    return remotePath(*article);
}

QStringList WorkflowTest::storeRows(const QString& sql) const
{
    // The probe opens its own connection to the same database file, so the rows it returns are
    // what was actually written.
    const SqlProbe probe(window->model().db->databasePath());
    return probe.rows(sql);
}
