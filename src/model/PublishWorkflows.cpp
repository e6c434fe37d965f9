#include "model/PublishWorkflows.h"

#include "model/Background.h"
#include "model/BlogSnapshot.h"
#include "model/ClosingStep.h"
#include "model/ImageCleanup.h"
#include "model/Model.h"
#include "model/Progress.h"
#include "model/WindowOperations.h"
#include "platform/Error.h"
#include "publish/Publish.h"
#include "publish/PublishError.h"
#include "publish/SupportFiles.h"
#include "records/Article.h"
#include "records/Blog.h"

// Race-freeness: a task never touches the records the window edits. It works on a
// BlogSnapshot taken on the main thread once the window's fields have been read into the
// records; the flags the server operations set on the copies are handed back to the real
// records in the closing step, on the main thread, and every article whose stored state
// changed is written then, whichever article is current.

namespace {

QString fields(const PublishError& e)
{
    return e.msg() + QStringLiteral(" - ") + e.info() + QStringLiteral(" - ") + e.blog();
}

} // namespace

void PublishWorkflows::publishArticle(WindowOperations& window, Done done)
{
    if (!window.checkBlogSelected() || !window.checkArticleSelected()) {
        return;
    }
    // A save point: what is sent is also what is stored.
    window.saveCurrentEdits();
    window.readSupportFileViews();

    Model& model = window.model();
    const BlogPtr blog = model.currentBlog;
    const ArticlePtr article = model.currentArticle;
    if (!article->published) {
        article->publisheddate = DateTime::now();
        // The new date names the remote file: it must reach the store with the published
        // flag, or the next start would look for the article under its old name.
        article->changed.needsSaving = true;
        window.showArticleDate(article->publisheddate);
    }

    const std::shared_ptr<Progress> progress =
        window.createProgress(QStringLiteral("Publishing: ") + article->title, 3);
    progress->show();

    auto snapshot = std::make_shared<BlogSnapshot>(blog);
    const ArticlePtr articleCopy = snapshot->copyOf(article);
    const ClosingStep closing(window);

    Background::run(QThread::NormalPriority, [&window, closing, snapshot, articleCopy, article,
                                              progress, done = std::move(done)] {
        bool ok = false;
        try {
            progress->increment(1);
            prepareSupportFiles(*snapshot->blog());
            Publish::publishArticle(snapshot->blog(), articleCopy);
            progress->increment(2);
            ok = true;
        } catch (const PublishError& e) {
            window.showError(QStringLiteral("Error publishing: ") + fields(e));
        } catch (const std::exception& e) {
            window.showError(QStringLiteral("Error publishing: ") + printedError(e));
        }
        closing.post([&window, snapshot, article, progress, ok, done] {
            QList<ArticlePtr> toStore = snapshot->applyFlags();
            if (ok) {
                window.markPublished(article);
            }
            // Its date and flag, even when another article is current by now.
            if (!toStore.contains(article)) {
                toStore.append(article);
            }
            ClosingStep::storeArticles(window, toStore);
            window.saveCurrentEdits();
            window.updateWindowTitle();
            progress->close();
            if (ok) {
                window.showNotice(QStringLiteral("Article published"), article->title);
            }
            if (done) {
                done();
            }
        });
    });

    // Alongside the publish and whatever its outcome; nobody waits for it.
    ImageCleanup::startDeleteUnusedImages(*model.db, article);
}

void PublishWorkflows::publishAll(WindowOperations& window, Done done)
{
    if (!window.checkBlogSelected()) {
        return;
    }
    const BlogPtr blog = window.model().currentBlog;
    const QString nickname = blog->nickname;
    const std::shared_ptr<Progress> progress = window.createProgress(
        QStringLiteral("Publishing all articles in blog: ") + nickname, 4);
    window.saveCurrentEdits();
    if (!window.confirm(QStringLiteral("Publish all articles in this blog? ") + nickname,
                        QStringLiteral("Are you sure?"))) {
        return;
    }
    progress->show();

    auto snapshot = std::make_shared<BlogSnapshot>(blog);
    const ClosingStep closing(window);
    Background::run(QThread::NormalPriority, [&window, closing, snapshot, nickname, progress,
                                              done = std::move(done)] {
        bool ok = false;
        try {
            progress->increment(1);
            prepareSupportFiles(*snapshot->blog());
            progress->increment(1);
            Publish::deleteAllArticlesFromServer(snapshot->blog());
            progress->increment(1);
            Publish::publishAll(snapshot->blog());
            progress->increment(2);
            ok = true;
        } catch (const PublishError& e) {
            window.showError(QStringLiteral("Error publishing all articles: ") + fields(e));
        } catch (const std::exception& e) {
            window.showError(QStringLiteral("Error sending all articles: ") + printedError(e));
        }
        closing.post([&window, snapshot, nickname, progress, ok, done] {
            // Also after a failure: what was removed or sent before it is true on the server.
            ClosingStep::storeArticles(window, snapshot->applyFlags());
            window.updateWindowTitle();
            progress->close();
            if (ok) {
                window.showNotice(QStringLiteral("All articles published to server  from ") +
                                 nickname);
            }
            if (done) {
                done();
            }
        });
    });
}

void PublishWorkflows::uploadSupportFiles(WindowOperations& window, Done done)
{
    if (!window.checkBlogSelected()) {
        return;
    }
    window.readSupportFileViews();
    const BlogPtr blog = window.model().currentBlog;
    const std::shared_ptr<Progress> progress =
        window.createProgress(QStringLiteral("Uploading support files"), 3);
    progress->show();

    auto snapshot = std::make_shared<BlogSnapshot>(blog);
    const ClosingStep closing(window);
    Background::run(QThread::NormalPriority, [&window, closing, snapshot, progress,
                                              done = std::move(done)] {
        bool ok = false;
        try {
            progress->increment(1);
            prepareSupportFiles(*snapshot->blog());
            Publish::uploadSupportFiles(snapshot->blog());
            progress->increment(2);
            ok = true;
        } catch (const std::exception& e) {
            // A PublishError too is shown whole here.
            window.showError(QStringLiteral("Error uploading: ") + printedError(e));
        }
        closing.post([&window, progress, ok, done] {
            progress->close();
            if (ok) {
                window.showNotice(QStringLiteral("Files uploaded"));
            }
            if (done) {
                done();
            }
        });
    });
}
