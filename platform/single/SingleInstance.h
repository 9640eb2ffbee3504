#pragma once

// One program per user: the first launch binds a name of the user's in the abstract
// namespace, takes a lock and listens on a local socket in the user's runtime folder; a
// later launch finds the name (or, without it, the lock) held and hands its files over,
// then ends with the running program's answer.
// Where the socket lives (Place), what the two ends say (Protocol), a launch's claim
// (Claim) and the running program's side (Server).

#include "platform/single/Claim.h"
#include "platform/single/Place.h"
#include "platform/single/Protocol.h"
#include "platform/single/Server.h"
