// Keeps a command off a store that a window or another command is using.
#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// A command works on the store only while no window has it open: the window keeps its
// records in memory and would write its own view back over what the command changed. Two
// commands on one store take turns: the second waits for the first (cron and a user's
// script may meet). The window is found by its single-instance socket; the commands share a
// lock file beside that socket.
class StoreGuard final
{
public:
    enum class Outcome { Held, WindowOpen, Failed };

    // Main thread, before the store is opened. `dataFolder`: the store's folder.
    explicit StoreGuard(const QString& dataFolder);
    ~StoreGuard();
    StoreGuard(const StoreGuard&) = delete;
    StoreGuard& operator=(const StoreGuard&) = delete;

    // Takes the store for this command, waiting for another command if need be (said on
    // stderr). WindowOpen when a window has the store; Failed (with why()) when the lock
    // cannot be made.
    Outcome take();
    QString why() const { return m_why; }

    // The lock the commands on that data folder share; empty when the window runs unguarded.
    static QString commandLockPath(const QString& dataFolder);

private:
    QString m_serverName;
    QString m_lockPath;
    std::unique_ptr<QLockFile> m_lock;
    QString m_why;
};
