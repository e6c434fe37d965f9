#pragma once

#include <QString>

namespace Paths {

// The per-user application-support folder of Scrivlet ($XDG_DATA_HOME/Scrivlet, normally
// ~/.local/share/Scrivlet). Not created here.
QString appSupportFolder();

// The user's Desktop folder, or the home folder when there is none.
QString desktopFolder();

// Replaces a leading "~" (alone or followed by "/") with the user's home folder.
QString expandTilde(const QString& path);

// A folder only this user can enter, for sockets and other things that must not be shared:
// $XDG_RUNTIME_DIR when it is a real folder owned by the user with no access for others,
// otherwise "scrivlet-run" in the user's cache folder, created with mode 0700 and checked the
// same way. Empty when neither can be had.
QString privateRuntimeFolder();

} // namespace Paths
