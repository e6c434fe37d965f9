// Keeps Scrivlet to one running copy per data folder and brings its window back.
#include "ui/SingleInstance.h"

#include "platform/Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace {
// The receiver looks for these bytes anywhere in what it reads, so the newline is part of the
// match.
const QByteArray showRequest = QByteArrayLiteral("show\n");
// This bounds each wait on a running copy: connecting and writing can each take up to this long
// before a start goes on.
constexpr int timeoutMs = 1000;
} // namespace

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent), m_serverName(std::move(serverName))
{}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName()
{
    return serverNameFor(Paths::appSupportFolder());
}

QString SingleInstance::serverNameFor(const QString& dataFolder)
{
    // An empty result means there is no private runtime folder, and callers then run without the
    // guard. For a data folder that does not exist yet, the canonical path is empty, so its
    // cleaned absolute path is used instead.
    const QString folder = Paths::privateRuntimeFolder();
    if (folder.isEmpty()) {
        return {};
    }
    // The same store reached through a link is the same store.
    const QFileInfo info(dataFolder);
    QString path = info.canonicalFilePath();
    if (path.isEmpty()) {
        path = QDir::cleanPath(info.absoluteFilePath());
    }
    // The name is the runtime folder plus scrivlet- and the first 16 hex digits of the SHA-256 of
    // the path in the file system's encoding. Equal paths always give equal names, and the length
    // stays fixed.
    const QByteArray key =
        QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Sha256).toHex().left(16);
    return folder + QStringLiteral("/scrivlet-") + QString::fromLatin1(key);
}

bool SingleInstance::activateRunningInstance()
{
    if (m_serverName.isEmpty()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    // Any copy that accepts the connection counts as running, so the result is true even if the
    // write does not finish within the timeout.
    socket.write(showRequest);
    socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::isListening(const QString& serverName)
{
    if (serverName.isEmpty()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen()
{
    if (m_serverName.isEmpty()) {
        return false;
    }
    m_server = new QLocalServer(this);
    // UserAccessOption limits the socket to the current user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    if (m_server->listen(m_serverName)) {
        return true;
    }
    // A copy that crashed leaves its socket file behind; nobody answered on it above.
    QLocalServer::removeServer(m_serverName);
    return m_server->listen(m_serverName);
}

void SingleInstance::acceptConnection()
{
    // Every pending connection is taken in one go. Each socket deletes itself on disconnect, and
    // one that sends the show request makes this copy emit activationRequested.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->readAll().contains(showRequest)) {
                Q_EMIT activationRequested();
            }
        });
    }
}
