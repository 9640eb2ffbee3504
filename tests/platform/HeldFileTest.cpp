// Finding where a document's file went once its path holds nothing.
#include "platform/document/HeldFile.h"
#include "tests/support/FileSystems.h"
#include "tests/support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Place = platform::HeldFile::Place;

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Times are set, never taken from the clock.
void setTime(const QString &path, qint64 seconds, long nanos)
{
    const struct timespec times[2] = {{time_t(seconds), nanos}, {time_t(seconds), nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

ino_t inodeOf(const QString &path)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

constexpr qint64 Seconds = 1'600'000'000;
constexpr long Nanos = 123'456'789;
constexpr uid_t OtherUser = 65534;

// What waits to be written when the file's fate comes: edits (the file held open), nothing,
// or edits that were written since (as after an autosave).
enum class Waiting { Edits, Nothing, EditsWritten };

std::string nameOf(Waiting waiting)
{
    switch (waiting) {
    case Waiting::Edits: return ", edits waiting";
    case Waiting::Nothing: return ", none waiting";
    case Waiting::EditsWritten: return ", edits waiting, then written";
    }
    return {};
}

// Holds path as a document does with what waits: open while edits wait.
void holdAs(platform::HeldFile &held, const QString &path, Waiting waiting)
{
    held.keepOpen(waiting != Waiting::Nothing);
    held.hold(path);
    if (waiting == Waiting::EditsWritten)
        held.keepOpen(false);
}

} // namespace

TEST(HeldFileTest, FindsARenamedOrMovedFileAndNeverOneWhenSomethingIsAtThePath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const lovotest::ScopedEnvironment home({{"HOME", dir.path()}});
    lovotest::LoopDrive drive(dir.path());
    // The home's file system, then a drive of its own: each with the user's trash on it.
    QString base;
    struct Case {
        const char *name;
        // What happens to <base>/<n>/plans.plovo while it is held; answers where it is now ("" for nowhere).
        std::function<QString(const QString &folder)> fate;
        Place place;
        // Held through dir/<n>/link.plovo, a link to plans.plovo, as a document opened through it is.
        bool throughLink = false;
        // Where it is found with no edits waiting, the file searched for by its stamp (when
        // that differs: only its folder and the trash are searched).
        std::optional<Place> unheld = std::nullopt;
        // The file, and the link it is opened through, when not plans.plovo and link.plovo.
        const char *file = "plans.plovo";
        const char *link = "link.plovo";
        // The path the document has, when not the file's own nor the link's (made here).
        std::function<QString(const QString &folder)> openedAs = nullptr;
    };
    const Case cases[] = {
        {"left alone", [](const QString &) { return QString(); }, Place::AtPath},
        {"renamed in its folder",
         [](const QString &folder) {
             QFile::rename(folder + "/plans.plovo", folder + "/trip.plovo");
             return folder + "/trip.plovo";
         },
         Place::Moved},
        {"its folder renamed",
         [](const QString &folder) {
             QDir().rename(folder, folder + "-renamed");
             return folder + "-renamed/plans.plovo";
         },
         Place::Moved, false, Place::Gone},
        // A folder moved away while a file took its old name: the path leads into that file.
        {"its folder moved away while a file took the folder's old name",
         [](const QString &folder) {
             QDir().rename(folder, folder + "-away");
             write(folder, "a file");
             return folder + "-away/plans.plovo";
         },
         Place::Moved, false, Place::Gone},
        {"renamed to its backup name behind a linked folder, the new file not yet written",
         [](const QString &folder) {
             QFile::rename(folder + "/real/plans.plovo", folder + "/real/plans.plovo~");
             return QString();
         },
         Place::AtPath, false, std::nullopt, "real/plans.plovo", "link.plovo",
         [](const QString &folder) {
             QFile::link(folder + "/real", folder + "/linked");
             return folder + "/linked/plans.plovo";
         }},
        {"moved to the trash",
         [&](const QString &folder) {
             const QString trashed = base + "/xdg/Trash/files/" + QFileInfo(folder).fileName() + ".plovo";
             QFile::rename(folder + "/plans.plovo", trashed);
             return trashed;
         },
         Place::InTrash},
        {"deleted", [](const QString &folder) { QFile::remove(folder + "/plans.plovo"); return QString(); }, Place::Gone},
        // A kept save is a hard link to the file, in a folder of kept saves: the file is gone
        // though the link holds its bytes.
        {"deleted while a hard link to it stays",
         [](const QString &folder) {
             ::link(QFile::encodeName(folder + "/plans.plovo").constData(), QFile::encodeName(folder + "-kept").constData());
             QFile::remove(folder + "/plans.plovo");
             return QString();
         },
         Place::Gone},
        {"renamed to name~ and replaced by a new file",
         [](const QString &folder) {
             QFile::rename(folder + "/plans.plovo", folder + "/plans.plovo~");
             write(folder + "/plans.plovo", "new");
             return QString();
         },
         Place::AtPath},
        {"renamed to name~, the new file not yet written",
         [](const QString &folder) {
             QFile::rename(folder + "/plans.plovo", folder + "/plans.plovo~");
             return QString();
         },
         Place::AtPath},
        {"renamed, and a link left at its name",
         [](const QString &folder) {
             QFile::rename(folder + "/plans.plovo", folder + "/trip.plovo");
             QFile::link(folder + "/nowhere", folder + "/plans.plovo");
             return QString();
         },
         Place::AtPath},
        {"renamed to a name an NFS client gives a file deleted while open",
         [](const QString &folder) {
             QFile::rename(folder + "/plans.plovo", folder + "/.nfs000000000123");
             return QString();
         },
         Place::Gone},
        {"renamed behind the link it was opened through",
         [](const QString &folder) {
             QFile::rename(folder + "/plans.plovo", folder + "/trip.plovo");
             return folder + "/trip.plovo";
         },
         Place::Moved, true},
        {"deleted behind the link it was opened through",
         [](const QString &folder) { QFile::remove(folder + "/plans.plovo"); return QString(); }, Place::Gone, true},
        {"renamed to name~ and replaced behind the link",
         [](const QString &folder) {
             QFile::rename(folder + "/plans.plovo", folder + "/plans.plovo~");
             write(folder + "/plans.plovo", "new");
             return QString();
         },
         Place::AtPath, true},
        {"the link made to lead to another file",
         [](const QString &folder) {
             QFile::rename(folder + "/plans.plovo", folder + "/trip.plovo");
             write(folder + "/other.plovo", "other");
             QFile::remove(folder + "/link.plovo");
             QFile::link(folder + "/other.plovo", folder + "/link.plovo");
             return QString();
         },
         Place::AtPath, true},
        {"saved by rename behind a link of another name, the new file not yet written",
         [](const QString &folder) {
             QFile::rename(folder + "/real/trip.plovo", folder + "/real/trip.plovo~");
             return QString();
         },
         Place::AtPath, true, std::nullopt, "real/trip.plovo", "l.plovo"},
        {"renamed, then written in place by another program",
         [](const QString &folder) {
             QFile::rename(folder + "/plans.plovo", folder + "/trip.plovo");
             QFile file(folder + "/trip.plovo");
             if (file.open(QIODevice::Append))
                 file.write(" and theirs");
             return folder + "/trip.plovo";
         },
         Place::Moved, false, Place::Gone},
        // A mount's own trash is searched for at the mount's top, which these are not: only
        // a file held open is seen there.
        {"moved to a mount's trash (.Trash-UID)",
         [](const QString &folder) {
             const QString trash = folder + "/mount/.Trash-" + QString::number(::getuid()) + "/files";
             QDir().mkpath(trash);
             QFile::rename(folder + "/plans.plovo", trash + "/plans.plovo");
             return trash + "/plans.plovo";
         },
         Place::InTrash, false, Place::Gone},
        {"moved to a mount's trash (.Trash/UID)",
         [](const QString &folder) {
             const QString trash = folder + "/mount/.Trash/" + QString::number(::getuid()) + "/files";
             QDir().mkpath(trash);
             QFile::rename(folder + "/plans.plovo", trash + "/plans.plovo");
             return trash + "/plans.plovo";
         },
         Place::InTrash, false, Place::Gone},
    };
    int n = 0;
    for (const bool onDrive : {false, true}) {
        if (onDrive && !drive.mounted()) {
            std::cout << "[  NOTE    ] the drive's rows are not run: " << drive.why() << std::endl;
            continue;
        }
        base = onDrive ? drive.path() : dir.path();
        const lovotest::ScopedEnvironment dataHome({{"XDG_DATA_HOME", base + "/xdg"}});
        QDir().mkpath(base + "/xdg/Trash/files");
        // On a drive, held open while edits wait to be written, otherwise searched for; on the
        // home's file system, held for as long as it has a name.
        for (const Waiting waiting : {Waiting::Edits, Waiting::Nothing, Waiting::EditsWritten}) {
            const bool open = waiting == Waiting::Edits;
            for (const Case &c : cases) {
                SCOPED_TRACE(std::string(c.name) + (onDrive ? ", on a drive" : ", on the home's file system")
                             + nameOf(waiting));
                const QString folder = base + "/" + QString::number(++n);
                QString path = folder + "/" + c.file;
                QDir().mkpath(QFileInfo(path).absolutePath());
                write(path, "bytes");
                if (c.throughLink) {
                    // Relative, as links made by hand often are.
                    ASSERT_EQ(::symlink(c.file, QFile::encodeName(folder + "/" + c.link).constData()), 0);
                    path = folder + "/" + c.link;
                }
                if (c.openedAs)
                    path = c.openedAs(folder);
                platform::HeldFile held;
                holdAs(held, path, waiting);
                const bool heldOpen = open || !onDrive;
                EXPECT_EQ(held.isOpen(), heldOpen);
                const QString now = c.fate(folder);
                const platform::HeldFile::Whereabouts where = held.whereabouts(path);
                const Place place = heldOpen ? c.place : c.unheld.value_or(c.place);
                EXPECT_EQ(int(where.place), int(place));
                if (place == Place::Moved || place == Place::InTrash) {
                    EXPECT_EQ(where.path.toStdString(), QFileInfo(now).canonicalFilePath().toStdString());
                }
            }
        }
    }
    platform::HeldFile none;
    EXPECT_EQ(int(none.whereabouts(dir.filePath("never there")).place), int(Place::Gone)) << "nothing held, nothing at the path";
}

// A document's file on a drive of its own (a USB stick): the drive can be taken out while
// no edits wait, the file is still found in the drive's trash, and once the drive is gone
// the file is gone.
TEST(HeldFileTest, AFileOnADriveKeepsItBusyOnlyWhileHeldOpen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    lovotest::LoopDrive drive(dir.path(), "stick", "ext2", 4 << 20);
    if (!drive.mounted())
        GTEST_SKIP() << drive.why();
    const QString mount = drive.path();
    const QString path = mount + "/trip.plovo";
    write(path, "bytes");
    platform::HeldFile held;
    held.hold(path);
    const QString trash = mount + "/.Trash-" + QString::number(::getuid()) + "/files";
    ASSERT_TRUE(QDir().mkpath(trash));
    ASSERT_TRUE(QFile::rename(path, trash + "/trip.plovo"));
    platform::HeldFile::Whereabouts where = held.whereabouts(path);
    EXPECT_EQ(int(where.place), int(Place::InTrash)) << "the drive's trash is searched";
    EXPECT_EQ(where.path, QFileInfo(trash + "/trip.plovo").canonicalFilePath());
    ASSERT_TRUE(QFile::rename(trash + "/trip.plovo", path));

    held.keepOpen(true);
    ASSERT_TRUE(held.isOpen());
    EXPECT_NE(::umount2(QFile::encodeName(mount).constData(), 0), 0) << "held open, the drive is busy";
    held.keepOpen(false);
    ASSERT_EQ(::umount2(QFile::encodeName(mount).constData(), 0), 0) << "target is busy: " << std::strerror(errno);
    where = held.whereabouts(path);
    EXPECT_EQ(int(where.place), int(Place::Gone));
    held.keepOpen(true);
    EXPECT_FALSE(held.isOpen()) << "nothing of the drive is held";
}

// What becomes of a document's file, on the home folder's file system (held open for as long
// as it has a name, so followed anywhere there) and on a drive of its own (held only while
// edits wait, and otherwise searched for in its folder and the trash). Nothing is ever taken
// for the document's file without proof: a file made at its freed inode with its size and
// time, by the user or by another, is not followed.
TEST(HeldFileTest, FollowsItsOwnFileAndNoOtherOnTheHomesFileSystemAndOnADrive)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const lovotest::ScopedEnvironment environment({{"HOME", dir.path()}, {"XDG_DATA_HOME", dir.filePath("xdg")}});
    QDir().mkpath(dir.filePath("xdg/Trash/files"));
    lovotest::LoopDrive drive(dir.path());
    const bool root = ::geteuid() == 0;

    // Each row: what happens to <folder>/plans.plovo (bytes "mine", a set time); answers where
    // it is now ("" for nowhere). The trash folder is the file system's own.
    struct Case {
        const char *name;
        std::function<QString(platform::HeldFile &, const QString &folder, const QString &trash)> fate;
        Place onHome;          // held or not: held for as long as it has a name
        Place onDriveHeld;     // edits waiting
        Place onDriveNotHeld;  // none waiting: searched for
        bool needsRoot = false;
        // Prepares the folder (its owner and mode) and the file before it is held.
        std::function<void(const QString &folder)> before = nullptr;
    };
    bool impostorMade = false;
    // Deleted (the document looks, as an autosave would, and lets a held file go), then
    // another file made at its freed inode, with its size and time, by the owner given.
    const auto impostor = [&](uid_t owner) {
        return [&, owner](platform::HeldFile &held, const QString &folder, const QString &) {
            const QString path = folder + "/plans.plovo";
            const ino_t freed = inodeOf(path);
            const qint64 size = QFileInfo(path).size();
            QFile::remove(path);
            EXPECT_EQ(int(held.whereabouts(path).place), int(Place::Gone)) << "deleted";
            const QString made = lovotest::fileAtFreedInode(folder, freed);
            if (made.isEmpty())
                std::cout << "[  NOTE    ] no file was given the freed inode of " << folder.toStdString() << std::endl;
            if (!made.isEmpty()) {
                impostorMade = true;
                ::truncate(QFile::encodeName(made).constData(), size);
                ::chown(QFile::encodeName(made).constData(), owner, owner);
                ::chmod(QFile::encodeName(made).constData(), 0666);
                setTime(made, Seconds, Nanos);
            }
            return QString();
        };
    };
    const auto groupFolder = [](const QString &folder) {
        ::chown(QFile::encodeName(folder).constData(), 0, OtherUser);
        ::chmod(QFile::encodeName(folder).constData(), 02775);
    };
    const auto stickyFolder = [](const QString &folder) { ::chmod(QFile::encodeName(folder).constData(), 01777); };
    const Case cases[] = {
        {"renamed in its folder",
         [](platform::HeldFile &, const QString &folder, const QString &) {
             QFile::rename(folder + "/plans.plovo", folder + "/trip.plovo");
             return folder + "/trip.plovo";
         },
         Place::Moved, Place::Moved, Place::Moved},
        {"moved to another folder",
         [](platform::HeldFile &, const QString &folder, const QString &) {
             QDir().mkpath(folder + "-elsewhere");
             QFile::rename(folder + "/plans.plovo", folder + "-elsewhere/plans.plovo");
             return folder + "-elsewhere/plans.plovo";
         },
         Place::Moved, Place::Moved, Place::Gone},
        {"its folder renamed",
         [](platform::HeldFile &, const QString &folder, const QString &) {
             QDir().rename(folder, folder + "-renamed");
             return folder + "-renamed/plans.plovo";
         },
         Place::Moved, Place::Moved, Place::Gone},
        {"moved to the Trash",
         [](platform::HeldFile &, const QString &folder, const QString &trash) {
             const QString trashed = trash + "/" + QFileInfo(folder).fileName() + ".plovo";
             QFile::rename(folder + "/plans.plovo", trashed);
             return trashed;
         },
         Place::InTrash, Place::InTrash, Place::InTrash},
        {"moved to the Trash and back",
         [](platform::HeldFile &held, const QString &folder, const QString &trash) {
             const QString trashed = trash + "/" + QFileInfo(folder).fileName() + ".plovo";
             QFile::rename(folder + "/plans.plovo", trashed);
             EXPECT_EQ(int(held.whereabouts(folder + "/plans.plovo").place), int(Place::InTrash));
             QFile::rename(trashed, folder + "/plans.plovo");
             return QString();
         },
         Place::AtPath, Place::AtPath, Place::AtPath},
        {"a trashed folder holding it",
         [](platform::HeldFile &, const QString &folder, const QString &trash) {
             const QString trashed = trash + "/" + QFileInfo(folder).fileName();
             QDir().rename(folder, trashed);
             return trashed + "/plans.plovo";
         },
         Place::InTrash, Place::InTrash, Place::Gone},
        {"deleted while held",
         [](platform::HeldFile &, const QString &folder, const QString &) {
             QFile::remove(folder + "/plans.plovo");
             return QString();
         },
         Place::Gone, Place::Gone, Place::Gone},
        {"a hard link left after the name is deleted",
         [](platform::HeldFile &, const QString &folder, const QString &) {
             ::link(QFile::encodeName(folder + "/plans.plovo").constData(), QFile::encodeName(folder + "/linked.plovo").constData());
             QFile::remove(folder + "/plans.plovo");
             return folder + "/linked.plovo";
         },
         Place::Moved, Place::Moved, Place::Moved},
        {"a different file made at its freed inode with its size and time", impostor(::geteuid()),
         Place::Gone, Place::Gone, Place::Gone},
        {"the same by another user in a shared group folder", impostor(OtherUser),
         Place::Gone, Place::Gone, Place::Gone, true, groupFolder},
        {"the same by another user in a sticky folder", impostor(OtherUser),
         Place::Gone, Place::Gone, Place::Gone, true, stickyFolder},
        {"another user's document in a group folder, renamed by its owner",
         [](platform::HeldFile &, const QString &folder, const QString &) {
             QFile::rename(folder + "/plans.plovo", folder + "/trip.plovo");
             return folder + "/trip.plovo";
         },
         Place::Moved, Place::Moved, Place::Moved, true,
         [&](const QString &folder) {
             groupFolder(folder);
             ::chown(QFile::encodeName(folder + "/plans.plovo").constData(), OtherUser, OtherUser);
             ::chmod(QFile::encodeName(folder + "/plans.plovo").constData(), 0664);
         }},
    };
    int n = 0;
    for (const bool onDrive : {false, true}) {
        if (onDrive && !drive.mounted()) {
            std::cout << "[  NOTE    ] the drive's rows are not run: " << drive.why() << std::endl;
            continue;
        }
        const QString base = onDrive ? drive.path() : dir.filePath("home");
        const QString trash = onDrive ? drive.path() + "/.Trash-" + QString::number(::getuid()) + "/files"
                                      : dir.filePath("xdg/Trash/files");
        QDir().mkpath(trash);
        for (const Waiting waiting : {Waiting::Edits, Waiting::Nothing, Waiting::EditsWritten}) {
            const bool open = waiting == Waiting::Edits;
            for (const Case &c : cases) {
                if (c.needsRoot && !root)
                    continue;
                SCOPED_TRACE(std::string(c.name) + (onDrive ? ", on a drive" : ", on the home's file system")
                             + nameOf(waiting));
                const QString folder = base + QStringLiteral("/%1").arg(++n);
                const QString path = folder + "/plans.plovo";
                QDir().mkpath(folder);
                write(path, "mine, as saved");
                setTime(path, Seconds, Nanos);
                if (c.before)
                    c.before(folder);
                platform::HeldFile held;
                holdAs(held, path, waiting);
                EXPECT_EQ(held.isOpen(), open || !onDrive) << "held open on the home's file system whatever waits";
                const QString now = c.fate(held, folder, trash);
                const platform::HeldFile::Whereabouts where = held.whereabouts(path);
                const Place place = !onDrive ? c.onHome : open ? c.onDriveHeld : c.onDriveNotHeld;
                EXPECT_EQ(int(where.place), int(place));
                if (place == Place::Moved || place == Place::InTrash) {
                    EXPECT_EQ(where.path.toStdString(), QFileInfo(now).canonicalFilePath().toStdString());
                    EXPECT_TRUE(held.isOwnFile(where.path)) << "what is followed is proven the document's";
                }
                if (place == Place::Gone) {
                    EXPECT_FALSE(held.isOpen()) << "a file found deleted is let go, so that its space is freed";
                }
            }
        }
    }
    EXPECT_TRUE(impostorMade || !root) << "no file was given a freed inode: the impostor rows showed nothing";
}

// A document whose file is gone looks for it once, not at each key and autosave: the answer
// stays while the folders searched stay as they were, and a change to one of them is seen.
TEST(HeldFileTest, AFileGoneIsSearchedForAgainOnlyOnceAFolderSearchedChanges)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const lovotest::ScopedEnvironment dataHome({{"XDG_DATA_HOME", dir.filePath("xdg")}});
    const QString trash = dir.filePath("xdg/Trash/files");
    QDir().mkpath(trash);
    for (int i = 0; i < 200; ++i)
        write(trash + QStringLiteral("/%1").arg(i), "x");
    const QString folder = dir.filePath("notes");
    QDir().mkpath(folder);
    const QString path = folder + "/plans.plovo";
    write(path, "mine");
    // Folder times well before now: the searches that follow may trust them.
    setTime(trash, Seconds, 0);
    platform::HeldFile held;
    held.hold(path);
    ASSERT_TRUE(QFile::remove(path));
    setTime(folder, Seconds, 0);
    const auto looks = [&] {
        const qint64 before = platform::HeldFile::entriesExamined();
        const Place place = held.whereabouts(path).place;
        EXPECT_EQ(int(place), int(Place::Gone));
        return platform::HeldFile::entriesExamined() - before;
    };
    // The deletion seen (a held file is let go), then searched for.
    looks();
    looks();
    for (int i = 0; i < 3; ++i) {
        const qint64 before = platform::HeldFile::entriesExamined();
        held.keepOpen(true); // a key
        EXPECT_FALSE(held.isOpen());
        EXPECT_EQ(platform::HeldFile::entriesExamined() - before, 0) << "a key: nothing searched again";
        held.keepOpen(false);
        EXPECT_EQ(looks(), 0) << "an autosave after a key: nothing searched again";
    }
    write(trash + "/new", "x"); // the trash changes now: its time is the search's second
    EXPECT_GT(looks(), 200) << "a folder changed is searched again";
}

// A search's answer is kept while the folders searched stay as they were, and proven again
// each time it is given: a file made at the freed inode of the one found, with its size and
// time, the folder's time set back, is not the document's file.
TEST(HeldFileTest, AKeptSearchAnswerIsProvenAgainAndNotTakenForItsInode)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const lovotest::ScopedEnvironment environment({{"HOME", dir.path()}, {"XDG_DATA_HOME", dir.filePath("xdg")}});
    QDir().mkpath(dir.filePath("xdg/Trash/files"));
    setTime(dir.filePath("xdg/Trash/files"), Seconds, 0);
    // Held open only while edits wait: a file renamed there is searched for.
    lovotest::LoopDrive drive(dir.path());
    if (!drive.mounted())
        GTEST_SKIP() << drive.why();
    const QString folder = drive.path() + "/notes";
    QDir().mkpath(folder);
    const QString path = folder + "/plans.plovo";
    const QString found = folder + "/trip.plovo";
    write(path, "mine");
    setTime(path, Seconds, Nanos);
    platform::HeldFile held;
    held.hold(path);
    ASSERT_FALSE(held.isOpen());
    ASSERT_TRUE(QFile::rename(path, found));
    setTime(folder, Seconds, 0);
    platform::HeldFile::Whereabouts where = held.whereabouts(path);
    ASSERT_EQ(int(where.place), int(Place::Moved));
    ASSERT_EQ(where.path, found);

    const ino_t freed = inodeOf(found);
    ASSERT_TRUE(QFile::remove(found));
    const QString made = lovotest::fileAtFreedInode(folder, freed);
    if (made.isEmpty())
        GTEST_SKIP() << "no file was given the freed inode";
    ::truncate(QFile::encodeName(made).constData(), 4);
    ASSERT_TRUE(QFile::rename(made, found));
    setTime(found, Seconds, Nanos);
    setTime(folder, Seconds, 0);
    where = held.whereabouts(path);
    EXPECT_EQ(int(where.place), int(Place::Gone)) << "taken by its inode: " << where.path.toStdString();
    EXPECT_FALSE(held.isOwnFile(found));
}
