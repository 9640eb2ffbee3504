// Bookmarks of files, as the restoration record keeps them: the file's path, and the device,
// inode, size and time that find it again under another name in its folder.

#include "app/WLDocumentController.h"
#include "app/WLDocumentControllerRestorationParts.h"

#include "platform/archive/BinaryPropertyList.h"
#include "platform/core/FileFacts.h"
#include "platform/core/RegularFile.h"
#include "platform/document/SavedVersions.h"
#include "platform/document/Trash.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

using namespace wlrestoration;

namespace {

// Keys of Lovo's own bookmark data beside "path", "device" and "inode".
const QString kBookmarkSize = QStringLiteral("size");
const QString kBookmarkModified = QStringLiteral("modified");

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
    const auto facts = path.isEmpty() ? std::nullopt : platform::FileFacts::at(path);
    if (!facts)
        return {};
    return platform::BinaryPropertyList::write(QVariantMap{
        {QStringLiteral("path"), path},
        {QStringLiteral("device"), QVariant::fromValue<qlonglong>(qlonglong(facts->device))},
        {QStringLiteral("inode"), QVariant::fromValue<qlonglong>(qlonglong(facts->inode))},
        {kBookmarkSize, QVariant::fromValue<qlonglong>(qlonglong(facts->size))},
        {kBookmarkModified, QVariant::fromValue<qlonglong>(facts->modifiedNanoseconds())},
    });
}

QUrl WLDocumentController::URLWithAliasData(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    QString path;
    const QVariantMap map = readBookmark(data, &path);
    if (path.isEmpty())
        return {};
    const auto device = integerOf(map.value(QStringLiteral("device")));
    const auto inode = integerOf(map.value(QStringLiteral("inode")));
    if (QFileInfo(path).isFile())
        return QUrl::fromLocalFile(path);
    // Renamed in its folder: the same file under another name. A freed inode goes to the next
    // file made, so size and time must match too; a bookmark without them has its path only.
    const auto size = integerOf(map.value(kBookmarkSize));
    const auto modified = integerOf(map.value(kBookmarkModified));
    if (!device || !inode || !size || !modified)
        return {};
    platform::FileFacts recorded;
    recorded.device = dev_t(*device);
    recorded.inode = ino_t(*inode);
    recorded.size = *size;
    // The time is kept in nanoseconds: whole seconds down, and what is left.
    const qint64 below = *modified % 1'000'000'000;
    recorded.modifiedSeconds = *modified / 1'000'000'000 - (below < 0 ? 1 : 0);
    recorded.modifiedNanos = below < 0 ? below + 1'000'000'000 : below;
    const QDir folder = QFileInfo(path).absoluteDir();
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (const auto facts = platform::FileFacts::at(entry.filePath()); facts && facts->isSameFileMoved(recorded)) {
            // The recorded file under a new name: its kept saves go with it.
            platform::versions::followRename(path, entry.filePath());
            return QUrl::fromLocalFile(entry.filePath());
        }
    }
    return {};
}

bool WLDocumentController::isFileInTrash(const QUrl &url)
{
    return url.isLocalFile() && platform::isInTrash(url.toLocalFile());
}
