#include "platform/document/Document.h"
#include "platform/document/SavedVersions.h"
#include "platform/core/FileFacts.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Instance.h"
#include "platform/core/Log.h"

#include "platform/document/DocumentController.h"

#include "platform/archive/BinaryPropertyList.h"
#include "platform/core/TypeIdentifiers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

namespace {

// Where an autosave keeps when it was written (decimal nanoseconds since the epoch).
const QByteArray WrittenAttribute = QByteArrayLiteral("user.lovo.autosave-written");

// The clock in nanoseconds, later than every stamp this run gave before.
qint64 nextWrittenStamp()
{
    static qint64 last = 0;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    last = std::max(qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec, last + 1);
    return last;
}

// Untitled numbers in use; a closed document gives its number back.
std::set<int> &untitledNumbers()
{
    static std::set<int> numbers;
    return numbers;
}

} // namespace

QStringList DocumentTypeTable::readableTypes() const
{
    QStringList types;
    for (const auto &entry : m_entries)
        if (entry.readable)
            types << entry.name;
    return types;
}

QStringList DocumentTypeTable::writableTypesForSaveOperation(SaveOperation operation) const
{
    QStringList types;
    for (const auto &entry : m_entries)
        if (entry.native || (operation == SaveOperation::SaveTo && entry.writable))
            types << entry.name;
    return types;
}

bool DocumentTypeTable::isNativeType(const QString &type) const
{
    for (const auto &entry : m_entries)
        if (entry.native && entry.name == type)
            return true;
    return false;
}

QString DocumentTypeTable::displayNameForType(const QString &type) const
{
    for (const auto &entry : m_entries)
        if (entry.name == type && !entry.displayName.isEmpty())
            return entry.displayName;
    return type;
}

Document::Document() : m_undoManager(std::make_unique<UndoManager>())
{
    m_undoManager->setChangeHandler([this](UndoManager::Change change, bool discardable) {
        switch (change) {
        case UndoManager::Change::Done:
            updateChangeCount(discardable ? DocumentChange::Discardable : DocumentChange::Done);
            break;
        case UndoManager::Change::Undone:
        case UndoManager::Change::Redone: {
            // Undo back to the saved state makes the document unedited again: say so, as every change does.
            const bool was = isDocumentEdited();
            const int step = change == UndoManager::Change::Undone ? -1 : 1;
            m_changeCount += step;
            if (!discardable)
                m_realChanges += step;
            setUnautosaved(true);
            scheduleAutosave();
            if (isDocumentEdited() != was)
                documentEditedDidChange(!was);
            break;
        }
        case UndoManager::Change::Cleared:
            updateChangeCount(DocumentChange::Cleared);
            break;
        }
    });
}

Document::~Document()
{
    m_lifetime.end();
    if (m_untitledNumber)
        untitledNumbers().erase(m_untitledNumber);
}

void Document::setFileURL(const QUrl &url)
{
    // A new path: whatever it holds now is the document's file. The file held for the path
    // it has (read, written or followed there) stays held: the path is never opened again.
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    if (path.isEmpty() ? !m_fileURLAside : path != m_heldFile.path()) {
        m_heldFile.hold(path);
        m_changedWhileRead = false;
    }
    m_fileURL = url;
    for (auto *controller : m_windowControllers)
        controller->synchronizeWindowTitleWithDocumentName();
}

void Document::setFileURLAside()
{
    m_fileURLAside = true;
    struct Done {
        bool &aside;
        ~Done() { aside = false; }
    } done{m_fileURLAside};
    setFileURL(QUrl());
}

QString Document::escapedForTitle(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\n':
            shown += QLatin1String("\\n");
            continue;
        case u'\r':
            shown += QLatin1String("\\r");
            continue;
        case u'\t':
            shown += QLatin1String("\\t");
            continue;
        default:
            break;
        }
        const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F);
        // Marks and overrides of direction, and the separators that break lines.
        const bool direction = u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E)
                               || (u >= 0x2066 && u <= 0x2069) || u == 0x2028 || u == 0x2029;
        if (control || direction)
            shown += (control ? QLatin1String("\\x") : QLatin1String("\\u"))
                     + QString::number(uint(u), 16).toUpper().rightJustified(control ? 2 : 4, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

QString Document::displayName() const
{
    if (!m_displayNameOverride.isEmpty())
        return m_displayNameOverride;
    if (m_fileURL.isValid() && !m_fileURL.isEmpty())
        return escapedForTitle(QFileInfo(m_fileURL.toLocalFile()).completeBaseName());
    if (!m_untitledNumber) {
        int n = 1;
        while (untitledNumbers().count(n))
            ++n;
        untitledNumbers().insert(n);
        m_untitledNumber = n;
    }
    return m_untitledNumber == 1 ? QStringLiteral("Untitled") : QStringLiteral("Untitled %1").arg(m_untitledNumber);
}

QStringList Document::writableTypesForSaveOperation(SaveOperation operation) const
{
    return typeTable().writableTypesForSaveOperation(operation);
}

QString Document::autosavingFileType() const
{
    return m_fileType;
}

QString Document::fileNameExtensionForType(const QString &type) const
{
    return TypeIdentifiers::preferredFilenameExtensionForType(type);
}

bool Document::readFromURL(const QUrl &url, const QString &type, Error *error)
{
    QByteArray data;
    if (!readRegularFile(url.toLocalFile(), &data, error))
        return false;
    return readFromData(data, type, error);
}

bool Document::readFromData(const QByteArray &, const QString &, Error *error)
{
    if (error)
        *error = cocoaError(FileReadUnknownError);
    return false;
}

bool Document::readHeld(const QUrl &url, const QString &type, Error *error)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    // Held open while it is read, wherever it is: what is read is proven the held file after.
    m_heldFile.release();
    m_heldFile.keepOpen(true);
    const std::optional<FileFacts> held = m_heldFile.hold(path);
    const bool read = readFromURL(url, type, error);
    if (read) {
        m_fileModificationDate = held ? held->modificationDate() : QDateTime();
        // Saved by rename or written while it was read (a sync program, another editor): what
        // was read may be either, and is never written over unasked.
        m_changedWhileRead = !path.isEmpty() && (!held || !m_heldFile.isUnchangedAt(path, *held));
    }
    m_heldFile.keepOpen(m_unautosaved);
    return read;
}

bool Document::initWithContentsOfURL(const QUrl &url, const QString &type, Error *error)
{
    m_fileType = type;
    m_fileURL = url;
    if (!readHeld(url, type, error)) {
        m_heldFile.release();
        m_fileURL = QUrl();
        return false;
    }
    // A write killed before its rename leaves a full copy under a hidden name beside the file
    // it was for; a document only read there would keep it for good.
    if (url.isLocalFile())
        removeAbandonedTemporaries(QFileInfo(QFileInfo(url.toLocalFile()).canonicalFilePath()).absolutePath());
    return true;
}

bool Document::revertToContentsOfURL(const QUrl &url, const QString &type, Error *error)
{
    if (!readHeld(url, type, error))
        return false;
    setFileURL(url);
    m_fileType = type;
    m_undoManager->removeAllActions();
    updateChangeCount(DocumentChange::Saved);
    // The user chose to lose the edits: none of them comes back after a crash.
    removeAutosavedContents();
    endAutosaveTrouble();
    return true;
}

bool Document::revertToVersion(const QString &versionPath, Error *error)
{
    const QUrl keptURL = m_fileURL;
    const QString keptType = m_fileType;
    if (!readFromURL(QUrl::fromLocalFile(versionPath), keptType, error))
        return false;
    setFileURL(keptURL);
    m_fileType = keptType;
    m_undoManager->removeAllActions();
    updateChangeCount(DocumentChange::Saved);
    if (!m_viewingMode)
        updateChangeCount(DocumentChange::Done);
    return true;
}

std::function<bool(int fd)> Document::notOthersFile() const
{
    // Not asked to be proven its own: on a drive without file handles nothing could be kept.
    return [this](int fd) { return !m_heldFile.isOtherFile(fd); };
}

bool Document::keepStateBeforeRestore(Error *error)
{
    if (!m_fileURL.isLocalFile() || m_viewingMode)
        return true;
    const QString path = m_fileURL.toLocalFile();
    // Unedited and unchanged on disk: the file holds the state.
    if (!isDocumentEdited() && !fileChangedOnDisk() && QFileInfo(path).isFile())
        return versions::keepFileBeforeRestore(path, error, notOthersFile());
    // Written as a save would write it, straight into the folder of kept versions.
    return versions::keepContentsBeforeRestore(
        path,
        [this](const QString &target, Error *writeError) {
            Error local;
            if (writeToURL(QUrl::fromLocalFile(target), m_fileType, SaveOperation::AutosaveInPlace, m_fileURL, &local))
                return true;
            if (writeError)
                *writeError = local.code ? local : cocoaError(FileWriteUnknownError);
            return false;
        },
        error);
}

QByteArray Document::dataOfType(const QString &, Error *error)
{
    if (error)
        *error = cocoaError(FileWriteUnknownError);
    return {};
}

bool Document::writeToURL(const QUrl &url, const QString &type, SaveOperation, const QUrl &, Error *error)
{
    Error local;
    const QByteArray data = dataOfType(type, &local);
    if (data.isNull()) {
        if (error)
            *error = local.code ? local : cocoaError(FileWriteUnknownError);
        return false;
    }
    return writeFileAtomically(url.toLocalFile(), data, error, s_writeFaults);
}

bool Document::fileChangedOnDisk() const
{
    if (!m_fileURL.isLocalFile())
        return false;
    const QString path = m_fileURL.toLocalFile();
    return m_changedWhileRead || FileFacts::isChangedSince(path, m_fileModificationDate)
           || m_heldFile.isOtherFileAt(path);
}

void Document::noteWhereTheFileIs(Error *error)
{
    if (!m_fileURL.isLocalFile())
        return;
    const QString path = m_fileURL.toLocalFile();
    const HeldFile::Whereabouts where = m_heldFile.whereabouts(path);
    QString now;
    // A file at the path proven another's is not the document's file staying as it was.
    if (where.place == HeldFile::Place::AtPath && QFileInfo(path).isFile() && !m_heldFile.isOtherFileAt(path))
        now = path;
    else if (where.place == HeldFile::Place::Moved || where.place == HeldFile::Place::InTrash)
        now = where.path;
    error->userInfo.insert(DocumentFileNowAtErrorKey, now);
    error->userInfo.insert(DocumentFileInTrashErrorKey, where.place == HeldFile::Place::InTrash);
}

Document::FileState Document::followFile()
{
    if (!m_fileURL.isLocalFile() || m_viewingMode)
        return FileState::AtPath;
    const QString path = m_fileURL.toLocalFile();
    const HeldFile::Whereabouts where = m_heldFile.whereabouts(path);
    switch (where.place) {
    case HeldFile::Place::AtPath:
        return FileState::AtPath;
    case HeldFile::Place::Moved:
        if (s_followHook)
            s_followHook(where.path);
        // The very file found, never another put at its new name since: else it is gone.
        if (!m_heldFile.follow(where.path)) {
            log(QStringLiteral("%1 was renamed or moved, but what is at %2 now is not proven its file: it is not followed.")
                    .arg(path, where.path));
            return FileState::Deleted;
        }
        log(QStringLiteral("%1 was renamed or moved to %2: its document follows it.").arg(path, where.path));
        versions::followRename(path, where.path);
        setFileURL(QUrl::fromLocalFile(where.path));
        return FileState::Followed;
    case HeldFile::Place::InTrash:
        return FileState::InTrash;
    case HeldFile::Place::Gone:
        break;
    }
    // Its folder gone as well: a save there fails and says so, as for any folder that is gone.
    return QFileInfo(QFileInfo(path).absolutePath()).isDir() ? FileState::Deleted : FileState::AtPath;
}

Error Document::fileGoneError(FileState state) const
{
    Error error = cocoaError(FileNoSuchFileError, m_fileURL.toLocalFile());
    error.userInfo.insert(LocalizedFailureReasonErrorKey,
                          state == FileState::InTrash ? QStringLiteral("it was moved to the Trash")
                                                      : QStringLiteral("it was deleted, or moved where Lovo cannot follow it"));
    return error;
}

void Document::holdRecordedFile(const HeldFile::Recorded &file)
{
    if (m_fileURL.isLocalFile())
        m_heldFile.holdRecorded(m_fileURL.toLocalFile(), file);
}

void Document::noteEditsKeptAside()
{
    if (m_autosavedURL.isEmpty() || !autosavesIntoItsFile() || m_viewingMode)
        return;
    AutosaveTrouble trouble;
    trouble.kept = true;
    const FileState state = followFile();
    if (isGone(state)) {
        trouble.error = fileGoneError(state);
        trouble.fileGone = true;
        trouble.fileInTrash = state == FileState::InTrash;
    } else if (fileChangedOnDisk()) {
        trouble.fileChanged = true;
    } else {
        trouble.earlierRun = true;
    }
    tellAutosaveTrouble(trouble);
}

bool Document::saveToURL(const QUrl &url, const QString &type, SaveOperation operation, Error *error)
{
    // A viewed version is read-only: nothing of it is ever written.
    if (m_viewingMode) {
        if (error)
            *error = cocoaError(UserCancelledError);
        return false;
    }
    const SaveOperation previous = m_currentOperation;
    Error local;
    // An autosave in place never destroys the user's last explicit save: it is kept first.
    if (operation == SaveOperation::AutosaveInPlace && url.isLocalFile()
        && !versions::keepBeforeAutosave(url.toLocalFile(), &local, notOthersFile())) {
        if (error)
            *error = local.code ? local : cocoaError(FileWriteUnknownError);
        return false;
    }
    if (operation == SaveOperation::AutosaveInPlace && s_autosaveStepHook)
        s_autosaveStepHook(AutosaveStep::InPlaceKept);
    // Nor does a save destroy the one before it (or the file as opened), when the file is
    // proven the document's. The user asked for this save: it goes ahead all the same.
    // Proven again on the very file kept: another's may be put at the name after this look.
    if ((operation == SaveOperation::Save || operation == SaveOperation::SaveAs) && url.isLocalFile()
        && m_heldFile.isOwnFile(url.toLocalFile())) {
        const auto isOwn = [this](int fd) { return m_heldFile.isOwnFile(fd); };
        if (Error kept; !versions::keepBeforeSave(url.toLocalFile(), &kept, isOwn))
            log(QStringLiteral("What %1 held before this save could not be kept (error %2).")
                    .arg(url.toLocalFile())
                    .arg(kept.code));
    }
    m_currentOperation = operation;
    // The file written is taken from the write itself: another may be at its name by the time
    // the write is over.
    WrittenFileOfWrite written(url.isLocalFile() ? url.toLocalFile() : QString());
    const bool ok = writeToURL(url, type, operation, m_fileURL, &local);
    m_currentOperation = previous;
    if (!ok) {
        if (operation == SaveOperation::AutosaveInPlace && url.isLocalFile())
            versions::noteAutosaveFailed(url.toLocalFile());
        if (error)
            *error = local.code ? local : cocoaError(FileWriteUnknownError);
        return false;
    }
    switch (operation) {
    case SaveOperation::Save:
    case SaveOperation::SaveAs:
    case SaveOperation::AutosaveInPlace:
        if (url.isLocalFile()) {
            if (operation == SaveOperation::AutosaveInPlace) {
                if (s_autosaveStepHook)
                    s_autosaveStepHook(AutosaveStep::InPlaceWritten);
                versions::noteAutosaved(url.toLocalFile());
            } else {
                versions::noteSaved(url.toLocalFile());
            }
        }
        m_fileType = type;
        holdWrittenFile(url, written.take());
        setFileURL(url);
        // What proves the file the autosave left, for a launch that finds it renamed.
        if (operation == SaveOperation::AutosaveInPlace && url.isLocalFile())
            if (const auto held = m_heldFile.recorded())
                versions::noteAutosavedFile(url.toLocalFile(), held->facts, held->handle);
        updateChangeCount(DocumentChange::Saved);
        removeAutosavedContents();
        endAutosaveTrouble();
        break;
    case SaveOperation::SaveTo:
        break;
    case SaveOperation::Autosave:
        updateChangeCount(DocumentChange::Autosaved);
        break;
    }
    return true;
}

void Document::holdWrittenFile(const QUrl &url, int fd)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    // A write that is no atomic write of the path (a subclass's own) hands nothing back:
    // what is at the path is taken then.
    const std::optional<FileFacts> facts = fd >= 0 ? m_heldFile.holdWritten(fd, path) : m_heldFile.hold(path);
    m_fileModificationDate = facts ? facts->modificationDate() : QDateTime();
    m_changedWhileRead = false;
}

void Document::updateChangeCount(DocumentChange change)
{
    struct EditedWatch {
        Document *document;
        bool was;
        ~EditedWatch()
        {
            if (document->isDocumentEdited() != was)
                document->documentEditedDidChange(!was);
        }
    } watch{this, isDocumentEdited()};
    switch (change) {
    case DocumentChange::Done:
        ++m_changeCount;
        ++m_realChanges;
        break;
    case DocumentChange::Discardable:
        ++m_changeCount;
        break;
    case DocumentChange::Undone:
        --m_changeCount;
        --m_realChanges;
        break;
    case DocumentChange::Redone:
        ++m_changeCount;
        ++m_realChanges;
        break;
    case DocumentChange::Cleared:
        // The way back to the saved state is gone: an edited document stays edited.
        if (m_changeCount != 0)
            m_clearedEdited = m_clearedEdited || m_realChanges != 0;
        if (m_changeCount != 0 && m_realChanges == 0)
            m_changeCount = m_changeCount > 0 ? 1 : -1;
        return;
    case DocumentChange::Saved:
        m_changeCount = 0;
        m_realChanges = 0;
        m_clearedEdited = false;
        setUnautosaved(false);
        cancelPrevious(MessageTarget(this, m_lifetime), QStringLiteral("autosave"));
        return;
    case DocumentChange::Autosaved:
        setUnautosaved(false);
        return;
    }
    setUnautosaved(true);
    scheduleAutosave();
}

void Document::setUnautosaved(bool unautosaved)
{
    m_unautosaved = unautosaved;
    m_heldFile.keepOpen(unautosaved);
}

bool Document::isDocumentEdited() const
{
    return m_changeCount != 0 || m_clearedEdited;
}

void Document::scheduleAutosave()
{
    if (m_closed || m_viewingMode)
        return;
    const MessageTarget target(this, m_lifetime);
    cancelPrevious(target, QStringLiteral("autosave"));
    // Never an alert from here: it would come under the user's typing and take the keys.
    // A failure is told by the document (autosaveDidFail).
    perform(target, QStringLiteral("autosave"), {}, s_autosaveDelay, [this] {
        Error error;
        if (m_unautosaved)
            autosaveWithImplicitCancellability(true, &error);
    });
}

QString Document::autosaveDirectory()
{
    if (!s_autosaveDirectory.isEmpty())
        return s_autosaveDirectory;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Autosave Information");
}

bool Document::autosaveWithImplicitCancellability(bool implicitlyCancellable, Error *error)
{
    if (!m_unautosaved)
        return true;
    if (!autosavesIntoItsFile()) {
        Error local;
        const bool kept = autosaveElsewhere(&local);
        if (kept)
            endAutosaveTrouble();
        else if (implicitlyCancellable && local.code != UserCancelledError)
            tellAutosaveTrouble({{}, false, false, local});
        if (error && !kept)
            *error = local;
        return kept;
    }
    if (const FileState state = followFile(); isGone(state)) {
        // The user put the file away: it is not written back unasked, and the edits wait aside.
        const Error gone = fileGoneError(state);
        keepEditsAside(gone, false, state);
        if (error)
            *error = gone;
        return false;
    }
    if (fileChangedOnDisk()) {
        // Never overwrite another program's change behind the user's back.
        if (implicitlyCancellable || !s_alerts || !s_alerts->askToOverwriteChangedFile(displayName())) {
            if (!m_viewingMode)
                keepEditsAside({}, true);
            if (error)
                *error = cocoaError(UserCancelledError);
            return false;
        }
    }
    Error local;
    if (saveToURL(m_fileURL, m_fileType, SaveOperation::AutosaveInPlace, &local))
        return true;
    if (local.code != UserCancelledError)
        keepEditsAside(local, false);
    if (error)
        *error = local;
    return false;
}

bool Document::autosaveElsewhere(Error *error)
{
    const QString type = autosavingFileType();
    QString dir = autosaveDirectory();
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = cocoaError(FileWriteNoPermissionError, dir);
        return false;
    }
    QUrl url = m_autosavedURL;
    const bool named = url.isEmpty();
    if (named) {
        QString ext = fileNameExtensionForType(type);
        url = QUrl::fromLocalFile(dir + QLatin1Char('/') + displayName() + QLatin1Char(' ') + instance::currentId()
                                  + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                  + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext));
        // Recorded by its name before it is written: a kill between the two must not bring
        // the edits back as an untitled document. A record of an autosave never written
        // falls back to the file.
        m_autosavedURL = url;
        autosavedContentsFileURLDidChange();
    }
    if (s_autosaveStepHook)
        s_autosaveStepHook(AutosaveStep::AsideRecorded);
    // Written with the autosave: when it was written, for the order a later launch reopens it in.
    const AttributesOfWrite written(url.toLocalFile(), {{WrittenAttribute, QByteArray::number(nextWrittenStamp())}});
    if (!saveToURL(url, type, SaveOperation::Autosave, error)) {
        if (named) {
            m_autosavedURL = QUrl();
            autosavedContentsFileURLDidChange();
        }
        return false;
    }
    if (s_autosaveStepHook)
        s_autosaveStepHook(AutosaveStep::AsideWritten);
    // The edits of a file start from the file as last read or written: a launch that brings
    // them back finds that time on the autosave, and so tells a later change by another program.
    if (m_fileURL.isLocalFile() && m_fileModificationDate.isValid()) {
        const qint64 ms = m_fileModificationDate.toMSecsSinceEpoch();
        const struct timespec base = {time_t(ms / 1000), long(ms % 1000) * 1000000};
        const struct timespec times[2] = {base, base};
        ::utimensat(AT_FDCWD, QFile::encodeName(url.toLocalFile()).constData(), times, AT_SYMLINK_NOFOLLOW);
    }
    return true;
}

void Document::keepEditsAside(const Error &error, bool fileChanged, FileState state)
{
    AutosaveTrouble trouble;
    trouble.error = error;
    trouble.fileChanged = fileChanged;
    trouble.fileGone = isGone(state);
    trouble.fileInTrash = state == FileState::InTrash;
    trouble.kept = autosaveElsewhere(&trouble.keptError);
    tellAutosaveTrouble(trouble);
}

void Document::tellAutosaveTrouble(const AutosaveTrouble &trouble)
{
    // Told once for each kind of trouble, however often the autosave comes back to it.
    const QString told = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                             .arg(trouble.fileChanged)
                             .arg(trouble.fileGone)
                             .arg(trouble.fileInTrash)
                             .arg(trouble.earlierRun)
                             .arg(trouble.error.domain)
                             .arg(trouble.error.code)
                             .arg(trouble.kept)
                             .arg(trouble.keptError.code);
    if (told == m_toldTrouble)
        return;
    m_toldTrouble = told;
    autosaveDidFail(trouble);
}

void Document::endAutosaveTrouble()
{
    if (m_toldTrouble.isEmpty())
        return;
    m_toldTrouble.clear();
    autosaveTroubleDidEnd();
}

void Document::discardEditsKeptAside()
{
    removeAutosavedContents();
    // Nothing of them is autosaved again while the quit asks about other documents; a
    // quit cancelled later autosaves the document at its next change.
    setUnautosaved(true);
    cancelPrevious(MessageTarget(this, m_lifetime), QStringLiteral("autosave"));
}

namespace {
// "<name> <16 hex digits of the instance>-<uuid>.<extension>"
const QRegularExpression &autosaveNamePattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        " ([0-9a-f]{16})-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}(\\.[^/]*)?$"));
    return pattern;
}
} // namespace

QString Document::autosaveOwner(const QString &path)
{
    const QRegularExpressionMatch match = autosaveNamePattern().match(QFileInfo(path).fileName());
    return match.hasMatch() ? match.captured(1) : QString();
}

std::optional<qint64> Document::autosaveWrittenStamp(const QString &path)
{
    char value[32];
    const ssize_t size =
        ::lgetxattr(QFile::encodeName(path).constData(), WrittenAttribute.constData(), value, sizeof value);
    if (size <= 0)
        return std::nullopt;
    bool ok = false;
    const qint64 stamp = QByteArray(value, size).toLongLong(&ok);
    return ok && stamp > 0 ? std::optional<qint64>(stamp) : std::nullopt;
}

bool Document::initWithAutosavedContents(const QUrl &autosaveURL, const QString &type, Error *error)
{
    m_fileType = type;
    m_fileURL = QUrl();
    if (!readFromURL(autosaveURL, type, error))
        return false;
    setFileURL(QUrl());
    m_fileType = type;
    QString path = autosaveURL.toLocalFile();
    const QString owner = autosaveOwner(path);
    if (owner != instance::currentId()) {
        const QFileInfo info(path);
        // The name it had stays; only the owner's id changes.
        const QRegularExpressionMatch match = autosaveNamePattern().match(info.fileName());
        const QString base = match.hasMatch() ? info.fileName().left(match.capturedStart()) : info.completeBaseName();
        const QString renamed = info.absolutePath() + QLatin1Char('/') + base + QLatin1Char(' ')
                                + instance::currentId() + QLatin1Char('-')
                                + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                + (info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix());
        // Renamed in one step; where that fails the old name stays and still works.
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(renamed).constData()) == 0)
            path = renamed;
    }
    m_autosavedURL = QUrl::fromLocalFile(path);
    // Edited, and already autosaved: closing it asks, quitting keeps it.
    m_changeCount = 1;
    m_realChanges = 1;
    setUnautosaved(false);
    return true;
}

void Document::removeAutosavedContents()
{
    if (m_autosavedURL.isEmpty())
        return;
    QFile::remove(m_autosavedURL.toLocalFile());
    m_autosavedURL = QUrl();
    autosavedContentsFileURLDidChange();
}

bool Document::runModalSavePanelForSaveOperation(SaveOperation operation)
{
    if (!s_savePanel)
        return false;
    // The panel proposes the file's name and folder as they are now.
    followFile();
    SavePanelRequest request;
    request.operation = operation;
    request.types = writableTypesForSaveOperation(operation);
    request.type = request.types.contains(m_fileType) ? m_fileType : request.types.value(0);
    request.showsFormatPopup = request.types.size() > 1;
    request.showsAccessory = shouldRunSavePanelWithAccessoryView();
    const QString ext = fileNameExtensionForType(request.type);
    request.name = displayName() + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
    if (m_fileURL.isLocalFile())
        request.directory = QFileInfo(m_fileURL.toLocalFile()).absolutePath();
    if (!prepareSavePanel(request))
        return false;
    if (request.directory.isEmpty() || !QFileInfo(request.directory).isDir())
        request.directory = defaultSaveDirectory();
    SavePanelAnswer answer;
    for (;;) {
        answer = s_savePanel->runSavePanel(request);
        if (!answer.accepted || answer.path.isEmpty())
            return false;
        if (answer.type.isEmpty() || !request.types.contains(answer.type))
            answer.type = request.type;
        const QFileInfo typed(answer.path);
        if (nameWrittenForPanelAnswer(answer, request.types) && mayReplaceAfterPanel(answer.path))
            break;
        if (!s_alerts)
            return false;
        // Back to the panel, where the user left it.
        request.directory = typed.absolutePath();
        request.name = typed.fileName();
        request.type = answer.type;
    }
    Error error;
    if (!saveToURL(QUrl::fromLocalFile(answer.path), answer.type, operation, &error)) {
        presentError(error);
        return false;
    }
    return true;
}

QString Document::defaultSaveDirectory()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return QFileInfo(documents).canonicalFilePath();
    return QDir::homePath();
}

bool Document::nameWrittenForPanelAnswer(SavePanelAnswer &answer, const QStringList &types)
{
    // A typed extension that names a type offered chooses it; any other gets the chosen type's.
    const QString named = typeNamedByExtension(answer.path, types, answer.type);
    if (!named.isEmpty()) {
        answer.type = named;
        return true;
    }
    const QString wanted = fileNameExtensionForType(answer.type);
    if (wanted.isEmpty())
        return true;
    const QFileInfo typed(answer.path);
    // The extension of a format this save does not write would stay inside the name.
    if (typed.suffix().isEmpty() || TypeIdentifiers::typesForFilenameExtension(typed.suffix()).isEmpty()) {
        answer.path = pathWithExtension(answer.path, wanted);
        return true;
    }
    const QString formatName = typeTable().displayNameForType(answer.type);
    if (s_alerts && !s_alerts->askToUseExtension(typed.fileName(), formatName, wanted))
        return false;
    answer.path = typed.absolutePath() + QLatin1Char('/') + typed.completeBaseName() + QLatin1Char('.') + wanted;
    return true;
}

QString Document::pathWithExtension(const QString &path, const QString &extension)
{
    return path.endsWith(QLatin1Char('.')) ? path + extension : path + QLatin1Char('.') + extension;
}

bool Document::mayReplaceAfterPanel(const QString &path, const QString &askedAbout)
{
    const QFileInfo written(path);
    if (!askedAbout.isEmpty() && written.absoluteFilePath() == QFileInfo(askedAbout).absoluteFilePath())
        return true;
    // A link, even one to nothing, is something the user has there.
    if (!written.exists() && !written.isSymLink())
        return true;
    return s_alerts && s_alerts->askToReplaceFile(written.fileName());
}

QString Document::typeNamedByExtension(const QString &fileName, const QStringList &types, const QString &preferred)
{
    const QString suffix = QFileInfo(fileName).suffix();
    if (suffix.isEmpty())
        return {};
    if (!preferred.isEmpty() && types.contains(preferred)
        && TypeIdentifiers::filenameExtensionIsValidForType(suffix, preferred))
        return preferred;
    for (const QString &type : types)
        if (TypeIdentifiers::filenameExtensionIsValidForType(suffix, type))
            return type;
    return {};
}

bool Document::saveDocument()
{
    if (m_viewingMode)
        return false;
    // A type Save cannot write (an import) asks where to save, in what form.
    if (!m_fileURL.isLocalFile() || !writableTypesForSaveOperation(SaveOperation::Save).contains(m_fileType))
        return runModalSavePanelForSaveOperation(SaveOperation::Save);
    // Saved under the name the file has now; a file the user put away is written back where it was, as asked.
    followFile();
    if (fileChangedOnDisk() && (!s_alerts || !s_alerts->askToOverwriteChangedFile(displayName())))
        return false;
    Error error;
    if (!saveToURL(m_fileURL, m_fileType, SaveOperation::Save, &error)) {
        if (s_alerts)
            s_alerts->presentFailedSave(displayName(), error);
        return false;
    }
    return true;
}

bool Document::saveDocumentAs()
{
    if (m_viewingMode)
        return false;
    return runModalSavePanelForSaveOperation(SaveOperation::SaveAs);
}

bool Document::saveDocumentTo()
{
    if (m_viewingMode)
        return false;
    return runModalSavePanelForSaveOperation(SaveOperation::SaveTo);
}

bool Document::canCloseDocument()
{
    if (m_viewingMode || !isDocumentEdited() || hasOnlyDiscardableChanges())
        return true;
    if (autosavesIntoItsFile()) {
        Error error;
        setUnautosaved(true);
        followFile();
        if (fileChangedOnDisk()) {
            // Another program changed the file: the edits are kept aside before anything is asked,
            // and closing without writing over the other's work stays possible.
            keepEditsAside({}, true);
            if (!s_alerts)
                return false;
            // Each question opens over its document, whichever window was in front.
            showWindows();
            switch (s_alerts->askToCloseWithChangedFile(displayName())) {
            case DocumentAlertPresenter::CloseChoice::Save:
                if (saveToURL(m_fileURL, m_fileType, SaveOperation::AutosaveInPlace, &error))
                    return true;
                break;
            case DocumentAlertPresenter::CloseChoice::DontSave:
                discardEditsKeptAside();
                return true;
            case DocumentAlertPresenter::CloseChoice::Cancel:
                return false;
            }
        } else if (autosaveWithImplicitCancellability(false, &error)) {
            return true;
        }
        if (error.code == UserCancelledError || !s_alerts)
            return false;
        // The file cannot be written (its folder gone, no permission, a full disk): the
        // user chooses another place, to close without saving, or to stay.
        noteWhereTheFileIs(&error);
        showWindows();
        switch (s_alerts->askToCloseAfterFailedSave(displayName(), error)) {
        case DocumentAlertPresenter::CloseChoice::Save:
            return saveDocumentAs();
        case DocumentAlertPresenter::CloseChoice::DontSave:
            discardEditsKeptAside();
            return true;
        case DocumentAlertPresenter::CloseChoice::Cancel:
            return false;
        }
        return false;
    }
    if (!s_alerts)
        return false;
    showWindows();
    switch (s_alerts->askToSaveChanges(displayName())) {
    case DocumentAlertPresenter::CloseChoice::Save:
        return saveDocument();
    case DocumentAlertPresenter::CloseChoice::DontSave:
        // A quit keeps autosaves to bring documents back: not the edits the user just discarded.
        if (!m_autosavedURL.isEmpty())
            discardEditsKeptAside();
        return true;
    case DocumentAlertPresenter::CloseChoice::Cancel:
        return false;
    }
    return false;
}

void Document::close()
{
    if (m_closed)
        return;
    m_closed = true;
    cancelPrevious(MessageTarget(this, m_lifetime), QStringLiteral("autosave"));
    if (!m_keepsAutosaveOnClose)
        removeAutosavedContents();
    const auto controllers = m_windowControllers;
    m_windowControllers.clear();
    for (auto *controller : controllers)
        controller->close();
    // A closed document is no longer open (the controller frees it at a later turn).
    if (DocumentController *documentController = DocumentController::sharedDocumentController())
        documentController->removeDocument(this);
}

void Document::addWindowController(DocumentWindowController *controller)
{
    if (controller && std::find(m_windowControllers.begin(), m_windowControllers.end(), controller)
                          == m_windowControllers.end())
        m_windowControllers.push_back(controller);
}

void Document::removeWindowController(DocumentWindowController *controller)
{
    std::erase(m_windowControllers, controller);
}

void Document::showWindows()
{
    for (auto *controller : m_windowControllers)
        controller->showWindow();
}

void Document::presentError(const Error &error)
{
    if (s_alerts)
        s_alerts->presentError(error);
}

} // namespace platform
