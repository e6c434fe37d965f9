// Says once a run, in a notice, that history is off: at the start or when it turns off later.
#pragma once

#include <QObject>
#include <QString>

class Model;

// Watches the model's history store. The store may turn off on any thread; the notice is
// always shown on the main thread, and only the first reason of the run is shown.
class HistoryOffNotice final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryOffNotice)

public:
    // `model` outlives the notice.
    explicit HistoryOffNotice(Model& model, QObject* parent = nullptr);

    // Starts watching; a history already off is noticed once the launch is over.
    void watch();

private:
    void show(const QString& reason);

    Model& m_model;
    bool m_shown = false;
};
