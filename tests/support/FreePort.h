#pragma once

#include <QtGlobal>

// A TCP port on 127.0.0.1 that nothing listens on right now (0 when none could be found).
// Another program may take it before the caller binds it; callers retry.
quint16 freeLoopbackPort();

class QProcess;

// Waits until `server`, just started, accepts connections on 127.0.0.1:`port`: false when it
// ends first or ten seconds pass.
bool waitUntilListening(const QProcess& server, quint16 port);
