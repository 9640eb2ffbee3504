// Kept saves: what a launch's clean-up removes, and what it must never touch.
#include "platform/archive/BinaryPropertyList.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Clock.h"
#include "platform/core/FileFacts.h"
#include "platform/document/SavedVersions.h"
#include "tests/support/FifoWatchdog.h"
#include "tests/support/FileSystems.h"
#include "tests/support/UnprivilegedChild.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <limits>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace versions = platform::versions;

namespace {

constexpr double Day = 24 * 3600;

class SavedVersionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        versions::setFolder(dir.filePath("Versions"));
        platform::Clock::setCurrent(&clock);
    }
    void TearDown() override
    {
        platform::Clock::setCurrent(nullptr);
        versions::setFolder(QString());
    }
    QDateTime dateAt(double seconds) const { return platform::dateFromPlistSeconds(seconds); }
    // A file with these bytes, last modified at the given clock time.
    QString write(const QString &name, const QByteArray &bytes, double modified)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        setModified(path, modified);
        return path;
    }
    void setModified(const QString &path, double modified)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(dateAt(modified), QFileDevice::FileModificationTime));
    }
    // What an autosave in place does: the explicit save is kept, the file rewritten, marked.
    void autosave(const QString &path, const QByteArray &bytes)
    {
        platform::Error error;
        ASSERT_TRUE(versions::keepBeforeAutosave(path, &error));
        const QString temporary = path + ".new";
        QFile file(temporary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        ASSERT_TRUE(QFile::rename(path, path + ".old") && QFile::rename(temporary, path));
        QFile::remove(path + ".old");
        setModified(path, clock.now());
        versions::noteAutosaved(path);
        noteHeld(path);
    }
    // What the document notes once it holds the file its autosave wrote: its owner and handle.
    static void noteHeld(const QString &path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
        const auto facts = platform::FileFacts::ofDescriptor(fd);
        ASSERT_TRUE(facts);
        versions::noteAutosavedFile(path, *facts, platform::FileFacts::handleOf(fd));
        ::close(fd);
    }
    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    platform::ManualClock clock{800'000'000};
};

} // namespace

TEST_F(SavedVersionsTest, ASaveKeptLongAgoSurvivesWhileItsFileHoldsAnAutosave)
{
    const double now = clock.now();
    // Saved 40 days before it was opened and edited: the kept save is 40 days old by its save date.
    const QString path = write("old.plovo", "explicit save", now - 40 * Day);
    autosave(path, "autosaved edits");
    ASSERT_TRUE(versions::holdsAutosave(path));

    versions::prune(dateAt(now + 1 * Day));
    ASSERT_EQ(versions::versionsOfFile(path).size(), 1) << "aged by when it was kept, not by the save's date";

    // Forty days on the file still holds unsaved edits: the kept save is its only explicit save.
    versions::prune(dateAt(now + 40 * Day));
    const QList<versions::Version> kept = versions::versionsOfFile(path);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(contents(kept.first().path), "explicit save");
    EXPECT_TRUE(versions::holdsAutosave(path)) << "the mark stays with the unsaved edits";
}

TEST_F(SavedVersionsTest, OldVersionsGoOnceTheyAreNoLongerTheSave)
{
    const double now = clock.now();
    const QString path = write("doc.plovo", "first save", now - 50 * Day);
    autosave(path, "edits one");
    // Saved explicitly and autosaved again a week later: two kept saves.
    clock.advance(7 * Day);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("second save");
    }
    setModified(path, clock.now());
    versions::noteSaved(path);
    autosave(path, "edits two");
    ASSERT_EQ(versions::versionsOfFile(path).size(), 2);

    versions::prune(dateAt(now + 45 * Day));
    const QList<versions::Version> kept = versions::versionsOfFile(path);
    ASSERT_EQ(kept.size(), 1) << "the older kept save is past its age";
    EXPECT_EQ(contents(kept.first().path), "second save");

    // Saved by the user: nothing holds unsaved edits, and the last kept save ages out too,
    // with its mark and its folder.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("third save");
    }
    versions::noteSaved(path);
    versions::prune(dateAt(now + 45 * Day));
    EXPECT_TRUE(versions::versionsOfFile(path).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(versions::folderForFile(path)));
}

TEST_F(SavedVersionsTest, AVersionKeptBeforeKeptTimesWereRecordedCountsAsKeptWhenFirstSeen)
{
    const double now = clock.now();
    const QString path = write("legacy.plovo", "current", now);
    // The old naming: "v" and the save's time, nothing about when it was kept.
    const QString folder = versions::folderForFile(path);
    ASSERT_TRUE(QDir().mkpath(folder));
    const qint64 savedMs = dateAt(now - 90 * Day).toMSecsSinceEpoch();
    const QString old = QStringLiteral("%1/v%2.plovo").arg(folder).arg(savedMs);
    {
        QFile file(old);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("ninety days old");
    }
    ASSERT_EQ(versions::versionsOfFile(path).size(), 1) << "the old name is read";
    EXPECT_EQ(versions::versionsOfFile(path).first().date.toMSecsSinceEpoch(), savedMs);

    versions::prune(dateAt(now));
    ASSERT_EQ(versions::versionsOfFile(path).size(), 1) << "first seen now: kept now";
    versions::prune(dateAt(now + 29 * Day));
    ASSERT_EQ(versions::versionsOfFile(path).size(), 1);
    EXPECT_EQ(contents(versions::versionsOfFile(path).first().path), "ninety days old");
    versions::prune(dateAt(now + 31 * Day));
    EXPECT_TRUE(versions::versionsOfFile(path).isEmpty());
}

TEST_F(SavedVersionsTest, PruningNeverFollowsALinkNorRemovesWhatLovoDidNotMake)
{
    const double now = clock.now();
    // Someone's folder, and links to it and into it from the versions folder.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("victim/sub")));
    write("victim/precious.txt", "precious", now);
    write("victim/sub/also.txt", "also", now);
    write("victim/v1.plovo", "named like a version", now - 400 * Day);
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Versions")));
    ASSERT_TRUE(QFile::link(dir.filePath("victim"), dir.filePath("Versions/x")));
    ASSERT_TRUE(QFile::link(dir.filePath("victim"), dir.filePath("Versions/0123456789abcdef0123456789abcdef")));
    // A folder of Lovo's own that holds a link named like a version and a file of someone else's.
    const QString path = write("doc.plovo", "save", now - 400 * Day);
    autosave(path, "edits");
    versions::noteSaved(path);
    const QString folder = versions::folderForFile(path);
    ASSERT_TRUE(QFile::link(dir.filePath("victim/v1.plovo"), folder + "/v2.plovo"));
    ASSERT_TRUE(QFile::link(dir.filePath("victim/sub"), folder + "/v3.plovo"));

    versions::prune(dateAt(now + 400 * Day));

    EXPECT_EQ(contents(dir.filePath("victim/precious.txt")), "precious");
    EXPECT_EQ(contents(dir.filePath("victim/sub/also.txt")), "also");
    EXPECT_EQ(contents(dir.filePath("victim/v1.plovo")), "named like a version");
    EXPECT_TRUE(QFileInfo(dir.filePath("Versions/x")).isSymLink()) << "not Lovo's: left alone";
    // Lovo's own kept save went; the links it did not make stay, and so does their folder.
    EXPECT_TRUE(QFileInfo(folder + "/v2.plovo").isSymLink());
    EXPECT_TRUE(QFileInfo(folder + "/v3.plovo").isSymLink());
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot))
        EXPECT_TRUE(QFileInfo(folder + "/" + name).isSymLink()) << name.toStdString();
}

TEST_F(SavedVersionsTest, KeptSavesFollowARenamedFile)
{
    const double now = clock.now();
    const QString path = write("before.plovo", "explicit save", now - 40 * Day);
    autosave(path, "autosaved edits");
    const QString renamed = dir.filePath("after.plovo");
    ASSERT_TRUE(QFile::rename(path, renamed));
    ASSERT_TRUE(versions::versionsOfFile(renamed).isEmpty());

    versions::followRename(path, renamed);

    const QList<versions::Version> kept = versions::versionsOfFile(renamed);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(contents(kept.first().path), "explicit save");
    EXPECT_TRUE(versions::holdsAutosave(renamed));
    EXPECT_TRUE(versions::versionsOfFile(path).isEmpty());
    EXPECT_EQ(contents(versions::folderForFile(renamed) + "/origin"), QFileInfo(renamed).canonicalFilePath().toUtf8());
    // And the clean-up keeps it there, under the new name.
    versions::prune(dateAt(now + 60 * Day));
    EXPECT_EQ(versions::versionsOfFile(renamed).size(), 1);
}

TEST_F(SavedVersionsTest, ALaunchFindsARenamedFileThatHoldsAnAutosave)
{
    // Renamed while Lovo was not running: the clean-up, which runs before anything reopens,
    // finds the file by its mark and keeps its save, when the mark notes what proves the file.
    // A mark of an earlier build notes no owner nor handle: its file is known by its path alone.
    struct Case {
        const char *name;
        bool proven;
    };
    int n = 0;
    for (const Case &c : {Case{"a mark this build writes", true}, Case{"a mark of an earlier build", false}}) {
        SCOPED_TRACE(c.name);
        const double now = clock.now();
        const QString path = write(QStringLiteral("first name %1.plovo").arg(++n), "explicit save", now);
        autosave(path, "autosaved edits");
        if (!c.proven)
            ASSERT_TRUE(QFile::remove(versions::folderForFile(path) + "/autosaved-file"));
        const QString renamed = dir.filePath(QStringLiteral("second name %1.plovo").arg(n));
        ASSERT_TRUE(QFile::rename(path, renamed));
        versions::prune(dateAt(now + Day));
        EXPECT_EQ(versions::versionsOfFile(renamed).size(), c.proven ? 1 : 0);
        EXPECT_EQ(versions::holdsAutosave(renamed), c.proven);
        EXPECT_EQ(versions::versionsOfFile(path).size(), c.proven ? 0 : 1) << "the saves stay with the path";
    }
}

// What others who may write the folder do while Lovo is not running: a file of theirs that
// looks like the renamed one (its inode, size and time) gets none of the user's kept saves,
// nor does a link they leave; the user's own file renamed, and a group document renamed by
// its owner, are followed.
TEST_F(SavedVersionsTest, ALaunchFollowsOnlyAFileThatProvesItselfTheOneMarked)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a file of another user's";
    const double now = clock.now();
    struct Case {
        const char *name;
        bool groupDocument; // the document is another user's, in a folder both may write
        // Done to folder/F.plovo: answers the file that stands for it now ("" skips the row).
        std::function<QString(const QString &folder, const QString &elsewhere)> act;
        bool followed;
    };
    // Deleted, and a file of nobody's made at its freed inode in folder, with its size and time.
    const auto theirsAtFreedInode = [](const QString &path, const QString &folder) {
        return lovotest::othersFileAtFreedInode(path, folder, lovotest::NobodyId);
    };

    const Case cases[] = {
        {"deleted, and theirs made at its freed inode with its size and time", false,
         [&](const QString &folder, const QString &) { return theirsAtFreedInode(folder + "/F.plovo", folder); }, false},
        {"a link left in its folder to theirs, with its inode, size and time", false,
         [&](const QString &folder, const QString &elsewhere) {
             const QString made = theirsAtFreedInode(folder + "/F.plovo", elsewhere);
             return made.isEmpty() || !QFile::link(made, folder + "/L.plovo") ? QString() : folder + "/L.plovo";
         },
         false},
        {"a link left in its folder to the file itself, moved out of it", false,
         [](const QString &folder, const QString &elsewhere) {
             return QFile::rename(folder + "/F.plovo", elsewhere + "/F.plovo") && QFile::link(elsewhere + "/F.plovo", folder + "/L.plovo")
                        ? folder + "/L.plovo"
                        : QString();
         },
         false},
        {"the user's own file renamed in its folder", false,
         [](const QString &folder, const QString &) {
             return QFile::rename(folder + "/F.plovo", folder + "/R.plovo") ? folder + "/R.plovo" : QString();
         },
         true},
        {"a group document renamed by its owner", true,
         [](const QString &folder, const QString &) {
             return QFile::rename(folder + "/F.plovo", folder + "/R.plovo") ? folder + "/R.plovo" : QString();
         },
         true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = dir.filePath(QStringLiteral("shared%1").arg(++n));
        const QString elsewhere = folder + "-elsewhere";
        ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(elsewhere));
        // A folder both may write, not sticky.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        const QString path = write(QStringLiteral("shared%1/F.plovo").arg(n), "the user's save", now - Day);
        platform::Error error;
        ASSERT_TRUE(versions::keepBeforeAutosave(path, &error));
        ASSERT_TRUE(platform::writeFileAtomically(path, "the user's edits", &error));
        if (c.groupDocument) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), lovotest::NobodyId, lovotest::NobodyId), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0664), 0);
        }
        versions::noteAutosaved(path);
        noteHeld(path);
        const QString found = c.act(folder, elsewhere);
        if (found.isEmpty()) {
            std::cout << "[  NOTE    ] no file was given the freed inode here: the row is not run" << std::endl;
            continue;
        }
        struct stat before = {};
        ASSERT_EQ(::lstat(QFile::encodeName(found).constData(), &before), 0);
        const QByteArray bytes = contents(found);

        versions::prune(dateAt(now + Day));

        EXPECT_EQ(versions::versionsOfFile(found).size(), c.followed ? 1 : 0);
        EXPECT_EQ(versions::holdsAutosave(found), c.followed);
        EXPECT_EQ(versions::versionsOfFile(path).size(), c.followed ? 0 : 1) << "the user's save stays with the path";
        struct stat after = {}, theirs = {};
        ASSERT_EQ(::lstat(QFile::encodeName(found).constData(), &after), 0);
        ASSERT_EQ(::stat(QFile::encodeName(found).constData(), &theirs), 0);
        EXPECT_EQ(contents(found), bytes);
        EXPECT_EQ(std::tuple(after.st_ino, after.st_mode, after.st_uid, after.st_nlink),
                  std::tuple(before.st_ino, before.st_mode, before.st_uid, before.st_nlink))
            << "kept as a save, or changed";
        for (const QString &of : {path, found})
            for (const versions::Version &version : versions::listedVersionsOfFile(of)) {
                EXPECT_EQ(contents(version.path), "the user's save");
                struct stat kept = {};
                ASSERT_EQ(::stat(QFile::encodeName(version.path).constData(), &kept), 0);
                EXPECT_NE(kept.st_ino, theirs.st_ino) << "the file found is a kept save of the user's";
            }
    }
}

TEST_F(SavedVersionsTest, AMarkThatIsNoFileIsNoAutosave)
{
    const double now = clock.now();
    const QString path = write("doc.plovo", "save", now);
    autosave(path, "edits");
    const QString mark = versions::folderForFile(path) + "/autosaved";
    ASSERT_TRUE(QFile::remove(mark));
    lovotest::FifoWatchdog pipe(mark);
    ASSERT_TRUE(pipe.made());
    EXPECT_FALSE(versions::holdsAutosave(path));
    versions::prune(dateAt(now + 60 * Day));
    EXPECT_TRUE(versions::versionsOfFile(path).isEmpty());
    EXPECT_FALSE(pipe.fired()) << "the mark was opened as if it were a file";
}

namespace {

// What a document's autosave in place does to a file reached by any path: the explicit
// save is kept, the file the path leads to is rewritten (a link stays a link), marked.
void autosaveThrough(const QString &path, const QByteArray &bytes)
{
    platform::Error error;
    ASSERT_TRUE(versions::keepBeforeAutosave(path, &error));
    ASSERT_TRUE(platform::writeFileAtomically(path, bytes, &error));
    versions::noteAutosaved(path);
}

} // namespace

TEST_F(SavedVersionsTest, AFileReachedThroughALinkIsKeptAsTheFileTheLinkLeadsTo)
{
    struct Way {
        const char *name;
        // Makes a way to the real file and answers the path a document would be opened by.
        std::function<QString(const QString &real, const QString &tag)> reach;
    };
    auto link = [this](const QString &target, const QString &name) {
        EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(dir.filePath(name)).constData()), 0);
        return dir.filePath(name);
    };
    const Way ways[] = {
        {"a plain path", [](const QString &real, const QString &) { return real; }},
        {"an absolute link", [&](const QString &real, const QString &tag) { return link(real, tag + "-link.plovo"); }},
        {"a relative link",
         [&](const QString &real, const QString &tag) { return link(QDir(dir.path()).relativeFilePath(real), tag + "-link.plovo"); }},
        {"a link to a link",
         [&](const QString &real, const QString &tag) {
             link(QDir(dir.path()).relativeFilePath(real), tag + "-first.plovo");
             return link(tag + "-first.plovo", tag + "-second.plovo");
         }},
        {"a path through a linked folder",
         [&](const QString &real, const QString &tag) {
             return link(QFileInfo(real).absolutePath(), tag + "-folder") + "/" + QFileInfo(real).fileName();
         }},
    };
    int n = 0;
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        const QString tag = QString::number(++n);
        ASSERT_TRUE(QDir().mkpath(dir.filePath("real" + tag)));
        const QString real = write("real" + tag + "/doc.plovo", "explicit save " + tag.toUtf8(), clock.now() - Day);
        const QString path = way.reach(real, tag);
        ASSERT_EQ(contents(path), "explicit save " + tag.toUtf8());

        const bool wasLink = QFileInfo(path).isSymLink();

        autosaveThrough(path, "autosaved edits");

        EXPECT_EQ(contents(real), "autosaved edits");
        EXPECT_EQ(QFileInfo(path).isSymLink(), wasLink) << "a link stays a link";
        EXPECT_TRUE(versions::holdsAutosave(path));
        const QList<versions::Version> kept = versions::versionsOfFile(path);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(contents(kept.first().path), "explicit save " + tag.toUtf8());
        EXPECT_EQ(versions::versionsOfFile(real).size(), 1) << "one folder for the file, however it is reached";
        // The next autosave writes the file again: the kept save stays as it was.
        autosaveThrough(path, "more edits");
        ASSERT_EQ(versions::versionsOfFile(path).size(), 1);
        EXPECT_EQ(contents(versions::versionsOfFile(path).first().path), "explicit save " + tag.toUtf8());
    }
}

TEST_F(SavedVersionsTest, ASaveAlreadyKeptIsNotKeptAgain)
{
    struct Case {
        const char *name;
        bool keptAsCopy; // kept on another file system: a copy with the save's time
    };
    for (const Case &c : {Case{"kept as a link", false}, Case{"kept as a copy", true}}) {
        SCOPED_TRACE(c.name);
        const QString path = write(QStringLiteral("%1.plovo").arg(c.keptAsCopy), "explicit save", clock.now() - Day);
        platform::Error error;
        if (c.keptAsCopy) {
            const QString folder = versions::folderForFile(path);
            ASSERT_TRUE(QDir().mkpath(folder));
            const qint64 saved = QFileInfo(path).lastModified().toMSecsSinceEpoch();
            const QString copy = QStringLiteral("%1/v%2-%3.plovo").arg(folder).arg(saved).arg(saved + 1);
            QFile::copy(path, copy);
            setModified(copy, clock.now() - Day);
        } else {
            ASSERT_TRUE(versions::keepBeforeAutosave(path, &error));
        }
        ASSERT_EQ(versions::versionsOfFile(path).size(), 1);
        // Two autosaves in place that failed after keeping: nothing marks the file autosaved.
        for (int attempt = 0; attempt < 2; ++attempt) {
            clock.advance(1);
            ASSERT_TRUE(versions::keepBeforeAutosave(path, &error));
            versions::noteAutosaveFailed(path);
        }
        ASSERT_EQ(versions::versionsOfFile(path).size(), 1) << "the same save kept again";
        EXPECT_EQ(contents(versions::versionsOfFile(path).first().path), "explicit save");

        // Another save of the same size is another save.
        ASSERT_TRUE(platform::writeFileAtomically(path, "explicit SAVE", &error));
        setModified(path, clock.now());
        ASSERT_TRUE(versions::keepBeforeAutosave(path, &error));
        const QList<versions::Version> kept = versions::versionsOfFile(path);
        ASSERT_EQ(kept.size(), 2);
        EXPECT_EQ(contents(kept.first().path), "explicit SAVE");
    }
}

TEST_F(SavedVersionsTest, ARunningLovoKeepsTheNewestSavesOfAFileUpToItsBound)
{
    const QString path = dir.filePath("often.plovo");
    const double first = clock.now() - Day;
    const int saves = versions::MaximumKept + 3;
    for (int i = 0; i < saves; ++i) {
        platform::Error error;
        // Each save a new file put in place, as every save of Lovo's is.
        ASSERT_TRUE(platform::writeFileAtomically(path, "save " + QByteArray::number(i), &error));
        setModified(path, first + 60 * i);
        ASSERT_TRUE(versions::keep(path, &error));
    }
    const QList<versions::Version> kept = versions::versionsOfFile(path);
    ASSERT_EQ(kept.size(), versions::MaximumKept);
    for (int i = 0; i < kept.size(); ++i) {
        const int save = saves - 1 - i;
        EXPECT_EQ(kept.at(i).date, dateAt(first + 60 * save)) << i;
        EXPECT_EQ(contents(kept.at(i).path), "save " + QByteArray::number(save)) << i;
    }
}

TEST_F(SavedVersionsTest, NamesAtTheLimitOfVersionTimesMakeNoFileThatIsNeverListed)
{
    // The largest time a version is named by, and a name beyond it.
    const qint64 latest = QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC).toMSecsSinceEpoch();
    const struct Case {
        const char *name;
        qint64 saved;
        bool listed;
    } cases[] = {
        {"the latest time", latest, true},
        {"the largest number", std::numeric_limits<qint64>::max(), false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString tag = QString::number(++n);
        const QString before = write("before" + tag + ".plovo", "file", clock.now());
        const QString after = write("after" + tag + ".plovo", "file", clock.now());
        const QString name = QStringLiteral("v%1-5.plovo").arg(c.saved);
        for (const QString &file : {before, after}) {
            ASSERT_TRUE(QDir().mkpath(versions::folderForFile(file)));
            write(QDir(dir.path()).relativeFilePath(versions::folderForFile(file) + "/" + name), "kept " + file.toUtf8(),
                  clock.now());
        }
        EXPECT_EQ(versions::versionsOfFile(after).size(), c.listed ? 1 : 0);

        // Both folders hold the same name: the one that moves takes another.
        versions::followRename(before, after);

        const QString folder = versions::folderForFile(after);
        QStringList listed;
        for (const versions::Version &version : versions::versionsOfFile(after))
            listed << QFileInfo(version.path).fileName();
        EXPECT_EQ(listed.size(), c.listed ? 2 : 0);
        for (const QString &file : QDir(folder).entryList(QDir::Files))
            if (file.startsWith('v'))
                EXPECT_TRUE(listed.contains(file) || file == name) << file.toStdString() << " is never listed";
    }
}

TEST_F(SavedVersionsTest, ALaunchLooksForRenamedFilesOncePerFolderWithinABoundAndOnlyOnce)
{
    // Files that held autosaves and are gone, in a crowded folder and in a folder beyond the bound.
    struct Crowd {
        QString folder;
        int files;
    };
    const Crowd crowds[] = {{"crowd", 2000}, {"huge", versions::MaximumRenameSearch + 500}};
    const double now = clock.now();
    for (const Crowd &crowd : crowds) {
        ASSERT_TRUE(QDir().mkpath(dir.filePath(crowd.folder)));
        for (int i = 0; i < crowd.files; ++i)
            QFile(dir.filePath(crowd.folder + QStringLiteral("/f%1").arg(i))).open(QIODevice::WriteOnly);
        for (int i = 0; i < 10; ++i) {
            const QString path = write(crowd.folder + QStringLiteral("/gone%1.plovo").arg(i), "save", now);
            autosave(path, "edits");
            ASSERT_TRUE(QFile::remove(path));
        }
    }
    // One renamed in the crowded folder: found, and its save follows it.
    const QString path = write("crowd/before.plovo", "its save", now);
    autosave(path, "its edits");
    ASSERT_TRUE(QFile::rename(path, dir.filePath("crowd/after.plovo")));

    const qint64 first = versions::prune(dateAt(now + Day));
    ASSERT_EQ(versions::versionsOfFile(dir.filePath("crowd/after.plovo")).size(), 1);
    EXPECT_EQ(contents(versions::versionsOfFile(dir.filePath("crowd/after.plovo")).first().path), "its save");
    EXPECT_LE(first, 2000 + 12 + versions::MaximumRenameSearch) << "each folder looked through once, within the bound";

    // The files stay gone: later launches do not look for them again.
    EXPECT_EQ(versions::prune(dateAt(now + 2 * Day)), 0);
    EXPECT_EQ(versions::prune(dateAt(now + 3 * Day)), 0);
}

// What Lovo writes in a folder of kept saves goes there by name: a link planted at one of
// its names is replaced, and the file it leads to keeps every byte.
TEST_F(SavedVersionsTest, ALinkInAFolderOfKeptSavesIsReplacedNeverWrittenThrough)
{
    const QString victim = write("victim.txt", "the user's own bytes", clock.now() - 5 * Day);
    struct Case {
        const char *label;
        const char *entry;  // the name in the folder that is a link to the victim
        const char *endsAt; // the file whose folder holds it
        std::function<void()> act;
    };
    // (Named first: a lambda in the table's braces would not reach the fixture.)
    const auto autosaveInPlace = [this] { autosave(write("a.plovo", "save", clock.now() - Day), "edits"); };
    const auto keepASave = [this] {
        platform::Error error;
        EXPECT_TRUE(versions::keep(write("b.plovo", "save", clock.now() - Day), &error));
    };
    const auto markAnAutosave = [this] { versions::noteAutosaved(write("c.plovo", "autosaved edits", clock.now())); };
    const auto followARename = [this] {
        const QString before = write("d.plovo", "save", clock.now() - Day);
        autosave(before, "edits");
        ASSERT_TRUE(QFile::rename(before, dir.filePath("e.plovo")));
        versions::followRename(before, dir.filePath("e.plovo"));
    };
    const auto launchAfterARename = [this] {
        const QString before = write("f.plovo", "save", clock.now() - Day);
        autosave(before, "edits");
        ASSERT_TRUE(QFile::rename(before, dir.filePath("g.plovo")));
        versions::prune(dateAt(clock.now()));
    };
    const Case cases[] = {
        {"the mark at an autosave in place", "autosaved", "a.plovo", autosaveInPlace},
        {"the origin when a save is kept", "origin", "b.plovo", keepASave},
        {"the origin at an autosave in place", "origin", "c.plovo", markAnAutosave},
        {"the origin of the new name when kept saves follow a rename", "origin", "e.plovo", followARename},
        {"the origin when the launch finds a renamed file", "origin", "g.plovo", launchAfterARename},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = dir.filePath(c.endsAt);
        const QString folder = versions::folderForFile(file);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString entry = folder + "/" + c.entry;
        ASSERT_TRUE(QFile::link(victim, entry));

        c.act();

        EXPECT_EQ(contents(victim), "the user's own bytes");
        EXPECT_FALSE(QFileInfo(entry).isSymLink()) << "the link was replaced by name";
        if (QString(c.entry) == "origin")
            EXPECT_EQ(contents(entry), QFileInfo(file).canonicalFilePath().toUtf8());
        else
            EXPECT_TRUE(versions::holdsAutosave(file));
    }
    // A save kept where a link already has the version's name: the copy replaces the link.
    const QString file = write("h.plovo", "the save", clock.now() - Day);
    const QString folder = versions::folderForFile(file);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString named = QStringLiteral("%1/v%2-%3.plovo")
                              .arg(folder)
                              .arg(QFileInfo(file).lastModified().toMSecsSinceEpoch())
                              .arg(dateAt(clock.now()).toMSecsSinceEpoch());
    ASSERT_TRUE(QFile::link(victim, named));
    platform::Error error;
    EXPECT_TRUE(versions::keep(file, &error));
    EXPECT_EQ(contents(victim), "the user's own bytes");
    const QList<versions::Version> kept = versions::versionsOfFile(file);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(contents(kept.first().path), "the save");
}

// A file's folder of kept saves that is a link to another folder: nothing in that folder
// is removed or written, and the saves are kept in a folder of Lovo's own in its place.
TEST_F(SavedVersionsTest, AFolderOfKeptSavesThatIsALinkIsReplacedNeverReachedThrough)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QStringList theirs = {"autosaved", "origin", "searched", "v1000-2000.plovo", "r1000-2000.plovo"};
    for (const QString &name : theirs) {
        QFile file(elsewhere.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("theirs");
    }
    const QString file = write("linked.plovo", "the save", clock.now() - Day);
    const QString folder = versions::folderForFile(file);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).absolutePath()));
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));

    versions::noteSaved(file); // as Ctrl+S does
    autosave(file, "edits");
    versions::prune(dateAt(clock.now() + 60 * Day));

    QStringList left = QDir(elsewhere.path()).entryList(QDir::Files);
    left.sort();
    QStringList expected = theirs;
    expected.sort();
    EXPECT_EQ(left, expected) << "a file of the other folder was removed or added";
    for (const QString &name : theirs)
        EXPECT_EQ(contents(elsewhere.filePath(name)), "theirs") << name.toStdString();
    EXPECT_FALSE(QFileInfo(folder).isSymLink());
    const QList<versions::Version> kept = versions::versionsOfFile(file);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(contents(kept.first().path), "the save");
}

// The state Restore keeps stays as it was kept when the file is later written in place
// (another program, or a save after a crash before the next autosave replaced the file).
TEST_F(SavedVersionsTest, TheStateKeptBeforeARestoreIsACopyOfItsOwn)
{
    struct Case {
        const char *name;
        bool holdsAutosave;
        bool keptByAFailedAutosave; // kept already, as the file itself
    };
    const Case cases[] = {{"the user's save", false, false},
                          {"an autosave", true, false},
                          {"a save kept by an autosave that then failed", false, true}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = write(QStringLiteral("restored%1.plovo").arg(++n), "the save", clock.now() - Day);
        QByteArray state = "the save";
        if (c.holdsAutosave) {
            autosave(file, "autosaved edits");
            state = "autosaved edits";
        }
        platform::Error error;
        if (c.keptByAFailedAutosave) {
            ASSERT_TRUE(versions::keepBeforeAutosave(file, &error));
        }
        ASSERT_TRUE(versions::keepFileBeforeRestore(file, &error));
        QFile inPlace(file);
        ASSERT_TRUE(inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate));
        inPlace.write("written in place");
        inPlace.close();
        QList<QByteArray> listed;
        for (const versions::Version &version : versions::listedVersionsOfFile(file))
            listed << contents(version.path);
        EXPECT_EQ(listed.count(state), 1) << "the kept state changed with the file, or was kept twice: "
                                          << QByteArrayList(listed).join(" | ").toStdString();
    }
}

// A Restore may replace a state an earlier Restore replaced too (A restored over, then back
// to A, then over it again): the repeat is a state kept of its own, ranked by when it was
// kept. The bound drops the states kept first, and a launch's clean-up ages the repeat by
// its own time; only the state kept last is not kept twice.
TEST_F(SavedVersionsTest, AReplacedStateThatRepeatsAnOlderOneIsKeptByItsOwnTime)
{
    struct Case {
        const char *what;
        QByteArrayList replaced; // the states Restores replace, one a day
        double pruneAfterDays;   // a launch's clean-up so long after the first Restore; 0: none
        QByteArrayList left;     // the states kept, kept last first
    };
    const QByteArrayList tenStates{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"};
    const Case cases[] = {
        {"the oldest state repeated, then one more Restore: the older copy at the bound",
         tenStates + QByteArrayList{"A", "L"}, 0, {"L", "A", "J", "I", "H", "G", "F", "E", "D", "C"}},
        {"the state kept last repeated: kept once", tenStates + QByteArrayList{"J", "L"}, 0,
         {"L", "J", "I", "H", "G", "F", "E", "D", "C", "B"}},
        {"a launch past the older copy's age but not the repeat's", tenStates + QByteArrayList{"A"}, 36.5,
         {"A", "J", "I", "H", "G"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = write(QStringLiteral("restored-over%1.plovo").arg(++n), "the save", clock.now());
        const double first = clock.now();
        for (const QByteArray &state : c.replaced) {
            clock.advance(Day);
            platform::Error error;
            ASSERT_TRUE(versions::keepContentsBeforeRestore(
                path,
                [&state](const QString &target, platform::Error *writeError) {
                    return platform::writeOwnFileAtomically(target, state, writeError);
                },
                &error));
        }
        if (c.pruneAfterDays > 0)
            versions::prune(dateAt(first + c.pruneAfterDays * Day));
        QByteArrayList left;
        for (const versions::Version &version : versions::listedVersionsOfFile(path))
            left << contents(version.path);
        EXPECT_EQ(left.join(' ').toStdString(), c.left.join(' ').toStdString());
    }
}

// A file restored from a backup with its times kept, opened where ten saves of that path are
// kept: its save is the one kept last, though its time is older than all of theirs. The
// bound keeps it, it is the last save, and the launch's clean-up protects it.
TEST_F(SavedVersionsTest, TheSaveKeptLastIsTheNewestWhateverTheTimeOfItsFile)
{
    const QString path = dir.filePath("restored.plovo");
    const double first = clock.now() - 10 * Day;
    for (int i = 0; i < versions::MaximumKept; ++i) {
        platform::Error error;
        ASSERT_TRUE(platform::writeFileAtomically(path, "save " + QByteArray::number(i), &error));
        setModified(path, first + 60 * i);
        clock.advance(60);
        ASSERT_TRUE(versions::keep(path, &error));
    }
    // Unpacked from a backup: a new file, its time older than every kept save's.
    platform::Error error;
    ASSERT_TRUE(platform::writeFileAtomically(path, "from the backup", &error));
    setModified(path, first - 30 * Day);
    clock.advance(60);
    autosave(path, "edits");

    const QList<versions::Version> kept = versions::versionsOfFile(path);
    ASSERT_EQ(kept.size(), versions::MaximumKept);
    EXPECT_EQ(contents(kept.first().path), "from the backup") << "kept last: the last save";
    QList<QByteArray> held;
    for (const versions::Version &version : kept)
        held << contents(version.path);
    EXPECT_FALSE(held.contains("save 0")) << "the save kept first went to make room";
    EXPECT_TRUE(held.contains("save 1"));

    // Forty days on the file still holds the edits: the save kept last stays, the others go.
    versions::prune(dateAt(clock.now() + 40 * Day));
    const QList<versions::Version> left = versions::versionsOfFile(path);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(contents(left.first().path), "from the backup");
}

// A save whose bytes equal an older kept save's (edits undone, then saved) is a save of its
// own: the one kept last. The bound drops older saves first, and the launch's clean-up of a
// file holding an autosave keeps it as the user's last save.
TEST_F(SavedVersionsTest, ASaveThatReturnsToAnEarlierStateIsTheSaveKeptLast)
{
    struct Case {
        const char *what;
        int furtherSaves; // distinct saves after the repeated one
        bool pruned;      // a launch's clean-up forty days on, the file holding an autosave
        QByteArray last;  // what the save kept last holds
        QList<QByteArray> kept, gone;
    };
    const QList<Case> cases = {
        {"the launch's clean-up forty days on", 0, true, "Start a", {"Start a"}, {"Start a b"}},
        {"further saves up to the bound", versions::MaximumKept - 1, false, "save 8", {"Start a", "save 0"},
         {"Start a b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("repeated%1.plovo").arg(c.furtherSaves));
        auto save = [&](const QByteArray &bytes) {
            platform::Error error;
            ASSERT_TRUE(platform::writeFileAtomically(path, bytes, &error));
            setModified(path, clock.now());
            versions::noteSaved(path);
            clock.advance(60);
        };
        // Each save kept by the autosave that follows it, as in a running Lovo.
        save("Start a");
        autosave(path, "Start a, edited");
        save("Start a b");
        autosave(path, "Start a b, edited");
        save("Start a"); // two undos, then Save
        autosave(path, "Start a, edited again");
        for (int i = 0; i < c.furtherSaves; ++i) {
            save("save " + QByteArray::number(i));
            autosave(path, "edits " + QByteArray::number(i));
        }
        if (c.pruned)
            versions::prune(dateAt(clock.now() + 40 * Day));

        const QList<versions::Version> left = versions::versionsOfFile(path);
        ASSERT_FALSE(left.isEmpty());
        EXPECT_EQ(contents(left.first().path).toStdString(), c.last.toStdString()) << "the save kept last";
        QList<QByteArray> held;
        for (const versions::Version &version : left)
            held << contents(version.path);
        EXPECT_LE(held.size(), versions::MaximumKept);
        for (const QByteArray &bytes : c.kept)
            EXPECT_TRUE(held.contains(bytes)) << bytes.toStdString() << " was dropped";
        for (const QByteArray &bytes : c.gone)
            EXPECT_FALSE(held.contains(bytes)) << bytes.toStdString() << " stays";
    }
}

// However many saves a folder came to hold (a file renamed over one that had saves of its
// own keeps both folders'; older builds kept more), a launch leaves the ten kept last.
TEST_F(SavedVersionsTest, ALaunchLeavesAFileTheSavesKeptLastUpToTheBound)
{
    const QString path = write("many.plovo", "current", clock.now());
    const QString folder = versions::folderForFile(path);
    ASSERT_TRUE(QDir().mkpath(folder));
    const int saves = versions::MaximumKept + 3;
    const qint64 first = QFileInfo(path).lastModified().toMSecsSinceEpoch() - 3600 * 1000;
    for (int i = 0; i < saves; ++i) {
        // Kept in one minute each; the saves' own times in the opposite order.
        const qint64 kept = first + 60 * 1000 * i;
        QFile version(QStringLiteral("%1/v%2-%3.plovo").arg(folder).arg(first - 1000 * i).arg(kept));
        ASSERT_TRUE(version.open(QIODevice::WriteOnly));
        version.write("save " + QByteArray::number(i));
    }
    versions::prune(dateAt(clock.now() + Day));

    const QList<versions::Version> left = versions::versionsOfFile(path);
    ASSERT_EQ(left.size(), versions::MaximumKept);
    for (int i = 0; i < left.size(); ++i)
        EXPECT_EQ(contents(left.at(i).path).toStdString(), "save " + std::to_string(saves - 1 - i)) << i;
}

namespace {

// A new file of these bytes in a fresh drive's top folder, made at that inode number (the
// numbers below it taken by files made and removed again); empty when it cannot be.
QString madeAtInode(const lovotest::LoopDrive &drive, ino_t inode, const QByteArray &bytes)
{
    QStringList made;
    QString found;
    for (int i = 0; i < 1000 && found.isEmpty(); ++i) {
        const QString path = drive.path() + QStringLiteral("/made%1").arg(i);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            break;
        file.close();
        const auto facts = platform::FileFacts::at(path);
        if (!facts || facts->inode > inode)
            break;
        if (facts->inode == inode)
            found = path;
        else
            made << path;
    }
    for (const QString &path : made)
        QFile::remove(path);
    return found;
}

} // namespace

// Two fresh drives number their inodes alike: the first files made on each share theirs.
// With the kept saves on one and the document on the other, a save at the inode number of
// the save kept last is another file all the same: it is kept, and no kept save is
// rewritten with its bytes.
TEST_F(SavedVersionsTest, AFileOnAnotherDriveIsNoKeptSaveWhateverItsInode)
{
    const lovotest::LoopDrive keptOn(dir.path(), "kept", "ext2", 4 << 20), documentsOn(dir.path(), "documents", "ext2", 4 << 20);
    if (!keptOn.mounted() || !documentsOn.mounted())
        GTEST_SKIP() << keptOn.why() << documentsOn.why();
    versions::setFolder(keptOn.path() + "/Versions");
    struct Case {
        const char *what;
        std::function<bool(const QString &, platform::Error *)> keep;
    };
    const Case cases[] = {
        {"kept before an autosave", [](const QString &p, platform::Error *e) { return versions::keepBeforeAutosave(p, e); }},
        // A copy, and hard links to the file among the kept saves made copies first.
        {"kept before a Restore", [](const QString &p, platform::Error *e) { return versions::keepFileBeforeRestore(p, e); }},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = documentsOn.path() + QStringLiteral("/doc%1.plovo").arg(++n);
        platform::Error error;
        ASSERT_TRUE(platform::writeFileAtomically(path, "first save", &error));
        ASSERT_TRUE(versions::keep(path, &error));
        const QList<versions::Version> first = versions::versionsOfFile(path);
        ASSERT_EQ(first.size(), 1);
        const auto keptFacts = platform::FileFacts::at(first.first().path);
        ASSERT_TRUE(keptFacts);

        // The next save: a new file put in its place, at the inode number of the save kept last.
        const QString next = madeAtInode(documentsOn, keptFacts->inode, "saved again");
        ASSERT_FALSE(next.isEmpty()) << "no file could be made at inode " << keptFacts->inode;
        ASSERT_TRUE(QFile::rename(path, path + ".old") && QFile::rename(next, path));
        QFile::remove(path + ".old");
        const auto saved = platform::FileFacts::at(path);
        ASSERT_TRUE(saved);
        ASSERT_EQ(saved->inode, keptFacts->inode);
        ASSERT_NE(saved->device, keptFacts->device);

        ASSERT_TRUE(c.keep(path, &error)) << error.code;
        QByteArrayList kept;
        for (const versions::Version &version : versions::versionsOfFile(path))
            kept << contents(version.path);
        EXPECT_EQ(kept.join(" | ").toStdString(), "saved again | first save");
    }
}

// What a save or an autosave replaces is kept as the user's own file with the bytes the user
// saw, whoever owns the document's file: a file another may write (another user's, or the
// user's own open to the group) is copied, so that a write through another's name for it
// after it is kept changes nothing of the kept save. The user's own file closed to others is
// kept as itself.
TEST_F(SavedVersionsTest, OnlyTheUsersOwnFileClosedToOthersIsKeptAsItselfAnyOtherIsCopied)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's file needs root";
    const QString shared = lovotest::sharedFolder(dir.path());
    ASSERT_FALSE(shared.isEmpty());
    struct Owner {
        lovotest::FileOwner is;
        bool keptAsItself;
    };
    const Owner owners[] = {
        {{"another user's document, open to all", lovotest::NobodyId, lovotest::NobodyId, 0666}, false},
        {{"the user's own document, open to a group the other is in", 0, lovotest::NobodyId, 0664}, false},
        {{"the user's own document, closed to others", 0, 0, 0644}, true},
    };
    struct Path {
        const char *what;
        std::function<bool(const QString &, platform::Error *)> keep;
    };
    const Path paths[] = {
        {"before a save", [](const QString &p, platform::Error *e) { return versions::keepBeforeSave(p, e); }},
        {"before an autosave", [](const QString &p, platform::Error *e) { return versions::keepBeforeAutosave(p, e); }},
    };
    int n = 0;
    for (const Owner &owner : owners) {
        for (const Path &path : paths) {
            SCOPED_TRACE(std::string(owner.is.what) + ", " + path.what);
            const QString file = shared + QStringLiteral("/doc%1.plovo").arg(++n);
            const QString theirs = shared + QStringLiteral("/theirs%1.plovo").arg(n);
            QFile::remove(file);
            { QFile out(file); ASSERT_TRUE(out.open(QIODevice::WriteOnly)); out.write("what the user saw"); }
            ASSERT_TRUE(lovotest::shareWith(file, owner.is, theirs));

            platform::Error error;
            ASSERT_TRUE(path.keep(file, &error)) << error.code;
            // The save's write puts a new file in its place.
            ASSERT_TRUE(platform::writeFileAtomically(file, "the user's next save", &error));

            const QList<versions::Version> kept = versions::versionsOfFile(file);
            ASSERT_EQ(kept.size(), 1);
            const QString keptPath = kept.first().path;
            struct stat status = {};
            ASSERT_EQ(::lstat(QFile::encodeName(keptPath).constData(), &status), 0);
            struct stat theirStatus = {};
            ASSERT_EQ(::stat(QFile::encodeName(theirs).constData(), &theirStatus), 0);
            const bool same = status.st_dev == theirStatus.st_dev && status.st_ino == theirStatus.st_ino;
            EXPECT_EQ(same, owner.keptAsItself) << "kept as the file itself";
            if (owner.keptAsItself)
                continue;
            EXPECT_EQ(status.st_uid, ::geteuid()) << "the kept save is the user's own";
            EXPECT_EQ(status.st_mode & 077, 0u) << "and closed to others";

            // The other writes through their name, and closes the file to the user.
            const int wrote = lovotest::runWithoutRoot([&] {
                QFile out(theirs);
                if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write("the other's bytes") < 0)
                    return 1;
                out.close();
                if (owner.is.uid == lovotest::NobodyId && ::chmod(QFile::encodeName(theirs).constData(), 0606) != 0)
                    return 2;
                // Nor can they reach the kept save by its name.
                QFile kept(keptPath);
                return kept.open(QIODevice::WriteOnly | QIODevice::Append) ? 3 : 0;
            });
            ASSERT_EQ(wrote, 0);
            EXPECT_EQ(contents(keptPath).toStdString(), "what the user saw");
        }
    }
}

// A kept save an earlier build made as a hard link to another user's file holds whatever
// that user writes there: it is no save of the user's, neither listed nor restored.
TEST_F(SavedVersionsTest, AnotherUsersFileAmongTheKeptSavesIsNoSaveOfTheUsers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's file needs root";
    const QString file = write("doc.plovo", "the user's save", clock.now() - Day);
    platform::Error error;
    ASSERT_TRUE(versions::keep(file, &error));
    const QString own = versions::versionsOfFile(file).value(0).path;
    ASSERT_FALSE(own.isEmpty());
    // As an earlier build kept another user's file, beside the user's own kept save.
    const QString theirs = write("theirs.plovo", "the other's bytes", clock.now());
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), lovotest::NobodyId, lovotest::NobodyId), 0);
    const QString linked = versions::folderForFile(file) + QStringLiteral("/v%1-%2.plovo")
                                                               .arg(dateAt(clock.now()).toMSecsSinceEpoch())
                                                               .arg(dateAt(clock.now()).toMSecsSinceEpoch());
    ASSERT_EQ(::link(QFile::encodeName(theirs).constData(), QFile::encodeName(linked).constData()), 0);

    QStringList listed;
    for (const versions::Version &version : versions::listedVersionsOfFile(file))
        listed << version.path;
    EXPECT_EQ(listed, QStringList{own});
    ASSERT_EQ(versions::versionsOfFile(file).size(), 1);
    EXPECT_EQ(versions::versionsOfFile(file).first().path, own) << "the user's last save";

    // A launch leaves it while a save kept then would stay, and removes it (their file stays)
    // when that save would go.
    versions::prune(dateAt(clock.now() + Day));
    EXPECT_TRUE(QFileInfo::exists(linked));
    versions::prune(dateAt(clock.now() + (versions::MaximumAgeDays + 1) * Day));
    EXPECT_FALSE(QFileInfo::exists(linked));
    EXPECT_EQ(contents(theirs), "the other's bytes") << "their file is left as it is";
}
