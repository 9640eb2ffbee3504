#pragma once

#include <QString>

namespace platform {

// Whether path lies in one of the desktop's trash folders: the user's own
// ($XDG_DATA_HOME/Trash/files), or one at the top of a mount (.Trash/UID/files,
// .Trash-UID/files).
bool isInTrash(const QString &path);

// A descriptor held on a document's file. It names no path: it stays with the
// file however it is renamed or moved on its file system, so that a document
// whose path holds nothing any more can find where its file went.
class HeldFile {
public:
    HeldFile() = default;
    ~HeldFile();
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    // Holds the file at path now (nothing when there is none), letting go of the last.
    void hold(const QString &path);
    void release();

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

private:
    int m_fd = -1;
    bool m_throughLink = false; // held through a link at the path, as a document opened through one
};

} // namespace platform
