// The questions asked of what is known of a file, and the formats that carry it on disk.
#include "platform/core/FileFacts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::FileFacts;
using Links = FileFacts::Links;

// A fatal assertion inside a void helper returns only from the helper, not from the test that
// called it. Checking the count written catches a short write, which would leave the file's size
// different from what the rows expect.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Times are set, never taken from the clock: no row depends on its grain.
void setTime(const QString &path, qint64 seconds, long nanos)
{
    // Both the access and the modification time get the same value. A flag of 0 follows links, so
    // a link's target is the file touched.
    const struct timespec times[2] = {{time_t(seconds), nanos}, {time_t(seconds), nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// A fixed time whose nanoseconds carry digits below the millisecond (456'789). The "within the
// millisecond" row can then move the time by one nanosecond without changing the millisecond Qt
// reads.
constexpr qint64 Seconds = 1'600'000'000;
constexpr long Nanos = 123'456'789;

} // namespace

// Each row does one thing to file "a" and expects its own answer from each of five questions, so
// no question can pass by repeating another's answer.
TEST(FileFactsTest, EachQuestionHasItsOwnAnswer)
{
    // The booleans follow in order: sameObject, sameFileMoved, inMarkedState, changedSince,
    // sameBytes. A row's initializer fills them positionally, and the two flags at the end default
    // to false.
    struct Case {
        const char *name;
        // Done after "a" (bytes "one", of the set time) is read: answers where its file is now.
        std::function<QString(const QDir &)> act;
        Links links = Links::Follow;
        bool sameObject;
        bool sameFileMoved;
        bool inMarkedState;
        bool changedSince;
        bool sameBytes;
        bool inodeTaken = false; // the file system gives the freed inode to the next file (made so)
        bool otherDevice = false; // recorded on another file system, with this file's inode, size and time
    };
    // "two" has the same length as "one", and the open neither truncates nor makes a new inode.
    // Inode and size therefore stay as they were, and only the time, when a row sets it, can tell
    // the rewrite apart.
    const auto rewrite = [](const QDir &d, const QString &name, const QByteArray &bytes) {
        QFile file(d.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadWrite)); // in place: no truncating open either
        EXPECT_EQ(file.write(bytes), bytes.size());
    };
    // This symbolic link b pointing to a is shared by the followed row and the unfollowed row. The
    // only difference between those two rows is the Links value.
    const auto linkAt = [](const QDir &d) {
        EXPECT_TRUE(QFile::link(d.filePath("a"), d.filePath("b")));
        return d.filePath("b");
    };
    const Case cases[] = {
        {"the same path, untouched", [](const QDir &d) { return d.filePath("a"); }, Links::Follow, true, true, true, false, true},
        {"a hard link to it",
         [](const QDir &d) {
             // Both names share one inode, size and time, so every answer matches the untouched
             // file.
             EXPECT_EQ(::link(QFile::encodeName(d.filePath("a")).constData(), QFile::encodeName(d.filePath("b")).constData()), 0);
             return d.filePath("b");
         },
         Links::Follow, true, true, true, false, true},
        {"renamed",
         [](const QDir &d) {
             EXPECT_TRUE(QFile::rename(d.filePath("a"), d.filePath("b")));
             return d.filePath("b");
         },
         Links::Follow, true, true, true, false, true},
        {"rewritten in place",
         [&](const QDir &d) {
             rewrite(d, "a", "two");
             setTime(d.filePath("a"), Seconds + 5, Nanos);
             return d.filePath("a");
         },
         Links::Follow, true, false, false, true, false},
        {"rewritten in place, its time set back",
         [&](const QDir &d) {
             rewrite(d, "a", "two");
             setTime(d.filePath("a"), Seconds, Nanos);
             return d.filePath("a");
         },
         Links::Follow, true, true, true, false, false},
        {"touched, its time only",
         [](const QDir &d) {
             setTime(d.filePath("a"), Seconds + 5, Nanos);
             return d.filePath("a");
         },
         Links::Follow, true, false, false, true, true},
        {"touched within the millisecond",
         [](const QDir &d) {
             setTime(d.filePath("a"), Seconds, Nanos + 1);
             return d.filePath("a");
         },
         Links::Follow, true, false, false, false, true},
        {"deleted, and its inode given to a file made next",
         [](const QDir &d) {
             EXPECT_TRUE(QFile::remove(d.filePath("a")));
             write(d.filePath("b"), "other");
             setTime(d.filePath("b"), Seconds + 5, Nanos);
             return d.filePath("b");
         },
         Links::Follow, true, false, false, true, false, true},
        {"replaced by a new file renamed over it",
         [](const QDir &d) {
             write(d.filePath("new"), "two");
             setTime(d.filePath("new"), Seconds + 5, Nanos);
             EXPECT_EQ(::rename(QFile::encodeName(d.filePath("new")).constData(), QFile::encodeName(d.filePath("a")).constData()), 0);
             return d.filePath("a");
         },
         Links::Follow, false, false, false, true, false},
        {"copied with its time",
         [](const QDir &d) {
             EXPECT_TRUE(QFile::copy(d.filePath("a"), d.filePath("b")));
             setTime(d.filePath("b"), Seconds, Nanos);
             return d.filePath("b");
         },
         Links::Follow, false, false, false, false, true},
        {"a link to it, followed", linkAt,
         Links::Follow, true, true, true, false, true},
        {"a link to it, itself", linkAt,
         Links::DontFollow, false, false, false, false, true},
        // Each file system numbers its own inodes: the first files made on two fresh ones
        // share theirs. A mark names its file by its path, so its text holds no device.
        {"the same inode, size and time on another file system", [](const QDir &d) { return d.filePath("a"); },
         Links::Follow, false, false, true, false, true, false, true},
    };
    // Each row gets a fresh temporary folder, so names, links and reused inodes from one row never
    // reach the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir temporary;
        ASSERT_TRUE(temporary.isValid());
        const QDir d(temporary.path());
        write(d.filePath("a"), "one");
        setTime(d.filePath("a"), Seconds, Nanos);
        // "kept" holds the original bytes. holdSameBytes compares against it even after a row
        // rewrites, removes or renames "a".
        write(d.filePath("kept"), "one"); // the bytes as they were, to compare with
        // The facts, the stamp and the date are all captured before the row acts. The later
        // questions compare the state afterwards with this recorded one.
        const auto before = FileFacts::at(d.filePath("a"));
        ASSERT_TRUE(before);
        const QByteArray mark = before->stamp();
        const QDateTime date = before->modificationDate();
        // Taken from the open file, then let go: its inode is free to be given again.
        int fd = ::open(QFile::encodeName(d.filePath("a")).constData(), O_PATH | O_CLOEXEC);
        // The handle is read from a descriptor opened on the file itself, not on its name. It may
        // come back empty, and the check after the questions skips that case.
        const QByteArray handle = FileFacts::handleOf(fd);
        ::close(fd);

        const QString now = c.act(d);
        auto after = FileFacts::at(now, c.links);
        ASSERT_TRUE(after);
        // This is a copy, so the inode and device faking below never touches the facts that the
        // mark and date came from.
        FileFacts recorded = *before;
        // This models the file system handing the freed inode to the next file. The recorded inode
        // is set to the new file's, so only the size and time, 5 bytes of "other" against 3 and
        // five seconds later, can tell them apart.
        if (c.inodeTaken)
            recorded.inode = after->inode;
        // Adding 1 guarantees a different device while inode, size and time stay equal. That
        // isolates what the device alone decides.
        if (c.otherDevice)
            recorded.device = after->device + 1;

        // Each comparison is asked from both sides, so an answer that depends on which object is
        // the receiver fails here.
        EXPECT_EQ(recorded.isSameObject(*after), c.sameObject);
        EXPECT_EQ(after->isSameObject(recorded), c.sameObject) << "asked either way";
        EXPECT_EQ(recorded.isSameFileMoved(*after), c.sameFileMoved);
        EXPECT_EQ(after->isSameFileMoved(recorded), c.sameFileMoved) << "asked either way";
        // When the inode is faked, the old mark still holds the freed inode. The recorded copy's
        // own stamp is used instead, so the size and time decide the answer.
        EXPECT_EQ(after->isInMarkedState(c.inodeTaken ? recorded.stamp() : mark), c.inMarkedState);
        EXPECT_EQ(FileFacts::isChangedSince(now, date), c.changedSince);
        EXPECT_EQ(FileFacts::holdSameBytes(d.filePath("kept"), now), c.sameBytes);
        EXPECT_EQ(FileFacts::holdSameBytes(now, d.filePath("kept")), c.sameBytes) << "asked either way";
        // With O_PATH, adding O_NOFOLLOW opens the link itself rather than its target. The second
        // handle then belongs to the same object that the row's Links value asked about.
        fd = ::open(QFile::encodeName(now).constData(), O_PATH | O_CLOEXEC | (c.links == Links::DontFollow ? O_NOFOLLOW : 0));
        const QByteArray handleNow = FileFacts::handleOf(fd);
        ::close(fd);
        if (!handle.isEmpty() && !c.otherDevice) { // that row fakes the device of one file
            EXPECT_EQ(handle == handleNow, c.sameObject && !c.inodeTaken)
                << "one file has one handle; a file made at its freed inode has one of its own";
        }
    }
}

// The same questions are asked of a name that never existed and of a link to a missing target.
// Both must answer nothing, and neither may count as changed or as holding the same bytes.
TEST(FileFactsTest, NothingThereAnswersNothingAndIsNeverChangedNorTheSame)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QDir d(temporary.path());
    write(d.filePath("a"), "one");
    // The link's target "gone" is never created, so following it fails while the link itself
    // exists.
    ASSERT_TRUE(QFile::link(d.filePath("gone"), d.filePath("dangling")));
    const QDateTime date = FileFacts::modificationDate(d.filePath("a"));
    ASSERT_TRUE(date.isValid());
    for (const char *name : {"missing", "dangling"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(FileFacts::at(d.filePath(name)));
        EXPECT_FALSE(FileFacts::modificationDate(d.filePath(name)).isValid());
        EXPECT_FALSE(FileFacts::isChangedSince(d.filePath(name), date)) << "a file gone is not one changed";
        EXPECT_FALSE(FileFacts::holdSameBytes(d.filePath(name), d.filePath(name)));
    }
    // Not following, the link itself has facts even though its target is missing.
    EXPECT_TRUE(FileFacts::at(d.filePath("dangling"), Links::DontFollow)) << "the link itself is there";
    EXPECT_FALSE(FileFacts::isChangedSince(d.filePath("a"), QDateTime())) << "no date kept, nothing to tell";
    // A directory is present but holds no file bytes, so even a path compared with itself is not
    // the same.
    EXPECT_FALSE(FileFacts::holdSameBytes(d.path(), d.path())) << "a folder holds no bytes";
}

// Marks on disk hold "inode size seconds nanoseconds" as earlier builds wrote them; the
// document's date is the one Qt reads, to the millisecond.
TEST(FileFactsTest, ReadsWhatEarlierBuildsKept)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QString path = QDir(temporary.path()).filePath("a");
    write(path, "some bytes");
    // Zero and minus one check the epoch and a time before it, so the stamp must print negative
    // seconds. Minus one with Nanos gives -1'000'000'000 + 123'456'789 = -876'543'211 nanoseconds.
    for (const qint64 seconds : {Seconds, qint64(0), qint64(-1)}) {
        SCOPED_TRACE(seconds);
        setTime(path, seconds, Nanos);
        struct stat info = {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        // The expected mark is built from stat alone, as four decimal numbers separated by single
        // spaces. Any change to the stamp's format or order of fields fails here.
        const QByteArray written = QByteArray::number(qint64(info.st_ino)) + ' ' + QByteArray::number(qint64(info.st_size)) + ' '
                                   + QByteArray::number(qint64(info.st_mtim.tv_sec)) + ' '
                                   + QByteArray::number(qint64(info.st_mtim.tv_nsec));
        const auto facts = FileFacts::at(path);
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->stamp(), written);
        EXPECT_TRUE(facts->isInMarkedState(written));
        EXPECT_FALSE(facts->isInMarkedState(QByteArray())) << "no mark is no state";
        EXPECT_EQ(facts->modificationDate(), QFileInfo(path).lastModified());
        // For Seconds and Nanos this is 1'600'000'000 × 10⁹ + 123'456'789 =
        // 1'600'000'000'123'456'789.
        EXPECT_EQ(facts->modifiedNanoseconds(), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec);
    }
    // Facts read from an open descriptor must match the facts read by path for the same file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto opened = FileFacts::ofDescriptor(fd);
    ::close(fd);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->isSameFileMoved(*FileFacts::at(path)));
}

// The qint64 maximum is 9'223'372'036'854'775'807 nanoseconds. The first row hits it exactly, and
// the second row is one past it. Twenty billion seconds times 10⁹ overflows either way, so it
// clamps to the maximum or the minimum by sign.
TEST(FileFactsTest, TimesPastWhatNanosecondsHoldSaturate)
{
    struct Case {
        qint64 seconds;
        qint64 nanos;
        qint64 expected;
    };
    for (const Case &c : {Case{9'223'372'036, 854'775'807, std::numeric_limits<qint64>::max()},
                          Case{9'223'372'036, 854'775'808, std::numeric_limits<qint64>::max()},
                          Case{20'000'000'000, 0, std::numeric_limits<qint64>::max()},
                          Case{-20'000'000'000, 0, std::numeric_limits<qint64>::min()}}) {
        SCOPED_TRACE(c.seconds);
        // The fields are set directly on a default-constructed value, because no real file can
        // carry these times.
        FileFacts facts;
        facts.modifiedSeconds = c.seconds;
        facts.modifiedNanos = c.nanos;
        EXPECT_EQ(facts.modifiedNanoseconds(), c.expected);
    }
}
