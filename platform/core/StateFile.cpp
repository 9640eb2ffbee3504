/*
 * Reads the program's small state files and sorts each failure into Missing, Damaged or
 * Unreadable, with a sentence saying what is wrong. read() and check() reach a verdict the same
 * way: they try the file, and only when that fails does classify() look at the name again to say
 * why. A Damaged file is renamed aside under a ".damaged" name. An Unreadable one is left where it
 * is. When neither can be done safely and a caller names what would go unwritten, the path is
 * held. The held paths live in a set guarded by a mutex and shared across threads, and isHeld
 * consults it before a writer replaces a file.
 */
#include "platform/core/StateFile.h"

#include "platform/core/LaunchNotes.h"
#include "platform/core/Log.h"
#include "platform/core/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QSet>

#include <atomic>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::statefile {

namespace {

// Follows links on purpose (stat, not lstat), so the sentence describes what a link leads to. The
// checks are ordered so that a regular file is blamed only for its size. For example, a 5 MiB file
// against a 1048576-byte bound gives "is larger than 1 MiB".
QString kindOf(const QString &path, qint64 maxBytes)
{
    struct stat info = {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &info) != 0)
        return errno == ELOOP ? QStringLiteral("is a link that leads back to itself")
                              : QStringLiteral("cannot be opened");
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("is a pipe, not a file");
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("is a folder, not a file");
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return QStringLiteral("is a device, not a file");
    if (S_ISSOCK(info.st_mode))
        return QStringLiteral("is a socket, not a file");
    if (S_ISREG(info.st_mode) && qint64(info.st_size) > maxBytes)
        return QStringLiteral("is larger than %1").arg(QLocale::c().formattedDataSize(maxBytes, 0, QLocale::DataSizeIecFormat));
    return QStringLiteral("is not a regular file");
}

} // namespace

static Read classify(const QString &path, qint64 maxBytes, const Error &error);
static void setAsideAndSay(const QString &path, const Read &result);

Read read(const QString &path, qint64 maxBytes)
{
    Read result;
    Error error;
    // The memory check of documents does not apply: the bound is small.
    if (readRegularFile(path, &result.data, &error, {{}, 1, maxBytes})) {
        result.outcome = Read::Ok;
        return result;
    }
    return classify(path, maxBytes, error);
}

Read check(const QString &path, qint64 maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open of a pipe or device from waiting. The verdict then comes from
    // fstat on what was actually opened, not from the name.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Starts as an unknown failure. Only a refused open (EACCES or EPERM) turns it into a
    // permission error, which classify reports as Unreadable.
    Error error{CocoaErrorDomain, FileReadUnknownError, {}};
    if (fd >= 0) {
        struct stat info = {};
        const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
        ::close(fd);
        if (regular && qint64(info.st_size) <= maxBytes)
            return {Read::Ok, {}, {}};
    } else if (errno == EACCES || errno == EPERM) {
        error.code = FileReadNoPermissionError;
    }
    return classify(path, maxBytes, error);
}


// Runs only after a failed read or check. Order matters here: nothing at the name (the entry
// itself, not its target) means Missing, then a link to nothing also means Missing, then a
// permission error means Unreadable even before the target's type is judged.
static Read classify(const QString &path, qint64 maxBytes, const Error &error)
{
    Read result;
    const EntryType own = entryType(path);
    if (own == EntryType::Absent || own == EntryType::Unseen) {
        result.outcome = Read::Missing;
        return result;
    }
    const QByteArray name = QFile::encodeName(path);
    struct stat target = {};
    const bool resolves = ::stat(name.constData(), &target) == 0;
    if (!resolves && errno == ENOENT) {
        result.outcome = Read::Missing; // a link to nothing: nothing to read, nothing to set aside
        return result;
    }
    if (error.code == FileReadNoPermissionError) {
        result.outcome = Read::Unreadable;
        result.problem = QStringLiteral("cannot be read (no permission)");
        return result;
    }
    // A regular file within the bound that still failed failed for some other reason, such as an
    // input error. Its bytes may be valid, so it is Unreadable rather than Damaged.
    if (resolves && S_ISREG(target.st_mode) && qint64(target.st_size) <= maxBytes) {
        result.outcome = Read::Unreadable;
        result.problem = QStringLiteral("cannot be read");
        return result;
    }
    result.outcome = Read::Damaged;
    result.problem = kindOf(path, maxBytes);
    return result;
}

QString setAside(const QString &path)
{
    const QByteArray from = QFile::encodeName(path);
    // Tries "x.damaged", then "x.damaged-2" up to "x.damaged-100". Any existing entry, even a
    // dangling link, counts as taken.
    for (int n = 1; n <= 100; ++n) {
        const QString candidate = path + (n == 1 ? QStringLiteral(".damaged") : QStringLiteral(".damaged-%1").arg(n));
        const EntryType taken = entryType(candidate);
        if (taken != EntryType::Absent && taken != EntryType::Unseen)
            continue;
        const QByteArray to = QFile::encodeName(candidate);
        // rename() moves the name: a link stays a link, a huge file is not copied.
        if (std::rename(from.constData(), to.constData()) == 0)
            return candidate;
        // The first free name is the only rename attempt. If it fails, later names are not tried
        // and an empty string reports the failure.
        return QString();
    }
    return QString();
}

QString setAsideNote(const QString &path, const QString &problem, const QString &keptAs)
{
    // Only file names appear in the note. For example, "notes is a pipe, not a file; it was not
    // read and was renamed notes.damaged."
    const QString name = QFileInfo(path).fileName();
    if (keptAs.isEmpty())
        return QStringLiteral("%1 %2; it was not read.").arg(name, problem);
    return QStringLiteral("%1 %2; it was not read and was renamed %3.").arg(name, problem, QFileInfo(keptAs).fileName());
}

bool sayOrHold(const QString &path, const QString &note, const QString &kept, const QString &unwritten)
{
    // The file is held only when it was not kept and the caller named what goes unwritten.
    // Otherwise the note is logged with the full path and added to the launch alert.
    if (kept.isEmpty() && !unwritten.isEmpty()) {
        hold(path, note, unwritten);
        return true;
    }
    log(QStringLiteral("%1 (%2)").arg(note, path));
    launchnotes::add(note);
    return false;
}

bool setAsideOrHold(const QString &path, const Read &result, const QString &unwritten)
{
    if (result.outcome == Read::Unreadable) {
        // Bytes Lovo cannot read may be all the user has (a mode that keeps Lovo out, a file
        // of another user's): never replaced, and not renamed either.
        const QString note = setAsideNote(path, result.problem, QString());
        if (unwritten.isEmpty())
            return sayOrHold(path, note, QString(), QString());
        hold(path, note, unwritten, false);
        return true;
    }
    // Missing and Ok produce no note and are never held.
    if (result.outcome != Read::Damaged)
        return false;
    const QString kept = setAside(path);
    return sayOrHold(path, setAsideNote(path, result.problem, kept), kept, unwritten);
}

Read readOrSetAside(const QString &path, qint64 maxBytes, const QString &unwritten)
{
    Read result = read(path, maxBytes);
    // The held flag is dropped here, but the outcome is still returned to the caller, and
    // isHeld(path) answers whether the file was held.
    setAsideOrHold(path, result, unwritten);
    return result;
}

static QMutex s_heldMutex;
static QSet<QString> s_heldPaths;
// Counts the entries of s_heldPaths, so isHeld can answer false without taking the mutex in the
// common case where nothing is held.
static std::atomic<int> s_heldCount{0};

bool isHeld(const QString &path)
{
    // The acquire load pairs with the release in hold(), so a nonzero count means the matching
    // insert has been done.
    if (s_heldCount.load(std::memory_order_acquire) == 0 || path.isEmpty())
        return false;
    QMutexLocker locker(&s_heldMutex);
    return s_heldPaths.contains(QFileInfo(path).absoluteFilePath());
}

void hold(const QString &path, const QString &why, const QString &unwritten, bool triedAside)
{
    {
        QMutexLocker locker(&s_heldMutex);
        // The key is the absolute path, so relative and absolute spellings of one path match. A
        // second hold of the same key returns before any note, which is how the user is told only
        // once.
        const QString key = QFileInfo(path).absoluteFilePath();
        if (s_heldPaths.contains(key))
            return;
        s_heldPaths.insert(key);
        s_heldCount.fetch_add(1, std::memory_order_release);
    }
    const QString note =
        why + (triedAside ? QStringLiteral(" It could not be renamed aside, so it is left as it is and %1 will not be written.")
                          : QStringLiteral(" It is left as it is and %1 will not be written."))
                  .arg(unwritten);
    // Logging and the launch note happen outside the lock.
    log(QStringLiteral("%1 (%2)").arg(note, path));
    launchnotes::add(note);
}

} // namespace platform::statefile
