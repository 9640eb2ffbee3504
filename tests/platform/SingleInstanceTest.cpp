// One program per user: where its socket lives, the messages a later launch and the
// running program exchange, and the claim that makes one launch the one and hands the
// others' files to it.
#include "platform/single/SingleInstance.h"
#include "tests/support/FifoWatchdog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <thread>
#include <optional>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace single = platform::single;
using Role = single::Claim::Role;
using single::Outcome;
using single::Parse;

namespace {

QByteArray name(const QString &path)
{
    return QFile::encodeName(path);
}

struct stat lstatOf(const QString &path)
{
    struct stat status = {};
    if (::lstat(name(path).constData(), &status) != 0)
        status.st_mode = 0;
    return status;
}

void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Runs work on a thread of its own while this thread turns the event loop (the server
// answers from it); the limit is generous, only so that a fault fails instead of hanging.
template <class T>
std::optional<T> whileServing(std::function<T()> work, const std::function<void()> &also = {})
{
    std::future<T> done = std::async(std::launch::async, std::move(work));
    QDeadlineTimer limit(std::chrono::minutes(2));
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (also)
            also();
        QThread::msleep(1);
    }
    if (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        ADD_FAILURE() << "the work did not end";
        done.wait(); // still better than leaving a thread behind
    }
    return done.get();
}

// Turns the event loop until condition holds (generous limit: a fault fails, never hangs).
bool serveUntil(const std::function<bool()> &condition)
{
    QDeadlineTimer limit(std::chrono::minutes(2));
    while (!condition() && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return condition();
}

// Connects to path itself (no checks of its own), sends bytes and answers all that comes
// back until the other end closes.
QByteArray rawExchange(const QString &path, const QByteArray &bytes)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = name(path);
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return "<no connection>";
    }
    [[maybe_unused]] const ssize_t sent = ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    QByteArray received;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        received.append(buffer, n);
    ::close(fd);
    return received;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("run"));
        ::chmod(name(path("run")).constData(), 0700);
        place = placeAt(path("run"));
        ASSERT_TRUE(place.isUsable()) << place.problem.toStdString();
        ASSERT_EQ(place.folder, path("run"));
    }
    void TearDown() override { single::Server::setOwnUserIdForTesting(std::nullopt); }

    QString path(const QString &relative) const { return dir.filePath(relative); }
    // The folder of this machine in the test's cache folder, and the place with runtime named
    // (the system's runtime folder of the user missing).
    QString hostFolder() const { return path("cache/Lovo/runtime-host"); }
    single::Place placeAt(const QString &runtime) const
    {
        return single::placeFor(runtime, path("no-user-run"), hostFolder());
    }

    // Serves a Server claim: each request's paths are recorded; a path naming "missing"
    // makes the answer NoneOpened.
    std::unique_ptr<single::Server> serve(single::Claim claim, std::vector<QStringList> *into = nullptr)
    {
        EXPECT_EQ(claim.role, Role::Server) << claim.problem.toStdString();
        std::vector<QStringList> *record = into ? into : &requests;
        auto server = std::make_unique<single::Server>(std::move(claim), [record](const QStringList &paths) {
            record->push_back(paths);
            for (const QString &p : paths)
                if (p.contains("missing"))
                    return Outcome::NoneOpened;
            return Outcome::Opened;
        });
        server->setReleasesLock(true);
        return server;
    }

    // A later launch's claim, made on another thread while this one serves.
    single::Claim handOff(const QStringList &paths, int patience = 60000, const single::Place *at = nullptr)
    {
        const single::Place where = at ? *at : place;
        std::optional<single::Claim> claimed =
            whileServing<single::Claim>([where, paths, patience] { return single::claim(where, paths, patience); });
        return claimed ? std::move(*claimed) : single::Claim();
    }

    // Holds the lock as a running program does (another open file description).
    int holdLock()
    {
        const int fd = ::open(name(place.lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        return fd;
    }

    QTemporaryDir dir;
    single::Place place;
    std::vector<QStringList> requests;
};

// ---- Where ------------------------------------------------------------------

TEST_F(SingleInstanceTest, TheRuntimeFoldersAreUsedOnlyWhenNoOneElseMayChangeThemElseAFolderOfThisMachine)
{
    enum Chosen { Runtime, UserRuntime, Host };
    struct Case {
        const char *what;
        std::function<QString()> runtime; // XDG_RUNTIME_DIR
        std::function<QString()> userRuntime; // /run/user/UID
        Chosen chosen;
    };
    auto folderWithMode = [this](const char *relative, mode_t mode) {
        QDir(dir.path()).mkpath(relative);
        ::chmod(name(path(relative)).constData(), mode);
        return path(relative);
    };
    auto theirs = [&](const char *relative) {
        const QString folder = folderWithMode(relative, 0700);
        EXPECT_EQ(::chown(name(folder).constData(), 4242, 4242), 0);
        return folder;
    };
    auto link = [&](const char *relative) {
        ::symlink(name(folderWithMode("target", 0700)).constData(), name(path(relative)).constData());
        return path(relative);
    };
    auto file = [&](const char *relative) {
        put(path(relative), "x");
        return path(relative);
    };
    auto none = [] { return QString(); };
    auto missing = [this] { return path("missing"); };
    std::vector<Case> cases = {
        {"own, closed to others", [&] { return folderWithMode("closed", 0700); }, none, Runtime},
        {"own, others may read", [&] { return folderWithMode("readable", 0755); }, none, Runtime},
        {"others may write", [&] { return folderWithMode("open", 0777); }, none, Host},
        {"a link to an own folder", [&] { return link("link"); }, none, Host},
        {"a file", [&] { return file("file"); }, none, Host},
        {"relative", [] { return QStringLiteral("run"); }, none, Host},
        {"unset, the user's own closed", none, [&] { return folderWithMode("user-closed", 0700); }, UserRuntime},
        {"unset, the user's own others may read", none, [&] { return folderWithMode("user-readable", 0755); }, Host},
        {"unset, the user's a link", none, [&] { return link("user-link"); }, Host},
        {"unset, the user's a file", none, [&] { return file("user-file"); }, Host},
        {"unset, the user's missing", none, missing, Host},
        {"unset, the user's relative", none, [] { return QStringLiteral("user-closed"); }, Host},
        {"unsafe, the user's own closed", [&] { return folderWithMode("open", 0777); },
         [&] { return folderWithMode("user-closed", 0700); }, UserRuntime},
    };
    if (::geteuid() == 0) {
        cases.push_back({"another user's", [&] { return theirs("theirs"); }, none, Host});
        cases.push_back({"unset, the user's another user's", none, [&] { return theirs("user-theirs"); }, Host});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(path("cache")).removeRecursively();
        const QString runtime = c.runtime();
        const QString userRuntime = c.userRuntime();
        const single::Place chosen = single::placeFor(runtime, userRuntime, hostFolder());
        ASSERT_TRUE(chosen.isUsable()) << chosen.problem.toStdString();
        EXPECT_EQ(chosen.folder, c.chosen == Runtime ? runtime : c.chosen == UserRuntime ? userRuntime : hostFolder());
        EXPECT_EQ(chosen.socketPath, chosen.folder + "/org.lovo.Lovo.socket");
        if (c.chosen == Host) {
            EXPECT_EQ(lstatOf(hostFolder()).st_mode & 07777, 0700u) << "the folder made is closed to others";
        } else {
            EXPECT_EQ(lstatOf(hostFolder()).st_mode, 0u) << "nothing is made in the cache folder";
        }
    }
}

TEST_F(SingleInstanceTest, AFolderOfThisMachineSomeoneElseMadeIsNotUsed)
{
    const QString host = hostFolder();
    struct Case {
        const char *what;
        std::function<void()> make;
    };
    std::vector<Case> cases = {
        {"a link to an own folder",
         [&] {
             QDir(dir.path()).mkpath("elsewhere");
             ::chmod(name(path("elsewhere")).constData(), 0700);
             ::symlink(name(path("elsewhere")).constData(), name(host).constData());
         }},
        {"open to others",
         [&] {
             QDir().mkpath(host);
             ::chmod(name(host).constData(), 0755);
         }},
        {"a file", [&] { put(host, "x"); }},
    };
    if (::geteuid() == 0)
        cases.push_back({"another user's", [&] {
                             QDir().mkpath(host);
                             ::chmod(name(host).constData(), 0700);
                             EXPECT_EQ(::chown(name(host).constData(), 4242, 4242), 0);
                         }});
    QDir().mkpath(path("cache/Lovo"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(name(host).constData());
        ::rmdir(name(host).constData());
        c.make();
        const single::Place chosen = placeAt(QString());
        EXPECT_FALSE(chosen.isUsable());
        const single::Claim claimed = single::claim(chosen, {});
        EXPECT_EQ(claimed.role, Role::Alone);
    }
    EXPECT_TRUE(QDir(path("elsewhere")).isEmpty()) << "nothing was made through the link";
}

// Without XDG_RUNTIME_DIR the temporary folder, where anyone may take a name first, is not
// used: whatever another user made there, launches meet in a folder of the user's own.
TEST_F(SingleInstanceTest, WithoutARuntimeFolderLaunchesMeetWhateverAnotherUserMadeInTheTemporaryFolder)
{
    QDir(dir.path()).mkpath("tmp");
    const QString taken = path("tmp/lovo-%1").arg(::geteuid());
    if (::geteuid() == 0) {
        QDir().mkpath(taken);
        ASSERT_EQ(::chown(name(taken).constData(), 4242, 4242), 0);
    } else {
        ASSERT_EQ(::symlink(name(path("elsewhere")).constData(), name(taken).constData()), 0);
    }
    struct Environment {
        const char *name;
        QByteArray was;
        bool had;
    };
    std::vector<Environment> saved;
    for (const char *variable : {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CACHE_HOME"})
        saved.push_back({variable, qgetenv(variable), qEnvironmentVariableIsSet(variable)});
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", name(path("tmp")));
    qputenv("XDG_CACHE_HOME", name(path("cache")));
    const single::Place chosen = single::defaultPlace();
    for (const Environment &e : saved)
        e.had ? qputenv(e.name, e.was) : qunsetenv(e.name);

    ASSERT_TRUE(chosen.isUsable()) << chosen.problem.toStdString();
    EXPECT_FALSE(chosen.folder.startsWith(path("tmp"))) << chosen.folder.toStdString();
    const QString session = QStringLiteral("/run/user/%1").arg(::geteuid());
    if (chosen.folder == session)
        GTEST_SKIP() << "this user's own runtime folder is used: launches there would meet a Lovo of the session";
    EXPECT_TRUE(chosen.folder.startsWith(path("cache/Lovo/runtime-"))) << chosen.folder.toStdString();
    EXPECT_TRUE(chosen.folder.endsWith(QSysInfo::machineHostName())) << "named after this machine";

    auto server = serve(single::claim(chosen, {}));
    const single::Claim later = handOff({"/a"}, 60000, &chosen);
    EXPECT_EQ(later.role, Role::HandedOff) << later.problem.toStdString();
    EXPECT_EQ(requests, std::vector<QStringList>{{"/a"}});
}

// ---- Messages -------------------------------------------------------------------

TEST_F(SingleInstanceTest, MessagesCarryPathsAndAnswersWhole)
{
    const std::vector<QStringList> lists = {
        {},
        {"/a.plovo"},
        {"/home/u/Mes documents été/plan.rlovo", "/tmp/x\ny.opml", QString("/") + QString(4094, QChar('n'))},
    };
    for (quint8 version : {quint8(1), single::ProtocolVersion}) {
        for (const QStringList &paths : lists) {
            const QByteArray request = single::encodeRequest(paths, version);
            ASSERT_FALSE(request.isEmpty());
            QStringList read;
            quint8 readVersion = 0;
            EXPECT_EQ(single::parseRequest(request, &read, &readVersion), Parse::Complete);
            EXPECT_EQ(read, paths);
            EXPECT_EQ(readVersion, version);
            // Whatever part has come so far is only incomplete, never refused.
            for (qsizetype cut = 0; cut < request.size(); cut += std::max<qsizetype>(1, request.size() / 97))
                ASSERT_EQ(single::parseRequest(request.left(cut), &read), Parse::Incomplete) << cut;
        }
        for (Outcome outcome : {Outcome::Opened, Outcome::NoneOpened, Outcome::Quitting, Outcome::Refused}) {
            const QByteArray answer = single::encodeAnswer(outcome, "xcb :3", version);
            Outcome read = Outcome::Refused;
            QString display;
            quint8 readVersion = 0;
            EXPECT_EQ(single::parseAnswer(answer, &read, &display, &readVersion), Parse::Complete);
            EXPECT_EQ(read, outcome);
            EXPECT_EQ(display, "xcb :3");
            EXPECT_EQ(readVersion, version);
            EXPECT_EQ(single::parseAnswer(answer.left(answer.size() - 1), &read, &display), Parse::Incomplete);
        }
    }
    // What a launch reads: "taken", then the answer, as they come, in pieces or together.
    const QByteArray taken = single::encodeTaken();
    const QByteArray answer = single::encodeAnswer(Outcome::NoneOpened, "xcb :3", single::ProtocolVersion);
    const QByteArray stream = taken + answer;
    for (qsizetype cut = 0; cut < stream.size(); ++cut) {
        single::Reply reply;
        qsizetype length = 0;
        const Parse parse = single::parseReply(stream.left(cut), &reply, &length);
        ASSERT_EQ(parse, cut < taken.size() ? Parse::Incomplete : Parse::Complete) << cut;
        if (parse == Parse::Complete) {
            EXPECT_TRUE(reply.taken);
            EXPECT_EQ(length, taken.size());
        }
    }
    single::Reply reply;
    qsizetype length = 0;
    ASSERT_EQ(single::parseReply(stream.mid(taken.size()), &reply, &length), Parse::Complete);
    EXPECT_FALSE(reply.taken);
    EXPECT_EQ(reply.outcome, Outcome::NoneOpened);
    EXPECT_EQ(reply.display, "xcb :3");
    EXPECT_EQ(reply.version, single::ProtocolVersion);
    EXPECT_EQ(length, answer.size());
}

TEST_F(SingleInstanceTest, MalformedMessagesAreRefusedAsSoonAsTheyShow)
{
    const QByteArray good = single::encodeRequest({"/a", "/b"});
    auto with = [&](qsizetype at, const QByteArray &bytes) { return QByteArray(good).replace(at, bytes.size(), bytes); };
    auto header = [](char kind, quint32 length) {
        QByteArray bytes("LOVO");
        bytes.append(char(1)).append(kind);
        const char size[4] = {char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
        return bytes.append(size, 4);
    };
    auto body = [&](const QByteArray &content) {
        return header('O', quint32(content.size())) + content;
    };
    auto u32 = [](quint32 v) {
        const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    struct Case {
        const char *what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"another magic, from its first byte", "X"},
        {"another magic", with(0, "LOVE")},
        {"a version newer than this program's", with(4, QByteArray(1, 3))},
        {"version 0", with(4, QByteArray(1, 0))},
        {"an answer where a request comes", with(5, "A")},
        {"a body over the bound, told by the header alone", header('O', single::MaxRequestBodyBytes + 1)},
        {"no count", body("")},
        {"more paths than the bound", body(u32(single::MaxPaths + 1))},
        {"a count the body does not hold", body(u32(3) + u32(2) + "/a")},
        {"an empty path", body(u32(1) + u32(0))},
        {"a path over the bound", body(u32(1) + u32(single::MaxPathBytes + 1) + "/" + QByteArray(single::MaxPathBytes, 'p'))},
        {"a relative path", body(u32(1) + u32(5) + "a/b/c")},
        {"a path holding a zero byte", body(u32(1) + u32(4) + QByteArray("/a\0b", 4))},
        {"bytes after the paths", body(u32(1) + u32(2) + "/a" + "extra")},
        {"bytes after the message", good + "more"},
    };
    for (const Case &c : cases) {
        QStringList paths{"untouched"};
        EXPECT_EQ(single::parseRequest(c.bytes, &paths), Parse::Malformed) << c.what;
        EXPECT_EQ(paths, QStringList{"untouched"}) << c.what;
    }
    const QByteArray answer = single::encodeAnswer(Outcome::Opened, "x");
    Outcome outcome;
    QString display;
    EXPECT_EQ(single::parseAnswer(QByteArray(answer).replace(10, 1, QByteArray(1, 9)), &outcome, &display),
              Parse::Malformed)
        << "an outcome that is none";
    EXPECT_EQ(single::parseAnswer(QByteArray(answer).replace(14, 1, QByteArray(1, 2)), &outcome, &display),
              Parse::Malformed)
        << "a display whose length is not the body's";
    const QByteArray replies[] = {
        QByteArray(single::encodeTaken()).replace(4, 1, QByteArray(1, 1)), // "taken" in the first version
        single::encodeTaken().left(9) + QByteArray(1, 1) + "x", // "taken" with a body
        good, // a request where a reply comes
        QByteArray(answer).replace(4, 1, QByteArray(1, 3)), // a newer version
    };
    for (const QByteArray &bytes : replies) {
        single::Reply reply;
        qsizetype length = 0;
        EXPECT_EQ(single::parseReply(bytes, &reply, &length), Parse::Malformed) << bytes.toHex().toStdString();
    }

    // What cannot be sent is not encoded.
    EXPECT_TRUE(single::encodeRequest({"relative.plovo"}).isEmpty());
    EXPECT_TRUE(single::encodeRequest({"/" + QString(int(single::MaxPathBytes), 'p')}).isEmpty());
    EXPECT_TRUE(single::encodeRequest(QStringList(int(single::MaxPaths) + 1, "/a")).isEmpty());
}

// ---- Claims -----------------------------------------------------------------------

TEST_F(SingleInstanceTest, TheFirstLaunchListensOnASocketOnlyItsUserMayUse)
{
    single::Claim first = single::claim(place, {"/a"});
    ASSERT_EQ(first.role, Role::Server) << first.problem.toStdString();
    const struct stat socket = lstatOf(place.socketPath);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_mode & 077, 0u);
    EXPECT_EQ(socket.st_uid, ::geteuid());
    const struct stat lock = lstatOf(place.lockPath);
    EXPECT_TRUE(S_ISREG(lock.st_mode));
    EXPECT_EQ(lock.st_mode & 077, 0u);
    first = single::Claim();
    EXPECT_EQ(lstatOf(place.socketPath).st_mode, 0u) << "the socket goes with its server";
}

TEST_F(SingleInstanceTest, ALaterLaunchHandsItsPathsAndGetsTheAnswer)
{
    auto server = serve(single::claim(place, {}));
    struct Case {
        QStringList paths;
        Outcome answer;
    };
    const Case cases[] = {
        {{"/docs/a b.plovo", "/docs/c.opml"}, Outcome::Opened},
        {{"/docs/missing.plovo"}, Outcome::NoneOpened},
        {{}, Outcome::Opened},
    };
    for (const Case &c : cases) {
        const single::Claim later = handOff(c.paths);
        ASSERT_EQ(later.role, Role::HandedOff) << later.problem.toStdString();
        EXPECT_EQ(later.outcome, c.answer);
        EXPECT_EQ(later.display, single::displayName());
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back(), c.paths);
    }
    EXPECT_EQ(requests.size(), 3u);
}

TEST_F(SingleInstanceTest, WhatAKilledProgramLeftAtTheSocketIsReplacedNeverFollowed)
{
    put(path("outside.txt"), "keep me");
    struct Case {
        const char *what;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"a socket no one listens on",
         [&] {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address = {};
             address.sun_family = AF_UNIX;
             std::strcpy(address.sun_path, name(place.socketPath).constData());
             ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
             ::close(fd);
         }},
        {"a link to a file", [&] { ::symlink(name(path("outside.txt")).constData(), name(place.socketPath).constData()); }},
        {"a file", [&] { put(place.socketPath, "x"); }},
        {"a pipe", [&] { ::mkfifo(name(place.socketPath).constData(), 0600); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.leave();
        ASSERT_NE(lstatOf(place.socketPath).st_mode, 0u);
        {
            auto server = serve(single::claim(place, {}));
            EXPECT_TRUE(S_ISSOCK(lstatOf(place.socketPath).st_mode));
            const single::Claim later = handOff({"/x"});
            EXPECT_EQ(later.role, Role::HandedOff) << later.problem.toStdString();
        }
        EXPECT_EQ(contents(path("outside.txt")), "keep me");
    }
}

TEST_F(SingleInstanceTest, WhileAnotherHoldsTheLockOnlyASocketOfThisUserIsConnectedTo)
{
    // Another program's socket, in another folder, which a link at ours names.
    QDir(dir.path()).mkpath("other");
    ::chmod(name(path("other")).constData(), 0700);
    const single::Place other = placeAt(path("other"));
    std::vector<QStringList> otherRequests;
    auto otherServer = serve(single::claim(other, {}), &otherRequests);
    const int lock = holdLock();
    struct Case {
        const char *what;
        std::function<void()> leave;
    };
    std::unique_ptr<lovotest::FifoWatchdog> watchdog;
    const Case cases[] = {
        {"a link to a listening socket",
         [&] { ::symlink(name(other.socketPath).constData(), name(place.socketPath).constData()); }},
        {"a pipe", [&] { watchdog = std::make_unique<lovotest::FifoWatchdog>(place.socketPath); }},
        {"a file", [&] { put(place.socketPath, "x"); }},
        {"nothing (a launch between its lock and its socket)", [] {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(name(place.socketPath).constData());
        c.leave();
        const single::Claim later = handOff({"/x"}, 300);
        EXPECT_EQ(later.role, Role::Failed);
        EXPECT_TRUE(later.problem.contains("does not answer")) << later.problem.toStdString();
        EXPECT_TRUE(otherRequests.empty()) << "the link was followed";
    }
    EXPECT_FALSE(watchdog->fired()) << "the pipe was opened";
    ::close(lock);
}

TEST_F(SingleInstanceTest, ALockThatIsALinkIsNeverFollowed)
{
    put(path("outside.txt"), "keep me");
    ASSERT_EQ(::symlink(name(path("outside.txt")).constData(), name(place.lockPath).constData()), 0);
    const single::Claim claimed = single::claim(place, {"/a"});
    EXPECT_EQ(claimed.role, Role::Alone);
    EXPECT_EQ(contents(path("outside.txt")), "keep me");
    EXPECT_EQ(lstatOf(place.socketPath).st_mode, 0u) << "no socket without the lock";
}

TEST_F(SingleInstanceTest, BothEndsTalkOnlyToTheirOwnUser)
{
    auto server = serve(single::claim(place, {}));
    // The server takes the peer for another user: it drops the connection unanswered.
    single::Server::setOwnUserIdForTesting(::geteuid() + 1);
    const QByteArray request = single::encodeRequest({"/x"});
    const std::optional<QByteArray> answered =
        whileServing<QByteArray>([this, request] { return rawExchange(place.socketPath, request); });
    EXPECT_EQ(answered.value_or("<none>"), QByteArray());
    // The later launch takes the server for another user's: it sends nothing and gives up at once.
    const single::Claim later = handOff({"/y"});
    EXPECT_EQ(later.role, Role::Failed);
    EXPECT_TRUE(later.problem.contains("another user")) << later.problem.toStdString();
    EXPECT_TRUE(requests.empty());

    single::Server::setOwnUserIdForTesting(std::nullopt);
    EXPECT_EQ(handOff({"/z"}).role, Role::HandedOff);
    EXPECT_EQ(requests, std::vector<QStringList>{{"/z"}});
}

TEST_F(SingleInstanceTest, AMalformedRequestIsRefusedAndTheServerGoesOn)
{
    auto server = serve(single::claim(place, {}));
    const QByteArray good = single::encodeRequest({"/a"});
    const QByteArray cases[] = {
        "GET / HTTP/1.1\r\n\r\n",
        QByteArray(good).replace(0, 4, "LOVE"),
        QByteArray(good).replace(18, 2, "a/"), // a relative path
        good + "trailing",
    };
    for (const QByteArray &bytes : cases) {
        const std::optional<QByteArray> answer =
            whileServing<QByteArray>([this, bytes] { return rawExchange(place.socketPath, bytes); });
        Outcome outcome = Outcome::Opened;
        QString display;
        ASSERT_EQ(single::parseAnswer(answer.value_or(""), &outcome, &display), Parse::Complete) << bytes.toStdString();
        EXPECT_EQ(outcome, Outcome::Refused) << bytes.toStdString();
    }
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(handOff({"/a"}).outcome, Outcome::Opened);
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(SingleInstanceTest, RequestsWaitWhileTheGateIsClosedAndAQuittingServerLetsTheLaunchTakeOver)
{
    auto server = serve(single::claim(place, {}));
    bool open = false;
    server->setGate([&open] { return open; });
    std::optional<single::Claim> later = whileServing<single::Claim>(
        [this] { return single::claim(place, {"/a"}); },
        [&] {
            if (server->pendingCount() == 1 && !open) {
                EXPECT_TRUE(requests.empty()) << "handled behind a closed gate";
                open = true;
                server->handlePending();
            }
        });
    ASSERT_TRUE(later);
    EXPECT_EQ(later->role, Role::HandedOff);
    EXPECT_EQ(requests.size(), 1u);

    // The program quits with a request waiting: the launch hears so and, once the lock is
    // free, becomes the one itself.
    open = false;
    later = whileServing<single::Claim>([this] { return single::claim(place, {"/b"}); },
                                        [&] {
                                            if (server && server->pendingCount() == 1)
                                                server.reset();
                                        });
    ASSERT_TRUE(later);
    EXPECT_EQ(later->role, Role::Server) << later->problem.toStdString();
    EXPECT_EQ(requests.size(), 1u) << "the waiting request was not handled";
    EXPECT_TRUE(S_ISSOCK(lstatOf(place.socketPath).st_mode));
}

// ---- Waiting for the running program ------------------------------------------------

TEST_F(SingleInstanceTest, EachVersionOfLaunchGetsItsAnswerInItsOwnVersion)
{
    auto server = serve(single::claim(place, {}));
    const QString display = single::displayName();
    struct Case {
        const char *what;
        QByteArray request;
        QByteArray reply;
    };
    const Case cases[] = {
        {"this version: taken, then the answer", single::encodeRequest({"/a"}),
         single::encodeTaken() + single::encodeAnswer(Outcome::Opened, display, single::ProtocolVersion)},
        {"the first version: only the answer", single::encodeRequest({"/b"}, 1),
         single::encodeAnswer(Outcome::Opened, display, 1)},
        {"a newer version: refused as the first version refuses", single::encodeRequest({"/c"}).replace(4, 1, "\x03"),
         single::encodeAnswer(Outcome::Refused, display, 1)},
    };
    for (const Case &c : cases) {
        const std::optional<QByteArray> reply =
            whileServing<QByteArray>([this, request = c.request] { return rawExchange(place.socketPath, request); });
        EXPECT_EQ(reply.value_or("<none>").toHex(), c.reply.toHex()) << c.what;
    }
    EXPECT_EQ(requests, (std::vector<QStringList>{{"/a"}, {"/b"}}));
}

TEST_F(SingleInstanceTest, ALaunchAsksARunningProgramOfTheFirstVersionAsItUnderstands)
{
    const int lock = holdLock();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, name(place.socketPath).constData());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    // A running program of the first version: it refuses any other version in its own,
    // and answers a request of its version once it has all come.
    std::vector<int> versions;
    QStringList paths;
    std::thread older([&] {
        for (int i = 0; i < 2; ++i) {
            // A generous limit, only so that a launch that never comes back fails instead of hanging.
            pollfd waiting = {listener, POLLIN, 0};
            if (::poll(&waiting, 1, 120000) != 1)
                break;
            const int fd = ::accept(listener, nullptr, nullptr);
            QByteArray received;
            char buffer[4096];
            ssize_t n;
            while ((received.size() < 5 || (received.at(4) == 1 && single::parseRequest(received, &paths) == Parse::Incomplete))
                   && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                received.append(buffer, n);
            versions.push_back(received.size() >= 5 ? received.at(4) : -1);
            const QByteArray reply = single::encodeAnswer(versions.back() == 1 ? Outcome::Opened : Outcome::Refused,
                                                          "xcb :9", 1);
            [[maybe_unused]] const ssize_t sent = ::send(fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
            ::close(fd);
        }
    });
    const single::Claim later = single::claim(place, {"/a"});
    older.join();
    EXPECT_EQ(later.role, Role::HandedOff) << later.problem.toStdString();
    EXPECT_EQ(later.outcome, Outcome::Opened);
    EXPECT_EQ(later.display, "xcb :9");
    EXPECT_EQ(versions, (std::vector<int>{single::ProtocolVersion, 1}));
    EXPECT_EQ(paths, QStringList{"/a"});
    ::close(listener);
    ::close(lock);
}

// A running program that says nothing: the launch gives up after the bound, and the
// program, once it goes on, still opens what the user asked for.
TEST_F(SingleInstanceTest, ALaunchGivesUpOnASilentProgramWhichStillTakesTheRequestOnceItGoesOn)
{
    auto server = serve(single::claim(place, {}));
    // This process is the running program and turns no loop meanwhile: it says nothing.
    std::future<single::Claim> launch =
        std::async(std::launch::async, [this] { return single::claim(place, {"/a"}, 60000, 300); });
    if (launch.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
        ADD_FAILURE() << "the launch waits for ever";
        serveUntil([&] { return launch.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
    }
    const single::Claim later = launch.get();
    EXPECT_EQ(later.role, Role::Failed);
    EXPECT_EQ(later.silence, single::Claim::Silence::NoWord);
    EXPECT_EQ(later.process, ::getpid());
    EXPECT_TRUE(later.requestSent);
    EXPECT_TRUE(later.problem.contains(QStringLiteral("process %1 said nothing").arg(::getpid())))
        << later.problem.toStdString();
    EXPECT_TRUE(requests.empty());

    EXPECT_TRUE(serveUntil([&] { return !requests.empty(); })) << "the request was lost";
    EXPECT_EQ(requests, std::vector<QStringList>{{"/a"}});
    // And the next launch is served.
    EXPECT_EQ(handOff({"/b"}).role, Role::HandedOff);
}

// A program still starting takes what comes between its steps, without its loop; once a
// request is taken, its answer may wait past the bound (for the user, for the launch).
TEST_F(SingleInstanceTest, ARequestTakenWhileTheProgramStartsMayWaitPastTheBoundForItsAnswer)
{
    constexpr int Silence = 1000;
    single::Claim first = single::claim(place, {});
    ASSERT_EQ(first.role, Role::Server) << first.problem.toStdString();
    // As at the start of a launch: no handler yet.
    auto server = std::make_unique<single::Server>(std::move(first));
    server->setReleasesLock(true);
    std::future<single::Claim> launch =
        std::async(std::launch::async, [this] { return single::claim(place, {"/a"}, 60000, Silence); });
    auto ended = [&launch] { return launch.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; };
    QDeadlineTimer limit(std::chrono::minutes(2));
    while (server->pendingCount() == 0 && !ended() && !limit.hasExpired()) {
        server->takeWaiting();
        QThread::msleep(1);
    }
    ASSERT_EQ(server->pendingCount(), 1) << "the request was not taken";
    QDeadlineTimer past(3 * Silence);
    while (!past.hasExpired() && !ended()) {
        server->takeWaiting();
        QThread::msleep(5);
    }
    EXPECT_FALSE(ended()) << "the launch gave up on a request that was taken";

    // The launch has finished: the request is handled and answered.
    server->setHandler([this](const QStringList &paths) {
        requests.push_back(paths);
        return Outcome::Opened;
    });
    server->handlePending();
    ASSERT_TRUE(serveUntil(ended));
    const single::Claim later = launch.get();
    EXPECT_EQ(later.role, Role::HandedOff) << later.problem.toStdString();
    EXPECT_EQ(later.outcome, Outcome::Opened);
    EXPECT_EQ(requests, std::vector<QStringList>{{"/a"}});
}

// A stopped program is told by its process's state, at once: the bound here is a minute,
// and the launch says "stopped", not "nothing for a minute".
TEST_F(SingleInstanceTest, ALaunchSaysAtOnceThatTheRunningProgramIsStopped)
{
    const int lock = holdLock();
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, name(place.socketPath).constData());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only what is safe after a fork: a listening socket, then a stop.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0)
            ::_exit(1);
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));

    const single::Claim later = single::claim(place, {"/a"}, 60000, 60000);
    EXPECT_EQ(later.role, Role::Failed);
    EXPECT_EQ(later.silence, single::Claim::Silence::Stopped);
    EXPECT_EQ(later.process, child);
    EXPECT_TRUE(later.requestSent);
    EXPECT_TRUE(later.problem.contains(QStringLiteral("process %1 is stopped").arg(child))) << later.problem.toStdString();
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ::close(lock);
}

TEST_F(SingleInstanceTest, OfLaunchesAtTheSameMomentOneBecomesTheOneAndTheOthersHandOver)
{
    constexpr int Launches = 4;
    std::latch start(Launches);
    std::vector<std::future<single::Claim>> launches;
    for (int i = 0; i < Launches; ++i)
        launches.push_back(std::async(std::launch::async, [this, i, &start] {
            start.arrive_and_wait();
            return single::claim(place, {QStringLiteral("/launch%1").arg(i)});
        }));
    std::unique_ptr<single::Server> server;
    std::vector<single::Claim> ended;
    auto ready = [](std::future<single::Claim> &f) {
        return f.valid() && f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    };
    ASSERT_TRUE(serveUntil([&] {
        for (auto &launch : launches)
            if (ready(launch)) {
                single::Claim claimed = launch.get();
                if (claimed.role == Role::Server && !server)
                    server = serve(std::move(claimed));
                else
                    ended.push_back(std::move(claimed));
            }
        return ended.size() + (server ? 1 : 0) == size_t(Launches);
    }));
    ASSERT_TRUE(server) << "one launch becomes the one";
    for (const single::Claim &claimed : ended)
        EXPECT_EQ(claimed.role, Role::HandedOff) << claimed.problem.toStdString();
    EXPECT_EQ(requests.size(), size_t(Launches - 1));
}

TEST_F(SingleInstanceTest, AFolderTooDeepForASocketAddressIsReachedThroughItsDescriptor)
{
    QString deep = path("run");
    while (name(deep).size() < 120)
        deep += "/a-long-folder-name";
    ASSERT_TRUE(QDir().mkpath(deep));
    const single::Place far = placeAt(deep);
    ASSERT_EQ(far.folder, deep);
    auto server = serve(single::claim(far, {}));
    EXPECT_TRUE(S_ISSOCK(lstatOf(far.socketPath).st_mode));
    const single::Claim later = handOff({"/a"}, 60000, &far);
    EXPECT_EQ(later.role, Role::HandedOff) << later.problem.toStdString();
    EXPECT_EQ(requests, std::vector<QStringList>{{"/a"}});
}

} // namespace
