#include "platform/core/Instance.h"

#include "platform/core/FileFacts.h"
#include "platform/core/HexName.h"
#include "platform/core/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <ctime>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::instance {

namespace {

QMutex s_mutex;
QString s_folder;
QString s_id;
int s_lockFd = -1;

QString folderLocked()
{
    if (!s_folder.isEmpty())
        return s_folder;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Instances");
}

QByteArray lockPath(const QString &folderPath, const QString &id)
{
    return QFile::encodeName(folderPath + QLatin1Char('/') + id);
}

// Ids come from file names too (markers, autosaves, temporaries): only ours name a lock file.
bool isWellFormedId(const QString &id)
{
    return isHexName(id, IdDigits);
}

// A lock file of ours; -1 otherwise.
int openLockFile(const QByteArray &path, struct stat *opened)
{
    return openRegularEntry(AT_FDCWD, path.constData(), O_RDONLY, EntryOwner::Self, opened);
}

// Holds the lock until the process ends; at a normal exit the file goes too.
struct Registration {
    ~Registration()
    {
        // A forked child that exits leaves its parent's registration alone.
        if (s_lockFd >= 0 && ::getpid() == owner) {
            ::unlink(path.constData());
            ::close(s_lockFd);
        }
    }
    QByteArray path;
    pid_t owner = 0;
};

void registerLocked()
{
    static Registration registration;
    s_id = QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), int(IdDigits), 16, QLatin1Char('0'));
    const QString dir = folderLocked();
    // Without a data folder the id still names our temporaries; they count as of unknown owner.
    if (!QDir().mkpath(dir))
        return;
    // A file made here, never one that was there (nor what a link there leads to): a random
    // id taken already is no chance, and the run goes on without a lock file.
    const QByteArray path = lockPath(dir, s_id);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    s_lockFd = fd;
    registration.path = path;
    registration.owner = ::getpid();
}

} // namespace

QString currentId()
{
    QMutexLocker locker(&s_mutex);
    if (s_id.isEmpty())
        registerLocked();
    return s_id;
}

State stateOf(const QString &id)
{
    QString dir;
    {
        QMutexLocker locker(&s_mutex);
        if (id == s_id)
            return State::Alive;
        dir = folderLocked();
    }
    if (!isWellFormedId(id))
        return State::Unknown;
    struct stat opened = {};
    const int fd = openLockFile(lockPath(dir, id), &opened);
    if (fd < 0)
        return State::Unknown;
    State state = State::Alive;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        state = State::Gone;
        ::flock(fd, LOCK_UN);
    } else if (errno != EWOULDBLOCK) {
        state = State::Unknown;
    }
    ::close(fd);
    return state;
}

int removeGoneLocks(qint64 maxAgeSeconds)
{
    QString dir;
    QString self;
    {
        QMutexLocker locker(&s_mutex);
        dir = folderLocked();
        self = s_id;
    }
    const time_t oldest = ::time(nullptr) - time_t(maxAgeSeconds);
    int removed = 0;
    const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString &name : names) {
        if (name == self || !isWellFormedId(name))
            continue;
        const QByteArray path = lockPath(dir, name);
        struct stat opened = {};
        const int fd = openLockFile(path, &opened);
        if (fd < 0)
            continue;
        if (opened.st_mtime < oldest && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Its owner is gone (nobody holds the lock); removed only while the name is still this file.
            struct stat named = {};
            if (::lstat(path.constData(), &named) == 0 && FileFacts::of(named).isSameObject(FileFacts::of(opened))
                && ::unlink(path.constData()) == 0)
                ++removed;
            ::flock(fd, LOCK_UN);
        }
        ::close(fd);
    }
    return removed;
}

QString folder()
{
    QMutexLocker locker(&s_mutex);
    return folderLocked();
}

void setFolder(const QString &path)
{
    QMutexLocker locker(&s_mutex);
    s_folder = path;
}

} // namespace platform::instance
