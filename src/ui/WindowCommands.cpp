// Wires the main window's menus and buttons to the commands they start, and carries them out.
#include "ui/WindowCommands.h"

#include "model/ArchiveCommands.h"
#include "model/DateChange.h"
#include "model/DeletionWorkflows.h"
#include "model/ImageInsertion.h"
#include "model/MarkdownFolderCommands.h"
#include "model/Model.h"
#include "model/NewBlog.h"
#include "model/PublishWorkflows.h"
#include "model/LibrarySearch.h"
#include "model/WindowOperations.h"
#include "platform/Paths.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/Doc.h"
#include "ui/FilePanels.h"
#include "ui/HistoryWindow.h"
#include "ui/InsertImage.h"
#include "ui/KeyboardShortcuts.h"
#include "ui/OpenDoc.h"
#include "ui/Preview.h"
#include "ui/SearchWindow.h"
#include "ui/ServerSettingsPanel.h"
#include "ui/TrashWindow.h"

#include "ui_MainWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMainWindow>
#include <QMenuBar>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QUrl>

// This object holds references to the window operations, the form and the preview, so all of them
// must outlive it.
WindowCommands::WindowCommands(WindowOperations& window, Ui::MainWindow& ui,
                               QMainWindow* mainWindow, Preview& preview, QObject* parent)
    : QObject(parent), m_window(window), m_ui(ui), m_mainWindow(mainWindow), m_preview(preview)
{
}

ServerSettingsPanel* WindowCommands::blogSettingsPanel() const
{
    // Each of these accessors returns the latest sheet or window opened through this object.
    return m_blogSettingsPanel;
}
HistoryWindow* WindowCommands::historyWindow() const
{
    return m_historyWindow;
}
TrashWindow* WindowCommands::trashWindow() const
{
    return m_trashWindow;
}
SearchWindow* WindowCommands::searchWindow() const
{
    return m_searchWindow;
}

// ---------------------------------------------------------------------------------------
// Wiring

void WindowCommands::connectActions()
{
    // Every action in the table calls the member it is paired with when triggered. Adding a menu
    // command takes one row here and one member.
    const std::pair<QAction*, void (WindowCommands::*)()> table[] = {
        {m_ui.newBlogAction, &WindowCommands::newBlogAction},
        {m_ui.newBlogFromCopyAction, &WindowCommands::newBlogFromCopyAction},
        {m_ui.blogSettingsAction, &WindowCommands::blogSettingsAction},
        {m_ui.deleteBlogAction, &WindowCommands::deleteBlogAction},
        {m_ui.importBlogAction, &WindowCommands::importBlogAction},
        {m_ui.exportBlogAction, &WindowCommands::exportBlogAction},
        {m_ui.importMarkdownFolderAction, &WindowCommands::importMarkdownFolderAction},
        {m_ui.exportMarkdownFolderAction, &WindowCommands::exportMarkdownFolderAction},
        {m_ui.newArticleAction, &WindowCommands::newArticleAction},
        {m_ui.deleteArticleAction, &WindowCommands::deleteArticleAction},
        {m_ui.insertImageAction, &WindowCommands::insertImageAction},
        {m_ui.publishButtonAction, &WindowCommands::publishButtonAction},
        {m_ui.publishAllAction, &WindowCommands::publishAllAction},
        {m_ui.showChangesAction, &WindowCommands::showChangesAction},
        {m_ui.uploadAllSupportFilesAction, &WindowCommands::uploadAllSupportFilesAction},
        {m_ui.deleteAllArticlesFromServerAction, &WindowCommands::deleteAllArticlesFromServerAction},
        {m_ui.toHTMLButtonAction, &WindowCommands::toHTMLButtonAction},
        {m_ui.viewInBrowserAction, &WindowCommands::viewInBrowserAction},
        {m_ui.historyAction, &WindowCommands::historyAction},
        {m_ui.trashAction, &WindowCommands::trashAction},
        {m_ui.findInAllArticlesAction, &WindowCommands::findInAllArticlesAction},
    };
    for (const auto& [action, method] : table) {
        connect(action, &QAction::triggered, this, method);
    }
    connect(m_ui.saveAction, &QAction::triggered, this, [this] { m_window.saveCurrentEdits(); });
    connect(m_ui.closeWindowAction, &QAction::triggered, m_mainWindow, &QWidget::close);
    // Quit is queued so that the menu's triggered handling returns before the event loop stops.
    connect(m_ui.quitAction, &QAction::triggered, qApp, &QCoreApplication::quit,
            Qt::QueuedConnection);
    connectEditMenu();
    connectHelpMenu();
}

void WindowCommands::connectEditMenu()
{
    // The slot names are the signatures that indexOfMethod expects; forwardToFocus strips the
    // parentheses before invoking.
    const std::pair<QAction*, const char*> edits[] = {
        {m_ui.undoAction, "undo()"}, {m_ui.redoAction, "redo()"},
        {m_ui.cutAction, "cut()"},   {m_ui.copyAction, "copy()"},
        {m_ui.pasteAction, "paste()"}, {m_ui.selectAllAction, "selectAll()"},
    };
    for (const auto& [action, slot] : edits) {
        // The init-capture copies the name, because a structured binding cannot be captured
        // directly before C++20.
        connect(action, &QAction::triggered, this, [slot = slot] { forwardToFocus(slot); });
    }
    // The outline itself is the context object, so the connection goes away with it.
    connect(m_ui.focusOutlineAction, &QAction::triggered, m_ui.outlineView,
            [this] { m_ui.outlineView->setFocus(Qt::ShortcutFocusReason); });
}

void WindowCommands::connectHelpMenu()
{
    connect(m_ui.keyboardShortcutsAction, &QAction::triggered, this,
            [this] { (new KeyboardShortcuts(m_mainWindow->menuBar(), m_mainWindow))->show(); });
    connect(m_ui.scrivletHelpAction, &QAction::triggered, this,
            [this] { openHelp(QStringLiteral("ScrivletHelp.txt")); });
    connect(m_ui.markdownHelpAction, &QAction::triggered, this,
            [this] { openHelp(QStringLiteral("MarkdownHelp.txt")); });
}

void WindowCommands::forwardToFocus(const char* slot)
{
    // This sends an edit command to whichever widget has focus, but only if its class has that
    // slot. For "selectAll()", the check uses the full signature and the call uses "selectAll"
    // after chop(2). When no widget has focus, or the focused one lacks the slot, the command does
    // nothing.
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->metaObject()->indexOfMethod(slot) >= 0) {
        QByteArray name(slot);
        name.chop(2);
        QMetaObject::invokeMethod(focus, name.constData());
    }
}

// ---------------------------------------------------------------------------------------
// Help

void WindowCommands::openHelp(const QString& fileName)
{
    const Model& model = m_window.model();
    // Nothing happens while the documents are not loaded, or when no document has the file name;
    // otherwise the first match is shown.
    if (!model.docs) {
        return;
    }
    for (const Doc& doc : std::as_const(*model.docs)) {
        if (doc.filename == fileName) {
            showDoc(doc);
            return;
        }
    }
}

void WindowCommands::showDoc(const Doc& doc)
{
    // This keeps a reference to the latest document window opened; opening another one replaces
    // it.
    m_lastDocWindow = openDoc(doc);
}

// ---------------------------------------------------------------------------------------
// Blogs

namespace {

// The new-blog steps open the settings sheet through the commands.
NewBlog::SettingsOpener settingsOpener(WindowCommands& commands)
{
    // The opener holds a reference to the commands, so it must not be called after this object is
    // gone.
    return [&commands](const BlogPtr& blog, const std::optional<QString>& passphraseOverride,
                       std::function<void()> completion) {
        commands.openBlogSettings(blog, passphraseOverride, std::move(completion));
    };
}

} // namespace

void WindowCommands::newBlogAction()
{
    NewBlog::newBlog(m_window, settingsOpener(*this));
}

void WindowCommands::newBlogFromCopyAction()
{
    NewBlog::newBlogFromCopy(m_window, settingsOpener(*this));
}

void WindowCommands::blogSettingsAction()
{
    if (!m_window.checkBlogSelected()) {
        return;
    }
    // The current blog is edited with no passphrase override and an empty completion.
    openBlogSettings(m_window.model().currentBlog, std::nullopt, [] {});
}

void WindowCommands::openBlogSettings(const BlogPtr& blog,
                                      const std::optional<QString>& passphraseOverride,
                                      std::function<void()> completion)
{
    // A fresh sheet is made for every call. A passphrase override, when given, is shown in place
    // of the keychain value.
    auto* panel = new ServerSettingsPanel(m_mainWindow);
    // The sheet goes when it is closed; the reference kept here only names the latest.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->theblog = blog;
    panel->theappwindow = m_mainWindow;
    m_blogSettingsPanel = panel;
    if (passphraseOverride) {
        panel->overridepublickeypassword = *passphraseOverride;
    }
    // The completion reads htmlNeedsRepublish through a QPointer, and if the sheet is already gone
    // the flag counts as false. It passes both the edited blog and the one the sheet was opened
    // with, and it runs only after a save.
    const QPointer<ServerSettingsPanel> sheet = panel;
    panel->showSheet([this, blog, sheet, completion = std::move(completion)](const BlogPtr& edited) {
        NewBlog::settingsSaved(m_window, edited, blog, sheet && sheet->htmlNeedsRepublish,
                               completion);
    });
}

void WindowCommands::deleteBlogAction()
{
    DeletionWorkflows::deleteBlog(m_window);
}

void WindowCommands::importBlogAction()
{
    // The chosen path goes to ArchiveCommands together with the same settings opener a new blog
    // uses.
    FilePanels::chooseOpenPath(m_mainWindow, QStringLiteral("Import Blog"), false,
                               Paths::desktopFolder(), [this](const QString& path) {
                                   ArchiveCommands::importBlog(m_window, path,
                                                               settingsOpener(*this));
                               });
}

void WindowCommands::exportBlogAction()
{
    if (!m_window.checkBlogSelected()) {
        return;
    }
    // The save panel suggests the blog's nickname with .json added, so a blog called travel offers
    // travel.json.
    FilePanels::chooseSavePath(
        m_mainWindow, QStringLiteral("Export Blog"), Paths::desktopFolder(),
        [this](const QString& path) { ArchiveCommands::exportBlog(m_window, path); },
        m_window.model().currentBlog->nickname + QStringLiteral(".json"));
}

void WindowCommands::importMarkdownFolderAction()
{
    FilePanels::chooseFolder(m_mainWindow, QStringLiteral("Import Markdown Folder"),
                             QStringLiteral("Choose the folder of a Hugo or Jekyll site"),
                             QStringLiteral("Import"), false, Paths::desktopFolder(),
                             [this](const QString& path, int) {
                                 // The second argument is ignored here.
                                 MarkdownFolderCommands::importFolder(m_window, path,
                                                                      settingsOpener(*this));
                             });
}

void WindowCommands::exportMarkdownFolderAction()
{
    if (!m_window.checkBlogSelected()) {
        return;
    }
    // The choices in the order of MarkdownFolderCommands::Layout.
    FilePanels::chooseFolder(
        m_mainWindow, QStringLiteral("Export as Markdown Folder"),
        QStringLiteral("Name a new or empty folder for the blog's articles and images"),
        QStringLiteral("Export"), true, Paths::desktopFolder(),
        [this](const QString& path, int choice) {
            // Choice 1 is the second entry and picks Jekyll. Any other value, including 0 for the
            // first entry, picks Hugo.
            MarkdownFolderCommands::exportFolder(m_window, path,
                                                 choice == 1 ? MarkdownFolderCommands::Layout::Jekyll
                                                             : MarkdownFolderCommands::Layout::Hugo);
        },
        QStringLiteral("Layout:"),
        {QStringLiteral("Hugo (content/posts/<slug>/index.md)"),
         QStringLiteral("Jekyll (_posts/YYYY-MM-DD-<slug>.md)")});
}

void WindowCommands::trashAction()
{
    // Only one trash window is open at a time: the current one is closed and deleted, and the new
    // one reads the list afresh.
    if (m_trashWindow) {
        m_trashWindow->close();
    }
    auto* dialog = new TrashWindow(m_window, m_mainWindow);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_trashWindow = dialog;
    dialog->show();
}

void WindowCommands::findInAllArticlesAction()
{
    Model& model = m_window.model();
    // With no search index, the command does nothing.
    if (!model.search) {
        return;
    }
    // The search window is made once and reused while it exists; each call only puts the focus in
    // its field.
    if (!m_searchWindow) {
        // Blog names are looked up from the model's current list each time they are needed, so a
        // renamed blog shows its new nickname, and an unknown id gives an empty name. The lookup
        // holds a reference to the model.
        const auto blogName = [&model](const Uuid& id) {
            for (const BlogPtr& blog : model.blogs.value_or(QList<BlogPtr>())) {
                if (blog->uuid == id) {
                    return blog->nickname;
                }
            }
            return QString();
        };
        auto* window = new SearchWindow(*model.search, blogName, m_mainWindow);
        window->setAttribute(Qt::WA_DeleteOnClose);
        connect(window, &SearchWindow::articleChosen, this, &WindowCommands::openFoundArticle);
        m_searchWindow = window;
    }
    m_searchWindow->focusField();
}

void WindowCommands::openFoundArticle(const Uuid& id, const QString& words)
{
    // This walks every blog for the article with this id and stops at the first one found. An id
    // that is no longer there does nothing.
    for (const BlogPtr& blog : m_window.model().blogs.value_or(QList<BlogPtr>())) {
        for (const ArticlePtr& article : blog->articles) {
            if (article->uuid != id) {
                continue;
            }
            // The article is selected before the editor's text is searched, so the match positions
            // refer to the text now shown. If firstMatch gives start 4 and length 3, characters 4
            // to 7 are selected; with no match, the cursor sits at the start of the text.
            m_window.selectArticle(article);
            m_mainWindow->activateWindow();
            QPlainTextEdit* editor = m_ui.markdownTextView;
            const auto [start, length] = SearchIndex::firstMatch(editor->toPlainText(), words);
            QTextCursor cursor(editor->document());
            if (start >= 0) {
                cursor.setPosition(int(start));
                cursor.setPosition(int(start + length), QTextCursor::KeepAnchor);
            }
            editor->setTextCursor(cursor);
            editor->setFocus(Qt::OtherFocusReason);
            editor->centerCursor();
            // The find bar takes the words found, so F3 goes on to the next place.
            if (auto* find = m_mainWindow->findChild<QAction*>(QStringLiteral("findAction")); find && start >= 0) {
                find->trigger();
            }
            return;
        }
    }
}

void WindowCommands::viewInBrowserAction()
{
    viewInBrowser();
}

void WindowCommands::viewInBrowser()
{
    if (!m_window.checkBlogSelected()) {
        return;
    }
    // The blog's address is opened only when it is non-empty and parses as a URL in strict mode.
    // Otherwise nothing happens and no message is shown.
    const QString address = m_window.model().currentBlog->address;
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid()) {
        return;
    }
    QDesktopServices::openUrl(url);
}

// ---------------------------------------------------------------------------------------
// Articles

void WindowCommands::newArticleAction()
{
    newArticle();
}

void WindowCommands::newArticle()
{
    Model& model = m_window.model();
    // With no blog at all there is nothing to select: offer to make the first one.
    if (!model.currentBlog && (!model.blogs || model.blogs->isEmpty())) {
        if (m_window.confirm(QStringLiteral("Select a blog first."),
                             QStringLiteral("You have no blog yet. Press Ok to create one now."))) {
            newBlogAction();
        }
        return;
    }
    if (!m_window.checkBlogSelected()) {
        return;
    }
    // The edits on screen belong to the article shown now; they are saved before the model
    // makes the new article current, or the save point would read them into the new one.
    m_window.saveCurrentEdits();
    // The article is added even when saving it fails. Any save errors are shown after the new
    // article is selected, the article's error first.
    const Model::NewArticle created = model.addArticle(model.currentBlog);
    model.currentArticle.reset();
    m_window.selectArticle(created.article);
    m_window.updateWindowTitle();
    if (created.articleSaveError) {
        m_window.showError(*created.articleSaveError);
    }
    if (created.blogSaveError) {
        m_window.showError(*created.blogSaveError);
    }
    // The outline is reloaded last so that it lists the new article.
    m_window.reloadOutline(model.currentBlog);
}

void WindowCommands::deleteArticleAction()
{
    DeletionWorkflows::deleteArticle(m_window);
}

void WindowCommands::insertImageAction()
{
    // Without a preview folder the image still goes where the preview will look for it.
    InsertImage::insertImage(m_window, m_ui.markdownTextView,
                             m_preview.imagedir.value_or(ImageInsertion::previewImageFolder()));
}

void WindowCommands::toHTMLButtonAction()
{
    if (!m_window.checkArticleSelected()) {
        return;
    }
    // The edits are saved first so the preview is built from the text on screen. The refresh hook
    // may be unset, and then only the save happens.
    m_window.saveCurrentEdits();
    if (refreshPreview) {
        refreshPreview();
    }
}

void WindowCommands::dateDidChange()
{
    // The date field's text goes to DateChange exactly as it stands.
    DateChange::dateFieldEdited(m_window, m_ui.dateText->text());
}

void WindowCommands::historyAction()
{
    if (!m_window.checkArticleSelected()) {
        return;
    }
    // The text on screen becomes the newest version before the list is read.
    m_window.saveCurrentEdits();
    // Only one history window is open at a time: the current one is closed and deleted, and the
    // new one shows the current article.
    if (m_historyWindow) {
        m_historyWindow->close();
    }
    auto* dialog = new HistoryWindow(m_window, m_window.model().currentArticle, m_mainWindow);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_historyWindow = dialog;
    dialog->show();
}

// ---------------------------------------------------------------------------------------
// Server

void WindowCommands::publishButtonAction()
{
    // The server commands pass straight to their workflows, each given the window operations.
    PublishWorkflows::publishArticle(m_window);
}

void WindowCommands::publishAllAction()
{
    PublishWorkflows::publishAll(m_window);
}

void WindowCommands::showChangesAction()
{
    PublishWorkflows::showChanges(m_window);
}

void WindowCommands::uploadAllSupportFilesAction()
{
    PublishWorkflows::uploadSupportFiles(m_window);
}

void WindowCommands::deleteAllArticlesFromServerAction()
{
    // Deleting from the server goes through DeletionWorkflows, like deleting a blog or an article,
    // not through PublishWorkflows.
    DeletionWorkflows::deleteAllArticlesFromServer(m_window);
}
