// Article › History… and Blog › Trash…: each opens its window beside the main window.

#include "ui/AppDelegate.h"

#include "model/Model.h"
#include "ui/HistoryWindow.h"
#include "ui/TrashWindow.h"

#include <QMainWindow>

void AppDelegate::historyAction()
{
    if (!checkArticleSelected()) {
        return;
    }
    // The text on screen becomes the newest version before the list is read.
    saveCurrentEdits();
    if (historywindow) {
        historywindow->close();
    }
    auto* dialog = new HistoryWindow(*this, model().currentArticle, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    historywindow = dialog;
    dialog->show();
}

void AppDelegate::trashAction()
{
    if (trashwindow) {
        trashwindow->close();
    }
    auto* dialog = new TrashWindow(*this, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    trashwindow = dialog;
    dialog->show();
}
