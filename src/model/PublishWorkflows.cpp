#include "model/PublishWorkflows.h"

#include "model/Background.h"
#include "model/BlogSnapshot.h"
#include "model/ClosingStep.h"
#include "model/ImageCleanup.h"
#include "model/Model.h"
#include "model/Progress.h"
#include "model/WindowOperations.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "platform/MainThread.h"
#include "publish/BlogServerLock.h"
#include "publish/Publish.h"
#include "publish/SitePlan.h"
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

// Taken by a task before it touches the blog's server; a second task of the same blog waits,
// and its panel says so until its turn comes.
std::unique_ptr<BlogServerLock> waitForServer(const BlogPtr& blog, Progress& progress, const QString& message)
{
    bool waited = false;
    auto lock = std::make_unique<BlogServerLock>(blog->uuid, [&] {
        waited = true;
        progress.setMessage(QStringLiteral("Waiting for another task on this blog's server to finish…"));
    });
    if (waited) {
        progress.setMessage(message);
    }
    return lock;
}

// A failure is shown to the user; one the user asked for with Cancel is only logged.
void report(WindowOperations& window, const Progress& progress, const QString& message)
{
    if (progress.isCancelled()) {
        debugLog(message);
    } else {
        window.showError(message);
    }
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

    Background::runServerTask(QThread::NormalPriority, [&window, closing, snapshot, articleCopy, article,
                                              progress, done = std::move(done)] {
        const CancelToken::Scope cancelScope(progress->cancelToken());
        bool ok = false;
        try {
            const auto serverLock =
                waitForServer(snapshot->blog(), *progress, QStringLiteral("Publishing: ") + articleCopy->title);
            progress->increment(1);
            prepareSupportFiles(*snapshot->blog());
            Publish::publishArticle(snapshot->blog(), articleCopy);
            progress->increment(2);
            ok = true;
        } catch (const PublishError& e) {
            report(window, *progress, QStringLiteral("Error publishing: ") + fields(e));
        } catch (const std::exception& e) {
            report(window, *progress, QStringLiteral("Error publishing: ") + printedError(e));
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
    const QString message = QStringLiteral("Publishing all articles in blog: ") + nickname;
    Background::runServerTask(QThread::NormalPriority, [&window, closing, snapshot, nickname, message, progress,
                                              done = std::move(done)] {
        const CancelToken::Scope cancelScope(progress->cancelToken());
        bool ok = false;
        try {
            const auto serverLock = waitForServer(snapshot->blog(), *progress, message);
            progress->increment(1);
            prepareSupportFiles(*snapshot->blog());
            // Made while the connection is set up.
            const std::shared_future<SitePlan> plan =
                std::async(std::launch::async, [source = snapshot->blog()] { return SitePlan::forBlog(*source); })
                    .share();
            progress->increment(1);
            SiteSync::Hooks hooks;
            hooks.confirmDrift = [&window, nickname](const SiteChanges& changes) {
                bool answer = false;
                MainThread::runAndWait([&] {
                    answer = window.confirm(
                        QStringLiteral("Files on the server were changed since they were published: ") + nickname,
                        driftList(changes) + QStringLiteral("\n\nPublish all articles anyway?"));
                });
                return answer;
            };
            hooks.planned = [&progress, &plan, message](const SiteChanges& changes) {
                progress->setMessage(message + QStringLiteral("\nSending %1 files (%2), removing %3")
                                                   .arg(changes.send.size())
                                                   .arg(byteText(changes.sendBytes(plan.get())))
                                                   .arg(changes.remove.size()));
                progress->increment(1);
            };
            const SiteSync::Result result = Publish::syncSite(snapshot->blog(), plan, hooks);
            if (!result.cancelled) {
                progress->increment(2);
                ok = true;
            }
        } catch (const PublishError& e) {
            report(window, *progress, QStringLiteral("Error publishing all articles: ") + fields(e));
        } catch (const std::exception& e) {
            report(window, *progress, QStringLiteral("Error sending all articles: ") + printedError(e));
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
    Background::runServerTask(QThread::NormalPriority, [&window, closing, snapshot, progress,
                                              done = std::move(done)] {
        const CancelToken::Scope cancelScope(progress->cancelToken());
        bool ok = false;
        try {
            const auto serverLock =
                waitForServer(snapshot->blog(), *progress, QStringLiteral("Uploading support files"));
            progress->increment(1);
            prepareSupportFiles(*snapshot->blog());
            Publish::uploadSupportFiles(snapshot->blog());
            progress->increment(2);
            ok = true;
        } catch (const std::exception& e) {
            // A PublishError too is shown whole here.
            report(window, *progress, QStringLiteral("Error uploading: ") + printedError(e));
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
    if (!changes.send.isEmpty()) {
        text += QStringLiteral("\nTo send:\n");
        for (const qsizetype i : changes.send) {
            const SitePlan::File& file = plan.files.at(i);
            text += QStringLiteral("  ") + file.path + QStringLiteral("  (") + byteText(file.bytes.size()) +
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
    const ClosingStep closing(window);
    Background::runServerTask(QThread::NormalPriority, [&window, closing, snapshot, nickname, message, progress,
                                              done = std::move(done)] {
        const CancelToken::Scope cancelScope(progress->cancelToken());
        QString text;
        bool ok = false;
        try {
            const auto serverLock = waitForServer(snapshot->blog(), *progress, message);
            progress->increment(1);
            prepareSupportFiles(*snapshot->blog());
            const SitePlan plan = SitePlan::forBlog(*snapshot->blog());
            progress->increment(1);
            text = changesText(plan, Publish::inspectSite(snapshot->blog(), plan));
            progress->increment(1);
            ok = true;
        } catch (const PublishError& e) {
            report(window, *progress, QStringLiteral("Error looking for changes: ") + fields(e));
        } catch (const std::exception& e) {
            report(window, *progress, QStringLiteral("Error looking for changes: ") + printedError(e));
        }
        // Nothing of the snapshot goes back: looking changes no record.
        closing.post([&window, nickname, progress, ok, text, done] {
            progress->close();
            if (ok) {
                window.showTextWindow(QStringLiteral("Changes to publish: ") + nickname, text);
            }
            if (done) {
                done();
            }
        });
    });
}
