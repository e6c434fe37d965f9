#pragma once

#include <QString>

// The application's debug log: every line goes to the system log with the prefix "debug: "
// and is appended, with a UTC time stamp, to a file (normally /tmp/ScrivletDebug.txt).
namespace DebugLog {

// The file the lines are appended to. Defaults to /tmp/ScrivletDebug.txt, or to the path in
// the environment variable SCRIVLET_DEBUG_LOG when it is set (tests use it).
QString path();
void setPath(const QString& path);

// Formats one file line for the given message at the given instant.
QString fileLine(const QString& message, qint64 msecsSinceEpochUtc);

} // namespace DebugLog

// Writes one line. With `reset` the file is removed first (the start-up line only).
void debugLog(const QString& message, bool reset = false);
