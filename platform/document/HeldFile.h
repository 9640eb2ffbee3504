#pragma once

#include "platform/core/FileFacts.h"

#include <QString>

#include <optional>

#include <sys/stat.h>

namespace platform {

// What is known of a document's file, to find it when its path holds nothing any more.
// A descriptor stays with the file however it is renamed or moved on its file system, but
// keeps that file system busy: it is kept only while asked (while edits wait to be
// written). Otherwise the file is searched for in its folder and the trash by its whole
// stamp (device, inode, size and modification time), never by its inode alone: inodes are
// reused.
class HeldFile {
public:
    HeldFile() = default;
    ~HeldFile();
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    // Takes the file at path now as the one to follow (nothing when there is none), letting go of the last.
    void hold(const QString &path);
    void release();
    // Keeps the file open (or lets it go) from now on, through later holds too.
    void keepOpen(bool open);
    bool isOpen() const { return m_fd >= 0; }

    enum class Place {
        AtPath,  // something is at path (whatever it is: a program may have put another file there)
        Moved,   // nothing at path; the held file is at `path` of the answer
        InTrash, // nothing at path; the held file is in a trash folder
        Gone,    // nothing at path, and the held file is deleted or cannot be found
    };
    struct Whereabouts {
        Place place = Place::AtPath;
        QString path;
    };
    // Where the file last held for path is now.
    Whereabouts whereabouts(const QString &path) const;
    // Whether the file at path (links followed) is proven the one held: the open file itself,
    // or, with none open, the file last seen, its whole stamp unchanged. Only such a file is
    // kept as the document's own before a save replaces it.
    bool isHeldAt(const QString &path) const;

private:
    bool isHeldFile(const std::optional<FileFacts> &found) const;
    QString pathOfOpenFile() const;
    QString search() const;
    void open();
    void closeKeepingStamp();

    QString m_path;   // the document's path as held
    QString m_target; // the file it led to, links followed, as last known
    std::optional<FileFacts> m_stamp;
    int m_fd = -1;
    bool m_keepOpen = false;
    bool m_throughLink = false; // held through a link at the path, as a document opened through one
};

} // namespace platform
