// Binds the window's article fields and support-file editors to the current records.
#pragma once

#include "records/DateTime.h"
#include "records/Records.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace Ui {
class MainWindow;
}
class Model;
class QMainWindow;
class QPlainTextEdit;
class QTimer;
class QWebEngineView;

// The current blog and article as the window shows them: selecting fills the title, author,
// date and editors from the records; every save point (a selection change, Save, the autosave
// timer, quitting) reads them back and stores what needs saving. Typing only moves the change
// flags and the title's mark. The date caption says "Published Date" or "Date" after the
// article's flag, except that a date the user moved keeps saying so until it is published.
class ArticleSession final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ArticleSession)

public:
    // `model`, `ui` and `window` outlive the session.
    ArticleSession(Model& model, Ui::MainWindow& ui, QMainWindow* window, QObject* parent = nullptr);

    // After the fields went into the current article: the outline shows its title.
    std::function<void()> fieldsRead;
    // After an article filled the fields: the preview shows it.
    std::function<void()> articleShown;
    // The preview's view, once the window has created it.
    void setWebView(QWebEngineView* view);

    // Selection: the edits on screen are saved first, then the fields show the new selection.
    void selectBlog(const BlogPtr& blog);
    void selectArticle(const ArticlePtr& article);
    void clearArticleFields();

    // Fields into records, and records into the store.
    void readArticleFields();
    void readSupportFileViews();
    void saveCurrentEdits();
    void saveArticle(const ArticlePtr& article);

    void updateWindowTitle();
    // True while the fields and editors are being filled from the records (no edit).
    bool fillingViews() const { return m_fillingViews; }
    void markPublished(const ArticlePtr& article);
    void showArticleDate(const DateTime& date, const QString& caption);
    // The date the user moved, waiting to be published under it.
    void showMovedArticleDate(const DateTime& date);

    // An editor's text changed: the edit marks its record.
    void editorChanged(QObject* sender);

    // The autosave timer (null until started) and one tick of it.
    void startAutosave();
    QTimer* autosaveTimer() const { return m_autosaveTimer; }
    void autosave();

private:
    // Puts text into an editor without it counting as the user's typing.
    void setEditorText(QPlainTextEdit* editor, const QString& text);
    void setDateCaption(const QString& caption, bool movedByUser = false);
    void showArticle(const ArticlePtr& article);

    Model& m_model;
    Ui::MainWindow& m_ui;
    QMainWindow* m_window;
    // Owned by the window, which may lose it; every use tests it first.
    QPointer<QWebEngineView> m_webView;
    QTimer* m_autosaveTimer = nullptr;
    bool m_fillingViews = false;
    // The caption says the user moved the date (and the article still waits to be published).
    bool m_dateMovedByUser = false;
};
