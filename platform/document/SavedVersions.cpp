#include "platform/document/SavedVersions.h"

#include "platform/core/AtomicFile.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/StateFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace platform::versions {

namespace {

QString s_folder;

const QString OriginName = QStringLiteral("origin");
const QString AutosaveMarkName = QStringLiteral("autosaved");
constexpr qint64 MarkBytes = 256;
constexpr qint64 OriginBytes = 64 * 1024;
constexpr double ReferenceDateOffset = 978307200.0; // 2001-01-01 in Unix seconds

QString canonical(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QFileInfo(path).absoluteFilePath() : resolved;
}

qint64 nowMs()
{
    return qint64((Clock::current().now() + ReferenceDateOffset) * 1000.0);
}

// What tells one state of a file from another without reading it.
QByteArray stamp(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return QByteArray::number(qint64(info.st_ino)) + ' ' + QByteArray::number(qint64(info.st_size)) + ' '
           + QByteArray::number(qint64(info.st_mtim.tv_sec)) + ' ' + QByteArray::number(qint64(info.st_mtim.tv_nsec));
}

struct VersionName {
    qint64 saved = 0;
    std::optional<qint64> kept;
};

// "v<saved>-<kept>.ext", or the older "v<saved>.ext".
std::optional<VersionName> parseVersionName(const QString &name)
{
    if (!name.startsWith(QLatin1Char('v')))
        return std::nullopt;
    const QString stem = name.mid(1).section(QLatin1Char('.'), 0, 0);
    const QStringList parts = stem.split(QLatin1Char('-'));
    if (parts.size() > 2)
        return std::nullopt;
    VersionName result;
    bool ok = false;
    result.saved = parts[0].toLongLong(&ok);
    if (!ok || result.saved < 0)
        return std::nullopt;
    if (parts.size() == 2) {
        const qint64 kept = parts[1].toLongLong(&ok);
        if (!ok || kept < 0)
            return std::nullopt;
        result.kept = kept;
    }
    return result;
}

QString extensionOf(const QString &name)
{
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

bool isRegular(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isRealFolder(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Removes a regular file Lovo made; a link or anything else of that name stays.
void removeOwn(const QString &path)
{
    if (isRegular(path))
        ::unlink(QFile::encodeName(path).constData());
}

struct Entry {
    QString path;
    VersionName name;
};

// The versions in a folder of kept saves: regular files named as versions, newest save first.
QList<Entry> versionEntries(const QString &dir)
{
    QList<Entry> found;
    if (!isRealFolder(dir))
        return found;
    const QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const auto parsed = parseVersionName(name);
        const QString path = dir + QLatin1Char('/') + name;
        if (parsed && isRegular(path))
            found.append({path, *parsed});
    }
    std::sort(found.begin(), found.end(), [](const Entry &a, const Entry &b) { return a.name.saved > b.name.saved; });
    return found;
}

void dropBeyond(const QString &dir, int kept)
{
    const QList<Entry> found = versionEntries(dir);
    for (qsizetype i = kept; i < found.size(); ++i)
        removeOwn(found.at(i).path);
}

// The folder for the file's versions, made when missing; never a link to somewhere else.
bool makeFolder(const QString &dir)
{
    return QDir().mkpath(dir) && isRealFolder(dir);
}

QByteArray markIn(const QString &dir)
{
    const statefile::Read mark = statefile::read(dir + QLatin1Char('/') + AutosaveMarkName, MarkBytes);
    return mark.outcome == statefile::Read::Ok ? mark.data : QByteArray();
}

QString originIn(const QString &dir)
{
    const statefile::Read origin = statefile::read(dir + QLatin1Char('/') + OriginName, OriginBytes);
    return origin.outcome == statefile::Read::Ok ? QString::fromUtf8(origin.data) : QString();
}

// A file renamed in its folder keeps its inode, size and time: the mark finds it.
QString renamedFileWithStamp(const QString &origin, const QByteArray &mark)
{
    if (origin.isEmpty() || mark.isEmpty() || !QFileInfo(origin).isAbsolute())
        return {};
    const QDir folder = QFileInfo(origin).absoluteDir();
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString candidate = folder.filePath(name);
        if (stamp(candidate) == mark)
            return candidate;
    }
    return {};
}

void pruneFolder(const QString &dir, qint64 now, qint64 oldest, int depth);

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

QString folderForFile(const QString &path)
{
    const QByteArray hash = QCryptographicHash::hash(canonical(path).toUtf8(), QCryptographicHash::Sha256).toHex();
    return folder() + QLatin1Char('/') + QString::fromLatin1(hash.left(32));
}

QList<Version> versionsOfFile(const QString &path)
{
    QList<Version> result;
    for (const Entry &entry : versionEntries(folderForFile(path)))
        result.append({entry.path, QDateTime::fromMSecsSinceEpoch(entry.name.saved, Qt::UTC),
                       entry.name.kept ? QDateTime::fromMSecsSinceEpoch(*entry.name.kept, Qt::UTC) : QDateTime()});
    return result;
}

bool keep(const QString &path, Error *error)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return true; // nothing on disk to keep
    const QString dir = folderForFile(path);
    if (!makeFolder(dir)) {
        if (error)
            *error = fileWriteError(EACCES, dir);
        return false;
    }
    writeOwnFileAtomically(dir + QLatin1Char('/') + OriginName, canonical(path).toUtf8(), nullptr);
    qint64 ms = info.lastModified().toMSecsSinceEpoch();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // Two saves in one millisecond still make two versions.
    QSet<qint64> taken;
    for (const Entry &entry : versionEntries(dir))
        taken.insert(entry.name.saved);
    while (taken.contains(ms))
        ++ms;
    const QString target = dir + QStringLiteral("/v%1-%2%3").arg(ms).arg(std::max<qint64>(0, nowMs())).arg(suffix);
    const QByteArray from = QFile::encodeName(path), to = QFile::encodeName(target);
    if (::link(from.constData(), to.constData()) != 0) {
        QByteArray data;
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            if (error)
                *error = fileWriteError(EACCES, path);
            return false;
        }
        data = in.readAll();
        if (in.error() != QFileDevice::NoError || !writeOwnFileAtomically(target, data, error))
            return false;
        QFile(target).setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
    }
    dropBeyond(dir, MaximumKept);
    return true;
}

void noteAutosaved(const QString &path)
{
    const QString dir = folderForFile(path);
    if (makeFolder(dir)) {
        writeOwnFileAtomically(dir + QLatin1Char('/') + AutosaveMarkName, stamp(path), nullptr);
        // The mark may outlive the versions: it names its file for a later launch.
        if (!isRegular(dir + QLatin1Char('/') + OriginName))
            writeOwnFileAtomically(dir + QLatin1Char('/') + OriginName, canonical(path).toUtf8(), nullptr);
    }
}

void noteSaved(const QString &path)
{
    removeOwn(folderForFile(path) + QLatin1Char('/') + AutosaveMarkName);
}

bool holdsAutosave(const QString &path)
{
    const QByteArray mark = markIn(folderForFile(path));
    if (mark.isEmpty())
        return false;
    const QByteArray now = stamp(path);
    return !now.isEmpty() && mark == now;
}

bool keepBeforeAutosave(const QString &path, Error *error)
{
    if (holdsAutosave(path))
        return true;
    return keep(path, error);
}

void followRename(const QString &oldPath, const QString &newPath)
{
    const QString from = folderForFile(oldPath);
    const QString to = folderForFile(newPath);
    if (from == to || !isRealFolder(from))
        return;
    const QByteArray fromName = QFile::encodeName(from), toName = QFile::encodeName(to);
    struct stat existing = {};
    if (::lstat(toName.constData(), &existing) != 0) {
        QDir().mkpath(QFileInfo(to).absolutePath());
        if (std::rename(fromName.constData(), toName.constData()) != 0)
            return;
    } else {
        if (!S_ISDIR(existing.st_mode))
            return;
        // The new name had kept saves of its own (an earlier file of that name): both stay.
        QSet<qint64> taken;
        for (const Entry &entry : versionEntries(to))
            taken.insert(entry.name.saved);
        for (const Entry &entry : versionEntries(from)) {
            qint64 saved = entry.name.saved;
            while (taken.contains(saved))
                ++saved;
            taken.insert(saved);
            const QString name = entry.name.kept ? QStringLiteral("v%1-%2").arg(saved).arg(*entry.name.kept)
                                                 : QStringLiteral("v%1").arg(saved);
            const QString target = to + QLatin1Char('/') + name + extensionOf(QFileInfo(entry.path).fileName());
            std::rename(QFile::encodeName(entry.path).constData(), QFile::encodeName(target).constData());
        }
        const QString mark = from + QLatin1Char('/') + AutosaveMarkName;
        if (isRegular(mark))
            std::rename(QFile::encodeName(mark).constData(), QFile::encodeName(to + QLatin1Char('/') + AutosaveMarkName).constData());
        removeOwn(from + QLatin1Char('/') + OriginName);
        ::rmdir(fromName.constData());
    }
    writeOwnFileAtomically(to + QLatin1Char('/') + OriginName, canonical(newPath).toUtf8(), nullptr);
    log(QStringLiteral("The kept saves of %1 follow it to %2.").arg(oldPath, newPath));
}

namespace {

void pruneFolder(const QString &dir, qint64 now, qint64 oldest, int depth)
{
    const QByteArray mark = markIn(dir);
    const QString origin = originIn(dir);
    bool autosaved = !mark.isEmpty() && !origin.isEmpty() && stamp(origin) == mark;
    if (!autosaved && !mark.isEmpty() && depth == 0 && !QFileInfo::exists(origin)) {
        // Renamed while it held unsaved edits: its versions go where it is now.
        const QString renamed = renamedFileWithStamp(origin, mark);
        if (!renamed.isEmpty()) {
            followRename(origin, renamed);
            const QString moved = folderForFile(renamed);
            if (moved != dir && isRealFolder(moved))
                pruneFolder(moved, now, oldest, depth + 1);
            return;
        }
    }
    QList<Entry> versions = versionEntries(dir);
    // Saves kept before the time kept was recorded: kept as of now.
    for (Entry &entry : versions) {
        if (entry.name.kept)
            continue;
        const QString name = QFileInfo(entry.path).fileName();
        const QString adopted = dir + QStringLiteral("/v%1-%2").arg(entry.name.saved).arg(now) + extensionOf(name);
        if (!QFileInfo::exists(adopted)
            && std::rename(QFile::encodeName(entry.path).constData(), QFile::encodeName(adopted).constData()) == 0)
            entry.path = adopted;
        entry.name.kept = now;
    }
    const qint64 newest = versions.isEmpty() ? -1 : versions.first().name.saved;
    qsizetype left = 0;
    for (const Entry &entry : versions) {
        // The newest kept save of a file holding an autosave is the user's last save: it stays.
        if (*entry.name.kept < oldest && !(autosaved && entry.name.saved == newest))
            removeOwn(entry.path);
        else
            ++left;
    }
    if (left > 0) {
        dropBeyond(dir, MaximumKept);
        return;
    }
    if (autosaved)
        return; // the mark stays while the file holds unsaved edits
    removeOwn(dir + QLatin1Char('/') + AutosaveMarkName);
    removeOwn(dir + QLatin1Char('/') + OriginName);
    // Only when empty: what Lovo did not make stays, and so does its folder.
    ::rmdir(QFile::encodeName(dir).constData());
}

bool isFolderName(const QString &name)
{
    if (name.size() != 32)
        return false;
    for (const QChar c : name)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

} // namespace

void prune(const QDateTime &now, int maxAgeDays)
{
    const qint64 nowMsValue = now.toMSecsSinceEpoch();
    const qint64 oldest = now.addDays(-maxAgeDays).toMSecsSinceEpoch();
    const QString root = folder();
    // Listed names only: a link in the folder is never followed, and never removed.
    for (const QString &name : QDir(root).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString sub = root + QLatin1Char('/') + name;
        if (!isFolderName(name) || !isRealFolder(sub))
            continue;
        pruneFolder(sub, nowMsValue, oldest, 0);
    }
}

} // namespace platform::versions
