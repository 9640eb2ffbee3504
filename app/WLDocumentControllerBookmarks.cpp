// Bookmarks of files, as the restoration record keeps them: the file's path, and what proves
// the file when it is found under another name in its folder: its owner and whole file handle
// (device, inode, size and time too, as earlier builds read them). A file at the path is the
// bookmark's, as File > Open of that name would take it; a file elsewhere only when it proves
// itself. A bookmark of an earlier build, without owner and handle, names its path alone.

#include "app/WLDocumentController.h"
#include "app/WLDocumentControllerRestorationParts.h"

#include "platform/archive/BinaryPropertyList.h"
#include "platform/core/FileFacts.h"
#include "platform/core/RegularFile.h"
#include "platform/document/SavedVersions.h"
#include "platform/document/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

#include <fcntl.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace wlrestoration;

namespace {

// Keys of Lovo's own bookmark data beside "path", "device" and "inode".
const QString kBookmarkSize = QStringLiteral("size");
const QString kBookmarkModified = QStringLiteral("modified");
// Keys older builds ignore: what proves the file.
const QString kBookmarkOwner = QStringLiteral("owner");
const QString kBookmarkHandle = QStringLiteral("handle");

QByteArray bookmarkOfFile(const QString &path, const platform::FileFacts &facts, const QByteArray &handle)
{
    QVariantMap map{
        {QStringLiteral("path"), path},
        {QStringLiteral("device"), QVariant::fromValue<qlonglong>(qlonglong(facts.device))},
        {QStringLiteral("inode"), QVariant::fromValue<qlonglong>(qlonglong(facts.inode))},
        {kBookmarkSize, QVariant::fromValue<qlonglong>(qlonglong(facts.size))},
        {kBookmarkModified, QVariant::fromValue<qlonglong>(facts.modifiedNanoseconds())},
    };
    if (!handle.isEmpty()) {
        map.insert(kBookmarkOwner, QVariant::fromValue<qlonglong>(qlonglong(facts.owner)));
        map.insert(kBookmarkHandle, handle);
    }
    return platform::BinaryPropertyList::write(map);
}

// The entry of the folder open as folderFd, by its own name (never through a link), when it
// is the recorded file: its owner and its whole handle.
bool provesItself(int folderFd, const char *name, const platform::HeldFile::Recorded &recorded)
{
    const int fd = ::openat(folderFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const auto facts = platform::FileFacts::ofDescriptor(fd);
    const bool proven = facts && facts->isRegular() && recorded.isFile(*facts, platform::FileFacts::handleOf(fd));
    ::close(fd);
    return proven;
}

// The recorded file in the folder, found by its inode and proven by its owner and handle.
QString provenFileInFolder(const QString &folder, const platform::HeldFile::Recorded &recorded)
{
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *listing = folderFd < 0 ? nullptr : ::fdopendir(folderFd);
    if (!listing) {
        if (folderFd >= 0)
            ::close(folderFd);
        return {};
    }
    QString found;
    while (const struct dirent *entry = ::readdir(listing)) {
        const auto facts = platform::FileFacts::atEntry(folderFd, entry->d_name, platform::FileFacts::Links::DontFollow);
        if (facts && facts->isRegular() && facts->isSameObject(recorded.facts) && provesItself(folderFd, entry->d_name, recorded)) {
            found = folder + QLatin1Char('/') + QFile::decodeName(entry->d_name);
            break;
        }
    }
    ::closedir(listing);
    return found;
}

// A bookmark's entries, with the sound absolute path it names (resolving nothing); empty
// when the data is no bookmark or names no such path.
QVariantMap readBookmark(const QByteArray &data, QString *path)
{
    QVariant value;
    try {
        value = platform::BinaryPropertyList::read(data);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (...) {
        return {};
    }
    const QVariantMap map = value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
    const QVariant named = map.value(QStringLiteral("path"));
    if (named.typeId() != QMetaType::QString)
        return {};
    const QString text = named.toString();
    if (text.size() > 4096 || !QDir::isAbsolutePath(text) || text.contains(QChar(0)) || QFileInfo(text).fileName().isEmpty())
        return {};
    *path = QDir::cleanPath(text);
    return map;
}

} // namespace

namespace wlrestoration {

// A bookmark naming a file by its path alone, for a file that is not there (yet): it
// resolves once the file is there.
QByteArray aliasDataWithPathOfURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    return platform::BinaryPropertyList::write(QVariantMap{{QStringLiteral("path"), platform::canonicalFilePath(url)}});
}

// The path a bookmark names, resolving nothing: a sound absolute path, or empty.
QString pathOfAliasData(const QVariant &data)
{
    QString path;
    if (data.typeId() == QMetaType::QByteArray)
        readBookmark(data.toByteArray(), &path);
    return path;
}

} // namespace wlrestoration

QByteArray WLDocumentController::aliasDataWithURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (path.isEmpty())
        return {};
    // What it is and its handle from one descriptor: the very file opened.
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const auto facts = platform::FileFacts::ofDescriptor(fd);
    const QByteArray handle = facts && facts->isRegular() ? platform::FileFacts::handleOf(fd) : QByteArray();
    if (fd >= 0)
        ::close(fd);
    return facts ? bookmarkOfFile(path, *facts, handle) : QByteArray();
}

QByteArray WLDocumentController::aliasDataWithFile(const QString &path, const platform::HeldFile::Recorded &file)
{
    return path.isEmpty() ? QByteArray() : bookmarkOfFile(path, file.facts, file.handle);
}

std::optional<platform::HeldFile::Recorded> WLDocumentController::recordedFileOfAliasData(const QVariant &data)
{
    if (data.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    QString path;
    const QVariantMap map = readBookmark(data.toByteArray(), &path);
    const auto device = integerOf(map.value(QStringLiteral("device")));
    const auto inode = integerOf(map.value(QStringLiteral("inode")));
    const auto owner = integerOf(map.value(kBookmarkOwner));
    const QVariant handle = map.value(kBookmarkHandle);
    if (path.isEmpty() || !device || !inode || !owner || *owner < 0 || *owner > qint64(std::numeric_limits<uid_t>::max())
        || handle.typeId() != QMetaType::QByteArray || handle.toByteArray().isEmpty())
        return std::nullopt;
    platform::HeldFile::Recorded recorded;
    recorded.facts.device = dev_t(*device);
    recorded.facts.inode = ino_t(*inode);
    recorded.facts.owner = uid_t(*owner);
    recorded.facts.mode = S_IFREG;
    recorded.facts.links = 1;
    recorded.facts.size = integerOf(map.value(kBookmarkSize)).value_or(0);
    // The time is kept in nanoseconds: whole seconds down, and what is left.
    const qint64 modified = integerOf(map.value(kBookmarkModified)).value_or(0);
    const qint64 below = modified % 1'000'000'000;
    recorded.facts.modifiedSeconds = modified / 1'000'000'000 - (below < 0 ? 1 : 0);
    recorded.facts.modifiedNanos = below < 0 ? below + 1'000'000'000 : below;
    recorded.handle = handle.toByteArray();
    return recorded;
}

QUrl WLDocumentController::URLWithAliasData(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    QString path;
    readBookmark(data, &path);
    if (path.isEmpty())
        return {};
    if (QFileInfo(path).isFile())
        return QUrl::fromLocalFile(path);
    // Renamed in its folder: the same file under another name, proven by its owner and handle
    // (anyone who may write the folder can make a file at a freed inode with its size and
    // time). A bookmark without them names its path alone.
    const auto recorded = recordedFileOfAliasData(data);
    if (!recorded)
        return {};
    const QString found = provenFileInFolder(QFileInfo(path).absolutePath(), *recorded);
    if (found.isEmpty())
        return {};
    // The recorded file under a new name: its kept saves go with it.
    platform::versions::followRename(path, found);
    return QUrl::fromLocalFile(found);
}

bool WLDocumentController::isFileInTrash(const QUrl &url)
{
    return url.isLocalFile() && platform::isInTrash(url.toLocalFile());
}
