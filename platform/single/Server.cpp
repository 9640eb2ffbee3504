#include "platform/single/Server.h"

#include "platform/core/FileFacts.h"

#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::single {

void Server::setOwnUserIdForTesting(std::optional<uid_t> uid)
{
    setOwnUidForTesting(uid);
}

Server::Server(Claim &&claim, Handler handler, QObject *parent)
    : QObject(parent)
    , m_claim(std::move(claim))
    , m_handler(std::move(handler))
{
    if (m_claim.role != Claim::Role::Server)
        return;
    if (m_claim.listenFd >= 0)
        watch(m_claim.listenFd);
    m_abstractNotifier = notifierFor(m_claim.abstractFd);
    m_secondNotifier = notifierFor(m_claim.secondFd);
    m_stillWorking = new QTimer(this);
    m_stillWorking->setInterval(m_stillWorkingMilliseconds);
    connect(m_stillWorking, &QTimer::timeout, this, &Server::sayStillWorking);
    updateWatching();
    m_placeWatch = platform::RepeatingTimer(this, QStringLiteral("keepPlace"), PlaceCheckSeconds, [this] { keepPlace(); });
}

Server::~Server()
{
    for (Pending &pending : m_pending)
        if (pending.socket) {
            answer(pending.socket, Outcome::Quitting, pending.version);
            pending.socket->flush();
        }
    m_pending.clear();
    // Requests still arriving end unanswered: their launches try again.
    for (auto &[socket, connection] : m_connections)
        socket->abort();
    m_connections.clear();
    m_placeWatch.invalidate();
    delete m_notifier;
    delete m_abstractNotifier;
    delete m_secondNotifier;
    if (m_releasesLock)
        m_claim = Claim();
    else
        m_claim.stopListeningKeepingLock();
}

bool Server::isListening() const
{
    return m_claim.listenFd >= 0;
}

namespace {

qint64 bytesComing(const auto &connections)
{
    qint64 bytes = 0;
    for (const auto &[socket, connection] : connections)
        bytes += connection.received.size();
    return bytes;
}

qint64 bytesWaiting(const auto &pending)
{
    qint64 bytes = 0;
    for (const auto &request : pending)
        bytes += request.bytes;
    return bytes;
}

// Whether this claim holds the lock at the lock's name, taking the file there when its
// own was removed (or it had none) and no one holds the one that replaced it.
bool holdsLockAtItsName(Claim &claim)
{
    if (claim.folderFd < 0)
        return false;
    const std::optional<FileFacts> held = FileFacts::ofDescriptor(claim.lockFd);
    const std::optional<FileFacts> named = FileFacts::atEntry(claim.folderFd, LockName, FileFacts::Links::DontFollow);
    if (claim.lockFd >= 0 && held && named && named->isSameObject(*held))
        return true;
    QString why;
    const int lock = openLock(claim.folderFd, claim.place.lockPath, &why);
    if (lock < 0)
        return false;
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        return false;
    }
    if (claim.lockFd >= 0)
        ::close(claim.lockFd);
    claim.lockFd = lock;
    return true;
}

// Whether a descriptor is numbered within the reserve below the soft limit. Descriptors
// are given lowest first: one numbered there means every one below the reserve is taken.
bool isInReserve(int fd)
{
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    return rlim_t(fd) + Server::ReservedDescriptors >= limit.rlim_cur;
}

bool sameFile(int a, int b)
{
    const std::optional<FileFacts> first = a >= 0 ? FileFacts::ofDescriptor(a) : std::nullopt;
    const std::optional<FileFacts> second = b >= 0 ? FileFacts::ofDescriptor(b) : std::nullopt;
    return first && second && first->isSameObject(*second);
}

} // namespace

qint64 Server::heldBytes() const
{
    return bytesComing(m_connections) + bytesWaiting(m_pending);
}

bool Server::pendingIsFull() const
{
    return int(m_pending.size()) >= MaxPending || bytesWaiting(m_pending) >= MaxPendingBytes;
}

void Server::updateWatching()
{
    const bool taking = !m_acceptPaused && !pendingIsFull();
    if (m_notifier)
        m_notifier->setEnabled(taking);
    for (QSocketNotifier *notifier : {m_abstractNotifier, m_secondNotifier})
        if (notifier)
            notifier->setEnabled(taking);
}

void Server::setStillWorkingMilliseconds(int milliseconds)
{
    m_stillWorkingMilliseconds = milliseconds;
    if (m_stillWorking)
        m_stillWorking->setInterval(milliseconds);
}

void Server::sayStillWorking()
{
    m_sinceStillWorking.start();
    bool any = false;
    auto tell = [&any](QLocalSocket *socket, quint8 version) {
        if (!socket || socket->state() != QLocalSocket::ConnectedState)
            return;
        any = true;
        if (version >= 3) {
            socket->write(encodeTaken(version));
            socket->flush();
        }
    };
    for (const Pending &pending : m_pending)
        tell(pending.socket, pending.version);
    if (m_handling)
        tell(m_current, m_currentVersion);
    if (!any && m_stillWorking)
        m_stillWorking->stop();
}

void Server::tellWaitingLaunchesItWorks()
{
    takeWaiting();
    if ((m_handling || !m_pending.empty())
        && (!m_sinceStillWorking.isValid() || m_sinceStillWorking.elapsed() >= m_stillWorkingMilliseconds))
        sayStillWorking();
}

QSocketNotifier *Server::notifierFor(int listenFd)
{
    if (listenFd < 0)
        return nullptr;
    // Each socket takes its own few at a turn: connections are bounded per turn as per socket.
    auto *notifier = new QSocketNotifier(listenFd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, listenFd] { acceptFrom(listenFd); });
    return notifier;
}

void Server::watch(int listenFd)
{
    delete m_notifier;
    m_notifier = notifierFor(listenFd);
    updateWatching();
}

void Server::followPlace()
{
    const Place &held = m_claim.place;
    if (held.runtimeAsked.isEmpty() && held.userRuntimeAsked.isEmpty() && held.hostAsked.isEmpty())
        return; // not found as a launch finds it
    Place now = placeFor(held.runtimeAsked, held.userRuntimeAsked, held.hostAsked);
    if (!now.isUsable())
        return;
    QString why;
    const int folder = openFolder(now.folder, &why);
    if (folder < 0)
        return;
    // A folder renamed aside still answers through the descriptor: the name tells.
    if (sameFile(folder, m_claim.folderFd) && now.folder == held.folder) {
        ::close(folder);
        return;
    }
    const int lock = openLock(folder, now.lockPath, &why);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        // Another program holds the place found (or something stands at its lock): looked at again later.
        if (lock >= 0)
            ::close(lock);
        ::close(folder);
        return;
    }
    if (m_claim.listenFd >= 0) {
        // Launches that connected before the place moved are still taken.
        accept();
        ::close(m_claim.listenFd);
        m_claim.listenFd = -1;
        // This program's socket in the old folder goes, by name, while it is still its own.
        if (namesSocket(m_claim.folderFd, m_claim.socketFile))
            ::unlinkat(m_claim.folderFd, SocketName, 0);
    }
    delete m_notifier;
    m_notifier = nullptr;
    if (m_claim.lockFd >= 0)
        ::close(m_claim.lockFd);
    if (m_claim.folderFd >= 0)
        ::close(m_claim.folderFd);
    now.abstractName = held.abstractName;
    m_claim.place = now;
    m_claim.folderFd = folder;
    m_claim.lockFd = lock;
}

void Server::takeName()
{
    if (m_claim.abstractFd >= 0 || m_claim.place.abstractName.isEmpty())
        return;
    m_claim.abstractFd = listenAtName(m_claim.place.abstractName);
    // None while it is still another's (or a launch's, which finds this program at its second name).
    m_abstractNotifier = notifierFor(m_claim.abstractFd);
    updateWatching();
}

void Server::keepPlace()
{
    takeName();
    followPlace();
    // The socket's name is for whoever holds the lock at the lock's name: while a launch
    // holds one that replaced this program's, it is left alone.
    if (!holdsLockAtItsName(m_claim))
        return;
    if (m_claim.listenFd >= 0 && namesSocket(m_claim.folderFd, m_claim.socketFile))
        return;
    QString why;
    FileFacts bound;
    const int listening = listenAt(m_claim.folderFd, m_claim.place.folder, &why, &bound);
    if (listening < 0)
        return; // a folder, say: tried again at the next look
    if (m_claim.listenFd >= 0) {
        // Launches that connected before the name was lost are still taken.
        accept();
        ::close(m_claim.listenFd);
    }
    m_claim.listenFd = listening;
    m_claim.socketFile = bound;
    watch(listening);
}

bool Server::dropOldest(QLocalSocket *keep)
{
    auto oldest = m_connections.end();
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it)
        if (it->first != keep && (oldest == m_connections.end() || it->second.order < oldest->second.order))
            oldest = it;
    if (oldest == m_connections.end())
        return false;
    QLocalSocket *socket = oldest->first;
    m_connections.erase(oldest);
    // Its launch, if it was one, hears nothing and tries again.
    socket->abort();
    return true;
}

void Server::accept()
{
    for (const int listening : {m_claim.listenFd, m_claim.abstractFd, m_claim.secondFd})
        if (listening >= 0 && !m_acceptPaused)
            acceptFrom(listening);
}

void Server::acceptFrom(int listenFd)
{
    // A few at a time: a flood of connections cannot hold the loop.
    for (int taken = 0; taken < AcceptsPerTurn; ++taken) {
        if (pendingIsFull()) {
            // More are taken once some have been handled; till then they wait in the queue.
            updateWatching();
            return;
        }
        ++m_acceptCalls;
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // The oldest connection whose request has not come gives its descriptor to the next:
            // a launch sends its request at once, an idle connection would hold it for nothing.
            if ((errno == EMFILE || errno == ENFILE) && dropOldest(nullptr))
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // No descriptor to be had: the connection stays queued, and the socket is not
                // watched for a while rather than waking the loop again at once.
                m_acceptPaused = true;
                updateWatching();
                platform::perform(this, QStringLiteral("resumeAccepting"), {}, AcceptPauseSeconds, [this] {
                    m_acceptPaused = false;
                    updateWatching();
                });
            }
            return; // none left
        }
        // Another user's connection (the abstract name is open to all) goes before it counts.
        const std::optional<uid_t> peer = peerUserId(fd);
        if (!peer || *peer != ownUid()) {
            ::close(fd);
            continue;
        }
        // The oldest request still coming gives way: a launch sends its request at once.
        if (int(m_connections.size()) >= MaxConnections)
            dropOldest(nullptr);
        // At the reserve the oldest idle connection gives its descriptor to this one, which
        // moves there; with none to give way, this one goes unanswered (its launch tries again).
        if (isInReserve(fd)) {
            const int moved = dropOldest(nullptr) ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
            ::close(fd);
            if (moved < 0 || isInReserve(moved)) {
                if (moved >= 0)
                    ::close(moved);
                continue;
            }
            fd = moved;
        }
        auto *socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        auto *timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, socket] {
            if (m_connections.erase(socket))
                socket->abort();
        });
        timer->start(RequestMilliseconds);
        m_connections.emplace(socket, Connection{{}, timer, ++m_accepted});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_connections.erase(socket); });
        read(socket);
    }
}

void Server::read(QLocalSocket *socket)
{
    const auto found = m_connections.find(socket);
    if (found == m_connections.end()) {
        // The request is in; anything after it is dropped.
        socket->readAll();
        return;
    }
    found->second.received += socket->readAll();
    QStringList paths;
    quint8 version = 1;
    switch (parseRequest(found->second.received, &paths, &version)) {
    case Parse::Incomplete:
        // The bytes of requests still coming are bounded all together: the oldest give way.
        while (bytesComing(m_connections) > MaxHeldBytes && dropOldest(socket)) {
        }
        return;
    case Parse::Malformed:
        // In the first version's form, which every launch reads (a newer one then asks again as
        // this program understands).
        m_connections.erase(found);
        answer(socket, Outcome::Refused);
        return;
    case Parse::Complete:
        found->second.timer->stop();
        const qint64 bytes = found->second.received.size();
        m_connections.erase(found);
        m_pending.push_back({socket, paths, version, bytes});
        if (version >= 2) {
            // The launch hears at once that its request is here: it may now wait for the user.
            socket->write(encodeTaken(version));
            socket->flush();
        }
        if (m_stillWorking && !m_stillWorking->isActive()) {
            m_sinceStillWorking.start();
            m_stillWorking->start();
        }
        updateWatching();
        handlePending();
        return;
    }
}

void Server::takeWaiting()
{
    if (!m_claim.isReachable())
        return;
    accept();
    std::vector<QPointer<QLocalSocket>> incomplete;
    for (const auto &[socket, connection] : m_connections)
        incomplete.emplace_back(socket);
    for (const QPointer<QLocalSocket> &socket : incomplete) {
        if (!socket)
            continue;
        // What the socket holds is read now (readyRead comes at once); nothing waits for more.
        pollfd readable = {int(socket->socketDescriptor()), POLLIN, 0};
        if (::poll(&readable, 1, 0) > 0)
            socket->waitForReadyRead(0);
    }
    // Between the steps of a launch the loop does not turn: the word comes from here.
    if (!m_pending.empty() && m_sinceStillWorking.isValid() && m_sinceStillWorking.elapsed() >= m_stillWorkingMilliseconds)
        sayStillWorking();
}

void Server::answer(QLocalSocket *socket, Outcome outcome, quint8 version)
{
    if (!socket || socket->state() != QLocalSocket::ConnectedState)
        return;
    socket->write(encodeAnswer(outcome, displayName(), version));
    // Closes once the answer is written.
    socket->disconnectFromServer();
}

void Server::handlePending()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        handleNext();
    });
}

void Server::handleNext()
{
    // One at a time: a request that comes while one is handled (its alerts run the loop) waits.
    if (m_handling || m_pending.empty())
        return;
    if (!m_handler || (m_gate && !m_gate())) {
        // Held back (an application-modal alert, a quit under way): looked at again shortly,
        // and only while requests wait.
        if (!m_scheduled) {
            m_scheduled = true;
            QTimer::singleShot(GateRetryMilliseconds, this, [this] {
                m_scheduled = false;
                handleNext();
            });
        }
        return;
    }
    Pending next = std::move(m_pending.front());
    m_pending.pop_front();
    updateWatching();
    struct Handling {
        bool &flag;
        explicit Handling(bool &f) : flag(f) { flag = true; }
        ~Handling() { flag = false; }
    };
    Outcome outcome = Outcome::NoneOpened;
    m_current = next.socket;
    m_currentVersion = next.version;
    try {
        Handling handling(m_handling);
        outcome = m_handler(next.paths);
    } catch (...) {
        // The launch still gets its answer; the exception goes on to be reported.
        answer(next.socket, next.paths.isEmpty() ? Outcome::Opened : Outcome::NoneOpened, next.version);
        handlePending();
        throw;
    }
    answer(next.socket, outcome, next.version);
    handlePending();
}

} // namespace platform::single
