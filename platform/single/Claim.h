#pragma once

#include "platform/single/Place.h"
#include "platform/single/Protocol.h"

#include <QStringList>

#include <sys/types.h>

namespace platform::single {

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
    QString problem; // Alone, Failed; Server: why later launches cannot meet it at the folder
    // Any role: why this launch met where it did (said on standard error each time): another
    // user holds the name and the folder named was refused, so a further folder was used.
    QString notice;
    Silence silence = Silence::None; // Failed
    pid_t process = 0; // HandedOff, Failed: the running program's process, when known
    // Failed: the process reached is a Lovo (it spoke as one, or runs this program); otherwise
    // it may be anything that holds the place where launches meet.
    bool isLovo = false;
    // Failed: the request went whole to the running program, which takes it once it goes on.
    bool requestSent = false;
    int lockFd = -1; // Server; -1 while something else stands at the lock's name
    int listenFd = -1; // Server; -1 while a folder stands at the socket's name (problem says so)
    int abstractFd = -1; // Server: listening at the abstract name, when it could be had
    // Server: listening at a second name of its own, while the name is another's.
    int secondFd = -1;
    int folderFd = -1; // Server: the folder of the socket and the lock
    // Server: the socket file bound, told from whatever may take its name later.
    FileFacts socketFile;

    // Server: whether later launches can reach it (at the abstract name or the socket).
    bool isReachable() const { return listenFd >= 0 || abstractFd >= 0 || secondFd >= 0; }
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
// that binds the abstract name is the one unless a program of this user listens at a second
// name (one that started while another user held the name) or holds the lock (one in another
// network namespace, or of an older version); one that finds the name held hands over to
// the program of this user that holds it. A name held by another user counts as no name:
// the one listening at a second name, else the folder's socket and lock decide at once, as
// when the name cannot be bound; without a folder, a further folder of the user's (see
// Place::furtherAsked) before the launch runs on its own. A holder whose owner cannot be
// learned and takes no connection is left after a second. A launch that takes the lock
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

} // namespace platform::single
