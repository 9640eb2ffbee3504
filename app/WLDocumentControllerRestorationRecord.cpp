// The restoration record: what the document controller records at quit (documents, windows,
// tabs) and the edits kept aside that a crash must not lose, and how a launch reopens from it
// the files and their windows and tabs. The record comes from a file: every value is checked,
// and what is damaged is skipped alone.

#include "app/WLDocumentController.h"
#include "app/WLDocumentControllerRestorationParts.h"

#include "model/QNDataSource.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/core/FileFacts.h"
#include "platform/core/Log.h"
#include "platform/core/RegularFile.h"
#include "platform/ui/StateRestoration.h"
#include "platform/undo/UndoManager.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <limits>
#include <optional>

using namespace wlrestoration;

const QString WLDocumentController::RestorableStateKey = QStringLiteral("WLDocumentControllerRestorableStateKey");

namespace wlrestoration {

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

} // namespace wlrestoration

namespace {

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

// The file a local URL names now (links followed); none when nothing is there.
std::optional<platform::FileFacts> fileIdentity(const QUrl &url)
{
    return url.isLocalFile() ? platform::FileFacts::at(url.toLocalFile()) : std::nullopt;
}

} // namespace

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

// The record's name of a document's file, from what its held file knows of it (never a new
// look at the path): its path, and what proves the file when it is not there. A file not at
// its path (in the Trash, renamed, deleted) is named only when gone is allowed: its edits kept
// aside wait for it. A file the held file cannot prove is named by its path alone.
QByteArray fileBookmarkOfDocument(const platform::Document *document, bool gone)
{
    if (!document->fileURL().isLocalFile())
        return {};
    if (!gone && !QFileInfo(document->fileURL().toLocalFile()).isFile())
        return {};
    if (const auto file = document->recordedFile())
        return WLDocumentController::aliasDataWithFile(platform::canonicalFilePath(document->fileURL()), *file);
    return aliasDataWithPathOfURL(document->fileURL());
}

} // namespace

QVariantMap WLDocumentController::documentInfoWithDocument(platform::Document *document)
{
    if (!document)
        return {};
    QVariantMap entry;
    // Edits kept aside for a file that is gone come back under its name.
    const QByteArray bookmark = fileBookmarkOfDocument(document, !document->autosavedContentsFileURL().isEmpty());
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
    const QByteArray file = fileBookmarkOfDocument(document, true);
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
    unmarkReopeningOf(document);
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

// ---- Reopening at a launch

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
    setAsideEntriesNotToReopen();
    reopenRecordedFiles();
    reopenAutosavesOfMissingFiles();
    reopenUntitledAutosaves();
    orderWindowsAndTabs();
    showReopenedWindows();
}

void WLDocumentController::setAsideEntriesNotToReopen()
{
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
}

void WLDocumentController::reopenRecordedFiles()
{
    for (const auto &[url, entry] : documentsToOpenAtLaunching()) {
        if (documentForURL(url))
            continue;
        if (m_reopenedAtLaunch >= MaximumReopenedAtLaunch) {
            m_documentsInfoWaiting << entry;
            continue;
        }
        reopenRecordedFile(url, entry.value(kBookmark));
    }
}

namespace {
std::function<void(const QUrl &)> s_beforeReopen;

// A file the bookmark found under a new name is opened by that name: what was opened must
// still be the file it proved (another may have been put at the name in between). One at
// the recorded path is opened as File > Open would open it.
bool isTheFileRecorded(const QUrl &url, const platform::Document &document, const QVariant &bookmark)
{
    if (url.toLocalFile() == wlrestoration::pathOfAliasData(bookmark))
        return true;
    const auto recorded = WLDocumentController::recordedFileOfAliasData(bookmark);
    const auto held = document.recordedFile();
    return recorded && held && recorded->isFile(held->facts, held->handle);
}
} // namespace

void WLDocumentController::setBeforeReopenForTesting(std::function<void(const QUrl &)> before)
{
    s_beforeReopen = std::move(before);
}

void WLDocumentController::reopenRecordedFile(const QUrl &url, const QVariant &bookmark)
{
    markReopening(url.toLocalFile());
    if (s_beforeReopen)
        s_beforeReopen(url);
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
    if (document && !isTheFileRecorded(url, *document, bookmark)) {
        platform::log(QStringLiteral("%1 is not reopened: the file now at that name is not proven the one recorded.")
                          .arg(url.toLocalFile()));
        document->close();
        unmarkReopening(url.toLocalFile());
        return;
    }
    if (document) {
        noteReopenedDocument(document, url.toLocalFile());
        ++m_reopenedAtLaunch;
    } else {
        unmarkReopening(url.toLocalFile());
        platform::log(QStringLiteral("%1 is not reopened: it cannot be read (%2).")
                          .arg(url.toLocalFile())
                          .arg(error.localizedDescription()));
    }
}

std::shared_ptr<platform::Document> WLDocumentController::noteReopenedDocument(platform::Document *document,
                                                                               const QString &path)
{
    const std::shared_ptr<platform::Document> reopened =
        *std::find_if(documents().begin(), documents().end(), [&](const auto &d) { return d.get() == document; });
    m_reopened << std::weak_ptr<platform::Document>(reopened);
    noteReopened(path, reopened);
    return reopened;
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

platform::Document *WLDocumentController::reopenFileWithRecordedAutosave(
    const QUrl &file, const QVariant &autosave, platform::Error *error,
    const std::optional<platform::HeldFile::Recorded> &recordedFile)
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
        if (recordedFile)
            taken->holdRecordedFile(*recordedFile);
        if (auto *outline = dynamic_cast<WLDocument *>(taken.get()))
            recordAutosavedContentsOfDocument(outline);
        taken->noteEditsKeptAside();
        return taken.get();
    }
    const QUrl url = URLWithAliasData(autosave.toByteArray());
    if (url.isEmpty() || typeForContentsOfURL(url, &typeError) != type)
        return nullptr;
    platform::Document *document = openDocumentWithAutosavedContentsOfFile(url, file, error, recordedFile);
    // Its windows say where the edits are, and why.
    if (document)
        document->noteEditsKeptAside();
    return document;
}

platform::Document *WLDocumentController::openDocumentWithAutosavedContentsOfFile(
    const QUrl &autosave, const QUrl &file, platform::Error *error,
    const std::optional<platform::HeldFile::Recorded> &recorded)
{
    // The autosave's time is that of the file its edits started from: a file changed since by
    // another program is not written over without asking.
    const QDateTime base = platform::FileFacts::modificationDate(autosave.toLocalFile());
    platform::Document *document =
        openUntitledDocumentWithAutosavedContents(autosave, error, [&](platform::Document &reopened) {
            reopened.setFileURL(file);
            reopened.setFileModificationDate(base);
            if (recorded)
                reopened.holdRecordedFile(*recorded);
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
            // Its file, not at its path, is the one recorded, wherever it proves itself (in the
            // Trash, say): never a file found by its name.
            document = reopenFileWithRecordedAutosave(file, autosave, &error, recordedFileOfAliasData(entry.value(kBookmark)));
        } catch (const std::bad_alloc &) {
            throw;
        } catch (...) {
            document = nullptr;
        }
        if (!document) {
            unmarkReopening(path);
            continue;
        }
        noteReopenedDocument(document, path);
    }
}

// ---- Windows and tabs at a launch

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

namespace {

// The window among those open at the launch that the record's tag names (none for 0 or less).
WLWindowController *windowWithTag(const QList<QPointer<WLWindowController>> &windows, qint64 tag)
{
    if (tag <= 0)
        return nullptr;
    for (const QPointer<WLWindowController> &c : windows)
        if (c && c->tagForRestore() == tag)
            return c;
    return nullptr;
}

// One recorded tab: its item's tab (opened if the file does not list it) goes to position in
// the window tagged tag, which a window not matched yet takes. Nothing for a tab whose
// document or item is not there.
void placeRecordedTab(WLDocumentController &controller, const QVariantMap &tab, qint64 tag,
                      const QList<QPointer<WLWindowController>> &windows, quint64 &position)
{
    const auto hash = identifierOf(tab.value(kDocumentHash));
    auto *document = hash ? dynamic_cast<WLDocument *>(controller.documentForHashNumber(*hash)) : nullptr;
    const auto path = unarchiveIndexPath(tab.value(kIndexPath));
    if (!document || !path)
        return;
    const QNNodeRef item = document->itemForIndexPath(*path);
    WLWidgetController *widget = item ? document->widgetControllerForItem(item) : nullptr;
    // A tab opened after the file was last written: the file does not list it.
    if (item && !widget)
        widget = document->openTabForRestoredItem(item);
    WLWindowController *current = widget ? widget->windowController() : nullptr;
    if (current) {
        WLWindowController *target = windowWithTag(windows, tag);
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

// A recorded window's tabs, in their recorded order.
void placeRecordedTabsOfWindow(WLDocumentController &controller, const QVariantMap &entry,
                               const QList<QPointer<WLWindowController>> &windows)
{
    const qint64 tag = integerOf(entry.value(kWindowTag)).value_or(0);
    const QVariantList tabs = listOf(entry.value(kWidgetsInfo), WLDocumentController::MaximumRestoredTabsPerWindow,
                                     "tabs in a window");
    quint64 position = 0;
    for (const QVariant &tabValue : tabs)
        if (tabValue.typeId() == QMetaType::QVariantMap)
            placeRecordedTab(controller, tabValue.toMap(), tag, windows, position);
}

// A recorded window's selected tab and frame.
void selectRecordedTabAndFrame(const QVariantMap &entry, const QList<QPointer<WLWindowController>> &windows)
{
    WLWindowController *target = windowWithTag(windows, integerOf(entry.value(kWindowTag)).value_or(0));
    if (!target)
        return;
    const auto selected = integerOf(entry.value(kSelectedTabIndex));
    if (selected && *selected >= 0 && *selected < target->numberOfWidgets())
        target->selectWidgetAtIndex(quint64(*selected));
    const QVariant frame = entry.value(kLastWindowFrame);
    if (frame.typeId() == QMetaType::QString && target->isWindowLoaded()) {
        // Fitted onto the screens; a string that is no finite, non-empty rectangle is ignored.
        WLWindowFrames::applyFrame(target->window(), platform::rectFromString(frame.toString()));
    }
}

} // namespace

void WLDocumentController::orderWindowsAndTabsWithWindowsInfo(const QVariantList &windowsInfo, bool present)
{
    if (!present)
        return;
    const std::vector<WLWindowController *> initial = documentWindowControllers();
    const QList<QPointer<WLWindowController>> windows(initial.begin(), initial.end());
    // First pass: each window's tabs, in their recorded order.
    for (const QVariant &value : windowsInfo)
        if (value.typeId() == QMetaType::QVariantMap)
            placeRecordedTabsOfWindow(*this, value.toMap(), windows);
    // Second pass: selected tab and frame.
    for (const QVariant &value : windowsInfo)
        if (value.typeId() == QMetaType::QVariantMap)
            selectRecordedTabAndFrame(value.toMap(), windows);
    // Third pass: every window's tabs reload once, then the window shows.
    for (const QPointer<WLWindowController> &controller : windows)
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

