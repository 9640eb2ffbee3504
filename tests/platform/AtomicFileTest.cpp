#include "platform/core/AtomicFile.h"
#include "platform/core/Instance.h"
#include "platform/document/Document.h"
#include "tests/support/DeathTestFolder.h"
#include "tests/support/FifoWatchdog.h"

#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <functional>
#include <stdexcept>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void put(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

TEST(AtomicFile, ReplacesTheFileKeepingItsPermissionsAndLeavesNothingElse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("outline.plovo");
    put(path, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    platform::Error error;
    ASSERT_TRUE(platform::writeFileAtomically(path, QByteArray("new contents"), &error));
    EXPECT_EQ(contents(path), "new contents");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(dir.path()), QStringList({"outline.plovo"}));
}

TEST(AtomicFile, NewFileAndEmptyData)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.txt");
    platform::Error error;
    ASSERT_TRUE(platform::writeFileAtomically(path, QByteArray(), &error));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST(AtomicFile, ASymbolicLinkStaysALinkAndItsTargetIsReplaced)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("real");
    const QString target = dir.filePath("real/file.txt");
    const QString link = dir.filePath("link.txt");
    put(target, "old");
    ASSERT_TRUE(QFile::link(target, link));
    platform::Error error;
    ASSERT_TRUE(platform::writeFileAtomically(link, QByteArray("new"), &error));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(entries(dir.filePath("real")), QStringList({"file.txt"}));
}

// Every injected failure keeps the old bytes, leaves no temporary and names the cause.
TEST(AtomicFile, FailuresKeepTheOldFileAndLeaveNoTemporary)
{
    struct Case {
        const char *name;
        platform::AtomicWriteFaults faults;
        qint64 code;
    };
    const QByteArray big(1 << 20, 'x');
    const Case cases[] = {
        {"disk full after 10 bytes", {10, ENOSPC, false, 0}, platform::FileWriteOutOfSpaceError},
        {"disk full at once", {0, ENOSPC, false, 0}, platform::FileWriteOutOfSpaceError},
        {"i/o error mid-way", {4096, EIO, false, 0}, platform::FileWriteUnknownError},
        {"flush fails", {-1, 0, true, 0}, platform::FileWriteUnknownError},
        {"rename refused", {-1, 0, false, EACCES}, platform::FileWriteNoPermissionError},
        {"read-only volume at rename", {-1, 0, false, EROFS}, platform::FileWriteNoPermissionError},
    };
    for (const Case &c : cases)
    for (const bool named : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (named ? ", named temporary" : ""));
        QTemporaryDir dir;
        const QString path = dir.filePath("outline.rlovo");
        put(path, "the old bytes\n");
        platform::Error error;
        platform::AtomicWriteFaults faults = c.faults;
        faults.namedTemporary = named;
        EXPECT_FALSE(platform::writeFileAtomically(path, big, &error, &faults));
        EXPECT_EQ(error.domain, platform::CocoaErrorDomain);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(contents(path), "the old bytes\n");
        EXPECT_EQ(entries(dir.path()), QStringList({"outline.rlovo"}));
    }
}

TEST(AtomicFile, AProducerThatGivesUpKeepsTheOldFileAndItsError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.txt");
    put(path, "old");
    platform::Error error;
    const bool ok = platform::writeFileAtomically(
        path,
        [](const std::function<bool(const char *, qint64)> &sink, platform::Error *e) {
            sink("partial", 7);
            *e = {platform::CocoaErrorDomain, platform::FileWriteInapplicableStringEncodingError, {}};
            return false;
        },
        &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.code, platform::FileWriteInapplicableStringEncodingError);
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(entries(dir.path()), QStringList({"a.txt"}));
}

TEST(AtomicFile, AProducerThatThrowsKeepsTheOldFileAndLeavesNoTemporary)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.txt");
    put(path, "old");
    for (const bool named : {false, true}) {
        platform::AtomicWriteFaults faults;
        faults.namedTemporary = named;
        platform::Error error;
        EXPECT_THROW(platform::writeFileAtomically(
                         path,
                         [](const std::function<bool(const char *, qint64)> &sink, platform::Error *) -> bool {
                             sink("partial", 7);
                             throw std::runtime_error("out of memory");
                         },
                         &error, &faults),
                     std::runtime_error);
        EXPECT_EQ(contents(path), "old");
        EXPECT_EQ(entries(dir.path()), QStringList({"a.txt"}));
    }
}

namespace {

// Bytes that differ from piece to piece, so that a piece lost, doubled or out of order shows.
QByteArray patterned(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 4093) & 0xff);
    return data;
}

// Hands data on in small pieces as an archive being made does, and stops when the sink refuses one.
struct PiecewiseProducer {
    const QByteArray &data;
    qint64 piece = 64 * 1024;
    qint64 throwAt = -1; // throws once this many bytes are out
    bool operator()(const std::function<bool(const char *, qint64)> &sink, platform::Error *)
    {
        for (qint64 at = 0; at < data.size(); at += piece) {
            if (throwAt >= 0 && at >= throwAt)
                throw std::runtime_error("out of memory");
            if (!sink(data.constData() + at, std::min(piece, data.size() - at)))
                return false;
        }
        return true;
    }
};

} // namespace

// A large streamed file is put out on a thread of its own while the rest is made: every
// byte arrives in order, and a failure at any point keeps the old file, reports its cause
// and leaves no thread behind.
TEST(AtomicFile, AStreamedFileArrivesWholeOrNotAtAll)
{
    const QByteArray data = patterned(13 * 1024 * 1024 + 4321);
    QTemporaryDir dir;
    const QString path = dir.filePath("outline.plovo");
    for (const qint64 piece : {qint64(1000), qint64(64 * 1024), qint64(5 * 1024 * 1024 + 1)}) {
        SCOPED_TRACE(piece);
        put(path, "the old bytes\n");
        platform::Error error;
        PiecewiseProducer producer{data, piece};
        ASSERT_TRUE(platform::writeFileAtomically(path, std::ref(producer), &error));
        EXPECT_TRUE(contents(path) == data);
        EXPECT_EQ(entries(dir.path()), QStringList({"outline.plovo"}));
    }

    struct Case {
        const char *name;
        platform::AtomicWriteFaults faults;
        qint64 code;
    };
    const Case cases[] = {
        {"disk full at once", {0, ENOSPC, false, 0}, platform::FileWriteOutOfSpaceError},
        {"disk full in the third buffer", {9 * 1024 * 1024 + 17, ENOSPC, false, 0}, platform::FileWriteOutOfSpaceError},
        {"i/o error near the end", {13 * 1024 * 1024, EIO, false, 0}, platform::FileWriteUnknownError},
        {"flush fails", {-1, 0, true, 0}, platform::FileWriteUnknownError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        put(path, "the old bytes\n");
        platform::Error error;
        PiecewiseProducer producer{data};
        EXPECT_FALSE(platform::writeFileAtomically(path, std::ref(producer), &error, &c.faults));
        EXPECT_EQ(error.domain, platform::CocoaErrorDomain);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(contents(path), "the old bytes\n");
        EXPECT_EQ(entries(dir.path()), QStringList({"outline.plovo"}));
    }

    // A maker that throws once the writing thread is busy: the thread is stopped, nothing is left.
    put(path, "the old bytes\n");
    platform::Error error;
    PiecewiseProducer producer{data};
    producer.throwAt = 11 * 1024 * 1024;
    EXPECT_THROW(platform::writeFileAtomically(path, std::ref(producer), &error), std::runtime_error);
    EXPECT_EQ(contents(path), "the old bytes\n");
    EXPECT_EQ(entries(dir.path()), QStringList({"outline.plovo"}));
}

TEST(AtomicFile, RealFailuresReportTheirCause)
{
    QTemporaryDir dir;
    platform::Error error;
    EXPECT_FALSE(platform::writeFileAtomically(dir.filePath("missing/a.txt"), QByteArray("x"), &error));
    EXPECT_EQ(error.code, platform::FileNoSuchFileError);

    EXPECT_FALSE(platform::writeFileAtomically(dir.path(), QByteArray("x"), &error));
    EXPECT_NE(error.code, 0);

    if (::geteuid() != 0) {
        QDir(dir.path()).mkdir("ro");
        const QString path = dir.filePath("ro/kept.txt");
        put(path, "kept");
        ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("ro")).constData(), 0555), 0);
        EXPECT_FALSE(platform::writeFileAtomically(path, QByteArray("new"), &error));
        EXPECT_EQ(error.code, platform::FileWriteNoPermissionError);
        EXPECT_EQ(contents(path), "kept");
        ::chmod(QFile::encodeName(dir.filePath("ro")).constData(), 0755);
    }
}

namespace {

// A temporary of the instance id, as a killed write of that instance leaves it.
QString temporaryOf(const QString &folder, const QString &id)
{
    return folder + "/.outline.plovo.lovo-" + id + "-Ab12Cd";
}

void setAge(const QString &path, int hours)
{
    const QDateTime then = QDateTime::currentDateTime().addSecs(-qint64(hours) * 3600);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(then, QFileDevice::FileModificationTime));
}

} // namespace

// A save removes beside it the temporaries of instances that are gone, and nothing else:
// not those of a living instance, nor other programs' files that look alike.
TEST(AtomicFile, TheNextSaveRemovesTheTemporariesOfInstancesThatAreGone)
{
    QTemporaryDir dir;
    QTemporaryDir instances;
    platform::instance::setFolder(instances.path());
    // A gone instance left its lock file; a living one holds the lock on its own.
    const QString gone = "00000000000000aa";
    const QString living = "00000000000000bb";
    const QString unknown = "00000000000000cc";
    put(instances.filePath(gone), {});
    put(instances.filePath(living), {});
    const int livingFd = ::open(QFile::encodeName(instances.filePath(living)).constData(), O_RDONLY);
    ASSERT_GE(livingFd, 0);
    ASSERT_EQ(::flock(livingFd, LOCK_EX | LOCK_NB), 0);

    struct Case {
        QString name;
        int ageHours;
        bool removed;
    };
    const Case cases[] = {
        {QFileInfo(temporaryOf(dir.path(), gone)).fileName(), 0, true},
        {".notes.txt.lovo-" + gone + "-zzzzzz", 0, true},
        {QFileInfo(temporaryOf(dir.path(), living)).fileName(), 48, false},
        {QFileInfo(temporaryOf(dir.path(), unknown)).fileName(), 1, false}, // maybe another machine's, saving now
        {".old.plovo.lovo-" + unknown + "-Xy98Zw", 48, true},               // no save takes a day
        {".outline.plovo.Ab12Cd", 48, false},                                // not ours
        {".outline.plovo.lovo-" + gone.toUpper() + "-Ab12Cd", 0, false},
        {"outline.plovo.lovo-" + gone + "-Ab12Cd", 0, false},
    };
    for (const Case &c : cases) {
        put(dir.filePath(c.name), "partial");
        setAge(dir.filePath(c.name), c.ageHours);
    }
    QDir(dir.path()).mkdir(".dir.lovo-" + gone + "-Ab12Cd");

    platform::Error error;
    ASSERT_TRUE(platform::writeFileAtomically(dir.filePath("outline.plovo"), QByteArray("saved"), &error));
    for (const Case &c : cases)
        EXPECT_EQ(QFileInfo::exists(dir.filePath(c.name)), !c.removed) << c.name.toStdString();
    EXPECT_TRUE(QFileInfo(dir.filePath(".dir.lovo-" + gone + "-Ab12Cd")).isDir());
    EXPECT_EQ(contents(dir.filePath("outline.plovo")), "saved");
    ::close(livingFd);
    platform::instance::setFolder({});
}

// The owner a temporary names is looked up in Instances/ without waiting: a pipe or a
// link in its place says nothing of the owner, so the temporary stays while it is recent.
TEST(AtomicFile, ATemporaryWhoseOwnersEntryIsAPipeOrALinkIsLeftAndTheSaveGoesThrough)
{
    QTemporaryDir dir, instances, elsewhere;
    platform::instance::setFolder(instances.path());
    const QString piped = "00000000000000d1", linked = "00000000000000d2";
    lovotest::FifoWatchdog pipe(instances.filePath(piped));
    ASSERT_TRUE(pipe.made());
    put(elsewhere.filePath("unlocked"), {});
    ASSERT_TRUE(QFile::link(elsewhere.filePath("unlocked"), instances.filePath(linked)));
    for (const QString &owner : {piped, linked})
        put(temporaryOf(dir.path(), owner).replace("outline", owner), "partial");

    platform::Error error;
    ASSERT_TRUE(platform::writeFileAtomically(dir.filePath("outline.plovo"), QByteArray("saved"), &error));
    EXPECT_FALSE(pipe.fired()) << "the save waited on a pipe";
    for (const QString &owner : {piped, linked})
        EXPECT_TRUE(QFileInfo::exists(temporaryOf(dir.path(), owner).replace("outline", owner))) << owner.toStdString();
    EXPECT_EQ(contents(dir.filePath("outline.plovo")), "saved");
    platform::instance::setFolder({});
}

// Either kind of temporary leaves only the document; a named one carries this
// instance's id while it exists.
TEST(AtomicFile, ANamedTemporaryNamesItsInstance)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("outline.plovo");
    for (const bool named : {false, true}) {
        platform::AtomicWriteFaults faults;
        faults.namedTemporary = named;
        QStringList during;
        platform::Error error;
        ASSERT_TRUE(platform::writeFileAtomically(
            path,
            [&](const std::function<bool(const char *, qint64)> &sink, platform::Error *) {
                during = entries(dir.path());
                return sink("new", 3);
            },
            &error, &faults));
        if (named) {
            ASSERT_EQ(during.size(), 2);
            EXPECT_TRUE(QRegularExpression("^\\.outline\\.plovo\\.lovo-" + platform::instance::currentId() +
                                           "-[A-Za-z0-9]{6}$")
                            .match(during.at(0))
                            .hasMatch())
                << during.at(0).toStdString();
        }
        EXPECT_EQ(entries(dir.path()), QStringList({"outline.plovo"}));
        EXPECT_EQ(contents(path), "new");
    }
}

// Attributes given to a write are on the file from the moment it has a name (a kill before
// the rename leaves them on the temporary), for both kinds of temporary; the scope holds
// only for its own path.
TEST(AtomicFile, AttributesOfAWriteAreOnTheFileBeforeItsRename)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Untitled 2.plovo"), other = dir.filePath("other.plovo");
    const auto attribute = [](const QString &file) {
        char value[64];
        const ssize_t size = ::getxattr(QFile::encodeName(file).constData(), "user.lovo.test", value, sizeof value);
        return size < 0 ? QByteArray() : QByteArray(value, size);
    };
    put(dir.filePath("probe"), "x");
    if (::setxattr(QFile::encodeName(dir.filePath("probe")).constData(), "user.lovo.test", "1", 1, 0) != 0)
        GTEST_SKIP() << "this file system keeps no extended attributes";
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "a named temporary" : "an unnamed temporary");
        const platform::AttributesOfWrite scope(path, {{"user.lovo.test", named ? "named" : "unnamed"}});
        platform::AtomicWriteFaults faults;
        faults.namedTemporary = named;
        QByteArray beforeRename;
        faults.beforeRename = [&] {
            for (const QString &entry : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
                if (entry.startsWith(".Untitled 2.plovo"))
                    beforeRename = attribute(dir.filePath(entry));
        };
        platform::Error error;
        ASSERT_TRUE(platform::writeFileAtomically(path, QByteArray("new"), &error, &faults));
        EXPECT_EQ(beforeRename, named ? "named" : "unnamed");
        EXPECT_EQ(attribute(path), named ? "named" : "unnamed");
        ASSERT_TRUE(platform::writeFileAtomically(other, QByteArray("other"), &error));
        EXPECT_EQ(attribute(other), QByteArray()) << "another path's write is left as it is";
    }
    ASSERT_TRUE(platform::writeFileAtomically(path, QByteArray("later"), nullptr));
    EXPECT_EQ(attribute(path), QByteArray()) << "a write after the scope gives nothing";
}

namespace {

// A document that reads whatever its file holds.
class ReadingDocument : public platform::Document {
public:
    const platform::DocumentTypeTable &typeTable() const override
    {
        static const platform::DocumentTypeTable table;
        return table;
    }
    bool readFromData(const QByteArray &, const QString &, platform::Error *) override { return true; }
};

struct KilledWrite {
    const char *name;
    bool named;       // where the file system offers no unnamed temporary
    bool throughLink; // the document opened through a link in another folder
};

void PrintTo(const KilledWrite &write, std::ostream *out)
{
    *out << write.name;
}

class KilledWriteTest : public ::testing::TestWithParam<KilledWrite> {};

} // namespace

// A write killed once its temporary has a name, before the rename, leaves a whole copy under
// a hidden name beside the file. A document opened there then (maybe never written again)
// removes it, through a link too: the file's own folder is the one written.
TEST_P(KilledWriteTest, ATemporaryAKilledWriteLeftGoesOnceADocumentOpensThere)
{
    const KilledWrite &c = GetParam();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    const QString root = lovotest::sharedTestFolder(dir);
    // The killed run's instance is told gone by its lock, as at a relaunch.
    platform::instance::setFolder(root + "/instances");
    const QString folder = root + "/documents";
    const QString path = folder + "/outline.plovo";
    ASSERT_TRUE(QDir().mkpath(folder));
    put(path, "old");
    EXPECT_EXIT(
        {
            platform::AtomicWriteFaults faults;
            faults.namedTemporary = c.named;
            faults.beforeRename = [] { ::raise(SIGKILL); };
            platform::Error error;
            platform::writeFileAtomically(path, QByteArray(1 << 20, 'n'), &error, &faults);
            ::_exit(1); // the write never came to its rename
        },
        ::testing::KilledBySignal(SIGKILL), "");
    ASSERT_EQ(entries(folder).size(), 2) << "the kill left the temporary: " << entries(folder).join(' ').toStdString();
    EXPECT_EQ(contents(path), "old");

    QString opened = path;
    if (c.throughLink) {
        ASSERT_TRUE(QDir().mkpath(root + "/links"));
        opened = root + "/links/l.plovo";
        ASSERT_TRUE(QFile::link(path, opened));
    }
    {
        ReadingDocument document;
        platform::Error error;
        ASSERT_TRUE(document.initWithContentsOfURL(QUrl::fromLocalFile(opened), QStringLiteral("public.data"), &error));
        EXPECT_EQ(entries(folder).join(' ').toStdString(), "outline.plovo") << "the killed write's temporary stays";
        EXPECT_EQ(contents(path), "old");
    }
    platform::instance::setFolder({});
}

INSTANTIATE_TEST_SUITE_P(Kills, KilledWriteTest,
                         ::testing::Values(KilledWrite{"UnnamedTemporaryOpenedInItsFolder", false, false},
                                           KilledWrite{"NamedTemporaryOpenedInItsFolder", true, false},
                                           KilledWrite{"UnnamedTemporaryOpenedThroughALink", false, true}),
                         [](const ::testing::TestParamInfo<KilledWrite> &info) { return std::string(info.param.name); });
