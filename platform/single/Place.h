#pragma once

#include "platform/core/FileFacts.h"
#include "platform/single/Names.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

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
    // The user's own cache folder of this machine, when the one named (hostAsked) is another:
    // launches that find neither a folder nor the name meet there.
    QString furtherAsked;
    bool isUsable() const { return problem.isEmpty(); }
};

// The runtime folder when it is safe: an absolute path to a folder (not a link) of this
// user that no one else can write to. Otherwise the system's runtime folder of the user
// when it is this user's own, not a link and closed to everyone else. Otherwise hostFolder,
// a folder of the user's own named after this machine, so that a home shared over the
// network gives each machine its own lock: reached one name at a time from the home (from
// the root when it is not in the home) without following a link, each folder missing made
// mode 0700, and refused unless no other user may change any folder on the way and it is
// this user's own, closed to everyone else. A path too long for a socket address is reached
// through the folder's descriptor. The abstract name holds the user's id and a digest of
// the runtime folder named (else of hostFolder), so that launches with the same folders
// meet and others do not. furtherFolder: see Place::furtherAsked.
Place placeFor(const QString &runtimeFolder, const QString &userRuntimeFolder, const QString &hostFolder,
               const QString &furtherFolder = {});
// From XDG_RUNTIME_DIR, /run/user/UID and the user's cache folder (HOST the host's name:
// $XDG_CACHE_HOME/Lovo/runtime-HOST, further ~/.cache/Lovo/runtime-HOST).
Place defaultPlace();
// The further folder's place, found as placeFor finds it, with place's name.
Place furtherPlace(const Place &place);

// The names in the place's folder, and what claims and the server do there: every entry is
// reached through the folder's descriptor, never followed.
inline constexpr char SocketName[] = "org.lovo.Lovo.socket";
inline constexpr char LockName[] = "org.lovo.Lovo.lock";

QString errorText(int error);
// The folder, opened once: everything done in it goes through this descriptor, so the
// folder checked is the folder used.
int openFolder(const QString &folder, QString *why);
// A folder at the socket's name, which is not removed: someone made it.
bool folderAtSocket(int folderFd);
QString folderProblem(const QString &socketPath);
// Whether the socket's name still names the socket file bound.
bool namesSocket(int folderFd, const FileFacts &bound);
// The lock file, made when missing; -1 (why says so) when it cannot be opened or is not
// a file of this user. Never followed, never blocking.
int openLock(int folderFd, const QString &lockPath, QString *why);
// Listens in the folder, replacing by name whatever a program that ended left there (not
// a folder). bound: the socket file made.
int listenAt(int folderFd, const QString &folder, QString *why, FileFacts *bound);
// A connection to the socket in the folder when one of this user listens there; -1
// otherwise (busy: one listens there, its queue full). Only a socket is connected to,
// never what a link names.
int connectTo(int folderFd, const QString &folder, bool *foreign, bool *busy = nullptr);

} // namespace platform::single
