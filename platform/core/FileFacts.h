#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// What is known of a file at one moment, read in one place. Each question asked of it is a
// function of its own, since they differ: an inode is reused once freed, a copy has the same
// bytes but is another file, and a program that writes in place keeps the inode.
struct FileFacts {
    enum class Links { Follow, DontFollow };

    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanos = 0;
    mode_t mode = 0;
    nlink_t links = 0;
    uid_t owner = 0;

    // Nothing when there is nothing at path (or it cannot be examined).
    static std::optional<FileFacts> at(const QString &path, Links links = Links::Follow);
    static std::optional<FileFacts> atEntry(int folderFd, const char *name, Links links);
    static std::optional<FileFacts> ofDescriptor(int fd);
    static FileFacts of(const struct stat &status);

    bool isRegular() const { return S_ISREG(mode); }

    // The modification time in nanoseconds since 1970; times past the year 2262 do not fit and saturate.
    qint64 modifiedNanoseconds() const;
    // The modification time to the millisecond, as the document keeps it.
    QDateTime modificationDate() const;

    // The same file object now: what one name and another (or a descriptor) lead to.
    bool isSameObject(const FileFacts &other) const;
    // On the same file system (mounted once): where a rename can take a file.
    bool isOnSameFileSystem(const FileFacts &other) const { return device == other.device; }
    // The same file after a rename, and not another file given the inode it freed: the
    // size and the time in nanoseconds must match too. Anyone who may enter the folder can
    // read and set all four, so this is a likeness, never a proof: see handleOf.
    bool isSameFileMoved(const FileFacts &other) const;

    // The handle the file system gives the file open as fd, taken whole (its type and bytes);
    // empty where it gives none. On ext4, xfs, btrfs and tmpfs it carries the inode's
    // generation, which a file made at a freed inode does not keep: two handles alike are
    // one file. Taken from a descriptor only, so that it is of the very file opened.
    static QByteArray handleOf(int fd);

    // "inode size seconds nanoseconds": what tells one state of a file from another without
    // reading it. Kept in marks on disk, so its text never changes.
    QByteArray stamp() const;
    bool isInMarkedState(const QByteArray &mark) const { return !mark.isEmpty() && stamp() == mark; }

    // The modification date of the file at path, links resolved; invalid when nothing is there.
    static QDateTime modificationDate(const QString &path);
    // Whether another program changed the file at path since the date it had: the date alone
    // is asked, so a file copied over with its date kept, or only renamed, does not count.
    static bool isChangedSince(const QString &path, const QDateTime &known);

    // Whether the two files hold the same bytes (both regular, both readable).
    static bool holdSameBytes(const QString &first, const QString &second);
};

} // namespace platform
