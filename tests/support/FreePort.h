#pragma once

#include <QtGlobal>

// A TCP port on 127.0.0.1 that nothing listens on right now (0 when none could be found).
// Another program may take it before the caller binds it; callers retry.
quint16 freeLoopbackPort();
