// The store's guard for commands: refused while a window is open on it, one command at a time.
#include "app/StoreGuard.h"

#include "app/ConsoleWindow.h"
#include "ui/SingleInstance.h"

StoreGuard::StoreGuard(const QString& dataFolder)
    : m_serverName(SingleInstance::serverNameFor(dataFolder)),
      m_lockPath(commandLockPath(dataFolder))
{}

StoreGuard::~StoreGuard() = default;

QString StoreGuard::commandLockPath(const QString& dataFolder)
{
    const QString serverName = SingleInstance::serverNameFor(dataFolder);
    return serverName.isEmpty() ? QString() : serverName + QStringLiteral(".command");
}

StoreGuard::Outcome StoreGuard::take()
{
    if (m_serverName.isEmpty()) {
        // No private runtime folder: the window runs without its guard, and so do commands.
        return Outcome::Held;
    }
    if (SingleInstance::isListening(m_serverName)) {
        return Outcome::WindowOpen;
    }
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // A command that died leaves its lock behind; its process is gone, so the lock is stale.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() != QLockFile::LockFailedError) {
            m_why = QStringLiteral("cannot make the lock file ") + m_lockPath;
            return Outcome::Failed;
        }
        printProblem(
            QStringLiteral("waiting for another scrivlet command on this data folder to finish…"));
        if (!m_lock->lock()) {
            m_why = QStringLiteral("cannot take the lock file ") + m_lockPath;
            return Outcome::Failed;
        }
    }
    // A window that started while this command waited.
    if (SingleInstance::isListening(m_serverName)) {
        m_lock->unlock();
        return Outcome::WindowOpen;
    }
    return Outcome::Held;
}
