// Says once a run, in a notice, that history is off: at the start or when it turns off later.
#include "ui/HistoryOffNotice.h"

#include "model/Model.h"
#include "platform/MainThread.h"
#include "records/HistoryStore.h"
#include "ui/Alert.h"

#include <QPointer>
#include <QTimer>

HistoryOffNotice::HistoryOffNotice(Model& model, QObject* parent) : QObject(parent), m_model(model)
{
}

void HistoryOffNotice::watch()
{
    HistoryStore* history = m_model.history.get();
    if (!history) {
        return;
    }
    const QPointer<HistoryOffNotice> self(this);
    history->setTurnedOffObserver([self](const QString& reason) {
        MainThread::post([self, reason] {
            if (self) {
                self->show(reason);
            }
        });
    });
    const QString reason = history->offReason();
    if (!reason.isEmpty()) {
        // Once the launch is over, beside the window rather than before it.
        QTimer::singleShot(0, this, [this, reason] { show(reason); });
    }
}

void HistoryOffNotice::show(const QString& reason)
{
    if (m_shown) {
        return;
    }
    m_shown = true;
    const QString file = m_model.history ? m_model.history->path() : QString();
    Alert::showNotice(QStringLiteral("History is off: ") + reason + QStringLiteral("."),
                      QStringLiteral("Earlier versions of articles are not kept, and deleted articles "
                                     "and blogs cannot be kept in the trash, until the history file "
                                     "is repaired or moved away: ") +
                          file,
                      NoticeBar::Type::Warning);
}
