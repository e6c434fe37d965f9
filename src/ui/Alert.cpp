#include "ui/Alert.h"

#include "platform/DebugLog.h"
#include "platform/MainThread.h"

#include <QApplication>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QPushButton>

namespace Alert {
namespace {

QPointer<QWidget> g_parent;
QPointer<QMessageBox> g_open;
Answerer g_answerer;
QList<Shown> g_recorded;
QMutex g_recordMutex;

bool run(const QString& message, const QString& informative)
{
    if (g_answerer) {
        const Shown shown{message, informative};
        {
            QMutexLocker lock(&g_recordMutex);
            g_recorded.append(shown);
        }
        return g_answerer(shown);
    }
    QMessageBox* box = makeBox(message, informative);
    // An error from a background task may arrive while another alert is open.
    const QPointer<QMessageBox> previous = g_open;
    g_open = box;
    box->exec();
    const bool ok = box->clickedButton() == box->defaultButton();
    g_open = previous;
    delete box;
    return ok;
}

} // namespace

QMessageBox* makeBox(const QString& message, const QString& informative)
{
    QWidget* parent = (g_parent && g_parent->isVisible()) ? g_parent.data() : nullptr;
    auto* box = new QMessageBox(parent);
    box->setIcon(QMessageBox::Critical);
    box->setWindowTitle(QStringLiteral("Scrivlet"));
    box->setText(message);
    box->setInformativeText(informative);
    // "Ok" first, then "Cancel"; closing the box by Escape counts as "Cancel".
    QPushButton* ok = box->addButton(QStringLiteral("Ok"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(cancel);
    return box;
}

void showAlert(const QString& message, const QString& informative)
{
    MainThread::runAndWait([&] { run(message, informative); });
}

bool confirm(const QString& message, const QString& informative)
{
    bool ok = false;
    MainThread::runAndWait([&] { ok = run(message, informative); });
    return ok;
}

void showError(const QString& message)
{
    MainThread::runAndWait([&] {
        debugLog(message);
        run(message, QString());
    });
}

void setParentWindow(QWidget* window)
{
    g_parent = window;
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
