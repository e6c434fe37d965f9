#pragma once

#include <QString>

struct sqlite3;

// The first generation kept its data in "scrivlet.sqlite". Nothing is read out of it: it is
// kept as "scrivlet.sqlite.backup" and removed, once.

// Opens the old file at `legacyPath` and upgrades it; an old file that does not open as a
// database, and a symbolic link under the old name, are logged and left alone.
void checkLegacyDatabase(const QString& legacyPath);

// Backs up and removes the old file at `oldPath`, which `connection` has open; closes the
// connection. A database in WAL mode is checkpointed first, so that the backup holds every row
// and no -wal or -shm file is left under the old name. Never fails to its caller.
void upgradeLegacyDatabase(sqlite3* connection, const QString& oldPath);
