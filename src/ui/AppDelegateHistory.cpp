// Article › History… and Blog › Trash…: each opens its window beside the main window. And the
// one notice that history is off.

#include "ui/AppDelegate.h"

#include "model/Model.h"
#include "platform/MainThread.h"
#include "records/HistoryStore.h"
#include "ui/Alert.h"
#include "ui/HistoryWindow.h"
#include "ui/TrashWindow.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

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

void AppDelegate::watchHistory()
{
    HistoryStore* history = m_model ? m_model->history.get() : nullptr;
    if (!history) {
        return;
    }
    const QPointer<AppDelegate> self(this);
    history->setTurnedOffObserver([self](const QString& reason) {
        MainThread::post([self, reason] {
            if (self) {
                self->noticeHistoryOff(reason);
            }
        });
    });
    const QString reason = history->offReason();
    if (!reason.isEmpty()) {
        // Once the launch is over, beside the window rather than before it.
        QTimer::singleShot(0, this, [this, reason] { noticeHistoryOff(reason); });
    }
}

void AppDelegate::noticeHistoryOff(const QString& reason)
{
    if (m_historyOffNoticed) {
        return;
    }
    m_historyOffNoticed = true;
    const QString file = m_model && m_model->history ? m_model->history->path() : QString();
    Alert::showNotice(QStringLiteral("History is off: ") + reason + QStringLiteral("."),
                      QStringLiteral("Earlier versions of articles are not kept, and deleted articles "
                                     "and blogs cannot be kept in the trash, until the history file "
                                     "is repaired or moved away: ") +
                          file,
                      NoticeBar::Type::Warning);
}
