#pragma once

// WLDocument's methods, by file (app/):
//   WLDocument.cpp            types, reading and writing every format, the save commands,
//                             labels, numbering, check boxes and rich text
//   WLDocumentWindows.cpp     its windows and tabs: building them, opening and closing tabs,
//                             items to tabs, the tab keys in each tab's root item
//   WLDocumentSettings.cpp    document properties and print settings kept in the root item
//   WLDocumentSheets.cpp      sheets and accessories (export, page layout, properties,
//                             numbering, labels), each made on first use
//   WLDocumentAutosave.cpp    an autosave that cannot write the file: notices and why
//   WLDocumentRevert.cpp      Revert and the version browser
//   WLDocumentPrinting.cpp    printing, and saving as PDF
//   WLDocumentTextChecking.cpp spelling and text checking of its items

#include "model/QNDataSource.h"
#include "model/QNNumberLabelFormat.h"
#include "platform/document/Document.h"
#include "platform/graphics/Color.h"
#include "platform/text/StringEncoding.h"
#include "windows/WLWidgetController.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class WLDocument;
class WLWindowController;
class WLDocumentWindows;

// What the document asks of the document controller while it builds its
// windows; the controller fills it, tests use a double.
class WLDocumentControllerHooks {
public:
    virtual ~WLDocumentControllerHooks() = default;
    virtual bool isInOpenDocumentsAtLaunchingIfNeeded() const { return false; }
    virtual void assignTagForWindowController(WLWindowController *) {}
    // The document's edits are kept in the autosave folder because its file cannot take
    // them: the record for the next launch names both now, so that a crash loses nothing.
    virtual void recordAutosavedContentsOfDocument(WLDocument *) {}
    // Those edits went (saved, or discarded): the record no longer names them.
    virtual void forgetAutosavedContentsOfDocument(WLDocument *) {}
};

class WLExportAccessoryViewController;
class WLNumberingController;
class WLPageLayoutAccessoryViewController;
class WLPageLayoutPanel;
class QPrinter;
class WLPropertyController;
class WLLabelPanelController;
class QNPrintableViewManager;
namespace platform {
class PrintInfo;
class PrintOperation;
} // namespace platform

// What the document needs of its windows; the windows code fills it, tests use a double.
class WLDocumentViews {
public:
    virtual ~WLDocumentViews() = default;
    // The root item of the main window's selected tab; null for none.
    virtual QNNodeRef shownItem() const { return {}; }
    // Writes each open tab's keys into its root item, in tab order.
    virtual void storeWindowInfo(WLDocument &) {}
    virtual void showRootWidget() {}
    virtual void displayWindows() {}
    virtual void registerDraggedTypes() {}
    virtual void closeAllWidgets() {}
};

// How plain text files are decoded when opened: the open panel's choice, the
// preview, the recently used list. The document controller fills it.
class WLTextImportContext {
public:
    virtual ~WLTextImportContext() = default;
    virtual bool isInOpenDocument() const { return false; }
    virtual bool isAuto() const { return true; }
    virtual platform::StringEncoding selectedEncoding() const { return platform::UTF8StringEncoding; }
    virtual QList<platform::StringEncoding> recentlyUsedEncodings() const { return {}; }
    // The preview: the encoding the user accepted, nothing for Cancel.
    virtual std::optional<platform::StringEncoding> previewFileURL(const QUrl &url, platform::StringEncoding encoding)
    {
        return std::nullopt;
    }
};

// The critical alert of a save whose label settings are damaged: true for Ok.
class WLDocumentAlerts {
public:
    virtual ~WLDocumentAlerts() = default;
    virtual bool runCriticalAlert(const QString &message, const QString &information) = 0;
};

// One open outline file: the outline model, the document's labels, numbering,
// print and property settings, and reading and writing every format.
class WLUndoAssistant;

class WLDocument : public platform::Document, public WLTabDocument {
public:
    static const QString PlainNativeType;
    static const QString RichNativeType;
    static const QString OPMLType;
    static const QString PlainTextType; // the legacy name plain text is declared under
    static const QString RTFType;
    static const QString WordType;
    static const QString PDFType;
    static constexpr quint64 DocumentFileVersion = 20;

    static const QString WillSaveDocumentNotification;
    // Posted once the save that posted WillSaveDocumentNotification is over, written or not.
    static const QString DidSaveDocumentNotification;
    static const QString DidToggleShowCheckBoxNotification;
    static const QString DidToggleShowNumberingNotification;
    static const QString DidChangeIsDocumentRichTextNotification;

    WLDocument();
    ~WLDocument() override;

    // Declares the types (once per run).
    static void declareTypes();
    const platform::DocumentTypeTable &typeTable() const override;
    QStringList readableTypes() const override;
    QStringList writableTypesForSaveOperation(platform::SaveOperation operation) const override;
    QString autosavingFileType() const override;
    bool autosavesInPlace() const override { return true; }
    bool shouldRunSavePanelWithAccessoryView() const override;
    bool prepareSavePanel(platform::SavePanelRequest &request) override;
    bool isMatchFileTypeAndName() const;

    // Seams.
    void setViews(WLDocumentViews *views) { m_views = views; }
    static void setTextImportContext(WLTextImportContext *context) { s_importContext = context; }
    static void setDocumentAlerts(WLDocumentAlerts *alerts) { s_documentAlerts = alerts; }
    // How long an import of text or rich text runs before it shows its progress, in seconds.
    static void setImportProgressDelay(double seconds) { s_importProgressDelay = seconds; }

    // Model.
    QNDataSource *dataSource() const { return m_dataSource.get(); }
    // The data source's delegate: undo hooks, names and the selection after undo.
    WLUndoAssistant *undoAssistant() const { return m_undoAssistant.get(); }
    QNNodeList itemsToBeSelected() const override;
    void didRegisterEditingAction(const QString &actionName, QWidget *view) override;
    void setIsInActionByObject(bool begin, const void *object) override;
    void registerUndoHookForMakeViewFirstResponder(const QNNodeRef &item) override;
    void setDataSource(std::shared_ptr<QNDataSource> dataSource);
    // A new, empty outline with the settings' labels and numbering (a new document).
    void makeEmptyDataSource();
    QUrl defaultDestination() const { return m_defaultDestination; }
    // A document read from another format (OPML, text, RTF): the file it came from, its
    // type and, for text, the encoding it was read in. Empty once it has a file of its own.
    static const QString ImportedFilePathKey;
    static const QString ImportedFileTypeKey;
    static const QString ImportedFileEncodingKey;
    QVariantMap importedFileInfo() const;
    // Takes back what importedFileInfo recorded (an untitled document reopened from its
    // autosave): its name, Save's proposal of that file, and its encoding. False, and
    // nothing changes, for anything that is not such a record.
    bool restoreImportedFileInfo(const QVariantMap &info);
    platform::StringEncoding importedEncoding() const { return m_importedEncoding; }
    void setFileURL(const QUrl &url) override;
    // An untitled import is named after the file it came from.
    QString displayName() const override;
    void clearState();
    bool isDoneRestoreDocumentInfo() const { return m_isDoneRestoreDocumentInfo; }
    bool isInSaveDocumentToAction() const { return m_isInSaveDocumentToAction; }

    // Reading.
    bool readFromURL(const QUrl &url, const QString &type, platform::Error *error) override;
    std::shared_ptr<QNDataSource> loadDataSourceWithData(const QByteArray &data, const QString &type,
                                                         platform::Error *error);

    // Writing.
    bool writeToURL(const QUrl &url, const QString &type, platform::SaveOperation operation,
                    const QUrl &originalContentsURL, platform::Error *error) override;
    QByteArray dataAsNativeDocumentForOperation(platform::SaveOperation operation, platform::Error *error);
    // The same archive handed to sink as it is made.
    bool writeNativeDocumentForOperation(platform::SaveOperation operation,
                                         const std::function<bool(const char *, qint64)> &sink, platform::Error *error);
    bool writeAsTextToURL(const QUrl &url, platform::SaveOperation operation, platform::Error *error);
    bool writeAsRichTextToURL(const QUrl &url, platform::SaveOperation operation, platform::Error *error);
    bool writeAsOPMLToURL(const QUrl &url, platform::SaveOperation operation, platform::Error *error);
    bool writeAsWordToURL(const QUrl &url, platform::SaveOperation operation, platform::Error *error);
    bool saveDocument() override;
    bool saveDocumentAs() override;
    bool saveDocumentTo() override;
    bool runModalSavePanelForSaveOperation(platform::SaveOperation operation) override;
    bool autosaveWithImplicitCancellability(bool implicitlyCancellable, platform::Error *error) override;
    // What the window's notice says of an autosave that could not write the file in place
    // (WLDocumentAutosave.cpp): the document, its folder, why, and where the edits are.
    QString noticeForAutosaveTrouble(const platform::AutosaveTrouble &trouble) const;
    // Why a save could not write its file, naming the file's folder; one or two sentences.
    static QString reasonForFailedSave(const platform::Error &error);

    // Export options (the export accessory's values).
    quint64 exportStringType();
    void setExportStringType(quint64 type);
    platform::StringEncoding exportEncoding();
    void setExportEncoding(platform::StringEncoding encoding);

    // Document settings in the root item.
    void setDocumentInfoByItem(const QNNodeRef &item);
    void clearDocumentInfoByItem(const QNNodeRef &item);
    void restoreDocumentInfo();
    static const QStringList &documentInfoKeys();
    static const QVariantMap &attributeNameToDocumentPropertyMap();
    static QStringList documentPropertyKeys();
    static QVariantMap documentPropertiesWithRichTextDocumentAttributes(const QVariantMap &attributes);
    static QVariantMap richTextDocumentAttributesWithDocumentProperties(const QVariantMap &properties);

    // Properties.
    QVariantMap properties() const { return m_properties; }
    void setProperties(const QVariantMap &properties) { m_properties = properties; }
    // The title property when it is a string.
    QString title() const;
    // Print and page layout values as stored ("printOrientation" ...), only sound ones.
    QVariantMap printSettings() const { return m_printSettings; }
    void setPrintSetting(const QString &key, const QVariant &value);
    // Whether setPrintSetting would keep the value.
    static bool isSoundPrintSetting(const QString &key, const QVariant &value);

    // Labels (index 0 to 6).
    const QStringList &labelNames() const { return m_labelNames; }
    const QList<platform::Color> &labelColors() const { return m_labelColors; }
    bool validateLabelNames() const { return m_labelNames.size() == 7; }
    bool validateLabelColors() const { return m_labelColors.size() == 7; }
    // Anything but 0 to 6 is no label: an empty name, an invalid colour.
    QString labelNameAtIndex(qint64 index) const;
    platform::Color labelColorAtIndex(qint64 index) const;
    void setLabelNameAtIndex(const QString &name, qint64 index);
    void setLabelColorAtIndex(const platform::Color &color, qint64 index);
    QList<platform::Color> copyLabelColors() const { return m_labelColors; }
    void loadLabelNamesFromPref();
    void loadLabelColorsFromPref();
    // Loads the settings' labels; a built document whose labels change is edited.
    void loadLabelsFromPref() override;
    // All seven names and colours at once, checked before any is taken (7 of
    // each, no colour missing; else raises and changes nothing). Answers
    // whether anything changed.
    bool setLabels(const QStringList &names, const QList<platform::Color> &colors);
    static bool drawTextWithLabelColor();

    // Numbering.
    std::shared_ptr<QNNumberLabelFormat> legalFormat() const { return m_legalFormat; }
    std::shared_ptr<QNNumberLabelFormat> harvardFormat() const { return m_harvardFormat; }
    quint64 selectedNumberLabelFormatType() const { return m_selectedType; }
    std::shared_ptr<QNNumberLabelFormat> selectedNumberLabelFormat() const;
    void setNumberingFormats(std::shared_ptr<QNNumberLabelFormat> legal, std::shared_ptr<QNNumberLabelFormat> harvard,
                             quint64 selectedType);
    void loadNumberLabelFormatFromPref();
    void usePrefNumbering() override;
    void numberingFormatDidChange(const std::shared_ptr<QNNumberLabelFormat> &format);

    // Display switches.
    bool showCheckBox() const;
    bool showNumberLabel() const;
    void toggleShowCheckBox();
    void toggleShowNumberLabel();

    // Rich and plain text.
    bool isDocumentRichText() const;
    static QString nativeFileTypeWithRichText(bool rich) { return rich ? RichNativeType : PlainNativeType; }
    QString nativeFileTypeForRichText(bool rich) const override { return nativeFileTypeWithRichText(rich); }
    void setIsDocumentRichText(bool rich, const QString &fileType);
    void setIsDocumentRichText(bool rich, const QString &fileType, const QUrl &url);

    // ---- Windows and tabs (WLDocumentWindows.cpp) ----
    static constexpr int MaximumTabs = 1000;
    static constexpr int MaximumColumns = 4096;
    static void setDocumentControllerHooks(WLDocumentControllerHooks *hooks);
    static WLDocumentControllerHooks *documentControllerHooks();

    platform::Document *platformDocument() override { return this; }
    void makeWindowControllers() override;
    void makeWindowControllersOrderWindowsBelowRelativeTo(qint64 windowNumber);
    bool isInMakeWindowControllers() const override;
    bool isInOpenDocumentsAtLaunchingIfNeeded() const override;
    void restoreRootItems(const QNNodeList &items);
    // The window controller that got the new tab; nothing for nil, an item
    // outside this document or one that has a tab already.
    WLWindowController *showItemSeparately(const QNNodeRef &item);
    WLWindowController *showItemInSeparateWindow(const QNNodeRef &item) { return showItemSeparately(item); }
    WLWidgetController *showItemInSeparateWidget(const QNNodeRef &item);
    // At launch: a recorded tab of an item the file did not list, made without being shown.
    WLWidgetController *openTabForRestoredItem(const QNNodeRef &item);
    void assignWindowControllerWidgetControllerWithItem(WLWindowController **windowController,
                                                        WLWidgetController **widget, const QNNodeRef &item);
    WLWindowController *setupWindowControllerWidgetControllerWithItem(WLWindowController *windowController,
                                                                       WLWidgetController *widget,
                                                                       const QNNodeRef &item);
    void moveWidgetForItemToWindowWithController(const QNNodeRef &, WLWindowController *) {}

    void addWidgetController(WLWidgetController *widget);
    void removeWidgetController(WLWidgetController *widget) override;
    void closeAllWidgets();
    QList<WLWidgetController *> widgetControllers() const;
    QList<WLWidgetController *> copyWidgetControllers() const { return widgetControllers(); }
    void reloadAllWidgets();
    void selectFirstItemAllWidgets();
    void restoreVisibleRectAllWidgets();
    void registerDraggedTypesWithWindowController(WLWindowController *windowController);
    void registerDraggedTypesWithWidgetController(WLWidgetController *widget);
    void registerDraggedTypes();

    WLWidgetController *widgetControllerForItem(const QNNodeRef &item) const;
    WLWindowController *windowControllerForItem(const QNNodeRef &item) const;
    WLWidgetController *mostNearWidgetControllerFromItem(const QNNodeRef &item) const;
    WLWindowController *mostNearWindowControllerFromItem(const QNNodeRef &item) const;
    bool isItemOpenSeparately(const QNNodeRef &item) const;
    QNNodeList rootItems() const;
    QNNodeList documentRootItems() const override { return rootItems(); }
    WLWindowController *windowController() const;
    WLWindowController *windowControllerForMainWindow() const;
    // Position 0 is the root; each further one a child index. Nothing for nil
    // or an item outside the document.
    std::optional<QList<quint64>> indexPathForItem(const QNNodeRef &item) const;
    QNNodeRef itemForIndexPath(const QList<quint64> &path) const;

    void showRootWidget();
    void showWindows();
    void displayWindows();
    // The labels changed: every window's Label menus show them, and the windows redraw.
    void labelsDidChange();
    void synchronizeWindowsTitle();
    QWidget *windowForSheet() const;
    void documentEditedDidChange(bool edited) override;

    void storeWindowInfoByWidgetController(WLWidgetController *widget);
    void restoreWindowInfoWithItemWindowController(const QNNodeRef &item, WLWindowController *windowController);

    void setMyWindowController(WLWindowController *controller);
    // ---- Reverting (WLDocumentRevert.cpp) ----
    // Reads the file again under the open windows: the tabs keep their order and the
    // window its frame. A read that fails changes nothing.
    bool revertToContentsOfURL(const QUrl &url, const QString &type, platform::Error *error) override;
    // Reads a kept save in place of the outline; the file URL stays and the document is edited.
    bool revertToVersion(const QString &versionPath, platform::Error *error) override;
    // What Revert to Saved reads: the file, or the newest kept save while the file holds an autosave.
    QString lastExplicitSavePath() const;
    bool canRevertDocumentToSaved() const;
    // File > Revert to Saved: asks first (Revert / Cancel); errors are shown.
    bool revertDocumentToSaved();
    // Reverts to the file or to one of its kept saves, showing an error.
    bool revertToSavedPath(const QString &path);
    bool isInVersionBrowser() const override { return m_isInVersionBrowser; }
    // YES for the document of an older version that the version browser shows.
    bool isInViewingMode() const override { return platform::Document::isInViewingMode(); }
    bool allowsActionInViewingMode(const QString &action) const override;
    // File > Revert To > Browse All Versions: the main window shows the kept versions
    // beside the document (platform::ui::VersionBrowser).
    bool canBrowseDocumentVersions() const;
    bool browseDocumentVersions();
    void rootWindowWillEnterVersionBrowser(WLWindowController *controller);
    void rootWindowWillExitVersionBrowser(WLWindowController *controller);
    void rootWindowDidEnterVersionBrowser(WLWindowController *controller);
    void rootWindowDidExitVersionBrowser(WLWindowController *controller);
    // Closing.
    void canCloseDocumentWithCallback(std::function<void(bool shouldClose)> didDecide) override;
    void closeDocument() override { close(); }
    void close() override;
    void shouldCloseWindowController(WLWindowController *windowController, std::function<void(bool)> didDecide);
    void windowControllerDidCloseAll(WLWindowController *windowController, bool didCloseAll,
                                     const std::function<void(bool)> &callback);

    // Validation: the text-checking switches the menus show (WLDocumentWindows.cpp).
    bool textCheckingSwitchForKey(const QString &key) const override;

    // ---- Spelling and text checking (WLDocumentTextChecking.cpp) ----
    std::int64_t spellCheckerDocumentTag() const override;
    void setTextCheckingSwitchForKey(bool on, const QString &key) override;
    bool isSpellingPanelVisible() const override;
    bool isSubstitutionsPanelVisible() const override;
    void toggleSpellingPanel() override;
    void toggleSubstitutionsPanel() override;
    WLWidgetController *mostNearWidgetControllerForItem(const QNNodeRef &item) const override
    {
        return mostNearWidgetControllerFromItem(item);
    }
    // The substitutions switched on for the document applied to every title
    // and note (document order), or to those of the items; each change undoable.
    void checkTextInAllItems() override;
    void checkTextInItems(const QNNodeList &items) override;
    void checkTextInItem(const QNNodeRef &item);

    // ---- The sheets' value parts and PDF (WLDocumentSheets.cpp, WLDocumentPrinting.cpp) ----
    // Made on first use, let go by clearState.
    WLExportAccessoryViewController &exportAccessoryViewController();
    WLPageLayoutAccessoryViewController &pageLayoutAccessoryController();
    WLPropertyController &propertyController();
    WLNumberingController &numberingController();
    // Made when the label panel is first shown; null before.
    WLLabelPanelController *labelPanelController() const { return m_labelPanelController.get(); }
    // The sheets and the panel of the document's commands. The sheets are
    // document-modal on the main window; without one they beep. A sheet that
    // is up already is brought forward.
    void showDocumentPropertySheet() override;
    void showNumberingSheet() override;
    void showLabelPanel() override;
    // The count the properties sheet shows: every title and note, text being
    // typed in any window counted as typed.
    quint64 countCharacters() const;
    // Closing: the sheets end as cancelled, the label panel closes.
    void closeSheetsAndPanels();
    // The document's paper, orientation and scaling over the application's print info.
    platform::PrintInfo printInfo() const;
    // Printing with the save disposition and no print panel; false when nothing was written.
    bool saveDocumentAsPDFTo();
    // The Print command: the print panel (through the modal presenter), then the printer.
    bool printDocument();
    bool isInPrintAction() const { return m_isInPrintAction; }
    // Lays the outline out for paper and runs the job: a saved job becomes a
    // PDF file, any other goes to the printer (chosen in the panel when shown).
    bool printDocumentWithSettings(const QVariantMap &settings, bool showPrintPanel);
    std::unique_ptr<platform::PrintOperation> printOperationWithSettings(const QVariantMap &settings,
                                                                         platform::Error *error);
    void documentDidRunModalPrintOperation(bool success, const void *contextInfo);
    bool hasCurrentPrintJob() const { return m_currentPrintJob != nullptr; }
    QNPrintableViewManager *currentPrintableViewManager() const;
    platform::Error lastPrintError() const { return m_lastPrintError; }
    // Page Setup: ends editing, brings the root tab to the front, then shows
    // the panel as a sheet on windowForSheet (application-modal without one)
    // over a copy of the print info, with the accessory. OK stores the print
    // info and the accessory's values and marks the document edited.
    void runPageLayout();
    bool preparePageLayout(WLPageLayoutPanel &panel);
    bool shouldChangePrintInfo(const platform::PrintInfo &printInfo);
    // Paper, orientation and scale into the print keys.
    void setPrintInfo(const platform::PrintInfo &printInfo);
    bool isPageLayoutShowing() const { return m_pageLayoutShowing; }
    // Print, Page Setup and Save as PDF may start: no job runs and no sheet is up.
    bool canRunPrintCommand() const;
    // Why margins (centimetres) leave no room on paper (points); empty when they leave some.
    static QString noRoomReason(QSizeF paper, double top, double bottom, double left, double right);

    // A printer as a job sees it; tests install a recording one.
    class PrinterSink {
    public:
        virtual ~PrinterSink() = default;
        virtual QString printerName() const = 0;
        virtual bool supportsMultipleCopies() const = 0;
        // Prints the operation's sheets; false when the printer refused the job or failed in it.
        virtual bool print(platform::PrintOperation &operation) = 0;
    };
    using PrinterSinkFactory = std::function<std::unique_ptr<PrinterSink>(QPrinter &printer)>;
    // nullptr: the printer chosen in the print panel.
    static void setPrinterSinkFactory(PrinterSinkFactory factory) { s_printerSinkFactory = std::move(factory); }

    // Sees each print operation before it runs (a preview, tests).
    static void setPrintOperationObserver(std::function<void(platform::PrintOperation &)> observer)
    {
        s_printOperationObserver = std::move(observer);
    }

protected:
    // A background autosave that cannot write the file: the windows say so in their notice.
    void autosaveDidFail(const platform::AutosaveTrouble &trouble) override;
    void autosaveTroubleDidEnd() override;
    void autosavedContentsFileURLDidChange() override;

private:
    // A window the document was not shown in before: it shows the notice of edits kept aside.
    void showAutosaveNoticeInNewWindow(WLWindowController *controller);
    class PrintJob;
    std::unique_ptr<WLExportAccessoryViewController> m_exportAccessory;
    std::unique_ptr<WLPageLayoutAccessoryViewController> m_pageLayoutAccessory;
    std::unique_ptr<WLPropertyController> m_propertyController;
    std::unique_ptr<WLNumberingController> m_numberingController;
    std::unique_ptr<WLLabelPanelController> m_labelPanelController;
    bool runPrintPanel(PrintJob &job, qint64 pageCount);
    bool printOnPrinter(PrintJob &job, platform::PrintOperation &operation, platform::Error *error);
    bool writePrintOperationAsPDF(platform::PrintOperation &operation, platform::Error *error,
                                  const QString &chosenPath = {});
    // Text being edited reaches the model before it is laid out for paper.
    void endEditingInMainWindow();
    void pageLayoutDidEnd(WLPageLayoutPanel *panel, int returnCode);
    bool m_pageLayoutShowing = false;
    static inline PrinterSinkFactory s_printerSinkFactory;
    PrintJob *m_currentPrintJob = nullptr;
    bool m_isInPrintAction = false;
    bool m_isInVersionBrowser = false;
    QString m_autosaveNotice; // what the windows say of this document's failed autosave
    bool revertWithRead(const std::function<bool(platform::Error *)> &read, platform::Error *error);
    platform::Error m_lastPrintError;
    static inline std::function<void(platform::PrintOperation &)> s_printOperationObserver;

private:
    // Runs archive on the item to write while the document's settings sit in the items.
    bool archiveNativeDocumentForOperation(platform::SaveOperation operation, platform::Error *error,
                                           const std::function<bool(const QNNodeRef &)> &archive);
    bool readNative(const QUrl &url, const QString &type, platform::Error *error,
                    std::shared_ptr<QNDataSource> *result, bool *rich);
    class ImportProgress;
    // The panel of an open of rich text, kept from the read through the first measuring of
    // its rows: it goes at the run loop's next turn, once the open has made and shown the
    // windows.
    static void destroyImportProgress(ImportProgress *progress);
    std::unique_ptr<ImportProgress, void (*)(ImportProgress *)> m_openProgress{nullptr, &destroyImportProgress};
    void endOpenProgress();
    std::optional<QString> readPlainText(const QUrl &url, platform::Error *error, platform::StringEncoding *used,
                                         ImportProgress *progress = nullptr);
    QNNodeRef documentShownItem(bool onlyFromWindow) const;
    QNNodeList exportedItems() const;
    void raiseTypeDetectionFailure(const QString &type, const QUrl &url, const char *what);
    bool checkLabelsBeforeSave(platform::Error *error);

    std::unique_ptr<WLUndoAssistant> m_undoAssistant;
    std::shared_ptr<QNDataSource> m_dataSource;
    WLDocumentViews *m_views = nullptr;
    QStringList m_labelNames;
    QList<platform::Color> m_labelColors;
    std::shared_ptr<QNNumberLabelFormat> m_legalFormat;
    std::shared_ptr<QNNumberLabelFormat> m_harvardFormat;
    quint64 m_selectedType = 1;
    QVariantMap m_properties;
    QVariantMap m_printSettings;
    QUrl m_defaultDestination;
    platform::StringEncoding m_importedEncoding = 0;
    bool m_isDoneRestoreDocumentInfo = false;
    bool m_isInSaveDocumentToAction = false;

    friend class WLDocumentWindows;
    // Windows state, made on first use; its deleter closes what is left.
    static void destroyWindows(WLDocumentWindows *windows);
    WLDocumentWindows &windows() const;
    mutable std::unique_ptr<WLDocumentWindows, void (*)(WLDocumentWindows *)> m_windows{nullptr, &destroyWindows};

    static inline WLTextImportContext *s_importContext = nullptr;
    static inline WLDocumentAlerts *s_documentAlerts = nullptr;
    static inline double s_importProgressDelay = 1.0;
};
