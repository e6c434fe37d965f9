/*
 * Implements the test doubles for the progress panel and the window operations the workflows call,
 * plus the helpers tests use to wait for them. FakeWindow keeps editor text in plain strings and
 * mirrors the real window's save-point and selection rules against its Model. It appends each call
 * of interest to events on the main thread through MainThread::runAndWait, so background tasks can
 * record while keeping their order. FakeProgress applies increments and messages on the main
 * thread: normally posted and not waited for, but run-and-waited when a test scripts a cancel or a
 * hold. waitUntil pumps the Qt event loop, so posted steps run while a test waits for a workflow's
 * callback.
 */
#include "FakeWindow.h"

#include "model/Background.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "platform/MainThread.h"
#include "publish/Rendering.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/SqliteDB.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>

void FakeProgress::show()
{
    shown = true;
}

// Like the real window, a task's steps are posted and never waited for; a test that scripts
// the user's move at a step (cancelAt, onEvent) holds the task there until the move is made,
// as a user's click would land at that moment.
void FakeProgress::onMainThread(const std::function<void()>& step)
{
    // A scripted panel blocks the calling task until the step has run on the main thread, so the
    // task cannot move past a cancel or a held step before the test has acted on it.
    if (scripted()) {
        MainThread::runAndWait(step);
        return;
    }
    // The posted step holds only a weak pointer, so a panel destroyed before the step runs drops
    // it. weak_from_this needs the panel to be owned by a shared_ptr, as createProgress makes it.
    MainThread::post([self = weak_from_this(), step] {
        if (const auto alive = self.lock()) {
            step();
        }
    });
}

void FakeProgress::increment(int n)
{
    // The calling thread is noted here, before the hop to the main thread, where
    // MainThread::isCurrent would always be true.
    const bool background = !MainThread::isCurrent();
    onMainThread([this, n, background] {
        // AND-accumulated: once any increment comes from the main thread, the flag stays false for
        // the rest of the panel's life.
        incrementOffMainThread = incrementOffMainThread && background;
        received += n;
        // For example, with max 2, three increments of 1 give received 3 and value 2.
        value = std::min(max, value + n);
        // Cancel fires once the running total reaches cancelAt; for example, cancelAt 1 cancels on
        // the first increment and fires again on each later one.
        if (cancelAt >= 0 && received >= cancelAt) {
            cancelToken()->cancel();
        }
        if (onIncrement) {
            onIncrement(received);
        }
    });
}

void FakeProgress::setMessage(const QString& text)
{
    onMainThread([this, text] {
        msg = text;
        // messages keeps every text in order, while msg holds only the latest.
        messages.append(text);
        if (onEvent) {
            // createProgress sets onEvent to record into the window's events, so the message shows
            // there with a "panel: " prefix.
            onEvent(QStringLiteral("panel: ") + text);
        }
    });
}

void FakeProgress::close()
{
    // close runs directly on the calling thread instead of through onMainThread; its "close" event
    // still reaches the window's events through record.
    closed = true;
    if (onEvent) {
        onEvent(QStringLiteral("close"));
    }
}

FakeWindow::FakeWindow() = default;
FakeWindow::~FakeWindow() = default;

void FakeWindow::record(const QString& event)
{
    // The caller blocks while the append runs on the main thread, so events from background tasks
    // land in call order and the list is changed from only one thread.
    MainThread::runAndWait([&] { events.append(event); });
}

bool FakeWindow::checkBlogSelected()
{
    if (m_model.currentBlog) {
        return true;
    }
    // A missing selection becomes an alert and a false result, so the calling workflow stops.
    showAlert(QStringLiteral("Select a blog first."));
    return false;
}

bool FakeWindow::checkArticleSelected()
{
    if (m_model.currentArticle) {
        return true;
    }
    showAlert(QStringLiteral("Select an article first."));
    return false;
}

void FakeWindow::readArticleFields()
{
    record(QStringLiteral("readArticleFields"));
    if (const ArticlePtr& article = m_model.currentArticle) {
        // As the real window: a changed title or author is an edit when it is read.
        if (article->title != articleTitle || article->author != articleAuthor) {
            article->title = articleTitle;
            article->author = articleAuthor;
            article->changed.setBoth();
        }
        article->markdowntext = markdownText;
    }
}

void FakeWindow::readSupportFileViews()
{
    record(QStringLiteral("readSupportFileViews"));
    if (const BlogPtr& blog = m_model.currentBlog) {
        // A blog missing its css or html file simply skips that editor.
        if (blog->css) {
            blog->css->filetext = cssText;
        }
        if (blog->html) {
            blog->html->filetext = htmlText;
        }
    }
}

void FakeWindow::selectBlog(const BlogPtr& blog)
{
    // As the real window: a save point, then the fields show exactly the new selection.
    saveCurrentEdits();
    m_model.currentBlog = blog;
    // Clearing the article means a blog switch never leaves an article from another blog selected.
    m_model.currentArticle.reset();
    // The editors load from the new blog's files, and are empty when the blog or the file is null.
    cssText = blog && blog->css ? blog->css->filetext : QString();
    htmlText = blog && blog->html ? blog->html->filetext : QString();
    clearArticleFields();
}

void FakeWindow::selectArticle(const ArticlePtr& article)
{
    // An article with an owner selects that blog first, which saves and clears the fields; without
    // an owner only the save point runs. The fields are then filled from the article.
    if (const BlogPtr blog = article->owner()) {
        selectBlog(blog);
    } else {
        saveCurrentEdits();
    }
    m_model.currentArticle = article;
    articleTitle = article->title;
    articleAuthor = article->author;
    markdownText = article->markdowntext;
    dateText = isoDateText(article->publisheddate);
    dateLabel = article->published ? QStringLiteral("Published Date") : QStringLiteral("Date");
}

void FakeWindow::clearArticleFields()
{
    record(QStringLiteral("clearArticleFields"));
    articleTitle.clear();
    articleAuthor.clear();
    markdownText.clear();
    dateText.clear();
}

void FakeWindow::saveArticle(const ArticlePtr& article)
{
    record(QStringLiteral("saveArticle"));
    try {
        // A store failure is reported through showError with the article's title and is not
        // rethrown.
        m_model.db->saveArticleRecord(*article);
    } catch (const std::exception& e) {
        showError(QStringLiteral("Error saving article ") + article->title +
                  QStringLiteral(": ") + printedError(e));
    }
}

void FakeWindow::updateWindowTitle()
{
    record(QStringLiteral("updateWindowTitle"));
}

void FakeWindow::reloadOutline()
{
    record(QStringLiteral("reloadOutline"));
}

void FakeWindow::reloadOutline(const BlogPtr& blog)
{
    // A null blog records "reloadOutline " with a trailing space and no nickname.
    record(QStringLiteral("reloadOutline ") + (blog ? blog->nickname : QString()));
}

void FakeWindow::markPublished(const ArticlePtr& article)
{
    record(QStringLiteral("markPublished"));
    article->published = true;
    // The date label changes only when the article marked is the one on screen.
    if (m_model.currentArticle == article) {
        dateLabel = QStringLiteral("Published Date");
    }
}

void FakeWindow::saveCurrentEdits()
{
    record(QStringLiteral("saveCurrentEdits"));
    const BlogPtr blog = m_model.currentBlog;
    // With no blog selected nothing is saved, not even a selected article.
    if (!blog) {
        return;
    }
    if (const ArticlePtr article = m_model.currentArticle) {
        // Reading the editors first lets a title or author change set the flags before needsSaving
        // is checked.
        readArticleFields();
        if (article->changed.needsSaving) {
            saveArticle(article);
        }
    }
    // The support views are read and saved only when a file is already flagged as needing saving;
    // editor text alone does not trigger a save.
    if ((blog->html && blog->html->changed.needsSaving) ||
        (blog->css && blog->css->changed.needsSaving)) {
        readSupportFileViews();
        try {
            m_model.saveSupportFiles(blog);
        } catch (const std::exception& e) {
            showError(QStringLiteral("Error saving support files: ") + printedError(e));
        }
    }
}

void FakeWindow::showArticleDate(const DateTime& date, const QString& label)
{
    dateText = isoDateText(date);
    if (!label.isEmpty()) {
        dateLabel = label;
    }
}

void FakeWindow::showError(const QString& message)
{
    // The message goes to the debug log on the calling thread before the hop to the main thread.
    debugLog(message);
    MainThread::runAndWait([&] {
        errors.append(message);
        events.append(QStringLiteral("error: ") + message);
    });
}

void FakeWindow::showAlert(const QString& message, const QString& informative)
{
    MainThread::runAndWait([&] {
        alerts.append(message + QStringLiteral(" | ") + informative);
        events.append(QStringLiteral("alert: ") + message);
    });
}

bool FakeWindow::confirm(const QString& message, const QString& informative)
{
    // Unlike the other recorders, this appends on the calling thread without runAndWait. Answers
    // are taken from the front of the queue, and an empty queue answers true.
    questions.append(message + QStringLiteral(" | ") + informative);
    events.append(QStringLiteral("question: ") + message);
    return confirmAnswers.isEmpty() ? true : confirmAnswers.takeFirst();
}

void FakeWindow::showTextWindow(const QString& title, const QString& text)
{
    textWindows.append(title + QStringLiteral(" | ") + text);
    record(QStringLiteral("text window: ") + title);
}

std::shared_ptr<Progress> FakeWindow::createProgress(const QString& msg, double max)
{
    auto panel = std::make_shared<FakeProgress>(msg, max);
    // The panel reports its message and close events into this window's events. Keeping the panel
    // in panels holds it alive, so its posted steps still run.
    panel->onEvent = [this](const QString& event) { record(event); };
    // cancelAt is copied at creation, so changing cancelProgressAt later affects only panels
    // created afterwards.
    panel->cancelAt = cancelProgressAt;
    panels.append(panel);
    return panel;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Each round serves the event loop for up to 20 ms, where posted main-thread steps run,
        // then sleeps 2 ms before checking done again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void waitForBackgroundTasks()
{
    // Tasks may still hop to the main thread, so keep serving it while they finish.
    waitUntil([] {
        // Both pools must be idle before waitForDone is called, because a task blocked in
        // runAndWait needs this loop to keep running.
        return QThreadPool::globalInstance()->activeThreadCount() == 0 &&
               Background::serverPool()->activeThreadCount() == 0;
    });
    QThreadPool::globalInstance()->waitForDone();
    Background::serverPool()->waitForDone();
    // One last pass runs any steps posted by tasks as they finished.
    QCoreApplication::processEvents();
}

bool runWorkflow(const std::function<void(std::function<void()>)>& workflow)
{
    bool done = false;
    // The callback only sets the flag; if the workflow calls it synchronously, waitUntil returns
    // at once. After the default 30000 ms, the result is false.
    workflow([&done] { done = true; });
    return waitUntil([&done] { return done; });
}
