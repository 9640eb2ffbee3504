#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Whether path lies in one of the desktop's trash folders: the user's own
// ($XDG_DATA_HOME/Trash/files), or one at the top of a mount (.Trash/UID/files,
// .Trash-UID/files).
bool isInTrash(const QString &path);

// The trash folders a file on the mount whose top is mountTop may be moved to: the user's
// own, then the mount's (those that exist).
QStringList trashFoldersFor(const QString &mountTop);

} // namespace platform
