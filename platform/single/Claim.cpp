#include "platform/single/Claim.h"

#include "platform/core/FileFacts.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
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

// How long a holder of the name whose owner cannot be learned, and which takes no
// connection, is tried before the folder decides.
constexpr int UnsureMilliseconds = 1000;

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
    notice = std::move(other.notice);
    silence = other.silence;
    process = other.process;
    isLovo = other.isLovo;
    requestSent = other.requestSent;
    lockFd = std::exchange(other.lockFd, -1);
    listenFd = std::exchange(other.listenFd, -1);
    abstractFd = std::exchange(other.abstractFd, -1);
    secondFd = std::exchange(other.secondFd, -1);
    folderFd = std::exchange(other.folderFd, -1);
    socketFile = other.socketFile;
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
    for (int *name : {&abstractFd, &secondFd})
        if (*name >= 0) {
            ::close(*name);
            *name = -1;
        }
    if (listenFd < 0)
        return;
    ::close(listenFd);
    listenFd = -1;
    // Whatever took the name meanwhile (another launch's socket) stays.
    if (folderFd >= 0 && namesSocket(folderFd, socketFile))
        ::unlinkat(folderFd, SocketName, 0);
}

void Claim::stopListeningKeepingLock()
{
    stopListening();
    // Left open on purpose: the kernel lets the lock go when the process ends.
    lockFd = -1;
}

namespace {

// Whether the process runs this very program.
bool runsThisProgram(pid_t process)
{
    const std::optional<FileFacts> self = FileFacts::at(QStringLiteral("/proc/self/exe"));
    const std::optional<FileFacts> other = FileFacts::at(QStringLiteral("/proc/%1/exe").arg(process));
    return self && other && self->isSameObject(*other);
}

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
    result.isLovo = heard.taken || heard.what == Heard::What::Answer || (peer && runsThisProgram(*peer));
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

// A launch's claim, in steps. Each step answers what to do next; whatever another user does
// with the name shows in atName and atSecondName.
class Launch {
public:
    Launch(const Place &place, const QStringList &paths, int patienceMilliseconds, int silenceMilliseconds)
        : m_paths(paths)
        , m_silence(std::max(0, silenceMilliseconds))
        , m_patience(patienceMilliseconds)
        , m_word(m_silence)
        , m_deadline(patienceMilliseconds)
    {
        m_result.place = place;
    }

    Claim run()
    {
        m_placeProblem = m_result.place.problem;
        if (m_result.place.isUsable())
            m_result.folderFd = openFolder(m_result.place.folder, &m_placeProblem);
        // Without a folder of the user's, launches still meet at the name, where it can be had.
        if (m_result.folderFd < 0 && !nameUsable())
            return end(Claim::Role::Alone, m_placeProblem);
        for (;;) {
            Next next = nameUsable() && m_result.abstractFd < 0 ? atName() : Next::Folder;
            if (next == Next::Folder && !m_result.place.abstractName.isEmpty())
                next = atSecondName();
            if (next == Next::Folder)
                next = m_result.folderFd >= 0 ? atFolder() : withoutFolder();
            if (next == Next::HandOver)
                next = handOver();
            switch (next) {
            case Next::Serve:
                return serve();
            case Next::Alone:
                return end(Claim::Role::Alone, m_why);
            case Next::Fail:
                return end(Claim::Role::Failed, m_why);
            case Next::Judged:
                if (m_result.role != Claim::Role::HandedOff)
                    m_result.closeAll();
                return std::move(m_result);
            case Next::Again:
                continue;
            case Next::Folder:
            case Next::HandOver:
            case Next::Wait:
                break;
            }
            if (m_word.hasExpired()) {
                m_result.silence = Claim::Silence::NoWord;
                return end(Claim::Role::Failed,
                           QStringLiteral("nothing answered for %1 seconds").arg(double(m_silence) / 1000.0));
            }
            if (m_deadline.hasExpired())
                return end(Claim::Role::Failed, QStringLiteral("another launch holds %1 but does not answer")
                                                    .arg(m_result.place.lockPath));
            std::this_thread::sleep_for(RetryPause);
        }
    }

private:
    enum class Next {
        Folder, // the name does not decide: a second name, then the folder's lock and socket do
        HandOver, // connected to the one: hand it the paths
        Wait, // someone is between two steps, or the one is busy: try again shortly
        Again, // try again at once (the one asked to be asked in an older version)
        Serve, // this launch is the one
        Alone, // no place to meet: this launch runs on its own (m_why says why)
        Fail, // a program runs that cannot be reached (m_why says why)
        Judged, // the hand-over is judged into the claim: handed off, or failed
    };

    // The name: bound (this launch may be the one), held by a process of this user (hand
    // over to it, or wait while it takes no connection), or no name at all.
    Next atName()
    {
        int fd = -1;
        switch (atAbstractName(m_result.place.abstractName, &fd)) {
        case AtName::Bound:
            m_result.abstractFd = fd;
            return Next::Folder;
        case AtName::Reached:
            m_connection = fd;
            return Next::HandOver;
        case AtName::Busy:
            // Its queue is full: the user's own program stays the one whatever became of the
            // folder, and the word bounds the wait.
            return Next::Wait;
        case AtName::Refused:
            // A launch between binding and listening for a few tries; then one that never listens.
            if (++m_refusals < MaxAbstractRefusals)
                return Next::Wait;
            return noName(QStringLiteral("a process of this user holds Lovo's name without listening"));
        case AtName::Unsure:
            if (!m_unsure)
                m_unsure = QDeadlineTimer(UnsureMilliseconds);
            if (!m_unsure->hasExpired())
                return Next::Wait;
            return noName(QStringLiteral("Lovo's name is held by a process that takes no connection, "
                                         "whose owner cannot be learned"));
        case AtName::Foreign:
            return noName(QStringLiteral("another user holds Lovo's name"));
        case AtName::Unusable:
            return noName(QStringLiteral("Lovo's name cannot be had"));
        }
        return Next::Folder;
    }

    // The name is tried until a step finds it no name.
    bool nameUsable() const { return !m_result.place.abstractName.isEmpty() && m_nameProblem.isEmpty(); }

    Next noName(const QString &why)
    {
        m_nameProblem = why;
        return Next::Folder;
    }

    // A program of this user that started while another user held the name listens at a
    // second name: it is the one, whatever became of the folder.
    Next atSecondName()
    {
        int fd = -1;
        const AtName at = single::atSecondName(m_result.place.abstractName, &fd);
        if (at != AtName::Reached && at != AtName::Busy)
            return Next::Folder;
        // The name goes back, for the one to take.
        if (m_result.abstractFd >= 0) {
            ::close(m_result.abstractFd);
            m_result.abstractFd = -1;
        }
        if (at == AtName::Busy)
            return Next::Wait;
        m_connection = fd;
        return Next::HandOver;
    }

    // No folder: the name alone, else a further folder of the user's, else on its own.
    Next withoutFolder()
    {
        if (m_result.abstractFd >= 0) {
            m_why = m_placeProblem;
            return Next::Serve;
        }
        const Place &place = m_result.place;
        // Tried once: the further place has no further place of its own, and a launch that
        // meets there never comes back here.
        if (!place.furtherAsked.isEmpty()) {
            Place further = furtherPlace(place);
            QString why = further.problem;
            if (further.isUsable())
                m_result.folderFd = openFolder(further.folder, &why);
            const QString refused = m_placeProblem;
            if (m_result.folderFd >= 0) {
                m_result.notice = QStringLiteral("%1, and %2: launches meet in %3 instead")
                                      .arg(refused, m_nameProblem, further.folder);
                m_result.place = std::move(further);
                return atFolder();
            }
            m_placeProblem = QStringLiteral("%1; %2").arg(refused, why);
        }
        m_why = m_nameProblem.isEmpty() ? m_placeProblem
                                        : QStringLiteral("%1, and %2").arg(m_placeProblem, m_nameProblem);
        return Next::Alone;
    }

    // The folder's lock decides; whoever holds it is reached at the folder's socket.
    Next atFolder()
    {
        const Place &place = m_result.place;
        bool foreign = false;
        const int lock = openLock(m_result.folderFd, place.lockPath, &m_why);
        if (lock < 0) {
            // Something else at the lock's name: a program of this user at the socket is still the one.
            m_connection = connectTo(m_result.folderFd, place.folder, &foreign);
            if (m_connection >= 0)
                return Next::HandOver;
            return m_result.abstractFd >= 0 ? Next::Serve : Next::Alone;
        }
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0)
            return atLockedFolder(lock);
        const int lockError = errno;
        ::close(lock);
        if (lockError != EWOULDBLOCK) {
            m_why = QStringLiteral("%1 cannot be locked: %2").arg(place.lockPath, errorText(lockError));
            return Next::Alone;
        }
        // Another launch is the one: hand it the paths.
        m_connection = connectTo(m_result.folderFd, place.folder, &foreign);
        if (foreign) {
            m_why = QStringLiteral("%1 belongs to another user").arg(place.socketPath);
            return Next::Fail;
        }
        if (m_connection >= 0)
            return Next::HandOver;
        if (folderAtSocket(m_result.folderFd)) {
            m_why = folderProblem(place.socketPath);
            return Next::Fail;
        }
        return Next::Wait;
    }

    // This launch holds the lock: it is the one, unless a program of this user still listens
    // at the socket (its lock file was removed): it hands over rather than replace its socket.
    Next atLockedFolder(int lock)
    {
        const Place &place = m_result.place;
        bool foreign = false;
        bool busy = false;
        m_connection = connectTo(m_result.folderFd, place.folder, &foreign, &busy);
        if (m_connection >= 0 || busy) {
            ::close(lock);
            return m_connection >= 0 ? Next::HandOver : Next::Wait;
        }
        FileFacts bound;
        const int listening = listenAt(m_result.folderFd, place.folder, &m_why, &bound);
        if (listening < 0 && !folderAtSocket(m_result.folderFd) && m_result.abstractFd < 0) {
            ::close(lock);
            return Next::Alone;
        }
        // Unreachable at the folder while a folder stands at the socket's name, but the one all the same.
        m_result.lockFd = lock;
        m_result.listenFd = listening;
        if (listening >= 0) {
            m_result.socketFile = bound;
            m_why.clear();
        }
        return Next::Serve;
    }

    Next handOver()
    {
        switch (handOverOnce(m_result, std::exchange(m_connection, -1), m_paths, &m_version, m_word, m_silence)) {
        case HandOver::Judged:
            return Next::Judged;
        case HandOver::AskAgain:
            return Next::Again;
        case HandOver::Quitting:
            // It spoke: the word holds afresh while it goes.
            m_word = QDeadlineTimer(m_silence);
            break;
        case HandOver::Unanswered:
            break;
        }
        // It is quitting, or ended before it answered: once it has gone, this launch may be the one.
        if (++m_exchanges >= MaxExchanges) {
            m_why = QStringLiteral("the running program keeps ending without an answer");
            return Next::Fail;
        }
        m_deadline = QDeadlineTimer(m_patience);
        return Next::Wait;
    }

    // The one, listening wherever it could; at a second name of its own while the name is
    // another's, so that launches find it whatever becomes of the folder.
    Claim serve()
    {
        m_result.role = Claim::Role::Server;
        m_result.problem = m_why;
        if (m_result.abstractFd < 0 && !m_result.place.abstractName.isEmpty())
            m_result.secondFd = listenAtSecondName(m_result.place.abstractName);
        return std::move(m_result);
    }

    Claim end(Claim::Role role, const QString &problem)
    {
        m_result.role = role;
        m_result.problem = problem;
        m_result.closeAll();
        return std::move(m_result);
    }

    const QStringList m_paths;
    const int m_silence;
    const int m_patience;
    // The launch's word: nothing heard this long from its start, whatever it meets, and it says so.
    QDeadlineTimer m_word;
    QDeadlineTimer m_deadline;
    Claim m_result;
    QString m_placeProblem; // why the folder cannot be used
    QString m_nameProblem; // why the name is no name
    QString m_why; // what the last step met
    int m_connection = -1;
    quint8 m_version = ProtocolVersion;
    int m_refusals = 0;
    int m_exchanges = 0;
    std::optional<QDeadlineTimer> m_unsure;
};

} // namespace

Claim claim(const Place &place, const QStringList &absolutePaths, int patienceMilliseconds, int silenceMilliseconds)
{
    return Launch(place, absolutePaths, patienceMilliseconds, silenceMilliseconds).run();
}

} // namespace platform::single
