// Sets the main window up and answers for it: life cycle, views and the window operations.
#pragma once

#include "model/WindowOperations.h"
#include "ui/Preview.h"

#include <QDialog>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QWebEngineView>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class MainWindow;
}
class ArticleSession;
class LivePreview;
class EmptyState;
class HistoryOffNotice;
class HistoryWindow;
class OutlineController;
class OutlineModel;
class ServerSettingsPanel;
class TrashWindow;
class WindowCommands;
struct LivePreviewSource;
class WritingTools;
class ProgressPanel;
class QAction;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QTimer;
class QTreeView;
class WindowSettings;

// The application delegate and main window controller: it sets the window up at launch and
// owns the model, the preview folder and the latest progress panel. Its parts do the rest: the
// outline controller feeds the outline, the article session moves text between the window and
// the current records (and autosaves), the window commands answer the menus and buttons.
// Everything here runs on the main thread.
class AppDelegate final : public QObject, public WindowOperations
{
    Q_OBJECT

public:
    // Creates the preview folder manager and empties the folder. The window and the model
    // come with setup().
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // Life cycle.
    void applicationDidFinishLaunching() { setup(); }
    // Closing the main window ends the application (a desktop without a dock has no way to
    // bring a hidden window back); its edits are saved on the way out.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    // Without a visible window, brings the main window back and answers true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // Saves the current edits and the window's layout, and waits for running server tasks,
    // whose closing steps need the window.
    void applicationWillTerminate();
    // While server tasks run: a panel says so and the event loop turns until they have closed.
    void waitForServerTasks();
    // SIGTERM, SIGINT or SIGHUP: save, then quit in order.
    void quitOnSignal(int signalNumber);

    // The launch sequence: window, debug log, model, outline, observers, timer. What the
    // window's first frame does not need starts once the window has shown it, a step per turn
    // of the event loop, so that typing goes on meanwhile: the preview's web view, spelling,
    // the history.
    void setup();
    // Runs the steps of the launch that have not run yet, now. The window runs them by itself
    // after its first frame; this is for a window that is not shown.
    void finishLaunching();
    bool isLaunchFinished() const { return m_launchStep == launchSteps; }

    // WindowOperations
    Model& model() override;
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
    void showMovedArticleDate(const DateTime& date) override;
    void showError(const QString& message) override;
    void showAlert(const QString& message, const QString& informative = QString()) override;
    void showNotice(const QString& message, const QString& informative = QString()) override;
    void showFailure(const QString& message, const QString& informative = QString()) override;
    bool confirm(const QString& message, const QString& informative = QString()) override;
    std::shared_ptr<Progress> createProgress(const QString& msg, double max) override;
    void showTextWindow(const QString& title, const QString& text) override;

    // The outline's selection changed: save, then show the selected blog or article, or open
    // the selected help document.
    void outlineViewSelectionDidChange();
    // Typing in a text view: only the change flags (and the title's mark) move.
    void didChangeNotification(QObject* sender);
    // A text field finished editing: title and author go into the article, the date goes
    // through the date-change rule.
    void textDidEndEditingNotification(QObject* sender);
    // One tick of the autosave timer.
    void articleTimerFired();

    // The current article as a complete local page (takes the fields into the article).
    QString previewPage();
    // Writes the page and the article's images into the preview folder and shows the page.
    void updatePreview();
    // Opens the current blog's address in the default browser.
    void viewInBrowser();

    // A new article at the top of the current blog, made current.
    void newArticle();
    // Shows the blog settings sheet for `blog`; on save stores the blog and runs `completion`.
    void openBlogSettings(const BlogPtr& blog, const std::optional<QString>& passphraseOverride,
                          std::function<void()> completion);
    // The date field was edited while an article is current.
    void dateDidChange();

    // Menu and button actions.
    void newBlogAction();
    void newBlogFromCopyAction();
    void blogSettingsAction();
    void deleteBlogAction();
    void importBlogAction();
    void exportBlogAction();
    void newArticleAction();
    void deleteArticleAction();
    void insertImageAction();
    void publishButtonAction();
    void publishAllAction();
    void showChangesAction();
    void uploadAllSupportFilesAction();
    void deleteAllArticlesFromServerAction();
    void toHTMLButtonAction();
    void viewInBrowserAction();
    // Article › History… and Blog › Trash….
    void historyAction();
    void trashAction();

    // The window's views (null before setup; the web view until the launch has created it).
    QMainWindow* window() const { return m_window; }
    QPlainTextEdit* markdownTextView() const;
    QWebEngineView* webView() const;
    QPlainTextEdit* cssTextView() const;
    QPlainTextEdit* htmlTextView() const;
    QLineEdit* articleTitle() const;
    QLineEdit* articleAuthor() const;
    QLabel* dateLabel() const;
    QLineEdit* dateText() const;
    QSplitter* mainSplitView() const;
    QSplitter* editSplitView() const;
    QTreeView* outlineView() const;
    QTabWidget* articleTabView() const;
    QTabWidget* previewTabView() const;
    QAction* action(const QString& name) const;

    OutlineModel* outlineModel() const;
    WritingTools* writingTools() const { return m_writing; }
    LivePreview* livePreview() const { return m_livePreview; }
    // The welcome shown over the editing area while there is no blog.
    EmptyState* emptyState() const { return m_emptyState; }
    bool hasModel() const { return m_model != nullptr; }
    Preview& preview() { return m_preview; }
    QTimer* articleTimer() const;
    const std::shared_ptr<ProgressPanel>& progress() const { return m_progress; }
    // The help window, settings sheet, history and trash windows opened last (null once
    // closed).
    QWidget* lastDocWindow() const;
    ServerSettingsPanel* blogSettingsPanel() const;
    HistoryWindow* historyWindow() const;
    TrashWindow* trashWindow() const;

Q_SIGNALS:
    // The launch has run its last step.
    void launchFinished();

private:
    static constexpr int launchSteps = 3;
    // Runs the next step of the launch after the first frame.
    void runLaunchStep();
    void createPreviewView();
    void openHistory();
    void createWindow();
    void setUpViews();
    void startModel();
    void setUpParts(const WindowSettings& saved);
    void connectApplication();
    void connectObservers();
    void setUpWritingTools();
    // The current article's page as the window holds it now, for the live preview.
    std::optional<LivePreviewSource> livePreviewSource() const;
    WindowSettings restoreWindowSettings();
    void updateEmptyState();
    void saveWindowSettings() const;

    Preview m_preview;
    std::unique_ptr<Ui::MainWindow> m_ui;
    QMainWindow* m_window = nullptr;
    // Owned by the window, which may lose it; every use tests it first.
    QPointer<QWebEngineView> m_webView;
    std::unique_ptr<Model> m_model;
    OutlineController* m_outline = nullptr;
    ArticleSession* m_session = nullptr;
    WindowCommands* m_commands = nullptr;
    HistoryOffNotice* m_historyOffNotice = nullptr;
    EmptyState* m_emptyState = nullptr;
    std::shared_ptr<ProgressPanel> m_progress;
    LivePreview* m_livePreview = nullptr;
    WritingTools* m_writing = nullptr;
    int m_launchStep = 0;
};
