// The menu actions that start a workflow. A workflow runs its own checks (a current blog or
// article) as its first step; the commands still waiting for theirs check here first.

#include "ui/AppDelegate.h"

#include "model/DateChange.h"
#include "model/DeletionWorkflows.h"
#include "model/Model.h"
#include "model/PublishWorkflows.h"
#include "ui/InsertImage.h"

#include <QLineEdit>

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
    DeletionWorkflows::deleteBlog(*this);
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
    DeletionWorkflows::deleteArticle(*this);
}

void AppDelegate::insertImageAction()
{
    InsertImage::insertImage(*this, markdownTextView(), preview().imagedir.value_or(QString()));
}

void AppDelegate::publishButtonAction()
{
    PublishWorkflows::publishArticle(*this);
}

void AppDelegate::publishAllAction()
{
    PublishWorkflows::publishAll(*this);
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
