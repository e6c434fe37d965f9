/*
 * Helpers for test servers on loopback. One asks the system for a port that is free at the moment.
 * The other polls a freshly started process's port until it accepts connections, the process ends,
 * or ten seconds pass.
 */
#include "support/FreePort.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port. The probe closes when the function returns, so
    // the port is free again for the caller to bind.
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    return probe.serverPort();
}

bool waitUntilListening(const QProcess& server, quint16 port)
{
    QElapsedTimer clock;
    clock.start();
    // Each round waits up to 200 ms to connect and then 50 ms more. The loop stops early once the
    // process is no longer running.
    while (clock.elapsed() < 10000 && server.state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200)) {
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}
