#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// Keeps Scrivlet to one running copy per user. The first copy listens on a local socket; a
// later start finds it there, asks it to show its window and ends.
class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(QString serverName = defaultServerName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when another copy answered and was asked to show its window.
    bool activateRunningInstance();
    // Starts listening for later starts. False when the socket could not be set up (the
    // application then runs without the guard).
    bool listen();

    static QString defaultServerName();

Q_SIGNALS:
    // Another start asked this copy to bring its window back.
    void activationRequested();

private:
    void acceptConnection();

    QString m_serverName;
    QLocalServer* m_server = nullptr;
};
