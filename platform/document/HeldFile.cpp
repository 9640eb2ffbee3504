#include "platform/document/HeldFile.h"

#include "platform/core/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool isInTrash(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    // The home trash, then the trash folders at the top of any mount.
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    const QString homeTrash = QFileInfo(dataHome + QStringLiteral("/Trash/files")).canonicalFilePath();
    if (!homeTrash.isEmpty() && canonical.startsWith(homeTrash + QLatin1Char('/')))
        return true;
    const QString uid = QString::number(::getuid());
    for (const QString &marker :
         {QStringLiteral("/.Trash/") + uid + QStringLiteral("/files/"), QStringLiteral("/.Trash-") + uid + QStringLiteral("/files/")})
        if (canonical.contains(marker))
            return true;
    return false;
}

HeldFile::~HeldFile()
{
    release();
}

void HeldFile::hold(const QString &path)
{
    release();
    if (path.isEmpty())
        return;
    // O_PATH reads nothing and needs no permission on the file itself.
    m_fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
    m_throughLink = m_fd >= 0 && entryType(path) == EntryType::Link;
}

void HeldFile::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_throughLink = false;
}

HeldFile::Whereabouts HeldFile::whereabouts(const QString &path) const
{
    // A link the document was opened through that now leads nowhere holds nothing either:
    // its file was renamed, moved or deleted behind it, and a write through it would fork.
    struct stat target = {};
    const EntryType type = entryType(path);
    const bool leadsNowhere = type == EntryType::Link && m_throughLink
                              && ::stat(QFile::encodeName(path).constData(), &target) != 0
                              && (errno == ENOENT || errno == ENOTDIR);
    if (type != EntryType::Absent && !leadsNowhere)
        return {Place::AtPath, path}; // something is there, or no telling: the path stays the document's
    struct stat held = {};
    if (m_fd < 0 || ::fstat(m_fd, &held) != 0 || held.st_nlink == 0)
        return {Place::Gone, {}};
    char name[PATH_MAX + 1];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(m_fd);
    const ssize_t length = ::readlink(link.constData(), name, PATH_MAX);
    if (length <= 0)
        return {Place::Gone, {}};
    const QString now = QFile::decodeName(QByteArray(name, length));
    // Only a name that leads to the very file counts (a name the kernel marks deleted, or one
    // outside what this process sees, does not), and never an NFS client's hidden stand-in.
    struct stat found = {};
    if (!now.startsWith(QLatin1Char('/')) || entryType(now, &found) != EntryType::Regular
        || found.st_dev != held.st_dev || found.st_ino != held.st_ino
        || QFileInfo(now).fileName().startsWith(QLatin1String(".nfs")))
        return {Place::Gone, {}};
    // Renamed to its backup name, a program saving by rename is about to write the new file
    // at the path: the path stays the document's.
    const QFileInfo named(path);
    if (now == named.absoluteDir().canonicalPath() + QLatin1Char('/') + named.fileName() + QLatin1Char('~'))
        return {Place::AtPath, path};
    return {isInTrash(now) ? Place::InTrash : Place::Moved, now};
}

} // namespace platform
