#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

namespace platform::single {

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

// The user id a peer must have: this process's (tests may name another).
uid_t ownUid();
void setOwnUidForTesting(std::optional<uid_t> uid);

} // namespace platform::single
