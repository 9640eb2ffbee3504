// Finding where a document's file went once its path holds nothing.
#include "platform/document/HeldFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using Place = platform::HeldFile::Place;

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(HeldFileTest, FindsARenamedOrMovedFileAndNeverOneWhenSomethingIsAtThePath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("xdg")));
    QDir().mkpath(dir.filePath("xdg/Trash/files"));
    struct Case {
        const char *name;
        // What happens to dir/<n>/plans.plovo while it is held; answers where it is now ("" for nowhere).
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
        {"moved to the trash",
         [&](const QString &folder) {
             const QString trashed = dir.filePath("xdg/Trash/files/") + QFileInfo(folder).fileName() + ".plovo";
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
    // Held open while edits wait to be written; otherwise searched for.
    for (const bool open : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (open ? ", edits waiting" : ", none waiting"));
            const QString folder = dir.filePath(QString::number(++n));
            QString path = folder + "/" + c.file;
            QDir().mkpath(QFileInfo(path).absolutePath());
            write(path, "bytes");
            if (c.throughLink) {
                // Relative, as links made by hand often are.
                ASSERT_EQ(::symlink(c.file, QFile::encodeName(folder + "/" + c.link).constData()), 0);
                path = folder + "/" + c.link;
            }
            platform::HeldFile held;
            held.keepOpen(open);
            held.hold(path);
            EXPECT_EQ(held.isOpen(), open);
            const QString now = c.fate(folder);
            const platform::HeldFile::Whereabouts where = held.whereabouts(path);
            const Place place = open ? c.place : c.unheld.value_or(c.place);
            EXPECT_EQ(int(where.place), int(place));
            if (place == Place::Moved || place == Place::InTrash) {
                EXPECT_EQ(where.path, QFileInfo(now).canonicalFilePath());
            }
        }
    }
    platform::HeldFile none;
    EXPECT_EQ(int(none.whereabouts(dir.filePath("never there")).place), int(Place::Gone)) << "nothing held, nothing at the path";
    qunsetenv("XDG_DATA_HOME");
}

// A document's file on a drive of its own (a USB stick): the drive can be taken out while
// no edits wait, the file is still found in the drive's trash, and once the drive is gone
// the file is gone.
TEST(HeldFileTest, AFileOnADriveKeepsItBusyOnlyWhileHeldOpen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString image = dir.filePath("stick.img"), mount = dir.filePath("stick");
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(4 << 20));
    }
    QDir().mkpath(mount);
    QProcess make;
    make.start("mkfs.ext2", {"-q", "-F", image});
    if (!make.waitForFinished(-1) || make.exitCode() != 0)
        GTEST_SKIP() << "no ext2 file system can be made here";
    QProcess mounting;
    mounting.start("mount", {"-o", "loop", image, mount});
    if (!mounting.waitForFinished(-1) || mounting.exitCode() != 0)
        GTEST_SKIP() << "mounting is not allowed here: " << mounting.readAllStandardError().toStdString();
    struct Unmount {
        QString mount;
        bool mounted = true;
        ~Unmount()
        {
            if (mounted)
                ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH);
        }
    } unmount{mount};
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
    unmount.mounted = false;
    where = held.whereabouts(path);
    EXPECT_EQ(int(where.place), int(Place::Gone));
    held.keepOpen(true);
    EXPECT_FALSE(held.isOpen()) << "nothing of the drive is held";
}
