#pragma once

#include "platform/single/Claim.h"
#include "platform/core/DelayedMessages.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>

class QSocketNotifier;
class QLocalSocket;
class QTimer;

namespace platform::single {

// Serves later launches: each request is taken as soon as it has come (and told so, from
// version 2), then handled one at a time, in order, while the gate is open; each gets the
// handler's outcome as its answer. Without a handler requests wait. While it serves, it
// looks at its place every few seconds: it moves to the folder found at the place's name
// when that is another than its own (the folder removed, renamed, made again), makes the
// lock's and the socket's names its own again when they are gone or another's, and takes
// the abstract name once it is free when another user held it as it started. What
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
    // Called by long work on the main thread as it advances (the loop does not turn
    // meanwhile): launches that wait, and the one being served, hear that it works, at
    // most every setStillWorkingMilliseconds; those that came meanwhile are taken.
    void tellWaitingLaunchesItWorks();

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
    // Descriptors below the soft limit that connections never take: what the program opens
    // (a document, a window's resources) comes before idle connections.
    static constexpr int ReservedDescriptors = 16;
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
    // Watches the folder's socket.
    void watch(int listenFd);
    // What takes connections from a listening socket: the folder's, the name or a second
    // name (none for -1).
    QSocketNotifier *notifierFor(int listenFd);
    // Listens at the name once it is free, when another user held it as this program started.
    void takeName();
    void keepPlace();

    Claim m_claim;
    Handler m_handler;
    Gate m_gate;
    QSocketNotifier *m_notifier = nullptr;
    QSocketNotifier *m_abstractNotifier = nullptr;
    QSocketNotifier *m_secondNotifier = nullptr;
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
