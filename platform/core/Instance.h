#pragma once

#include <QString>

namespace platform {

// Each running program that writes files registers itself as an instance: a file named by
// a random id under the data folder, on which it holds an exclusive lock for its lifetime.
// The kernel drops the lock when the process ends, however it ends, so a lock that can be
// taken marks an instance that is gone; a reused process id fools nothing.
namespace instance {

// An id's length: so many hex digits.
constexpr qsizetype IdDigits = 16;

// This process's id (IdDigits hex digits), registered at first use.
QString currentId();

enum class State { Alive, Gone, Unknown };
// Unknown: no such instance was registered here (another machine or user, or a wiped data folder).
State stateOf(const QString &id);

// Removes the lock files of instances that are gone and whose file was last changed more
// than maxAgeSeconds ago (by then their temporaries count as abandoned too). Only regular
// files named as ids are touched, never a link; answers how many went.
int removeGoneLocks(qint64 maxAgeSeconds = 24 * 60 * 60);

// The folder of the instance files: the application's data folder unless a test sets one.
QString folder();
void setFolder(const QString &path);

} // namespace instance
} // namespace platform
