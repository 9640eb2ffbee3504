/*
 * Reads a file's metadata from stat, lstat, fstatat or fstat and copies it into a FileFacts
 * through `of`, so every way of looking at a file yields the same fields. The comparisons build on
 * one another: isSameFileMoved adds size and nanosecond time to isSameObject, which adds the inode
 * to the device test. handleOf asks the kernel for a file handle of an open descriptor, and stamp
 * turns the same facts into a fixed line of text. The static path helpers look a file up once and
 * answer from the result.
 */
#include "platform/core/FileFacts.h"

#include "platform/core/RegularFile.h"

#include <QFile>

#include <fcntl.h>
#include <limits>

namespace platform {

std::optional<FileFacts> FileFacts::at(const QString &path, Links links)
{
    // An empty path is turned away before any system call and reads as nothing there.
    if (path.isEmpty())
        return std::nullopt;
    struct stat status = {};
    const QByteArray name = QFile::encodeName(path);
    // lstat describes a symbolic link itself, so with DontFollow the facts are the link's and not
    // its target's.
    const int result = links == Links::Follow ? ::stat(name.constData(), &status) : ::lstat(name.constData(), &status);
    if (result != 0)
        return std::nullopt;
    return of(status);
}

std::optional<FileFacts> FileFacts::atEntry(int folderFd, const char *name, Links links)
{
    struct stat status = {};
    // The name is resolved relative to folderFd; flag 0 follows a final link, AT_SYMLINK_NOFOLLOW
    // stats the entry itself.
    if (::fstatat(folderFd, name, &status, links == Links::Follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return of(status);
}

std::optional<FileFacts> FileFacts::ofDescriptor(int fd)
{
    struct stat status = {};
    // A negative descriptor is rejected here, so fstat is never called with it.
    if (fd < 0 || ::fstat(fd, &status) != 0)
        return std::nullopt;
    return of(status);
}

FileFacts FileFacts::of(const struct stat &status)
{
    FileFacts facts;
    facts.device = status.st_dev;
    facts.inode = status.st_ino;
    facts.size = qint64(status.st_size);
    facts.modifiedSeconds = qint64(status.st_mtim.tv_sec);
    facts.modifiedNanos = qint64(status.st_mtim.tv_nsec);
    facts.mode = status.st_mode;
    facts.links = status.st_nlink;
    facts.owner = status.st_uid;
    return facts;
}

qint64 FileFacts::modifiedNanoseconds() const
{
    qint64 nanoseconds = 0;
    // Both steps are checked for overflow: with modifiedSeconds 10'000'000'000 the product 1e19
    // exceeds the qint64 maximum (about 9.22e18), so the result saturates to max; a negative time
    // saturates to min.
    if (__builtin_mul_overflow(modifiedSeconds, qint64(1'000'000'000), &nanoseconds)
        || __builtin_add_overflow(nanoseconds, modifiedNanos, &nanoseconds))
        return modifiedSeconds < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return nanoseconds;
}

QDateTime FileFacts::modificationDate() const
{
    // Truncated to the millisecond the way Qt reads a file's time, so that a date kept from
    // either compares equal.
    return QDateTime::fromMSecsSinceEpoch(modifiedSeconds * 1000 + modifiedNanos / 1'000'000);
}

bool FileFacts::isSameObject(const FileFacts &other) const
{
    return isOnSameFileSystem(other) && inode == other.inode;
}

bool FileFacts::isSameFileMoved(const FileFacts &other) const
{
    return isSameObject(other) && size == other.size && modifiedSeconds == other.modifiedSeconds
           && modifiedNanos == other.modifiedNanos;
}

QByteArray FileFacts::handleOf(int fd)
{
    if (fd < 0)
        return {};
    // The buffer has room for the largest handle; handle_bytes goes in as that capacity and comes
    // back as the size actually written.
    alignas(struct file_handle) unsigned char storage[sizeof(struct file_handle) + MAX_HANDLE_SZ] = {};
    auto *handle = reinterpret_cast<struct file_handle *>(storage);
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    // AT_EMPTY_PATH with an empty name makes the descriptor itself the file asked about; a failed
    // call or a handle of zero bytes gives an empty result.
    if (::name_to_handle_at(fd, "", handle, &mountId, AT_EMPTY_PATH) != 0 || handle->handle_bytes == 0)
        return {};
    // The handle type comes first, so two handles with equal bytes but different types never
    // compare equal.
    QByteArray whole(reinterpret_cast<const char *>(&handle->handle_type), sizeof handle->handle_type);
    whole.append(reinterpret_cast<const char *>(handle->f_handle), qsizetype(handle->handle_bytes));
    return whole;
}

QByteArray FileFacts::stamp() const
{
    // For inode 12, size 340, 100 seconds and 5 nanoseconds the stamp is "12 340 100 5".
    return QByteArray::number(qint64(inode)) + ' ' + QByteArray::number(size) + ' ' + QByteArray::number(modifiedSeconds)
           + ' ' + QByteArray::number(modifiedNanos);
}

QDateTime FileFacts::modificationDate(const QString &path)
{
    const auto facts = at(path, Links::Follow);
    return facts ? facts->modificationDate() : QDateTime();
}

bool FileFacts::isChangedSince(const QString &path, const QDateTime &known)
{
    // Without a known date there is nothing to compare with, so the file counts as unchanged.
    if (!known.isValid())
        return false;
    const auto facts = at(path, Links::Follow);
    // A file that is gone also answers false, since only a date that differs counts.
    return facts && facts->modificationDate() != known;
}

bool FileFacts::holdSameBytes(const QString &first, const QString &second)
{
    const auto a = at(first);
    const auto b = at(second);
    // Different sizes answer false at once, so neither file is read.
    if (!a || !b || a->size != b->size)
        return false;
    QByteArray one;
    QByteArray other;
    // Both files must be read successfully; their whole contents are then compared in memory.
    return readRegularFile(first, &one, nullptr) && readRegularFile(second, &other, nullptr) && one == other;
}

} // namespace platform
