// Every message and question of the application: notices, questions and errors, each its own look.
#include "ui/Alert.h"

#include "platform/DebugLog.h"
#include "platform/MainThread.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>

#include <optional>

namespace Alert {
namespace {

QPointer<QWidget> g_parent;
QPointer<QMessageBox> g_open;
QPointer<NoticeBar> g_noticeBar;
Answerer g_answerer;
QList<Shown> g_recorded;
QMutex g_recordMutex;

QWidget* visibleParent()
{
    return (g_parent && g_parent->isVisible()) ? g_parent.data() : nullptr;
}

// With an answerer installed, records the alert and gives the answerer's reply.
std::optional<bool> answered(const Shown& shown)
{
    if (!g_answerer) {
        return std::nullopt;
    }
    {
        QMutexLocker lock(&g_recordMutex);
        g_recorded.append(shown);
    }
    return g_answerer(shown);
}

bool run(Kind kind, const QString& message, const QString& informative)
{
    if (const std::optional<bool> answer = answered(Shown{message, informative, kind, true})) {
        return *answer;
    }
    QMessageBox* box = makeBox(kind, message, informative);
    // An error from a background task may arrive while another alert is open.
    const QPointer<QMessageBox> previous = g_open;
    g_open = box;
    const QPointer<QWidget> focus = QApplication::focusWidget();
    box->exec();
    const bool ok = box->clickedButton() == box->defaultButton();
    g_open = previous;
    delete box;
    // The keyboard goes back to where it was, its window active again: once the box is gone
    // the window manager may otherwise leave no window active.
    if (focus && focus->isVisible()) {
        focus->activateWindow();
        focus->setFocus(Qt::OtherFocusReason);
    }
    return ok;
}

void showInStatusBar(const QString& message, const QString& informative)
{
    auto* window = qobject_cast<QMainWindow*>(g_parent.data());
    if (!window) {
        return;
    }
    window->statusBar()->showMessage(
        informative.isEmpty() ? message : message + QStringLiteral(": ") + informative);
}

} // namespace

QMessageBox* makeBox(Kind kind, const QString& message, const QString& informative)
{
    auto* box = new QMessageBox(visibleParent());
    box->setWindowTitle(QStringLiteral("Scrivlet"));
    box->setText(message);
    box->setInformativeText(informative);
    QPushButton* ok = box->addButton(QStringLiteral("Ok"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    switch (kind) {
    case Kind::Notice:
        box->setIcon(QMessageBox::Information);
        box->setEscapeButton(ok);
        break;
    case Kind::Error:
        box->setIcon(QMessageBox::Critical);
        box->setEscapeButton(ok);
        break;
    case Kind::Question: {
        // "Ok" first, then "Cancel"; closing the box by Escape counts as "Cancel".
        box->setIcon(QMessageBox::Question);
        QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box->setEscapeButton(cancel);
        break;
    }
    }
    box->setAccessibleName(message);
    return box;
}

void showAlert(const QString& message, const QString& informative)
{
    MainThread::runAndWait([&] { run(Kind::Notice, message, informative); });
}

void showNotice(const QString& message, const QString& informative, NoticeBar::Type type)
{
    MainThread::runAndWait([&] {
        showInStatusBar(message, informative);
        // Recorded for tests like every alert; a notice waits for no answer.
        const bool scripted =
            answered(Shown{message, informative, Kind::Notice, false}).has_value();
        if (g_noticeBar) {
            g_noticeBar->showMessage(type, message, informative);
        } else if (!scripted) {
            run(Kind::Notice, message, informative);
        }
    });
}

bool confirm(const QString& message, const QString& informative)
{
    bool ok = false;
    MainThread::runAndWait([&] { ok = run(Kind::Question, message, informative); });
    return ok;
}

void showError(const QString& message)
{
    MainThread::runAndWait([&] {
        debugLog(message);
        run(Kind::Error, message, QString());
    });
}

void showFailure(const QString& message, const QString& informative)
{
    MainThread::runAndWait([&] { run(Kind::Error, message, informative); });
}

void setParentWindow(QWidget* window)
{
    g_parent = window;
}

void setNoticeBar(NoticeBar* bar)
{
    g_noticeBar = bar;
}

QMessageBox* openBox()
{
    return g_open.data();
}

void setAnswerer(Answerer answerer)
{
    g_answerer = std::move(answerer);
    clearRecorded();
}

QList<Shown> recorded()
{
    QMutexLocker lock(&g_recordMutex);
    return g_recorded;
}

void clearRecorded()
{
    QMutexLocker lock(&g_recordMutex);
    g_recorded.clear();
}

} // namespace Alert
