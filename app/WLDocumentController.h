#pragma once

// WLDocumentController's methods, by file (app/):
//   WLDocumentController.cpp                 construction, the document type, opening and
//                                            the open panel, window tags, quitting
//   WLDocumentControllerBookmarks.cpp        bookmarks of files, and whether one is in the Trash
//   WLDocumentControllerRestorationRecord.cpp the record: what a quit records, the edits kept
//                                            aside in it, and how a launch reopens the files
//                                            and orders their windows and tabs
//   WLDocumentControllerUntitledAutosaves.cpp the untitled autosaves a launch reopens
//   WLDocumentControllerReopeningMarks.cpp   the marks of documents being reopened

#include "app/WLCharacterEncodingMenuAssistant.h"
#include "app/WLDocument.h"
#include "platform/core/NotificationCenter.h"
#include "platform/document/DocumentController.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/Responder.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>


class QFileDialog;
class QWidget;
class QWindow;

class WLTextImportPreview;
class WLWindowController;

// Puts an accessory view under the file list of a (non-native) file dialog.
void WLPlaceFileDialogAccessory(QFileDialog *dialog, QWidget *accessory);

// The application's document controller: opens outline documents, runs the
// Open command with its encoding accessory, tells the document about the
// opening under way, tags document windows, and relays changes of tabs.
class WLDocumentController : public platform::DocumentController,
                             public platform::ui::Responder,
                             public WLTextImportContext,
                             public WLDocumentControllerHooks {
public:
    static const QString DidChangeRestorableStateNotification;
    static const QString OpenPanelAccessoryViewResource;
    // Window controllers post these when their tabs change.
    static const QString WindowControllerDidChangeNumberOfTabsNotification;
    static const QString WindowControllerDidChangeSelectedTabNotification;
    static const QString WindowControllerDidChangeTabsOrderNotification;
    static constexpr quint64 WindowTagLimit = 2147483647;

    // Raises "openPanelAccessoryView.nib Not loaded" when the accessory is not registered.
    WLDocumentController();
    ~WLDocumentController() override;

    static WLDocumentController *shared();
    // Registers the open panel accessory and the text import preview under their resource names (once per run is enough).
    static void registerResources();

    // Document class.
    const platform::DocumentTypeTable &typeTable() const override;
    std::shared_ptr<platform::Document> makeDocumentOfType(const QString &type) override;

    // Flags.
    bool isInOpenDocumentFlag() const { return m_isInOpenDocument; }
    bool isInOpenDocumentWithContentsOfURL() const { return m_isInOpenDocumentWithContentsOfURL; }
    bool isInTerminate() const { return m_isInTerminate; }
    void setIsInTerminate(bool value) { m_isInTerminate = value; }
    bool isInOpenDocumentsAtLaunchingIfNeeded() const override { return m_isInOpenDocumentsAtLaunchingIfNeeded; }
    quint64 largestTagForWindowController() const { return m_largestTagForWindowController; }
    void setLargestTagForWindowController(quint64 tag) { m_largestTagForWindowController = tag; }
    QVariantList windowsInfoToBeSaved() const { return m_windowsInfoToBeSaved; }
    QVariantList documentsInfoToBeSaved() const { return m_documentsInfoToBeSaved; }
    QVariantList windowsInfoToBeRestored() const { return m_windowsInfoToBeRestored; }
    QVariantList documentsInfoToBeRestored() const { return m_documentsInfoToBeRestored; }

    // Outlets of the accessory.
    QWidget *openPanelAccessoryView() const { return m_openPanelAccessoryView.get(); }
    platform::ui::PopUpButton *popUpButton() const { return m_popUpButton; }
    WLCharacterEncodingMenuAssistant &characterEncodingMenuAssistant() { return *m_encodingAssistant; }
    // The text import preview, made on first use and kept for the run.
    WLTextImportPreview &textImportPreview();

    // The document's questions while it reads text.
    bool isInOpenDocument() const override { return m_isInOpenDocument || m_isInOpenDocumentWithContentsOfURL; }
    bool isAuto() const override { return m_encodingAssistant->isAuto(); }
    platform::StringEncoding selectedEncoding() const override { return m_encodingAssistant->selectedEncoding(); }
    QList<platform::StringEncoding> recentlyUsedEncodings() const override
    {
        return m_encodingAssistant->recentlyUsedEncodings();
    }
    // Shows the file in the preview: the encoding accepted, nothing for Cancel.
    std::optional<platform::StringEncoding> previewFileURL(const QUrl &url,
                                                           platform::StringEncoding encoding) override;

    // Opening.
    void openDocument() override;
    int runModalOpenPanel(platform::OpenPanel &panel, const QStringList &types) override;
    std::unique_ptr<platform::OpenPanel> makeOpenPanel() override;
    platform::Document *openDocumentWithContentsOfURL(const QUrl &url, bool display, platform::Error *error) override;
    void reopenDocumentForURL(const QUrl &url, const QUrl &contentsURL, bool display,
                              ReopenCompletion completion) override;
    // Puts the recorded windows' tabs in order, selects their tabs, gives them their
    // frames and shows them; then tags new windows.
    virtual void orderWindowsAndTabs();
    void orderWindowsAndTabsWithWindowsInfo(const QVariantList &windowsInfo, bool present);
    // Reopens what was recorded at the last quit (files, untitled autosaves, and
    // autosaves no running instance owns), then orders windows and tabs.
    virtual void openDocumentsAtLauchingIfNeeded();
    bool isOpenDocumentsAtLauching() const { return true; }
    QList<QUrl> documentURLsToOpenAtLaunching() const;

    // ---- Restoration (WLDocumentControllerRestorationRecord.cpp, -Bookmarks, -ReopeningMarks,
    // -UntitledAutosaves) ----
    static const QString RestorableStateKey;
    static constexpr int MaximumRestoredDocuments = 1000;
    static constexpr int MaximumRestoredWindows = 1000;
    static constexpr int MaximumRestoredTabsPerWindow = 1000;
    // What one launch reopens before its first window shows: the first documents of the
    // record (and autosaves no running instance owns). The others wait, entries and
    // autosaves kept, for a later launch, and the launch says how many.
    static constexpr int MaximumReopenedAtLaunch = 50;
    // {"documentsInfo", "windowsInfo"}, each once recorded; never null.
    QVariantMap restorableState() const;
    // Reopens from a decoded record (anything not a dictionary restores nothing).
    void restoreWithState(const QVariant &state);
    // Records the documents, windows and tabs for the next launch, once the quit's
    // review has autosaved every document.
    void recordForQuit();
    // Closes the documents at a quit that goes ahead: those the record names keep their autosaves.
    void closeAllDocumentsForQuit();
    void removeDocument(platform::Document *document) override;
    // Edits a document keeps in the autosave folder because its file cannot take them: the
    // record of the last quit gains (or updates) the document's entry, naming its file and the
    // autosave, so that a crash loses nothing; forgetting takes that back.
    void recordAutosavedContentsOfDocument(WLDocument *document) override;
    void forgetAutosavedContentsOfDocument(WLDocument *document) override;
    // The window controller with that restore tag (none for a tag of 0 or less).
    WLWindowController *windowControllerWithTagForRestore(qint64 tag) const;
    // The platform's hand-back of a restored window: each window controller once per run.
    WLWindowController *windowControllerForRestoredWindowState(const QVariantMap &delegateState);
    QVariantMap documentInfoWithDocument(platform::Document *document);
    QVariantList generateDocumentsInfo();
    void addAndSaveDocumentInfo(platform::Document *document);
    QVariantList generateWindowsAndTabsInfo();
    quint64 hashNumberWithDocument(const platform::Document *document);
    // A bookmark of the file at url as it is now (an autosave of Lovo's own), and of a
    // document's file as its held file knows it (never a new look at the path).
    static QByteArray aliasDataWithURL(const QUrl &url);
    static QByteArray aliasDataWithFile(const QString &path, const platform::HeldFile::Recorded &file);
    static QUrl URLWithAliasData(const QByteArray &data);
    // What a bookmark keeps to prove its file; nothing for one of an earlier build.
    static std::optional<platform::HeldFile::Recorded> recordedFileOfAliasData(const QVariant &data);
    static bool isFileInTrash(const QUrl &url);
    platform::Document *documentForHashNumber(quint64 hash) const;
    // Documents a launch that ended while reopening them named: not reopened this time, but
    // kept in the record of this run's quit, so that the launch after tries them again.
    void setDocumentsNotToReopen(const QStringList &paths) { m_notToReopen = paths; }
    QVariantList documentsInfoNotReopened() const { return m_documentsInfoNotReopened; }
    // The "reopening" mark: every document being reopened, one path a line, each until its
    // window has first painted (a window left hidden or minimized: until launching has
    // finished). A quit clears it.
    static QString reopeningMarkPath();
    // The folder the first open panel shows (the launch folder, kept by its name); later
    // panels show the folder the last one was left in.
    static void setOpenPanelFolder(const QString &folder);
    static void setReopeningMarkPath(const QString &path);
    // For tests: called with a recorded file's URL just before the launch opens it.
    static void setBeforeReopenForTesting(std::function<void(const QUrl &)> before);
    static void clearReopeningMark();
    // The documents a mark left by an earlier run names: only lines that decode as paths,
    // at most MaximumRestoredDocuments of them.
    static QStringList readReopeningMark();
    // Launching has finished: the marks of windows that are not shown go now, the others
    // after their window's first paint.
    void finishReopening();

    // Window tags.
    void assignTagForWindowController(WLWindowController *controller) override;
    void setupWindowsTag();
    void clearWindowTagsForRestore();
    // Document windows, front to back.
    std::vector<WLWindowController *> documentWindowControllers() const;

    // Restorable state.
    void notifyDidChangeRestorableState();
    // Quitting: every open document commits the text being edited.
    virtual void willStartTerminate();
    // Quitting keeps what is edited: untitled documents as autosaves, titled ones saved in
    // place; the question comes only when that fails (or the type cannot be saved in place).
    bool reviewUnsavedDocumentsForTermination() override;
    virtual void didEndTerminate();

private:
    void didChangeRestorableState();
    // The steps of a launch's reopening: the entries left unopened, the record's files,
    // then untitled autosaves.
    void setAsideEntriesNotToReopen();
    void reopenRecordedFiles();
    void reopenRecordedFile(const QUrl &url, const QVariant &bookmark);
    // Counts a document the launch reopened from path among those to show and ties its mark to it.
    std::shared_ptr<platform::Document> noteReopenedDocument(platform::Document *document, const QString &path);
    void reopenUntitledAutosaves();
    // Whether an open document keeps the autosave at path (it is then not reopened again).
    bool isAutosaveOfOpenDocument(const QString &path, const std::optional<QVariantMap> &imported);
    void reopenUntitledAutosave(const QString &path, const QVariantMap &imported);
    // The bookmark of the autosave the record keeps for the file; none when it keeps none.
    QVariant recordedAutosaveOfFile(const QUrl &url) const;
    // The file's document from the autosave the record keeps for it: the edits, under the
    // file's name, edited. Nothing when that autosave is gone or of another type.
    // A file not at its path holds, from the record, the file it proves (recorded) rather than
    // what a name finds.
    platform::Document *reopenFileWithRecordedAutosave(const QUrl &file, const QVariant &autosave,
                                                       platform::Error *error,
                                                       const std::optional<platform::HeldFile::Recorded> &recorded = {});
    platform::Document *openDocumentWithAutosavedContentsOfFile(const QUrl &autosave, const QUrl &file,
                                                                platform::Error *error,
                                                                const std::optional<platform::HeldFile::Recorded> &recorded = {});
    // Recorded documents whose file is gone but whose autosave is there: back under their file's name.
    void reopenAutosavesOfMissingFiles();
    void showReopenedWindows();
    bool m_recorded = false;
    QHash<const platform::Document *, quint64> m_hashNumbers;
    QList<QPointer<WLWindowController>> m_handedOut;
    QList<std::weak_ptr<platform::Document>> m_reopened;
    QStringList m_notToReopen;
    QVariantList m_documentsInfoNotReopened;
    // Documents whose kept-aside edits this run wrote into the record: their entry's
    // identifier, and whether the entry was new (else a quit's entry got the autosave).
    struct AutosaveInRecord {
        QVariant identifier;
        bool added = false;
    };
    QHash<const platform::Document *, AutosaveInRecord> m_autosavesInRecord;
    // Autosaves this launch reopened as untitled documents, by the path they had: a record read
    // later may name one as a file's.
    QHash<QString, std::weak_ptr<platform::Document>> m_autosavesTakenAtLaunch;
    // What this launch had no room for: entries of the record, and autosaves of ended runs.
    QVariantList m_documentsInfoWaiting;
    int m_autosavesWaiting = 0;
    int m_reopenedAtLaunch = 0;
    QList<QPair<QUrl, QVariantMap>> documentsToOpenAtLaunching() const;

    bool m_isInOpenDocument = false;
    bool m_isInOpenDocumentWithContentsOfURL = false;
    bool m_isInTerminate = false;
    bool m_isInOpenDocumentsAtLaunchingIfNeeded = false;
    quint64 m_largestTagForWindowController = 1;
    QVariantList m_windowsInfoToBeSaved;
    QVariantList m_documentsInfoToBeSaved;
    QVariantList m_windowsInfoToBeRestored;
    QVariantList m_documentsInfoToBeRestored;
    std::unique_ptr<QWidget> m_openPanelAccessoryView;
    QPointer<platform::ui::PopUpButton> m_popUpButton;
    std::shared_ptr<WLEncodingPopUp> m_encodingPopUp;
    std::unique_ptr<WLCharacterEncodingMenuAssistant> m_encodingAssistant;
    std::unique_ptr<WLTextImportPreview> m_textImportPreview;
    std::vector<platform::ObserverHandle> m_observers;
};
