// Whether the instance a name belongs to still runs is asked of its lock file in
// Instances/, which anything may have replaced: only a lock file of ours answers.
#include "platform/core/Instance.h"
#include "tests/support/FifoWatchdog.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using platform::instance::State;

// Creates an empty file at path, or fails the test if it cannot be opened for writing.
void put(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

TEST(Instance, AnEntryThatIsNoLockFileOfOursTellsNothingAndIsNeverWaitedOn)
{
    QTemporaryDir instances, elsewhere;
    ASSERT_TRUE(instances.isValid() && elsewhere.isValid());
    // Points stateOf at the temporary folder; the default is set back at the end of the test.
    platform::instance::setFolder(instances.path());
    const QString unlocked = elsewhere.filePath("unlocked");
    const QString locked = instances.filePath("00000000000000b2");
    put(unlocked);
    put(locked);
    const int lockFd = ::open(QFile::encodeName(locked).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lockFd, 0);
    // This exclusive lock, held by the test process, makes b2 the only entry that is a held lock
    // file.
    ASSERT_EQ(::flock(lockFd, LOCK_EX | LOCK_NB), 0);

    std::vector<std::unique_ptr<lovotest::FifoWatchdog>> pipes;
    // Each pipe's watchdog is kept until the end, so it can be asked afterwards whether it fired.
    auto pipe = [&](const QString &path) {
        pipes.push_back(std::make_unique<lovotest::FifoWatchdog>(path));
        ASSERT_TRUE(pipes.back()->made());
    };
    struct Case {
        const char *label;
        QString id;
        std::function<void(const QString &path)> make;
        State state;
    };
    // Each case makes its entry under its id in the instances folder before stateOf is asked. The
    // held lock file exists already. The escaping name points at the unlocked file outside the
    // folder, which would read as Gone if followed, so it must stay Unknown.
    const Case cases[] = {
        {"a lock file nobody holds", "00000000000000b1", put, State::Gone},
        {"a lock file held", "00000000000000b2", {}, State::Alive},
        {"a pipe", "00000000000000b3", pipe, State::Unknown},
        {"a link to a file nobody locks", "00000000000000b4",
         [&](const QString &path) { ASSERT_TRUE(QFile::link(unlocked, path)); }, State::Unknown},
        {"a link to a lock file held", "00000000000000b5",
         [&](const QString &path) { ASSERT_TRUE(QFile::link(locked, path)); }, State::Unknown},
        {"a pipe named as no id is", "zz", pipe, State::Unknown},
        {"a file named with too few digits", "0000000000000b6", put, State::Unknown},
        {"a file named with capitals", "00000000000000B7", put, State::Unknown},
        {"a name that leaves the folder", "../" + QFileInfo(elsewhere.path()).fileName() + "/unlocked", {},
         State::Unknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        if (c.make)
            c.make(instances.filePath(c.id));
        EXPECT_EQ(platform::instance::stateOf(c.id), c.state);
    }
    // A fired watchdog means stateOf opened that pipe and waited on it.
    for (const auto &watchdog : pipes)
        EXPECT_FALSE(watchdog->fired()) << "a pipe was opened and waited on";
    ::close(lockFd);
    platform::instance::setFolder({});
}
