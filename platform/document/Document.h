#pragma once

#include "platform/core/AtomicFile.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/Error.h"
#include "platform/core/RegularFile.h"
#include "platform/document/HeldFile.h"
#include "platform/undo/UndoManager.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

enum class SaveOperation { Save = 0, SaveAs = 1, SaveTo = 2, Autosave = 3, AutosaveInPlace = 4 };

enum class DocumentChange { Done, Undone, Redone, Cleared, Saved, Autosaved, Discardable };

// One declared document type: what the program may do with files of it.
struct DocumentTypeEntry {
    QString name;                   // type identifier (or the legacy name it is known by)
    bool readable = true;
    bool native = false;            // Save and Save As may write it
    bool writable = false;          // Save To may write it (native types always may)
    QString displayName;
};

// The declared types of one document class, in declaration order.
class DocumentTypeTable {
public:
    void add(const DocumentTypeEntry &entry) { m_entries.push_back(entry); }
    const std::vector<DocumentTypeEntry> &entries() const { return m_entries; }
    QStringList readableTypes() const;
    // Save and Save As offer the native types; Save To every writable one.
    QStringList writableTypesForSaveOperation(SaveOperation operation) const;
    bool isNativeType(const QString &type) const;
    // The name the user sees for the type (its own name when it has none).
    QString displayNameForType(const QString &type) const;

private:
    std::vector<DocumentTypeEntry> m_entries;
};

// What the save panel is asked to show, and the user's answer.
struct SavePanelRequest {
    SaveOperation operation = SaveOperation::Save;
    QString directory;              // start folder; empty: the panel's own
    QString name;                   // proposed file name with the extension of `type`
    QStringList types;              // file format popup entries
    QString type;                   // selected entry
    bool showsFormatPopup = false;  // only when there is a choice
    bool showsAccessory = false;
};
struct SavePanelAnswer {
    bool accepted = false;
    QString path;
    QString type;
};

// Runs the save panel. Windows supply the real one; tests answer it.
class SavePanelPresenter {
public:
    virtual ~SavePanelPresenter() = default;
    virtual SavePanelAnswer runSavePanel(const SavePanelRequest &request) = 0;
};

// Set by a document on the error of a save that failed as it closes: where its file is now
// (empty when it cannot be found), and whether that is in the trash.
inline const QString DocumentFileNowAtErrorKey = QStringLiteral("LovoDocumentFileNowAt");
inline const QString DocumentFileInTrashErrorKey = QStringLiteral("LovoDocumentFileInTrash");

// Questions and messages a document puts to the user.
class DocumentAlertPresenter {
public:
    enum class CloseChoice { Save, DontSave, Cancel };
    virtual ~DocumentAlertPresenter() = default;
    virtual CloseChoice askToSaveChanges(const QString &displayName) = 0;
    // Closing needed a save and it failed: Save stands for Save As (somewhere else),
    // Don't Save closes and leaves the file as it was, Cancel keeps the document open.
    virtual CloseChoice askToCloseAfterFailedSave(const QString &displayName, const Error &error)
    {
        presentError(error);
        return CloseChoice::Cancel;
    }
    // The file was changed by another program since it was read or saved: true saves anyway.
    virtual bool askToOverwriteChangedFile(const QString &displayName) = 0;
    // The name typed in the save panel ends in the extension of a format this save does not
    // write: true saves under the name with the format's extension instead, false goes back
    // to the panel.
    virtual bool askToUseExtension(const QString &typedName, const QString &formatName, const QString &extension)
    {
        return true;
    }
    // The name written is not the one the save panel asked about (an extension was put in
    // or added) and a file of that name exists: true replaces it, false goes back to the panel.
    virtual bool askToReplaceFile(const QString &fileName) { return false; }
    // Closing a document whose file another program changed: Save stands for Save Anyway,
    // Don't Save closes and leaves the other program's file as it is, Cancel keeps it open.
    virtual CloseChoice askToCloseWithChangedFile(const QString &displayName)
    {
        return askToOverwriteChangedFile(displayName) ? CloseChoice::Save : CloseChoice::Cancel;
    }
    virtual void presentError(const Error &error) = 0;
    // Save (Ctrl+S) could not write the document's file.
    virtual void presentFailedSave(const QString &displayName, const Error &error) { presentError(error); }
};

// Why an autosave could not write the document's file in place, and where its edits went.
// For a document that autosaves only into the autosave folder (an untitled one), error is
// empty and keptError says why that failed.
struct AutosaveTrouble {
    Error error;              // the write's error (none when the file was changed elsewhere)
    bool fileChanged = false; // another program changed the file: it was not written over
    bool kept = false;        // the edits are in the autosave folder (autosavedContentsFileURL)
    Error keptError;          // else why they could not be written there either
    bool fileGone = false;    // nothing is at the file's path (deleted, or in the trash): nothing was written there
    bool fileInTrash = false; // the file is in the trash
    bool earlierRun = false;  // kept aside by an earlier run, for a reason that is over or unknown now
};

// A window showing the document, as the document sees it.
class DocumentWindowController {
public:
    virtual ~DocumentWindowController() = default;
    virtual void showWindow() = 0;
    virtual void close() = 0;
    virtual void synchronizeWindowTitleWithDocumentName() = 0;
};

// One open file: its place, type and state, the undo history that marks it
// edited, and saving, autosaving and closing. Subclasses read and write the
// contents (readFromData/dataOfType or the URL forms).
class Document {
public:
    Document();
    virtual ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    QUrl fileURL() const { return m_fileURL; }
    virtual void setFileURL(const QUrl &url);
    // Without its name for a while (saved as if untitled, or its kind changed until an undo):
    // the file held for the name stays held, so that the name given back (setFileURL) never
    // takes whatever is at it then for the document's file.
    void setFileURLAside();
    QString fileType() const { return m_fileType; }
    void setFileType(const QString &type) { m_fileType = type; }
    QDateTime fileModificationDate() const { return m_fileModificationDate; }
    void setFileModificationDate(const QDateTime &date) { m_fileModificationDate = date; }
    // The file's name without extension, else "Untitled", "Untitled 2", ...
    virtual QString displayName() const;
    // Text of a file's name as a title shows it: control, line-breaking and direction
    // characters escaped ("\n", "\u202E"), so that a name can neither break a title into
    // lines nor reverse it.
    static QString escapedForTitle(const QString &text);

    // Types. The table is the class's declared types.
    virtual const DocumentTypeTable &typeTable() const = 0;
    virtual QStringList readableTypes() const { return typeTable().readableTypes(); }
    virtual QStringList writableTypesForSaveOperation(SaveOperation operation) const;
    virtual bool isNativeType(const QString &type) const { return typeTable().isNativeType(type); }
    virtual QString autosavingFileType() const;
    virtual bool autosavesInPlace() const { return false; }
    // Autosaves write its own file: it has one, of a native type, and autosaves in place.
    bool autosavesIntoItsFile() const { return m_fileURL.isLocalFile() && autosavesInPlace() && isNativeType(m_fileType); }
    QString fileNameExtensionForType(const QString &type) const;

    // Reading. The URL form reads the whole file into memory (never mapped:
    // a file shortened meanwhile must not crash us) and refuses what is not a
    // regular file.
    virtual bool readFromURL(const QUrl &url, const QString &type, Error *error);
    virtual bool readFromData(const QByteArray &data, const QString &type, Error *error);
    // Reads as a new document: URL, type and date follow on success.
    bool initWithContentsOfURL(const QUrl &url, const QString &type, Error *error);
    virtual bool revertToContentsOfURL(const QUrl &url, const QString &type, Error *error);
    // Reads a kept version of the file in place of the contents; the file URL and type stay
    // and the document is edited afterwards (it no longer matches its file), unless it only
    // views that version.
    virtual bool revertToVersion(const QString &versionPath, Error *error);
    // Before a Restore of the version browser: keeps the state the document holds (saved or
    // not) as a listed version, so that nothing is lost by restoring another. False, with
    // nothing replaced, when it cannot be kept.
    bool keepStateBeforeRestore(Error *error);
    // Whether the platform browses kept versions in the document's main window (VersionBrowser.h).
    static bool hasVersionBrowser() { return s_hasVersionBrowser; }
    static void setHasVersionBrowser(bool value) { s_hasVersionBrowser = value; }
    // A document made by the version browser to show one kept version, read-only: it is
    // never saved or autosaved and closes without asking.
    virtual bool isInViewingMode() const { return m_viewingMode; }
    void setViewingMode(bool viewing) { m_viewingMode = viewing; }
    // In viewing mode its windows take only what reads the version (VersionBrowser.h): the
    // platform's own reading commands, and those of the document's that this answers.
    virtual bool allowsActionInViewingMode(const QString &action) const { return false; }
    // A name shown instead of the file's or "Untitled" (empty: none).
    void setDisplayName(const QString &name) { m_displayNameOverride = name; }

    // Writing; the default writes dataOfType through the atomic writer.
    virtual QByteArray dataOfType(const QString &type, Error *error);
    virtual bool writeToURL(const QUrl &url, const QString &type, SaveOperation operation,
                            const QUrl &originalContentsURL, Error *error);
    // Writes and, for Save, Save As and in-place autosave, takes the URL and type and clears the count.
    bool saveToURL(const QUrl &url, const QString &type, SaveOperation operation, Error *error);

    // Edits.
    UndoManager *undoManager() { return m_undoManager.get(); }
    void updateChangeCount(DocumentChange change);
    // Told after updateChangeCount flipped the edited state.
    virtual void documentEditedDidChange(bool edited) {}
    bool isDocumentEdited() const;
    bool hasOnlyDiscardableChanges() const { return isDocumentEdited() && m_realChanges == 0 && !m_clearedEdited; }
    bool hasUnautosavedChanges() const { return m_unautosaved; }

    // Commands. Each answers whether the file was written; a cancelled panel or alert answers false.
    virtual bool saveDocument();
    virtual bool saveDocumentAs();
    virtual bool saveDocumentTo();
    virtual bool runModalSavePanelForSaveOperation(SaveOperation operation);
    virtual bool prepareSavePanel(SavePanelRequest &request) { return true; }
    // Where a save panel opens for a document without a folder of its own (untitled, or
    // its folder gone): the user's documents folder, else the home folder; never the
    // process's working folder.
    static QString defaultSaveDirectory();
    // The type of `types` whose extensions include the name's (`preferred` first); empty for none.
    static QString typeNamedByExtension(const QString &fileName, const QStringList &types,
                                        const QString &preferred = {});
    // The path with the extension added: "Draft 2." takes it after its dot.
    static QString pathWithExtension(const QString &path, const QString &extension);
    // Whether path may be written after a panel answered: nothing there, or the user's Replace
    // to the question. Save panels ask nothing themselves, so that the one question names the
    // file written; a panel that cannot be kept from asking names what it asked about.
    static bool mayReplaceAfterPanel(const QString &path, const QString &askedAbout = {});
    virtual bool shouldRunSavePanelWithAccessoryView() const { return true; }

    // Autosave: changes schedule one after autosaveDelay seconds, coalesced.
    static double autosaveDelay() { return s_autosaveDelay; }
    static void setAutosaveDelay(double seconds) { s_autosaveDelay = seconds; }
    virtual bool autosaveWithImplicitCancellability(bool implicitlyCancellable, Error *error);
    QUrl autosavedContentsFileURL() const { return m_autosavedURL; }
    // Where untitled documents autosave; the application's data folder unless set.
    static QString autosaveDirectory();
    static void setAutosaveDirectory(const QString &directory) { s_autosaveDirectory = directory; }

    // Autosave files carry the id of the instance that wrote them (platform::instance).
    // The id in an autosave file's name; empty for a name without one.
    static QString autosaveOwner(const QString &path);
    // When an autosave was written, as its writer recorded it on the file: nanoseconds of the
    // clock, later for each autosave this run writes, so that two written within one tick of
    // the file times still differ. None for an autosave that carries no record (written by an
    // earlier build, or on a file system that keeps no extended attributes).
    static std::optional<qint64> autosaveWrittenStamp(const QString &path);
    // Reads an autosave as an untitled, edited document that keeps it (renamed to carry
    // this instance's id, so that no other instance takes it for abandoned).
    bool initWithAutosavedContents(const QUrl &autosaveURL, const QString &type, Error *error);
    // A quit that records the document to come back keeps its autosave when it closes.
    void setKeepsAutosavedContentsOnClose(bool keeps) { m_keepsAutosaveOnClose = keeps; }

    // Closing: answers whether the document may close, asking when needed.
    virtual bool canCloseDocument();
    virtual void close();
    bool isClosed() const { return m_closed; }

    // Windows.
    void addWindowController(DocumentWindowController *controller);
    void removeWindowController(DocumentWindowController *controller);
    const std::vector<DocumentWindowController *> &windowControllers() const { return m_windowControllers; }
    virtual void makeWindowControllers() {}
    void showWindows();
    void presentError(const Error &error);

    // The seams the program and the tests fill.
    static void setSavePanelPresenter(SavePanelPresenter *presenter) { s_savePanel = presenter; }
    static SavePanelPresenter *savePanelPresenter() { return s_savePanel; }
    static void setAlertPresenter(DocumentAlertPresenter *presenter) { s_alerts = presenter; }
    static DocumentAlertPresenter *alertPresenter() { return s_alerts; }
    // The write options of every save (fault injection in tests).
    static void setWriteFaults(const AtomicWriteFaults *faults) { s_writeFaults = faults; }
    static const AtomicWriteFaults *writeFaults() { return s_writeFaults; }
    // The points between the steps of an autosave where a test ends the run, as a kill would.
    enum class AutosaveStep { InPlaceKept, InPlaceWritten, AsideRecorded, AsideWritten };
    static void setAutosaveStepHook(void (*hook)(AutosaveStep)) { s_autosaveStepHook = hook; }
    // Called when the document's file was found at a new name, before the document follows it
    // there: where a test puts another file at that name.
    static void setFollowHook(void (*hook)(const QString &found)) { s_followHook = hook; }

    // The file was changed (by another program) since this document read or wrote it, or the
    // file at its path is proven another (one made at its freed inode, or another owner's).
    bool fileChangedOnDisk() const;
    // What became of the document's file. Whatever is at its path is its file, and is never
    // followed elsewhere. With nothing there, a file renamed or moved is followed: the document
    // takes its new name and its kept saves go with it. A file moved to the trash or deleted is
    // gone: nothing is written at its path unless the user saves there.
    enum class FileState { AtPath, Followed, InTrash, Deleted };
    FileState followFile();
    static bool isGone(FileState state) { return state == FileState::InTrash || state == FileState::Deleted; }
    // A document reopened with edits an earlier run kept aside for its file: tells why they are
    // still aside, as the autosave that put them there did.
    void noteEditsKeptAside();
    // The document's file as its held file knows it (never a new look at the path): what a
    // record keeps for a later launch to prove the file by.
    std::optional<HeldFile::Recorded> recordedFile() const { return m_heldFile.recorded(); }
    // Reopened for a file an earlier run recorded that is not at the document's path: the
    // document's file is that one, wherever it proves itself, and never a file found by name.
    void holdRecordedFile(const HeldFile::Recorded &file);

protected:
    SaveOperation currentSaveOperation() const { return m_currentOperation; }
    // A background autosave could not write the file in place (or, for an untitled document,
    // into the autosave folder); told once for each kind of trouble, never as an alert (it may
    // come under the user's typing).
    virtual void autosaveDidFail(const AutosaveTrouble &) {}
    // A save (or Revert) ended the trouble told above.
    virtual void autosaveTroubleDidEnd() {}
    // autosavedContentsFileURL was set or cleared.
    virtual void autosavedContentsFileURLDidChange() {}

private:
    // The path and type the save panel's answer is written under (the format's extension put in
    // or added); false when the user would rather choose another name.
    bool nameWrittenForPanelAnswer(SavePanelAnswer &answer, const QStringList &types);
    void scheduleAutosave();
    void removeAutosavedContents();
    // Writes the edits into the autosave folder (where untitled documents autosave).
    bool autosaveElsewhere(Error *error);
    // The file cannot take the edits now: they go to the autosave folder and the user is told.
    void keepEditsAside(const Error &error, bool fileChanged, FileState state = FileState::AtPath);
    Error fileGoneError(FileState state) const;
    // Whether a file open as fd may be kept as a version of the document's: any not proven another's.
    std::function<bool(int fd)> notOthersFile() const;
    // Where the document's file is now, as a failed save tells it.
    void noteWhereTheFileIs(Error *error);
    void tellAutosaveTrouble(const AutosaveTrouble &trouble);
    void endAutosaveTrouble();
    // Don't Save: the edits kept aside go; those in memory wait for the next autosave.
    void discardEditsKeptAside();
    // Holds the file at url, reads it, and takes its time from the file held.
    bool readHeld(const QUrl &url, const QString &type, Error *error);
    // Holds the file a save wrote at url (open as fd, or -1 when the write gave none) and takes its time.
    void holdWrittenFile(const QUrl &url, int fd);
    // Edits wait to be written while set: the file is held open meanwhile, and only then,
    // so that a saved document never keeps its drive busy.
    void setUnautosaved(bool unautosaved);

    QUrl m_fileURL;
    QString m_fileType;
    QDateTime m_fileModificationDate;
    HeldFile m_heldFile; // finds the file when its path no longer leads to it
    bool m_fileURLAside = false; // the name is set aside: its file stays held
    std::unique_ptr<UndoManager> m_undoManager;
    int m_changeCount = 0;
    int m_realChanges = 0;
    bool m_clearedEdited = false;
    bool m_unautosaved = false;
    bool m_changedWhileRead = false; // the file was replaced or written while it was read
    bool m_closed = false;
    bool m_keepsAutosaveOnClose = false;
    QUrl m_autosavedURL;
    mutable int m_untitledNumber = 0;
    SaveOperation m_currentOperation = SaveOperation::Save;
    std::vector<DocumentWindowController *> m_windowControllers;
    Lifetime m_lifetime;

    bool m_viewingMode = false;
    QString m_displayNameOverride;
    QString m_toldTrouble; // the autosave trouble last told, until a save in place ends it
    static inline bool s_hasVersionBrowser = true;
    static inline double s_autosaveDelay = 5.0;
    static inline QString s_autosaveDirectory;
    static inline SavePanelPresenter *s_savePanel = nullptr;
    static inline DocumentAlertPresenter *s_alerts = nullptr;
    static inline const AtomicWriteFaults *s_writeFaults = nullptr;
    static inline void (*s_autosaveStepHook)(AutosaveStep) = nullptr;
    static inline void (*s_followHook)(const QString &) = nullptr;
};


} // namespace platform
