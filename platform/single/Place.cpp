#include "platform/single/Place.h"

#include "platform/core/FileFacts.h"
#include "platform/core/RegularFile.h"
#include "platform/single/Protocol.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::single {

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

namespace {

// Why a folder is not this user's own, that no one else may write into (strict: nor enter);
// empty when it is.
QString notOwnBecause(const struct stat &status, bool strict)
{
    if (status.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user");
    if ((status.st_mode & (strict ? 077 : 022)) != 0)
        return QStringLiteral("other users may change it");
    return {};
}

// A folder of this user, not a link, that no one else may write into (strict: nor enter).
bool isOwnFolder(const QString &folder, bool strict, QString *why)
{
    struct stat status;
    const EntryType type = entryType(folder, &status);
    if (type == EntryType::Absent || type == EntryType::Unseen) {
        *why = errorText(errno);
        return false;
    }
    QString problem;
    if (type == EntryType::Link)
        problem = QStringLiteral("it is a link");
    else if (type != EntryType::Folder)
        problem = QStringLiteral("it is not a folder");
    else
        problem = notOwnBecause(status, strict);
    if (problem.isEmpty())
        return true;
    *why = problem;
    return false;
}

// A folder no other user may change: this user's or the system's, and no one else may write
// into it, or only to entries of their own (the sticky bit).
bool isSafeOnTheWay(const struct stat &status)
{
    return (status.st_uid == ::geteuid() || status.st_uid == 0)
           && ((status.st_mode & 022) == 0 || (status.st_mode & S_ISVTX) != 0);
}

// The folder, reached one name at a time without following a link from a folder known to
// be the user's (the home, when the folder is in it: the system's links above it are its
// own) or else from the root, each missing folder made mode 0700: its descriptor, or -1 (why
// says why) when another user may change a folder on the way or it is not this user's own,
// closed to everyone else.
int reachOwnFolder(const QString &folder, QString *why)
{
    const QString home = QDir::cleanPath(QDir::homePath());
    const bool inHome = QDir::isAbsolutePath(home) && home != QLatin1String("/")
                        && folder.startsWith(home + QLatin1Char('/'));
    const QString start = inHome ? home : QStringLiteral("/");
    int fd = ::open(QFile::encodeName(start).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        *why = QStringLiteral("%1 cannot be opened: %2").arg(start, errorText(errno));
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    if (!isSafeOnTheWay(status) || (inHome && status.st_uid != ::geteuid())) {
        *why = QStringLiteral("another user may change %1").arg(start);
        ::close(fd);
        return -1;
    }
    QString reached = inHome ? home : QString();
    const QStringList names = folder.mid(start.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &name : names) {
        reached += QLatin1Char('/') + name;
        const QByteArray entry = QFile::encodeName(name);
        int next = ::openat(fd, entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && (::mkdirat(fd, entry.constData(), 0700) == 0 || errno == EEXIST))
            next = ::openat(fd, entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(fd);
        fd = next;
        if (fd < 0) {
            const EntryType type = entryType(reached, &status);
            if (type == EntryType::Link)
                *why = QStringLiteral("%1 is a link").arg(reached);
            else if (type != EntryType::Folder && type != EntryType::Absent)
                *why = QStringLiteral("%1 is not a folder").arg(reached);
            else
                *why = QStringLiteral("%1 cannot be made: %2").arg(reached, errorText(error));
            return -1;
        }
        if (::fstat(fd, &status) != 0 || !isSafeOnTheWay(status)) {
            *why = QStringLiteral("another user may change %1").arg(reached);
            ::close(fd);
            return -1;
        }
    }
    const QString problem = notOwnBecause(status, true);
    if (problem.isEmpty())
        return fd;
    *why = problem;
    ::close(fd);
    return -1;
}

} // namespace

int openFolder(const QString &folder, QString *why)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = QStringLiteral("%1 cannot be opened: %2").arg(folder, errorText(errno));
        return -1;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || status.st_uid != ::geteuid() || (status.st_mode & 022) != 0) {
        ::close(fd);
        *why = QStringLiteral("%1 is not a folder of this user alone").arg(folder);
        return -1;
    }
    return fd;
}

namespace {

// The socket's address: its path, or the same place reached through the folder's
// descriptor when the path is too long for a socket address.
bool socketAddress(int folderFd, const QString &folder, sockaddr_un *address)
{
    QByteArray path = QFile::encodeName(folder) + '/' + SocketName;
    if (size_t(path.size()) >= sizeof address->sun_path)
        path = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(folderFd) + '/' + SocketName;
    if (size_t(path.size()) >= sizeof address->sun_path)
        return false;
    *address = {};
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.constData(), size_t(path.size()));
    return true;
}

// What is at the socket's name, never followed.
bool socketStatus(int folderFd, struct stat *status)
{
    return ::fstatat(folderFd, SocketName, status, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

bool folderAtSocket(int folderFd)
{
    return entryTypeAt(folderFd, SocketName) == EntryType::Folder;
}

QString folderProblem(const QString &socketPath)
{
    return QStringLiteral("%1 is a folder, where the socket belongs: remove it").arg(socketPath);
}

bool namesSocket(int folderFd, const FileFacts &bound)
{
    const std::optional<FileFacts> named = FileFacts::atEntry(folderFd, SocketName, FileFacts::Links::DontFollow);
    return named && S_ISSOCK(named->mode) && named->isSameObject(bound);
}

int openLock(int folderFd, const QString &lockPath, QString *why)
{
    bool refused = false;
    const int lock = openRegularEntry(folderFd, LockName, O_RDWR | O_CREAT, EntryOwner::Self, nullptr, &refused);
    if (lock < 0 && !refused)
        *why = QStringLiteral("%1 cannot be opened: %2").arg(lockPath, errorText(errno));
    else if (lock < 0)
        *why = QStringLiteral("%1 is not a file of this user").arg(lockPath);
    return lock;
}

int listenAt(int folderFd, const QString &folder, QString *why, FileFacts *bound)
{
    const QString path = folder + QLatin1Char('/') + QLatin1String(SocketName);
    if (::unlinkat(folderFd, SocketName, 0) != 0 && errno != ENOENT) {
        *why = errno == EISDIR ? folderProblem(path)
                               : QStringLiteral("%1 cannot be replaced: %2").arg(path, errorText(errno));
        return -1;
    }
    sockaddr_un address;
    if (!socketAddress(folderFd, folder, &address)) {
        *why = QStringLiteral("the path %1 is too long for a socket").arg(path);
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *why = QStringLiteral("no socket: %1").arg(errorText(errno));
        return -1;
    }
    // The socket file takes this mode: only this user may connect, whatever the folder allows.
    ::fchmod(fd, 0600);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        *why = QStringLiteral("cannot listen at %1: %2").arg(path, errorText(errno));
        ::close(fd);
        return -1;
    }
    struct stat status;
    const bool closed = socketStatus(folderFd, &status) && S_ISSOCK(status.st_mode) && status.st_uid == ::geteuid()
                        && (status.st_mode & 077) == 0;
    if (!closed || ::listen(fd, 64) != 0) {
        *why = closed ? QStringLiteral("cannot listen at %1: %2").arg(path, errorText(errno))
                      : QStringLiteral("%1 would be open to other users").arg(path);
        ::close(fd);
        ::unlinkat(folderFd, SocketName, 0);
        return -1;
    }
    *bound = FileFacts::of(status);
    return fd;
}

int connectTo(int folderFd, const QString &folder, bool *foreign, bool *busy)
{
    struct stat status;
    sockaddr_un address;
    if (!socketStatus(folderFd, &status) || !S_ISSOCK(status.st_mode) || status.st_uid != ::geteuid()
        || !socketAddress(folderFd, folder, &address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // A local socket connects at once or not at all (EAGAIN: its queue is full; try again).
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (busy)
            *busy = errno == EAGAIN;
        ::close(fd);
        return -1;
    }
    const std::optional<uid_t> peer = peerUserId(fd);
    if (!peer || *peer != ownUid()) {
        *foreign = true;
        ::close(fd);
        return -1;
    }
    return fd;
}

Place placeFor(const QString &runtimeFolder, const QString &userRuntimeFolder, const QString &hostFolder,
               const QString &furtherFolder)
{
    Place place;
    place.furtherAsked = furtherFolder;
    place.runtimeAsked = runtimeFolder;
    place.userRuntimeAsked = userRuntimeFolder;
    place.hostAsked = hostFolder;
    // Named after the folder asked for, not the one found: a runtime folder removed or renamed
    // while Lovo runs leaves later launches with the same name.
    const QString named = QDir::cleanPath(runtimeFolder.isEmpty() ? hostFolder : runtimeFolder);
    place.abstractName = QByteArrayLiteral("org.lovo.Lovo.") + QByteArray::number(quint64(::geteuid())) + '.'
                         + QCryptographicHash::hash(QFile::encodeName(named), QCryptographicHash::Sha256).toHex().left(24);
    QString why;
    if (!runtimeFolder.isEmpty() && QDir::isAbsolutePath(runtimeFolder) && isOwnFolder(runtimeFolder, false, &why)) {
        place.folder = QDir::cleanPath(runtimeFolder);
    } else if (!userRuntimeFolder.isEmpty() && QDir::isAbsolutePath(userRuntimeFolder)
               && isOwnFolder(userRuntimeFolder, true, &why)) {
        place.folder = QDir::cleanPath(userRuntimeFolder);
    } else {
        const QString folder = QDir::cleanPath(hostFolder);
        if (hostFolder.isEmpty() || !QDir::isAbsolutePath(folder)) {
            place.problem = QStringLiteral("there is no folder for it (no runtime folder, no home)");
            return place;
        }
        const int reached = reachOwnFolder(folder, &why);
        if (reached < 0) {
            place.problem = QStringLiteral("%1 is not used: %2").arg(folder, why);
            return place;
        }
        ::close(reached);
        place.folder = folder;
    }
    place.socketPath = place.folder + QLatin1Char('/') + QLatin1String(SocketName);
    place.lockPath = place.folder + QLatin1Char('/') + QLatin1String(LockName);
    return place;
}

Place defaultPlace()
{
    // The host's name as a file name: what else a name may hold becomes '_'.
    QString host = QSysInfo::machineHostName();
    for (QChar &c : host)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('.'))
            c = QLatin1Char('_');
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    // The user's cache folder, as the desktop's base folders name it, and the default one.
    const QString home = QDir::homePath();
    const QString homeCache = QDir::isAbsolutePath(home) ? home + QStringLiteral("/.cache") : QString();
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(cache))
        cache = homeCache;
    const QString further = homeCache.isEmpty() || QDir::cleanPath(cache) == QDir::cleanPath(homeCache)
                                ? QString()
                                : homeCache + QStringLiteral("/Lovo/runtime-") + host;
    return placeFor(qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/run/user/%1").arg(::geteuid()),
                    cache.isEmpty() ? QString() : cache + QStringLiteral("/Lovo/runtime-") + host, further);
}

Place furtherPlace(const Place &place)
{
    Place further = placeFor(place.runtimeAsked, place.userRuntimeAsked, place.furtherAsked);
    further.abstractName = place.abstractName;
    return further;
}

} // namespace platform::single
