#pragma once

#include "records/DateTime.h"
#include "records/Records.h"

#include <QString>
#include <memory>

class Model;
class Progress;

// What the workflows need from the main window. The window controller implements it; tests
// implement it with a scripted fake so that every workflow runs without a display.
// Everything runs on the main thread unless noted.
class WindowOperations
{
public:
    WindowOperations() : m_alive(std::make_shared<int>(0)) {}
    virtual ~WindowOperations() = default;
    WindowOperations(const WindowOperations&) = delete;
    WindowOperations& operator=(const WindowOperations&) = delete;

    // Expires when the window goes; a step queued to the main thread checks it before it runs.
    std::weak_ptr<const void> lifetime() const { return m_alive; }

    virtual Model& model() = 0;

    // True when a blog (an article) is current; otherwise shows "Select a blog first."
    // ("Select an article first.") and gives false.
    virtual bool checkBlogSelected() = 0;
    virtual bool checkArticleSelected() = 0;
    // Title, author and Markdown editor into the current article.
    virtual void readArticleFields() = 0;
    // Style-sheet and page-template editors into the current blog's files.
    virtual void readSupportFileViews() = 0;
    // Every selection change is a save point: the edits on screen are saved first, then the
    // fields show exactly the new selection (article fields empty and read-only without an
    // article). A null blog selects nothing.
    virtual void selectBlog(const BlogPtr& blog) = 0;
    virtual void selectArticle(const ArticlePtr& article) = 0;
    virtual void clearArticleFields() = 0;
    // Saves one article record, showing "Error saving article …" on failure.
    virtual void saveArticle(const ArticlePtr& article) = 0;
    // The window title names the current blog and marks the current article's state; the date
    // caption follows the article's published flag.
    virtual void updateWindowTitle() = 0;
    // Reloads the whole outline, or only the given blog's item, and expands it.
    virtual void reloadOutline() = 0;
    virtual void reloadOutline(const BlogPtr& blog) = 0;
    // Sets published and, when the article is on screen, labels the date "Published Date".
    // needsPublishing is the snapshot's to clear: only it knows whether the article was edited
    // while it was being sent.
    virtual void markPublished(const ArticlePtr& article) = 0;
    // Fields into records and every record that needs saving into the store.
    virtual void saveCurrentEdits() = 0;
    // Shows `date` as isoDateText in the date field; `label` (when not empty) in its caption.
    virtual void showArticleDate(const DateTime& date, const QString& label = QString()) = 0;
    // Shows the date the user moved, captioned "User Date": the caption stays while the
    // article waits to be republished under it.
    virtual void showMovedArticleDate(const DateTime& date)
    {
        showArticleDate(date, QStringLiteral("User Date"));
    }

    // Writes the message to the debug log and shows it; from any thread, waiting until the
    // alert is dismissed.
    virtual void showError(const QString& message) = 0;
    // A notice the user acknowledges (the answer is ignored).
    virtual void showAlert(const QString& message, const QString& informative = QString()) = 0;
    // The success notice of a background task: shown without interrupting what the user is
    // typing; returns at once.
    virtual void showNotice(const QString& message, const QString& informative = QString())
    {
        showAlert(message, informative);
    }
    // A failure reported to the user but not written to the debug log.
    virtual void showFailure(const QString& message, const QString& informative = QString())
    {
        showAlert(message, informative);
    }
    // A question: true for "Ok", false for "Cancel".
    virtual bool confirm(const QString& message, const QString& informative = QString()) = 0;
    // A read-only window showing a text under a title; returns at once.
    virtual void showTextWindow(const QString& title, const QString& text) = 0;
    // A new progress window with its message and maximum, kept as the latest one; not shown.
    virtual std::shared_ptr<Progress> createProgress(const QString& msg, double max) = 0;

private:
    std::shared_ptr<const void> m_alive;
};
