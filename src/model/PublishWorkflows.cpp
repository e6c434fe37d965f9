// The publish commands: one article, every article, the support files.
#include "model/PublishWorkflows.h"

#include "model/BlogSnapshot.h"
#include "model/ClosingStep.h"
#include "model/ImageCleanup.h"
#include "model/Model.h"
#include "model/Progress.h"
#include "model/TaskRunner.h"
#include "model/WindowOperations.h"
#include "platform/Error.h"
#include "publish/Publish.h"
#include "publish/PublishError.h"
#include "publish/SitePlan.h"
#include "publish/SupportFiles.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/Image.h"

#include <future>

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

// The command's error text: a PublishError with its three fields, anything else printed.
std::function<QString(const std::exception&)> errorText(const QString& prefix, const QString& otherPrefix = QString())
{
    return [prefix, otherPrefix](const std::exception& e) -> QString {
        if (const auto* publishError = dynamic_cast<const PublishError*>(&e)) {
            return prefix + fields(*publishError);
        }
        return (otherPrefix.isEmpty() ? prefix : otherPrefix) + printedError(e);
    };
}

QString byteText(qint64 bytes)
{
    if (bytes < 1024) {
        return QStringLiteral("%1 bytes").arg(bytes);
    }
    if (bytes < 1024 * 1024) {
        return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
    }
    return QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

QString foreignList(const SiteChanges& changes)
{
    QStringList lines;
    for (const SiteChanges::Drift& foreign : changes.foreign) {
        lines.append(foreign.path + QStringLiteral(" (placed by Scrivlet on another machine, ") +
                     (foreign.removing ? QStringLiteral("would be removed)") : QStringLiteral("would be replaced)")));
    }
    return lines.join(QLatin1Char('\n'));
}

QString driftList(const SiteChanges& changes)
{
    QStringList lines;
    for (const SiteChanges::Drift& drift : changes.drift) {
        QString what = drift.what == SiteChanges::Drift::What::Edited ? QStringLiteral("changed on the server")
                                                                       : QStringLiteral("removed on the server");
        lines.append(drift.path + QStringLiteral(" (") + what +
                     (drift.removing ? QStringLiteral(", would be removed)") : QStringLiteral(", would be replaced)")));
    }
    return lines.join(QLatin1Char('\n'));
}

// Task of publishArticle: the images its text no longer shows out of the store, then the
// article's site brought to the server.
void sendArticle(TaskContext& context, Model& model, const BlogSnapshot& snapshot, const ArticlePtr& copy,
                 QList<ImagePtr>& unused, const QString& store, const QStringList& alsoRemove)
{
    context.advance(1);
    unused = ImageCleanup::deleteImageRecords(*model.db, *copy, unused);
    copy->images.removeIf([&](const ImagePtr& image) { return unused.contains(image); });
    const Blog& source = *snapshot.blog();
    prepareSupportFiles(source);
    SitePlan plan = SitePlan::forArticle(source, copy);
    plan.store = store;
    plan.removeImages(unused);
    for (const QString& path : alsoRemove) {
        plan.remove(path);
    }
    Publish::syncSite(snapshot.blog(), plan);
    context.advance(2);
}

// Closing step of publishArticle, on the main thread.
void closeArticlePublishing(WindowOperations& window, BlogSnapshot& snapshot, const ArticlePtr& article,
                            const QList<ImagePtr>& unused, Progress& progress, const TaskOutcome& outcome)
{
    article->images.removeIf([&](const ImagePtr& image) { return unused.contains(image); });
    // What was typed meanwhile, into the records, before the flags are compared with them.
    window.readArticleFields();
    QList<ArticlePtr> toStore = snapshot.applyFlags();
    if (outcome.ok) {
        window.markPublished(article);
    }
    // Its date and flag, even when another article is current by now.
    if (!toStore.contains(article)) {
        toStore.append(article);
    }
    ClosingStep::storeArticles(window, toStore);
    window.saveCurrentEdits();
    window.updateWindowTitle();
    progress.close();
    if (outcome.ok) {
        window.showNotice(QStringLiteral("Article published"), article->title);
    }
}

// Task of publishAll: the whole site planned while the connection is set up, then brought to
// the server once the user accepts what changed there since.
void sendAll(TaskContext& context, const BlogSnapshot& snapshot, const QString& nickname, const QString& message,
             const QString& store)
{
    context.advance(1);
    prepareSupportFiles(*snapshot.blog());
    // Made while the connection is set up: this task's own helper thread, joined before
    // the task ends (the sync waits for the plan), as the plan is a part of this one task;
    // the runner's pool is for tasks, and a task waiting on another task of the pool
    // could wait for a free thread.
    const std::shared_future<SitePlan> plan =
        std::async(std::launch::async, [source = snapshot.blog(), store] {
            SitePlan made = SitePlan::forBlog(*source);
            made.store = store;
            return made;
        }).share();
    context.advance(1);
    SiteSync::Hooks hooks;
    hooks.confirmDrift = [&context, nickname](const SiteChanges& changes) {
        QStringList lists;
        for (const QString& list : {driftList(changes), foreignList(changes)}) {
            if (!list.isEmpty()) {
                lists.append(list);
            }
        }
        return context.ask(QStringLiteral("Files on the server were changed since they were published: ") + nickname,
                           lists.join(QLatin1Char('\n')) + QStringLiteral("\n\nPublish all articles anyway?"));
    };
    hooks.planned = [&context, &plan, message](const SiteChanges& changes) {
        context.say(message + QStringLiteral("\nSending %1 files (%2), removing %3")
                                  .arg(changes.send.size())
                                  .arg(byteText(changes.sendBytes(plan.get())))
                                  .arg(changes.remove.size()));
        context.advance(1);
    };
    const SiteSync::Result result = Publish::syncSite(snapshot.blog(), plan, hooks);
    if (result.cancelled) {
        // The user kept the files changed on the server: nothing was sent, nothing to say.
        context.endQuietly();
        return;
    }
    context.advance(2);
}

} // namespace

void PublishWorkflows::publishArticle(WindowOperations& window, Done done, const QStringList& alsoRemove)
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

    const QString message = QStringLiteral("Publishing: ") + article->title;
    const std::shared_ptr<Progress> progress = window.createProgress(message, 3);
    progress->show();

    auto snapshot = std::make_shared<BlogSnapshot>(blog);
    const ArticlePtr copy = snapshot->copyOf(article);
    // The images its text no longer shows leave the store and the server with this publish,
    // before it, so that none is ever sent again.
    auto unused = std::make_shared<QList<ImagePtr>>(ImageCleanup::unusedImages(*copy));
    const QString store = model.storeIdentity;

    Task task;
    task.progress = progress;
    task.serverOf = blog;
    task.message = message;
    task.errorText = errorText(QStringLiteral("Error publishing: "));
    task.work = [&model, snapshot, copy, unused, store, alsoRemove](TaskContext& context) {
        sendArticle(context, model, *snapshot, copy, *unused, store, alsoRemove);
    };
    task.closing = [&window, snapshot, article, unused, progress,
                    done = std::move(done)](const TaskOutcome& outcome) {
        closeArticlePublishing(window, *snapshot, article, *unused, *progress, outcome);
        if (done) {
            done();
        }
    };
    TaskRunner::start(window, std::move(task));
}

void PublishWorkflows::publishAll(WindowOperations& window, Done done)
{
    if (!window.checkBlogSelected()) {
        return;
    }
    const BlogPtr blog = window.model().currentBlog;
    const QString nickname = blog->nickname;
    const QString message = QStringLiteral("Publishing all articles in blog: ") + nickname;
    const std::shared_ptr<Progress> progress = window.createProgress(message, 4);
    window.saveCurrentEdits();
    if (!window.confirm(QStringLiteral("Publish all articles in this blog? ") + nickname,
                        QStringLiteral("Are you sure?"))) {
        return;
    }
    progress->show();

    auto snapshot = std::make_shared<BlogSnapshot>(blog);
    const QString store = window.model().storeIdentity;
    Task task;
    task.progress = progress;
    task.serverOf = blog;
    task.message = message;
    task.errorText = errorText(QStringLiteral("Error publishing all articles: "), QStringLiteral("Error sending all articles: "));
    task.work = [snapshot, nickname, message, store](TaskContext& context) {
        sendAll(context, *snapshot, nickname, message, store);
    };
    task.closing = [&window, snapshot, nickname, progress, done = std::move(done)](const TaskOutcome& outcome) {
        // Also after a failure: what was removed or sent before it is true on the server.
        window.readArticleFields();
        ClosingStep::storePublishedFlags(window, snapshot->applyFlags());
        window.updateWindowTitle();
        progress->close();
        if (outcome.ok) {
            window.showNotice(QStringLiteral("All articles published to server  from ") + nickname);
        }
        if (done) {
            done();
        }
    };
    TaskRunner::start(window, std::move(task));
}

void PublishWorkflows::uploadSupportFiles(WindowOperations& window, Done done)
{
    if (!window.checkBlogSelected()) {
        return;
    }
    window.readSupportFileViews();
    const BlogPtr blog = window.model().currentBlog;
    const QString message = QStringLiteral("Uploading support files");
    const std::shared_ptr<Progress> progress = window.createProgress(message, 3);
    progress->show();

    auto snapshot = std::make_shared<BlogSnapshot>(blog);
    const QString store = window.model().storeIdentity;
    Task task;
    task.progress = progress;
    task.serverOf = blog;
    task.message = message;
    // A PublishError too is shown whole here.
    task.errorText = TaskRunner::printedAfter(QStringLiteral("Error uploading: "));
    task.work = [snapshot, store](TaskContext& context) {
        context.advance(1);
        prepareSupportFiles(*snapshot->blog());
        // All three, whether changed or not.
        SitePlan plan = SitePlan::forSupportFiles(*snapshot->blog());
        plan.store = store;
        Publish::syncSite(snapshot->blog(), plan);
        context.advance(2);
    };
    task.closing = [&window, progress, done = std::move(done)](const TaskOutcome& outcome) {
        progress->close();
        if (outcome.ok) {
            window.showNotice(QStringLiteral("Files uploaded"));
        }
        if (done) {
            done();
        }
    };
    TaskRunner::start(window, std::move(task));
}

namespace {

QString changesText(const SitePlan& plan, const SiteChanges& changes)
{
    QString text;
    if (!changes.manifestTrusted) {
        text += QStringLiteral("The server holds no readable record of an earlier Publish All: every file "
                               "would be sent.\n\n");
    }
    text += QStringLiteral("Publish All would send %1 files (%2), remove %3 and leave %4 unchanged.\n")
                .arg(changes.send.size())
                .arg(byteText(changes.sendBytes(plan)))
                .arg(changes.remove.size())
                .arg(changes.same.size());
    if (!changes.drift.isEmpty()) {
        text += QStringLiteral("\nChanged on the server since they were published (Publish All asks before "
                               "replacing them):\n");
        text += driftList(changes) + QLatin1Char('\n');
    }
    if (!changes.foreign.isEmpty()) {
        text += QStringLiteral("\nPlaced on the server by Scrivlet on another machine, whose copy of the blog may be "
                               "newer (Publish All asks before replacing or removing them):\n");
        text += foreignList(changes) + QLatin1Char('\n');
    }
    if (!changes.send.isEmpty()) {
        text += QStringLiteral("\nTo send:\n");
        for (const qsizetype i : changes.send) {
            const SitePlan::File& file = plan.files.at(i);
            text += QStringLiteral("  ") + file.path + QStringLiteral("  (") + byteText(file.size) +
                    QStringLiteral(")\n");
        }
    }
    if (!changes.remove.isEmpty()) {
        text += QStringLiteral("\nTo remove:\n");
        for (auto it = changes.remove.cbegin(); it != changes.remove.cend(); ++it) {
            text += QStringLiteral("  ") + it.key() + QStringLiteral("  (") + byteText(it.value()) +
                    QStringLiteral(")\n");
        }
    }
    return text;
}

} // namespace

void PublishWorkflows::showChanges(WindowOperations& window, Done done)
{
    if (!window.checkBlogSelected()) {
        return;
    }
    const BlogPtr blog = window.model().currentBlog;
    const QString nickname = blog->nickname;
    const QString message = QStringLiteral("Looking for changes in blog: ") + nickname;
    const std::shared_ptr<Progress> progress = window.createProgress(message, 3);
    // The editors as they stand are what Publish All would send.
    window.saveCurrentEdits();
    progress->show();

    auto snapshot = std::make_shared<BlogSnapshot>(blog);
    const QString store = window.model().storeIdentity;
    auto text = std::make_shared<QString>();
    Task task;
    task.progress = progress;
    task.serverOf = blog;
    task.message = message;
    task.errorText = errorText(QStringLiteral("Error looking for changes: "));
    task.work = [snapshot, store, text](TaskContext& context) {
        context.advance(1);
        prepareSupportFiles(*snapshot->blog());
        SitePlan plan = SitePlan::forBlog(*snapshot->blog());
        plan.store = store;
        context.advance(1);
        *text = changesText(plan, Publish::inspectSite(snapshot->blog(), plan));
        context.advance(1);
    };
    // Nothing of the snapshot goes back: looking changes no record.
    task.closing = [&window, nickname, progress, text, done = std::move(done)](const TaskOutcome& outcome) {
        progress->close();
        if (outcome.ok) {
            window.showTextWindow(QStringLiteral("Changes to publish: ") + nickname, *text);
        }
        if (done) {
            done();
        }
    };
    TaskRunner::start(window, std::move(task));
}
