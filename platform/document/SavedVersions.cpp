#include "platform/document/SavedVersions.h"

#include "platform/core/AtomicFile.h"
#include "platform/core/Clock.h"
#include "platform/core/FileFacts.h"
#include "platform/core/HexName.h"
#include "platform/core/Log.h"
#include "platform/core/RegularFile.h"
#include "platform/core/StateFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::versions {

namespace {

QString s_folder;
const KeepSeam *s_seam = nullptr;

const QString OriginName = QStringLiteral("origin");
const QString AutosaveMarkName = QStringLiteral("autosaved");
// Written before an autosave in place replaces the file: the file's stamp then. While it is
// there, a file found otherwise may hold an autosave whose mark a kill kept from being written.
const QString AutosavingName = QStringLiteral("autosaving");
// Beside the mark: what proves the file it names, "<stamp>\n<owner>\n<handle in hex>". A
// file of its own, so that the mark's text stays as older builds read it.
const QString AutosavedFileName = QStringLiteral("autosaved-file");
// The mark a launch looked for in vain: the file stays gone, no launch looks again.
const QString SearchedName = QStringLiteral("searched");
// Kept saves are "v..."; states a Restore replaced are "r..." (older builds list neither
// as a save: they only know "v").
constexpr QChar SaveKind = QLatin1Char('v');
constexpr QChar ReplacedKind = QLatin1Char('r');
// 9999-12-31 23:59:59.999 UTC: no version is named by a later time, so that finding a free
// name never runs past what a name can hold.
constexpr qint64 LatestTime = 253402300799999;
constexpr qint64 MarkBytes = 1024;
// A file's folder of kept saves is named by these first digits of its path's hash.
constexpr qsizetype FolderNameDigits = 32;
constexpr qint64 OriginBytes = 64 * 1024;
constexpr double ReferenceDateOffset = 978307200.0; // 2001-01-01 in Unix seconds

QString canonical(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QFileInfo(path).absoluteFilePath() : resolved;
}

qint64 clampedTime(qint64 ms)
{
    return std::clamp<qint64>(ms, 0, LatestTime);
}

qint64 nowMs()
{
    return clampedTime(qint64((Clock::current().now() + ReferenceDateOffset) * 1000.0));
}

// What tells one state of a file from another without reading it.
QByteArray stamp(const QString &path)
{
    const auto facts = FileFacts::at(path);
    return facts ? facts->stamp() : QByteArray();
}

struct VersionName {
    qint64 saved = 0;
    std::optional<qint64> kept;
};

// "v<saved>-<kept>.ext", or the older "v<saved>.ext"; "r<saved>-<kept>.ext" for the replaced kind.
std::optional<VersionName> parseVersionName(const QString &name, QChar kind = SaveKind)
{
    if (!name.startsWith(kind))
        return std::nullopt;
    const QString stem = name.mid(1).section(QLatin1Char('.'), 0, 0);
    const QStringList parts = stem.split(QLatin1Char('-'));
    if (parts.size() > 2)
        return std::nullopt;
    VersionName result;
    bool ok = false;
    result.saved = parts[0].toLongLong(&ok);
    if (!ok || result.saved < 0 || result.saved > LatestTime)
        return std::nullopt;
    if (parts.size() == 2) {
        const qint64 kept = parts[1].toLongLong(&ok);
        if (!ok || kept < 0 || kept > LatestTime)
            return std::nullopt;
        result.kept = kept;
    } else if (kind != SaveKind) {
        return std::nullopt;
    }
    return result;
}

QString extensionOf(const QString &name)
{
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

// Removes a regular file Lovo made; a link or anything else of that name stays, and so
// does everything in a folder reached through a link.
void removeOwn(const QString &path)
{
    if (entryType(QFileInfo(path).path()) == EntryType::Folder && entryType(path) == EntryType::Regular)
        ::unlink(QFile::encodeName(path).constData());
}

struct Entry {
    QString path;
    VersionName name;
    bool own = true; // the user's file, not another's
};

// Kept last first: a file's time says nothing of when it was kept (a file unpacked from a
// backup keeps its old time). Saves kept before that was recorded count as kept first.
bool keptLater(const Entry &a, const Entry &b)
{
    const qint64 keptA = a.name.kept.value_or(-1), keptB = b.name.kept.value_or(-1);
    return keptA != keptB ? keptA > keptB : a.name.saved > b.name.saved;
}

enum class Owners { User, Anyone };

// The versions of one kind in a folder of kept saves: regular files named so, kept last first.
// Another user's file (an earlier build kept a shared document's save as a link to it) holds
// whatever its owner writes there since: it is no save of the user's, and only looked at
// to be removed.
QList<Entry> versionEntries(const QString &dir, QChar kind = SaveKind, Owners owners = Owners::User)
{
    QList<Entry> found;
    if (entryType(dir) != EntryType::Folder)
        return found;
    const QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const auto parsed = parseVersionName(name, kind);
        const QString path = dir + QLatin1Char('/') + name;
        struct stat status = {};
        if (!parsed || entryType(path, &status) != EntryType::Regular)
            continue;
        const bool own = status.st_uid == ::geteuid();
        if (own || owners == Owners::Anyone)
            found.append({path, *parsed, own});
    }
    std::sort(found.begin(), found.end(), keptLater);
    return found;
}

void dropBeyond(const QString &dir, int kept, QChar kind = SaveKind)
{
    const QList<Entry> found = versionEntries(dir, kind);
    for (qsizetype i = kept; i < found.size(); ++i)
        removeOwn(found.at(i).path);
}

// The folder for the file's versions, made when missing. A link of its name is not
// Lovo's: the link is removed (never what it leads to) and a folder made in its place.
bool makeFolder(const QString &dir)
{
    if (entryType(dir) == EntryType::Link)
        ::unlink(QFile::encodeName(dir).constData());
    return QDir().mkpath(dir) && entryType(dir) == EntryType::Folder;
}

// What a folder reached through a link holds is not Lovo's and is never read as its own.
QByteArray markIn(const QString &dir, const QString &name = AutosaveMarkName)
{
    if (entryType(dir) != EntryType::Folder)
        return {};
    const statefile::Read mark = statefile::read(dir + QLatin1Char('/') + name, MarkBytes);
    return mark.outcome == statefile::Read::Ok ? mark.data : QByteArray();
}

// What the mark of an autosave begun holds: the file's stamp, or "-" for no file.
QByteArray stampBefore(const QString &path)
{
    const QByteArray now = stamp(path);
    return now.isEmpty() ? QByteArray("-") : now;
}

enum class Held { Save, Autosave, MaybeAutosave };

// What the file at path holds, by the marks in its folder of kept saves: an autosave when it
// is as the last autosave in place left it; maybe one when it changed since an autosave in
// place began that never noted its end (that autosave, or another program's write after it).
Held heldIn(const QString &dir, const QString &path)
{
    const auto now = FileFacts::at(path);
    if (!now)
        return Held::Save;
    if (now->isInMarkedState(markIn(dir)))
        return Held::Autosave;
    const QByteArray before = markIn(dir, AutosavingName);
    return !before.isEmpty() && !now->isInMarkedState(before) ? Held::MaybeAutosave : Held::Save;
}

QString originIn(const QString &dir)
{
    if (entryType(dir) != EntryType::Folder)
        return {};
    const statefile::Read origin = statefile::read(dir + QLatin1Char('/') + OriginName, OriginBytes);
    return origin.outcome == statefile::Read::Ok ? QString::fromUtf8(origin.data) : QString();
}

QByteArray searchedIn(const QString &dir)
{
    if (entryType(dir) != EntryType::Folder)
        return {};
    const statefile::Read searched = statefile::read(dir + QLatin1Char('/') + SearchedName, MarkBytes);
    return searched.outcome == statefile::Read::Ok ? searched.data : QByteArray();
}

// The nearest time to `wanted` that no name in `taken` holds: later first, then earlier.
std::optional<qint64> freeTime(const QSet<qint64> &taken, qint64 wanted)
{
    wanted = clampedTime(wanted);
    for (qint64 time = wanted; time <= LatestTime; ++time)
        if (!taken.contains(time))
            return time;
    for (qint64 time = wanted - 1; time >= 0; --time)
        if (!taken.contains(time))
            return time;
    return std::nullopt;
}

QString versionName(QChar kind, qint64 saved, std::optional<qint64> kept, const QString &extension)
{
    return kind + QString::number(saved) + (kept ? QLatin1Char('-') + QString::number(*kept) : QString()) + extension;
}

// Whether the version of that kind kept last holds the file as it is: the same file (a hard
// link), or a copy of the same bytes (an autosave that failed after copying it). An older
// version of the same bytes does not count: the state saved again is the save kept last,
// and the bound and a launch's clean-up rank versions by when they were kept.
bool isKeptAlready(const QString &dir, QChar kind, const QString &opened, const struct stat &file)
{
    const QList<Entry> entries = versionEntries(dir, kind);
    if (entries.isEmpty())
        return false;
    const QString &last = entries.first().path;
    if (const auto kept = FileFacts::at(last, FileFacts::Links::DontFollow); kept && kept->isSameObject(FileFacts::of(file)))
        return true;
    return FileFacts::holdSameBytes(last, opened);
}

// Writes the copy of a kept save carrying the save's time, as a link would (a file system
// that refuses to set it leaves the copy's own). Nothing of it is open to others: the
// file it copies may be another's, or one others may write.
bool writeCopy(const QString &target, const QString &opened, const struct stat &file, Error *error)
{
    QByteArray data;
    if (!readRegularFile(opened, &data, error) || !writeOwnFileAtomically(target, data, error))
        return false;
    const QByteArray name = QFile::encodeName(target);
    ::chmod(name.constData(), 0600);
    const struct timespec times[2] = {{0, UTIME_OMIT}, file.st_mtim};
    if (!(s_seam && s_seam->refusesTimes))
        ::utimensat(AT_FDCWD, name.constData(), times, AT_SYMLINK_NOFOLLOW);
    return true;
}

// Versions of that kind that are the file itself (hard links to it) become copies of
// their own, so that a write in place leaves them as they were kept.
bool detachLinkedVersions(const QString &dir, QChar kind, const QString &opened, const struct stat &file, Error *error)
{
    for (const Entry &entry : versionEntries(dir, kind)) {
        const auto kept = FileFacts::at(entry.path, FileFacts::Links::DontFollow);
        if (kept && kept->isSameObject(FileFacts::of(file)) && !writeCopy(entry.path, opened, file, error))
            return false;
    }
    return true;
}

// Only a file that is the user's and that no one else may write is kept as itself: any
// other can be written (or closed to the user) by someone else after it is kept, through a
// name of theirs.
bool mayKeepAsLink(const struct stat &file)
{
    return file.st_uid == ::geteuid() && (file.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The folder of one file's kept saves is the user's alone: its copies are reached by no
// one else's name.
bool makeOwnFolder(const QString &dir)
{
    if (!makeFolder(dir))
        return false;
    struct stat status = {};
    if (entryType(dir, &status) == EntryType::Folder && status.st_uid == ::geteuid() && (status.st_mode & 077) != 0)
        ::chmod(QFile::encodeName(dir).constData(), status.st_mode & 0700);
    return true;
}

// Keeps the file as it is now as a version of that kind, named by its time (a hard link on
// the same file system unless a copy is asked for or the file is not the user's alone, else
// a copy). A link is followed to the file it leads to: that file is the one the document
// writes, and a link to a link would keep nothing. What is kept, linked or copied, is the
// file looked at: it is held while it is kept, and it is the one isDocuments is asked about.
bool keepFile(const QString &path, QChar kind, Error *error, const IsDocumentsFile &isDocuments, bool copy = false)
{
    const QString real = canonical(path);
    if (s_seam && s_seam->beforeOpen)
        s_seam->beforeOpen(real);
    const int held = ::open(QFile::encodeName(real).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat file = {};
    if (held < 0 || ::fstat(held, &file) != 0 || !S_ISREG(file.st_mode)) {
        if (held >= 0)
            ::close(held);
        return true; // nothing on disk to keep
    }
    struct Closing {
        int fd;
        ~Closing() { ::close(fd); }
    } closing{held};
    if (isDocuments && !isDocuments(held)) {
        log(QStringLiteral("What is at %1 now is not proven the document's file: it is not kept as a version of it.").arg(real));
        return true;
    }
    const QString opened = QStringLiteral("/proc/self/fd/%1").arg(held);
    copy = copy || !mayKeepAsLink(file);
    const QFileInfo info(real);
    const QString dir = folderForFile(path);
    if (!makeOwnFolder(dir)) {
        if (error)
            *error = fileWriteError(EACCES, dir);
        return false;
    }
    writeOwnFileAtomically(dir + QLatin1Char('/') + OriginName, real.toUtf8(), nullptr);
    // A save kept once is not kept again (an autosave that failed after keeping it).
    if (copy && !detachLinkedVersions(dir, kind, opened, file, error))
        return false;
    if (isKeptAlready(dir, kind, opened, file))
        return true;
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // Two saves in one millisecond still make two versions.
    QSet<qint64> taken;
    for (const Entry &entry : versionEntries(dir, kind))
        taken.insert(entry.name.saved);
    const std::optional<qint64> saved = freeTime(taken, qint64(file.st_mtim.tv_sec) * 1000 + file.st_mtim.tv_nsec / 1000000);
    if (!saved) {
        if (error)
            *error = fileWriteError(ENOSPC, dir);
        return false;
    }
    const QString target = dir + QLatin1Char('/') + versionName(kind, *saved, nowMs(), suffix);
    const QByteArray from = QFile::encodeName(opened), to = QFile::encodeName(target);
    if (copy || (s_seam && s_seam->refusesLinks)
        || ::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) != 0) {
        if (!writeCopy(target, opened, file, error))
            return false;
    }
    dropBeyond(dir, MaximumKept, kind);
    return true;
}

} // namespace

QString folder()
{
    if (!s_folder.isEmpty())
        return s_folder;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Versions");
}

void setFolder(const QString &path)
{
    s_folder = path;
}

void setKeepSeam(const KeepSeam *seam)
{
    s_seam = seam;
}

QString folderForFile(const QString &path)
{
    const QByteArray hash = QCryptographicHash::hash(canonical(path).toUtf8(), QCryptographicHash::Sha256).toHex();
    return folder() + QLatin1Char('/') + QString::fromLatin1(hash.left(FolderNameDigits));
}

QList<Version> versionsOfFile(const QString &path)
{
    QList<Version> result;
    for (const Entry &entry : versionEntries(folderForFile(path)))
        result.append({entry.path, QDateTime::fromMSecsSinceEpoch(entry.name.saved, Qt::UTC),
                       entry.name.kept ? QDateTime::fromMSecsSinceEpoch(*entry.name.kept, Qt::UTC) : QDateTime()});
    return result;
}

bool keep(const QString &path, Error *error, const IsDocumentsFile &isDocuments)
{
    return keepFile(path, SaveKind, error, isDocuments);
}

QList<Version> listedVersionsOfFile(const QString &path)
{
    const QString dir = folderForFile(path);
    QList<Entry> entries = versionEntries(dir);
    entries += versionEntries(dir, ReplacedKind);
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name.saved > b.name.saved; });
    QList<Version> result;
    for (const Entry &entry : entries)
        result.append({entry.path, QDateTime::fromMSecsSinceEpoch(entry.name.saved, Qt::UTC),
                       entry.name.kept ? QDateTime::fromMSecsSinceEpoch(*entry.name.kept, Qt::UTC) : QDateTime()});
    return result;
}

bool keepFileBeforeRestore(const QString &path, Error *error, const IsDocumentsFile &isDocuments)
{
    // The user's own save is kept as a save (as the next autosave would keep it); an
    // autosave only as the state it is.
    // A copy: after Restore the file stays as it is until the next autosave replaces it,
    // and a write in place meanwhile must not change the state kept.
    return keepFile(path, holdsAutosave(path) ? ReplacedKind : SaveKind, error, isDocuments, true);
}

bool keepContentsBeforeRestore(const QString &path, const std::function<bool(const QString &, Error *)> &write,
                               Error *error)
{
    const QString dir = folderForFile(path);
    if (!makeFolder(dir)) {
        if (error)
            *error = fileWriteError(EACCES, dir);
        return false;
    }
    if (entryType(dir + QLatin1Char('/') + OriginName) != EntryType::Regular)
        writeOwnFileAtomically(dir + QLatin1Char('/') + OriginName, canonical(path).toUtf8(), nullptr);
    const QList<Entry> kept = versionEntries(dir, ReplacedKind);
    QSet<qint64> taken;
    for (const Entry &entry : kept)
        taken.insert(entry.name.saved);
    const qint64 now = nowMs();
    const QString suffix = QFileInfo(path).suffix().isEmpty() ? QString() : QLatin1Char('.') + QFileInfo(path).suffix();
    // Written straight where it is kept, under a name nothing has: never through a link, and
    // nothing of the document outside Lovo's folders whenever the process ends.
    QString target;
    for (;;) {
        const std::optional<qint64> saved = freeTime(taken, now);
        if (!saved) {
            if (error)
                *error = fileWriteError(ENOSPC, dir);
            return false;
        }
        target = dir + QLatin1Char('/') + versionName(ReplacedKind, *saved, now, suffix);
        const EntryType existing = entryType(target);
        if (existing == EntryType::Absent || existing == EntryType::Unseen)
            break;
        taken.insert(*saved);
    }
    if (!write(target, error)) {
        removeOwn(target);
        return false;
    }
    // The state kept last again (a Restore undone by another): once is enough. An older copy
    // of the same bytes does not count: the bound and a launch's clean-up rank states by
    // when they were kept, and this one is kept now.
    if (!kept.isEmpty() && FileFacts::holdSameBytes(kept.first().path, target)) {
        removeOwn(target);
        return true;
    }
    dropBeyond(dir, MaximumKept, ReplacedKind);
    return true;
}

void noteAutosaved(const QString &path)
{
    const QString dir = folderForFile(path);
    if (makeFolder(dir)) {
        // Only once the mark is there does the autosave begun go: a file then changed is
        // never taken for the user's save.
        if (writeOwnFileAtomically(dir + QLatin1Char('/') + AutosaveMarkName, stamp(path), nullptr))
            removeOwn(dir + QLatin1Char('/') + AutosavingName);
        // The mark may outlive the versions: it names its file for a later launch.
        if (entryType(dir + QLatin1Char('/') + OriginName) != EntryType::Regular)
            writeOwnFileAtomically(dir + QLatin1Char('/') + OriginName, canonical(path).toUtf8(), nullptr);
    }
}

void noteAutosavedFile(const QString &path, const FileFacts &facts, const QByteArray &handle)
{
    const QString dir = folderForFile(path);
    const QString proof = dir + QLatin1Char('/') + AutosavedFileName;
    const QByteArray mark = markIn(dir);
    if (mark.isEmpty() || !facts.isInMarkedState(mark) || handle.isEmpty()) {
        removeOwn(proof);
        return;
    }
    writeOwnFileAtomically(proof, mark + '\n' + QByteArray::number(qint64(facts.owner)) + '\n' + handle.toHex(), nullptr);
}

void noteAutosaveFailed(const QString &path)
{
    const QString dir = folderForFile(path);
    if (markIn(dir, AutosavingName) == stampBefore(path))
        removeOwn(dir + QLatin1Char('/') + AutosavingName);
}

void noteSaved(const QString &path)
{
    const QString dir = folderForFile(path);
    removeOwn(dir + QLatin1Char('/') + AutosaveMarkName);
    removeOwn(dir + QLatin1Char('/') + AutosavedFileName);
    removeOwn(dir + QLatin1Char('/') + AutosavingName);
}

bool holdsAutosave(const QString &path)
{
    return heldIn(folderForFile(path), path) != Held::Save;
}

namespace {

// Keeps what the file holds before a write replaces it: the user's save as a save, a file
// that may hold an autosave only as a replaced state (the user's save is the one kept
// before that autosave), an autosave not at all (the save it replaced was kept then).
bool keepWhatFileHolds(const QString &dir, const QString &path, Error *error, const IsDocumentsFile &isDocuments)
{
    switch (heldIn(dir, path)) {
    case Held::Autosave:
        return true;
    case Held::MaybeAutosave:
        return keepFile(path, ReplacedKind, error, isDocuments);
    case Held::Save:
        return keep(path, error, isDocuments);
    }
    return true;
}

} // namespace

bool keepBeforeSave(const QString &path, Error *error, const IsDocumentsFile &isDocuments)
{
    return keepWhatFileHolds(folderForFile(path), path, error, isDocuments);
}

bool keepBeforeAutosave(const QString &path, Error *error, const IsDocumentsFile &isDocuments)
{
    const QString dir = folderForFile(path);
    if (!keepWhatFileHolds(dir, path, error, isDocuments))
        return false;
    // Noted before the write: a kill between the write and noteAutosaved leaves this behind.
    if (!makeFolder(dir)) {
        if (error)
            *error = fileWriteError(EACCES, dir);
        return false;
    }
    return writeOwnFileAtomically(dir + QLatin1Char('/') + AutosavingName, stampBefore(path), error);
}

void followRename(const QString &oldPath, const QString &newPath)
{
    const QString from = folderForFile(oldPath);
    const QString to = folderForFile(newPath);
    if (from == to || entryType(from) != EntryType::Folder)
        return;
    const QByteArray fromName = QFile::encodeName(from), toName = QFile::encodeName(to);
    const EntryType existing = entryType(to);
    if (existing == EntryType::Absent || existing == EntryType::Unseen) {
        QDir().mkpath(QFileInfo(to).absolutePath());
        if (std::rename(fromName.constData(), toName.constData()) != 0)
            return;
    } else {
        if (existing != EntryType::Folder)
            return;
        // The new name had kept saves of its own (an earlier file of that name): both stay.
        for (const QChar kind : {SaveKind, ReplacedKind}) {
            QSet<qint64> taken;
            for (const Entry &entry : versionEntries(to, kind))
                taken.insert(entry.name.saved);
            for (const Entry &entry : versionEntries(from, kind)) {
                const std::optional<qint64> saved = freeTime(taken, entry.name.saved);
                if (!saved)
                    continue;
                taken.insert(*saved);
                const QString target =
                    to + QLatin1Char('/') + versionName(kind, *saved, entry.name.kept, extensionOf(QFileInfo(entry.path).fileName()));
                std::rename(QFile::encodeName(entry.path).constData(), QFile::encodeName(target).constData());
            }
        }
        for (const QString &name : {AutosaveMarkName, AutosavedFileName, AutosavingName}) {
            const QString mark = from + QLatin1Char('/') + name;
            if (entryType(mark) == EntryType::Regular)
                std::rename(QFile::encodeName(mark).constData(), QFile::encodeName(to + QLatin1Char('/') + name).constData());
        }
        removeOwn(from + QLatin1Char('/') + OriginName);
        removeOwn(from + QLatin1Char('/') + SearchedName);
        ::rmdir(fromName.constData());
    }
    removeOwn(to + QLatin1Char('/') + SearchedName);
    writeOwnFileAtomically(to + QLatin1Char('/') + OriginName, canonical(newPath).toUtf8(), nullptr);
    log(QStringLiteral("The kept saves of %1 follow it to %2.").arg(oldPath, newPath));
}

namespace {

void pruneFolder(const QString &dir, qint64 now, qint64 oldest)
{
    const QString origin = originIn(dir);
    const bool autosaved = !origin.isEmpty() && heldIn(dir, origin) != Held::Save;
    QList<Entry> versions = versionEntries(dir);
    // Saves kept before the time kept was recorded: kept as of now.
    for (Entry &entry : versions) {
        if (entry.name.kept)
            continue;
        const QString name = QFileInfo(entry.path).fileName();
        const QString adopted = dir + QLatin1Char('/') + versionName(SaveKind, entry.name.saved, now, extensionOf(name));
        if (!QFileInfo::exists(adopted)
            && std::rename(QFile::encodeName(entry.path).constData(), QFile::encodeName(adopted).constData()) == 0)
            entry.path = adopted;
        entry.name.kept = now;
    }
    std::sort(versions.begin(), versions.end(), keptLater);
    qsizetype left = 0;
    for (qsizetype i = 0; i < versions.size(); ++i) {
        const Entry &entry = versions.at(i);
        // The save kept last of a file holding an autosave is the user's last save: it stays.
        if (*entry.name.kept < oldest && !(autosaved && i == 0))
            removeOwn(entry.path);
        else
            ++left;
    }
    for (const Entry &entry : versionEntries(dir, ReplacedKind)) {
        if (*entry.name.kept < oldest)
            removeOwn(entry.path);
        else
            ++left;
    }
    // Another user's files, never listed, go when a save kept then would go.
    for (const QChar kind : {SaveKind, ReplacedKind})
        for (const Entry &entry : versionEntries(dir, kind, Owners::Anyone))
            if (!entry.own && entry.name.kept.value_or(entry.name.saved) < oldest)
                removeOwn(entry.path);
    if (left > 0) {
        dropBeyond(dir, MaximumKept);
        dropBeyond(dir, MaximumKept, ReplacedKind);
        return;
    }
    if (autosaved)
        return; // the mark stays while the file holds unsaved edits
    removeOwn(dir + QLatin1Char('/') + AutosaveMarkName);
    removeOwn(dir + QLatin1Char('/') + AutosavedFileName);
    removeOwn(dir + QLatin1Char('/') + AutosavingName);
    removeOwn(dir + QLatin1Char('/') + OriginName);
    removeOwn(dir + QLatin1Char('/') + SearchedName);
    // Only when empty: what Lovo did not make stays, and so does its folder.
    ::rmdir(QFile::encodeName(dir).constData());
}

// The folders of kept saves, by listed name only: a link there is never followed.
QStringList versionFolders()
{
    QStringList found;
    const QString root = folder();
    for (const QString &name : QDir(root).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString sub = root + QLatin1Char('/') + name;
        if (isHexName(name, FolderNameDigits) && entryType(sub) == EntryType::Folder)
            found << sub;
    }
    return found;
}

// What proves a marked file: the mark, and the owner and handle noted beside it.
struct Proof {
    QByteArray mark;
    uid_t owner = 0;
    QByteArray handle;
};

// The proof noted beside the mark in dir; nothing for a mark without one (an older build's),
// or one noted for another state of the file.
std::optional<Proof> proofIn(const QString &dir, const QByteArray &mark)
{
    const QByteArray noted = markIn(dir, AutosavedFileName);
    const QList<QByteArray> lines = noted.split('\n');
    if (lines.size() != 3 || lines.at(0) != mark)
        return std::nullopt;
    bool ok = false;
    const qlonglong owner = lines.at(1).toLongLong(&ok);
    const QByteArray handle = QByteArray::fromHex(lines.at(2));
    if (!ok || owner < 0 || owner > qlonglong(std::numeric_limits<uid_t>::max()) || handle.isEmpty())
        return std::nullopt;
    return Proof{mark, uid_t(owner), handle};
}

// A file that held an autosave and is gone from where it was.
struct Gone {
    QString versions; // its folder of kept saves
    QString origin;
    Proof proof;
};

// Whether the entry of the folder open as folderFd is, by its own name (never through a
// link), the file the proof names: its stamp, its owner and its whole handle.
bool provesItself(int folderFd, const char *name, const Proof &proof)
{
    const int fd = ::openat(folderFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const auto facts = FileFacts::ofDescriptor(fd);
    const bool proven = facts && facts->isRegular() && facts->isInMarkedState(proof.mark) && facts->owner == proof.owner
                        && FileFacts::handleOf(fd) == proof.handle;
    ::close(fd);
    return proven;
}

// Looks through one folder, at most MaximumRenameSearch entries, for the files the proofs
// name (a renamed file keeps its inode, size and time, owner and handle), found by the proofs'
// marks. Answers false when the folder could not be read.
bool findStamps(const QString &folder, const QList<Proof> &proofs, QHash<QByteArray, QString> *found, qint64 *examined)
{
    QSet<QByteArray> marks;
    for (const Proof &proof : proofs)
        marks.insert(proof.mark);
    DIR *listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing)
        return false;
    const int fd = ::dirfd(listing);
    qint64 looked = 0;
    while (const dirent *entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (++looked > MaximumRenameSearch || found->size() == proofs.size())
            break;
        ++*examined;
        if (entry->d_type == DT_DIR || entry->d_type == DT_LNK)
            continue;
        // A link found here is never followed: anyone who may write the folder can leave one.
        const auto facts = FileFacts::atEntry(fd, entry->d_name, FileFacts::Links::DontFollow);
        if (!facts || !facts->isRegular() || !marks.contains(facts->stamp()))
            continue;
        for (const Proof &proof : proofs) {
            if (found->contains(proof.mark) || !facts->isInMarkedState(proof.mark) || !provesItself(fd, entry->d_name, proof))
                continue;
            found->insert(proof.mark, folder + QLatin1Char('/') + QFile::decodeName(entry->d_name));
            break;
        }
    }
    ::closedir(listing);
    return true;
}

// Files renamed while they held unsaved edits: their versions go where they are now. Each
// folder is looked through once, within a bound, and a file not found there is not looked
// for again while its mark stays the same. A mark that names no proof follows nothing: the
// kept saves stay with the path.
qint64 followRenamedFiles()
{
    QHash<QString, QList<Gone>> byFolder;
    for (const QString &dir : versionFolders()) {
        const QByteArray mark = markIn(dir);
        if (mark.isEmpty() || searchedIn(dir) == mark)
            continue;
        const QString origin = originIn(dir);
        if (origin.isEmpty() || !QFileInfo(origin).isAbsolute() || QFileInfo::exists(origin))
            continue;
        const auto proof = proofIn(dir, mark);
        if (!proof) {
            writeOwnFileAtomically(dir + QLatin1Char('/') + SearchedName, mark, nullptr);
            continue;
        }
        byFolder[QFileInfo(origin).absolutePath()].append({dir, origin, *proof});
    }
    qint64 examined = 0;
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
        QList<Proof> proofs;
        for (const Gone &gone : it.value())
            proofs.append(gone.proof);
        QHash<QByteArray, QString> found;
        // A folder that cannot be read now (a drive not mounted) is looked through at a later launch.
        if (!findStamps(it.key(), proofs, &found, &examined))
            continue;
        for (const Gone &gone : it.value()) {
            if (const QString renamed = found.take(gone.proof.mark); !renamed.isEmpty())
                followRename(gone.origin, renamed);
            else
                writeOwnFileAtomically(gone.versions + QLatin1Char('/') + SearchedName, gone.proof.mark, nullptr);
        }
    }
    return examined;
}

} // namespace

qint64 prune(const QDateTime &now, int maxAgeDays)
{
    const qint64 nowMsValue = clampedTime(now.toMSecsSinceEpoch());
    const qint64 oldest = now.addDays(-maxAgeDays).toMSecsSinceEpoch();
    const qint64 examined = followRenamedFiles();
    for (const QString &dir : versionFolders())
        pruneFolder(dir, nowMsValue, oldest);
    return examined;
}

} // namespace platform::versions
