// AppDelegate's menu and button actions, each carried out by the window's commands.
#include "ui/AppDelegate.h"

#include "ui/WindowCommands.h"

namespace {

// The commands exist from setup on, as the model does.
WindowCommands& commandsOf(WindowCommands* commands)
{
    // Q_ASSERT is compiled out when QT_NO_DEBUG is defined, so this check stops only debug builds.
    // Every action below relies on m_commands having been set before any menu or button can fire.
    Q_ASSERT(commands);
    return *commands;
}

} // namespace

// Each action forwards to the WindowCommands method of the same name and does nothing else. Unlike
// openBlogSettings and the accessors further down, the actions go through commandsOf and do not
// test for a missing object.
void AppDelegate::newBlogAction()
{
    commandsOf(m_commands).newBlogAction();
}

void AppDelegate::newBlogFromCopyAction()
{
    commandsOf(m_commands).newBlogFromCopyAction();
}

void AppDelegate::blogSettingsAction()
{
    commandsOf(m_commands).blogSettingsAction();
}

void AppDelegate::deleteBlogAction()
{
    commandsOf(m_commands).deleteBlogAction();
}

void AppDelegate::importBlogAction()
{
    commandsOf(m_commands).importBlogAction();
}

void AppDelegate::exportBlogAction()
{
    commandsOf(m_commands).exportBlogAction();
}

void AppDelegate::newArticleAction()
{
    commandsOf(m_commands).newArticleAction();
}

void AppDelegate::deleteArticleAction()
{
    commandsOf(m_commands).deleteArticleAction();
}

void AppDelegate::insertImageAction()
{
    commandsOf(m_commands).insertImageAction();
}

void AppDelegate::publishButtonAction()
{
    commandsOf(m_commands).publishButtonAction();
}

void AppDelegate::publishAllAction()
{
    commandsOf(m_commands).publishAllAction();
}

void AppDelegate::showChangesAction()
{
    commandsOf(m_commands).showChangesAction();
}

void AppDelegate::uploadAllSupportFilesAction()
{
    commandsOf(m_commands).uploadAllSupportFilesAction();
}

void AppDelegate::deleteAllArticlesFromServerAction()
{
    commandsOf(m_commands).deleteAllArticlesFromServerAction();
}

void AppDelegate::toHTMLButtonAction()
{
    commandsOf(m_commands).toHTMLButtonAction();
}

void AppDelegate::viewInBrowserAction()
{
    commandsOf(m_commands).viewInBrowserAction();
}

void AppDelegate::historyAction()
{
    commandsOf(m_commands).historyAction();
}

void AppDelegate::trashAction()
{
    commandsOf(m_commands).trashAction();
}

void AppDelegate::newArticle()
{
    commandsOf(m_commands).newArticle();
}

void AppDelegate::viewInBrowser()
{
    commandsOf(m_commands).viewInBrowser();
}

void AppDelegate::dateDidChange()
{
    commandsOf(m_commands).dateDidChange();
}

// When m_commands is null, nothing is shown and `completion` is dropped without being called, so a
// caller waiting on it does not go on.
void AppDelegate::openBlogSettings(const BlogPtr& blog,
                                   const std::optional<QString>& passphraseOverride,
                                   std::function<void()> completion)
{
    // Without a window there is no sheet to show.
    if (m_commands) {
        // The completion is moved in, so the sheet owns it from here on.
        m_commands->openBlogSettings(blog, passphraseOverride, std::move(completion));
    }
}

QWidget* AppDelegate::lastDocWindow() const
{
    // Each accessor returns nullptr while there are no commands. Callers must test the result
    // before using it.
    return m_commands ? m_commands->lastDocWindow() : nullptr;
}

ServerSettingsPanel* AppDelegate::blogSettingsPanel() const
{
    return m_commands ? m_commands->blogSettingsPanel() : nullptr;
}

HistoryWindow* AppDelegate::historyWindow() const
{
    return m_commands ? m_commands->historyWindow() : nullptr;
}

TrashWindow* AppDelegate::trashWindow() const
{
    return m_commands ? m_commands->trashWindow() : nullptr;
}
