#pragma once

#include <QByteArray>

namespace platform::single {

// Tests: the kernel tells no owner, as one before 5.3 or without socket diagnostics.
void setOwnersUnknownForTesting(bool unknown);

// Binds the name and listens; -1 when it cannot (errno says why).
int listenAtName(const QByteArray &name);

// What a launch met at the abstract name.
enum class AtName {
    Bound, // this launch holds it, listening
    Reached, // a program of this user holds it: connected
    Busy, // this user's, not taking connections now (or no descriptor now): try again
    Refused, // this user's, not listening: a launch between binding and listening
    Unsure, // whose it is cannot be learned, or its holder is not listed: try again a short while
    Foreign, // another user's: it counts as no name, the folder decides
    Unusable, // it cannot be bound: the folder decides
};
// Binds the name and listens, or connects to whoever holds it. Its holder's owner is learned
// before any connection: another user's is never connected to. Where the owner cannot be
// learned, whom a connection reaches is known before anything is sent: only a process of
// this user is talked to.
AtName atAbstractName(const QByteArray &name, int *fd);

// A second name of the one program's, the name followed by a random part no one can take
// first: it keeps the program reachable while another user holds the name, whatever
// becomes of the folder. -1 when none can be had.
int listenAtSecondName(const QByteArray &name);
// A program of this user listening at a second name of name: Reached (connected), Busy (not
// taking connections now), or Unusable when none is there. Where the kernel does not tell the
// names' owners, the names listed are tried, each holder's user learned from the connection.
AtName atSecondName(const QByteArray &name, int *fd);

} // namespace platform::single
