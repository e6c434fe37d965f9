#pragma once

#include <QList>
#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

// Every message and every yes/no question of the application: a modal alert of the critical
// style with the buttons "Ok" and "Cancel". Alerts run on the main thread.
namespace Alert {

// A notice: returns when the user has pressed either button.
void showAlert(const QString& message, const QString& informative = QString());
// A question: true for "Ok", false for "Cancel".
bool confirm(const QString& message, const QString& informative = QString());
// The error report: writes the message to the debug log and shows it. From any thread; a
// caller off the main thread waits until the alert has been dismissed.
void showError(const QString& message);

// The window alerts are attached to while it is visible (the main window).
void setParentWindow(QWidget* window);

// The alert box as shown, for callers that want to look at it before it runs.
QMessageBox* makeBox(const QString& message, const QString& informative);

// The alert running at the moment, or null.
QMessageBox* openBox();

// Lets tests take the user's part. While an answerer is installed, no box is shown: every
// alert is recorded and the answerer (run on the main thread) gives the answer, true for "Ok".
struct Shown
{
    QString message;
    QString informative;
};
using Answerer = std::function<bool(const Shown&)>;
void setAnswerer(Answerer answerer);
// The alerts recorded since the answerer was installed (or since the last clear).
QList<Shown> recorded();
void clearRecorded();

} // namespace Alert
