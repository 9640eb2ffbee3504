#include "platform/single/SingleInstance.h"

#include "platform/core/RegularFile.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::single {

namespace {

constexpr char Magic[4] = {'L', 'O', 'V', 'O'};
constexpr char RequestKind = 'O';
constexpr char AnswerKind = 'A';
constexpr char TakenKind = 'T';
constexpr char SocketName[] = "org.lovo.Lovo.socket";
constexpr char LockName[] = "org.lovo.Lovo.lock";
// Times a launch hears "quitting" (or nothing) from a running program before it gives up.
constexpr int MaxExchanges = 8;
constexpr auto RetryPause = std::chrono::milliseconds(20);
// How often a launch that waits looks whether the running program is stopped.
constexpr int StateCheckMilliseconds = 100;
// Times a launch finds the abstract name bound but not listening (a launch between the
// two) before it takes it for another's and leaves it.
constexpr int MaxAbstractRefusals = 50;

std::optional<uid_t> s_ownUidForTesting;

uid_t ownUid()
{
    return s_ownUidForTesting.value_or(::geteuid());
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void appendUint32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

quint32 uint32At(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

QByteArray message(char kind, quint8 version, const QByteArray &body)
{
    QByteArray out;
    out.reserve(HeaderBytes + body.size());
    out.append(Magic, 4);
    out.append(char(version));
    out.append(kind);
    appendUint32(out, quint32(body.size()));
    out.append(body);
    return out;
}

// The first message of bytes: its kind and version, and its body once it has all come.
// A header that is not one (another magic, a version this program does not speak) is
// refused as soon as its first bytes differ, a body over maxBody as soon as its length
// has come. Bytes after the message are left to the caller (*length: the message's size).
Parse firstMessage(const QByteArray &bytes, quint32 maxBody, char *kind, quint8 *version, QByteArray *body,
                   qsizetype *length)
{
    if (std::memcmp(bytes.constData(), Magic, size_t(std::min<qsizetype>(bytes.size(), 4))) != 0)
        return Parse::Malformed;
    if (bytes.size() > 4 && (quint8(bytes.at(4)) < 1 || quint8(bytes.at(4)) > ProtocolVersion))
        return Parse::Malformed;
    if (bytes.size() < HeaderBytes)
        return Parse::Incomplete;
    const quint64 size = uint32At(bytes, 6);
    if (size > maxBody)
        return Parse::Malformed;
    if (quint64(bytes.size()) < HeaderBytes + size)
        return Parse::Incomplete;
    *version = quint8(bytes.at(4));
    *kind = bytes.at(5);
    *body = bytes.mid(HeaderBytes, qsizetype(size));
    *length = HeaderBytes + qsizetype(size);
    return Parse::Complete;
}

// The body of a whole message of this kind, and nothing after it.
Parse bodyOf(const QByteArray &bytes, char kind, quint32 maxBody, QByteArray *body, quint8 *version)
{
    if (bytes.size() > 5 && bytes.at(5) != kind)
        return Parse::Malformed;
    char read = 0;
    qsizetype length = 0;
    const Parse parse = firstMessage(bytes, maxBody, &read, version, body, &length);
    if (parse == Parse::Complete && length != bytes.size())
        return Parse::Malformed;
    return parse;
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

// The folder, opened once: everything done in it goes through this descriptor, so the
// folder checked is the folder used.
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

// A folder at the socket's name, which is not removed: someone made it.
bool folderAtSocket(int folderFd)
{
    return entryTypeAt(folderFd, SocketName) == EntryType::Folder;
}

QString folderProblem(const QString &socketPath)
{
    return QStringLiteral("%1 is a folder, where the socket belongs: remove it").arg(socketPath);
}

// Whether the socket's name still names the socket file bound as device and inode.
bool namesSocket(int folderFd, dev_t device, ino_t inode)
{
    struct stat status;
    return socketStatus(folderFd, &status) && S_ISSOCK(status.st_mode) && status.st_dev == device
           && status.st_ino == inode;
}

// The lock file, made when missing; -1 (why says so) when it cannot be opened or is not
// a file of this user. Never followed, never blocking.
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

// Listens in the folder, replacing by name whatever a program that ended left there (not
// a folder). bound: the socket file made.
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

// A connection to the socket in the folder when one of this user listens there; -1
// otherwise (busy: one listens there, its queue full). Only a socket is connected to,
// never what a link names.
int connectTo(int folderFd, const QString &folder, bool *foreign, bool *busy = nullptr)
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

// What a launch met at the abstract name.
enum class AtName {
    Bound, // this launch holds it, listening
    Reached, // a program of this user holds it: connected
    Busy, // held and not taking connections yet (or no descriptor now): try again
    Refused, // held, not listening: a launch between binding and listening, or another's
    Unusable, // another user's, or it cannot be bound: the folder decides
};

// Binds the name and listens, or connects to whoever holds it. Whom a connection reaches
// is known before anything is sent: only a process of this user is talked to.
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

// What a later launch heard from the running program.
struct Heard {
    enum class What { Answer, Ended, Malformed, Stopped, Silent };
    What what = What::Ended;
    Reply answer;
    bool taken = false;
    bool sentWhole = false;
};

// Sends the request and reads what comes back until the answer. Silence until firstWord
// before "taken" (from a program of version 1, before its answer), or for
// silenceMilliseconds after a "taken" of version 3 (which comes again while the program
// works), ends the wait; a stopped program ends it at once. After a "taken" of version 2
// the answer may wait for the user as long as it takes.
Heard exchange(int fd, const QByteArray &request, std::optional<pid_t> peer, QDeadlineTimer firstWord,
               int silenceMilliseconds)
{
    using What = Heard::What;
    Heard heard;
    QDeadlineTimer silence = firstWord;
    bool repeats = false;
    QByteArray received;
    qsizetype sent = 0;
    bool sending = true;
    auto ended = [&heard](What what) {
        heard.what = what;
        return heard;
    };
    for (;;) {
        if (sending && sent < request.size()) {
            const ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
            if (n > 0)
                sent += n;
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                sending = false; // it closed its end: what it said before is still to be read
            heard.sentWhole = sent == request.size();
        }
        const bool wantsToSend = sending && sent < request.size();
        const bool bounded = !heard.taken || repeats;
        const int wait = bounded ? int(std::min<qint64>(StateCheckMilliseconds, silence.remainingTime()))
                                 : StateCheckMilliseconds;
        pollfd ready = {fd, short(POLLIN | (wantsToSend ? POLLOUT : 0)), 0};
        const int polled = ::poll(&ready, 1, wait);
        if (polled < 0 && errno != EINTR)
            return ended(What::Ended);
        if (polled > 0 && (ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
                return ended(What::Ended);
            if (n > 0)
                received.append(buffer, n);
            for (;;) {
                Reply reply;
                qsizetype length = 0;
                const Parse parse = parseReply(received, &reply, &length);
                if (parse == Parse::Malformed)
                    return ended(What::Malformed);
                if (parse == Parse::Incomplete)
                    break;
                received.remove(0, length);
                if (!reply.taken) {
                    heard.answer = reply;
                    return ended(What::Answer);
                }
                heard.taken = true;
                if (reply.version >= 3) {
                    repeats = true;
                    silence = QDeadlineTimer(std::max(0, silenceMilliseconds));
                }
            }
            continue;
        }
        if (polled > 0 && wantsToSend)
            continue; // room to send more
        if (peer && isStopped(*peer))
            return ended(What::Stopped);
        if ((!heard.taken || repeats) && silence.hasExpired())
            return ended(What::Silent);
    }
}

} // namespace

// ---- Place --------------------------------------------------------------------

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

// ---- Messages -----------------------------------------------------------------

QByteArray encodeRequest(const QStringList &absolutePaths, quint8 version)
{
    if (quint64(absolutePaths.size()) > MaxPaths || version < 1 || version > ProtocolVersion)
        return {};
    QByteArray body;
    appendUint32(body, quint32(absolutePaths.size()));
    for (const QString &path : absolutePaths) {
        const QByteArray bytes = QFile::encodeName(path);
        if (!bytes.startsWith('/') || quint64(bytes.size()) > MaxPathBytes || bytes.contains('\0'))
            return {};
        appendUint32(body, quint32(bytes.size()));
        body.append(bytes);
        if (quint64(body.size()) > MaxRequestBodyBytes)
            return {};
    }
    return message(RequestKind, version, body);
}

QByteArray encodeAnswer(Outcome outcome, const QString &display, quint8 version)
{
    QByteArray name = display.toUtf8();
    if (quint64(name.size()) > MaxDisplayBytes)
        name.truncate(MaxDisplayBytes);
    QByteArray body;
    body.append(char(outcome));
    appendUint32(body, quint32(name.size()));
    body.append(name);
    return message(AnswerKind, version, body);
}

QByteArray encodeTaken(quint8 version)
{
    return message(TakenKind, std::clamp<quint8>(version, 2, ProtocolVersion), {});
}

Parse parseRequest(const QByteArray &bytes, QStringList *paths, quint8 *version)
{
    QByteArray body;
    quint8 readVersion = 0;
    const Parse parse = bodyOf(bytes, RequestKind, MaxRequestBodyBytes, &body, &readVersion);
    if (parse != Parse::Complete)
        return parse;
    if (body.size() < 4)
        return Parse::Malformed;
    const quint32 count = uint32At(body, 0);
    if (count > MaxPaths)
        return Parse::Malformed;
    QStringList read;
    read.reserve(count);
    qsizetype at = 4;
    for (quint32 i = 0; i < count; ++i) {
        if (body.size() - at < 4)
            return Parse::Malformed;
        const quint32 length = uint32At(body, at);
        at += 4;
        if (length == 0 || length > MaxPathBytes || quint64(body.size() - at) < length)
            return Parse::Malformed;
        const QByteArray path = body.mid(at, length);
        at += length;
        if (!path.startsWith('/') || path.contains('\0'))
            return Parse::Malformed;
        read << QFile::decodeName(path);
    }
    if (at != body.size())
        return Parse::Malformed;
    *paths = read;
    if (version)
        *version = readVersion;
    return Parse::Complete;
}

namespace {

constexpr quint32 MaxAnswerBodyBytes = 1 + 4 + MaxDisplayBytes;

// An answer's body: the outcome, then the display's length and its bytes.
bool readAnswerBody(const QByteArray &body, Outcome *outcome, QString *display)
{
    if (body.size() < 5 || quint8(body.at(0)) > quint8(Outcome::Refused) || uint32At(body, 1) != quint64(body.size() - 5))
        return false;
    *outcome = Outcome(quint8(body.at(0)));
    *display = QString::fromUtf8(body.mid(5));
    return true;
}

} // namespace

Parse parseReply(const QByteArray &bytes, Reply *reply, qsizetype *length)
{
    if (bytes.size() > 5 && bytes.at(5) != AnswerKind && !(bytes.at(5) == TakenKind && quint8(bytes.at(4)) >= 2))
        return Parse::Malformed;
    char kind = 0;
    quint8 version = 0;
    QByteArray body;
    const Parse parse = firstMessage(bytes, MaxAnswerBodyBytes, &kind, &version, &body, length);
    if (parse != Parse::Complete)
        return parse;
    Reply read;
    read.version = version;
    read.taken = kind == TakenKind;
    if (read.taken ? !body.isEmpty() : !readAnswerBody(body, &read.outcome, &read.display))
        return Parse::Malformed;
    *reply = read;
    return Parse::Complete;
}

namespace {

std::optional<ucred> peerCredentials(int socket)
{
    ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return std::nullopt;
    return credentials;
}

} // namespace

std::optional<uid_t> peerUserId(int socket)
{
    const std::optional<ucred> credentials = peerCredentials(socket);
    return credentials ? std::optional<uid_t>(credentials->uid) : std::nullopt;
}

std::optional<pid_t> peerProcessId(int socket)
{
    const std::optional<ucred> credentials = peerCredentials(socket);
    return credentials && credentials->pid > 0 ? std::optional<pid_t>(credentials->pid) : std::nullopt;
}

bool isStopped(pid_t process)
{
    // "PID (NAME) STATE ...": the name may hold anything, even ") ", so the state follows the last ')'.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
    if (!stat.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray line = stat.read(4096);
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return false;
    const char state = line.at(close + 2);
    return state == 'T' || state == 't';
}

QString displayName()
{
    const QString platform = QGuiApplication::platformName();
    QString name;
    if (platform == QLatin1String("xcb"))
        name = qEnvironmentVariable("DISPLAY");
    else if (platform.startsWith(QLatin1String("wayland")))
        name = qEnvironmentVariable("WAYLAND_DISPLAY");
    return name.isEmpty() ? platform : platform + QLatin1Char(' ') + name;
}

// ---- Claim --------------------------------------------------------------------

Claim::Claim(Claim &&other) noexcept
{
    *this = std::move(other);
}

Claim &Claim::operator=(Claim &&other) noexcept
{
    if (this == &other)
        return *this;
    closeAll();
    role = other.role;
    place = std::move(other.place);
    outcome = other.outcome;
    display = std::move(other.display);
    problem = std::move(other.problem);
    silence = other.silence;
    process = other.process;
    requestSent = other.requestSent;
    lockFd = std::exchange(other.lockFd, -1);
    listenFd = std::exchange(other.listenFd, -1);
    abstractFd = std::exchange(other.abstractFd, -1);
    folderFd = std::exchange(other.folderFd, -1);
    socketDevice = other.socketDevice;
    socketInode = other.socketInode;
    return *this;
}

Claim::~Claim()
{
    closeAll();
}

void Claim::closeAll()
{
    // The socket goes while the lock is still held: it can only be ours.
    stopListening();
    if (lockFd >= 0) {
        ::close(lockFd);
        lockFd = -1;
    }
    if (folderFd >= 0) {
        ::close(folderFd);
        folderFd = -1;
    }
}

void Claim::stopListening()
{
    if (abstractFd >= 0) {
        ::close(abstractFd);
        abstractFd = -1;
    }
    if (listenFd < 0)
        return;
    ::close(listenFd);
    listenFd = -1;
    // Whatever took the name meanwhile (another launch's socket) stays.
    if (folderFd >= 0 && namesSocket(folderFd, socketDevice, socketInode))
        ::unlinkat(folderFd, SocketName, 0);
}

void Claim::stopListeningKeepingLock()
{
    stopListening();
    // Left open on purpose: the kernel lets the lock go when the process ends.
    lockFd = -1;
}

namespace {

// What one hand-over came to.
enum class HandOver {
    Judged,     // handed off, or failed for good: the claim says which
    AskAgain,   // an older program refused the request's version: it is asked in its own
    Quitting,   // it said it is quitting
    Unanswered, // it ended before it answered
};

// Hands the paths over the connection (closed here), hears the running program out and
// judges what it said into the claim. version: the request's, lowered towards an older
// program's own when that refuses it.
HandOver handOverOnce(Claim &result, int connection, const QStringList &absolutePaths, quint8 *version,
                      QDeadlineTimer firstWord, int silenceMilliseconds)
{
    auto fail = [&result](const QString &problem) {
        result.role = Claim::Role::Failed;
        result.problem = problem;
        return HandOver::Judged;
    };
    const QByteArray request = encodeRequest(absolutePaths, *version);
    if (request.isEmpty()) {
        ::close(connection);
        return fail(QStringLiteral("the files named are too many to hand over"));
    }
    const std::optional<pid_t> peer = peerProcessId(connection);
    const Heard heard = exchange(connection, request, peer, firstWord, silenceMilliseconds);
    ::close(connection);
    result.process = peer.value_or(0);
    switch (heard.what) {
    case Heard::What::Stopped:
    case Heard::What::Silent: {
        const bool stopped = heard.what == Heard::What::Stopped;
        result.silence = stopped ? Claim::Silence::Stopped : Claim::Silence::NoWord;
        result.requestSent = heard.sentWhole;
        const QString who = result.process > 0 ? QStringLiteral("process %1").arg(result.process)
                                               : QStringLiteral("its process");
        return fail(stopped ? QStringLiteral("%1 is stopped").arg(who)
                            : QStringLiteral("%1 said nothing for %2 seconds")
                                  .arg(who)
                                  .arg(double(silenceMilliseconds) / 1000.0));
    }
    case Heard::What::Malformed:
        return fail(QStringLiteral("the running program's answer is not one"));
    case Heard::What::Answer:
        if (heard.answer.outcome == Outcome::Refused) {
            // An older program refuses a request of a version it does not speak, in the first
            // version: it is asked again one version lower, down to the refusal's own.
            if (heard.answer.version < *version) {
                *version = std::max<quint8>(heard.answer.version, *version - 1);
                return HandOver::AskAgain;
            }
            return fail(QStringLiteral("the running program refused the request"));
        }
        if (heard.answer.outcome != Outcome::Quitting) {
            result.closeAll();
            result.role = Claim::Role::HandedOff;
            result.outcome = heard.answer.outcome;
            result.display = heard.answer.display;
            return HandOver::Judged;
        }
        return HandOver::Quitting;
    case Heard::What::Ended:
        break;
    }
    return HandOver::Unanswered;
}

} // namespace

Claim claim(const Place &place, const QStringList &absolutePaths, int patienceMilliseconds, int silenceMilliseconds)
{
    Claim result;
    result.place = place;
    auto fail = [&result](Claim::Role role, const QString &problem) {
        result.role = role;
        result.problem = problem;
        result.closeAll();
        return std::move(result);
    };
    // The one, listening wherever it could (an abstract name alone when the folder cannot be used).
    auto server = [&result](const QString &problem) {
        result.role = Claim::Role::Server;
        result.problem = problem;
        return std::move(result);
    };
    if (!place.isUsable())
        return fail(Claim::Role::Alone, place.problem);
    QString why;
    result.folderFd = openFolder(place.folder, &why);
    if (result.folderFd < 0)
        return fail(Claim::Role::Alone, why);
    quint8 version = ProtocolVersion;
    // The launch's word: nothing heard this long from its start, whatever it meets, and it says so.
    QDeadlineTimer word(std::max(0, silenceMilliseconds));
    QDeadlineTimer deadline(patienceMilliseconds);
    int exchanges = 0;
    int refusals = 0;
    bool abstractUsable = !place.abstractName.isEmpty();
    for (;;) {
        int connection = -1;
        bool foreign = false;
        bool retry = false;
        if (abstractUsable && result.abstractFd < 0) {
            switch (atAbstractName(place.abstractName, &connection)) {
            case AtName::Bound:
                result.abstractFd = std::exchange(connection, -1);
                break;
            case AtName::Reached:
                break;
            case AtName::Refused:
                abstractUsable = ++refusals < MaxAbstractRefusals;
                retry = abstractUsable;
                break;
            case AtName::Busy:
                retry = true;
                break;
            case AtName::Unusable:
                abstractUsable = false;
                break;
            }
        }
        if (connection < 0 && !retry) {
            const int lock = openLock(result.folderFd, place.lockPath, &why);
            if (lock < 0) {
                // Something else at the lock's name: a program of this user at the socket is still the one.
                connection = connectTo(result.folderFd, place.folder, &foreign);
                if (connection < 0) {
                    if (result.abstractFd >= 0)
                        return server({});
                    return fail(Claim::Role::Alone, why);
                }
            } else if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
                // A program of this user that still listens here (its lock file was removed) is
                // the one: this launch hands over rather than replace its socket.
                bool busy = false;
                connection = connectTo(result.folderFd, place.folder, &foreign, &busy);
                if (connection < 0 && !busy) {
                    struct stat bound;
                    const int listening = listenAt(result.folderFd, place.folder, &why, &bound);
                    if (listening < 0 && !folderAtSocket(result.folderFd) && result.abstractFd < 0) {
                        ::close(lock);
                        return fail(Claim::Role::Alone, why);
                    }
                    // Unreachable at the folder while a folder stands at the socket's name, but the one all the same.
                    result.lockFd = lock;
                    result.listenFd = listening;
                    if (listening >= 0) {
                        result.socketDevice = bound.st_dev;
                        result.socketInode = bound.st_ino;
                    }
                    return server(listening >= 0 ? QString() : why);
                }
                ::close(lock);
            } else {
                const int lockError = errno;
                ::close(lock);
                if (lockError != EWOULDBLOCK)
                    return fail(Claim::Role::Alone,
                                QStringLiteral("%1 cannot be locked: %2").arg(place.lockPath, errorText(lockError)));

                // Another launch is the one: hand it the paths.
                connection = connectTo(result.folderFd, place.folder, &foreign);
                if (foreign)
                    return fail(Claim::Role::Failed, QStringLiteral("%1 belongs to another user").arg(place.socketPath));
                if (connection < 0 && folderAtSocket(result.folderFd))
                    return fail(Claim::Role::Failed, folderProblem(place.socketPath));
            }
        }
        if (connection >= 0) {
            switch (handOverOnce(result, connection, absolutePaths, &version, word, silenceMilliseconds)) {
            case HandOver::Judged:
                if (result.role != Claim::Role::HandedOff)
                    result.closeAll();
                return result;
            case HandOver::AskAgain:
                continue;
            case HandOver::Quitting:
                // It spoke: the word holds afresh while it goes.
                word = QDeadlineTimer(std::max(0, silenceMilliseconds));
                break;
            case HandOver::Unanswered:
                break;
            }
            // It is quitting, or ended before it answered: once it has gone, this launch may be the one.
            if (++exchanges >= MaxExchanges)
                return fail(Claim::Role::Failed, QStringLiteral("the running program keeps ending without an answer"));
            deadline = QDeadlineTimer(patienceMilliseconds);
        }
        if (word.hasExpired()) {
            result.silence = Claim::Silence::NoWord;
            return fail(Claim::Role::Failed, QStringLiteral("nothing answered for %1 seconds")
                                                 .arg(double(silenceMilliseconds) / 1000.0));
        }
        if (deadline.hasExpired())
            return fail(Claim::Role::Failed,
                        QStringLiteral("another launch holds %1 but does not answer").arg(place.lockPath));
        std::this_thread::sleep_for(RetryPause);
    }
}


// ---- Server -------------------------------------------------------------------

void Server::setOwnUserIdForTesting(std::optional<uid_t> uid)
{
    s_ownUidForTesting = uid;
}

Server::Server(Claim &&claim, Handler handler, QObject *parent)
    : QObject(parent)
    , m_claim(std::move(claim))
    , m_handler(std::move(handler))
{
    if (m_claim.role != Claim::Role::Server)
        return;
    if (m_claim.listenFd >= 0)
        watch(m_claim.listenFd);
    if (m_claim.abstractFd >= 0) {
        m_abstractNotifier = new QSocketNotifier(m_claim.abstractFd, QSocketNotifier::Read, this);
        // Each socket takes its own few at a turn: connections are bounded per turn as per socket.
        connect(m_abstractNotifier, &QSocketNotifier::activated, this, [this] { acceptFrom(m_claim.abstractFd); });
    }
    m_stillWorking = new QTimer(this);
    m_stillWorking->setInterval(m_stillWorkingMilliseconds);
    connect(m_stillWorking, &QTimer::timeout, this, &Server::sayStillWorking);
    updateWatching();
    m_placeWatch = platform::RepeatingTimer(this, QStringLiteral("keepPlace"), PlaceCheckSeconds, [this] { keepPlace(); });
}

Server::~Server()
{
    for (Pending &pending : m_pending)
        if (pending.socket) {
            answer(pending.socket, Outcome::Quitting, pending.version);
            pending.socket->flush();
        }
    m_pending.clear();
    // Requests still arriving end unanswered: their launches try again.
    for (auto &[socket, connection] : m_connections)
        socket->abort();
    m_connections.clear();
    m_placeWatch.invalidate();
    delete m_notifier;
    delete m_abstractNotifier;
    if (m_releasesLock)
        m_claim = Claim();
    else
        m_claim.stopListeningKeepingLock();
}

bool Server::isListening() const
{
    return m_claim.listenFd >= 0;
}

namespace {

qint64 bytesComing(const auto &connections)
{
    qint64 bytes = 0;
    for (const auto &[socket, connection] : connections)
        bytes += connection.received.size();
    return bytes;
}

qint64 bytesWaiting(const auto &pending)
{
    qint64 bytes = 0;
    for (const auto &request : pending)
        bytes += request.bytes;
    return bytes;
}

// Whether this claim holds the lock at the lock's name, taking the file there when its
// own was removed (or it had none) and no one holds the one that replaced it.
bool holdsLockAtItsName(Claim &claim)
{
    struct stat held, named;
    if (claim.folderFd < 0)
        return false;
    if (claim.lockFd >= 0 && ::fstat(claim.lockFd, &held) == 0
        && ::fstatat(claim.folderFd, LockName, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev
        && named.st_ino == held.st_ino)
        return true;
    QString why;
    const int lock = openLock(claim.folderFd, claim.place.lockPath, &why);
    if (lock < 0)
        return false;
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        return false;
    }
    if (claim.lockFd >= 0)
        ::close(claim.lockFd);
    claim.lockFd = lock;
    return true;
}

bool sameFile(int a, int b)
{
    struct stat first, second;
    return a >= 0 && b >= 0 && ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev
           && first.st_ino == second.st_ino;
}

} // namespace

qint64 Server::heldBytes() const
{
    return bytesComing(m_connections) + bytesWaiting(m_pending);
}

bool Server::pendingIsFull() const
{
    return int(m_pending.size()) >= MaxPending || bytesWaiting(m_pending) >= MaxPendingBytes;
}

void Server::updateWatching()
{
    const bool taking = !m_acceptPaused && !pendingIsFull();
    if (m_notifier)
        m_notifier->setEnabled(taking);
    if (m_abstractNotifier)
        m_abstractNotifier->setEnabled(taking);
}

void Server::setStillWorkingMilliseconds(int milliseconds)
{
    m_stillWorkingMilliseconds = milliseconds;
    if (m_stillWorking)
        m_stillWorking->setInterval(milliseconds);
}

void Server::sayStillWorking()
{
    m_sinceStillWorking.start();
    bool any = false;
    auto tell = [&any](QLocalSocket *socket, quint8 version) {
        if (!socket || socket->state() != QLocalSocket::ConnectedState)
            return;
        any = true;
        if (version >= 3) {
            socket->write(encodeTaken(version));
            socket->flush();
        }
    };
    for (const Pending &pending : m_pending)
        tell(pending.socket, pending.version);
    if (m_handling)
        tell(m_current, m_currentVersion);
    if (!any && m_stillWorking)
        m_stillWorking->stop();
}

void Server::watch(int listenFd)
{
    delete m_notifier;
    m_notifier = new QSocketNotifier(listenFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this, listenFd] { acceptFrom(listenFd); });
    updateWatching();
}

void Server::followPlace()
{
    const Place &held = m_claim.place;
    if (held.runtimeAsked.isEmpty() && held.userRuntimeAsked.isEmpty() && held.hostAsked.isEmpty())
        return; // not found as a launch finds it
    Place now = placeFor(held.runtimeAsked, held.userRuntimeAsked, held.hostAsked);
    if (!now.isUsable())
        return;
    QString why;
    const int folder = openFolder(now.folder, &why);
    if (folder < 0)
        return;
    // A folder renamed aside still answers through the descriptor: the name tells.
    if (sameFile(folder, m_claim.folderFd) && now.folder == held.folder) {
        ::close(folder);
        return;
    }
    const int lock = openLock(folder, now.lockPath, &why);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        // Another program holds the place found (or something stands at its lock): looked at again later.
        if (lock >= 0)
            ::close(lock);
        ::close(folder);
        return;
    }
    if (m_claim.listenFd >= 0) {
        // Launches that connected before the place moved are still taken.
        accept();
        ::close(m_claim.listenFd);
        m_claim.listenFd = -1;
        // This program's socket in the old folder goes, by name, while it is still its own.
        if (namesSocket(m_claim.folderFd, m_claim.socketDevice, m_claim.socketInode))
            ::unlinkat(m_claim.folderFd, SocketName, 0);
    }
    delete m_notifier;
    m_notifier = nullptr;
    if (m_claim.lockFd >= 0)
        ::close(m_claim.lockFd);
    if (m_claim.folderFd >= 0)
        ::close(m_claim.folderFd);
    now.abstractName = held.abstractName;
    m_claim.place = now;
    m_claim.folderFd = folder;
    m_claim.lockFd = lock;
}

void Server::keepPlace()
{
    followPlace();
    // The socket's name is for whoever holds the lock at the lock's name: while a launch
    // holds one that replaced this program's, it is left alone.
    if (!holdsLockAtItsName(m_claim))
        return;
    if (m_claim.listenFd >= 0 && namesSocket(m_claim.folderFd, m_claim.socketDevice, m_claim.socketInode))
        return;
    QString why;
    struct stat bound;
    const int listening = listenAt(m_claim.folderFd, m_claim.place.folder, &why, &bound);
    if (listening < 0)
        return; // a folder, say: tried again at the next look
    if (m_claim.listenFd >= 0) {
        // Launches that connected before the name was lost are still taken.
        accept();
        ::close(m_claim.listenFd);
    }
    m_claim.listenFd = listening;
    m_claim.socketDevice = bound.st_dev;
    m_claim.socketInode = bound.st_ino;
    watch(listening);
}

bool Server::dropOldest(QLocalSocket *keep)
{
    auto oldest = m_connections.end();
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it)
        if (it->first != keep && (oldest == m_connections.end() || it->second.order < oldest->second.order))
            oldest = it;
    if (oldest == m_connections.end())
        return false;
    QLocalSocket *socket = oldest->first;
    m_connections.erase(oldest);
    // Its launch, if it was one, hears nothing and tries again.
    socket->abort();
    return true;
}

void Server::accept()
{
    for (const int listening : {m_claim.listenFd, m_claim.abstractFd})
        if (listening >= 0 && !m_acceptPaused)
            acceptFrom(listening);
}

void Server::acceptFrom(int listenFd)
{
    // A few at a time: a flood of connections cannot hold the loop.
    for (int taken = 0; taken < AcceptsPerTurn; ++taken) {
        if (pendingIsFull()) {
            // More are taken once some have been handled; till then they wait in the queue.
            updateWatching();
            return;
        }
        ++m_acceptCalls;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // The oldest connection whose request has not come gives its descriptor to the next:
            // a launch sends its request at once, an idle connection would hold it for nothing.
            if ((errno == EMFILE || errno == ENFILE) && dropOldest(nullptr))
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // No descriptor to be had: the connection stays queued, and the socket is not
                // watched for a while rather than waking the loop again at once.
                m_acceptPaused = true;
                updateWatching();
                platform::perform(this, QStringLiteral("resumeAccepting"), {}, AcceptPauseSeconds, [this] {
                    m_acceptPaused = false;
                    updateWatching();
                });
            }
            return; // none left
        }
        // Another user's connection (the abstract name is open to all) goes before it counts.
        const std::optional<uid_t> peer = peerUserId(fd);
        if (!peer || *peer != ownUid()) {
            ::close(fd);
            continue;
        }
        // The oldest request still coming gives way: a launch sends its request at once.
        if (int(m_connections.size()) >= MaxConnections)
            dropOldest(nullptr);
        auto *socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        auto *timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, socket] {
            if (m_connections.erase(socket))
                socket->abort();
        });
        timer->start(RequestMilliseconds);
        m_connections.emplace(socket, Connection{{}, timer, ++m_accepted});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_connections.erase(socket); });
        read(socket);
    }
}

void Server::read(QLocalSocket *socket)
{
    const auto found = m_connections.find(socket);
    if (found == m_connections.end()) {
        // The request is in; anything after it is dropped.
        socket->readAll();
        return;
    }
    found->second.received += socket->readAll();
    QStringList paths;
    quint8 version = 1;
    switch (parseRequest(found->second.received, &paths, &version)) {
    case Parse::Incomplete:
        // The bytes of requests still coming are bounded all together: the oldest give way.
        while (bytesComing(m_connections) > MaxHeldBytes && dropOldest(socket)) {
        }
        return;
    case Parse::Malformed:
        // In the first version's form, which every launch reads (a newer one then asks again as
        // this program understands).
        m_connections.erase(found);
        answer(socket, Outcome::Refused);
        return;
    case Parse::Complete:
        found->second.timer->stop();
        const qint64 bytes = found->second.received.size();
        m_connections.erase(found);
        m_pending.push_back({socket, paths, version, bytes});
        if (version >= 2) {
            // The launch hears at once that its request is here: it may now wait for the user.
            socket->write(encodeTaken(version));
            socket->flush();
        }
        if (m_stillWorking && !m_stillWorking->isActive()) {
            m_sinceStillWorking.start();
            m_stillWorking->start();
        }
        updateWatching();
        handlePending();
        return;
    }
}

void Server::takeWaiting()
{
    if (!m_claim.isReachable())
        return;
    accept();
    std::vector<QPointer<QLocalSocket>> incomplete;
    for (const auto &[socket, connection] : m_connections)
        incomplete.emplace_back(socket);
    for (const QPointer<QLocalSocket> &socket : incomplete) {
        if (!socket)
            continue;
        // What the socket holds is read now (readyRead comes at once); nothing waits for more.
        pollfd readable = {int(socket->socketDescriptor()), POLLIN, 0};
        if (::poll(&readable, 1, 0) > 0)
            socket->waitForReadyRead(0);
    }
    // Between the steps of a launch the loop does not turn: the word comes from here.
    if (!m_pending.empty() && m_sinceStillWorking.isValid() && m_sinceStillWorking.elapsed() >= m_stillWorkingMilliseconds)
        sayStillWorking();
}

void Server::answer(QLocalSocket *socket, Outcome outcome, quint8 version)
{
    if (!socket || socket->state() != QLocalSocket::ConnectedState)
        return;
    socket->write(encodeAnswer(outcome, displayName(), version));
    // Closes once the answer is written.
    socket->disconnectFromServer();
}

void Server::handlePending()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        handleNext();
    });
}

void Server::handleNext()
{
    // One at a time: a request that comes while one is handled (its alerts run the loop) waits.
    if (m_handling || m_pending.empty())
        return;
    if (!m_handler || (m_gate && !m_gate())) {
        // Held back (an application-modal alert, a quit under way): looked at again shortly,
        // and only while requests wait.
        if (!m_scheduled) {
            m_scheduled = true;
            QTimer::singleShot(GateRetryMilliseconds, this, [this] {
                m_scheduled = false;
                handleNext();
            });
        }
        return;
    }
    Pending next = std::move(m_pending.front());
    m_pending.pop_front();
    updateWatching();
    struct Handling {
        bool &flag;
        explicit Handling(bool &f) : flag(f) { flag = true; }
        ~Handling() { flag = false; }
    };
    Outcome outcome = Outcome::NoneOpened;
    m_current = next.socket;
    m_currentVersion = next.version;
    try {
        Handling handling(m_handling);
        outcome = m_handler(next.paths);
    } catch (...) {
        // The launch still gets its answer; the exception goes on to be reported.
        answer(next.socket, next.paths.isEmpty() ? Outcome::Opened : Outcome::NoneOpened, next.version);
        handlePending();
        throw;
    }
    answer(next.socket, outcome, next.version);
    handlePending();
}

} // namespace platform::single
