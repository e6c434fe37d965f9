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

} // namespace Paths
