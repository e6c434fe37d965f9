// The menu actions that start a workflow. A workflow runs its own checks (a current blog or
// article) as its first step; the commands still waiting for theirs check here first.

#include "ui/AppDelegate.h"

#include "model/ArchiveCommands.h"
#include "model/DateChange.h"
#include "model/DeletionWorkflows.h"
#include "model/ImageInsertion.h"
#include "model/Model.h"
#include "model/NewBlog.h"
#include "model/PublishWorkflows.h"
#include "platform/Paths.h"
#include "records/Blog.h"
#include "ui/FilePanels.h"
#include "ui/InsertImage.h"
#include "ui/ServerSettingsPanel.h"

#include <QLineEdit>
#include <QMainWindow>

namespace {

// The new-blog steps open the settings sheet through the controller.
NewBlog::SettingsOpener settingsOpener(AppDelegate& controller)
{
    return [&controller](const BlogPtr& blog, const std::optional<QString>& passphraseOverride,
                         std::function<void()> completion) {
        controller.openBlogSettings(blog, passphraseOverride, std::move(completion));
    };
}

} // namespace

void AppDelegate::newBlogAction()
{
    NewBlog::newBlog(*this, settingsOpener(*this));
}

void AppDelegate::newBlogFromCopyAction()
{
    NewBlog::newBlogFromCopy(*this, settingsOpener(*this));
}

void AppDelegate::blogSettingsAction()
{
    if (!checkBlogSelected()) {
        return;
    }
    openBlogSettings(model().currentBlog, std::nullopt, [] {});
}

void AppDelegate::openBlogSettings(const BlogPtr& blog,
                                   const std::optional<QString>& passphraseOverride,
                                   std::function<void()> completion)
{
    QMainWindow* mainWindow = window();
    if (!mainWindow) {
        return;
    }
    auto* panel = new ServerSettingsPanel(mainWindow);
    // The sheet goes when it is closed; the controller's reference only names the latest.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->theblog = blog;
    panel->theappwindow = mainWindow;
    blogsettingspanel = panel;
    if (passphraseOverride) {
        panel->overridepublickeypassword = *passphraseOverride;
    }
    const QPointer<ServerSettingsPanel> sheet = panel;
    panel->showSheet([this, blog, sheet, completion = std::move(completion)](const BlogPtr& edited) {
        NewBlog::settingsSaved(*this, edited, blog, sheet && sheet->htmlNeedsRepublish, completion);
    });
}

void AppDelegate::deleteBlogAction()
{
    DeletionWorkflows::deleteBlog(*this);
}

void AppDelegate::importBlogAction()
{
    FilePanels::chooseOpenPath(window(), QStringLiteral("Import Blog"), false, Paths::desktopFolder(),
                               [this](const QString& path) {
                                   ArchiveCommands::importBlog(*this, path, settingsOpener(*this));
                               });
}

void AppDelegate::exportBlogAction()
{
    if (!checkBlogSelected()) {
        return;
    }
    FilePanels::chooseSavePath(
        window(), QStringLiteral("Export Blog"), Paths::desktopFolder(),
        [this](const QString& path) { ArchiveCommands::exportBlog(*this, path); },
        model().currentBlog->nickname + QStringLiteral(".json"));
}

void AppDelegate::deleteArticleAction()
{
    DeletionWorkflows::deleteArticle(*this);
}

void AppDelegate::insertImageAction()
{
    // Without a preview folder the image still goes where the preview will look for it.
    InsertImage::insertImage(*this, markdownTextView(),
                             preview().imagedir.value_or(ImageInsertion::previewImageFolder()));
}

void AppDelegate::publishButtonAction()
{
    PublishWorkflows::publishArticle(*this);
}

void AppDelegate::publishAllAction()
{
    PublishWorkflows::publishAll(*this);
}

void AppDelegate::showChangesAction()
{
    PublishWorkflows::showChanges(*this);
}

void AppDelegate::uploadAllSupportFilesAction()
{
    PublishWorkflows::uploadSupportFiles(*this);
}

void AppDelegate::deleteAllArticlesFromServerAction()
{
    DeletionWorkflows::deleteAllArticlesFromServer(*this);
}

void AppDelegate::dateDidChange()
{
    DateChange::dateFieldEdited(*this, dateText()->text());
}
