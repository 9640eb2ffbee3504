#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "platform/core/DelayedMessages.h"

#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>

#include <sys/types.h>

class QSocketNotifier;
class QLocalSocket;
class QTimer;

// One program per user: the first launch binds a name of the user's in the abstract
// namespace, takes a lock and listens on a local socket in the user's runtime folder; a
// later launch finds the name (or, without it, the lock) held and hands its files over,
// then ends with the running program's answer.
namespace platform::single {

// Where the socket and its lock live.
struct Place {
    QString folder;
    QString socketPath;
    QString lockPath;
    // Why there is no usable place (empty when there is one).
    QString problem;
    // The name in the abstract namespace whose holder is the one (empty: none is used). No
    // file removal takes it away; a sandbox with a network namespace of its own does not
    // see it, and meets the folder's socket and lock.
    QByteArray abstractName;
    // What the place was found from, to find it again while serving.
    QString runtimeAsked;
    QString userRuntimeAsked;
    QString hostAsked;
    bool isUsable() const { return problem.isEmpty(); }
};

// The runtime folder when it is safe: an absolute path to a folder (not a link) of this
// user that no one else can write to. Otherwise the system's runtime folder of the user
// when it is this user's own, not a link and closed to everyone else. Otherwise hostFolder,
// made mode 0700 when missing (its parents too) and refused unless it is this user's own,
// not a link and closed to everyone else: a folder of the user's own, named after this
// machine, so that a home shared over the network gives each machine its own lock. A path
// too long for a socket address is reached through the folder's descriptor. The abstract
// name holds the user's id and a digest of the runtime folder named (else of hostFolder),
// so that launches with the same folders meet and others do not.
Place placeFor(const QString &runtimeFolder, const QString &userRuntimeFolder, const QString &hostFolder);
// From XDG_RUNTIME_DIR, /run/user/UID and the user's cache folder (HOST the host's name:
// $XDG_CACHE_HOME/Lovo/runtime-HOST).
Place defaultPlace();

// What the running program did with what a later launch handed it.
enum class Outcome : quint8 {
    Opened = 0, // the files (some of them at least) opened, or the windows came forward
    NoneOpened = 1, // none of the files named opened
    Quitting = 2, // it is quitting: the launch tries again
    Refused = 3, // the message was malformed
};

// A message is a header ("LOVO", version, kind, body length as 32-bit big-endian) and a
// body. A request's body is the number of paths, then each absolute path as its length
// and its bytes; an answer's is the outcome, then the running program's display name.
// From version 2 the running program says "taken" (an empty body) as soon as it holds a
// request, and answers it once it has been handled; the answer has the request's version.
// A program of version 1 refuses a request of version 2 with an answer of version 1. From
// version 3 it says "taken" again every few seconds from its loop while the request waits
// or is handled, so that a launch can tell a program at work from one that hangs.
constexpr int HeaderBytes = 10;
constexpr quint8 ProtocolVersion = 3;
constexpr quint32 MaxRequestBodyBytes = 16u << 20;
constexpr quint32 MaxPaths = 16384;
constexpr quint32 MaxPathBytes = 4095;
constexpr quint32 MaxDisplayBytes = 1024;

// Empty when the paths cannot be sent (too many, too long, not absolute).
QByteArray encodeRequest(const QStringList &absolutePaths, quint8 version = ProtocolVersion);
QByteArray encodeAnswer(Outcome outcome, const QString &display, quint8 version = 1);
QByteArray encodeTaken(quint8 version = ProtocolVersion);

enum class Parse { Incomplete, Complete, Malformed };
// What arrived so far: Incomplete until the whole message is there, Malformed as soon as
// anything (the header, a length over its bound, a path that is not absolute, bytes after
// the message) shows that it cannot be one. version, when given, gets the message's.
Parse parseRequest(const QByteArray &bytes, QStringList *paths, quint8 *version = nullptr);

// What the running program sends back: "taken", then the answer (a program of version 1
// sends only the answer).
struct Reply {
    bool taken = false; // "taken"; otherwise the answer
    quint8 version = 0;
    Outcome outcome = Outcome::Refused;
    QString display;
};
// The first message of bytes (more may follow it); *length gets its size when Complete.
Parse parseReply(const QByteArray &bytes, Reply *reply, qsizetype *length);

// The user id of the process at the other end of a connected local socket.
std::optional<uid_t> peerUserId(int socket);
// The process id of the other end: for a connection to a listening socket, the process
// that listens.
std::optional<pid_t> peerProcessId(int socket);
// Whether the process is stopped (a stop signal, or a debugger's stop), from /proc.
bool isStopped(pid_t process);

// The display this process shows its windows on, as answers name it ("xcb :1").
QString displayName();

// The outcome of a launch's claim.
class Claim {
public:
    enum class Role {
        Server, // this process is the one: it holds the lock and listens
        HandedOff, // the running program took the paths and answered
        Alone, // no usable place: this process runs on its own
        Failed, // a program runs but the paths could not be handed to it
    };

    Claim() = default;
    Claim(Claim &&other) noexcept;
    Claim &operator=(Claim &&other) noexcept;
    Claim(const Claim &) = delete;
    Claim &operator=(const Claim &) = delete;
    // A server's claim not taken by a Server stops listening and lets the lock go.
    ~Claim();

    // Failed: why the running program did not answer, when it was reached.
    enum class Silence {
        None, // it answered, or was never reached
        Stopped, // its process is stopped
        NoWord, // nothing came within the bound
    };

    Role role = Role::Alone;
    Place place;
    Outcome outcome = Outcome::Opened; // HandedOff
    QString display; // HandedOff: where the running program shows its windows
    QString problem; // Alone, Failed
    Silence silence = Silence::None; // Failed
    pid_t process = 0; // HandedOff, Failed: the running program's process, when known
    // Failed: the request went whole to the running program, which takes it once it goes on.
    bool requestSent = false;
    int lockFd = -1; // Server; -1 while something else stands at the lock's name
    int listenFd = -1; // Server; -1 while a folder stands at the socket's name (problem says so)
    int abstractFd = -1; // Server: listening at the abstract name, when it could be had
    int folderFd = -1; // Server: the folder of the socket and the lock
    // Server: the socket file bound, told from whatever may take its name later.
    dev_t socketDevice = 0;
    ino_t socketInode = 0;

    // Server: whether later launches can reach it (at the abstract name or the socket).
    bool isReachable() const { return listenFd >= 0 || abstractFd >= 0; }
    // Server: stops listening and lets the abstract name go; the socket goes, by name, while
    // the lock is held (and only while the name is still this socket's).
    void stopListening();
    // The same, and the lock stays until the process ends, so no other launch becomes the
    // one while this process finishes.
    void stopListeningKeepingLock();
    // Lets everything held go: listening, the abstract name, the lock, the folder.
    void closeAll();
};

// How long a later launch waits for the running program's first word ("taken", or from a
// program of version 1 its answer), from its start whatever it meets; and, from a program
// that says "taken" again while it works, between two words.
constexpr int SilenceMilliseconds = 30000;

// Becomes the one (Server) or hands the paths to the one running (HandedOff). The launch
// that binds the abstract name is the one unless a program holds the lock (one in another
// network namespace, or of an older version); one that finds the name held hands over to
// the program of this user that holds it. A name held by another user, or that cannot be
// bound, leaves the folder's socket and lock alone to decide. A launch that takes the lock
// still hands over when a program of this user answers at the socket (one whose lock file
// was removed); otherwise a socket left by a program that was killed is replaced by name,
// never followed. Something at the lock's name that is not a file of the user's leaves the
// socket to try. A folder at the socket's name cannot be replaced: the launch that takes
// the lock is the one without listening there (problem says why). While another launch
// holds the name or the lock without listening yet, or a running program quits or makes
// its socket again, it tries again for up to patienceMilliseconds; then Failed. A running
// program that is stopped fails the claim at once, and one that has said nothing within
// silenceMilliseconds of the launch's start (or, once it said "taken" in version 3, of its
// last word) fails it then (Failed, with its silence); from a program that said "taken"
// once (version 2), the answer may wait for the user as long as it takes.
Claim claim(const Place &place, const QStringList &absolutePaths, int patienceMilliseconds = 60000,
            int silenceMilliseconds = SilenceMilliseconds);

// Serves later launches: each request is taken as soon as it has come (and told so, from
// version 2), then handled one at a time, in order, while the gate is open; each gets the
// handler's outcome as its answer. Without a handler requests wait. While it serves, it
// looks at its place every few seconds: it moves to the folder found at the place's name
// when that is another than its own (the folder removed, renamed, made again), and makes
// the lock's and the socket's names its own again when they are gone or another's. What
// later launches make it hold is bounded: the oldest request still coming is dropped for a
// new connection or for a descriptor when none is left, and no more connections are taken
// while too many requests wait or no descriptor can be had.
class Server : public QObject {
public:
    using Handler = std::function<Outcome(const QStringList &paths)>;
    using Gate = std::function<bool()>;

    // Takes the lock and the listening socket of a Server claim.
    Server(Claim &&claim, Handler handler = {}, QObject *parent = nullptr);
    // Answers what waits with Quitting and stops listening; the lock goes with the
    // process unless released.
    ~Server() override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void setGate(Gate gate) { m_gate = std::move(gate); }
    // Takes what has come without waiting for the event loop: a launch that is busy
    // starting calls it between its steps, so that later launches hear "taken" soon.
    void takeWaiting();
    // Takes the next waiting request at a later turn, when the gate is open.
    void handlePending();
    int pendingCount() const { return int(m_pending.size()); }
    bool isListening() const;
    // At destruction the lock is let go too (tests run many servers in one process).
    void setReleasesLock(bool releases) { m_releasesLock = releases; }
    // How often a launch whose request is held hears that it is still being worked on.
    void setStillWorkingMilliseconds(int milliseconds);

    // Connections, requests and their bytes held now (tests).
    int connectionCount() const { return int(m_connections.size()); }
    qint64 heldBytes() const;
    // Calls to accept so far (tests: a server without descriptors does not spin).
    quint64 acceptCalls() const { return m_acceptCalls; }

    // How long a connection may take to deliver its request.
    static constexpr int RequestMilliseconds = 30000;
    // How often the lock's and the socket's names are looked at.
    static constexpr double PlaceCheckSeconds = 2.0;
    // Requests still coming, and their bytes all together: room for the largest.
    static constexpr int MaxConnections = 32;
    static constexpr qint64 MaxHeldBytes = HeaderBytes + qint64(MaxRequestBodyBytes);
    // Requests waiting for the gate, and their bytes, beyond which no connection is taken.
    static constexpr int MaxPending = 32;
    static constexpr qint64 MaxPendingBytes = MaxHeldBytes;
    // Connections taken at one turn of the loop, so that a flood of them cannot hold it.
    static constexpr int AcceptsPerTurn = 16;
    // How long no connection is taken once no descriptor could be had.
    static constexpr double AcceptPauseSeconds = 0.5;
    // How soon a request held back by the gate is looked at again.
    static constexpr int GateRetryMilliseconds = 200;
    // Tests: the user id a peer must have (none: this process's).
    static void setOwnUserIdForTesting(std::optional<uid_t> uid);

private:
    struct Pending {
        QPointer<QLocalSocket> socket;
        QStringList paths;
        quint8 version = 1;
        qint64 bytes = 0;
    };
    // A connection whose request has not all come yet.
    struct Connection {
        QByteArray received;
        QTimer *timer = nullptr;
        quint64 order = 0; // when it was taken
    };
    void accept();
    void acceptFrom(int listenFd);
    // Tells each launch whose request waits or is handled that it still is.
    void sayStillWorking();
    // Moves to the folder at the place's name when it is no longer the one held.
    void followPlace();
    void read(QLocalSocket *socket);
    void answer(QLocalSocket *socket, Outcome outcome, quint8 version = 1);
    void handleNext();
    // Drops the oldest connection whose request is still coming, other than keep.
    bool dropOldest(QLocalSocket *keep);
    bool pendingIsFull() const;
    // Watches the listening socket unless no descriptor could be had or too much waits.
    void updateWatching();
    void watch(int listenFd);
    void keepPlace();

    Claim m_claim;
    Handler m_handler;
    Gate m_gate;
    QSocketNotifier *m_notifier = nullptr;
    QSocketNotifier *m_abstractNotifier = nullptr;
    QTimer *m_stillWorking = nullptr;
    QElapsedTimer m_sinceStillWorking;
    // The request being handled.
    QPointer<QLocalSocket> m_current;
    quint8 m_currentVersion = 1;
    std::unordered_map<QLocalSocket *, Connection> m_connections;
    std::deque<Pending> m_pending;
    platform::RepeatingTimer m_placeWatch;
    quint64 m_acceptCalls = 0;
    quint64 m_accepted = 0;
    bool m_acceptPaused = false;
    bool m_handling = false;
    bool m_scheduled = false;
    bool m_releasesLock = false;
    int m_stillWorkingMilliseconds = 5000;
};

} // namespace platform::single
