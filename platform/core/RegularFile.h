#pragma once

#include "platform/core/Error.h"

#include <QByteArray>
#include <QString>

#include <functional>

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
};

// Reads a regular file whole into memory, in steps into a buffer of the size the file had
// when opened. Directories, pipes and devices fail at once; a file that shrinks or grows
// while it is read fails too (its contents would be neither the old nor the new).
bool readRegularFile(const QString &path, QByteArray *data, Error *error, const FileReadLimits &limits = {});

// For tests: the size of each read step, a call after each step (with the bytes read so
// far), and the memory taken as free (negative: what the system reports).
struct FileReadSeam {
    qint64 stepBytes = 0;
    std::function<void(qint64)> afterStep;
    qint64 freeMemory = -1;
};
void setFileReadSeam(const FileReadSeam *seam);

} // namespace platform
