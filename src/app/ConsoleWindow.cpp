// The window operations of the command line: records as editors, stderr for what a window shows.
#include "app/ConsoleWindow.h"

#include "model/Progress.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "platform/MainThread.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/SqliteDB.h"

#include <QMutex>
#include <cstdio>

namespace {

// A function-local static, shared by `printProblem` and `showTextWindow`, so a line written by one
// thread is not cut into by another.
QMutex& printLock()
{
    static QMutex lock;
    return lock;
}

// Several lines of a message as one.
QString oneLine(const QString& text)
{
    // Turns each run of whitespace, line breaks included, into one space and trims both ends.
    return text.simplified();
}

// "Export failed" with "disk full" gives "Export failed: disk full"; an empty informative adds
// nothing.
QString withInformative(const QString& message, const QString& informative)
{
    return informative.isEmpty() ? message : message + QStringLiteral(": ") + informative;
}

// Progress as lines on stderr: the text when it changes, never a bar (stderr may be a log).
class ConsoleProgress final : public Progress
{
public:
    // Only `show` and a changed message print anything. `increment` and `close` print nothing, so
    // a log file gets one line per step.
    explicit ConsoleProgress(QString message) : m_message(std::move(message)) {}
    void show() override { printProblem(oneLine(m_message)); }
    void increment(int) override {}
    void setMessage(const QString& text) override
    {
        if (text != m_message) {
            m_message = text;
            printProblem(oneLine(text));
        }
    }
    void close() override {}

private:
    QString m_message;
};

} // namespace

void printProblem(const QString& text)
{
    // The lock keeps lines from several threads apart. The flush lets each line appear at once, in
    // order with what goes to stdout.
    const QMutexLocker locker(&printLock());
    std::fputs(qPrintable(QStringLiteral("scrivlet: ") + text + QLatin1Char('\n')), stderr);
    std::fflush(stderr);
}

QString ConsoleWindow::lastNotice() const
{
    // Gives an empty string when no notice has been shown.
    return m_notices.isEmpty() ? QString() : m_notices.last();
}

bool ConsoleWindow::checkBlogSelected()
{
    if (m_model.currentBlog) {
        return true;
    }
    // Also goes into `errors()`, which the commands read to decide that they failed.
    recordError(QStringLiteral("Select a blog first."));
    return false;
}

bool ConsoleWindow::checkArticleSelected()
{
    if (m_model.currentArticle) {
        return true;
    }
    recordError(QStringLiteral("Select an article first."));
    return false;
}

void ConsoleWindow::selectBlog(const BlogPtr& blog)
{
    // A save point, as in the window.
    saveCurrentEdits();
    m_model.currentBlog = blog;
    m_model.currentArticle.reset();
}

void ConsoleWindow::selectArticle(const ArticlePtr& article)
{
    const BlogPtr blog = article->owner();
    // A different owner goes through `selectBlog`, which saves and clears the article first. A
    // null owner or the same blog only saves the current edits.
    if (blog && blog != m_model.currentBlog) {
        selectBlog(blog);
    } else {
        saveCurrentEdits();
    }
    m_model.currentArticle = article;
}

void ConsoleWindow::saveArticle(const ArticlePtr& article)
{
    try {
        m_model.db->saveArticleRecord(*article);
        // The flag is cleared only after the record is written; if the write throws, it stays set
        // and the error is recorded.
        article->changed.needsSaving = false;
    } catch (const std::exception& e) {
        showError(QStringLiteral("Error saving article ") + article->title + QStringLiteral(": ") +
                  printedError(e));
    }
}

void ConsoleWindow::markPublished(const ArticlePtr& article)
{
    article->published = true;
}

void ConsoleWindow::saveCurrentEdits()
{
    const BlogPtr blog = m_model.currentBlog;
    // Nothing is saved while no blog is selected, even when an article is.
    if (!blog) {
        return;
    }
    if (const ArticlePtr article = m_model.currentArticle;
        article && article->changed.needsSaving) {
        saveArticle(article);
    }
    // The support files are saved only when the HTML or CSS record needs it.
    if ((blog->html && blog->html->changed.needsSaving) ||
        (blog->css && blog->css->changed.needsSaving)) {
        try {
            m_model.saveSupportFiles(blog);
        } catch (const std::exception& e) {
            showError(QStringLiteral("Error saving support files: ") + printedError(e));
        }
    }
}

void ConsoleWindow::recordError(const QString& text)
{
    // Printed at once from the calling thread. The list is appended on the main thread, with the
    // caller waiting, so `errors()` is only ever changed there.
    printProblem(oneLine(text));
    MainThread::runAndWait([&] { m_errors.append(text); });
}

void ConsoleWindow::showError(const QString& message)
{
    // Also goes to the debug log; `recordError` alone does not.
    debugLog(message);
    recordError(message);
}

void ConsoleWindow::showAlert(const QString& message, const QString& informative)
{
    // Printed but not recorded, so an alert does not make a command fail.
    printProblem(oneLine(withInformative(message, informative)));
}

void ConsoleWindow::showNotice(const QString& message, const QString& informative)
{
    const QString line = oneLine(withInformative(message, informative));
    // Not printed, only kept; the command decides which notice becomes its result.
    MainThread::runAndWait([&] { m_notices.append(line); });
}

void ConsoleWindow::showFailure(const QString& message, const QString& informative)
{
    recordError(withInformative(message, informative));
}

bool ConsoleWindow::confirm(const QString& message, const QString& informative)
{
    // With no answer set, every question is answered no.
    const bool answer = m_answer && m_answer(message, informative);
    printProblem(oneLine(message) +
                 (answer ? QStringLiteral(" Answered yes.") : QStringLiteral(" Answered no.")));
    // The informative text is printed only when the answer is no, as the reason for what did not
    // happen.
    if (!answer && !informative.isEmpty()) {
        printProblem(oneLine(informative));
    }
    return answer;
}

void ConsoleWindow::showTextWindow(const QString& title, const QString& text)
{
    // The title gets the "scrivlet: " prefix; the text follows as it is, with no newline added.
    printProblem(title);
    const QMutexLocker locker(&printLock());
    std::fputs(qPrintable(text), stderr);
}

std::shared_ptr<Progress> ConsoleWindow::createProgress(const QString& msg, double)
{
    // The maximum is ignored, because ConsoleProgress shows no bar.
    return std::make_shared<ConsoleProgress>(msg);
}
