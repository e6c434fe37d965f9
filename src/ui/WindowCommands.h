// Wires the main window's menus and buttons to the commands they start, and carries them out.
#pragma once

#include "records/Records.h"
#include "records/Uuid.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace Ui {
class MainWindow;
}
class HistoryWindow;
class SearchWindow;
class Preview;
class QMainWindow;
class ServerSettingsPanel;
class TrashWindow;
class WindowOperations;

// The main window's commands. Most hand the window to a workflow, which runs its own checks
// (a current blog or article) as its first step; the commands still waiting for theirs check
// here first. The sheets and windows a command opens are remembered, the latest of each kind.
class WindowCommands final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowCommands)

public:
    // `window` is the window the workflows work on; it, `ui`, `mainWindow` and `preview`
    // outlive the commands.
    WindowCommands(WindowOperations& window, Ui::MainWindow& ui, QMainWindow* mainWindow,
                   Preview& preview, QObject* parent = nullptr);

    // Shows the current article's page in the preview (for "To HTML").
    std::function<void()> refreshPreview;

    // Connects every menu action and button of the window to its command.
    void connectActions();

    void newBlogAction();
    void newBlogFromCopyAction();
    void blogSettingsAction();
    void deleteBlogAction();
    void importBlogAction();
    void exportBlogAction();
    // Blog › Import Markdown Folder… and Export as Markdown Folder…: Hugo and Jekyll folders.
    void importMarkdownFolderAction();
    void exportMarkdownFolderAction();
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
    // Article › History… and Blog › Trash…: each opens its window beside the main window.
    void historyAction();
    void trashAction();
    // Edit › Find in All Articles…: the search window, in front with its field selected.
    void findInAllArticlesAction();
    // Makes the found article current, with the first word typed selected in the editor and
    // the find bar open on it.
    void openFoundArticle(const Uuid& article, const QString& words);

    // A new article at the top of the current blog, made current.
    void newArticle();
    // Opens the current blog's address in the default browser.
    void viewInBrowser();
    // Shows the blog settings sheet for `blog`; on save stores the blog and runs `completion`.
    void openBlogSettings(const BlogPtr& blog, const std::optional<QString>& passphraseOverride,
                          std::function<void()> completion);
    // The date field was edited while an article is current.
    void dateDidChange();
    // Opens a help document in a window of its own.
    void showDoc(const Doc& doc);

    // The latest of each (null once it has been closed).
    ServerSettingsPanel* blogSettingsPanel() const;
    HistoryWindow* historyWindow() const;
    TrashWindow* trashWindow() const;
    SearchWindow* searchWindow() const;
    QWidget* lastDocWindow() const { return m_lastDocWindow; }

private:
    void connectEditMenu();
    void connectHelpMenu();
    void openHelp(const QString& fileName);
    // The Edit menu acts on whichever text widget has the keyboard focus.
    static void forwardToFocus(const char* slot);

    WindowOperations& m_window;
    Ui::MainWindow& m_ui;
    QMainWindow* m_mainWindow;
    Preview& m_preview;
    QPointer<ServerSettingsPanel> m_blogSettingsPanel;
    QPointer<HistoryWindow> m_historyWindow;
    QPointer<TrashWindow> m_trashWindow;
    QPointer<SearchWindow> m_searchWindow;
    QPointer<QWidget> m_lastDocWindow;
};
