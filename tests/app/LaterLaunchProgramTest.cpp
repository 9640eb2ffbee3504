// The built Lovo as the one running and as a later launch, each a process of its own:
// what a later launch does when the running Lovo is stopped or still starting, and where
// they meet when the runtime folder is not set.
#include "tests/app/LovoProcess.h"
#include "tests/support/AnotherUser.h"
#include "tests/support/ScopedEnvironment.h"

#include "platform/single/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A generous limit for what must happen: a fault fails instead of hanging.
constexpr int Limit = 120000;

bool writeOutline(const QString &path, const char *title)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray("<?xml version=\"1.0\"?>\n<opml version=\"2.0\"><head><title>t</title></head><body>"
                          "<outline text=\"")
               + title + "\"/></body></opml>\n");
    return true;
}

// Turns up whether any process opened the file since the watch began.
class OpenWatch {
public:
    explicit OpenWatch(const QString &path)
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN);
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool opened()
    {
        char buffer[4096];
        while (::read(m_fd, buffer, sizeof buffer) > 0)
            m_opened = true;
        return m_opened;
    }
    bool waitOpened(int milliseconds)
    {
        QElapsedTimer limit;
        limit.start();
        while (!opened() && limit.elapsed() < milliseconds) {
            pollfd readable = {m_fd, POLLIN, 0};
            ::poll(&readable, 1, 100);
        }
        return opened();
    }

private:
    int m_fd = -1;
    bool m_opened = false;
};

bool waitUntil(const std::function<bool()> &condition)
{
    QElapsedTimer limit;
    limit.start();
    while (!condition() && limit.elapsed() < Limit)
        QThread::msleep(20);
    return condition();
}

class LaterLaunchProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath("home");
        QDir(dir.path()).mkpath("files");
    }
    void TearDown() override
    {
        for (QProcess *lovo : {&running, &other}) {
            if (lovo->state() == QProcess::NotRunning)
                continue;
            ::kill(pid_t(lovo->processId()), SIGCONT);
            lovo->kill();
            lovo->waitForFinished(Limit);
        }
    }
    QString path(const QString &name) const { return dir.filePath("files/" + name); }

    // Starts Lovo as a user does, in the test's folders.
    void start(QProcess &lovo, const QStringList &arguments, const QProcessEnvironment &env)
    {
        lovo.setProcessEnvironment(env);
        lovo.setWorkingDirectory(dir.filePath("files"));
        lovo.setProcessChannelMode(QProcess::MergedChannels);
        lovo.start(QStringLiteral(LOVO_PATH), arguments);
        ASSERT_TRUE(lovo.waitForStarted(Limit));
    }
    // The first Lovo, once it listens in the test's runtime folder.
    void startRunning(const QStringList &arguments, const QMap<QString, QString> &extra = {})
    {
        QProcessEnvironment env = lovoEnvironment(dir.path());
        for (auto it = extra.begin(); it != extra.end(); ++it)
            env.insert(it.key(), it.value());
        start(running, arguments, env);
        const QString socket = dir.filePath("runtime/org.lovo.Lovo.socket");
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(socket).exists() || running.state() != QProcess::Running; }));
        ASSERT_EQ(running.state(), QProcess::Running) << running.readAll().toStdString();
    }
    // Runs a later launch to its end: its status, and what it printed.
    std::pair<int, QString> later(const QStringList &arguments)
    {
        QProcess launch;
        start(launch, arguments, lovoEnvironment(dir.path()));
        if (!launch.waitForFinished(Limit)) {
            launch.kill();
            launch.waitForFinished(Limit);
            return {-1, "the later launch did not end: " + QString::fromLocal8Bit(launch.readAll())};
        }
        return {launch.exitStatus() == QProcess::NormalExit ? launch.exitCode() : -1,
                QString::fromLocal8Bit(launch.readAll())};
    }

    QTemporaryDir dir;
    QProcess running;
    QProcess other;
};

TEST_F(LaterLaunchProgramTest, ALaterLaunchSaysAtOnceThatTheRunningLovoIsStoppedWhichOpensTheFileOnceItGoesOn)
{
    ASSERT_TRUE(writeOutline(path("b.opml"), "Beta"));
    startRunning({});
    const qint64 pid = running.processId();
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    ASSERT_TRUE(waitUntil([&] { return platform::single::isStopped(pid_t(pid)); }));

    OpenWatch watch(path("b.opml"));
    const auto [status, output] = later({"b.opml"});
    EXPECT_EQ(status, 1) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("(process %1) is stopped").arg(pid))) << output.toStdString();
    EXPECT_FALSE(watch.opened()) << "a stopped Lovo opened the file";

    // Once it goes on, it takes the request it was handed: the user asked for the file.
    ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
    EXPECT_TRUE(watch.waitOpened(Limit)) << "the running Lovo did not open the file once it went on";
    EXPECT_EQ(running.state(), QProcess::Running) << running.readAll().toStdString();
    // And it serves the next launch.
    ASSERT_TRUE(writeOutline(path("c.opml"), "Gamma"));
    EXPECT_EQ(later({"c.opml"}).first, 0);
}

TEST_F(LaterLaunchProgramTest, ALaunchWhileTheRunningLovoStartsIsTakenAtOnceAndServedOnceItHasStarted)
{
    // The first launch's alert (its file is missing) is up, and headless nobody answers it:
    // it is still starting. A launch that comes now hears at once that it is taken.
    startRunning({"missing.opml"});
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray socket = QFile::encodeName(dir.filePath("runtime/org.lovo.Lovo.socket"));
    std::memcpy(address.sun_path, socket.constData(), size_t(socket.size()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    // A request of the second version for one path, as a later launch sends it.
    const QByteArray file = QFile::encodeName(path("b.opml"));
    auto u32 = [](quint32 v) {
        const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    const QByteArray body = u32(1) + u32(quint32(file.size())) + file;
    const QByteArray request = QByteArray("LOVO\x02O", 6) + u32(quint32(body.size())) + body;
    ASSERT_EQ(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL), request.size());
    QByteArray received;
    QElapsedTimer limit;
    limit.start();
    while (received.size() < 10 && limit.elapsed() < Limit) {
        pollfd readable = {fd, POLLIN, 0};
        if (::poll(&readable, 1, 100) <= 0)
            continue;
        char buffer[64];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, n);
    }
    ::close(fd);
    EXPECT_EQ(received, QByteArray("LOVO\x02T\0\0\0\0", 10)) << "no word while the running Lovo starts";
    running.kill();
    running.waitForFinished(Limit);
    // What the killed Lovo left is replaced by the next one: waiting for it would not wait.
    QFile::remove(dir.filePath("runtime/org.lovo.Lovo.socket"));

    // A launch that comes just after the first one has begun is served once it has started.
    ASSERT_TRUE(writeOutline(path("a.opml"), "Alpha"));
    ASSERT_TRUE(writeOutline(path("b.opml"), "Beta"));
    startRunning({"a.opml"});
    OpenWatch watch(path("b.opml"));
    const auto [status, output] = later({"b.opml"});
    EXPECT_EQ(status, 0) << output.toStdString();
    EXPECT_TRUE(watch.opened()) << "the running Lovo did not open the file";
}

// A file that takes the running Lovo longer than a launch's bound of silence to open: while
// it is read, or its one long row laid out, the launch hears that Lovo works, and it ends with
// the outcome once the file is open. A Lovo whose loop stands still on the request (no work
// goes on) still is silent.
TEST_F(LaterLaunchProgramTest, ALaunchHearsThatTheRunningLovoWorksOnItsFileAndOnlyAStoppedLoopIsSilent)
{
    const QString release = dir.filePath("release");
    struct Case {
        const char *name;
        QMap<QString, QString> env;
        int status;
        bool silent;
        // Runs of a title of 3 characters each (none: a short title).
        int runs = 0;
    };
    const Case cases[] = {
        // Past the 4 KB read at once to tell its kind, 350 bytes read at 10 a second: 35 s of reading.
        {"a slow read", {{"LOVO_TEST_READ_BYTES_PER_SECOND", "10"}}, 0, false},
        // A title of 102,000 characters is laid out in 4 pieces: 40 s of measuring its row.
        {"a slow layout of one long row", {{"LOVO_TEST_LAYOUT_PIECE_MILLISECONDS", "10000"}}, 0, false, 34000},
        {"a loop that stops", {{"LOVO_TEST_FAULT", "hang-on-later-launch"}, {"LOVO_TEST_HANG_RELEASE", release}}, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(release);
        startRunning({}, c.env);
        QFile file(path("b.rtf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray rtf = "{\\rtf1\\ansi Beta}";
        rtf.insert(rtf.size() - 1, QByteArray(4096 + 350 - rtf.size(), ' '));
        for (int i = 0; i < c.runs; ++i)
            rtf.insert(rtf.size() - 1, "{\\b x}y ");
        file.write(rtf);
        file.close();
        OpenWatch watch(path("b.rtf"));
        QElapsedTimer took;
        took.start();
        const auto [status, output] = later({"b.rtf"});
        EXPECT_EQ(status, c.status) << output.toStdString();
        EXPECT_EQ(output.contains("has not answered in 30 seconds"), c.silent) << output.toStdString();
        if (!c.silent) {
            EXPECT_GE(took.elapsed(), platform::single::SilenceMilliseconds) << "the read was not held past the bound";
            EXPECT_TRUE(watch.opened());
        }
        QFile(release).open(QIODevice::WriteOnly);
        EXPECT_TRUE(watch.waitOpened(Limit)) << "the file did not open";
        running.kill();
        running.waitForFinished(Limit);
        QFile::remove(dir.filePath("runtime/org.lovo.Lovo.socket"));
    }
}

// The folder a Lovo was started in may be on a drive the user takes out later: the running
// Lovo keeps no working folder there, and a later launch's relative names are taken in the
// folder that launch was started in.
TEST_F(LaterLaunchProgramTest, TheRunningLovoKeepsNoLaunchFolderAndALaterLaunchNamesFilesFromItsOwn)
{
    ASSERT_TRUE(QDir().mkpath(path("sub")));
    ASSERT_TRUE(writeOutline(path("a.opml"), "Alpha"));
    ASSERT_TRUE(writeOutline(path("sub/b.opml"), "Beta"));
    OpenWatch first(path("a.opml"));
    startRunning({"a.opml"});
    EXPECT_TRUE(first.waitOpened(Limit)) << "the first launch's relative name";
    OpenWatch watch(path("sub/b.opml"));
    QProcess launch;
    launch.setProcessEnvironment(lovoEnvironment(dir.path()));
    launch.setWorkingDirectory(path("sub"));
    launch.setProcessChannelMode(QProcess::MergedChannels);
    launch.start(QStringLiteral(LOVO_PATH), {"b.opml"});
    ASSERT_TRUE(launch.waitForStarted(Limit));
    ASSERT_TRUE(launch.waitForFinished(Limit));
    EXPECT_EQ(launch.exitCode(), 0) << launch.readAll().toStdString();
    EXPECT_TRUE(watch.opened()) << "the later launch's file, named from its own folder";
    // Served, the running Lovo has long passed its launch.
    const QString cwd = QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(running.processId()));
    EXPECT_EQ(cwd.toStdString(), "/") << "the running Lovo keeps its launch folder";
}

TEST_F(LaterLaunchProgramTest, WithoutARuntimeFolderLaunchesStillMeetWhateverOthersMadeInTheTemporaryFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a folder of another user needs root";
    if (QFileInfo::exists(QStringLiteral("/run/user/%1").arg(::geteuid())))
        GTEST_SKIP() << "this user's own runtime folder exists: the launches would meet a Lovo of the session";
    // Another user took the name a private folder of the temporary folder would have.
    QDir(dir.path()).mkpath("tmp");
    const QString taken = dir.filePath(QStringLiteral("tmp/lovo-%1").arg(::geteuid()));
    ASSERT_TRUE(QDir().mkpath(taken));
    ASSERT_EQ(::chown(QFile::encodeName(taken).constData(), 4242, 4242), 0);
    QProcessEnvironment env = lovoEnvironment(dir.path());
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", dir.filePath("tmp"));
    ASSERT_TRUE(writeOutline(path("a.opml"), "Alpha"));
    ASSERT_TRUE(writeOutline(path("b.opml"), "Beta"));

    // Two launches: one is the Lovo, the other hands its file to it and ends.
    start(running, {"a.opml"}, env);
    start(other, {"b.opml"}, env);
    QProcess *ended = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        running.waitForFinished(10);
        other.waitForFinished(10);
        ended = running.state() == QProcess::NotRunning ? &running
                : other.state() == QProcess::NotRunning ? &other
                                                        : nullptr;
        return ended != nullptr;
    })) << "both run as a Lovo of their own:\n"
        << running.readAll().toStdString() << other.readAll().toStdString();
    EXPECT_EQ(ended->exitCode(), 0) << ended->readAll().toStdString();
    QProcess &one = ended == &running ? other : running;
    EXPECT_EQ(one.state(), QProcess::Running) << one.readAll().toStdString();
}

// Another user (nobody here) holds the user's name, listening with a full backlog, as long as
// it likes: the user's Lovo starts at once all the same, and with its socket and lock removed
// the next launch still hands its file to it.
TEST_F(LaterLaunchProgramTest, AnotherUserHoldingTheNameKeepsNoLovoFromStartingNorGivesTwo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "being another user needs root";
    const QProcessEnvironment env = lovoEnvironment(dir.path());
    const QByteArray name = platform::single::placeFor(env.value("XDG_RUNTIME_DIR"), {}, {}).abstractName;
    lovotest::AnotherUser holder(name, lovotest::TheyDo::FillBacklog);
    ASSERT_TRUE(holder.holds());
    ASSERT_TRUE(writeOutline(path("b.opml"), "Beta"));
    startRunning({});
    ASSERT_TRUE(QFile::remove(dir.filePath("runtime/org.lovo.Lovo.socket")));
    ASSERT_TRUE(QFile::remove(dir.filePath("runtime/org.lovo.Lovo.lock")));

    OpenWatch watch(path("b.opml"));
    const auto [status, output] = later({"b.opml"});
    EXPECT_EQ(status, 0) << output.toStdString();
    EXPECT_TRUE(watch.opened()) << "the running Lovo did not open the file";
    EXPECT_EQ(running.state(), QProcess::Running) << running.readAll().toStdString();
    EXPECT_EQ(holder.letGo(), 0) << "the other user's socket was connected to";
}

// No runtime folder and the cache folder refused (a link at Lovo): the one Lovo says once
// that launches meet it at its name alone, and a launch handing over says nothing of it.
// With another user at the name too, the launch that comes to it says that they meet in the
// home's cache folder instead, and a later one finds the Lovo there (at its second name).
TEST_F(LaterLaunchProgramTest, ARefusedFolderIsSaidOnceByTheOneLovoAndAFurtherFolderWhenItIsUsed)
{
    if (QFileInfo::exists(QStringLiteral("/run/user/%1").arg(::geteuid())))
        GTEST_SKIP() << "this user's own runtime folder exists: the launches would meet a Lovo of the session";
    for (const bool nameHeld : {false, true}) {
        SCOPED_TRACE(nameHeld ? "another user at the name" : "the name free");
        if (nameHeld && ::geteuid() != 0)
            GTEST_SKIP() << "being another user needs root";
        const QString cache = dir.filePath(nameHeld ? "cache-held" : "cache-free");
        QDir().mkpath(cache);
        QDir().mkpath(dir.filePath("documents"));
        ASSERT_TRUE(QFile::link(dir.filePath("documents"), cache + "/Lovo"));
        QProcessEnvironment env = lovoEnvironment(dir.path());
        env.remove("XDG_RUNTIME_DIR");
        env.insert("XDG_CACHE_HOME", cache);
        // The name as the launches find it.
        const QByteArray name = [&] {
            const lovotest::ScopedEnvironment environment({{"XDG_CACHE_HOME", cache}, {"XDG_RUNTIME_DIR", QString()}});
            return platform::single::defaultPlace().abstractName;
        }();
        std::optional<lovotest::AnotherUser> holder;
        if (nameHeld) {
            holder.emplace(name, lovotest::TheyDo::Listen);
            ASSERT_TRUE(holder->holds());
        }
        const QString said = nameHeld ? QStringLiteral("launches meet in %1/home/.cache/Lovo/runtime-").arg(dir.path())
                                      : QStringLiteral("later launches meet this Lovo at its name alone");
        QProcess first;
        start(first, {}, env);
        QString firstOutput;
        ASSERT_TRUE(waitUntil([&] {
            first.waitForReadyRead(50);
            firstOutput += QString::fromLocal8Bit(first.readAll());
            return firstOutput.contains(said) || first.state() != QProcess::Running;
        })) << firstOutput.toStdString();
        ASSERT_EQ(first.state(), QProcess::Running) << firstOutput.toStdString();
        EXPECT_TRUE(firstOutput.contains("Lovo/runtime-")) << "the folder refused is named: " << firstOutput.toStdString();

        ASSERT_TRUE(writeOutline(path("b.opml"), "Beta"));
        OpenWatch watch(path("b.opml"));
        QProcess launch;
        start(launch, {"b.opml"}, env);
        ASSERT_TRUE(launch.waitForFinished(Limit));
        const QString output = QString::fromLocal8Bit(launch.readAll());
        EXPECT_EQ(launch.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(watch.opened()) << "the file was not handed to the one Lovo";
        EXPECT_FALSE(output.contains(said)) << output.toStdString();
        EXPECT_TRUE(QDir(dir.filePath("documents")).isEmpty()) << "something was made through the link";
        first.kill();
        first.waitForFinished(Limit);
        if (holder) {
            EXPECT_EQ(holder->letGo(), 0) << "the other user's socket was connected to";
        }
    }
}

} // namespace
