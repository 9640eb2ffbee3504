#pragma once

#include "platform/core/DelayedMessages.h"
#include "platform/core/Error.h"
#include "platform/document/Document.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace platform {

// The Open command's panel as the controller sees it; the program supplies a
// file dialog, tests a double.
class OpenPanel {
public:
    virtual ~OpenPanel() = default;
    // Runs modally for files of the types: 1 when the user chose files, 0 when cancelled.
    virtual int runModalForTypes(const QStringList &types) = 0;
    virtual QList<QUrl> URLs() const = 0;
};

// Keeps the open documents and opens them: by URL (once per file, however
// the path is spelt), untitled, through the Open command, and reopened with
// a completion handler. At quit it asks about every edited document. The
// first controller made is the shared one for the rest of the run.
class DocumentController {
public:
    DocumentController();
    virtual ~DocumentController();
    DocumentController(const DocumentController &) = delete;
    DocumentController &operator=(const DocumentController &) = delete;

    static DocumentController *sharedDocumentController();

    // Documents, in the order they were added.
    const std::vector<std::shared_ptr<Document>> &documents() const { return m_documents; }
    virtual void addDocument(const std::shared_ptr<Document> &document);
    // Lets go of the document; it is freed at a later turn, never inside the caller.
    virtual void removeDocument(Document *document);
    // The open document whose file is the URL's, compared by canonical path
    // (symbolic links and "." resolved); nullptr for none.
    Document *documentForURL(const QUrl &url) const;

    // Types: a file's type from its extension through the document class's
    // type table. Fails with an error when no readable type claims it.
    virtual QString typeForContentsOfURL(const QUrl &url, Error *error) const;
    virtual const DocumentTypeTable &typeTable() const = 0;
    // The type new documents get: the first native type of the table.
    virtual QString defaultType() const;

    // Making documents. makeDocumentOfType answers a fresh document of the class.
    virtual std::shared_ptr<Document> makeDocumentOfType(const QString &type) = 0;
    virtual std::shared_ptr<Document> makeUntitledDocumentOfType(const QString &type, Error *error);
    // A new document read from the file; only regular files are read, and a
    // missing, unreadable or special file fails with an error naming it.
    virtual std::shared_ptr<Document> makeDocumentWithContentsOfURL(const QUrl &url, const QString &type,
                                                                  Error *error);

    // Opening. An already open file answers its document; a new one is made,
    // read, added, gets its windows and, with display, shows them.
    virtual Document *openDocumentWithContentsOfURL(const QUrl &url, bool display, Error *error);
    virtual Document *openUntitledDocumentAndDisplay(bool display, Error *error);
    // An untitled document from an autosave left by a quit or a crash; its windows are made, not shown.
    // prepare, when given, runs once the contents are read, before the windows are made.
    virtual Document *openUntitledDocumentWithAutosavedContents(const QUrl &autosaveURL, Error *error,
                                                                const std::function<void(Document &)> &prepare = {});

    // Opens one file the user named (at launch, in the Open panel, dropped on the
    // application, from the recent files) and never raises: a failure other than
    // the user's own cancel is presented, naming the file, and answers nullptr.
    Document *openDocumentPresentingError(const QUrl &url, bool display);

    // The Open command: runs the panel and opens each chosen file, presenting
    // the errors of those that fail.
    virtual void openDocument();
    virtual QList<QUrl> URLsFromRunningOpenPanel();
    virtual int runModalOpenPanel(OpenPanel &panel, const QStringList &types);
    // The panel the Open command runs; nullptr: none (the command does nothing).
    virtual std::unique_ptr<OpenPanel> makeOpenPanel() { return nullptr; }

    // Reopening: opens and calls completion at a later turn with the
    // document (nullptr on failure), whether it was already open, and the error.
    using ReopenCompletion = std::function<void(Document *document, bool wasAlreadyOpen, const Error &error)>;
    virtual void reopenDocumentForURL(const QUrl &url, const QUrl &contentsURL, bool display,
                                      ReopenCompletion completion);

    // Errors go to the document alert presenter.
    virtual void presentError(const Error &error);

    // Quitting: every edited document in turn is asked whether to save
    // (Document::canCloseDocument); false as soon as one answers Cancel.
    virtual bool reviewUnsavedDocumentsForTermination();
    bool hasEditedDocuments() const;
    // Closes every document (after a review that allowed quitting).
    void closeAllDocuments();

    // The error for a file that cannot be opened, with a message naming it.
    static Error openingError(qint64 code, const QString &path, const QString &reason);
    // Whether the path is a regular local file that can be read; if not, the error names it and says why.
    static bool checkReadableFile(const QUrl &url, Error *error);

protected:
    const Lifetime &lifetime() const { return m_lifetime; }

private:
    std::vector<std::shared_ptr<Document>> m_documents;
    // Removed documents, freed at the next turn.
    std::vector<std::shared_ptr<Document>> m_released;
    Lifetime m_lifetime;
};

// The canonical form of a local file's path (links and "." resolved) when it
// exists, else its cleaned absolute path.
QString canonicalFilePath(const QUrl &url);

} // namespace platform
