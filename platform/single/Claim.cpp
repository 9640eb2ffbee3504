#include "platform/single/Claim.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::single {

namespace {

// Times a launch hears "quitting" (or nothing) from a running program before it gives up.
constexpr int MaxExchanges = 8;

constexpr auto RetryPause = std::chrono::milliseconds(20);

// How often a launch that waits looks whether the running program is stopped.
constexpr int StateCheckMilliseconds = 100;

// Times a launch finds the abstract name bound but not listening (a launch between the
// two) before it takes it for another's and leaves it.
constexpr int MaxAbstractRefusals = 50;

// What a later launch heard from the running program.
struct Heard {
    enum class What { Answer, Ended, Malformed, Stopped, Silent };
    What what = What::Ended;
    Reply answer;
    bool taken = false;
    bool sentWhole = false;
};

// Sends the request and reads what comes back until the answer. Silence until firstWord
// before "taken" (from a program of version 1, before its answer), or for
// silenceMilliseconds after a "taken" of version 3 (which comes again while the program
// works), ends the wait; a stopped program ends it at once. After a "taken" of version 2
// the answer may wait for the user as long as it takes.
Heard exchange(int fd, const QByteArray &request, std::optional<pid_t> peer, QDeadlineTimer firstWord,
               int silenceMilliseconds)
{
    using What = Heard::What;
    Heard heard;
    QDeadlineTimer silence = firstWord;
    bool repeats = false;
    QByteArray received;
    qsizetype sent = 0;
    bool sending = true;
    auto ended = [&heard](What what) {
        heard.what = what;
        return heard;
    };
    for (;;) {
        if (sending && sent < request.size()) {
            const ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
            if (n > 0)
                sent += n;
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                sending = false; // it closed its end: what it said before is still to be read
            heard.sentWhole = sent == request.size();
        }
        const bool wantsToSend = sending && sent < request.size();
        const bool bounded = !heard.taken || repeats;
        const int wait = bounded ? int(std::min<qint64>(StateCheckMilliseconds, silence.remainingTime()))
                                 : StateCheckMilliseconds;
        pollfd ready = {fd, short(POLLIN | (wantsToSend ? POLLOUT : 0)), 0};
        const int polled = ::poll(&ready, 1, wait);
        if (polled < 0 && errno != EINTR)
            return ended(What::Ended);
        if (polled > 0 && (ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
                return ended(What::Ended);
            if (n > 0)
                received.append(buffer, n);
            for (;;) {
                Reply reply;
                qsizetype length = 0;
                const Parse parse = parseReply(received, &reply, &length);
                if (parse == Parse::Malformed)
                    return ended(What::Malformed);
                if (parse == Parse::Incomplete)
                    break;
                received.remove(0, length);
                if (!reply.taken) {
                    heard.answer = reply;
                    return ended(What::Answer);
                }
                heard.taken = true;
                if (reply.version >= 3) {
                    repeats = true;
                    silence = QDeadlineTimer(std::max(0, silenceMilliseconds));
                }
            }
            continue;
        }
        if (polled > 0 && wantsToSend)
            continue; // room to send more
        if (peer && isStopped(*peer))
            return ended(What::Stopped);
        if ((!heard.taken || repeats) && silence.hasExpired())
            return ended(What::Silent);
    }
}

} // namespace

Claim::Claim(Claim &&other) noexcept
{
    *this = std::move(other);
}

Claim &Claim::operator=(Claim &&other) noexcept
{
    if (this == &other)
        return *this;
    closeAll();
    role = other.role;
    place = std::move(other.place);
    outcome = other.outcome;
    display = std::move(other.display);
    problem = std::move(other.problem);
    silence = other.silence;
    process = other.process;
    requestSent = other.requestSent;
    lockFd = std::exchange(other.lockFd, -1);
    listenFd = std::exchange(other.listenFd, -1);
    abstractFd = std::exchange(other.abstractFd, -1);
    folderFd = std::exchange(other.folderFd, -1);
    socketDevice = other.socketDevice;
    socketInode = other.socketInode;
    return *this;
}

Claim::~Claim()
{
    closeAll();
}

void Claim::closeAll()
{
    // The socket goes while the lock is still held: it can only be ours.
    stopListening();
    if (lockFd >= 0) {
        ::close(lockFd);
        lockFd = -1;
    }
    if (folderFd >= 0) {
        ::close(folderFd);
        folderFd = -1;
    }
}

void Claim::stopListening()
{
    if (abstractFd >= 0) {
        ::close(abstractFd);
        abstractFd = -1;
    }
    if (listenFd < 0)
        return;
    ::close(listenFd);
    listenFd = -1;
    // Whatever took the name meanwhile (another launch's socket) stays.
    if (folderFd >= 0 && namesSocket(folderFd, socketDevice, socketInode))
        ::unlinkat(folderFd, SocketName, 0);
}

void Claim::stopListeningKeepingLock()
{
    stopListening();
    // Left open on purpose: the kernel lets the lock go when the process ends.
    lockFd = -1;
}

namespace {

// What one hand-over came to.
enum class HandOver {
    Judged,     // handed off, or failed for good: the claim says which
    AskAgain,   // an older program refused the request's version: it is asked in its own
    Quitting,   // it said it is quitting
    Unanswered, // it ended before it answered
};

// Hands the paths over the connection (closed here), hears the running program out and
// judges what it said into the claim. version: the request's, lowered towards an older
// program's own when that refuses it.
HandOver handOverOnce(Claim &result, int connection, const QStringList &absolutePaths, quint8 *version,
                      QDeadlineTimer firstWord, int silenceMilliseconds)
{
    auto fail = [&result](const QString &problem) {
        result.role = Claim::Role::Failed;
        result.problem = problem;
        return HandOver::Judged;
    };
    const QByteArray request = encodeRequest(absolutePaths, *version);
    if (request.isEmpty()) {
        ::close(connection);
        return fail(QStringLiteral("the files named are too many to hand over"));
    }
    const std::optional<pid_t> peer = peerProcessId(connection);
    const Heard heard = exchange(connection, request, peer, firstWord, silenceMilliseconds);
    ::close(connection);
    result.process = peer.value_or(0);
    switch (heard.what) {
    case Heard::What::Stopped:
    case Heard::What::Silent: {
        const bool stopped = heard.what == Heard::What::Stopped;
        result.silence = stopped ? Claim::Silence::Stopped : Claim::Silence::NoWord;
        result.requestSent = heard.sentWhole;
        const QString who = result.process > 0 ? QStringLiteral("process %1").arg(result.process)
                                               : QStringLiteral("its process");
        return fail(stopped ? QStringLiteral("%1 is stopped").arg(who)
                            : QStringLiteral("%1 said nothing for %2 seconds")
                                  .arg(who)
                                  .arg(double(silenceMilliseconds) / 1000.0));
    }
    case Heard::What::Malformed:
        return fail(QStringLiteral("the running program's answer is not one"));
    case Heard::What::Answer:
        if (heard.answer.outcome == Outcome::Refused) {
            // An older program refuses a request of a version it does not speak, in the first
            // version: it is asked again one version lower, down to the refusal's own.
            if (heard.answer.version < *version) {
                *version = std::max<quint8>(heard.answer.version, *version - 1);
                return HandOver::AskAgain;
            }
            return fail(QStringLiteral("the running program refused the request"));
        }
        if (heard.answer.outcome != Outcome::Quitting) {
            result.closeAll();
            result.role = Claim::Role::HandedOff;
            result.outcome = heard.answer.outcome;
            result.display = heard.answer.display;
            return HandOver::Judged;
        }
        return HandOver::Quitting;
    case Heard::What::Ended:
        break;
    }
    return HandOver::Unanswered;
}

} // namespace

Claim claim(const Place &place, const QStringList &absolutePaths, int patienceMilliseconds, int silenceMilliseconds)
{
    Claim result;
    result.place = place;
    auto fail = [&result](Claim::Role role, const QString &problem) {
        result.role = role;
        result.problem = problem;
        result.closeAll();
        return std::move(result);
    };
    // The one, listening wherever it could (an abstract name alone when the folder cannot be used).
    auto server = [&result](const QString &problem) {
        result.role = Claim::Role::Server;
        result.problem = problem;
        return std::move(result);
    };
    QString why = place.problem;
    if (place.isUsable())
        result.folderFd = openFolder(place.folder, &why);
    // Without a folder of the user's, launches still meet at the abstract name, where it can be had.
    const QString placeProblem = result.folderFd < 0 ? why : QString();
    if (result.folderFd < 0 && place.abstractName.isEmpty())
        return fail(Claim::Role::Alone, placeProblem);
    quint8 version = ProtocolVersion;
    // The launch's word: nothing heard this long from its start, whatever it meets, and it says so.
    QDeadlineTimer word(std::max(0, silenceMilliseconds));
    QDeadlineTimer deadline(patienceMilliseconds);
    int exchanges = 0;
    int refusals = 0;
    bool abstractUsable = !place.abstractName.isEmpty();
    for (;;) {
        int connection = -1;
        bool foreign = false;
        bool retry = false;
        if (abstractUsable && result.abstractFd < 0) {
            switch (atAbstractName(place.abstractName, &connection)) {
            case AtName::Bound:
                result.abstractFd = std::exchange(connection, -1);
                break;
            case AtName::Reached:
                break;
            case AtName::Refused:
                abstractUsable = ++refusals < MaxAbstractRefusals;
                retry = abstractUsable;
                break;
            case AtName::Busy:
                retry = true;
                break;
            case AtName::Unusable:
                abstractUsable = false;
                break;
            }
        }
        if (connection < 0 && !retry && result.folderFd < 0) {
            // The abstract name alone: this launch is the one there, or no one can be met.
            if (result.abstractFd >= 0)
                return server(placeProblem);
            if (!abstractUsable)
                return fail(Claim::Role::Alone, placeProblem);
        } else if (connection < 0 && !retry) {
            const int lock = openLock(result.folderFd, place.lockPath, &why);
            if (lock < 0) {
                // Something else at the lock's name: a program of this user at the socket is still the one.
                connection = connectTo(result.folderFd, place.folder, &foreign);
                if (connection < 0) {
                    if (result.abstractFd >= 0)
                        return server({});
                    return fail(Claim::Role::Alone, why);
                }
            } else if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
                // A program of this user that still listens here (its lock file was removed) is
                // the one: this launch hands over rather than replace its socket.
                bool busy = false;
                connection = connectTo(result.folderFd, place.folder, &foreign, &busy);
                if (connection < 0 && !busy) {
                    struct stat bound;
                    const int listening = listenAt(result.folderFd, place.folder, &why, &bound);
                    if (listening < 0 && !folderAtSocket(result.folderFd) && result.abstractFd < 0) {
                        ::close(lock);
                        return fail(Claim::Role::Alone, why);
                    }
                    // Unreachable at the folder while a folder stands at the socket's name, but the one all the same.
                    result.lockFd = lock;
                    result.listenFd = listening;
                    if (listening >= 0) {
                        result.socketDevice = bound.st_dev;
                        result.socketInode = bound.st_ino;
                    }
                    return server(listening >= 0 ? QString() : why);
                }
                ::close(lock);
            } else {
                const int lockError = errno;
                ::close(lock);
                if (lockError != EWOULDBLOCK)
                    return fail(Claim::Role::Alone,
                                QStringLiteral("%1 cannot be locked: %2").arg(place.lockPath, errorText(lockError)));

                // Another launch is the one: hand it the paths.
                connection = connectTo(result.folderFd, place.folder, &foreign);
                if (foreign)
                    return fail(Claim::Role::Failed, QStringLiteral("%1 belongs to another user").arg(place.socketPath));
                if (connection < 0 && folderAtSocket(result.folderFd))
                    return fail(Claim::Role::Failed, folderProblem(place.socketPath));
            }
        }
        if (connection >= 0) {
            switch (handOverOnce(result, connection, absolutePaths, &version, word, silenceMilliseconds)) {
            case HandOver::Judged:
                if (result.role != Claim::Role::HandedOff)
                    result.closeAll();
                return result;
            case HandOver::AskAgain:
                continue;
            case HandOver::Quitting:
                // It spoke: the word holds afresh while it goes.
                word = QDeadlineTimer(std::max(0, silenceMilliseconds));
                break;
            case HandOver::Unanswered:
                break;
            }
            // It is quitting, or ended before it answered: once it has gone, this launch may be the one.
            if (++exchanges >= MaxExchanges)
                return fail(Claim::Role::Failed, QStringLiteral("the running program keeps ending without an answer"));
            deadline = QDeadlineTimer(patienceMilliseconds);
        }
        if (word.hasExpired()) {
            result.silence = Claim::Silence::NoWord;
            return fail(Claim::Role::Failed, QStringLiteral("nothing answered for %1 seconds")
                                                 .arg(double(silenceMilliseconds) / 1000.0));
        }
        if (deadline.hasExpired())
            return fail(Claim::Role::Failed,
                        QStringLiteral("another launch holds %1 but does not answer").arg(place.lockPath));
        std::this_thread::sleep_for(RetryPause);
    }
}

} // namespace platform::single
