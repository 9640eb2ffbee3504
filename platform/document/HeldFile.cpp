#include "platform/document/HeldFile.h"

#include "platform/core/RegularFile.h"
#include "platform/document/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<qint64> s_entriesExamined{0};

bool isNfsStandIn(const QString &name)
{
    return name.startsWith(QLatin1String(".nfs"));
}

// The highest folder above folder (folder included) on the same file system as file: where
// that file system's own trash is.
QString topOfSameFileSystem(const QString &folder, const FileFacts &file)
{
    QString top = folder;
    while (top != QLatin1String("/")) {
        const QString parent = QFileInfo(top).absolutePath();
        const auto facts = FileFacts::at(parent);
        if (!facts || !facts->isOnSameFileSystem(file))
            break;
        top = parent;
    }
    return top;
}

// Whether file is on the file system of the home folder or of "/": one no user takes out,
// where holding a file keeps nothing busy that anyone would unmount.
bool isOnSystemDisk(const FileFacts &file)
{
    for (const QString &folder : {QDir::homePath(), QStringLiteral("/")}) {
        if (const auto facts = FileFacts::at(folder); facts && facts->isOnSameFileSystem(file))
            return true;
    }
    return false;
}

// Opens what path leads to, reading nothing: O_PATH needs no permission on the file itself.
int openPath(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
}

// Opens a name a search found, never through a link put there since.
int openFound(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

const QString CheckLinks = QStringLiteral("checkLinks");

} // namespace

HeldFile::~HeldFile()
{
    release();
}

qint64 HeldFile::entriesExamined()
{
    return s_entriesExamined.load();
}

std::optional<FileFacts> HeldFile::hold(const QString &path)
{
    return holdWritten(path.isEmpty() ? -1 : openPath(path), path);
}

std::optional<FileFacts> HeldFile::holdWritten(int fd, const QString &path)
{
    release();
    m_path = path;
    const auto facts = FileFacts::ofDescriptor(fd);
    if (path.isEmpty() || !facts || !facts->isRegular()) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    adopt(fd, *facts, path);
    return facts;
}

bool HeldFile::follow(const QString &found)
{
    if (found.isEmpty())
        return false;
    if (m_fd >= 0) {
        // Held open, the very file: kept, whatever is put at its new name meanwhile.
        m_path = m_target = found;
        m_throughLink = false;
        m_searched.reset();
        return true;
    }
    const int fd = openFound(found);
    const auto facts = FileFacts::ofDescriptor(fd);
    if (!facts || !isOwnFacts(facts, fd)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_path = found;
    adopt(fd, *facts, found);
    return true;
}

bool HeldFile::isUnchangedAt(const QString &path, const FileFacts &seen) const
{
    const int fd = openPath(path);
    const auto facts = FileFacts::ofDescriptor(fd);
    const bool same = isOwnFacts(facts, fd) && facts->size == seen.size
                      && facts->modifiedNanoseconds() == seen.modifiedNanoseconds();
    if (fd >= 0)
        ::close(fd);
    return same;
}

std::optional<HeldFile::Recorded> HeldFile::recorded() const
{
    if (!m_lastSeen || m_handle.isEmpty())
        return std::nullopt;
    Recorded file{*m_lastSeen, m_handle};
    // Held open, the file as it is now: another program may have written it in place.
    if (const auto now = FileFacts::ofDescriptor(m_fd); now && now->isSameObject(*m_lastSeen))
        file.facts = *now;
    if (file.facts.links == 0 && m_fd >= 0)
        return std::nullopt; // deleted: nothing finds it again
    return file;
}

void HeldFile::holdRecorded(const QString &path, const Recorded &file)
{
    release();
    m_path = path;
    if (path.isEmpty() || file.handle.isEmpty() || !file.facts.isRegular())
        return;
    m_target = QFileInfo(path).absoluteDir().canonicalPath();
    m_target = m_target.isEmpty() ? QFileInfo(path).absoluteFilePath() : m_target + QLatin1Char('/') + QFileInfo(path).fileName();
    m_lastSeen = file.facts;
    m_handle = file.handle;
    m_onSystemDisk = isOnSystemDisk(file.facts);
}

// The file open as fd, at path, is the document's from now on: what it is and its handle are
// taken from the descriptor, never later from a name.
void HeldFile::adopt(int fd, const FileFacts &facts, const QString &path)
{
    m_target = QFileInfo(path).canonicalFilePath();
    m_throughLink = entryType(path) == EntryType::Link;
    m_lastSeen = facts;
    m_handle = FileFacts::handleOf(fd);
    m_onSystemDisk = isOnSystemDisk(facts);
    m_searched.reset();
    m_seenDeleted = false;
    if (m_fd >= 0 && m_fd != fd)
        ::close(m_fd);
    m_fd = -1;
    if (m_keepOpen || m_onSystemDisk) {
        m_fd = fd;
        watchLinks();
    } else {
        ::close(fd);
    }
}

void HeldFile::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
    m_target.clear();
    m_lastSeen.reset();
    m_handle.clear();
    m_onSystemDisk = false;
    m_throughLink = false;
    m_searched.reset();
    m_seenDeleted = false;
}

void HeldFile::keepOpen(bool open)
{
    const bool was = m_keepOpen;
    m_keepOpen = open;
    // Tried once as it is asked for, not at every edit: a file that cannot be found is
    // searched for when it is needed.
    if (!open && !m_onSystemDisk)
        closeKeepingLastSeen();
    else if (open && !was && m_fd < 0 && !m_path.isEmpty())
        this->open();
}

// Opens the file where it is now: at the path, or where the search finds it.
void HeldFile::open()
{
    // Asked at a key: a file not at its path is taken where it was last found, never searched
    // for then (the autosave looks).
    const Whereabouts where = locate(m_path, false);
    const QString at = where.place == Place::AtPath ? m_path : where.path;
    if (at.isEmpty())
        return;
    const int fd = where.place == Place::AtPath ? openPath(at) : openFound(at);
    const auto facts = FileFacts::ofDescriptor(fd);
    bool taken = false;
    if (facts && facts->isRegular()) {
        if (where.place != Place::AtPath) {
            // Found by the search: the very file proven, and nothing put in its place since.
            taken = isOwnFacts(facts, fd);
            if (taken) {
                m_fd = fd;
                m_searched.reset();
                watchLinks();
            }
        } else if (!isOtherFile(facts, fd)) {
            // Whatever the path holds is the document's file, unless it is proven another.
            adopt(fd, *facts, m_path);
            return;
        }
    }
    if (!taken && fd >= 0)
        ::close(fd);
}

// Lets the descriptor go, keeping what it knew: the file as it is now (another program may
// have written it in place) and where it is.
void HeldFile::closeKeepingLastSeen()
{
    if (m_fd < 0)
        return;
    bool deleted = false;
    if (const auto facts = FileFacts::ofDescriptor(m_fd); facts && facts->links > 0) {
        m_lastSeen = facts;
        if (const QString now = pathOfOpenFile(&deleted); !now.isEmpty())
            m_target = now;
    }
    letGo();
}

void HeldFile::letGo()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_searched.reset();
}

// Looks at the held file again in a while, unless a look waits already. A look that finds
// nothing held does nothing; it goes with this (its lifetime), never by the run loop, which a
// document may outlive at the end of the process.
void HeldFile::watchLinks()
{
    RunLoop &loop = RunLoop::current();
    const MessageTarget target(this, m_lifetime);
    if (m_fd >= 0 && !loop.hasPending(target, CheckLinks))
        loop.perform(target, CheckLinks, {}, LinkCheckSeconds, [this] { checkLinks(); });
}

void HeldFile::checkLinks()
{
    if (m_fd < 0)
        return;
    // Nothing but this descriptor keeps a file with no name left: it goes (a file gone from a
    // network file system's server answers no more, and is gone as well).
    if (const auto facts = FileFacts::ofDescriptor(m_fd); !facts || facts->links == 0) {
        letGo();
        m_seenDeleted = true;
        return;
    }
    watchLinks();
}

bool HeldFile::isOwnFacts(const std::optional<FileFacts> &facts, int fd) const
{
    if (!facts || !facts->isRegular() || !m_lastSeen)
        return false;
    // Held open, the file cannot be deleted and its inode given to another.
    if (m_fd >= 0) {
        const auto held = FileFacts::ofDescriptor(m_fd);
        return held && held->isSameObject(*facts);
    }
    if (facts->owner != m_lastSeen->owner || !facts->isSameObject(*m_lastSeen) || m_handle.isEmpty())
        return false;
    return FileFacts::handleOf(fd) == m_handle;
}

bool HeldFile::isOwnFile(int fd) const
{
    return isOwnFacts(FileFacts::ofDescriptor(fd), fd);
}

bool HeldFile::isOwnFile(const QString &path) const
{
    const int fd = openPath(path);
    if (fd < 0)
        return false;
    const bool own = isOwnFile(fd);
    ::close(fd);
    return own;
}

bool HeldFile::isOtherFile(const std::optional<FileFacts> &facts, int fd) const
{
    if (!m_lastSeen || !facts || !facts->isRegular() || isOwnFacts(facts, fd))
        return false;
    // Another owner's; or a file at the held file's inode with a handle of its own.
    return facts->owner != m_lastSeen->owner
           || (facts->isSameObject(*m_lastSeen) && !m_handle.isEmpty() && !FileFacts::handleOf(fd).isEmpty());
}

bool HeldFile::isOtherFile(int fd) const
{
    return isOtherFile(FileFacts::ofDescriptor(fd), fd);
}

bool HeldFile::isOtherFileAt(const QString &path) const
{
    if (!m_lastSeen || path.isEmpty())
        return false;
    const int fd = openPath(path);
    const bool other = isOtherFile(FileFacts::ofDescriptor(fd), fd);
    if (fd >= 0)
        ::close(fd);
    return other;
}

// The name the open file has now, when one leads to it. *deleted tells a file with no name
// left, or only an NFS client's stand-in for a file deleted while open.
QString HeldFile::pathOfOpenFile(bool *deleted) const
{
    *deleted = false;
    // A file gone from a network file system's server answers no more (ESTALE): deleted too.
    const auto held = FileFacts::ofDescriptor(m_fd);
    if (!held || held->links == 0) {
        *deleted = m_fd >= 0;
        return {};
    }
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
        || !FileFacts::of(found).isSameObject(*held))
        return {};
    if (isNfsStandIn(QFileInfo(now).fileName())) {
        *deleted = true;
        return {};
    }
    return now;
}

// The folders searched: the one the file was last known in, then the trash of its file
// system and the user's.
QStringList HeldFile::searchedFolders() const
{
    const QString folder = QFileInfo(m_target).absolutePath();
    const auto folderFacts = FileFacts::at(folder);
    const bool folderThere = folderFacts && folderFacts->isOnSameFileSystem(*m_lastSeen);
    return QStringList{folder} + trashFoldersFor(folderThere ? topOfSameFileSystem(folder, *m_lastSeen) : QStringLiteral("/"));
}

// The same folder (or none) as it was: its time changes with what is moved in or out.
bool HeldFile::FolderState::operator==(const FolderState &other) const
{
    if (path != other.path || facts.has_value() != other.facts.has_value())
        return false;
    return !facts
           || (facts->isSameObject(*other.facts) && facts->modifiedNanoseconds() == other.facts->modifiedNanoseconds());
}

// Whether the last search's answer holds still: no searched folder changed since it began.
// A folder whose time is not a whole second before the search began may have changed during
// it: file times are not finer than the clock's tick everywhere, nor than two seconds on some
// drives.
bool HeldFile::isStillFound(const Searched &searched, const QList<FolderState> &folders) const
{
    if (searched.folders != folders)
        return false;
    for (const FolderState &folder : folders)
        if (folder.facts && folder.facts->modifiedSeconds + 1 >= searched.startedSeconds)
            return false;
    if (searched.found.isEmpty())
        return true;
    // Proven again as the search proved it: a file put at that name since is another.
    const int fd = openFound(searched.found);
    const bool own = fd >= 0 && isOwnFile(fd);
    if (fd >= 0)
        ::close(fd);
    return own;
}

// Where the file is now, searched for in the folders it may have been moved to by a rename
// there. An answer found (or not) stays while those folders stay as they were, so that a file
// gone costs one search and not one at each key and autosave.
QString HeldFile::search(bool mayReadFolders)
{
    if (!m_lastSeen || m_target.isEmpty())
        return {};
    const QStringList folders = searchedFolders();
    QList<FolderState> states;
    for (const QString &folder : folders)
        states << FolderState{folder, FileFacts::at(folder)};
    if (m_searched && isStillFound(*m_searched, states))
        return m_searched->found;
    if (!mayReadFolders)
        return {};
    // The clock file times are taken from.
    struct timespec started = {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &started);
    QString found;
    for (const QString &folder : folders) {
        found = searchFolder(folder);
        if (!found.isEmpty())
            break;
    }
    m_searched = Searched{states, qint64(started.tv_sec), found};
    return found;
}

QString HeldFile::searchFolder(const QString &folder) const
{
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (canonicalFolder.isEmpty())
        return {};
    const int dirFd = ::open(QFile::encodeName(canonicalFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return {};
    // A rename never leaves its file system: another cannot hold it.
    if (const auto facts = FileFacts::ofDescriptor(dirFd); !facts || !facts->isOnSameFileSystem(*m_lastSeen)) {
        ::close(dirFd);
        return {};
    }
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return {};
    }
    const auto held = FileFacts::ofDescriptor(m_fd);
    QString found;
    qint64 examined = 0;
    while (const struct dirent *entry = ::readdir(dir)) {
        ++examined;
        const auto facts = FileFacts::atEntry(dirFd, entry->d_name, FileFacts::Links::DontFollow);
        // Held, the very file; else one like it first (cheap), then proven by its handle.
        if (!facts || !facts->isRegular() || !(held ? facts->isSameObject(*held) : facts->isSameFileMoved(*m_lastSeen)))
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (isNfsStandIn(name))
            continue;
        const int fd = ::openat(dirFd, entry->d_name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        const bool own = fd >= 0 && isOwnFile(fd);
        if (fd >= 0)
            ::close(fd);
        if (own) {
            found = canonicalFolder + QLatin1Char('/') + name;
            break;
        }
    }
    s_entriesExamined += examined;
    ::closedir(dir);
    return found;
}

HeldFile::Whereabouts HeldFile::whereabouts(const QString &path)
{
    return locate(path, true);
}

HeldFile::Whereabouts HeldFile::locate(const QString &path, bool mayReadFolders)
{
    // A link the document was opened through that now leads nowhere holds nothing either:
    // its file was renamed, moved or deleted behind it, and a write through it would fork.
    struct stat target = {};
    const EntryType type = entryType(path);
    const bool leadsNowhere = type == EntryType::Link && m_throughLink
                              && ::stat(QFile::encodeName(path).constData(), &target) != 0
                              && (errno == ENOENT || errno == ENOTDIR);
    bool deleted = false;
    QString now = m_fd >= 0 ? pathOfOpenFile(&deleted) : QString();
    // Nothing keeps a deleted file's space taken but this descriptor.
    if (deleted)
        letGo();
    // Or it was let go already, found with no name left by the look at its links.
    deleted = std::exchange(m_seenDeleted, false) || deleted;
    if (type != EntryType::Absent && !leadsNowhere) {
        // Replaced at its path: the file there now is held in its stead.
        if (deleted && (m_keepOpen || m_onSystemDisk))
            open();
        return {Place::AtPath, path}; // something is there, or no telling: the path stays the document's
    }
    if (deleted)
        return {Place::Gone, {}};
    // Held, with no name that leads to it: a hard link to it may be where a search looks.
    if (now.isEmpty())
        now = search(mayReadFolders);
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

} // namespace platform
