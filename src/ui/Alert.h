// Every message and question of the application: notices, questions and errors, each its own look.
#pragma once

#include "ui/NoticeBar.h"

#include <QList>
#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

// Every message and every question of the application. Three kinds, each with its own look:
// a notice (information icon, one "Ok"), a question ("Ok" then "Cancel") and an error
// (critical icon, one "Ok"). Alerts run on the main thread; every call may come from any
// thread and then waits for the main thread.
namespace Alert {

enum class Kind { Notice, Question, Error };

// A modal notice: returns when the user has pressed "Ok".
void showAlert(const QString& message, const QString& informative = QString());
// A notice that does not interrupt: shown in the main window's notice bar, the keyboard stays
// where the user is typing. The message also goes into the main window's status bar.
// Returns at once.
void showNotice(const QString& message, const QString& informative = QString(),
                NoticeBar::Type type = NoticeBar::Type::Success);
// A question: true for "Ok", false for "Cancel" (or Escape).
bool confirm(const QString& message, const QString& informative = QString());
// The error report: writes the message to the debug log and shows it as a modal error. A
// caller off the main thread waits until the alert has been dismissed.
void showError(const QString& message);
// A modal error that is not written to the debug log.
void showFailure(const QString& message, const QString& informative = QString());

// The window alerts are attached to while it is visible (the main window).
void setParentWindow(QWidget* window);
// Where notices appear (the main window's bar).
void setNoticeBar(NoticeBar* bar);

// The alert box as shown, for callers that want to look at it before it runs.
QMessageBox* makeBox(Kind kind, const QString& message, const QString& informative);

// The modal alert running at the moment, or null.
QMessageBox* openBox();

// Lets tests take the user's part. While an answerer is installed, no box is shown: every
// alert is recorded and the answerer (run on the main thread) gives the answer, true for "Ok".
struct Shown
{
    QString message;
    QString informative;
    Kind kind = Kind::Notice;
    bool modal = true;
};
using Answerer = std::function<bool(const Shown&)>;
void setAnswerer(Answerer answerer);
// The alerts recorded since the answerer was installed (or since the last clear).
QList<Shown> recorded();
void clearRecorded();

} // namespace Alert
