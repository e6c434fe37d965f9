// Keeps Scrivlet to one running copy per data folder and brings its window back.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// Keeps Scrivlet to one running copy per store. The first copy listens on a local socket kept
// in the user's private runtime folder and named after its data folder; a later start with the
// same data folder finds it there, asks it to show its window and ends. Copies with other data
// folders never meet, and other users cannot reach or plant the socket.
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

    // The socket for the data folder in use; empty when the user has no private runtime
    // folder (the application then runs without the guard).
    static QString defaultServerName();
    static QString serverNameFor(const QString& dataFolder);
    // True when a running copy listens on the socket; it is only connected to, not asked for
    // anything (its window stays where it is).
    static bool isListening(const QString& serverName);

Q_SIGNALS:
    // Another start asked this copy to bring its window back.
    void activationRequested();

private:
    void acceptConnection();

    QString m_serverName;
    QLocalServer* m_server = nullptr;
};
