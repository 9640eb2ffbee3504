// The limit on open files: raised at start so that documents past the usual limit stay
// held open; the programs Lovo starts get the limit it started with.
#include "platform/core/DescriptorLimit.h"
#include "platform/document/HeldFile.h"
#include "platform/single/Server.h"
#include "tests/support/QuietFork.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr rlim_t UsualLimit = 1024;
constexpr int Documents = 1100;

// What a child (made and run in the body) finds its soft limit to be, written as text at path.
QByteArray waitForText(const QString &path)
{
    // Bounded only so that a program that never ran ends the test: a busy machine is not
    // measured, the program's word is waited for.
    const QDeadlineTimer patience(120000);
    while (!patience.hasExpired()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.size() > 0) {
            const QByteArray text = file.readAll();
            if (text.endsWith('\n'))
                return text.trimmed();
        }
        QThread::msleep(20);
    }
    return "(never written)";
}

// Exit codes of the child that runs the steps, one per step that went wrong.
enum Step : int {
    Done = 0,
    NotLowered = 10,
    NotRaised,
    NotAllHeld,
    ForkedChildGotRaised,
    StartedProgramGotRaised,
};

} // namespace

// From the usual soft limit, the raise at start lets 1,100 documents be held open at once;
// a child of a fork and a program started as QProcess starts one on its own (as the desktop's
// services start a browser; the offscreen platform starts none, the end-to-end scenario
// of the home page does) get the limit the process started with.
TEST(DescriptorLimit, DocumentsPastTheUsualLimitAreHeldOpenAndStartedProgramsGetTheStartingLimit)
{
    rlimit limit = {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < rlim_t(Documents + platform::single::Server::ReservedDescriptors))
        GTEST_SKIP() << "the hard limit (" << limit.rlim_max << ") holds too few documents";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (int i = 0; i < Documents; ++i) {
        QFile file(dir.filePath(QStringLiteral("doc%1.plovo").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a document");
    }
    // In a child of its own: the raise lasts for the life of the process that makes it.
    const pid_t child = lovotest::forkAlone();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit usual = limit;
        usual.rlim_cur = UsualLimit;
        if (::setrlimit(RLIMIT_NOFILE, &usual) != 0)
            ::_exit(NotLowered);
        platform::raiseDescriptorLimit();
        rlimit raised = {};
        if (::getrlimit(RLIMIT_NOFILE, &raised) != 0 || raised.rlim_cur != limit.rlim_max
            || platform::startingDescriptorLimit() != UsualLimit)
            ::_exit(NotRaised);
        std::vector<std::unique_ptr<platform::HeldFile>> held;
        int open = 0;
        for (int i = 0; i < Documents; ++i) {
            held.push_back(std::make_unique<platform::HeldFile>());
            held.back()->hold(dir.filePath(QStringLiteral("doc%1.plovo").arg(i)));
            held.back()->keepOpen(true);
            open += held.back()->isOpen() ? 1 : 0;
        }
        if (open != Documents)
            ::_exit(NotAllHeld);
        // A fork's child.
        const pid_t forked = ::fork();
        if (forked == 0) {
            rlimit inChild = {};
            ::_exit(::getrlimit(RLIMIT_NOFILE, &inChild) == 0 && inChild.rlim_cur == UsualLimit ? 0 : 1);
        }
        int status = 0;
        if (forked < 0 || ::waitpid(forked, &status, 0) != forked || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ::_exit(ForkedChildGotRaised);
        // A program started on its own, as a browser is.
        const QString started = dir.filePath("started");
        if (!QProcess::startDetached("/bin/sh", {"-c", QStringLiteral("ulimit -Sn > '%1.tmp' && mv '%1.tmp' '%1'").arg(started)})
            || waitForText(started) != QByteArray::number(qulonglong(UsualLimit)))
            ::_exit(StartedProgramGotRaised);
        ::_exit(Done);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), Done) << "the step that went wrong (see Step)";
}
