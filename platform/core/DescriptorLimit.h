#pragma once

#include <sys/resource.h>

// Each open document on the home's file system holds a descriptor for its life: the usual
// soft limit of 1,024 would end what a user may open at about a thousand documents.
namespace platform {

// At start: raises the soft limit on open files to the hard one. Programs started from then
// on (a browser, a helper) get the soft limit the process started with: it is given back in
// the child of every fork, before anything is run there.
void raiseDescriptorLimit();

// The soft limit the process started with, which the programs it starts get.
rlim_t startingDescriptorLimit();

// For a child made some other way than fork (which runs no fork handlers): gives the child
// the starting soft limit before it runs a program. Async-signal-safe.
void restoreStartingDescriptorLimit();

} // namespace platform
