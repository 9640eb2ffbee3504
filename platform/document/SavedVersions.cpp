#include "platform/document/SavedVersions.h"

#include "platform/core/AtomicFile.h"
#include "platform/core/Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace platform::versions {

namespace {

QString s_folder;

const QString OriginName = QStringLiteral("origin");
const QString AutosaveMarkName = QStringLiteral("autosaved");

QString canonical(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QFileInfo(path).absoluteFilePath() : resolved;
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

// A version's name: "v" and the save's time in milliseconds, then the file's extension.
std::optional<qint64> versionTime(const QString &name)
{
    if (!name.startsWith(QLatin1Char('v')))
        return std::nullopt;
    const QString digits = name.mid(1).section(QLatin1Char('.'), 0, 0);
    bool ok = false;
    const qint64 ms = digits.toLongLong(&ok);
    if (!ok || ms < 0)
        return std::nullopt;
    return ms;
}

void dropBeyond(const QString &dir, int kept)
{
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    QList<std::pair<qint64, QString>> found;
    for (const QFileInfo &entry : entries)
        if (const auto ms = versionTime(entry.fileName()))
            found.append({*ms, entry.filePath()});
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (qsizetype i = kept; i < found.size(); ++i)
        QFile::remove(found.at(i).second);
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

QString folderForFile(const QString &path)
{
    const QByteArray hash = QCryptographicHash::hash(canonical(path).toUtf8(), QCryptographicHash::Sha256).toHex();
    return folder() + QLatin1Char('/') + QString::fromLatin1(hash.left(32));
}

QList<Version> versionsOfFile(const QString &path)
{
    QList<Version> result;
    const QString dir = folderForFile(path);
    for (const QFileInfo &entry : QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
        if (const auto ms = versionTime(entry.fileName()))
            result.append({entry.filePath(), QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC)});
    std::sort(result.begin(), result.end(), [](const Version &a, const Version &b) { return a.date > b.date; });
    return result;
}

bool keep(const QString &path, Error *error)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return true; // nothing on disk to keep
    const QString dir = folderForFile(path);
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = fileWriteError(EACCES, dir);
        return false;
    }
    writeFileAtomically(dir + QLatin1Char('/') + OriginName, canonical(path).toUtf8(), nullptr);
    qint64 ms = info.lastModified().toMSecsSinceEpoch();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // Two saves in one millisecond still make two versions.
    QString target;
    for (;; ++ms) {
        target = dir + QStringLiteral("/v%1%2").arg(ms).arg(suffix);
        if (!QFileInfo::exists(target))
            break;
    }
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
        if (in.error() != QFileDevice::NoError || !writeFileAtomically(target, data, error))
            return false;
        QFile(target).setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
    }
    dropBeyond(dir, MaximumKept);
    return true;
}

void noteAutosaved(const QString &path)
{
    const QString dir = folderForFile(path);
    if (QDir().mkpath(dir))
        writeFileAtomically(dir + QLatin1Char('/') + AutosaveMarkName, stamp(path), nullptr);
}

void noteSaved(const QString &path)
{
    QFile::remove(folderForFile(path) + QLatin1Char('/') + AutosaveMarkName);
}

bool holdsAutosave(const QString &path)
{
    QFile mark(folderForFile(path) + QLatin1Char('/') + AutosaveMarkName);
    if (!mark.open(QIODevice::ReadOnly))
        return false;
    const QByteArray now = stamp(path);
    return !now.isEmpty() && mark.read(256) == now;
}

bool keepBeforeAutosave(const QString &path, Error *error)
{
    if (holdsAutosave(path))
        return true;
    return keep(path, error);
}

void followRename(const QString &, const QString &) {}

void prune(const QDateTime &now, int maxAgeDays)
{
    const qint64 oldest = now.addDays(-maxAgeDays).toMSecsSinceEpoch();
    for (const QFileInfo &sub : QDir(folder()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QDir dir(sub.filePath());
        bool any = false;
        for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
            const auto ms = versionTime(entry.fileName());
            if (!ms)
                continue;
            if (*ms < oldest)
                QFile::remove(entry.filePath());
            else
                any = true;
        }
        if (!any) {
            dir.removeRecursively();
            continue;
        }
        dropBeyond(sub.filePath(), MaximumKept);
    }
}

} // namespace platform::versions
