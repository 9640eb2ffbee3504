#include "platform/single/Place.h"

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

// A folder of this user, not a link, that no one else may write into (strict: nor enter).
bool isOwnFolder(const QString &folder, bool strict, QString *why)
{
    struct stat status;
    const EntryType type = entryType(folder, &status);
    if (type == EntryType::Absent || type == EntryType::Unseen) {
        *why = errorText(errno);
        return false;
    }
    if (type == EntryType::Link)
        *why = QStringLiteral("it is a link");
    else if (type != EntryType::Folder)
        *why = QStringLiteral("it is not a folder");
    else if (status.st_uid != ::geteuid())
        *why = QStringLiteral("it belongs to another user");
    else if ((status.st_mode & (strict ? 077 : 022)) != 0)
        *why = QStringLiteral("other users may change it");
    else
        return true;
    return false;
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

bool namesSocket(int folderFd, dev_t device, ino_t inode)
{
    struct stat status;
    return socketStatus(folderFd, &status) && S_ISSOCK(status.st_mode) && status.st_dev == device
           && status.st_ino == inode;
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

int listenAt(int folderFd, const QString &folder, QString *why, struct stat *bound)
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
    *bound = status;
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

namespace {

// The abstract name's address; false when it is empty or too long.
bool abstractAddress(const QByteArray &name, sockaddr_un *address, socklen_t *length)
{
    *address = {};
    address->sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) + 1 > sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path + 1, name.constData(), size_t(name.size()));
    *length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
    return true;
}

} // namespace

AtName atAbstractName(const QByteArray &name, int *fd)
{
    sockaddr_un address;
    socklen_t length = 0;
    if (!abstractAddress(name, &address, &length))
        return AtName::Unusable;
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0)
        return errno == EMFILE || errno == ENFILE ? AtName::Busy : AtName::Unusable;
    if (::bind(socket, reinterpret_cast<const sockaddr *>(&address), length) == 0) {
        if (::listen(socket, 64) != 0) {
            ::close(socket);
            return AtName::Unusable;
        }
        *fd = socket;
        return AtName::Bound;
    }
    if (errno != EADDRINUSE) {
        ::close(socket);
        return AtName::Unusable;
    }
    if (::connect(socket, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        const int error = errno;
        ::close(socket);
        return error == EAGAIN ? AtName::Busy : error == ECONNREFUSED ? AtName::Refused : AtName::Unusable;
    }
    const std::optional<uid_t> peer = peerUserId(socket);
    if (!peer || *peer != ownUid()) {
        ::close(socket);
        return AtName::Unusable;
    }
    *fd = socket;
    return AtName::Reached;
}

Place placeFor(const QString &runtimeFolder, const QString &userRuntimeFolder, const QString &hostFolder)
{
    Place place;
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
        QDir().mkpath(QFileInfo(folder).path());
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
            place.problem = QStringLiteral("%1 cannot be made: %2").arg(folder, errorText(errno));
            return place;
        }
        if (!isOwnFolder(folder, true, &why)) {
            place.problem = QStringLiteral("%1 is not used: %2").arg(folder, why);
            return place;
        }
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
    // The user's cache folder, as the desktop's base folders name it.
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return placeFor(qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/run/user/%1").arg(::geteuid()),
                    cache.isEmpty() ? QString() : cache + QStringLiteral("/Lovo/runtime-") + host);
}

} // namespace platform::single
