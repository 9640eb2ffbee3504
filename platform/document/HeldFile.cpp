#include "platform/document/HeldFile.h"

#include "platform/core/RegularFile.h"
#include "platform/document/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

bool isNfsStandIn(const QString &name)
{
    return name.startsWith(QLatin1String(".nfs"));
}

// The top of the mount folder lies on: the highest folder above it on the same device.
QString mountTopOf(const QString &folder, dev_t device)
{
    QString top = folder;
    while (top != QLatin1String("/")) {
        const QString parent = QFileInfo(top).absolutePath();
        struct stat status = {};
        if (::stat(QFile::encodeName(parent).constData(), &status) != 0 || status.st_dev != device)
            break;
        top = parent;
    }
    return top;
}

} // namespace

HeldFile::~HeldFile()
{
    release();
}

// A regular file that is the one held, after any rename, and not another given its inode.
bool HeldFile::isHeldFile(const std::optional<FileFacts> &found) const
{
    return m_stamp && found && found->isRegular() && found->isSameFileMoved(*m_stamp);
}

void HeldFile::hold(const QString &path)
{
    release();
    m_path = path;
    if (path.isEmpty())
        return;
    const auto facts = FileFacts::at(path);
    if (!facts || !facts->isRegular())
        return;
    m_stamp = facts;
    m_target = QFileInfo(path).canonicalFilePath();
    m_throughLink = entryType(path) == EntryType::Link;
    if (m_keepOpen)
        open();
}

void HeldFile::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
    m_target.clear();
    m_stamp.reset();
    m_throughLink = false;
}

void HeldFile::keepOpen(bool open)
{
    const bool was = m_keepOpen;
    m_keepOpen = open;
    // Tried once as it is asked for, not at every edit: a file that cannot be found is
    // searched for when it is needed.
    if (!open)
        closeKeepingStamp();
    else if (!was && m_fd < 0 && !m_path.isEmpty())
        this->open();
}

// Opens the file where it is now: at the path, or where the search finds it.
void HeldFile::open()
{
    const Whereabouts where = whereabouts(m_path);
    const QString at = where.place == Place::AtPath ? m_path : where.path;
    if (at.isEmpty())
        return;
    // O_PATH reads nothing and needs no permission on the file itself.
    const int fd = ::open(QFile::encodeName(at).constData(), O_PATH | O_CLOEXEC);
    const auto facts = FileFacts::ofDescriptor(fd);
    if (!facts || !facts->isRegular() || (where.place != Place::AtPath && !isHeldFile(facts))) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    m_fd = fd;
    if (where.place == Place::AtPath) {
        // Whatever the path holds is the document's file.
        m_stamp = facts;
        m_target = QFileInfo(m_path).canonicalFilePath();
        m_throughLink = entryType(m_path) == EntryType::Link;
    }
}

// Lets the descriptor go, keeping what it knew: the file as it is now (another program may
// have written it in place) and where it is.
void HeldFile::closeKeepingStamp()
{
    if (m_fd < 0)
        return;
    if (const auto facts = FileFacts::ofDescriptor(m_fd); facts && facts->links > 0) {
        m_stamp = facts;
        if (const QString now = pathOfOpenFile(); !now.isEmpty())
            m_target = now;
    }
    ::close(m_fd);
    m_fd = -1;
}

// The name the open file has now, when one leads to it.
QString HeldFile::pathOfOpenFile() const
{
    const auto held = FileFacts::ofDescriptor(m_fd);
    if (!held || held->links == 0)
        return {};
    char name[PATH_MAX + 1];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(m_fd);
    const ssize_t length = ::readlink(link.constData(), name, PATH_MAX);
    if (length <= 0)
        return {};
    const QString now = QFile::decodeName(QByteArray(name, length));
    // Only a name that leads to the very file counts (a name the kernel marks deleted, or one
    // outside what this process sees, does not), and never an NFS client's hidden stand-in.
    struct stat found = {};
    if (!now.startsWith(QLatin1Char('/')) || entryType(now, &found) != EntryType::Regular
        || !FileFacts::of(found).isSameObject(*held) || isNfsStandIn(QFileInfo(now).fileName()))
        return {};
    return now;
}

// Where the file is now, searched for by its whole stamp in the folder it was last known
// in and in the trash of its mount and the user's.
QString HeldFile::search() const
{
    if (!m_stamp || m_target.isEmpty())
        return {};
    const QString folder = QFileInfo(m_target).absolutePath();
    QStringList folders{folder};
    struct stat folderStatus = {};
    const bool folderThere = ::stat(QFile::encodeName(folder).constData(), &folderStatus) == 0
                             && folderStatus.st_dev == m_stamp->device;
    folders += trashFoldersFor(folderThere ? mountTopOf(folder, m_stamp->device) : QStringLiteral("/"));
    for (const QString &candidate : folders) {
        const QString canonicalFolder = QFileInfo(candidate).canonicalFilePath();
        if (canonicalFolder.isEmpty())
            continue;
        const int dirFd = ::open(QFile::encodeName(canonicalFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0)
            continue;
        struct stat status = {};
        // A rename never leaves its file system: another device cannot hold it.
        if (::fstat(dirFd, &status) != 0 || status.st_dev != m_stamp->device) {
            ::close(dirFd);
            continue;
        }
        DIR *dir = ::fdopendir(dirFd);
        if (!dir) {
            ::close(dirFd);
            continue;
        }
        QString found;
        while (const struct dirent *entry = ::readdir(dir)) {
            if (isHeldFile(FileFacts::atEntry(dirFd, entry->d_name, FileFacts::Links::DontFollow))) {
                const QString name = QFile::decodeName(entry->d_name);
                if (!isNfsStandIn(name)) {
                    found = canonicalFolder + QLatin1Char('/') + name;
                    break;
                }
            }
        }
        ::closedir(dir);
        if (!found.isEmpty())
            return found;
    }
    return {};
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
    const QString now = m_fd >= 0 ? pathOfOpenFile() : search();
    if (now.isEmpty())
        return {Place::Gone, {}};
    // Renamed to its backup name, a program saving by rename is about to write the new file
    // at the path: the path stays the document's. Behind a link that program writes the file
    // the link leads to, so the backup is named for that file.
    const QFileInfo named(m_target.isEmpty() ? path : m_target);
    if (now == named.absoluteDir().canonicalPath() + QLatin1Char('/') + named.fileName() + QLatin1Char('~'))
        return {Place::AtPath, path};
    return {isInTrash(now) ? Place::InTrash : Place::Moved, now};
}

bool HeldFile::isHeldAt(const QString &path) const
{
    const auto found = FileFacts::at(path, FileFacts::Links::Follow);
    if (!found || !found->isRegular())
        return false;
    // Held open, the inode cannot be given to another file.
    if (m_fd >= 0) {
        const auto open = FileFacts::ofDescriptor(m_fd);
        return open && open->links > 0 && open->isSameObject(*found);
    }
    return isHeldFile(found);
}

} // namespace platform
