#pragma once

#include "platform/core/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

#include <sys/stat.h>

namespace platform {

// The file is too large to be read (the code the platform gives it).
constexpr qint64 FileReadTooLargeError = 263;

// What a reader asks of a file before it is read whole.
struct FileReadLimits {
    // When not empty, the file must begin with these bytes; nothing more is read otherwise
    // (FileReadCorruptFileError).
    QByteArray header;
    // Memory a read needs for each byte of the file (its buffer and what it becomes); a file
    // that would need more than is free is refused (FileReadTooLargeError, naming its size).
    double memoryPerByte = 3;
    // When above 0: a larger file is refused (FileReadTooLargeError) before
    // anything is allocated for it.
    qint64 maxBytes = 0;
    // When set: the file's first openingBytes bytes (all of a shorter file, at most 64 KiB)
    // are read first and must satisfy it; nothing more is read otherwise
    // (FileReadCorruptFileError).
    std::function<bool(QByteArrayView)> opening = nullptr;
    qint64 openingBytes = 0;
    // When set: called as a file is copied into memory, with the bytes read so far and its size.
    std::function<void(qint64, qint64)> progress = nullptr;
};

// Whether work on the file at path (of `size` bytes) that needs `need` bytes of memory fits
// in what is free; if not, the error a read refused for its size gives (FileReadTooLargeError).
bool fitsInFreeMemory(const QString &path, qint64 size, double need, Error *error);

// Reads a regular file whole into memory, in steps into a buffer of the size the file had
// when opened. Directories, pipes and devices fail at once; a file that shrinks or grows
// while it is read fails too (its contents would be neither the old nor the new).
bool readRegularFile(const QString &path, QByteArray *data, Error *error, const FileReadLimits &limits = {});

// Reads a regular file and hands its bytes to `use`, which must be done with them when it
// returns (it keeps no pointer into them). A large file is read through a read-only mapping
// instead of a copy, none of it resident until the reader asks (makeResident); should it be
// cut short meanwhile, its lost pages read as zeros. Answers false (with the error) when the
// file could not be read or changed while it was read: whatever `use` made of the bytes must
// then be dropped.
bool readRegularFileThrough(const QString &path, Error *error, const FileReadLimits &limits,
                            const std::function<void(const QByteArray &)> &use);

// Called by a reader that has checked what it can of bytes handed to it by
// readRegularFileThrough (a header, a trailer, a table of offsets) and will now read them
// all: a mapped file is made resident in one call. Nothing happens for bytes that are not
// a mapped file's, so a reader calls it whatever it was given.
void makeResident(const QByteArray &bytes);

// For tests: the size of each read step, a call after each step (with the bytes read so
// far), a call once a file is mapped (before its bytes are used), and the memory taken as
// free (negative: what the system reports).
struct FileReadSeam {
    qint64 stepBytes = 0;
    std::function<void(qint64)> afterStep;
    std::function<void()> whileMapped;
    qint64 freeMemory = -1;
};
void setFileReadSeam(const FileReadSeam *seam);

// What is at a name, judged without following a link there: a link is a Link whatever it
// leads to, so that nothing is read, written or removed through one taken for its target.
enum class EntryType {
    Absent, // nothing of that name, or a folder on the way is missing
    Unseen, // it could not be looked at (no permission on the way, a name too long...)
    Regular,
    Folder,
    Link,
    Other, // a pipe, a socket, a device
};

// The type of the entry at path, or at name in the folder open as dirFd. status, when
// given, gets what the same look saw (its owner, size, time); after Absent and Unseen,
// errno says why.
EntryType entryType(const QString &path, struct stat *status = nullptr);
EntryType entryTypeAt(int dirFd, const char *name, struct stat *status = nullptr);

// Whose file openRegularEntry accepts.
enum class EntryOwner { Anyone, Self };

// Opens the regular file at name (in the folder open as dirFd, or AT_FDCWD for a path)
// without following a link there or waiting on a pipe or a device, then judges the file
// opened, never the name again: a look before the open could be raced, and a look by
// opening would wait on a pipe. flags: the access, and O_CREAT to make it when missing
// (for this user alone). Answers the descriptor, its status in *opened; or -1, with
// *refused set when what was opened is no regular file of that owner, else errno saying
// why nothing was opened (ELOOP: a link is there).
int openRegularEntry(int dirFd, const char *name, int flags, EntryOwner owner, struct stat *opened = nullptr,
                     bool *refused = nullptr);

} // namespace platform
