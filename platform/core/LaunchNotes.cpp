/*
 * Keeps one mutex-guarded, process-wide list of distinct note lines; take hands back the whole
 * list and leaves it empty.
 */
#include "LaunchNotes.h"

#include <QMutex>
#include <QMutexLocker>

namespace platform::launchnotes {
namespace {
QMutex gLock;
QStringList &notes()
{
    static QStringList list;
    return list;
}
} // namespace

void add(const QString &line)
{
    QMutexLocker locker(&gLock);
    // A line already present is kept once.
    if (!notes().contains(line))
        notes().append(line);
}

QStringList take()
{
    QMutexLocker locker(&gLock);
    QStringList out;
    out.swap(notes());
    return out;
}

bool isEmpty()
{
    QMutexLocker locker(&gLock);
    return notes().isEmpty();
}

} // namespace platform::launchnotes
