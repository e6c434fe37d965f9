#include "model/DeletionWorkflows.h"

#include "model/Background.h"
#include "model/BlogSnapshot.h"
#include "model/ClosingStep.h"
#include "model/Model.h"
#include "model/Progress.h"
#include "model/WindowOperations.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "platform/MainThread.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/HistoryStore.h"

// Race-freeness: the tasks below read only copies (BlogSnapshot) taken on the main thread.
// The one list change, taking the deleted article out of its blog, is made on the main thread.

namespace {

const QString areYouSure = QStringLiteral("Are you sure?");

} // namespace

void DeletionWorkflows::deleteArticle(WindowOperations& window, Done done)
{
    if (!window.checkArticleSelected()) {
        return;
    }
    Model& model = window.model();
    if (!window.confirm(QStringLiteral("Delete this article: ") + model.currentArticle->title +
                            QStringLiteral("?"),
                        areYouSure)) {
        return;
    }
    const ArticlePtr article = model.currentArticle;
    const QString title = article->title;
    const std::shared_ptr<Progress> progress =
        window.createProgress(QStringLiteral("Deleting article: ") + title, 2);
    progress->show();

    auto snapshot = std::make_shared<BlogSnapshot>(article->owner());
    const ArticlePtr copy = snapshot->copyOf(article);
    // From now on no save point may write it back, whatever is current while the server
    // step waits. Cleared again should the store keep it after all.
    article->deleted = true;
    const ClosingStep closing(window);

    Background::runServerTask(QThread::NormalPriority, [&window, &model, closing, snapshot, copy, article,
                                              title, progress, done = std::move(done)] {
        const CancelToken::Scope cancelScope(progress->cancelToken());
        progress->increment(1);
        bool removed = false;
        try {
            // The store work uses the copy (same identity, same images); the real blog's list
            // is changed below, on the main thread.
            // Kept in the trash with its images, restorable under the same identity; put
            // there before the store lets go of it, so it is never lost.
            if (model.history) {
                model.history->trashArticle(*copy);
            }
            model.deleteArticleFromDatabase(copy);
            removed = true;
        } catch (const std::exception& e) {
            debugLog(QStringLiteral("Error deleting article ") + title + QStringLiteral(": ") +
                     printedError(e));
        }
        MainThread::runAndWait([&article, removed] {
            if (!removed) {
                article->deleted = false;
                return;
            }
            if (const BlogPtr blog = article->owner()) {
                blog->articles.removeIf(
                    [&](const ArticlePtr& a) { return a->uuid == article->uuid; });
            }
        });
        progress->increment(1);
        if (copy->published) {
            try {
                model.deleteArticleAndImagesFromServer(copy);
            } catch (const std::exception& e) {
                debugLog(QStringLiteral("Error deleting article from server") + title +
                         QStringLiteral(": ") + printedError(e));
            }
        }
        progress->increment(1);
        closing.post([&window, article, progress, title, done] {
            // Only the deleted article leaves the window; another one made current meanwhile
            // stays, with whatever was typed into it.
            Model& m = window.model();
            const bool wasCurrent = m.currentArticle == article;
            if (wasCurrent) {
                m.currentArticle.reset();
            }
            window.reloadOutline(m.currentBlog);
            if (wasCurrent) {
                window.clearArticleFields();
            }
            window.updateWindowTitle();
            progress->close();
            window.showNotice(QStringLiteral("Article \"") + title + QStringLiteral("\" deleted."));
            if (done) {
                done();
            }
        });
    });
}

void DeletionWorkflows::deleteAllArticlesFromServer(WindowOperations& window, Done done)
{
    if (!window.checkBlogSelected()) {
        return;
    }
    Model& model = window.model();
    const BlogPtr blog = model.currentBlog;
    const QString nickname = blog->nickname;
    const std::shared_ptr<Progress> progress =
        window.createProgress(QStringLiteral("Deleting all articles on server: ") + nickname, 3);
    if (!window.confirm(QStringLiteral("Delete all articles from server: ") + nickname +
                            QStringLiteral("?"),
                        areYouSure)) {
        return;
    }
    progress->show();

    auto snapshot = std::make_shared<BlogSnapshot>(blog);
    const ClosingStep closing(window);
    Background::runServerTask(QThread::NormalPriority, [&window, &model, closing, snapshot, nickname,
                                              progress, done = std::move(done)] {
        const CancelToken::Scope cancelScope(progress->cancelToken());
        progress->increment(1);
        try {
            model.deleteAllArticlesAndImagesFromServer(snapshot->blog());
        } catch (const std::exception& e) {
            debugLog(QStringLiteral("Error deleting all articles from ") + nickname +
                     QStringLiteral(": ") + printedError(e));
        }
        progress->increment(2);
        closing.post([&window, snapshot, progress, nickname, done] {
            // The articles whose files went are no longer published, here and after a restart.
            ClosingStep::storeArticles(window, snapshot->applyFlags());
            window.updateWindowTitle();
            progress->close();
            window.showNotice(QStringLiteral("All articles deleted from server  from ") + nickname);
            if (done) {
                done();
            }
        });
    });
}

void DeletionWorkflows::deleteBlog(WindowOperations& window, Done done)
{
    if (!window.checkBlogSelected()) {
        return;
    }
    const BlogPtr blog = window.model().currentBlog;
    if (!window.confirm(QStringLiteral("Delete blog \"") + blog->nickname +
                            QStringLiteral("\" and all its articles?"),
                        areYouSure)) {
        return;
    }
    const ClosingStep closing(window);
    closing.post([&window, blog, done = std::move(done)] {
        const QString nickname = blog->nickname;
        Model& model = window.model();
        const std::shared_ptr<Progress> progress = window.createProgress(
            QStringLiteral("Deleting ") + nickname, static_cast<double>(blog->articles.size()));
        // Its server work runs right here, on the main thread.
        progress->setCancellable(false);
        progress->show();
        // Another blog's site in the same folder keeps its files; the server is left alone.
        const BlogPtr sharing = model.blogSharingFolder(*blog);
        bool ok = false;
        try {
            model.deleteBlog(blog, sharing ? Model::ServerFiles::Keep : Model::ServerFiles::Remove);
            ok = true;
        } catch (const std::exception& e) {
            window.showError(QStringLiteral("Error deleting blog ") + nickname +
                             QStringLiteral(": ") + printedError(e));
        }
        // Nothing of the deleted blog stays on screen or current; nothing is saved on the
        // way out, as its records are gone.
        const ArticlePtr current = model.currentArticle;
        if (model.currentBlog == blog || (current && current->owner() == blog)) {
            model.currentArticle.reset();
            model.currentBlog.reset();
            window.selectBlog(nullptr);
        }
        window.reloadOutline();
        window.clearArticleFields();
        progress->close();
        if (ok && sharing) {
            window.showAlert(QStringLiteral("Blog deleted"),
                             QStringLiteral("Its files on the server were left in place: the blog \"") +
                                 sharing->nickname +
                                 QStringLiteral("\" publishes to the same folder."));
        } else if (ok) {
            window.showAlert(QStringLiteral("Blog deleted"));
        }
        if (done) {
            done();
        }
    });
}
