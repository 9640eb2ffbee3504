// Kept saves: what a launch's clean-up removes, and what it must never touch.
#include "platform/archive/BinaryPropertyList.h"
#include "platform/core/Clock.h"
#include "platform/document/SavedVersions.h"
#include "tests/support/FifoWatchdog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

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
    // finds the file by its mark and keeps its save.
    const double now = clock.now();
    const QString path = write("first name.plovo", "explicit save", now);
    autosave(path, "autosaved edits");
    const QString renamed = dir.filePath("second name.plovo");
    ASSERT_TRUE(QFile::rename(path, renamed));
    versions::prune(dateAt(now + 60 * Day));
    ASSERT_EQ(versions::versionsOfFile(renamed).size(), 1);
    EXPECT_TRUE(versions::holdsAutosave(renamed));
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
