#pragma once
// What the files of the document controller's restoration share: the keys of the record's
// entries, its checked integers, the paths bookmarks name and the reopening marks. Only
// WLDocumentControllerBookmarks, -ReopeningMarks, -RestorationRecord and -UntitledAutosaves
// include it.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <optional>

namespace platform {
class Document;
}

namespace wlrestoration {

inline const QString kDocumentsInfo = QStringLiteral("documentsInfo");
inline const QString kWindowsInfo = QStringLiteral("windowsInfo");
inline const QString kBookmark = QStringLiteral("bookmark");
inline const QString kAutosaveBookmark = QStringLiteral("autosavedContentsFileURL_bookmark");
inline const QString kIdentifier = QStringLiteral("identifier");
inline const QString kWindowTag = QStringLiteral("keyForWindowTag");
inline const QString kWidgetsInfo = QStringLiteral("keyForWidgetsInfo");
inline const QString kLastWindowFrame = QStringLiteral("keyForLastWindowFrame");
inline const QString kSelectedTabIndex = QStringLiteral("keyForSelectedTabIndex");
inline const QString kDocumentHash = QStringLiteral("keyForDocumentHash");
inline const QString kIndexPath = QStringLiteral("keyForIndexPathForWidgetRootItem");
// Beside the three keys of a document entry: the file an untitled document was imported
// from (older runs ignore it and reopen the autosave as an untitled document).
inline const QString kImportedFile = QStringLiteral("importedFileInfo");

// An integer of the record: whole-number types only (a string, a bool or a fraction is none).
std::optional<qint64> integerOf(const QVariant &value);

// A bookmark naming a file by its path alone, for a file that is not there (yet): it
// resolves once the file is there.
QByteArray aliasDataWithPathOfURL(const QUrl &url);
// The path a bookmark names, resolving nothing: a sound absolute path, or empty.
QString pathOfAliasData(const QVariant &data);

// The reopening marks of this run: a path marked while its document is reopened, tied to the
// document once it is, and unmarked once its window has painted (or it did not reopen).
void markReopening(const QString &path);
void unmarkReopening(const QString &path);
void noteReopened(const QString &path, const std::shared_ptr<platform::Document> &document);
// A document closed before its window painted has done with reopening.
void unmarkReopeningOf(const platform::Document *document);

} // namespace wlrestoration
