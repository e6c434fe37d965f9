/*
 * Checks the main window's commands, editor setup, window reopening and single-instance handoff. A
 * table-driven test looks up each named action, checks its menu item, shortcut and tooltip, then
 * triggers it with nothing selected and expects exactly its one alert. Further tests read fonts,
 * palette colours and split sizes after launch, hide and reopen the window through the delegate,
 * and pass an activation request between two SingleInstance objects sharing a name.
 */
#include "UiFixture.h"

#include "model/Model.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "ui/AppDelegate.h"
#include "ui/SingleInstance.h"

#include <QAction>
#include <QFontInfo>
#include <QApplication>
#include <QFont>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QToolBar>

TEST_F(UiTest, EveryCommandHasAMenuItemAndRunsItsCheck)
{
    start();
    // Each row gives an action's object name, its expected shortcut (empty meaning none) and the
    // single alert it must raise when nothing is selected.
    const struct
    {
        const char* action;
        const char* shortcut;
        const char* check; // the alert shown with nothing selected
    } table[] = {
        {"newBlogFromCopyAction", "", "Select a blog first."},
        {"blogSettingsAction", "Ctrl+,", "Select a blog first."},
        {"deleteBlogAction", "", "Select a blog first."},
        {"exportBlogAction", "Ctrl+Shift+E", "Select a blog first."},
        {"newArticleAction", "Ctrl+N", "Select a blog first."},
        {"deleteArticleAction", "", "Select an article first."},
        {"insertImageAction", "Ctrl+Shift+I", "Select an article first."},
        {"publishButtonAction", "Ctrl+P", "Select a blog first."},
        {"publishAllAction", "Ctrl+Shift+P", "Select a blog first."},
        {"uploadAllSupportFilesAction", "Ctrl+Shift+U", "Select a blog first."},
        {"deleteAllArticlesFromServerAction", "", "Select a blog first."},
        {"toHTMLButtonAction", "Ctrl+R", "Select an article first."},
        {"viewInBrowserAction", "Ctrl+Shift+B", "Select a blog first."},
    };
    // Gathers the items of each menu on the menu bar, one level deep, so an action found only in a
    // submenu would not count.
    QList<QAction*> inMenus;
    for (QAction* menu : delegate->window()->menuBar()->actions()) {
        inMenus += menu->menu()->actions();
    }
    for (const auto& row : table) {
        SCOPED_TRACE(row.action);
        QAction* action = delegate->action(QString::fromLatin1(row.action));
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(inMenus.contains(action));
        // An empty string gives an empty QKeySequence, so rows with "" require the action to have
        // no shortcut.
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(row.shortcut)));
        EXPECT_FALSE(action->toolTip().isEmpty());
        // Cleared before each trigger so the comparison sees only this command's alerts, and
        // exactly one of them.
        Alert::clearRecorded();
        action->trigger();
        EXPECT_EQ(alertMessages(), QStringList{QString::fromUtf8(row.check)});
    }
    // These commands need no selection, so they are only checked for a menu item and are not
    // triggered.
    for (const char* name : {"newBlogAction", "importBlogAction", "quitAction"}) {
        QAction* action = delegate->action(QString::fromLatin1(name));
        ASSERT_NE(action, nullptr) << name;
        EXPECT_TRUE(inMenus.contains(action)) << name;
    }
    EXPECT_EQ(delegate->action(QStringLiteral("newBlogAction"))->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    EXPECT_EQ(delegate->action(QStringLiteral("quitAction"))->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+Q")));

    // Publish and preview also sit on the toolbar.
    QToolBar* toolbar = delegate->window()->findChild<QToolBar*>();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_TRUE(
        toolbar->actions().contains(delegate->action(QStringLiteral("publishButtonAction"))));
    EXPECT_TRUE(
        toolbar->actions().contains(delegate->action(QStringLiteral("toHTMLButtonAction"))));
}

TEST_F(UiTest, LaunchSetsUpEditorsAndSplits)
{
    // With a blog, so the editing area is not behind the first-run welcome.
    seedBlog(QStringLiteral("travel"));
    start();
    delegate->window()->show();
    // The article in the 17-point system font, the support files in the fixed-width font; all
    // three in the colours of the palette, so that a dark desktop gets a dark editor.
    EXPECT_EQ(delegate->markdownTextView()->font().pointSize(), 17);
    for (QPlainTextEdit* editor :
         {delegate->markdownTextView(), delegate->cssTextView(), delegate->htmlTextView()}) {
        EXPECT_EQ(editor->palette().color(QPalette::Text),
                  QApplication::palette().color(QPalette::Text));
        EXPECT_EQ(editor->palette().color(QPalette::Base),
                  QApplication::palette().color(QPalette::Base));
    }
    for (QPlainTextEdit* editor : {delegate->cssTextView(), delegate->htmlTextView()}) {
        EXPECT_TRUE(showsTheSystemFixedFont(editor));
    }
    // The first pane of each splitter: the outline at 200 and the editing area at 700. value(0)
    // reads 0 if a splitter has no panes.
    EXPECT_EQ(delegate->mainSplitView()->sizes().value(0), 200);
    EXPECT_EQ(delegate->editSplitView()->sizes().value(0), 700);
    // The startup line must be the very first debug message.
    EXPECT_EQ(debugMessages().value(0), QStringLiteral("Scrivlet Starting Up"));
    // Nothing is current after launch, even with a blog in the store.
    EXPECT_EQ(delegate->model().currentBlog, nullptr);
    EXPECT_EQ(delegate->model().currentArticle, nullptr);
}

TEST_F(UiTest, ReopeningBringsAHiddenWindowBack)
{
    start();
    QMainWindow* window = delegate->window();
    window->show();
    // A help window left open does not keep the application running on its own.
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    window->hide();
    EXPECT_FALSE(window->isVisible());
    // Hiding keeps the window object alive; reopening shows the same one.
    EXPECT_EQ(delegate->window(), window) << "the same window lives on";

    // With no visible windows, reopening shows the window and returns true. With visible windows
    // it returns false.
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(delegate->applicationShouldHandleReopen(true));
}

TEST_F(UiTest, ASecondStartAsksTheFirstToShowItsWindow)
{
    // The process id makes the name unique to this run.
    const QString name = QStringLiteral("scrivlet-test-%1").arg(QCoreApplication::applicationPid());
    SingleInstance first(name);
    SingleInstance second(name);
    // With nobody listening yet, activation fails instead of hanging.
    EXPECT_FALSE(first.activateRunningInstance()) << "nobody is running yet";
    ASSERT_TRUE(first.listen());
    int requests = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++requests; });

    EXPECT_TRUE(second.activateRunningInstance());
    // The request arrives through the event loop, so the count is polled instead of checked at
    // once.
    EXPECT_TRUE(waitUntil([&] { return requests == 1; }));
}
