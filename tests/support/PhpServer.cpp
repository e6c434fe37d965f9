#include "support/PhpServer.h"

#include "support/FreePort.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

PhpServer::PhpServer(const QString& documentRoot)
{
    // Another program may take the port between the probe and php's bind; try a few.
    for (int attempt = 0; attempt < 5 && !start(documentRoot); ++attempt) {
    }
}

PhpServer::~PhpServer()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
}

bool PhpServer::start(const QString& documentRoot)
{
    m_port = freeLoopbackPort();
    if (m_port == 0) {
        return false;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(QStringLiteral("php"),
                     {QStringLiteral("-S"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                      QStringLiteral("-t"), documentRoot});
    if (!m_process->waitForStarted(10000)) {
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        if (m_process->state() == QProcess::NotRunning) {
            return false;
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(200)) {
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

bool PhpServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QString PhpServer::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString PhpServer::output() const
{
    return m_process ? QString::fromUtf8(m_process->readAll()) : QString();
}

PhpServer::Reply PhpServer::get(const QByteArray& target) const
{
    Reply reply;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    if (!socket.waitForConnected(5000)) {
        return reply;
    }
    socket.write("GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + QByteArray::number(m_port) +
                 "\r\nConnection: close\r\n\r\n");
    socket.waitForBytesWritten(5000);
    QByteArray raw;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(200)) {
            raw += socket.readAll();
        } else if (socket.state() != QAbstractSocket::ConnectedState) {
            raw += socket.readAll();
            break;
        }
    }
    const int split = raw.indexOf("\r\n\r\n");
    if (split < 0) {
        return reply;
    }
    const QList<QByteArray> lines = raw.left(split).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    reply.status = statusLine.value(1).toInt();
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0) {
            reply.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                 lines[i].mid(colon + 1).trimmed());
        }
    }
    reply.body = raw.mid(split + 4);
    return reply;
}
