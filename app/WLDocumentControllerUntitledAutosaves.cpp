// The untitled autosaves a launch reopens: those of untitled documents the last quit recorded,
// in the record's order, then those that runs which ended without a quit left behind, oldest
// written first. A launch reopens a bounded number; the others wait for a later launch.

#include "app/WLDocumentController.h"
#include "app/WLDocumentControllerRestorationParts.h"

#include "platform/core/FileFacts.h"
#include "platform/core/Instance.h"
#include "platform/core/Log.h"
#include "platform/core/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <optional>
#include <vector>

using namespace wlrestoration;

namespace {

// An autosave is a regular file Lovo made: a link named like one is never taken for it,
// since the next autosave would write what it leads to.
bool isAutosaveFile(const QString &path)
{
    if (platform::entryType(path) == platform::EntryType::Regular)
        return true;
    platform::log(QStringLiteral("%1 is not reopened: it is no autosave of Lovo's (not a regular file).").arg(path));
    return false;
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

// The untitled documents the last quit recorded: their autosaves in the record's order, with
// their entries and what they were imported from.
struct RecordedUntitled {
    QStringList paths;
    QHash<QString, QVariantMap> entries;
    QHash<QString, QVariantMap> imports;
};

RecordedUntitled recordedUntitledAutosaves(const QVariantList &record)
{
    RecordedUntitled recorded;
    for (const QVariant &value : record) {
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = value.toMap();
        const QVariant autosave = entry.value(kAutosaveBookmark);
        if (entry.contains(kBookmark) || autosave.typeId() != QMetaType::QByteArray)
            continue;
        const QUrl url = WLDocumentController::URLWithAliasData(autosave.toByteArray());
        if (url.isEmpty()) {
            platform::log(QStringLiteral("A recorded untitled document is not reopened: its autosave is gone."));
            continue;
        }
        if (!isAutosaveFile(url.toLocalFile()))
            continue;
        recorded.paths << url.toLocalFile();
        recorded.entries.insert(url.toLocalFile(), entry);
        if (entry.value(kImportedFile).typeId() == QMetaType::QVariantMap)
            recorded.imports.insert(url.toLocalFile(), entry.value(kImportedFile).toMap());
    }
    return recorded;
}

// Autosaves of instances that ended without a quit (a crash, a kill): no running instance owns them.
QStringList autosavesOfEndedRuns()
{
    const QDir folder(platform::Document::autosaveDirectory());
    QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    sortOldestWrittenFirst(entries);
    QStringList abandoned;
    for (const QFileInfo &entry : std::as_const(entries)) {
        const QString owner = platform::Document::autosaveOwner(entry.filePath());
        if (owner.isEmpty() || owner == platform::instance::currentId() || !isAutosaveFile(entry.filePath())
            || platform::instance::stateOf(owner) == platform::instance::State::Alive)
            continue;
        abandoned << entry.filePath();
    }
    return abandoned;
}

} // namespace

void WLDocumentController::reopenUntitledAutosaves()
{
    const RecordedUntitled recorded = recordedUntitledAutosaves(m_documentsInfoToBeRestored);
    QStringList candidates = recorded.paths;
    for (const QString &path : autosavesOfEndedRuns())
        if (!candidates.contains(path))
            candidates << path;
    m_autosavesWaiting = 0;
    for (const QString &path : std::as_const(candidates)) {
        const auto imported =
            recorded.imports.contains(path) ? std::optional(recorded.imports.value(path)) : std::nullopt;
        if (isAutosaveOfOpenDocument(path, imported) || m_notToReopen.contains(path))
            continue;
        if (m_reopenedAtLaunch >= MaximumReopenedAtLaunch) {
            // Kept for a later launch: its entry, or its autosave that no instance owns.
            if (recorded.entries.contains(path))
                m_documentsInfoWaiting << recorded.entries.value(path);
            else
                ++m_autosavesWaiting;
            continue;
        }
        reopenUntitledAutosave(path, imported.value_or(QVariantMap()));
    }
}

bool WLDocumentController::isAutosaveOfOpenDocument(const QString &path, const std::optional<QVariantMap> &imported)
{
    const QString canonical = platform::canonicalFilePath(QUrl::fromLocalFile(path));
    const auto open = std::find_if(documents().begin(), documents().end(), [&](const auto &d) {
        return !d->autosavedContentsFileURL().isEmpty()
               && platform::canonicalFilePath(d->autosavedContentsFileURL()) == canonical;
    });
    if (open == documents().end())
        return false;
    // Taken as abandoned before the record was read (its run has ended): what the
    // record says of the import still applies.
    auto *outline = dynamic_cast<WLDocument *>(open->get());
    if (outline && imported && outline->importedFileInfo().isEmpty())
        outline->restoreImportedFileInfo(*imported);
    return true;
}

void WLDocumentController::reopenUntitledAutosave(const QString &path, const QVariantMap &imported)
{
    markReopening(path);
    platform::Error error;
    platform::Document *document = nullptr;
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
        return;
    }
    ++m_reopenedAtLaunch;
    m_autosavesTakenAtLaunch.insert(path, noteReopenedDocument(document, path));
}
