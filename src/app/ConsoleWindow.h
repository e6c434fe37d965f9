// The window as the commands of the command line see it: no editors, messages on stderr.
#pragma once

#include "model/Model.h"
#include "model/WindowOperations.h"

#include <QString>
#include <QStringList>
#include <functional>

// What the workflows need from a window, for a command run from a terminal, a script or cron.
// The records are the editors: there is nothing on screen to read back. Errors, alerts and
// progress go to stderr as they come; success notices are kept for the command to print as
// its result. Questions are answered by the command's policy (no by default), never by asking:
// nobody may be there to answer.
class ConsoleWindow final : public WindowOperations
{
public:
    ConsoleWindow() = default;
    ~ConsoleWindow() override = default;

    // The command's answer to a question (message, informative); printed with the question.
    using Answer = std::function<bool(const QString& message, const QString& informative)>;
    void setAnswer(Answer answer) { m_answer = std::move(answer); }

    // The errors and failures shown so far (also printed), and the success notices.
    const QStringList& errors() const { return m_errors; }
    const QStringList& notices() const { return m_notices; }
    // The last notice as one line, for the command's result.
    QString lastNotice() const;

    Model& model() override { return m_model; }
    bool checkBlogSelected() override;
    bool checkArticleSelected() override;
    void readArticleFields() override {}
    void readSupportFileViews() override {}
    void selectBlog(const BlogPtr& blog) override;
    void selectArticle(const ArticlePtr& article) override;
    void clearArticleFields() override {}
    void saveArticle(const ArticlePtr& article) override;
    void updateWindowTitle() override {}
    void reloadOutline() override {}
    void reloadOutline(const BlogPtr&) override {}
    void markPublished(const ArticlePtr& article) override;
    void saveCurrentEdits() override;
    void showArticleDate(const DateTime&, const QString& = QString()) override {}
    void showError(const QString& message) override;
    void showAlert(const QString& message, const QString& informative = QString()) override;
    void showNotice(const QString& message, const QString& informative = QString()) override;
    void showFailure(const QString& message, const QString& informative = QString()) override;
    bool confirm(const QString& message, const QString& informative = QString()) override;
    void showTextWindow(const QString& title, const QString& text) override;
    std::shared_ptr<Progress> createProgress(const QString& msg, double max) override;

private:
    void recordError(const QString& text);

    Model m_model;
    Answer m_answer;
    QStringList m_errors;
    QStringList m_notices;
};

// One line for stderr, "scrivlet: " first; from any thread.
void printProblem(const QString& text);
