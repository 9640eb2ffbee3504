/*
 * Opens documents for the program: a URL first resolves to an already open document by canonical
 * path, else the path must be a readable regular file, its extension picks a readable type, and a
 * new document is made, read, listed and given windows. Listed documents are owned by shared
 * pointers in m_documents; removing one moves it to m_released, which a message at a later turn
 * empties, so that a document removing itself is not destroyed under its own call. Every opening
 * failure becomes an error from openingError that names the file, and exceptions from readers and
 * window making are turned into such errors, except on the autosave path, which closes the
 * document and rethrows.
 */
#include "platform/document/DocumentController.h"

#include "platform/core/Log.h"
#include "platform/core/RegularFile.h"
#include "platform/core/TypeIdentifiers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <new>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The first controller constructed becomes the shared one and stays so until it is destroyed; a
// controller made while another is shared is never shared.
DocumentController *g_shared = nullptr;

} // namespace

namespace {

void logException(const char *what, const QString &path)
{
    platform::log(QStringLiteral("Opening %1 raised %2").arg(path, QString::fromLocal8Bit(what)));
}

} // namespace

// Empty for a non-local URL. Links are resolved so that two URLs reaching one file through
// different links compare equal: with /tmp/link pointing to /data, "/tmp/link/a.txt" gives
// "/data/a.txt".
QString canonicalFilePath(const QUrl &url)
{
    if (!url.isLocalFile())
        return QString();
    const QFileInfo info(url.toLocalFile());
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // A file not there (yet): its folder resolved where it exists, as the file's own would be.
    const QString folder = info.absoluteDir().canonicalPath();
    // When the folder does not exist either, the path is only cleaned by its text ("/x/../y/z"
    // gives "/y/z"), with no link along it resolved.
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : folder + QLatin1Char('/') + info.fileName();
}

DocumentController::DocumentController()
{
    if (!g_shared)
        g_shared = this;
}

DocumentController::~DocumentController()
{
    // The lifetime that the releaseDocuments and reopenCompletion messages are targeted with ends
    // first; only then are the documents held for release destroyed.
    m_lifetime.end();
    m_released.clear();
    if (g_shared == this)
        g_shared = nullptr;
}

DocumentController *DocumentController::sharedDocumentController()
{
    return g_shared;
}

// Null and an already listed pointer are ignored, so each document is listed once.
void DocumentController::addDocument(const std::shared_ptr<Document> &document)
{
    if (document && std::find(m_documents.begin(), m_documents.end(), document) == m_documents.end())
        m_documents.push_back(document);
}

// A document that is not listed is left alone; nothing is queued for it.
void DocumentController::removeDocument(Document *document)
{
    auto it = std::find_if(m_documents.begin(), m_documents.end(),
                           [document](const auto &d) { return d.get() == document; });
    if (it == m_documents.end())
        return;
    // The caller may be the document itself (closing): keep it alive until a later turn.
    m_released.push_back(std::move(*it));
    m_documents.erase(it);
    // Each removal queues a message; the first one to run releases everything released so far, and
    // the later ones find the vector empty.
    perform(MessageTarget(this, m_lifetime), QStringLiteral("releaseDocuments"), {}, 0, [this] {
        // The documents are moved out so that m_released is empty before they are destroyed at the
        // end of the closure; the clear makes the moved-from vector certainly empty for later
        // pushes.
        auto released = std::move(m_released);
        m_released.clear();
    });
}

// A linear scan by canonical path; untitled documents (no local file) never match, and a URL with
// no local path matches nothing.
Document *DocumentController::documentForURL(const QUrl &url) const
{
    const QString path = canonicalFilePath(url);
    if (path.isEmpty())
        return nullptr;
    for (const auto &document : m_documents)
        if (document->fileURL().isLocalFile() && canonicalFilePath(document->fileURL()) == path)
            return document.get();
    return nullptr;
}

// The first pass returns the first readable type, in declaration order, that lists the extension
// itself. The second pass takes the types declared elsewhere for the extension: if none of the
// readable types lists "txt" but a type declared for "txt" conforms to one of them, that readable
// type is returned. A name without an extension always fails.
QString DocumentController::typeForContentsOfURL(const QUrl &url, Error *error) const
{
    const QString extension = QFileInfo(url.toLocalFile()).suffix();
    const QStringList readable = typeTable().readableTypes();
    if (!extension.isEmpty()) {
        for (const QString &type : readable)
            if (TypeIdentifiers::filenameExtensionIsValidForType(extension, type))
                return type;
        // A type declared for the extension that conforms to a readable one.
        for (const QString &declared : TypeIdentifiers::typesForFilenameExtension(extension))
            for (const QString &type : readable)
                if (TypeIdentifiers::typeConformsToType(declared, type))
                    return type;
    }
    if (error)
        *error = openingError(FileReadCorruptFileError, url.toLocalFile(),
                              QStringLiteral("Lovo cannot open files of this type."));
    return QString();
}

// The first entry that is both native and readable; failing that, the first entry whatever its
// flags; an empty table gives an empty type.
QString DocumentController::defaultType() const
{
    for (const auto &entry : typeTable().entries())
        if (entry.native && entry.readable)
            return entry.name;
    return typeTable().entries().empty() ? QString() : typeTable().entries().front().name;
}

// Nothing is read: the document only takes the type. A null result means the class makes no
// document of that type; the error is not set.
std::shared_ptr<Document> DocumentController::makeUntitledDocumentOfType(const QString &type, Error *)
{
    std::shared_ptr<Document> document = makeDocumentOfType(type);
    if (document)
        document->setFileType(type);
    return document;
}

// The description names only the file's last path component ("(no name)" for an empty path), and
// the reason is added only when one is given.
Error DocumentController::openingError(qint64 code, const QString &path, const QString &reason)
{
    Error error{CocoaErrorDomain, code, {}};
    const QString name = path.isEmpty() ? QStringLiteral("(no name)") : QFileInfo(path).fileName();
    error.userInfo.insert(FilePathErrorKey, path);
    error.userInfo.insert(LocalizedDescriptionKey,
                          QStringLiteral("The document \u201C%1\u201D could not be opened.").arg(name));
    if (!reason.isEmpty())
        error.userInfo.insert(LocalizedFailureReasonErrorKey, reason);
    return error;
}

bool DocumentController::checkReadableFile(const QUrl &url, Error *error)
{
    const QString path = url.toLocalFile();
    auto fail = [&](qint64 code, const QString &reason) {
        if (error)
            *error = openingError(code, path, reason);
        return false;
    };
    // Checks run in this order: scheme, stat, kind of entry, read permission. Since stat follows
    // links, a link to a regular file passes.
    if (!url.isLocalFile() || path.isEmpty())
        return fail(FileReadUnsupportedSchemeError, QStringLiteral("Only local files can be opened."));
    // stat, never open: opening a pipe or a device could block or read without end.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        // errno is copied at once, before further calls can change it; causes other than a missing
        // path or denied access are reported with the system's text.
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR)
            return fail(FileReadNoSuchFileError, QStringLiteral("There is no such file."));
        if (e == EACCES || e == EPERM)
            return fail(FileReadNoPermissionError, QStringLiteral("You do not have permission to read it."));
        return fail(FileReadUnknownError, QString::fromLocal8Bit(strerror(e)));
    }
    if (!S_ISREG(st.st_mode))
        return fail(FileReadUnknownError, S_ISDIR(st.st_mode) ? QStringLiteral("It is a folder.")
                                                              : QStringLiteral("It is not a regular file."));
    if (::access(QFile::encodeName(path).constData(), R_OK) != 0)
        return fail(FileReadNoPermissionError, QStringLiteral("You do not have permission to read it."));
    return true;
}

std::shared_ptr<Document> DocumentController::makeDocumentWithContentsOfURL(const QUrl &url, const QString &type,
                                                                           Error *error)
{
    const QString path = url.toLocalFile();
    auto fail = [&](qint64 code, const QString &reason) -> std::shared_ptr<Document> {
        if (error)
            *error = openingError(code, path, reason);
        return nullptr;
    };
    // Checked here too, so that callers other than openDocumentWithContentsOfURL get the same
    // errors; the document made is not listed.
    if (!checkReadableFile(url, error))
        return nullptr;

    std::shared_ptr<Document> document = makeDocumentOfType(type);
    if (!document)
        return fail(FileReadUnknownError, QStringLiteral("Lovo cannot open files of this type."));
    Error local;
    bool read = false;
    // A reader that raises fails this file only: whatever it raised, the user is told which file
    // did not open and the next one is opened.
    try {
        read = document->initWithContentsOfURL(url, type, &local);
    } catch (const std::bad_alloc &) {
        return fail(FileReadUnknownError, QStringLiteral("There is not enough memory to open it."));
    } catch (const std::exception &e) {
        logException(e.what(), path);
        return fail(FileReadCorruptFileError, QStringLiteral("The file is damaged or not in a format Lovo reads."));
    } catch (...) {
        logException("unknown exception", path);
        return fail(FileReadCorruptFileError, QStringLiteral("The file is damaged or not in a format Lovo reads."));
    }
    if (!read) {
        // A cancel goes back unchanged, so that openDocumentPresentingError shows nothing for it.
        if (local.code == UserCancelledError) {
            if (error)
                *error = local;
            return nullptr;
        }
        // Keep the reader's code and reason; name the file in the message.
        Error named = openingError(local.code ? local.code : FileReadCorruptFileError, path,
                                   local.userInfo.value(LocalizedFailureReasonErrorKey).toString());
        if (named.userInfo.value(LocalizedFailureReasonErrorKey).toString().isEmpty()) {
            QString reason;
            switch (named.code) {
            case FormattingError:
                reason = QStringLiteral("It was written by a newer version of Lovo.");
                break;
            case FileReadCorruptFileError:
                reason = QStringLiteral("The file is damaged or not in a format Lovo reads.");
                break;
            case FileReadInapplicableStringEncodingError:
                reason = QStringLiteral("Its text could not be read in the chosen encoding.");
                break;
            default:
                break;
            }
            if (!reason.isEmpty())
                named.userInfo.insert(LocalizedFailureReasonErrorKey, reason);
        }
        if (error)
            *error = named;
        return nullptr;
    }
    return document;
}

Document *DocumentController::openDocumentWithContentsOfURL(const QUrl &url, bool display, Error *error)
{
    // An open document is returned and shown as it is, never read again from the file.
    if (Document *open = documentForURL(url)) {
        if (display)
            open->showWindows();
        return open;
    }
    // What the path is comes before what its name says: a missing file is "no such file".
    if (!checkReadableFile(url, error))
        return nullptr;
    Error local;
    const QString type = typeForContentsOfURL(url, &local);
    if (type.isEmpty()) {
        if (error)
            *error = local;
        return nullptr;
    }
    std::shared_ptr<Document> document = makeDocumentWithContentsOfURL(url, type, error);
    if (!document)
        return nullptr;
    // Listed before its windows are made; on a failure below it is closed and removed, and the
    // released list keeps it alive past this call.
    addDocument(document);
    // Windows that cannot be made leave no document behind; the file is reported as not opened.
    try {
        document->makeWindowControllers();
        if (display)
            document->showWindows();
    } catch (...) {
        const std::exception_ptr raised = std::current_exception();
        // Half-made windows go with it; a second failure while closing changes nothing to report.
        try {
            document->close();
        } catch (...) {
        }
        removeDocument(document.get());
        if (error) {
            try {
                // The exception is raised again only to sort it into a reason for the error;
                // without an error pointer nothing is reported.
                std::rethrow_exception(raised);
            } catch (const std::bad_alloc &) {
                *error = openingError(FileReadUnknownError, url.toLocalFile(),
                                      QStringLiteral("There is not enough memory to show it."));
            } catch (const std::exception &e) {
                logException(e.what(), url.toLocalFile());
                *error = openingError(FileReadUnknownError, url.toLocalFile(),
                                      QStringLiteral("Its windows could not be made."));
            } catch (...) {
                *error = openingError(FileReadUnknownError, url.toLocalFile(),
                                      QStringLiteral("Its windows could not be made."));
            }
        }
        return nullptr;
    }
    return document.get();
}

Document *DocumentController::openUntitledDocumentAndDisplay(bool display, Error *error)
{
    // The document is made with defaultType and listed before its windows are made.
    std::shared_ptr<Document> document = makeUntitledDocumentOfType(defaultType(), error);
    if (!document)
        return nullptr;
    addDocument(document);
    document->makeWindowControllers();
    if (display)
        document->showWindows();
    return document.get();
}

Document *DocumentController::openUntitledDocumentWithAutosavedContents(const QUrl &autosaveURL, Error *error,
                                                                        const std::function<void(Document &)> &prepare)
{
    // An autosave is a regular file Lovo made: a link named like one is never read for it,
    // whichever way it was found.
    if (autosaveURL.isLocalFile() && entryType(autosaveURL.toLocalFile()) != EntryType::Regular) {
        if (error)
            *error = openingError(FileReadUnknownError, autosaveURL.toLocalFile(),
                                  QStringLiteral("It is no autosave of Lovo\u2019s (not a regular file)."));
        return nullptr;
    }
    if (!checkReadableFile(autosaveURL, error))
        return nullptr;
    const QString type = typeForContentsOfURL(autosaveURL, error);
    if (type.isEmpty())
        return nullptr;
    std::shared_ptr<Document> document = makeDocumentOfType(type);
    if (!document || !document->initWithAutosavedContents(autosaveURL, type, error))
        return nullptr;
    // prepare runs after the autosave is read and before the document is listed or has windows.
    if (prepare)
        prepare(*document);
    addDocument(document);
    try {
        document->makeWindowControllers();
    } catch (...) {
        // The autosave stays for a later launch.
        document->setKeepsAutosavedContentsOnClose(true);
        try {
            document->close();
        } catch (...) {
        }
        removeDocument(document.get());
        // Unlike a normal open, the caller gets the exception; the autosave was kept for a later
        // launch.
        throw;
    }
    return document.get();
}

int DocumentController::runModalOpenPanel(OpenPanel &panel, const QStringList &types)
{
    return panel.runModalForTypes(types);
}

QList<QUrl> DocumentController::URLsFromRunningOpenPanel()
{
    std::unique_ptr<OpenPanel> panel = makeOpenPanel();
    if (!panel)
        return {};
    // Only an answer of 1 gives URLs; a missing panel or any other answer gives an empty list.
    if (runModalOpenPanel(*panel, typeTable().readableTypes()) != 1)
        return {};
    return panel->URLs();
}

Document *DocumentController::openDocumentPresentingError(const QUrl &url, bool display)
{
    Error error;
    Document *document = nullptr;
    const QString path = url.toLocalFile();
    try {
        document = openDocumentWithContentsOfURL(url, display, &error);
    } catch (const std::bad_alloc &) {
        error = openingError(FileReadUnknownError, path, QStringLiteral("There is not enough memory to open it."));
    } catch (const std::exception &e) {
        logException(e.what(), path);
        error = openingError(FileReadUnknownError, path, QStringLiteral("Lovo failed while opening it."));
    } catch (...) {
        logException("unknown exception", path);
        error = openingError(FileReadUnknownError, path, QStringLiteral("Lovo failed while opening it."));
    }
    // A cancel is never presented; a failure that left no code is reported as an unknown opening
    // error for the file.
    if (document || error.code == UserCancelledError)
        return document;
    if (error.code == 0)
        error = openingError(FileReadUnknownError, path, QString());
    presentError(error);
    return nullptr;
}

void DocumentController::openDocument()
{
    // Each URL is opened and reported on its own, so one that fails does not stop the rest.
    for (const QUrl &url : URLsFromRunningOpenPanel())
        openDocumentPresentingError(url, true);
}

void DocumentController::reopenDocumentForURL(const QUrl &url, const QUrl &contentsURL, bool display,
                                              ReopenCompletion completion)
{
    const bool wasOpen = documentForURL(url) != nullptr;
    Error error;
    Document *document = nullptr;
    // contentsURL, when given, is what is read; the document then takes url as its file URL, but
    // only when they differ and no document had url open before the call.
    const QUrl opened = contentsURL.isEmpty() ? url : contentsURL;
    try {
        document = openDocumentWithContentsOfURL(opened, display, &error);
    } catch (const std::bad_alloc &) {
        error = openingError(FileReadUnknownError, opened.toLocalFile(),
                             QStringLiteral("There is not enough memory to open it."));
    } catch (const std::exception &e) {
        logException(e.what(), opened.toLocalFile());
        error = openingError(FileReadUnknownError, opened.toLocalFile(), QStringLiteral("Lovo failed while opening it."));
    }
    if (document && !contentsURL.isEmpty() && contentsURL != url && !wasOpen)
        document->setFileURL(url);
    if (!completion)
        return;
    // The handler runs at a later turn, as the platform's reopening reports.
    std::weak_ptr<Document> weak;
    // Found again in the list so that the completion gets null if the document was removed before
    // the message runs.
    for (const auto &d : m_documents)
        if (d.get() == document)
            weak = d;
    perform(MessageTarget(this, m_lifetime), QStringLiteral("reopenCompletion"), {}, 0,
            [completion = std::move(completion), weak, wasOpen, error] {
                std::shared_ptr<Document> alive = weak.lock();
                completion(alive.get(), wasOpen, error);
            });
}

void DocumentController::presentError(const Error &error)
{
    // With no alert presenter set, the error is not shown.
    if (DocumentAlertPresenter *alerts = Document::alertPresenter())
        alerts->presentError(error);
}

bool DocumentController::hasEditedDocuments() const
{
    return std::any_of(m_documents.begin(), m_documents.end(),
                       [](const auto &d) { return d->isDocumentEdited(); });
}

bool DocumentController::reviewUnsavedDocumentsForTermination()
{
    // A copy, since canCloseDocument may close a document and remove it from the list. Only edited
    // documents are asked, and the first refusal stops the review with the rest unasked.
    const auto documents = m_documents;
    for (const auto &document : documents)
        if (document->isDocumentEdited() && !document->canCloseDocument())
            return false;
    return true;
}

void DocumentController::closeAllDocuments()
{
    // A copy, since each removeDocument erases from the list; the documents are held in m_released
    // until a later turn.
    const auto documents = m_documents;
    for (const auto &document : documents) {
        document->close();
        removeDocument(document.get());
    }
}

} // namespace platform
