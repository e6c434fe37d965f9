#include "records/LegacyUpgrade.h"

#include "platform/DebugLog.h"

#include <QFile>

#include <sqlite3.h>

void checkLegacyDatabase(const QString& legacyPath)
{
    sqlite3* old = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(legacyPath).constData(), &old, SQLITE_OPEN_READWRITE,
                             nullptr);
    // SQLite opens lazily: only a first read tells whether the file is a database at all.
    if (rc == SQLITE_OK) {
        rc = sqlite3_exec(old, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(old);
        debugLog(QStringLiteral("error with db upgrade"));
        return;
    }
    upgradeLegacyDatabase(old);
    sqlite3_close_v2(old);
}

void upgradeLegacyDatabase(sqlite3* connection)
{
    const QString oldPath = QFile::decodeName(sqlite3_db_filename(connection, "main"));
    const QString backupPath = oldPath + QStringLiteral(".backup");
    debugLog(QStringLiteral("upgrading db"));

    QFile old(oldPath);
    QString failure;
    if (QFile::exists(backupPath)) {
        failure = QStringLiteral("a file already exists at ") + backupPath;
    } else if (!old.copy(backupPath)) {
        failure = old.errorString();
    } else if (!old.remove()) {
        failure = old.errorString();
    }
    if (failure.isEmpty()) {
        debugLog(QStringLiteral("deleted old db: ") + oldPath);
    } else {
        debugLog(QStringLiteral("error backing up and removing old db ") + oldPath +
                 QStringLiteral(": ") + failure);
    }
}
