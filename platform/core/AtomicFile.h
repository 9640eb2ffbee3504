#pragma once

#include "platform/core/Error.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace platform {

// Faults a test injects into an atomic write. The real writer never sets them.
struct AtomicWriteFaults {
    qint64 failAfterBytes = -1; // the write fails once this many bytes are out
    int writeErrno = 28;        // errno of that failure (ENOSPC)
    bool failSync = false;      // flushing to disk fails (EIO)
    int renameErrno = 0;        // the final rename fails with this errno
    bool namedTemporary = false; // a named temporary even where the file system offers an unnamed one
    std::function<void()> beforeRename; // called once the temporary has its name (a kill there)
};

// Writes data to path so that readers see either the old file or the whole
// new one: a temporary file beside the target, flushed to disk, the old
// file's permissions, renamed over it. A symbolic link stays a link; its
// target is replaced. Any failure leaves the old file byte-identical and no
// temporary file behind, and answers false with an error of the Cocoa domain
// (513 no permission or read-only, 640 disk full, 4 no such folder, 512 other).
//
// A killed writer leaves nothing either, where the file system allows: the
// temporary has no name until it is complete, and gets one just before the
// rename. Otherwise it is named ".<name>.lovo-<instance>-XXXXXX" after the
// running instance (platform/core/Instance.h), and a later successful write
// into the same folder removes the temporaries of instances that are gone.
bool writeFileAtomically(const QString &path, const QByteArray &data, Error *error,
                         const AtomicWriteFaults *faults = nullptr);

// The same for a writer that produces its bytes in pieces: produce calls sink
// with each piece and answers false to give up (its error, if set, is kept).
bool writeFileAtomically(const QString &path,
                         const std::function<bool(const std::function<bool(const char *, qint64)> &sink,
                                                  Error *error)> &produce,
                         Error *error, const AtomicWriteFaults *faults = nullptr);

// The same for a file in one of Lovo's own folders (kept saves, marks, autosaves): the
// file is written by name. A link at path is replaced, never followed; a folder or
// anything else that is no regular file is refused and left as it is.
bool writeOwnFileAtomically(const QString &path, const QByteArray &data, Error *error,
                            const AtomicWriteFaults *faults = nullptr);

// Extended attributes that the atomic writes to one path on this thread give the file, while
// the scope lasts: set on the temporary before its rename, so that the file is never there
// without them. Where the file system keeps none, the file is written all the same.
class AttributesOfWrite {
public:
    AttributesOfWrite(const QString &path, QList<QPair<QByteArray, QByteArray>> attributes);
    ~AttributesOfWrite();
    AttributesOfWrite(const AttributesOfWrite &) = delete;
    AttributesOfWrite &operator=(const AttributesOfWrite &) = delete;

private:
    const AttributesOfWrite *m_outer;
    QString m_path;
    QList<QPair<QByteArray, QByteArray>> m_attributes;
    friend void setAttributesOfWrite(const QString &path, int fd);
};

// The file that an atomic write to one path on this thread put there, while the scope lasts:
// a descriptor of the very file renamed into place (O_PATH), so that what was written is
// known from the file itself, never from a new look at the name (another file may be there
// by then). None until such a write succeeds; the last one's when several do.
class WrittenFileOfWrite {
public:
    explicit WrittenFileOfWrite(const QString &path);
    ~WrittenFileOfWrite();
    WrittenFileOfWrite(const WrittenFileOfWrite &) = delete;
    WrittenFileOfWrite &operator=(const WrittenFileOfWrite &) = delete;

    // The descriptor, the caller's from now on to close; -1 when no write put a file there.
    int take();

private:
    const WrittenFileOfWrite *m_outer;
    QString m_path;
    mutable int m_fd = -1;
    friend bool isWrittenFileAsked(const QString &path);
    friend void noteWrittenFile(const QString &path, int fd);
};

// Removes from folder the temporaries of atomic writes whose instance is gone (or,
// where the instance is unknown here, that are older than a day). Only the
// current user's regular files of that name form are touched.
void removeAbandonedTemporaries(const QString &folder);

// An error of the Cocoa domain for an errno of a file write.
Error fileWriteError(int errnum, const QString &path);

} // namespace platform
