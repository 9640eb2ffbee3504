/*
 * Decides whether a path lies in a desktop trash folder, and lists the trash folders a file on a
 * given mount may be moved to. Both functions find the home trash through XDG_DATA_HOME, falling
 * back to ~/.local/share. Both build each mount's two candidate folders from the user's numeric
 * uid. isInTrash matches canonical paths, so links and relative names are resolved before any
 * comparison.
 */
#include "platform/document/Trash.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <unistd.h>

namespace platform {

namespace {

QString homeTrashFiles()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    // canonicalFilePath gives an empty string when the folder does not exist, so a missing home
    // trash comes back empty; both callers check for that.
    return QFileInfo(dataHome + QStringLiteral("/Trash/files")).canonicalFilePath();
}

// The trash folders at the top of a mount, below its top.
QStringList mountTrashes()
{
    const QString uid = QString::number(::getuid());
    return {QStringLiteral("/.Trash/") + uid + QStringLiteral("/files"), QStringLiteral("/.Trash-") + uid + QStringLiteral("/files")};
}

} // namespace

bool isInTrash(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    // The home trash, then the trash folders at the top of any mount.
    const QString homeTrash = homeTrashFiles();
    // The trailing slash keeps a sibling such as ".../Trash/files2", and the trash folder itself,
    // from counting as inside it.
    if (!homeTrash.isEmpty() && canonical.startsWith(homeTrash + QLatin1Char('/')))
        return true;
    for (const QString &marker : mountTrashes())
        if (canonical.contains(marker + QLatin1Char('/')))
            return true;
    return false;
}

QStringList trashFoldersFor(const QString &mountTop)
{
    QStringList folders;
    if (const QString home = homeTrashFiles(); !home.isEmpty())
        folders << home;
    // For the root mount the top becomes empty, so candidates read "/.Trash/1000/files" and not
    // "//.Trash/1000/files".
    const QString top = mountTop == QLatin1String("/") ? QString() : mountTop;
    for (const QString &trash : mountTrashes())
        if (QFileInfo(top + trash).isDir())
            folders << top + trash;
    return folders;
}

} // namespace platform
