#include "platform/core/AtomicFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

} // namespace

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

    QByteArray temp = QFile::encodeName(targetInfo.absolutePath() + QLatin1String("/.") + targetInfo.fileName()
                                        + QLatin1String(".XXXXXX"));
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        if (error)
            *error = fileWriteError(errno, path);
        return false;
    }

    int failure = 0;
    Error producerError;
    bool producerFailed = false;
    qint64 written = 0;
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
    if (::close(fd) != 0 && !failure && !producerFailed)
        failure = errno;
    if (!failure && !producerFailed) {
        if (faults && faults->renameErrno)
            failure = faults->renameErrno;
        else if (::rename(temp.constData(), targetPath.constData()) != 0)
            failure = errno;
    }
    if (failure || producerFailed) {
        ::unlink(temp.constData());
        if (error) {
            if (producerFailed)
                *error = producerError.code ? producerError : Error{CocoaErrorDomain, FileWriteUnknownError, {}};
            else
                *error = fileWriteError(failure, path);
        }
        return false;
    }
    // Make the rename itself durable.
    const int dirFd = ::open(QFile::encodeName(targetInfo.absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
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
