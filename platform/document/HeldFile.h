#pragma once

#include "platform/core/DelayedMessages.h"
#include "platform/core/FileFacts.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/stat.h>

namespace platform {

// What is known of a document's file, to find it when its path holds nothing any more.
// A descriptor stays with the file however it is renamed or moved on its file system, but
// keeps that file system busy. On the file system of the home folder or of "/", which no
// user takes out, the file is held open for as long as it has a name; on any other it is
// held only while asked (while edits wait to be written), and otherwise searched for in its
// folder and the trash. A file found by searching is taken only when proven the one held:
// the same owner as it had when last seen and the same file handle, taken from the open
// file. A likeness of inode, size and time is no proof: anyone who may enter the folder can
// make a file at a freed inode with the size and time of another.
class HeldFile {
public:
    HeldFile() = default;
    ~HeldFile();
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    // Takes the file at path now as the one to follow (nothing when there is none), letting go
    // of the last; answers the file as it is now, seen through the descriptor taken.
    std::optional<FileFacts> hold(const QString &path);
    // Takes the file open as fd (a descriptor this takes over) as the one at path: the file a
    // save has just written and renamed there. What it is comes from the descriptor, whatever
    // the name leads to by now; answered as hold answers.
    std::optional<FileFacts> holdWritten(int fd, const QString &path);
    // The held file, found by whereabouts at `found`, is the one at that path from now on:
    // still the very file held open, or one opened there (never through a link) and proven
    // the held one as a search proves it. False, with nothing taken, when the file there is
    // not proven the held one (another was put at that name since): the file is gone.
    bool follow(const QString &found);
    // The path held for, as hold or follow last took it.
    const QString &path() const { return m_path; }
    // Whether path still leads to the held file and that file is as seen: the same time and
    // size. A file put at the path, or written, since it was seen answers false.
    bool isUnchangedAt(const QString &path, const FileFacts &seen) const;

    // What proves the held file at a later launch: what it was when last seen (as it is now
    // while held open) and its handle. Nothing while no file is held or none gives a handle.
    struct Recorded {
        FileFacts facts;
        QByteArray handle;
        // Whether a file of these facts and this handle is the one recorded: the same object,
        // of the same owner, with the whole handle (anyone may make a file at a freed inode).
        bool isFile(const FileFacts &other, const QByteArray &otherHandle) const
        {
            return other.isSameObject(facts) && other.owner == facts.owner && otherHandle == handle;
        }
    };
    std::optional<Recorded> recorded() const;
    // Follows, for path, the file an earlier run recorded: never what is at path now, nor a
    // file found by name. It is searched for and taken as any file held and let go.
    void holdRecorded(const QString &path, const Recorded &file);
    void release();
    // Keeps the file open (or lets it go) from now on, through later holds too. On the home
    // folder's or the root's file system it is kept open whatever is asked.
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
    // Where the file last held for path is now. A held file found deleted is let go here, so
    // that its space is freed.
    Whereabouts whereabouts(const QString &path);

    // Whether the file open as fd, or at path (links followed), is proven the one held: the
    // very file held open, or one of the owner it had when last seen whose file handle is the
    // one taken when it was opened or last written. False without proof: nothing held, or a
    // file system that gives no handles.
    bool isOwnFile(int fd) const;
    bool isOwnFile(const QString &path) const;
    // Whether the file at path is proven another than the one held: another owner, or a file
    // made at the held file's freed inode (its handle differs). A save must not take it for its own.
    bool isOtherFileAt(const QString &path) const;
    bool isOtherFile(int fd) const;

    // Folder entries looked at by searches in this process, for tests and benchmarks to count work.
    static qint64 entriesExamined();

    // How often a file held open is looked at (one fstat, nothing searched, no folder read) to
    // let it go once it has no name left: a deleted file's space is freed though nothing else
    // looks, as for a document only read.
    static constexpr double LinkCheckSeconds = 4.0;

private:
    // A searched folder as the search found it: a change to it (a file moved in or out)
    // changes its time, or it is another folder or none.
    struct FolderState {
        QString path;
        std::optional<FileFacts> facts; // none: no folder there
        bool operator==(const FolderState &other) const;
    };
    struct Searched {
        QList<FolderState> folders;
        qint64 startedSeconds = 0;
        QString found;
    };

    bool isOwnFacts(const std::optional<FileFacts> &facts, int fd) const;
    bool isOtherFile(const std::optional<FileFacts> &facts, int fd) const;
    QString pathOfOpenFile(bool *deleted) const;
    QStringList searchedFolders() const;
    Whereabouts locate(const QString &path, bool mayReadFolders);
    QString search(bool mayReadFolders);
    QString searchFolder(const QString &folder) const;
    bool isStillFound(const Searched &searched, const QList<FolderState> &folders) const;
    void open();
    void adopt(int fd, const FileFacts &facts, const QString &path);
    void letGo();
    void closeKeepingLastSeen();
    void watchLinks();
    void checkLinks();

    QString m_path;   // the document's path as held
    QString m_target; // the file it led to, links followed, as last known
    std::optional<FileFacts> m_lastSeen; // the file as last seen open
    QByteArray m_handle;                 // its file handle, taken from the open file
    int m_fd = -1;
    bool m_keepOpen = false;
    bool m_onSystemDisk = false; // on the file system of the home folder or "/": held while it has a name
    bool m_throughLink = false;  // held through a link at the path, as a document opened through one
    std::optional<Searched> m_searched; // the last search, answered again while its folders stay as they were
    bool m_seenDeleted = false; // let go by the look at its links: the next look at its place finds it deleted
    Lifetime m_lifetime;        // of the looks at its links
};

} // namespace platform
