#pragma once

#include "model/Model.h"
#include "model/Progress.h"
#include "model/WindowOperations.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// A progress window that records what it was given. increment may come from any thread; like
// the real one it moves the bar on the main thread, later, and never passes the maximum.
class FakeProgress final : public Progress, public std::enable_shared_from_this<FakeProgress>
{
public:
    FakeProgress(QString message, double maximum) : msg(std::move(message)), max(maximum) {}

    void show() override;
    void increment(int n) override;
    void setMessage(const QString& text) override;
    void close() override;
    void setCancellable(bool can) override { cancellable = can; }

    QString msg;
    bool cancellable = true;
    QStringList messages; // every text set after creation
    double max = 0;
    double value = 0;
    int received = 0; // sum of every increment, before capping
    bool shown = false;
    bool closed = false;
    bool incrementOffMainThread = true; // every increment came from a background task
    // The user presses Cancel once the bar has received this much (never when negative).
    int cancelAt = -1;
    std::function<void(const QString&)> onEvent;
    // Told on the main thread as each step lands, with the bar's total so far.
    std::function<void(int received)> onIncrement;
    // The test acts at a step (in onEvent): the task waits there until it has.
    bool holdTask = false;

private:
    bool scripted() const { return cancelAt >= 0 || holdTask; }
    void onMainThread(const std::function<void()>& step);
};

// The window as the workflows see it, scripted: answers to questions are queued in
// `confirmAnswers` (an empty queue answers "Ok"), the editors are plain strings, and every
// alert, question and call of interest is recorded in `events` in order.
class FakeWindow final : public WindowOperations
{
public:
    FakeWindow();
    ~FakeWindow() override;

    Model& model() override { return m_model; }
    bool checkBlogSelected() override;
    bool checkArticleSelected() override;
    void readArticleFields() override;
    void readSupportFileViews() override;
    void selectBlog(const BlogPtr& blog) override;
    void selectArticle(const ArticlePtr& article) override;
    void clearArticleFields() override;
    void saveArticle(const ArticlePtr& article) override;
    void updateWindowTitle() override;
    void reloadOutline() override;
    void reloadOutline(const BlogPtr& blog) override;
    void markPublished(const ArticlePtr& article) override;
    void saveCurrentEdits() override;
    void showArticleDate(const DateTime& date, const QString& label = QString()) override;
    void showError(const QString& message) override;
    void showAlert(const QString& message, const QString& informative = QString()) override;
    bool confirm(const QString& message, const QString& informative = QString()) override;
    std::shared_ptr<Progress> createProgress(const QString& msg, double max) override;
    void showTextWindow(const QString& title, const QString& text) override;

    // Editors and fields.
    QString articleTitle;
    QString articleAuthor;
    QString markdownText;
    QString cssText;
    QString htmlText;
    QString dateText;
    QString dateLabel;

    QList<bool> confirmAnswers;
    int cancelProgressAt = -1; // given to every new progress window as its cancelAt
    QStringList textWindows; // "title | text" of every read-only window shown
    QStringList questions; // "message | informative"
    QStringList errors;    // showError messages
    QStringList alerts;    // "message | informative"
    QStringList events;    // calls in order
    QList<std::shared_ptr<FakeProgress>> panels;

    std::shared_ptr<FakeProgress> lastPanel() const
    {
        return panels.isEmpty() ? nullptr : panels.last();
    }

private:
    void record(const QString& event);
    Model m_model;
};

// Runs the event loop until `done` is true (or 30 s pass); false on time-out.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000);
// Starts a workflow that reports its end through the callback it is given, and waits for the
// end; false when it never came.
bool runWorkflow(const std::function<void(std::function<void()>)>& workflow);
// Lets every background task of the pool finish (the image clean-up is never waited for).
void waitForBackgroundTasks();
