// The delete commands: an article, every article on the server, a blog.
#include "model/DeletionWorkflows.h"

#include "model/BlogSnapshot.h"
#include "model/ClosingStep.h"
#include "model/Model.h"
#include "model/Progress.h"
#include "model/TaskRunner.h"
#include "model/WindowOperations.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/HistoryStore.h"

// Race-freeness: the tasks below read only copies (BlogSnapshot) taken on the main thread.
// The list changes, taking the deleted article or blog out, are made on the main thread in the
// closing steps; until then the deleted records are marked so that no save point writes them.

namespace {

const QString areYouSure = QStringLiteral("Are you sure?");

// Keeps the deleted records in the trash, restorable under the same identities, before the
// store lets go of them. When the trash cannot keep them the user decides: true to go on.
bool keptOrConfirmed(TaskContext& context, Model& model, const QString& what,
                     const std::function<bool(HistoryStore&)>& keep)
{
    if (model.history && keep(*model.history)) {
        return true;
    }
    const QString reason = model.history ? model.history->lastTrashFailure() : QStringLiteral("history is off");
    debugLog(what + QStringLiteral(" cannot be kept in the trash: ") + reason);
    return context.ask(what + QStringLiteral(" cannot be kept in the trash: ") + reason +
                       QStringLiteral(". Delete it for good?"));
}

// Task of deleteArticle: into the trash, out of the store (the copy: same identity, same
// images), then off the server.
void removeArticle(TaskContext& context, Model& model, const ArticlePtr& copy, const ArticlePtr& article,
                   const QString& title, bool& removed)
{
    context.advance(1);
    if (!keptOrConfirmed(context, model, QStringLiteral("Article \"") + title + QLatin1Char('"'),
                         [&](HistoryStore& history) { return history.trashArticle(*copy); })) {
        context.endQuietly();
        return;
    }
    // The store work uses the copy (same identity, same images); the real blog's list is
    // changed on the main thread.
    try {
        model.deleteArticleRecords(copy);
        removed = true;
        // Out of the outline at once, while the server step may still wait.
        context.post([article] {
            if (const BlogPtr blog = article->owner()) {
                blog->articles.removeIf([&](const ArticlePtr& a) { return a->uuid == article->uuid; });
            }
        });
    } catch (const std::exception& e) {
        const QString error = QStringLiteral("Error deleting article ") + title + QStringLiteral(": ") +
                              printedError(e);
        debugLog(error);
        context.report(error);
    }
    context.advance(1);
    if (copy->published) {
        try {
            model.deleteArticleAndImagesFromServer(copy);
        } catch (const std::exception& e) {
            context.report(QStringLiteral("Error deleting article from server") + title + QStringLiteral(": ") +
                           printedError(e));
        }
    }
    context.advance(1);
}

// Closing step of deleteArticle, on the main thread.
void closeArticleDeletion(WindowOperations& window, BlogSnapshot& snapshot, const ArticlePtr& article,
                          bool removed, Progress& progress, const QString& title, const TaskOutcome& outcome)
{
    Model& m = window.model();
    if (!removed) {
        article->deleted = false;
        // Whether its server copy went is true whatever the store did.
        window.readArticleFields();
        ClosingStep::storePublishedFlags(window, snapshot.applyFlags());
    }
    // Only the deleted article leaves the window; another one made current meanwhile
    // stays, with whatever was typed into it.
    const bool wasCurrent = removed && m.currentArticle == article;
    if (wasCurrent) {
        m.currentArticle.reset();
    }
    window.reloadOutline(m.currentBlog);
    if (wasCurrent) {
        window.clearArticleFields();
    }
    window.updateWindowTitle();
    progress.close();
    if (outcome.ok) {
        window.showNotice(QStringLiteral("Article \"") + title + QStringLiteral("\" deleted."));
    }
}

// Task of deleteBlog: into the trash, off the server (unless another blog shares its
// folder), out of the store.
void removeBlog(TaskContext& context, Model& model, const BlogSnapshot& snapshot, const BlogPtr& sharing,
                const QString& nickname, bool& recordsGone)
{
    const BlogPtr& copy = snapshot.blog();
    if (!keptOrConfirmed(context, model, QStringLiteral("Blog \"") + nickname + QLatin1Char('"'),
                         [&](HistoryStore& history) { return history.trashBlog(*copy); })) {
        context.endQuietly();
        return;
    }
    if (!sharing) {
        model.deleteBlogFromServer(copy);
    }
    model.deleteBlogRecords(copy);
    recordsGone = true;
    if (!sharing) {
        model.deleteBlogFolder(copy);
    }
}

// Closing step of deleteBlog, on the main thread.
void closeBlogDeletion(WindowOperations& window, const BlogPtr& blog, const BlogPtr& sharing, bool recordsGone,
                       Progress& progress, const TaskOutcome& outcome)
{
    Model& m = window.model();
    if (recordsGone) {
        // By identity: another blog may carry the same nickname and must stay listed.
        if (m.blogs) {
            m.blogs->removeIf([&](const BlogPtr& b) { return b->uuid == blog->uuid; });
        }
    } else {
        for (const ArticlePtr& article : blog->articles) {
            article->deleted = false;
        }
    }
    // Nothing of the deleted blog stays on screen or current.
    const ArticlePtr shown = m.currentArticle;
    if (recordsGone && (m.currentBlog == blog || (shown && shown->owner() == blog))) {
        m.currentArticle.reset();
        m.currentBlog.reset();
        window.selectBlog(nullptr);
    }
    window.reloadOutline();
    // An article of another blog made current meanwhile keeps its fields, and its typing.
    if (recordsGone && !m.currentArticle) {
        window.clearArticleFields();
    }
    progress.close();
    if (outcome.ok && sharing) {
        window.showNotice(QStringLiteral("Blog deleted"),
                          QStringLiteral("Its files on the server were left in place: the blog \"") +
                              sharing->nickname + QStringLiteral("\" publishes to the same folder."));
    } else if (outcome.ok) {
        window.showNotice(QStringLiteral("Blog deleted"));
    }
}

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
    const QString message = QStringLiteral("Deleting article: ") + title;
    const std::shared_ptr<Progress> progress = window.createProgress(message, 2);
    progress->show();

    auto snapshot = std::make_shared<BlogSnapshot>(article->owner());
    const ArticlePtr copy = snapshot->copyOf(article);
    // From now on no save point may write it back, whatever is current while the task runs.
    // Cleared again should the store keep it after all.
    article->deleted = true;
    auto removed = std::make_shared<bool>(false);

    Task task;
    task.progress = progress;
    task.serverOf = article->owner();
    task.message = message;
    task.errorText = TaskRunner::printedAfter(QString());
    task.work = [&model, copy, article, title, removed](TaskContext& context) {
        removeArticle(context, model, copy, article, title, *removed);
    };
    task.closing = [&window, snapshot, article, removed, progress, title,
                    done = std::move(done)](const TaskOutcome& outcome) {
        closeArticleDeletion(window, *snapshot, article, *removed, *progress, title, outcome);
        if (done) {
            done();
        }
    };
    TaskRunner::start(window, std::move(task));
}

void DeletionWorkflows::deleteAllArticlesFromServer(WindowOperations& window, Done done)
{
    if (!window.checkBlogSelected()) {
        return;
    }
    Model& model = window.model();
    const BlogPtr blog = model.currentBlog;
    const QString nickname = blog->nickname;
    const QString message = QStringLiteral("Deleting all articles on server: ") + nickname;
    const std::shared_ptr<Progress> progress = window.createProgress(message, 3);
    if (!window.confirm(QStringLiteral("Delete all articles from server: ") + nickname +
                            QStringLiteral("?"),
                        areYouSure)) {
        return;
    }
    progress->show();

    auto snapshot = std::make_shared<BlogSnapshot>(blog);
    Task task;
    task.progress = progress;
    task.serverOf = blog;
    task.message = message;
    task.errorText = TaskRunner::printedAfter(QStringLiteral("Error deleting all articles from ") + nickname +
                                              QStringLiteral(": "));
    task.work = [&model, snapshot](TaskContext& context) {
        context.advance(1);
        model.deleteAllArticlesAndImagesFromServer(snapshot->blog());
        context.advance(2);
    };
    task.closing = [&window, snapshot, progress, nickname, done = std::move(done)](const TaskOutcome& outcome) {
        // The articles whose files went are no longer published, here and after a restart.
        window.readArticleFields();
        ClosingStep::storePublishedFlags(window, snapshot->applyFlags());
        window.updateWindowTitle();
        progress->close();
        if (outcome.ok) {
            window.showNotice(QStringLiteral("All articles deleted from server  from ") + nickname);
        }
        if (done) {
            done();
        }
    };
    TaskRunner::start(window, std::move(task));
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
    const QString nickname = blog->nickname;
    Model& model = window.model();
    const QString message = QStringLiteral("Deleting ") + nickname;
    const std::shared_ptr<Progress> progress =
        window.createProgress(message, static_cast<double>(blog->articles.size()));
    progress->show();

    // Saved as it stands, then off the screen: nothing of it is edited while it goes.
    const ArticlePtr current = model.currentArticle;
    if (model.currentBlog == blog || (current && current->owner() == blog)) {
        window.selectBlog(nullptr);
    }
    // Another blog's site in the same folder keeps its files; the server is left alone.
    const BlogPtr sharing = model.blogSharingFolder(*blog);
    auto snapshot = std::make_shared<BlogSnapshot>(blog);
    for (const ArticlePtr& article : blog->articles) {
        article->deleted = true;
    }
    auto recordsGone = std::make_shared<bool>(false);

    Task task;
    task.progress = progress;
    task.serverOf = blog;
    task.message = message;
    task.errorText = TaskRunner::printedAfter(QStringLiteral("Error deleting blog ") + nickname + QStringLiteral(": "));
    task.work = [&model, snapshot, sharing, nickname, recordsGone](TaskContext& context) {
        removeBlog(context, model, *snapshot, sharing, nickname, *recordsGone);
    };
    task.closing = [&window, blog, sharing, recordsGone, progress,
                    done = std::move(done)](const TaskOutcome& outcome) {
        closeBlogDeletion(window, blog, sharing, *recordsGone, *progress, outcome);
        if (done) {
            done();
        }
    };
    TaskRunner::start(window, std::move(task));
}
