// One program per user: where its socket lives, the messages a later launch and the
// running program exchange, and the claim that makes one launch the one and hands the
// others' files to it.
#include "tests/support/AnotherUser.h"
#include "tests/support/QuietFork.h"
#include "tests/support/ScopedEnvironment.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/WorkProgress.h"
#include "platform/single/Names.h"
#include "platform/single/SingleInstance.h"
#include "tests/support/FifoWatchdog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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
#include <sys/resource.h>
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

// Every descriptor taken, under a limit a little above those open now, but the `left`
// numbered highest; given back, and the limit as it was, when it goes.
struct EveryDescriptorTaken {
    rlimit limit = {};
    bool limited = false;
    std::vector<int> taken;
    explicit EveryDescriptorTaken(int left = 0)
    {
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return;
        int highest = 0;
        for (QDirIterator it("/proc/self/fd", QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot); it.hasNext();)
            highest = std::max(highest, it.next().section('/', -1).toInt());
        const rlimit low = {rlim_t(highest + 32), limit.rlim_max};
        limited = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
        for (int fd; limited && (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken.push_back(fd);
        for (; left > 0 && !taken.empty(); --left) {
            ::close(taken.back());
            taken.pop_back();
        }
    }
    ~EveryDescriptorTaken()
    {
        for (int fd : taken)
            ::close(fd);
        if (limited)
            ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    EveryDescriptorTaken(const EveryDescriptorTaken &) = delete;
    EveryDescriptorTaken &operator=(const EveryDescriptorTaken &) = delete;
};


// A whole answer alone, read as a launch reads it: its first reply, with nothing after it.
Parse parseAnswer(const QByteArray &bytes, Outcome *outcome, QString *display, quint8 *version = nullptr)
{
    single::Reply reply;
    qsizetype length = 0;
    const Parse parse = single::parseReply(bytes, &reply, &length);
    if (parse != Parse::Complete)
        return parse;
    if (reply.taken || length != bytes.size())
        return Parse::Malformed;
    *outcome = reply.outcome;
    *display = reply.display;
    if (version)
        *version = reply.version;
    return Parse::Complete;
}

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

// The socket at path (a short one), for connect or bind.
int atPath(int (*call)(int, const sockaddr *, socklen_t), int fd, const QString &path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = name(path);
    std::memcpy(address.sun_path, encoded.constData(), std::min(sizeof address.sun_path - 1, size_t(encoded.size())));
    return call(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
}

// A connection to path from this thread, which turns the event loop while the queue of
// the socket is full. -1 when no one listens there.
int connectTo(const QString &path)
{
    QDeadlineTimer limit(std::chrono::minutes(2));
    while (!limit.hasExpired()) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (atPath(::connect, fd, path) == 0)
            return fd;
        const int error = errno;
        ::close(fd);
        if (error != EAGAIN)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return -1;
}

int openDescriptors()
{
    int count = 0;
    for (QDirIterator it("/proc/self/fd", QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot); it.hasNext(); it.next())
        ++count;
    return count;
}

using lovotest::AnotherUser;
using lovotest::NameHeld;
using lovotest::NobodyId;
using lovotest::TheyDo;
using lovotest::abstractAddress;

// Whether this process listens at the name: a connection there reaches it.
bool listensHere(const QByteArray &name)
{
    sockaddr_un address;
    const socklen_t length = abstractAddress(name, &address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const bool reached = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0
                         && single::peerProcessId(fd) == ::getpid();
    ::close(fd);
    return reached;
}

// The environment a launch finds its place from, for the length of a scope.
using Environment = lovotest::ScopedEnvironment;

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
    void TearDown() override
    {
        single::Server::setOwnUserIdForTesting(std::nullopt);
        single::setOwnersUnknownForTesting(false);
    }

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

    // A later launch's claim, made on another thread while this one serves (calling also
    // at each turn).
    single::Claim handOff(const QStringList &paths, int patience = 60000, const single::Place *at = nullptr,
                          const std::function<void()> &also = {})
    {
        const single::Place where = at ? *at : place;
        std::optional<single::Claim> claimed = whileServing<single::Claim>(
            [where, paths, patience] { return single::claim(where, paths, patience); }, also);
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
        // Launches still meet at the user's abstract name: one program runs.
        single::Claim claimed = single::claim(chosen, {});
        ASSERT_EQ(claimed.role, Role::Server) << claimed.problem.toStdString();
        EXPECT_FALSE(claimed.problem.isEmpty()) << "the folder's problem is said";
        requests.clear();
        {
            std::unique_ptr<single::Server> server = serve(std::move(claimed));
            const single::Claim later = handOff({"/later"}, 60000, &chosen);
            EXPECT_EQ(later.role, Role::HandedOff) << later.problem.toStdString();
        }
        EXPECT_EQ(requests, std::vector<QStringList>{{"/later"}});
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
    const single::Place chosen = [&] {
        const Environment environment(
            {{"XDG_RUNTIME_DIR", QString()}, {"TMPDIR", path("tmp")}, {"XDG_CACHE_HOME", path("cache")}});
        return single::defaultPlace();
    }();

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
            EXPECT_EQ(parseAnswer(answer, &read, &display, &readVersion), Parse::Complete);
            EXPECT_EQ(read, outcome);
            EXPECT_EQ(display, "xcb :3");
            EXPECT_EQ(readVersion, version);
            EXPECT_EQ(parseAnswer(answer.left(answer.size() - 1), &read, &display), Parse::Incomplete);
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
        {"a version newer than this program's", with(4, QByteArray(1, char(single::ProtocolVersion + 1)))},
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
    EXPECT_EQ(parseAnswer(QByteArray(answer).replace(10, 1, QByteArray(1, 9)), &outcome, &display),
              Parse::Malformed)
        << "an outcome that is none";
    EXPECT_EQ(parseAnswer(QByteArray(answer).replace(14, 1, QByteArray(1, 2)), &outcome, &display),
              Parse::Malformed)
        << "a display whose length is not the body's";
    const QByteArray replies[] = {
        QByteArray(single::encodeTaken()).replace(4, 1, QByteArray(1, 1)), // "taken" in the first version
        single::encodeTaken().left(9) + QByteArray(1, 1) + "x", // "taken" with a body
        good, // a request where a reply comes
        QByteArray(answer).replace(4, 1, QByteArray(1, char(single::ProtocolVersion + 1))), // a newer version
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

// With the abstract name the launch is the one all the same, reached there alone; without
// it, it runs on its own.
TEST_F(SingleInstanceTest, ALockThatIsALinkIsNeverFollowed)
{
    put(path("outside.txt"), "keep me");
    ASSERT_EQ(::symlink(name(path("outside.txt")).constData(), name(place.lockPath).constData()), 0);
    for (const bool abstract : {true, false}) {
        SCOPED_TRACE(abstract ? "with the abstract name" : "without it");
        single::Place at = place;
        if (!abstract)
            at.abstractName.clear();
        const single::Claim claimed = single::claim(at, {"/a"});
        EXPECT_EQ(claimed.role, abstract ? Role::Server : Role::Alone) << claimed.problem.toStdString();
        EXPECT_EQ(claimed.isReachable(), abstract);
        EXPECT_EQ(contents(path("outside.txt")), "keep me");
        EXPECT_EQ(lstatOf(place.socketPath).st_mode, 0u) << "no socket without the lock";
    }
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
        ASSERT_EQ(parseAnswer(answer.value_or(""), &outcome, &display), Parse::Complete) << bytes.toStdString();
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
        {"a newer version: refused as the first version refuses",
         single::encodeRequest({"/c"}).replace(4, 1, QByteArray(1, char(single::ProtocolVersion + 1))),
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
        while (versions.empty() || versions.back() != 1) {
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
    // Asked one version lower each time, down to the first.
    std::vector<int> asked;
    for (int v = single::ProtocolVersion; v >= 1; --v)
        asked.push_back(v);
    EXPECT_EQ(versions, asked);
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
    // Between its steps it says that it still holds the request.
    server->setStillWorkingMilliseconds(Silence / 10);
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

// Once its request is taken, a launch hears that it is still being worked on from the
// running program's loop, or from the progress of work that holds the loop: a program that
// hangs on it is named within the bound (whatever another thread does meanwhile), one that
// only takes long (an alert, say, while its loop turns, or a long read) gets its answer.
TEST_F(SingleInstanceTest, ALaunchWhoseRequestWasTakenSaysSoWhenTheProgramHangsAndWaitsWhileItWorks)
{
    constexpr int Silence = 3000;
    enum class Meanwhile { Hangs, HangsWhileAnotherThreadTells, TurnsItsLoop, TellsItsProgress };
    const std::pair<Meanwhile, const char *> cases[] = {
        {Meanwhile::Hangs, "the program hangs on the request"},
        {Meanwhile::HangsWhileAnotherThreadTells, "the program hangs while another thread tells of progress"},
        {Meanwhile::TurnsItsLoop, "the program works on it a while, its loop turning"},
        {Meanwhile::TellsItsProgress, "the program works on it a while, its loop held, telling its progress"},
    };
    for (const auto &[meanwhile, name] : cases) {
        SCOPED_TRACE(name);
        requests.clear();
        single::Claim first = single::claim(place, {});
        ASSERT_EQ(first.role, Role::Server) << first.problem.toStdString();
        auto server = std::make_unique<single::Server>(std::move(first));
        server->setReleasesLock(true);
        server->setStillWorkingMilliseconds(Silence / 20);
        platform::setWorkListener([&server] { server->tellWaitingLaunchesItWorks(); });
        std::future<single::Claim> launch =
            std::async(std::launch::async, [this] { return single::claim(place, {"/a"}, 60000, Silence); });
        auto ended = [&launch] { return launch.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; };
        const bool hangs = meanwhile == Meanwhile::Hangs || meanwhile == Meanwhile::HangsWhileAnotherThreadTells;
        server->setHandler([&, meanwhile = meanwhile](const QStringList &paths) {
            requests.push_back(paths);
            if (hangs) {
                std::atomic<bool> done{false};
                std::thread other;
                if (meanwhile == Meanwhile::HangsWhileAnotherThreadTells)
                    other = std::thread([&done] {
                        while (!done) {
                            platform::workGoesOn();
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        }
                    });
                // The loop stands still until the launch has given up (the limit only turns a fault into a failure).
                launch.wait_for(std::chrono::seconds(60));
                done = true;
                if (other.joinable())
                    other.join();
            } else {
                QDeadlineTimer working(2 * Silence);
                while (!working.hasExpired() && !ended()) {
                    if (meanwhile == Meanwhile::TurnsItsLoop) {
                        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                    } else {
                        platform::workGoesOn();
                        QThread::msleep(10);
                    }
                }
            }
            return Outcome::Opened;
        });
        ASSERT_TRUE(serveUntil(ended));
        platform::setWorkListener({});
        const single::Claim later = launch.get();
        EXPECT_EQ(requests, std::vector<QStringList>{{"/a"}});
        if (hangs) {
            EXPECT_EQ(later.role, Role::Failed) << "the launch waited for the hung program";
            EXPECT_EQ(later.silence, single::Claim::Silence::NoWord);
            EXPECT_TRUE(later.requestSent);
            EXPECT_EQ(later.process, ::getpid());
        } else {
            EXPECT_EQ(later.role, Role::HandedOff) << later.problem.toStdString();
        }
    }
}

// A stopped program is told by its process's state, at once: the bound here is a minute,
// and the launch says "stopped", not "nothing for a minute".
TEST_F(SingleInstanceTest, ALaunchSaysAtOnceThatTheRunningProgramIsStopped)
{
    const int lock = holdLock();
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, name(place.socketPath).constData());
    const pid_t child = lovotest::forkAlone();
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

// ---- The place while serving --------------------------------------------------------

TEST_F(SingleInstanceTest, WhateverBecomesOfTheSocketOrTheLockWhileServingTheNextLaunchHandsOver)
{
    platform::ManualRunLoop loop;
    auto look = [&loop] { loop.advance(single::Server::PlaceCheckSeconds); };
    put(path("outside.txt"), "keep me");
    // Another program's socket, in another folder, which a link at ours may name.
    QDir(dir.path()).mkpath("other");
    ::chmod(name(path("other")).constData(), 0700);
    const single::Place other = placeAt(path("other"));
    std::vector<QStringList> otherRequests;
    auto otherServer = serve(single::claim(other, {}), &otherRequests);
    auto server = serve(single::claim(place, {}));

    const QByteArray socket = name(place.socketPath);
    const QByteArray lock = name(place.lockPath);
    auto gone = [&] { ::unlink(socket.constData()); };
    std::unique_ptr<lovotest::FifoWatchdog> watchdog;
    struct Case {
        const char *what;
        std::function<void()> happen;
        const char *refusal = nullptr; // what the launch fails with at once, when it cannot hand over
        bool lookedAtFirst = false; // the running program looks at its place before the launch comes
        bool socketBack = true; // the socket is at its name again
    };
    const Case cases[] = {
        {"the socket removed", gone},
        {"the socket replaced by a file", [&] { gone(), put(place.socketPath, "x"); }},
        {"the socket replaced by a pipe",
         [&] { gone(), watchdog = std::make_unique<lovotest::FifoWatchdog>(place.socketPath); }},
        {"the socket replaced by a link to a file",
         [&] { gone(), ::symlink(name(path("outside.txt")).constData(), socket.constData()); }},
        {"the socket replaced by a link to another program's socket",
         [&] { gone(), ::symlink(name(other.socketPath).constData(), socket.constData()); }},
        {"the lock removed", [&] { ::unlink(lock.constData()); }},
        {"the lock and the socket removed", [&] { ::unlink(lock.constData()), gone(); }, nullptr, true},
        // Reached at the abstract name meanwhile.
        {"the socket replaced by a folder", [&] { gone(), ::mkdir(socket.constData(), 0700); }, nullptr, false, false},
        {"the folder removed again", [&] { ::rmdir(socket.constData()); }},
    };
    int launches = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.happen();
        if (c.lookedAtFirst)
            look();
        const QStringList file{QStringLiteral("/launch%1").arg(++launches)};
        const single::Claim later = handOff(file, 60000, nullptr, look);
        if (c.refusal) {
            EXPECT_EQ(later.role, Role::Failed);
            EXPECT_TRUE(later.problem.contains(c.refusal)) << later.problem.toStdString();
            EXPECT_TRUE(requests.empty() || requests.back() != file);
            continue;
        }
        EXPECT_EQ(later.role, Role::HandedOff) << later.problem.toStdString();
        EXPECT_EQ(requests.empty() ? QStringList() : requests.back(), file);
        EXPECT_EQ(S_ISSOCK(lstatOf(place.socketPath).st_mode), c.socketBack);
    }
    EXPECT_EQ(contents(path("outside.txt")), "keep me");
    EXPECT_TRUE(otherRequests.empty()) << "a link was followed";
    EXPECT_FALSE(watchdog->fired()) << "the pipe was opened";
    // One program: the running one holds the lock at its name.
    const int probe = ::open(lock.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);
}

// Whatever becomes of the place while a program serves, a launch that comes before the
// program's next look hands over to it, and so does the next one: one program runs. Without
// the abstract name (another user's, or one that cannot be bound) the program finds its
// place again at its next look, and a launch that meets something at the lock's name still
// tries the socket first.
TEST_F(SingleInstanceTest, WhateverBecomesOfThePlaceTheNextLaunchHandsOverAndOneProgramRuns)
{
    platform::ManualRunLoop loop;
    put(path("outside.txt"), "keep me");
    auto at = [](const single::Place &p, const char *entry) { return name(p.folder + "/" + entry); };
    auto lockGone = [&](const single::Place &p) { ::unlink(name(p.lockPath).constData()); };
    struct Case {
        const char *what;
        std::function<void(const single::Place &)> happen;
        bool withoutAbstractName = true; // also a row where only the folder's socket is used
    };
    const Case cases[] = {
        {"the folder removed", [](const single::Place &p) { QDir(p.folder).removeRecursively(); }},
        {"the folder renamed aside",
         [](const single::Place &p) { ::rename(name(p.folder).constData(), name(p.folder + "-aside").constData()); }},
        {"the folder removed and made again",
         [](const single::Place &p) {
             QDir(p.folder).removeRecursively();
             ::mkdir(name(p.folder).constData(), 0700);
         }},
        {"the socket and the lock removed together",
         [&](const single::Place &p) { lockGone(p), ::unlink(name(p.socketPath).constData()); }, false},
        {"a link at the lock's name",
         [&](const single::Place &p) {
             lockGone(p), ::symlink(name(path("outside.txt")).constData(), at(p, "org.lovo.Lovo.lock").constData());
         }},
        {"a pipe at the lock's name",
         [&](const single::Place &p) { lockGone(p), ::mkfifo(at(p, "org.lovo.Lovo.lock").constData(), 0600); }},
        {"a folder at the lock's name",
         [&](const single::Place &p) { lockGone(p), ::mkdir(at(p, "org.lovo.Lovo.lock").constData(), 0700); }},
    };
    int row = 0;
    for (const bool abstract : {true, false})
        for (const Case &c : cases) {
            if (!abstract && !c.withoutAbstractName)
                continue;
            SCOPED_TRACE(std::string(c.what) + (abstract ? "" : ", without the abstract name"));
            const QString runtime = path(QStringLiteral("run-%1").arg(++row));
            ASSERT_TRUE(QDir().mkpath(runtime));
            ::chmod(name(runtime).constData(), 0700);
            // Where a launch finds its place now, as it does at its start.
            auto placeNow = [&] {
                single::Place now = placeAt(runtime);
                if (!abstract)
                    now.abstractName.clear();
                return now;
            };
            std::vector<QStringList> served;
            auto server = serve(single::claim(placeNow(), {}), &served);
            c.happen(placeNow());
            if (!abstract)
                loop.advance(single::Server::PlaceCheckSeconds); // no launch can act before its look
            const single::Place first = placeNow();
            const single::Claim later = handOff({"/first"}, 60000, &first);
            EXPECT_EQ(later.role, Role::HandedOff) << later.problem.toStdString();

            loop.advance(single::Server::PlaceCheckSeconds);
            const single::Place second = placeNow();
            EXPECT_EQ(handOff({"/second"}, 60000, &second).role, Role::HandedOff);
            EXPECT_EQ(served, (std::vector<QStringList>{{"/first"}, {"/second"}}));
            EXPECT_TRUE(S_ISSOCK(lstatOf(second.socketPath).st_mode)) << "no socket at " << second.socketPath.toStdString();
            server.reset();
            QDir(path("cache")).removeRecursively(); // the next row meets no folder of this one
        }
    EXPECT_EQ(contents(path("outside.txt")), "keep me");
}

// A folder at the socket's name leaves one program: reached at the abstract name, or, without
// it, telling later launches why they cannot reach it.
TEST_F(SingleInstanceTest, AFolderAtTheSocketsNameLeavesOneProgramWhichTellsLaterLaunchesWhy)
{
    platform::ManualRunLoop loop;
    for (const bool abstract : {true, false}) {
        SCOPED_TRACE(abstract ? "with the abstract name" : "without it");
        requests.clear();
        single::Place at = place;
        if (!abstract)
            at.abstractName.clear();
        ASSERT_EQ(::mkdir(name(place.socketPath).constData(), 0700), 0);
        single::Claim first = single::claim(at, {});
        ASSERT_EQ(first.role, Role::Server) << first.problem.toStdString();
        EXPECT_TRUE(first.problem.contains("is a folder")) << first.problem.toStdString();
        EXPECT_EQ(first.isReachable(), abstract);
        auto server = serve(std::move(first));
        EXPECT_FALSE(server->isListening());

        const single::Claim meanwhile = handOff({"/a"}, 60000, &at);
        if (abstract) {
            EXPECT_EQ(meanwhile.role, Role::HandedOff) << meanwhile.problem.toStdString();
        } else {
            EXPECT_EQ(meanwhile.role, Role::Failed);
            EXPECT_TRUE(meanwhile.problem.contains("is a folder")) << meanwhile.problem.toStdString();
        }
        EXPECT_TRUE(S_ISDIR(lstatOf(place.socketPath).st_mode)) << "the folder is left alone";

        // Once the folder goes, the running program listens there.
        ASSERT_EQ(::rmdir(name(place.socketPath).constData()), 0);
        const single::Claim later =
            handOff({"/b"}, 60000, &at, [&loop] { loop.advance(single::Server::PlaceCheckSeconds); });
        EXPECT_EQ(later.role, Role::HandedOff) << later.problem.toStdString();
        EXPECT_TRUE(server->isListening());
        EXPECT_EQ(requests.empty() ? QStringList() : requests.back(), QStringList{"/b"});
    }
}

TEST_F(SingleInstanceTest, AProgramThatQuitsLeavesASocketAtItsNameThatIsNotItsOwn)
{
    auto server = serve(single::claim(place, {}));
    ASSERT_EQ(::unlink(name(place.socketPath).constData()), 0);
    const int another = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(atPath(::bind, another, place.socketPath), 0);
    server.reset();
    EXPECT_TRUE(S_ISSOCK(lstatOf(place.socketPath).st_mode)) << "another's socket was removed";
    ::close(another);
}

// ---- Bounds -------------------------------------------------------------------------

TEST_F(SingleInstanceTest, IdleAndHalfSentConnectionsHoldBoundedDescriptorsAndBytesAndALaunchIsStillServed)
{
    auto server = serve(single::claim(place, {}));
    const int before = openDescriptors();
    std::vector<int> clients;
    for (int i = 0; i < 200; ++i) {
        const int fd = connectTo(place.socketPath);
        ASSERT_GE(fd, 0);
        clients.push_back(fd);
    }
    // Requests that announce the largest body and send only a part of it, while this thread serves.
    QByteArray header("LOVO\x01O", 6);
    header.append(char(single::MaxRequestBodyBytes >> 24)).append(char(single::MaxRequestBodyBytes >> 16));
    header.append(char(single::MaxRequestBodyBytes >> 8)).append(char(single::MaxRequestBodyBytes));
    const QByteArray part = header + QByteArray(1 << 20, 'p');
    const std::optional<std::vector<int>> halfSent = whileServing<std::vector<int>>([this, part] {
        std::vector<int> fds;
        for (int i = 0; i < 48; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (atPath(::connect, fd, place.socketPath) == 0)
                // Fails once the server drops the connection: that is for it to choose.
                [[maybe_unused]] const ssize_t sent = ::send(fd, part.constData(), size_t(part.size()), MSG_NOSIGNAL);
            fds.push_back(fd);
        }
        return fds;
    });
    ASSERT_TRUE(halfSent);
    clients.insert(clients.end(), halfSent->begin(), halfSent->end());

    // A launch that comes after them all is served (and by then every one before it was taken).
    const single::Claim later = handOff({"/real"});
    EXPECT_EQ(later.role, Role::HandedOff) << later.problem.toStdString();
    EXPECT_EQ(requests, std::vector<QStringList>{{"/real"}});

    EXPECT_LE(server->connectionCount(), single::Server::MaxConnections);
    EXPECT_LE(server->heldBytes(), single::Server::MaxHeldBytes);
    const int held = openDescriptors() - before - int(clients.size());
    EXPECT_LE(held, single::Server::MaxConnections + 2) << "descriptors the server holds";
    for (int fd : clients)
        ::close(fd);
}

TEST_F(SingleInstanceTest, RequestsWaitingBehindTheGateAreBoundedAndTheNextLaunchIsServedOnceItOpens)
{
    auto server = serve(single::claim(place, {}));
    bool open = false;
    server->setGate([&open] { return open; });
    const int before = openDescriptors();
    std::vector<int> clients;
    for (int i = 0; i < 300; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (atPath(::connect, fd, place.socketPath) != 0) {
            // The queue is full: a launch would try again shortly.
            ::close(fd);
            break;
        }
        const QByteArray request = single::encodeRequest({QStringLiteral("/flood/%1").arg(i)});
        ASSERT_EQ(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL), request.size());
        clients.push_back(fd);
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    EXPECT_LE(server->pendingCount(), single::Server::MaxPending + single::Server::MaxConnections);
    EXPECT_LE(server->heldBytes(), single::Server::MaxPendingBytes + single::Server::MaxHeldBytes);
    const int held = openDescriptors() - before - int(clients.size());
    EXPECT_LE(held, single::Server::MaxPending + single::Server::MaxConnections + 2) << "descriptors the server holds";
    EXPECT_TRUE(requests.empty());

    open = true;
    server->handlePending();
    // Behind the flood, in the folder socket's queue.
    single::Place folderOnly = place;
    folderOnly.abstractName.clear();
    const single::Claim later = handOff({"/real"}, 60000, &folderOnly);
    EXPECT_EQ(later.role, Role::HandedOff) << later.problem.toStdString();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), QStringList{"/real"});
    EXPECT_EQ(requests.size(), clients.size() + 1) << "every request taken was handled";
    for (int fd : clients)
        ::close(fd);
}

// Idle connections that fill the descriptors left give way, the oldest first, to one that
// brings a request: the launch is served at once, not after a pause.
TEST_F(SingleInstanceTest, AtTheDescriptorLimitTheOldestIdleConnectionGivesWayToALaunch)
{
    platform::ManualRunLoop loop; // a pause, once taken, never ends here by itself
    auto server = serve(single::claim(place, {}));
    // Idle connections, taken by the server.
    std::vector<int> idle;
    for (int i = 0; i < 8; ++i) {
        const int fd = connectTo(place.socketPath);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    ASSERT_TRUE(serveUntil([&] { return server->connectionCount() == int(idle.size()); }));
    const int launch = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); // made while descriptors last
    ASSERT_GE(launch, 0);

    // Every descriptor taken, under a limit a little above those open now.
    std::optional<EveryDescriptorTaken> taken(std::in_place);
    ASSERT_TRUE(taken->limited);
    const QByteArray request = single::encodeRequest({"/real"});
    const bool sent = atPath(::connect, launch, place.socketPath) == 0
                      && ::send(launch, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size();
    for (int turn = 0; turn < 200 && requests.empty(); ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    taken.reset();
    for (int fd : idle)
        ::close(fd);
    ::close(launch);
    ASSERT_TRUE(sent);
    EXPECT_EQ(requests, std::vector<QStringList>{{"/real"}});
}

// Idle connections of the user's own that keep arriving near the limit never take the
// reserve: that many files can still be opened, and a launch that comes then is served.
TEST_F(SingleInstanceTest, IdleConnectionsNearTheDescriptorLimitLeaveTheReserveFreeAndALaunchIsServed)
{
    platform::ManualRunLoop loop;
    auto server = serve(single::claim(place, {}));
    constexpr int Outside = 4; // descriptors free below the reserve
    // Made while descriptors last.
    std::vector<int> idle;
    for (int i = 0; i < 2 * Outside; ++i) {
        idle.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_GE(idle.back(), 0);
    }
    const int launch = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(launch, 0);

    std::optional<EveryDescriptorTaken> taken(std::in_place, Outside + single::Server::ReservedDescriptors);
    ASSERT_TRUE(taken->limited);
    const quint64 callsBefore = server->acceptCalls();
    for (int fd : idle)
        ASSERT_EQ(atPath(::connect, fd, place.socketPath), 0);
    // Each taken, and one call more that finds none left.
    ASSERT_TRUE(serveUntil([&] { return server->acceptCalls() > callsBefore + idle.size(); }));
    std::vector<int> files;
    for (int i = 0; i < single::Server::ReservedDescriptors; ++i)
        files.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int opened = int(std::count_if(files.begin(), files.end(), [](int fd) { return fd >= 0; }));
    for (int fd : files)
        if (fd >= 0)
            ::close(fd);
    EXPECT_EQ(opened, single::Server::ReservedDescriptors) << "files that could still be opened";
    EXPECT_LE(server->connectionCount(), Outside);

    const QByteArray request = single::encodeRequest({"/real"});
    const bool sent = atPath(::connect, launch, place.socketPath) == 0
                      && ::send(launch, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size();
    const bool served = serveUntil([this] { return !requests.empty(); });
    taken.reset();
    for (int fd : idle)
        ::close(fd);
    ::close(launch);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(served);
    EXPECT_EQ(requests, std::vector<QStringList>{{"/real"}});
}

// The launch's bound holds from its start, whatever it meets: here a lock held by a launch
// that never listens, whom it would otherwise wait for as long as its patience lasts.
TEST_F(SingleInstanceTest, ALaunchSaysWithinItsBoundThatNoOneAnswersWhateverItTriesMeanwhile)
{
    const int lock = holdLock();
    std::future<single::Claim> launch =
        std::async(std::launch::async, [this] { return single::claim(place, {"/a"}, 60000, 500); });
    ASSERT_NE(launch.wait_for(std::chrono::minutes(2)), std::future_status::timeout);
    const single::Claim later = launch.get();
    ::close(lock);
    EXPECT_EQ(later.role, Role::Failed);
    EXPECT_EQ(later.silence, single::Claim::Silence::NoWord) << later.problem.toStdString();
    EXPECT_FALSE(later.requestSent);
}

TEST_F(SingleInstanceTest, WithoutADescriptorToBeHadTheServerWaitsInsteadOfSpinning)
{
    platform::ManualRunLoop loop;
    auto server = serve(single::claim(place, {}));
    // A launch waits in the socket's queue.
    const int client = connectTo(place.socketPath);
    ASSERT_GE(client, 0);
    const QByteArray request = single::encodeRequest({"/waiting"});
    ASSERT_EQ(::send(client, request.constData(), size_t(request.size()), MSG_NOSIGNAL), request.size());

    // Every descriptor taken, under a limit a little above those open now.
    std::optional<EveryDescriptorTaken> taken(std::in_place);
    ASSERT_TRUE(taken->limited);
    const quint64 callsBefore = server->acceptCalls();
    for (int turn = 0; turn < 100; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const quint64 calls = server->acceptCalls() - callsBefore;
    taken.reset();
    EXPECT_LE(calls, 3u) << "accept was tried at every turn";

    // Once descriptors are to be had again, the launch is served.
    loop.advance(single::Server::AcceptPauseSeconds);
    EXPECT_TRUE(serveUntil([this] { return !requests.empty(); }));
    EXPECT_EQ(requests, std::vector<QStringList>{{"/waiting"}});
    ::close(client);
}

// ---- Another user at the name -------------------------------------------------------

// Whatever another user does with the name (it has no permissions: anyone may bind it
// first), the name is answered as another user's at once and the user's own launches meet:
// one program runs, every launch's file is handed to it once, and nothing the other user's
// socket says is heard, for it is never connected to. Held throughout or let go while the
// program runs, the socket and the lock removed together do not give a second program, and
// the program takes the name once it is free.
TEST_F(SingleInstanceTest, WhateverAnotherUserDoesWithTheNameOneProgramRunsAndEveryFileIsHandedOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "being another user needs root";
    platform::ManualRunLoop loop; // the running program looks at its place only when told
    enum class Then { Nothing, RemovedAtOnce, LetGoThenRemoved };
    struct Case {
        const char *what;
        TheyDo does;
        Then then = Then::Nothing;
        bool noFolder = false;
    };
    const Case cases[] = {
        {"bound, not listening", TheyDo::Bind},
        {"bound and connected elsewhere", TheyDo::BindAndConnect},
        {"listening, never accepting", TheyDo::Listen},
        {"listening with a full backlog", TheyDo::FillBacklog},
        {"accepting and sending forged frames", TheyDo::Forge},
        {"held throughout, the socket and the lock removed, a launch at once", TheyDo::Listen, Then::RemovedAtOnce},
        {"held throughout with a full backlog, the socket and the lock removed", TheyDo::FillBacklog,
         Then::RemovedAtOnce},
        {"held while the program starts and let go, the socket and the lock removed", TheyDo::Listen,
         Then::LetGoThenRemoved},
        {"no usable folder, the name held", TheyDo::Listen, Then::Nothing, true},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ++row;
        single::Place at;
        if (c.noFolder) {
            // The runtime folder and the cache folder named refused; the home's cache folder is the user's.
            const QString open = path(QStringLiteral("open-%1").arg(row));
            QDir().mkpath(open);
            ::chmod(name(open).constData(), 0777);
            QDir().mkpath(path(QStringLiteral("cache-%1").arg(row)));
            put(path(QStringLiteral("cache-%1/Lovo").arg(row)), "not a folder");
            QDir(dir.path()).mkpath(QStringLiteral("home-%1").arg(row));
            const Environment environment({{"XDG_RUNTIME_DIR", open},
                                           {"XDG_CACHE_HOME", path(QStringLiteral("cache-%1").arg(row))},
                                           {"HOME", path(QStringLiteral("home-%1").arg(row))}});
            at = single::defaultPlace();
            if (at.folder == QStringLiteral("/run/user/%1").arg(::geteuid()))
                GTEST_SKIP() << "this user's own runtime folder is used: launches there would meet a Lovo of the session";
            ASSERT_FALSE(at.isUsable()) << at.folder.toStdString();
        } else {
            const QString runtime = path(QStringLiteral("run-%1").arg(row));
            ASSERT_TRUE(QDir().mkpath(runtime));
            ::chmod(name(runtime).constData(), 0700);
            at = placeAt(runtime);
        }
        std::optional<AnotherUser> other(std::in_place, at.abstractName, c.does);
        ASSERT_TRUE(other->holds());
        // Answered, not left to a wait.
        int held = -1;
        EXPECT_EQ(single::atAbstractName(at.abstractName, &held), single::AtName::Foreign)
            << "the name is not answered as another user's";
        ::close(held);

        std::vector<QStringList> served;
        // A word far shorter than a launch's, only so that a fault fails sooner.
        single::Claim first = single::claim(at, {"/first"}, 60000, 5000);
        if (first.role != Role::Server) {
            ADD_FAILURE() << "the first launch is not the one: " << first.problem.toStdString();
            continue;
        }
        const QString folder = first.place.folder;
        auto server = serve(std::move(first), &served);
        if (c.then == Then::LetGoThenRemoved)
            other->letGo();
        if (c.then != Then::Nothing) {
            ::unlink(name(folder + "/org.lovo.Lovo.lock").constData());
            ::unlink(name(folder + "/org.lovo.Lovo.socket").constData());
        }
        const single::Claim later = handOff({"/later"}, 60000, &at);
        EXPECT_EQ(later.role, Role::HandedOff) << later.problem.toStdString();

        loop.advance(single::Server::PlaceCheckSeconds);
        const single::Claim last = handOff({"/last"}, 60000, &at);
        EXPECT_EQ(last.role, Role::HandedOff) << last.problem.toStdString();
        EXPECT_EQ(served, (std::vector<QStringList>{{"/later"}, {"/last"}}));
        if (c.then == Then::LetGoThenRemoved) {
            EXPECT_TRUE(listensHere(at.abstractName)) << "the program took the name once it was free";
        }
        EXPECT_EQ(other->letGo(), 0) << "the other user's socket was connected to";
        server.reset();
    }
}

// The same, with this process standing for another user's (the launch takes the user for
// another): the first launch is the one at once, and never connects to it. Where the kernel
// tells no owner, the holder is left after a short while, never the launch's word.
TEST_F(SingleInstanceTest, ANameHeldByAnotherUserCountsAsNoNameAndTheFolderDecidesAtOnce)
{
    const TheyDo does[] = {TheyDo::Bind, TheyDo::Listen, TheyDo::FillBacklog, TheyDo::BindAndConnect};
    single::Server::setOwnUserIdForTesting(::geteuid() + 1);
    for (const bool ownersKnown : {true, false})
        for (const TheyDo d : does) {
            SCOPED_TRACE(testing::Message() << int(d) << (ownersKnown ? "" : ", owners unknown"));
            single::setOwnersUnknownForTesting(!ownersKnown);
            NameHeld held(place.abstractName, d);
            ASSERT_EQ(held.error, 0);
            std::future<single::Claim> launch = std::async(std::launch::async, [this] {
                return single::claim(place, {"/a"}, 60000, single::SilenceMilliseconds);
            });
            ASSERT_NE(launch.wait_for(std::chrono::minutes(2)), std::future_status::timeout);
            single::setOwnersUnknownForTesting(false);
            single::Claim first = launch.get();
            EXPECT_EQ(first.role, Role::Server) << first.problem.toStdString();
            EXPECT_TRUE(S_ISSOCK(lstatOf(place.socketPath).st_mode)) << "the folder decided";
            // Unknown, a listening holder is connected to and found another's: it is sent nothing.
            if (ownersKnown) {
                EXPECT_EQ(held.queued(), 0) << "the other user's socket was connected to";
            }
            first.closeAll();
        }
}

// The user's own program holding the name stays the one whatever became of the folder's
// lock and socket, even while its queue is full (its loop stands still): a launch hands
// over, or says within its word that no one answers, never becomes a second one.
TEST_F(SingleInstanceTest, AProgramOfTheUserWithAFullQueueKeepsTheNameWhenItsSocketAndLockAreRemoved)
{
    auto server = serve(single::claim(place, {}));
    sockaddr_un address;
    const socklen_t length = abstractAddress(place.abstractName, &address);
    std::vector<int> queued;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
            ASSERT_EQ(errno, EAGAIN);
            ::close(fd);
            break;
        }
        queued.push_back(fd);
    }
    ::unlink(name(place.lockPath).constData());
    ::unlink(name(place.socketPath).constData());
    // This thread, the program's, turns no loop meanwhile.
    std::future<single::Claim> launch =
        std::async(std::launch::async, [this] { return single::claim(place, {"/a"}, 60000, 1500); });
    ASSERT_NE(launch.wait_for(std::chrono::minutes(2)), std::future_status::timeout);
    single::Claim later = launch.get();
    EXPECT_EQ(later.role, Role::Failed) << "a second program";
    EXPECT_EQ(later.silence, single::Claim::Silence::NoWord) << later.problem.toStdString();
    later.closeAll();
    for (int fd : queued)
        ::close(fd);
    const single::Claim next = handOff({"/b"});
    EXPECT_EQ(next.role, Role::HandedOff) << next.problem.toStdString();
    EXPECT_EQ(requests, std::vector<QStringList>{{"/b"}});
}

// Another user connecting to the running program's name again and again does not keep the
// user's launches out.
TEST_F(SingleInstanceTest, AFloodOfConnectionsFromAnotherUserDoesNotKeepTheUsersLaunchesOut)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "being another user needs root";
    auto server = serve(single::claim(place, {}));
    AnotherUser other(place.abstractName, TheyDo::Flood);
    ASSERT_TRUE(other.holds());
    for (const char *file : {"/a", "/b", "/c"}) {
        const single::Claim later = handOff({file});
        EXPECT_EQ(later.role, Role::HandedOff) << later.problem.toStdString();
    }
    EXPECT_GT(other.letGo(), 0) << "the flood reached the program";
    EXPECT_EQ(requests, (std::vector<QStringList>{{"/a"}, {"/b"}, {"/c"}})) << "the flood's request was taken";
}

// Where the kernel tells no owner, a program that started while another user held the name
// is still found at its second name once the name is free, whatever became of its socket and
// lock: the launch that binds the name hands over rather than becoming a second one.
TEST_F(SingleInstanceTest, WithOwnersUnknownTheProgramIsFoundAtItsSecondNameOnceTheNameIsLetGo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "being another user needs root";
    single::setOwnersUnknownForTesting(true);
    std::optional<AnotherUser> other(std::in_place, place.abstractName, TheyDo::Listen);
    ASSERT_TRUE(other->holds());
    single::Claim first = single::claim(place, {"/first"}, 60000, 5000);
    ASSERT_EQ(first.role, Role::Server) << first.problem.toStdString();
    ASSERT_GE(first.secondFd, 0);
    auto server = serve(std::move(first));
    other->letGo();
    ::unlink(name(place.lockPath).constData());
    ::unlink(name(place.socketPath).constData());
    single::Claim later = handOff({"/later"});
    EXPECT_EQ(later.role, Role::HandedOff) << "a second program: " << later.problem.toStdString();
    later.closeAll();
    EXPECT_EQ(requests, std::vector<QStringList>{{"/later"}});
}

// The folder of this machine in a cache folder is reached one name at a time from a folder
// of the user's, never through a link, and refused where another user may change the path:
// nothing is made elsewhere, and launches meet at the name.
TEST_F(SingleInstanceTest, TheCacheFolderIsNeverReachedThroughALinkNorWhereAnotherUserMayChangeIt)
{
    QDir(dir.path()).mkpath("documents");
    ::chmod(name(path("documents")).constData(), 0700);
    struct Case {
        const char *what;
        std::function<void(const QString &cache)> make;
    };
    std::vector<Case> cases = {
        {"a link at Lovo", [&](const QString &cache) {
             QDir().mkpath(cache);
             ::chmod(name(cache).constData(), 0700);
             ::symlink(name(path("documents")).constData(), name(cache + "/Lovo").constData());
         }},
        {"the cache folder a link", [&](const QString &cache) {
             QDir().mkpath(QFileInfo(cache).path());
             ::symlink(name(path("documents")).constData(), name(cache).constData());
         }},
        {"a cache folder everyone may write, a link at Lovo", [&](const QString &cache) {
             QDir().mkpath(cache);
             ::chmod(name(cache).constData(), 0777);
             ::symlink(name(path("documents")).constData(), name(cache + "/Lovo").constData());
         }},
        {"a cache folder everyone may write", [&](const QString &cache) {
             QDir().mkpath(cache);
             ::chmod(name(cache).constData(), 0777);
         }},
        {"a folder above it everyone may write", [&](const QString &cache) {
             QDir().mkpath(cache);
             ::chmod(name(QFileInfo(cache).path()).constData(), 0777);
         }},
    };
    if (::geteuid() == 0)
        cases.push_back({"another user's cache folder", [&](const QString &cache) {
                             QDir().mkpath(cache);
                             ::chmod(name(cache).constData(), 0755);
                             EXPECT_EQ(::chown(name(cache).constData(), NobodyId, NobodyId), 0);
                         }});
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString cache = path(QStringLiteral("case-%1/cache").arg(++row));
        c.make(cache);
        const single::Place chosen = single::placeFor(QString(), path("no-user-run"), cache + "/Lovo/runtime-host");
        EXPECT_FALSE(chosen.isUsable()) << chosen.folder.toStdString();
        single::Claim first = single::claim(chosen, {});
        ASSERT_EQ(first.role, Role::Server) << first.problem.toStdString();
        requests.clear();
        {
            auto server = serve(std::move(first));
            const single::Claim later = handOff({"/later"}, 60000, &chosen);
            EXPECT_EQ(later.role, Role::HandedOff) << later.problem.toStdString();
        }
        EXPECT_EQ(requests, std::vector<QStringList>{{"/later"}});
        EXPECT_TRUE(QDir(path("documents")).isEmpty()) << "something was made through the link";
    }
}

} // namespace
