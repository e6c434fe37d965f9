// Tells once when a window has put its first frame on the screen.
#pragma once

#include <QObject>

class QWidget;

// Watches a window for its first paint and tells, on the next turn of the event loop (once
// the painted frame has gone to the screen), that the window has been seen. With
// SCRIVLET_REPORT_FIRST_PAINT set, it also says so on stderr, for start-up measurements.
class FirstFrameWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FirstFrameWatcher)

public:
    // Watches `window` and lives as long as it does, or until it has told.
    explicit FirstFrameWatcher(QWidget* window);

Q_SIGNALS:
    void shown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_painted = false;
};
