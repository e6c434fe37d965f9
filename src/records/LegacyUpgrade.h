#pragma once

#include <QString>

struct sqlite3;

// The first generation kept its data in "scrivlet.sqlite". Nothing is read out of it: it is
// kept as "scrivlet.sqlite.backup" and removed, once.

// Opens the old file at `legacyPath` and upgrades it; an old file that does not open as a
// database is logged and left alone.
void checkLegacyDatabase(const QString& legacyPath);

// Backs up and removes the file that `connection` has open. Never fails to its caller.
void upgradeLegacyDatabase(sqlite3* connection);
