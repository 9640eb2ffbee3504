// A document holds the file it proved, read or wrote: never a file another put at its name
// between a look and a new open of that name.
#include "platform/core/DelayedMessages.h"
#include "platform/core/FileFacts.h"
#include "platform/core/RegularFile.h"
#include "platform/document/Document.h"
#include "platform/document/HeldFile.h"
#include "platform/document/SavedVersions.h"
#include "tests/support/FileSystems.h"
#include "tests/support/NoteDocument.h"
#include "tests/support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::Document;
using platform::HeldFile;

const QString Type = QStringLiteral("org.lovo.test-held-note");
constexpr uid_t OtherUser = 65534;
constexpr qint64 Seconds = 1'600'000'000;

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void setTime(const QString &path, qint64 seconds)
{
    const struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

struct stat statOf(const QString &path)
{
    struct stat status = {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

// Swaps what two names lead to in one step, as anyone who may write their folder can.
bool exchange(const QString &a, const QString &b)
{
    return ::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                       RENAME_EXCHANGE)
           == 0;
}

// This process's descriptors that lead to the file object (links or none).
int descriptorsOf(const struct stat &file)
{
    int count = 0;
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    while (const dirent *entry = ::readdir(dir)) {
        struct stat status = {};
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd == ::dirfd(dir) || ::fstat(fd, &status) != 0)
            continue;
        if (status.st_dev == file.st_dev && status.st_ino == file.st_ino)
            ++count;
    }
    ::closedir(dir);
    return count;
}

struct Alerts : platform::DocumentAlertPresenter {
    int overwriteAsked = 0;
    CloseChoice askToSaveChanges(const QString &) override { return CloseChoice::Cancel; }
    bool askToOverwriteChangedFile(const QString &) override
    {
        ++overwriteAsked;
        return false;
    }
    void presentError(const platform::Error &) override {}
};

// A note whose save can be followed at once by what another does (after the write's rename,
// before the document takes the file written).
class Note : public lovotest::NoteDocument {
public:
    Note() : NoteDocument(Type, QStringLiteral("heldnote")) {}
    bool writeToURL(const QUrl &url, const QString &type, platform::SaveOperation operation, const QUrl &original,
                    platform::Error *error) override
    {
        const bool written = Document::writeToURL(url, type, operation, original, error);
        if (written && afterWrite)
            afterWrite();
        return written;
    }
    void edit(const QByteArray &newText)
    {
        text = newText;
        updateChangeCount(platform::DocumentChange::Done);
    }
    std::function<void()> afterWrite;
};

std::function<void(const QString &)> s_onFollow;
std::function<void()> s_onWritten;

void followHook(const QString &found)
{
    if (s_onFollow)
        s_onFollow(found);
}

void stepHook(Document::AutosaveStep step)
{
    if (step == Document::AutosaveStep::InPlaceWritten && s_onWritten)
        s_onWritten();
}

class DocumentHeldFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Document::setAlertPresenter(&alerts);
        Document::setAutosaveDirectory(dir.filePath("autosave"));
        platform::versions::setFolder(dir.filePath("Versions"));
        QDir().mkpath(dir.filePath("xdg/Trash/files"));
    }
    void TearDown() override
    {
        Document::setFollowHook(nullptr);
        Document::setAutosaveStepHook(nullptr);
        platform::versions::setKeepSeam(nullptr);
        s_onFollow = nullptr;
        s_onWritten = nullptr;
        platform::setFileReadSeam(nullptr);
        Document::setAlertPresenter(nullptr);
        Document::setAutosaveDirectory({});
        platform::versions::setFolder(QString());
    }
    QString autosaveDirectory() const { return dir.filePath("autosave"); }

    QTemporaryDir dir;
    const lovotest::ScopedEnvironment environment{{{"HOME", dir.path()}, {"XDG_DATA_HOME", dir.filePath("xdg")}}};
    platform::ManualRunLoop loop;
    Alerts alerts;
};

} // namespace

// Another user swaps their own file (mode 0666) in at the name the document's file has, at the
// moment between the document's look and its taking the file: as it follows a rename, right
// after a save's or an autosave's rename, and as a save, an autosave or a Restore keeps what
// the file held. The document keeps the file it proved or wrote (or takes its file for gone),
// the next autosave writes nothing into theirs, and no kept version of the user's is theirs.
TEST_F(DocumentHeldFileTest, AFileSwappedInBetweenTheProofAndTheTakingIsNeverTheDocuments)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's file needs root to make";
    lovotest::LoopDrive drive(dir.path());
    enum class Moment { Follow, AfterSave, AfterAutosave, KeepBeforeSave, KeepBeforeAutosave, KeepBeforeRestore };
    struct Case {
        const char *name;
        Moment moment;
    };
    const Case cases[] = {
        {"as it follows a rename", Moment::Follow},
        {"right after a save's rename", Moment::AfterSave},
        {"right after an autosave's rename", Moment::AfterAutosave},
        {"as a save keeps what the file held", Moment::KeepBeforeSave},
        {"as an autosave keeps what the file held", Moment::KeepBeforeAutosave},
        {"as a Restore keeps what the file held", Moment::KeepBeforeRestore},
    };
    platform::versions::KeepSeam keeping;
    platform::versions::setKeepSeam(&keeping);
    Document::setFollowHook(followHook);
    Document::setAutosaveStepHook(stepHook);
    int n = 0;
    for (const bool onDrive : {false, true}) {
        if (onDrive && !drive.mounted()) {
            std::cout << "[  NOTE    ] the drive's rows are not run: " << drive.why() << std::endl;
            continue;
        }
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (onDrive ? ", on a drive" : ", on the home's file system"));
            const QString folder = (onDrive ? drive.path() : dir.filePath("home")) + QStringLiteral("/%1").arg(++n);
            QDir().mkpath(folder);
            // A folder both may write, where a rename by the file's owner is followed.
            ::chown(QFile::encodeName(folder).constData(), 0, OtherUser);
            ::chmod(QFile::encodeName(folder).constData(), 02775);
            const QString mine = folder + "/plans.heldnote";
            const QString theirs = folder + "/theirs.heldnote";
            write(mine, "mine, as saved");
            write(theirs, "theirs, as they wrote it");
            ::chown(QFile::encodeName(theirs).constData(), OtherUser, OtherUser);
            ::chmod(QFile::encodeName(theirs).constData(), 0666);
            // Their file has the size and time of the user's, as anyone can make it.
            ::truncate(QFile::encodeName(theirs).constData(), QFileInfo(mine).size());
            setTime(mine, Seconds);
            setTime(theirs, Seconds);
            const QByteArray theirBytes = contents(theirs);
            const ino_t theirInode = statOf(theirs).st_ino;

            Note doc;
            platform::Error error;
            ASSERT_TRUE(doc.initWithContentsOfURL(QUrl::fromLocalFile(mine), Type, &error));
            QString theirsNow; // where their file is once swapped in
            const auto swapWith = [&](const QString &at) {
                ASSERT_TRUE(exchange(at, theirs)) << std::strerror(errno);
                theirsNow = at;
            };
            switch (c.moment) {
            case Moment::Follow: {
                // The user renames the file; the follow finds it at its new name, and theirs
                // is swapped in there before the document takes it.
                const QString renamed = folder + "/trip.heldnote";
                ASSERT_TRUE(QFile::rename(mine, renamed));
                s_onFollow = [&](const QString &found) {
                    EXPECT_EQ(found, QFileInfo(renamed).canonicalFilePath());
                    swapWith(renamed);
                    s_onFollow = nullptr;
                };
                doc.edit("mine, edited");
                const Document::FileState state = doc.followFile();
                EXPECT_NE(int(state), int(Document::FileState::AtPath));
                EXPECT_TRUE(theirsNow == renamed) << "the follow never found the file";
                break;
            }
            case Moment::AfterSave:
                doc.edit("mine, saved");
                doc.afterWrite = [&] {
                    swapWith(mine);
                    doc.afterWrite = nullptr;
                };
                ASSERT_TRUE(doc.saveToURL(doc.fileURL(), Type, platform::SaveOperation::Save, &error));
                break;
            case Moment::AfterAutosave:
                doc.edit("mine, autosaved");
                s_onWritten = [&] {
                    swapWith(mine);
                    s_onWritten = nullptr;
                };
                ASSERT_TRUE(doc.autosaveWithImplicitCancellability(true, &error));
                break;
            case Moment::KeepBeforeSave:
            case Moment::KeepBeforeAutosave:
            case Moment::KeepBeforeRestore:
                keeping.beforeOpen = [&](const QString &) {
                    swapWith(mine);
                    keeping.beforeOpen = nullptr;
                };
                if (c.moment == Moment::KeepBeforeRestore) {
                    ASSERT_TRUE(doc.keepStateBeforeRestore(&error));
                } else if (c.moment == Moment::KeepBeforeSave) {
                    doc.edit("mine, saved");
                    ASSERT_TRUE(doc.saveToURL(doc.fileURL(), Type, platform::SaveOperation::Save, &error));
                } else {
                    doc.edit("mine, autosaved");
                    ASSERT_TRUE(doc.autosaveWithImplicitCancellability(true, &error));
                }
                break;
            }
            ASSERT_FALSE(theirsNow.isEmpty());
            const auto keptNoneOfTheirs = [&] {
                for (const platform::versions::Version &kept : platform::versions::listedVersionsOfFile(theirsNow)) {
                    EXPECT_NE(statOf(kept.path).st_ino, theirInode) << "their file is kept as the user's save";
                    EXPECT_NE(contents(kept.path).toStdString(), theirBytes.toStdString()) << "their bytes are kept as the user's";
                }
            };
            // What the write does next at the name is the write's own race: the rows of the
            // keeping ask only what was kept.
            if (c.moment >= Moment::KeepBeforeSave) {
                keptNoneOfTheirs();
                doc.close();
                continue;
            }
            // The next edit, and its autosave.
            doc.edit("mine, edited again");
            doc.autosaveWithImplicitCancellability(true, &error);
            const Document::FileState state = doc.followFile();
            // It may have followed its own file to the name theirs had; never taken theirs.
            if (QFileInfo(doc.fileURL().toLocalFile()).canonicalFilePath() == QFileInfo(theirsNow).canonicalFilePath()) {
                EXPECT_TRUE(doc.fileChangedOnDisk() || Document::isGone(state))
                    << "the file at the document's name is taken for the document's own";
                EXPECT_FALSE(doc.autosavedContentsFileURL().isEmpty()) << "the edits are kept aside";
            }
            const struct stat now = statOf(theirsNow);
            EXPECT_EQ(now.st_ino, theirInode) << "their file was replaced";
            EXPECT_EQ(contents(theirsNow).toStdString(), theirBytes.toStdString());
            EXPECT_EQ(now.st_mode & 07777, 0666u);
            EXPECT_EQ(now.st_uid, OtherUser);
            keptNoneOfTheirs();
            doc.close();
        }
    }
}

// A file saved by rename at the document's path while it is read (a sync program, another
// editor): what was read may be either file, and the next write is asked about first.
TEST_F(DocumentHeldFileTest, AFileSavedByRenameWhileItIsReadIsAskedAboutBeforeAnyWrite)
{
    struct Case {
        const char *name;
        std::function<void(const QString &path)> duringRead; // nothing: the read goes alone
        bool changed;
    };
    const Case cases[] = {
        {"read alone", nullptr, false},
        {"saved by rename with a time of its own",
         [](const QString &path) {
             write(path + ".new", QByteArray(300000, 'n'));
             setTime(path + ".new", Seconds + 60);
             ASSERT_EQ(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()), 0);
         },
         true},
        // As a sync program saves it: the time it had elsewhere, which may be the one read.
        {"saved by rename keeping the time of the file read",
         [](const QString &path) {
             write(path + ".new", QByteArray(300000, 'n'));
             setTime(path + ".new", Seconds);
             ASSERT_EQ(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()), 0);
         },
         true},
    };
    int n = 0;
    for (const bool revert : {false, true})
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (revert ? ", as it is reverted to" : ", as it is opened"));
        const QString path = dir.filePath(QStringLiteral("read%1.heldnote").arg(++n));
        write(path, QByteArray(300000, 'o'));
        setTime(path, Seconds);
        platform::FileReadSeam seam;
        seam.stepBytes = 65536;
        bool done = false;
        seam.afterStep = [&](qint64) {
            if (c.duringRead && !std::exchange(done, true))
                c.duringRead(path);
        };
        Note doc;
        platform::Error error;
        if (revert) {
            ASSERT_TRUE(doc.initWithContentsOfURL(QUrl::fromLocalFile(path), Type, &error));
            doc.edit("to be reverted");
            platform::setFileReadSeam(&seam);
            ASSERT_TRUE(doc.revertToContentsOfURL(doc.fileURL(), Type, &error));
        } else {
            platform::setFileReadSeam(&seam);
            ASSERT_TRUE(doc.initWithContentsOfURL(QUrl::fromLocalFile(path), Type, &error));
        }
        platform::setFileReadSeam(nullptr);
        EXPECT_EQ(doc.fileChangedOnDisk(), c.changed);
        const QByteArray before = contents(path);
        doc.edit("mine");
        alerts.overwriteAsked = 0;
        doc.autosaveWithImplicitCancellability(true, &error);
        if (c.changed) {
            EXPECT_EQ(contents(path), before) << "the other program's save was written over unasked";
            EXPECT_FALSE(doc.autosavedContentsFileURL().isEmpty()) << "the edits are kept aside";
            EXPECT_FALSE(doc.saveDocument()) << "Cancel to the question";
            EXPECT_EQ(alerts.overwriteAsked, 1) << "Save asks first";
            EXPECT_EQ(contents(path), before);
        } else {
            EXPECT_EQ(contents(path), "mine");
        }
        doc.close();
    }
}

// A document only read whose file is deleted gives the file's space back once the look at
// its links comes round, though nothing else looks: no search, no folder read. A file that
// still has a name stays held, and is followed anywhere on its file system, as read or as
// last written.
TEST_F(DocumentHeldFileTest, ADeletedFileOfADocumentOnlyReadIsLetGoWithinALooksPeriod)
{
    struct Case {
        const char *name;
        std::function<QString(const QString &path)> fate; // where the file is now ("" for nowhere)
    };
    const Case cases[] = {
        {"deleted", [](const QString &path) { QFile::remove(path); return QString(); }},
        {"renamed",
         [](const QString &path) {
             QFile::rename(path, path + ".renamed.heldnote");
             return path + ".renamed.heldnote";
         }},
        {"deleted while a hard link to it stays",
         [](const QString &path) {
             const QString kept = path + ".linked.heldnote";
             ::link(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData());
             QFile::remove(path);
             return kept;
         }},
        {"moved to another folder",
         [&](const QString &path) {
             QDir().mkpath(dir.filePath("elsewhere"));
             const QString moved = dir.filePath("elsewhere/" + QFileInfo(path).fileName());
             QFile::rename(path, moved);
             return moved;
         }},
    };
    int n = 0;
    for (const bool written : {false, true})
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (written ? ", once written" : ", as read"));
        QDir().mkpath(dir.filePath("home"));
        const QString path = dir.filePath(QStringLiteral("home/only-read%1.heldnote").arg(++n));
        write(path, QByteArray(100000, 'r'));
        Note doc;
        platform::Error error;
        ASSERT_TRUE(doc.initWithContentsOfURL(QUrl::fromLocalFile(path), Type, &error));
        if (written) {
            doc.edit("an edit, autosaved");
            ASSERT_TRUE(doc.autosaveWithImplicitCancellability(true, &error));
        }
        const struct stat file = statOf(path);
        ASSERT_EQ(descriptorsOf(file), 1) << "held open on the home's file system";
        const QString now = c.fate(path);
        const qint64 examined = HeldFile::entriesExamined();
        loop.advance(HeldFile::LinkCheckSeconds);
        EXPECT_EQ(HeldFile::entriesExamined(), examined) << "a look at its links reads no folder";
        if (now.isEmpty()) {
            EXPECT_EQ(descriptorsOf(file), 0) << "the deleted file's space is still taken";
            EXPECT_EQ(int(doc.followFile()), int(Document::FileState::Deleted));
        } else {
            EXPECT_EQ(descriptorsOf(file), 1);
            loop.advance(10 * HeldFile::LinkCheckSeconds);
            EXPECT_EQ(descriptorsOf(file), 1) << "a file with a name stays held";
            EXPECT_EQ(int(doc.followFile()), int(Document::FileState::Followed));
            EXPECT_EQ(doc.fileURL().toLocalFile(), QFileInfo(now).canonicalFilePath());
        }
        doc.close();
    }
}
