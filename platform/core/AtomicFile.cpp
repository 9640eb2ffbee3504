#include "platform/core/AtomicFile.h"

#include "platform/core/Instance.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

Error fileWriteError(int errnum, const QString &path)
{
    qint64 code = FileWriteUnknownError;
    switch (errnum) {
    case EACCES:
    case EPERM:
    case EROFS:
        code = FileWriteNoPermissionError;
        break;
    case ENOSPC:
    case EDQUOT:
        code = FileWriteOutOfSpaceError;
        break;
    case ENOENT:
    case ENOTDIR:
        code = FileNoSuchFileError;
        break;
    default:
        break;
    }
    Error error{CocoaErrorDomain, code, {}};
    error.userInfo.insert(FilePathErrorKey, path);
    error.userInfo.insert(LocalizedFailureReasonErrorKey, QString::fromLocal8Bit(std::strerror(errnum)));
    return error;
}

namespace {

// The file a write replaces: a link's final target, so the link survives.
QString resolvedTarget(const QString &path)
{
    QFileInfo info(path);
    int hops = 0;
    QString current = info.absoluteFilePath();
    while (QFileInfo(current).isSymLink() && hops++ < 40) {
        const QString target = QFileInfo(current).symLinkTarget();
        if (target.isEmpty())
            break;
        current = target;
    }
    return current;
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

const QByteArray TemporaryMark = ".lovo-";
constexpr int IdLength = 16;
constexpr int SuffixLength = 6;

// ".<name>.lovo-<instance>-" before the random suffix; a long name is shortened so
// that the whole stays within the file system's limit.
QByteArray temporaryPrefix(const QString &folder, const QString &fileName)
{
    QByteArray name = QFile::encodeName(fileName.left(100));
    return QFile::encodeName(folder) + "/." + name + TemporaryMark + instance::currentId().toLatin1() + '-';
}

// The owner's id when name is a temporary of ours, else empty.
QByteArray ownerOfTemporary(const char *name)
{
    const qsizetype length = qsizetype(std::strlen(name));
    const qsizetype tail = TemporaryMark.size() + IdLength + 1 + SuffixLength;
    if (name[0] != '.' || length < tail + 1)
        return {};
    const char *mark = name + length - tail;
    if (std::memcmp(mark, TemporaryMark.constData(), size_t(TemporaryMark.size())) != 0 ||
        mark[TemporaryMark.size() + IdLength] != '-')
        return {};
    const QByteArray id(mark + TemporaryMark.size(), IdLength);
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return {};
    return id;
}

QByteArray randomSuffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(SuffixLength, Qt::Uninitialized);
    for (char &c : suffix)
        c = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return suffix;
}

// The file the new contents go to. Unnamed (O_TMPFILE) where the file system has it,
// so a killed write leaves nothing; named after this instance otherwise.
// Closed and removed however the write ends, a producer's exception included, unless kept.
struct Temporary {
    int fd = -1;
    bool unnamed = false;
    bool kept = false;
    QByteArray name; // the name it has (a named one) or gets just before the rename

    Temporary() = default;
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;
    ~Temporary()
    {
        if (fd >= 0)
            ::close(fd);
        if (!kept)
            discard();
    }

    // Answers 0 or the errno of the failure.
    int create(const QString &folder, const QString &fileName, bool allowUnnamed)
    {
        const QByteArray prefix = temporaryPrefix(folder, fileName);
        if (allowUnnamed && ::access("/proc/self/fd", X_OK) == 0) {
            fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
            if (fd >= 0) {
                unnamed = true;
                name = prefix;
                return 0;
            }
        }
        name = prefix + "XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        return fd < 0 ? errno : 0;
    }

    // Gives an unnamed temporary its name, once its contents are complete.
    int link()
    {
        if (!unnamed)
            return 0;
        char procPath[64];
        std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
        const QByteArray prefix = name;
        for (int attempt = 0; attempt < 100; ++attempt) {
            name = prefix + randomSuffix();
            if (::linkat(AT_FDCWD, procPath, AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
                unnamed = false;
                return 0;
            }
            if (errno != EEXIST)
                break;
        }
        const int failure = errno;
        name.clear();
        return failure;
    }

    void discard()
    {
        if (!unnamed && !name.isEmpty())
            ::unlink(name.constData());
        name.clear();
    }
};

} // namespace

void removeAbandonedTemporaries(const QString &folder)
{
    const QByteArray folderPath = QFile::encodeName(folder);
    const int dirFd = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    const QByteArray self = instance::currentId().toLatin1();
    const time_t dayAgo = std::time(nullptr) - 24 * 60 * 60;
    QHash<QByteArray, instance::State> states;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray owner = ownerOfTemporary(entry->d_name);
        if (owner.isEmpty() || owner == self)
            continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        auto state = states.find(owner);
        if (state == states.end())
            state = states.insert(owner, instance::stateOf(QString::fromLatin1(owner)));
        const bool abandoned =
            *state == instance::State::Gone || (*state == instance::State::Unknown && st.st_mtime < dayAgo);
        if (abandoned)
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

bool writeFileAtomically(const QString &path,
                         const std::function<bool(const std::function<bool(const char *, qint64)> &sink,
                                                  Error *error)> &produce,
                         Error *error, const AtomicWriteFaults *faults)
{
    const QString target = resolvedTarget(path);
    const QFileInfo targetInfo(target);
    const QByteArray targetPath = QFile::encodeName(target);

    struct stat old {};
    const bool existed = ::stat(targetPath.constData(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode)) {
        if (error)
            *error = fileWriteError(S_ISDIR(old.st_mode) ? EISDIR : EINVAL, path);
        return false;
    }

    Temporary temp;
    if (const int failure = temp.create(targetInfo.absolutePath(), targetInfo.fileName(),
                                        !(faults && faults->namedTemporary))) {
        if (error)
            *error = fileWriteError(failure, path);
        return false;
    }
    const int fd = temp.fd;

    int failure = 0;
    Error producerError;
    bool producerFailed = false;
    qint64 written = 0;
    qint64 handedToDisk = 0; // bytes whose writing back was started
    auto sink = [&](const char *bytes, qint64 length) {
        while (length > 0 && !failure) {
            qint64 chunk = length;
            if (faults && faults->failAfterBytes >= 0) {
                if (written >= faults->failAfterBytes) {
                    failure = faults->writeErrno;
                    break;
                }
                chunk = std::min(chunk, faults->failAfterBytes - written);
            }
            const ssize_t n = ::write(fd, bytes, size_t(chunk));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                failure = errno;
                break;
            }
            bytes += n;
            length -= n;
            written += n;
        }
        // A large file goes to the disk while the rest is still being made, so that the
        // sync at the end has little left to wait for. Only a start: the sync decides.
        constexpr qint64 Batch = 8 << 20;
        if (!failure && written - handedToDisk >= Batch) {
            ::sync_file_range(fd, handedToDisk, written - handedToDisk, SYNC_FILE_RANGE_WRITE);
            handedToDisk = written;
        }
        return failure == 0;
    };

    if (!produce(sink, &producerError) && !failure)
        producerFailed = true;
    if (!failure && !producerFailed) {
        const mode_t mode = existed ? (old.st_mode & 07777) : (0666 & ~currentUmask());
        if (::fchmod(fd, mode) != 0)
            failure = errno;
    }
    if (!failure && !producerFailed) {
        if (faults && faults->failSync)
            failure = EIO;
        else if (::fsync(fd) != 0)
            failure = errno;
    }
    if (!failure && !producerFailed)
        failure = temp.link();
    temp.fd = -1;
    if (::close(fd) != 0 && !failure && !producerFailed)
        failure = errno;
    if (!failure && !producerFailed) {
        if (faults && faults->renameErrno)
            failure = faults->renameErrno;
        else if (::rename(temp.name.constData(), targetPath.constData()) != 0)
            failure = errno;
    }
    if (failure || producerFailed) {
        temp.discard();
        if (error) {
            if (producerFailed)
                *error = producerError.code ? producerError : Error{CocoaErrorDomain, FileWriteUnknownError, {}};
            else
                *error = fileWriteError(failure, path);
        }
        return false;
    }
    temp.kept = true;
    // Make the rename itself durable.
    const int dirFd = ::open(QFile::encodeName(targetInfo.absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    removeAbandonedTemporaries(targetInfo.absolutePath());
    return true;
}

bool writeFileAtomically(const QString &path, const QByteArray &data, Error *error, const AtomicWriteFaults *faults)
{
    return writeFileAtomically(
        path, [&](const std::function<bool(const char *, qint64)> &sink, Error *) {
            return sink(data.constData(), data.size());
        },
        error, faults);
}

} // namespace platform
