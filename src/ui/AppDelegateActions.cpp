// The menu actions that start a workflow. A workflow runs its own checks (a current blog or
// article) as its first step; the commands still waiting for theirs check here first.

#include "ui/AppDelegate.h"

#include "model/Model.h"

void AppDelegate::newBlogAction()
{
    notAvailableYet();
}

void AppDelegate::newBlogFromCopyAction()
{
    if (!checkBlogSelected()) {
        return;
    }
    notAvailableYet();
}

void AppDelegate::blogSettingsAction()
{
    if (!checkBlogSelected()) {
        return;
    }
    openBlogSettings(model().currentBlog, std::nullopt, [] {});
}

void AppDelegate::openBlogSettings(const BlogPtr&, const std::optional<QString>&,
                                   std::function<void()>)
{
    notAvailableYet();
}

void AppDelegate::deleteBlogAction()
{
    if (!checkBlogSelected()) {
        return;
    }
    notAvailableYet();
}

void AppDelegate::importBlogAction()
{
    notAvailableYet();
}

void AppDelegate::exportBlogAction()
{
    if (!checkBlogSelected()) {
        return;
    }
    notAvailableYet();
}

void AppDelegate::deleteArticleAction()
{
    if (!checkArticleSelected()) {
        return;
    }
    notAvailableYet();
}

void AppDelegate::insertImageAction()
{
    if (!checkArticleSelected()) {
        return;
    }
    notAvailableYet();
}

void AppDelegate::publishButtonAction()
{
    if (!checkBlogSelected() || !checkArticleSelected()) {
        return;
    }
    notAvailableYet();
}

void AppDelegate::publishAllAction()
{
    if (!checkBlogSelected()) {
        return;
    }
    notAvailableYet();
}

void AppDelegate::uploadAllSupportFilesAction()
{
    if (!checkBlogSelected()) {
        return;
    }
    notAvailableYet();
}

void AppDelegate::deleteAllArticlesFromServerAction()
{
    if (!checkBlogSelected()) {
        return;
    }
    notAvailableYet();
}

void AppDelegate::dateDidChange()
{
    // The date-change rule comes with the publishing workflow.
}
