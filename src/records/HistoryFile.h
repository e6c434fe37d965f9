// The history's database file: its connection, transactions, and history turning off.
#pragma once

#include "records/SqliteConnection.h"

#include <QMutex>
#include <QString>

#include <exception>
#include <functional>

struct sqlite3;

// The history's database file ("history.sqlite") and its one connection: opening it, its
// transactions, and turning history off when the file fails. Its mutex guards the connection
// and whatever the stores built on it remember of the file's content.
class HistoryFile final
{
    Q_DISABLE_COPY_MOVE(HistoryFile)

public:
    static constexpr const char* fileName = "history.sqlite";
    // How long an operation waits for another program that holds the file.
    static constexpr int busyTimeoutMs = 2000;

    // A write takes the file's write lock at once; a read (or work that writes only now and
    // then) leaves it to SQLite, so it goes on beside another program's write.
    enum class Access { Read, Write };

    // Opens (creating if need be) `folder`/history.sqlite; a file that cannot be opened turns
    // history off for the run and is left as it is.
    explicit HistoryFile(const QString& folder);

    QString path() const;
    QMutex& mutex() const { return m_mutex; }
    // With the mutex held.
    bool isOpen() const { return m_connection.isOpen(); }
    sqlite3* db() const { return m_connection.handle(); }

    // Why history is off, in plain words for the user; empty while it is on. Never waits.
    QString offReason() const;
    void setTurnedOffObserver(std::function<void(const QString& reason)> observer);

    // With the mutex held; throws StoreError (history off included).
    void transaction(const std::function<void()>& work, Access access = Access::Write);
    // The failure `e` just caught, in plain words.
    QString failureReason(const std::exception& e) const;
    // Logs a failure; a damaged or foreign file turns history off.
    void noteFailure(const QString& what, const std::exception& e);
    void turnOff(const QString& reason);

    // Grows whenever what a store remembers of the file's content may no longer hold (a
    // failure, history turned off, records erased).
    quint64 generation() const { return m_generation; }
    void forgetCaches() { ++m_generation; }

private:
    void open();
    // The connection's settings and tables; throws.
    bool prepare();
    void logOff(const QString& reason, const QString& detail);
    void openFailed(const QString& reason, const QString& detail);

    QString m_folder;
    SqliteConnection m_connection;
    mutable QMutex m_mutex;
    int m_lastErrorCode = 0;
    int m_lastSystemError = 0;
    quint64 m_generation = 0;

    // Short-lived state a caller may ask for while an operation waits on the file.
    mutable QMutex m_stateMutex;
    QString m_offReason;
    std::function<void(const QString&)> m_turnedOffObserver;
};

// Why the history cannot keep something, as the user is told.
namespace HistoryFailure {

extern const QString damaged;
extern const QString readOnly;
extern const QString diskFull;
extern const QString cannotWrite;
extern const QString inUse;
extern const QString folderInPlace;
extern const QString missing;

// A failure as SQLite reports it (result code, the system's errno, message) in plain words.
QString plainReason(int code, int systemError, const QString& message);
// What stands at the history's path when it is not a file any more; empty when it is one.
QString placeReason(const QString& file);
// The reasons that last until the user does something about the file.
bool turnsHistoryOff(const QString& reason);

} // namespace HistoryFailure
