// Restoration: what the document controller records at quit (documents,
// windows, tabs) and how a launch reopens it. The record comes from a file:
// every value is checked, and what is damaged is skipped alone.

#include "app/WLDocumentController.h"

#include "model/QNDataSource.h"
#include "platform/archive/BinaryPropertyList.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/FileFacts.h"
#include "platform/core/Instance.h"
#include "platform/core/LaunchNotes.h"
#include "platform/core/Log.h"
#include "platform/core/RegularFile.h"
#include "platform/core/StateFile.h"
#include "platform/document/Trash.h"
#include "platform/document/SavedVersions.h"
#include "platform/ui/StateRestoration.h"
#include "platform/undo/UndoManager.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

const QString WLDocumentController::RestorableStateKey = QStringLiteral("WLDocumentControllerRestorableStateKey");

namespace {

const QString kDocumentsInfo = QStringLiteral("documentsInfo");
const QString kWindowsInfo = QStringLiteral("windowsInfo");
const QString kBookmark = QStringLiteral("bookmark");
const QString kAutosaveBookmark = QStringLiteral("autosavedContentsFileURL_bookmark");
const QString kIdentifier = QStringLiteral("identifier");
const QString kWindowTag = QStringLiteral("keyForWindowTag");
const QString kWidgetsInfo = QStringLiteral("keyForWidgetsInfo");
const QString kLastWindowFrame = QStringLiteral("keyForLastWindowFrame");
const QString kSelectedTabIndex = QStringLiteral("keyForSelectedTabIndex");
const QString kDocumentHash = QStringLiteral("keyForDocumentHash");
const QString kIndexPath = QStringLiteral("keyForIndexPathForWidgetRootItem");
// Beside the three keys of a document entry: the file an untitled document was imported
// from (older runs ignore it and reopen the autosave as an untitled document).
const QString kImportedFile = QStringLiteral("importedFileInfo");

QString s_reopeningMarkPath;

// An integer of the record: whole-number types only (a string, a bool or a fraction is none).
std::optional<qint64> integerOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return value.toLongLong();
    default:
        return std::nullopt;
    }
}

// Identifiers are unsigned 64-bit numbers: both signed and unsigned encodings are taken.
std::optional<quint64> identifierOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::UInt)
        return value.toULongLong();
    if (const auto signedValue = integerOf(value))
        return quint64(*signedValue);
    return std::nullopt;
}

QByteArray archiveIndexPath(const QList<quint64> &path)
{
    QVariantList list;
    list.reserve(path.size());
    for (quint64 index : path)
        list << QVariant::fromValue<qlonglong>(qlonglong(index));
    return platform::KeyedArchiver::archivedDataWithRootObject(list);
}

// Nothing for data that is no index path: not an archive, not a list of whole numbers,
// a negative index, or a first index other than the root's 0.
std::optional<QList<quint64>> unarchiveIndexPath(const QVariant &value)
{
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    QVariant root;
    try {
        root = platform::KeyedUnarchiver::unarchivedObjectOfClassesFromData(
            platform::KeyedUnarchiver::propertyListClasses(), value.toByteArray());
    } catch (const std::bad_alloc &) {
        throw;
    } catch (...) {
        return std::nullopt;
    }
    if (root.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<quint64> path;
    for (const QVariant &index : root.toList()) {
        const auto number = integerOf(index);
        if (!number || *number < 0)
            return std::nullopt;
        path << quint64(*number);
    }
    if (path.isEmpty() || path.first() != 0)
        return std::nullopt;
    return path;
}

WLDocument *outlineDocument(WLWidgetController *widget)
{
    WLTabDocument *document = widget ? widget->document() : nullptr;
    return document ? dynamic_cast<WLDocument *>(document->platformDocument()) : nullptr;
}

QVariantList listOf(const QVariant &value, int limit, const char *what)
{
    if (value.typeId() != QMetaType::QVariantList)
        return {};
    QVariantList list = value.toList();
    if (list.size() > limit) {
        platform::log(QStringLiteral("The record lists %1 %2; the first %3 are restored.")
                          .arg(list.size())
                          .arg(QString::fromLatin1(what))
                          .arg(limit));
        list = list.mid(0, limit);
    }
    return list;
}

// Each tab reloads once, selects its first item and scrolls back; then the window shows.
void reloadTabsAndShow(WLWindowController *controller)
{
    for (WLWidgetController *widget : controller->widgetControllers()) {
        widget->reloadData();
        widget->selectFirstItem();
        widget->restoreVisibleRect();
    }
    controller->showWindow();
}

// The documents marked as being reopened by this run, in the order they were marked.
struct ReopeningMark {
    QString path;
    std::weak_ptr<platform::Document> document;
};
QList<ReopeningMark> &reopeningMarks()
{
    static QList<ReopeningMark> marks;
    return marks;
}

void writeReopeningMarks()
{
    const QString path = WLDocumentController::reopeningMarkPath();
    if (reopeningMarks().isEmpty()) {
        QFile::remove(path);
        return;
    }
    QStringList lines;
    for (const ReopeningMark &mark : std::as_const(reopeningMarks()))
        lines << mark.path;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Written through to the disk: it has to outlive a crash that follows at once.
    platform::writeFileAtomically(path, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), nullptr);
}

void markReopening(const QString &path)
{
    reopeningMarks().append({path, {}});
    writeReopeningMarks();
}

void unmarkReopening(const QString &path)
{
    const qsizetype before = reopeningMarks().size();
    reopeningMarks().removeIf([&](const ReopeningMark &mark) { return mark.path == path; });
    if (reopeningMarks().size() != before)
        writeReopeningMarks();
}

// Ties the mark of the path to the document reopened from it.
void noteReopened(const QString &path, const std::shared_ptr<platform::Document> &document)
{
    for (ReopeningMark &mark : reopeningMarks())
        if (mark.path == path)
            mark.document = document;
}

// Watches a window until it has painted for the first time, then runs done at the next
// turn (the paint runs while the expose event is handled).
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWindow *window, std::function<void()> done) : QObject(window), m_done(std::move(done))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWindow *>(watched);
        if (!m_fired && event->type() == QEvent::Expose && window && window->isExposed()) {
            m_fired = true;
            QTimer::singleShot(0, this, [this] {
                m_done();
                deleteLater();
            });
        }
        return false;
    }

private:
    std::function<void()> m_done;
    bool m_fired = false;
};

// Keys of Lovo's own bookmark data beside "path", "device" and "inode".
const QString kBookmarkSize = QStringLiteral("size");
const QString kBookmarkModified = QStringLiteral("modified");

// An autosave is a regular file Lovo made: a link named like one is never taken for it,
// since the next autosave would write what it leads to.
bool isAutosaveFile(const QString &path)
{
    if (platform::entryType(path) == platform::EntryType::Regular)
        return true;
    platform::log(QStringLiteral("%1 is not reopened: it is no autosave of Lovo's (not a regular file).").arg(path));
    return false;
}

// One path of a mark's line: valid UTF-8, absolute, no control characters.
std::optional<QString> decodedMarkLine(const QByteArray &line)
{
    if (line.isEmpty() || line.size() > 4096)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(line);
    if (decoder.hasError() || !text.startsWith(QLatin1Char('/')))
        return std::nullopt;
    for (const QChar ch : text)
        if (!ch.isPrint() || ch == QChar::ReplacementCharacter)
            return std::nullopt;
    return text;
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

// The file a local URL names now (links followed); none when nothing is there.
std::optional<platform::FileFacts> fileIdentity(const QUrl &url)
{
    return url.isLocalFile() ? platform::FileFacts::at(url.toLocalFile()) : std::nullopt;
}

// Oldest written first, by when each autosave's writer recorded writing it: file times tick
// too coarsely to part autosaves written one after another, and an autosave of a file carries
// the file's time. Only autosaves that carry no record (an earlier build's, or on a file system
// without extended attributes) are placed by their time, and if that is equal, by their names.
void sortOldestWrittenFirst(QFileInfoList &entries)
{
    struct Written {
        qint64 when;
        bool recorded;
        QString name;
        QFileInfo entry;
    };
    std::vector<Written> written;
    written.reserve(size_t(entries.size()));
    for (const QFileInfo &entry : std::as_const(entries)) {
        const auto stamp = platform::Document::autosaveWrittenStamp(entry.filePath());
        const auto facts = stamp ? std::nullopt : platform::FileFacts::at(entry.filePath());
        const qint64 when = stamp ? *stamp : facts ? facts->modifiedNanoseconds() : 0;
        written.push_back({when, bool(stamp), stamp ? QString() : entry.fileName(), entry});
    }
    std::stable_sort(written.begin(), written.end(), [](const Written &a, const Written &b) {
        if (a.when != b.when)
            return a.when < b.when;
        if (a.recorded != b.recorded)
            return a.recorded;
        return a.name < b.name;
    });
    entries.clear();
    for (const Written &w : written)
        entries << w.entry;
}

} // namespace

// ---- Bookmarks and the Trash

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

// ---- Recording

quint64 WLDocumentController::hashNumberWithDocument(const platform::Document *document)
{
    if (!document)
        return 0;
    auto found = m_hashNumbers.constFind(document);
    if (found != m_hashNumbers.constEnd())
        return found.value();
    quint64 number = 0;
    // Random per run: a number from an earlier run never names a document of this one.
    do {
        number = QRandomGenerator::global()->generate64();
    } while (number == 0 || std::find(m_hashNumbers.cbegin(), m_hashNumbers.cend(), number) != m_hashNumbers.cend());
    m_hashNumbers.insert(document, number);
    return number;
}

namespace {

// The record's name of a document's file. A file that is gone, or whose folder is, is named
// by its path alone: it resolves once it is back.
QByteArray fileBookmarkOfDocument(const platform::Document *document)
{
    if (!document->fileURL().isLocalFile())
        return {};
    const QByteArray file = WLDocumentController::aliasDataWithURL(document->fileURL());
    return !file.isEmpty() ? file : aliasDataWithPathOfURL(document->fileURL());
}

} // namespace

QVariantMap WLDocumentController::documentInfoWithDocument(platform::Document *document)
{
    if (!document)
        return {};
    QVariantMap entry;
    // Edits kept aside for a file that is gone come back under its name.
    const QByteArray bookmark = document->autosavedContentsFileURL().isEmpty() ? aliasDataWithURL(document->fileURL())
                                                                               : fileBookmarkOfDocument(document);
    if (!bookmark.isEmpty())
        entry.insert(kBookmark, bookmark);
    if (const QByteArray autosave = aliasDataWithURL(document->autosavedContentsFileURL()); !autosave.isEmpty())
        entry.insert(kAutosaveBookmark, autosave);
    entry.insert(kIdentifier, QVariant::fromValue<qulonglong>(hashNumberWithDocument(document)));
    if (auto *outline = dynamic_cast<WLDocument *>(document))
        if (const QVariantMap imported = outline->importedFileInfo(); !imported.isEmpty())
            entry.insert(kImportedFile, imported);
    return entry;
}

QVariantList WLDocumentController::generateDocumentsInfo()
{
    // The documents open now come first, in their order: the next launch reopens the first
    // of the record. Then the entries this run left out, kept until they have opened: those
    // the launch had no room for, and those an earlier launch ended while reopening.
    QVariantList result;
    QList<platform::FileFacts> open;
    const auto note = [&open](const QUrl &url) {
        if (const auto identity = fileIdentity(url))
            open.append(*identity);
    };
    for (const auto &document : documents()) {
        const QVariantMap entry = documentInfoWithDocument(document.get());
        if (!entry.isEmpty())
            result << entry;
        note(document->fileURL());
        note(document->autosavedContentsFileURL());
    }
    // One stat of each path an entry names, whatever the number of entries: no bookmark is
    // resolved here (a file renamed meanwhile is found by the launch that reopens it).
    auto keepUnopened = [&](const QVariantList &entries) {
        for (const QVariant &value : entries) {
            const QVariantMap entry = value.toMap();
            const QString file = pathOfAliasData(entry.value(kBookmark));
            const QString autosave = pathOfAliasData(entry.value(kAutosaveBookmark));
            if (file.isEmpty() && autosave.isEmpty())
                continue;
            const auto isOpen = [&open](const QString &path) {
                const auto identity = path.isEmpty() ? std::nullopt : fileIdentity(QUrl::fromLocalFile(path));
                return identity && std::any_of(open.begin(), open.end(), [&](const platform::FileFacts &file) {
                           return file.isSameObject(*identity);
                       });
            };
            if (!isOpen(file) && !isOpen(autosave))
                result << entry;
        }
    };
    keepUnopened(m_documentsInfoWaiting);
    keepUnopened(m_documentsInfoNotReopened);
    return result;
}

void WLDocumentController::addAndSaveDocumentInfo(platform::Document *document)
{
    const QVariantMap entry = documentInfoWithDocument(document);
    if (entry.isEmpty())
        return;
    const QVariant identifier = entry.value(kIdentifier);
    m_documentsInfoToBeSaved.erase(std::remove_if(m_documentsInfoToBeSaved.begin(), m_documentsInfoToBeSaved.end(),
                                                  [&](const QVariant &other) {
                                                      return other.toMap().value(kIdentifier) == identifier;
                                                  }),
                                   m_documentsInfoToBeSaved.end());
    m_documentsInfoToBeSaved << entry;
    notifyDidChangeRestorableState();
}

QVariantList WLDocumentController::generateWindowsAndTabsInfo()
{
    QVariantList windows;
    for (WLWindowController *controller : documentWindowControllers()) {
        QVariantList tabs;
        for (WLWidgetController *widget : controller->widgetControllers()) {
            WLDocument *document = outlineDocument(widget);
            const QNNodeRef root = widget->storedRootItem();
            const auto path = document && root ? document->indexPathForItem(root) : std::nullopt;
            if (!path) {
                // Quitting goes on: only this tab does not come back.
                platform::log(QStringLiteral("A tab whose item is no longer in its document is left out of the record."));
                continue;
            }
            tabs << QVariantMap{{kDocumentHash, QVariant::fromValue<qulonglong>(hashNumberWithDocument(document))},
                                {kIndexPath, archiveIndexPath(*path)}};
        }
        const QRectF frame =
            controller->isWindowLoaded() ? WLWindowFrames::normalFrameOfWindow(controller->window()) : QRectF();
        windows << QVariantMap{{kWindowTag, QVariant::fromValue<qlonglong>(controller->tag())},
                               {kWidgetsInfo, tabs},
                               {kLastWindowFrame, platform::stringFromRect(frame)},
                               {kSelectedTabIndex, QVariant::fromValue<qulonglong>(controller->selectedWidgetIndex())}};
    }
    return windows;
}

QVariantMap WLDocumentController::restorableState() const
{
    QVariantMap state;
    if (m_recorded) {
        state.insert(kDocumentsInfo, m_documentsInfoToBeSaved);
        state.insert(kWindowsInfo, m_windowsInfoToBeSaved);
    }
    return state;
}

void WLDocumentController::recordForQuit()
{
    m_windowsInfoToBeSaved = generateWindowsAndTabsInfo();
    m_documentsInfoToBeSaved = generateDocumentsInfo();
    m_recorded = true;
    notifyDidChangeRestorableState();
}

// ---- Edits kept aside

void WLDocumentController::recordAutosavedContentsOfDocument(WLDocument *document)
{
    if (!document || !document->fileURL().isLocalFile())
        return;
    const QByteArray file = fileBookmarkOfDocument(document);
    const QByteArray autosave = aliasDataWithURL(document->autosavedContentsFileURL());
    // The autosave is recorded before it is written: until then it is named by its path alone.
    const QByteArray autosaveBookmark =
        !autosave.isEmpty() ? autosave : aliasDataWithPathOfURL(document->autosavedContentsFileURL());
    if (autosaveBookmark.isEmpty())
        return;
    QString why;
    std::optional<platform::ui::RestorableRecord> record = platform::ui::StateRestoration::read(&why);
    if (!record)
        record = platform::ui::RestorableRecord();
    QVariantMap state = record->application.value(RestorableStateKey).toMap();
    QVariantList entries = state.value(kDocumentsInfo).toList();
    const QString path = platform::canonicalFilePath(document->fileURL());
    AutosaveInRecord noted;
    for (QVariant &value : entries) {
        QVariantMap entry = value.toMap();
        const QString recorded = pathOfAliasData(entry.value(kBookmark));
        if (recorded.isEmpty() || platform::canonicalFilePath(QUrl::fromLocalFile(recorded)) != path)
            continue;
        // The last quit's entry of the file keeps its identifier: its windows and tabs come back too.
        entry.insert(kBookmark, file);
        entry.insert(kAutosaveBookmark, autosaveBookmark);
        value = entry;
        noted.identifier = entry.value(kIdentifier);
        break;
    }
    if (!noted.identifier.isValid()) {
        noted.identifier = QVariant::fromValue<qulonglong>(hashNumberWithDocument(document));
        noted.added = true;
        entries << QVariantMap{{kBookmark, file}, {kAutosaveBookmark, autosaveBookmark}, {kIdentifier, noted.identifier}};
    }
    state.insert(kDocumentsInfo, entries);
    record->application.insert(RestorableStateKey, state);
    platform::Error error;
    if (!platform::ui::StateRestoration::write(*record, &error)) {
        platform::log(QStringLiteral("The edits of %1 kept in the autosave folder are not recorded for the next "
                                     "launch: %2")
                          .arg(path, error.localizedDescription()));
        return;
    }
    m_autosavesInRecord.insert(document, noted);
}

void WLDocumentController::forgetAutosavedContentsOfDocument(WLDocument *document)
{
    const auto found = m_autosavesInRecord.constFind(document);
    if (found == m_autosavesInRecord.constEnd())
        return;
    const AutosaveInRecord noted = found.value();
    m_autosavesInRecord.remove(document);
    QString why;
    std::optional<platform::ui::RestorableRecord> record = platform::ui::StateRestoration::read(&why);
    if (!record)
        return;
    QVariantMap state = record->application.value(RestorableStateKey).toMap();
    QVariantList entries = state.value(kDocumentsInfo).toList();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QVariantMap entry = entries.at(i).toMap();
        if (entry.value(kIdentifier) != noted.identifier)
            continue;
        if (noted.added) {
            entries.removeAt(i);
        } else {
            entry.remove(kAutosaveBookmark);
            entries[i] = entry;
        }
        break;
    }
    state.insert(kDocumentsInfo, entries);
    record->application.insert(RestorableStateKey, state);
    platform::ui::StateRestoration::write(*record, nullptr);
}

void WLDocumentController::removeDocument(platform::Document *document)
{
    m_autosavesInRecord.remove(document);
    // A document closed while quitting is recorded anew: it may have been saved meanwhile.
    if (m_isInTerminate && m_recorded && document
        && std::any_of(documents().begin(), documents().end(), [&](const auto &d) { return d.get() == document; }))
        addAndSaveDocumentInfo(document);
    // A document closed before its window painted has done with reopening.
    QStringList done;
    for (const ReopeningMark &mark : std::as_const(reopeningMarks()))
        if (document && mark.document.lock().get() == document)
            done << mark.path;
    for (const QString &path : std::as_const(done))
        unmarkReopening(path);
    platform::DocumentController::removeDocument(document);
}

void WLDocumentController::closeAllDocumentsForQuit()
{
    const auto open = documents();
    for (const auto &document : open)
        document->setKeepsAutosavedContentsOnClose(true);
    closeAllDocuments();
    // A quit that went ahead ended every reopening.
    clearReopeningMark();
}

// ---- Reopening

QString WLDocumentController::reopeningMarkPath()
{
    if (!s_reopeningMarkPath.isEmpty())
        return s_reopeningMarkPath;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Reopening");
}

void WLDocumentController::setReopeningMarkPath(const QString &path)
{
    s_reopeningMarkPath = path;
}

void WLDocumentController::clearReopeningMark()
{
    reopeningMarks().clear();
    QFile::remove(reopeningMarkPath());
}

QStringList WLDocumentController::readReopeningMark()
{
    // Lovo's own file, read as any outside file is: never blocking, a regular file, bounded.
    constexpr qint64 MaximumMarkBytes = qint64(1) << 20;
    // What is no such file (a pipe, a device, a folder, a huge file) is set aside and named.
    const platform::statefile::Read mark = platform::statefile::readOrSetAside(reopeningMarkPath(), MaximumMarkBytes);
    if (mark.outcome != platform::statefile::Read::Ok)
        return {};
    const QByteArray &data = mark.data;
    QStringList paths;
    int skipped = 0;
    for (const QByteArray &line : data.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const std::optional<QString> path = decodedMarkLine(line);
        if (!path) {
            ++skipped;
            continue;
        }
        if (!paths.contains(*path) && paths.size() < MaximumRestoredDocuments)
            paths << *path;
    }
    if (skipped)
        platform::log(QStringLiteral("%1 line(s) of the list of documents being reopened named no document.").arg(skipped));
    return paths;
}

void WLDocumentController::finishReopening()
{
    if (const qsizetype waiting = m_documentsInfoWaiting.size() + m_autosavesWaiting; waiting > 0) {
        const QString note =
            (waiting == 1 ? QStringLiteral("1 more document of the last session waits to be reopened")
                          : QStringLiteral("%1 more documents of the last session wait to be reopened").arg(waiting))
            + QStringLiteral(": a launch reopens at most %1, those open at the last quit first. Quit with fewer "
                             "documents open, and the next launch reopens those waiting.")
                  .arg(MaximumReopenedAtLaunch);
        platform::log(note);
        platform::launchnotes::add(note);
    }
    // Nothing reopened: the mark an earlier run left has been read, and goes.
    if (reopeningMarks().isEmpty())
        QFile::remove(reopeningMarkPath());
    const QList<ReopeningMark> marks = reopeningMarks();
    for (const ReopeningMark &mark : marks) {
        const std::shared_ptr<platform::Document> document = mark.document.lock();
        QWindow *shown = nullptr;
        if (document) {
            for (platform::DocumentWindowController *window : document->windowControllers()) {
                auto *controller = dynamic_cast<WLWindowController *>(window);
                if (controller && controller->isWindowLoaded() && controller->window()->isVisible()
                    && !controller->window()->isMinimized() && controller->window()->windowHandle()) {
                    shown = controller->window()->windowHandle();
                    break;
                }
            }
        }
        // Not reopened, or a window that will not paint until the user shows it: done now.
        if (!shown) {
            unmarkReopening(mark.path);
            continue;
        }
        const QString path = mark.path;
        if (shown->isExposed())
            QTimer::singleShot(0, shown, [path] { unmarkReopening(path); }); // painted already
        else
            new FirstPaintWatch(shown, [path] { unmarkReopening(path); });
    }
}

void WLDocumentController::restoreWithState(const QVariant &state)
{
    platform::ui::StateRestoration::extendStateRestoration();
    struct Complete {
        ~Complete() { platform::ui::StateRestoration::completeStateRestoration(); }
    } complete;
    if (state.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = state.toMap();
        if (map.contains(kDocumentsInfo))
            m_documentsInfoToBeRestored = listOf(map.value(kDocumentsInfo), MaximumRestoredDocuments, "documents");
        if (map.contains(kWindowsInfo))
            m_windowsInfoToBeRestored = listOf(map.value(kWindowsInfo), MaximumRestoredWindows, "windows");
    } else if (state.isValid()) {
        platform::log(QStringLiteral("The recorded documents are no dictionary; nothing is reopened."));
    }
    openDocumentsAtLauchingIfNeeded();
}

QList<QUrl> WLDocumentController::documentURLsToOpenAtLaunching() const
{
    QList<QUrl> urls;
    for (const auto &[url, entry] : documentsToOpenAtLaunching())
        urls << url;
    return urls;
}

QList<QPair<QUrl, QVariantMap>> WLDocumentController::documentsToOpenAtLaunching() const
{
    QList<QPair<QUrl, QVariantMap>> urls;
    for (const QVariant &entry : m_documentsInfoToBeRestored) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariant bookmark = entry.toMap().value(kBookmark);
        if (bookmark.typeId() != QMetaType::QByteArray)
            continue;
        const QUrl url = URLWithAliasData(bookmark.toByteArray());
        if (url.isEmpty()) {
            platform::log(QStringLiteral("A recorded document is not reopened: its file was moved or deleted."));
            continue;
        }
        if (isFileInTrash(url)) {
            platform::log(QStringLiteral("%1 is not reopened: it is in the Trash.").arg(url.toLocalFile()));
            continue;
        }
        if (m_notToReopen.contains(url.toLocalFile())) {
            platform::log(QStringLiteral("%1 is not reopened: Lovo ended while reopening it.").arg(url.toLocalFile()));
            continue;
        }
        urls << qMakePair(url, entry.toMap());
    }
    return urls;
}

platform::Document *WLDocumentController::documentForHashNumber(quint64 hash) const
{
    for (const QVariant &value : m_documentsInfoToBeRestored) {
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = value.toMap();
        const auto identifier = identifierOf(entry.value(kIdentifier));
        if (!identifier || *identifier != hash)
            continue;
        const QVariant bookmark = entry.value(kBookmark);
        if (bookmark.typeId() == QMetaType::QByteArray) {
            const QUrl url = URLWithAliasData(bookmark.toByteArray());
            if (!url.isEmpty())
                return documentForURL(url);
        }
        const QVariant autosave = entry.value(kAutosaveBookmark);
        if (autosave.typeId() != QMetaType::QByteArray)
            return nullptr;
        const QUrl url = URLWithAliasData(autosave.toByteArray());
        if (url.isEmpty())
            return nullptr;
        // The autosave may have been renamed for this instance when it was taken over.
        for (const auto &document : documents())
            if (!document->autosavedContentsFileURL().isEmpty()
                && platform::canonicalFilePath(document->autosavedContentsFileURL()) == platform::canonicalFilePath(url))
                return document.get();
        return nullptr;
    }
    return nullptr;
}

void WLDocumentController::openDocumentsAtLauchingIfNeeded()
{
    if (!isOpenDocumentsAtLauching())
        return;
    m_isInOpenDocumentsAtLaunchingIfNeeded = true;
    struct Clear {
        bool &flag;
        ~Clear() { flag = false; }
    } clear{m_isInOpenDocumentsAtLaunchingIfNeeded};
    // What the mark of the last launch names stays in this run's record, unopened; so do
    // the documents this launch has no room for.
    m_documentsInfoNotReopened.clear();
    m_documentsInfoWaiting.clear();
    for (const QVariant &value : std::as_const(m_documentsInfoToBeRestored)) {
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = value.toMap();
        const QVariant bookmark = entry.value(entry.contains(kBookmark) ? kBookmark : kAutosaveBookmark);
        const QUrl url = bookmark.typeId() == QMetaType::QByteArray ? URLWithAliasData(bookmark.toByteArray()) : QUrl();
        if (!url.isEmpty() && m_notToReopen.contains(url.toLocalFile()))
            m_documentsInfoNotReopened << entry;
    }
    for (const auto &[url, entry] : documentsToOpenAtLaunching()) {
        if (documentForURL(url))
            continue;
        if (m_reopenedAtLaunch >= MaximumReopenedAtLaunch) {
            m_documentsInfoWaiting << entry;
            continue;
        }
        markReopening(url.toLocalFile());
        platform::Error error;
        platform::Document *document = nullptr;
        try {
            // Edits kept aside when the file could not take them come back in its place.
            if (const QVariant autosave = recordedAutosaveOfFile(url); autosave.isValid())
                document = reopenFileWithRecordedAutosave(url, autosave, &error);
            if (!document)
                document = openDocumentWithContentsOfURL(url, false, &error);
        } catch (const std::bad_alloc &) {
            throw;
        } catch (...) {
            error.code = platform::FileReadUnknownError;
        }
        if (document) {
            const std::shared_ptr<platform::Document> opened =
                *std::find_if(documents().begin(), documents().end(), [&](const auto &d) { return d.get() == document; });
            m_reopened << std::weak_ptr<platform::Document>(opened);
            noteReopened(url.toLocalFile(), opened);
            ++m_reopenedAtLaunch;
        } else {
            unmarkReopening(url.toLocalFile());
            platform::log(QStringLiteral("%1 is not reopened: it cannot be read (%2).")
                              .arg(url.toLocalFile())
                              .arg(error.localizedDescription()));
        }
    }
    reopenAutosavesOfMissingFiles();
    reopenUntitledAutosaves();
    orderWindowsAndTabs();
    showReopenedWindows();
}

QVariant WLDocumentController::recordedAutosaveOfFile(const QUrl &url) const
{
    const QString path = platform::canonicalFilePath(url);
    for (const QVariant &value : m_documentsInfoToBeRestored) {
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = value.toMap();
        const QString recorded = pathOfAliasData(entry.value(kBookmark));
        if (entry.value(kAutosaveBookmark).typeId() == QMetaType::QByteArray && !recorded.isEmpty()
            && platform::canonicalFilePath(QUrl::fromLocalFile(recorded)) == path)
            return entry.value(kAutosaveBookmark);
    }
    return {};
}

platform::Document *WLDocumentController::reopenFileWithRecordedAutosave(const QUrl &file, const QVariant &autosave,
                                                                         platform::Error *error)
{
    platform::Error typeError;
    const QString type = typeForContentsOfURL(file, &typeError);
    // Only an autosave of the file's own type stands for it (an import's is a native document).
    const QString recorded = pathOfAliasData(autosave);
    if (type.isEmpty() || recorded.isEmpty())
        return nullptr;
    // Taken as abandoned before the record was read (its run was killed): the untitled document
    // it became is the file's.
    if (const std::shared_ptr<platform::Document> taken = m_autosavesTakenAtLaunch.value(recorded).lock();
        taken && !taken->isClosed() && taken->fileURL().isEmpty() && taken->fileType() == type) {
        const QDateTime base = platform::FileFacts::modificationDate(taken->autosavedContentsFileURL().toLocalFile());
        taken->setFileURL(file);
        taken->setFileModificationDate(base);
        if (auto *outline = dynamic_cast<WLDocument *>(taken.get()))
            recordAutosavedContentsOfDocument(outline);
        taken->noteEditsKeptAside();
        return taken.get();
    }
    const QUrl url = URLWithAliasData(autosave.toByteArray());
    if (url.isEmpty() || typeForContentsOfURL(url, &typeError) != type)
        return nullptr;
    platform::Document *document = openDocumentWithAutosavedContentsOfFile(url, file, error);
    // Its windows say where the edits are, and why.
    if (document)
        document->noteEditsKeptAside();
    return document;
}

platform::Document *WLDocumentController::openDocumentWithAutosavedContentsOfFile(const QUrl &autosave, const QUrl &file,
                                                                                  platform::Error *error)
{
    // The autosave's time is that of the file its edits started from: a file changed since by
    // another program is not written over without asking.
    const QDateTime base = platform::FileFacts::modificationDate(autosave.toLocalFile());
    platform::Document *document =
        openUntitledDocumentWithAutosavedContents(autosave, error, [&](platform::Document &reopened) {
            reopened.setFileURL(file);
            reopened.setFileModificationDate(base);
        });
    if (!document) {
        platform::log(QStringLiteral("The autosave %1 of %2 cannot be read (%3); the file is reopened as it is.")
                          .arg(autosave.toLocalFile(), file.toLocalFile(),
                               error ? error->localizedDescription() : QString()));
        return nullptr;
    }
    // Taken over under this run's name: the record follows, for a crash of this run.
    if (auto *outline = dynamic_cast<WLDocument *>(document))
        recordAutosavedContentsOfDocument(outline);
    return document;
}

void WLDocumentController::reopenAutosavesOfMissingFiles()
{
    for (const QVariant &value : std::as_const(m_documentsInfoToBeRestored)) {
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = value.toMap();
        const QString path = pathOfAliasData(entry.value(kBookmark));
        const QVariant autosave = entry.value(kAutosaveBookmark);
        if (path.isEmpty() || autosave.typeId() != QMetaType::QByteArray
            || !URLWithAliasData(entry.value(kBookmark).toByteArray()).isEmpty())
            continue;
        const QUrl file = QUrl::fromLocalFile(path);
        if (documentForURL(file) || m_notToReopen.contains(path))
            continue;
        markReopening(path);
        platform::Error error;
        platform::Document *document = nullptr;
        try {
            document = reopenFileWithRecordedAutosave(file, autosave, &error);
        } catch (const std::bad_alloc &) {
            throw;
        } catch (...) {
            document = nullptr;
        }
        if (!document) {
            unmarkReopening(path);
            continue;
        }
        const std::shared_ptr<platform::Document> reopened =
            *std::find_if(documents().begin(), documents().end(), [&](const auto &d) { return d.get() == document; });
        m_reopened << std::weak_ptr<platform::Document>(reopened);
        noteReopened(path, reopened);
    }
}

void WLDocumentController::reopenUntitledAutosaves()
{
    QStringList candidates;
    QHash<QString, QVariantMap> imports;
    QHash<QString, QVariantMap> recorded;
    // Untitled documents the last quit recorded.
    for (const QVariant &value : m_documentsInfoToBeRestored) {
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = value.toMap();
        const QVariant autosave = entry.value(kAutosaveBookmark);
        if (entry.contains(kBookmark) || autosave.typeId() != QMetaType::QByteArray)
            continue;
        const QUrl url = URLWithAliasData(autosave.toByteArray());
        if (url.isEmpty()) {
            platform::log(QStringLiteral("A recorded untitled document is not reopened: its autosave is gone."));
            continue;
        }
        if (!isAutosaveFile(url.toLocalFile()))
            continue;
        candidates << url.toLocalFile();
        recorded.insert(url.toLocalFile(), entry);
        if (entry.value(kImportedFile).typeId() == QMetaType::QVariantMap)
            imports.insert(url.toLocalFile(), entry.value(kImportedFile).toMap());
    }
    // Autosaves of instances that ended without a quit (a crash, a kill): no running instance owns them.
    const QDir folder(platform::Document::autosaveDirectory());
    QStringList abandoned;
    QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    sortOldestWrittenFirst(entries);
    for (const QFileInfo &entry : std::as_const(entries)) {
        const QString owner = platform::Document::autosaveOwner(entry.filePath());
        if (owner.isEmpty() || owner == platform::instance::currentId() || !isAutosaveFile(entry.filePath())
            || platform::instance::stateOf(owner) == platform::instance::State::Alive)
            continue;
        abandoned << entry.filePath();
    }
    for (const QString &path : abandoned)
        if (!candidates.contains(path))
            candidates << path;
    m_autosavesWaiting = 0;
    for (const QString &path : std::as_const(candidates)) {
        const QString canonical = platform::canonicalFilePath(QUrl::fromLocalFile(path));
        const auto open = std::find_if(documents().begin(), documents().end(), [&](const auto &d) {
            return !d->autosavedContentsFileURL().isEmpty()
                   && platform::canonicalFilePath(d->autosavedContentsFileURL()) == canonical;
        });
        if (open != documents().end()) {
            // Taken as abandoned before the record was read (its run has ended): what the
            // record says of the import still applies.
            auto *outline = dynamic_cast<WLDocument *>(open->get());
            if (outline && imports.contains(path) && outline->importedFileInfo().isEmpty())
                outline->restoreImportedFileInfo(imports.value(path));
            continue;
        }
        if (m_notToReopen.contains(path))
            continue;
        if (m_reopenedAtLaunch >= MaximumReopenedAtLaunch) {
            // Kept for a later launch: its entry, or its autosave that no instance owns.
            if (recorded.contains(path))
                m_documentsInfoWaiting << recorded.value(path);
            else
                ++m_autosavesWaiting;
            continue;
        }
        markReopening(path);
        platform::Error error;
        platform::Document *document = nullptr;
        const QVariantMap imported = imports.value(path);
        try {
            document = openUntitledDocumentWithAutosavedContents(
                QUrl::fromLocalFile(path), &error, [&imported](platform::Document &reopened) {
                    // An import keeps its name, and Save proposes the file it came from.
                    if (auto *outline = dynamic_cast<WLDocument *>(&reopened); outline && !imported.isEmpty()
                        && !outline->restoreImportedFileInfo(imported))
                        platform::log(QStringLiteral("The file an untitled document was imported from is not known: "
                                                     "its record is damaged."));
                });
        } catch (const std::bad_alloc &) {
            throw;
        } catch (...) {
            error.code = platform::FileReadUnknownError;
        }
        if (!document) {
            unmarkReopening(path);
            platform::log(QStringLiteral("The autosave %1 is not reopened: it cannot be read (%2).")
                              .arg(path)
                              .arg(error.localizedDescription()));
            continue;
        }
        ++m_reopenedAtLaunch;
        const std::shared_ptr<platform::Document> reopened =
            *std::find_if(documents().begin(), documents().end(), [&](const auto &d) { return d.get() == document; });
        m_reopened << std::weak_ptr<platform::Document>(reopened);
        noteReopened(path, reopened);
        m_autosavesTakenAtLaunch.insert(path, reopened);
    }
}

void WLDocumentController::orderWindowsAndTabs()
{
    orderWindowsAndTabsWithWindowsInfo(m_windowsInfoToBeRestored, !m_windowsInfoToBeRestored.isEmpty());
    setupWindowsTag();
}

WLWindowController *WLDocumentController::windowControllerWithTagForRestore(qint64 tag) const
{
    // A window not matched yet has 0: a recorded 0 or less matches nothing.
    if (tag <= 0)
        return nullptr;
    for (WLWindowController *controller : documentWindowControllers())
        if (controller->tagForRestore() == tag)
            return controller;
    return nullptr;
}

void WLDocumentController::orderWindowsAndTabsWithWindowsInfo(const QVariantList &windowsInfo, bool present)
{
    if (!present)
        return;
    const std::vector<WLWindowController *> initial = documentWindowControllers();
    QList<QPointer<WLWindowController>> candidates(initial.begin(), initial.end());
    auto candidateWithTag = [&](qint64 tag) -> WLWindowController * {
        if (tag <= 0)
            return nullptr;
        for (const QPointer<WLWindowController> &c : candidates)
            if (c && c->tagForRestore() == tag)
                return c;
        return nullptr;
    };
    // First pass: each window's tabs, in their recorded order.
    for (const QVariant &value : windowsInfo) {
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = value.toMap();
        const qint64 tag = integerOf(entry.value(kWindowTag)).value_or(0);
        const QVariantList tabs = listOf(entry.value(kWidgetsInfo), MaximumRestoredTabsPerWindow, "tabs in a window");
        quint64 position = 0;
        for (const QVariant &tabValue : tabs) {
            if (tabValue.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap tab = tabValue.toMap();
            const auto hash = identifierOf(tab.value(kDocumentHash));
            auto *document = hash ? dynamic_cast<WLDocument *>(documentForHashNumber(*hash)) : nullptr;
            const auto path = unarchiveIndexPath(tab.value(kIndexPath));
            if (!document || !path)
                continue;
            const QNNodeRef item = document->itemForIndexPath(*path);
            WLWidgetController *widget = item ? document->widgetControllerForItem(item) : nullptr;
            // A tab opened after the file was last written: the file does not list it.
            if (item && !widget)
                widget = document->openTabForRestoredItem(item);
            WLWindowController *current = widget ? widget->windowController() : nullptr;
            if (current) {
                WLWindowController *target = candidateWithTag(tag);
                if (!target && tag > 0 && current->tagForRestore() == 0) {
                    current->setTagForRestore(tag);
                    target = current;
                }
                // Every tab of a document lives in its main window: a target moves only tabs it holds.
                if (target == current)
                    target->moveWidgetWithControllerToIndex(widget, position++);
            }
            document->undoManager()->removeAllActions();
        }
    }
    // Second pass: selected tab and frame.
    for (const QVariant &value : windowsInfo) {
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = value.toMap();
        WLWindowController *target = candidateWithTag(integerOf(entry.value(kWindowTag)).value_or(0));
        if (!target)
            continue;
        const auto selected = integerOf(entry.value(kSelectedTabIndex));
        if (selected && *selected >= 0 && *selected < target->numberOfWidgets())
            target->selectWidgetAtIndex(quint64(*selected));
        const QVariant frame = entry.value(kLastWindowFrame);
        if (frame.typeId() == QMetaType::QString && target->isWindowLoaded()) {
            // Fitted onto the screens; a string that is no finite, non-empty rectangle is ignored.
            WLWindowFrames::applyFrame(target->window(), platform::rectFromString(frame.toString()));
        }
    }
    // Third pass: every window's tabs reload once, then the window shows.
    for (const QPointer<WLWindowController> &controller : candidates)
        if (controller)
            reloadTabsAndShow(controller);
}

void WLDocumentController::showReopenedWindows()
{
    // Windows the ordering did not show (no window list, or none of a window's tabs
    // matched): reloaded and shown here, so that nothing reopens unseen.
    for (const std::weak_ptr<platform::Document> &weak : std::as_const(m_reopened)) {
        auto document = std::dynamic_pointer_cast<WLDocument>(weak.lock());
        if (!document)
            continue;
        for (platform::DocumentWindowController *window : document->windowControllers()) {
            auto *controller = dynamic_cast<WLWindowController *>(window);
            if (controller && !(controller->isWindowLoaded() && controller->window()->isVisible()))
                reloadTabsAndShow(controller);
        }
    }
    m_reopened.clear();
}

WLWindowController *WLDocumentController::windowControllerForRestoredWindowState(const QVariantMap &delegateState)
{
    platform::ui::StateRestoration::extendStateRestoration();
    struct Complete {
        ~Complete() { platform::ui::StateRestoration::completeStateRestoration(); }
    } complete;
    const auto tag = integerOf(delegateState.value(WLWindowController::RestorableStateTagKey));
    if (!tag)
        return nullptr;
    WLWindowController *controller = windowControllerWithTagForRestore(*tag);
    m_handedOut.removeAll(nullptr);
    if (!controller || m_handedOut.contains(controller) || !controller->isWindowLoaded())
        return nullptr;
    m_handedOut << controller;
    if (controller->numberOfWidgets() == 0)
        return nullptr;
    controller->windowDidDecodeRestorableState(delegateState);
    return controller;
}
