/*
 * The application's document controller: it builds the open panel as a non-native QFileDialog with
 * a text-encoding accessory, starts an encoding session before the panel runs, and saves recently
 * used encodings when a plain-text file is chosen. It gives document windows rising tags after an
 * open and reposts tab notifications as one restorable-state notification. After a reopen it asks
 * for windows and tabs to be ordered a short time later, so a run of reopens leads to one
 * ordering. At quit it lets autosave keep untitled and gone documents without a question, and
 * willStartTerminate and didEndTerminate mark the termination span and remove old launch keys.
 */
#include "app/WLDocumentController.h"

#include "app/WLEncodingPopUpButton.h"
#include "app/WLExportAccessoryViewController.h"
#include "app/WLTextImportPreview.h"
#include "platform/ui/PopUpButton.h"

#include "model/NSWorkspacePrivateCategories.h"
#include "model/QNExceptionController.h"
#include "model/WLPrefDefaults.h"
#include "platform/core/TypeIdentifiers.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowResources.h"
#include "windows/WLWindowController.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>
#include <QWindow>

#include <algorithm>

const QString WLDocumentController::DidChangeRestorableStateNotification =
    QStringLiteral("WLDocumentControllerDidChangeRestorableStateNotification");
const QString WLDocumentController::OpenPanelAccessoryViewResource = QStringLiteral("openPanelAccessoryView");
// The constructor observes these three names by their string value, so each value stays exactly as
// written.
const QString WLDocumentController::WindowControllerDidChangeNumberOfTabsNotification =
    QStringLiteral("WLWinowControllerDidChangeNumberOfTabsNotification");
const QString WLDocumentController::WindowControllerDidChangeSelectedTabNotification =
    QStringLiteral("WLWinowControllerDidChangeSelectedTabNotification");
const QString WLDocumentController::WindowControllerDidChangeTabsOrderNotification =
    QStringLiteral("WLWinowControllerDidChangeTabsOrderNotification");

namespace {

// Sets a flag for its scope and clears it however the scope is left.
class FlagScope {
public:
    explicit FlagScope(bool &flag) : m_flag(flag) { m_flag = true; }
    // Clears rather than restores, so a nested scope on the same flag leaves it false once the
    // inner scope ends.
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope &) = delete;
    FlagScope &operator=(const FlagScope &) = delete;

private:
    bool &m_flag;
};

// Function-local static holding the last folder confirmed in the open panel, shared by every panel
// and by setOpenPanelFolder; it stays empty until one of them sets it.
QString &openPanelFolder()
{
    static QString folder;
    return folder;
}

// The open panel: a non-native file dialog with the accessory in its layout,
// run through the modal presenter.
class FileOpenPanel final : public platform::OpenPanel {
public:
    // The dialog has no parent and is owned by the panel. The non-native dialog supplies the
    // layout that WLPlaceFileDialogAccessory adds the accessory to, and ExistingFiles allows
    // several existing files to be picked.
    FileOpenPanel()
    {
        m_dialog = new QFileDialog(nullptr, QStringLiteral("Open"), openPanelFolder());
        m_dialog->setObjectName(QStringLiteral("openPanel"));
        m_dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        m_dialog->setFileMode(QFileDialog::ExistingFiles);
        m_dialog->setAcceptMode(QFileDialog::AcceptOpen);
    }
    ~FileOpenPanel() override
    {
        // The accessory belongs to the document controller: take it back before the dialog goes.
        if (m_accessory)
            m_accessory->setParent(nullptr);
        // The QPointer is null if the accessory was destroyed elsewhere, so only a live accessory
        // is taken out of the dialog before it is deleted.
        delete m_dialog;
    }
    QFileDialog *dialog() const { return m_dialog; }
    void setAccessoryView(QWidget *accessory)
    {
        m_accessory = accessory;
        WLPlaceFileDialogAccessory(m_dialog, accessory);
    }
    // Each type maps to its preferred extension, and empty or repeated extensions are skipped. For
    // example, types giving "txt", "txt" and "" produce "Documents (*.txt)" followed by "All files
    // (*)". If no type has an extension, only the all-files filter is offered.
    int runModalForTypes(const QStringList &types) override
    {
        QStringList patterns;
        for (const QString &type : types) {
            const QString extension = platform::TypeIdentifiers::preferredFilenameExtensionForType(type);
            if (!extension.isEmpty() && !patterns.contains(QStringLiteral("*.") + extension))
                patterns << QStringLiteral("*.") + extension;
        }
        QStringList filters;
        if (!patterns.isEmpty())
            filters << QStringLiteral("Documents (%1)").arg(patterns.join(QLatin1Char(' ')));
        filters << QStringLiteral("All files (*)");
        m_dialog->setNameFilters(filters);
        const int result = platform::ui::ModalPresenter::current().runModal(m_dialog);
        // Only a confirmed panel moves the remembered folder; a cancelled one keeps the earlier
        // folder.
        if (result == platform::ui::ModalResponseOK)
            openPanelFolder() = m_dialog->directory().absolutePath();
        // The modal response becomes 1 for OK and 0 for anything else, the values
        // runModalOpenPanel checks.
        return result == platform::ui::ModalResponseOK ? 1 : 0;
    }
    // Converts the dialog's selected paths to file URLs; the list is meaningful after an OK
    // result.
    QList<QUrl> URLs() const override
    {
        QList<QUrl> urls;
        for (const QString &file : m_dialog->selectedFiles())
            urls << QUrl::fromLocalFile(file);
        return urls;
    }

private:
    QFileDialog *m_dialog;
    QPointer<QWidget> m_accessory;
};

} // namespace

// In a grid layout the accessory takes a new row below all existing rows and spans every column.
// Any other layout appends it, and a dialog with no layout just becomes its parent. In each case
// the accessory ends up a child of the dialog, which is why the panel's destructor takes it back.
void WLPlaceFileDialogAccessory(QFileDialog *dialog, QWidget *accessory)
{
    if (!dialog || !accessory)
        return;
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout()))
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    else if (dialog->layout())
        dialog->layout()->addWidget(accessory);
    else
        accessory->setParent(dialog);
    accessory->show();
}

// ---- Construction -------------------------------------------------------

void WLDocumentController::registerResources()
{
    WLTextImportPreview::registerResources();
    // The builder is registered once; later calls only let the text import preview register its
    // own resources.
    if (platform::ui::WindowResources::hasResource(OpenPanelAccessoryViewResource))
        return;
    platform::ui::WindowResources::registerBuilder(OpenPanelAccessoryViewResource, [] {
        auto view = std::make_unique<QWidget>();
        view->setObjectName(QStringLiteral("openPanelAccessoryView"));
        auto *row = new QHBoxLayout(view.get());
        row->addWidget(new QLabel(QStringLiteral("Text encoding:"), view.get()));
        auto *popUp = new platform::ui::PopUpButton(view.get());
        // The constructor finds this pop-up by the object name "popUpButton", so the two must
        // match.
        popUp->setObjectName(QStringLiteral("popUpButton"));
        popUp->setAccessibleName(QStringLiteral("Text encoding"));
        row->addWidget(popUp, 1);
        return view;
    });
}

WLDocumentController::WLDocumentController()
    : m_encodingPopUp(std::make_shared<WLEncodingPopUp>())
    , m_encodingAssistant(std::make_unique<WLCharacterEncodingMenuAssistant>())
{
    // Loading the resource runs the builder above, so registerResources must have been called
    // first; a failed load raises.
    m_openPanelAccessoryView = platform::ui::WindowResources::load(OpenPanelAccessoryViewResource);
    if (!m_openPanelAccessoryView)
        QNExceptionController::raiseWithString(QStringLiteral("openPanelAccessoryView.nib Not loaded"));
    m_popUpButton = m_openPanelAccessoryView->findChild<platform::ui::PopUpButton *>(QStringLiteral("popUpButton"));
    // Gives the encoding pop-up an automatic-detection item alongside the encodings.
    m_encodingAssistant->setPopUpButtonNeedsAutoItem(m_encodingPopUp, true);
    WLBindEncodingPopUpButton(*m_encodingAssistant, m_popUpButton);

    auto &center = platform::NotificationCenter::defaultCenter();
    // A nullptr object means tab changes posted by any sender count. The observers live in
    // m_observers, which the destructor clears so these callbacks capturing this stop first.
    for (const QString &name : {WindowControllerDidChangeNumberOfTabsNotification,
                                WindowControllerDidChangeSelectedTabNotification,
                                WindowControllerDidChangeTabsOrderNotification})
        m_observers.emplace_back(center, center.addObserver(name, nullptr, [this](const platform::Notification &) {
                                     didChangeRestorableState();
                                 }));

    // Only the shared controller installs itself as the text import context, the document hooks
    // and the responder chain's controller.
    if (platform::DocumentController::sharedDocumentController() == this) {
        WLDocument::setTextImportContext(this);
        WLDocument::setDocumentControllerHooks(this);
        platform::ui::ResponderChain::setDocumentController(this);
    }
    addAction(QStringLiteral("openDocument:"), [this](const platform::ui::Sender &) { openDocument(); });
    addAction(QStringLiteral("newDocument:"), [this](const platform::ui::Sender &) {
        platform::Error error;
        // Opens and displays an untitled document, and presents the error if that fails.
        if (!openUntitledDocumentAndDisplay(true, &error))
            presentError(error);
    });
}

WLDocumentController::~WLDocumentController()
{
    // The pop-up is held through a shared_ptr, so its callback into this controller is cleared
    // first.
    m_encodingPopUp->didChange = nullptr;
    m_observers.clear();
    if (platform::DocumentController::sharedDocumentController() == this) {
        WLDocument::setTextImportContext(nullptr);
        WLDocument::setDocumentControllerHooks(nullptr);
        // The responder chain is reset only while it still points at this controller, leaving one
        // set later in place.
        if (platform::ui::ResponderChain::documentController() == this)
            platform::ui::ResponderChain::setDocumentController(nullptr);
    }
}

WLDocumentController *WLDocumentController::shared()
{
    // Returns null when the shared document controller is not a WLDocumentController.
    return dynamic_cast<WLDocumentController *>(platform::DocumentController::sharedDocumentController());
}

const platform::DocumentTypeTable &WLDocumentController::typeTable() const
{
    // A prototype document built on the first call supplies the type table, which lives until the
    // program ends.
    static const WLDocument prototype;
    return prototype.typeTable();
}

std::shared_ptr<platform::Document> WLDocumentController::makeDocumentOfType(const QString &)
{
    // The type name is ignored: every type gives a new WLDocument.
    return std::make_shared<WLDocument>();
}

WLTextImportPreview &WLDocumentController::textImportPreview()
{
    // The preview is created on first use and kept for later calls.
    if (!m_textImportPreview)
        m_textImportPreview = std::make_unique<WLTextImportPreview>();
    return *m_textImportPreview;
}

std::optional<platform::StringEncoding> WLDocumentController::previewFileURL(const QUrl &url,
                                                                             platform::StringEncoding encoding)
{
    platform::StringEncoding chosen = encoding;
    // The preview starts from the passed encoding and may change it; when it returns false, no
    // encoding is returned.
    if (!textImportPreview().previewFileURL(url, &chosen))
        return std::nullopt;
    return chosen;
}

// ---- Opening --------------------------------------------------------------

void WLDocumentController::openDocument()
{
    // m_isInOpenDocument is true while the base class's openDocument runs and is cleared
    // afterwards, even if it throws.
    FlagScope scope(m_isInOpenDocument);
    platform::DocumentController::openDocument();
}

void WLDocumentController::setOpenPanelFolder(const QString &folder)
{
    openPanelFolder() = folder;
}

std::unique_ptr<platform::OpenPanel> WLDocumentController::makeOpenPanel()
{
    return std::make_unique<FileOpenPanel>();
}

int WLDocumentController::runModalOpenPanel(platform::OpenPanel &panel, const QStringList &types)
{
    // The types are widened before the panel filters on them. The encoding session then starts on
    // the automatic item when auto-detection is on, or otherwise on the export encoding setting.
    const QStringList widened = NSWorkspacePrivateCategories::verboseTypesForTypes(types);
    auto &values = platform::DefaultsController::sharedUserDefaultsController();
    const bool autoDetect = values.valueForKey(QString(WLPrefKey::UseEncodingAutoDetectionAtOpenTextFile)).toBool();
    const platform::StringEncoding exportEncoding = WLExportAccessoryViewController::exportTextEncodingSetting();
    if (autoDetect)
        m_encodingAssistant->startSessionBySelectAuto();
    else
        m_encodingAssistant->startSessionBySelectEncoding(exportEncoding);
    // Only the file-dialog panel can hold the accessory; other panels run without it.
    if (auto *filePanel = dynamic_cast<FileOpenPanel *>(&panel))
        filePanel->setAccessoryView(m_openPanelAccessoryView.get());

    const int result = panel.runModalForTypes(widened);
    if (result == 1) {
        for (const QUrl &url : panel.URLs()) {
            // One plain-text file among the chosen URLs is enough; the break saves the recent
            // encodings only once.
            if (typeForContentsOfURL(url, nullptr) == WLDocument::PlainTextType) {
                m_encodingAssistant->saveRecentlyUsedEncodings();
                break;
            }
        }
    }
    return result;
}

platform::Document *WLDocumentController::openDocumentWithContentsOfURL(const QUrl &url, bool display,
                                                                        platform::Error *error)
{
    // Looked up before the base open runs, so the code can tell whether the call only found a
    // document that was already open.
    platform::Document *alreadyOpen = documentForURL(url);
    FlagScope scope(m_isInOpenDocumentWithContentsOfURL);
    platform::Document *document = platform::DocumentController::openDocumentWithContentsOfURL(url, display, error);
    // Tag work is skipped while documents open at launch. Otherwise restore tags are reset and
    // windows without tags receive new ones.
    if (!m_isInOpenDocumentsAtLaunchingIfNeeded) {
        clearWindowTagsForRestore();
        setupWindowsTag();
    }
    // Reopening a document that is already open brings the window of its root item to the front
    // and shows that item's widget. With no data source the root is empty and nothing is raised.
    if (display && alreadyOpen && document == alreadyOpen) {
        auto *outline = dynamic_cast<WLDocument *>(alreadyOpen);
        const QNNodeRef root = outline && outline->dataSource() ? outline->dataSource()->rootItem() : QNNodeRef();
        WLWidgetController *widget = root ? outline->widgetControllerForItem(root) : nullptr;
        if (WLWindowController *window = root ? outline->windowControllerForItem(root) : nullptr) {
            window->makeKeyAndOrderFront();
            if (widget)
                window->showWidgetWithController(widget);
        }
    }
    return document;
}

void WLDocumentController::reopenDocumentForURL(const QUrl &url, const QUrl &contentsURL, bool display,
                                                ReopenCompletion completion)
{
    // The weak message target is tied to the controller's lifetime, so the delayed ordering is
    // dropped if the controller goes first.
    const platform::Lifetime &alive = lifetime();
    platform::MessageTarget self(this, alive);
    platform::DocumentController::reopenDocumentForURL(
        url, contentsURL, display,
        [completion = std::move(completion), self, this](platform::Document *document, bool wasOpen,
                                                         const platform::Error &error) {
            // The caller's completion runs before the liveness check, so it runs even when the
            // controller is gone.
            if (completion)
                completion(document, wasOpen, error);
            // The controller may be gone: the weak target then drops the ordering.
            if (!self.isAlive())
                return;
            // Cancelling the pending request and scheduling a new one 0.1 later makes a series of
            // reopens end in one ordering after the last of them.
            platform::cancelPrevious(self, QStringLiteral("orderWindowsAndTabs"));
            platform::perform(self, QStringLiteral("orderWindowsAndTabs"), {}, 0.1, [this] { orderWindowsAndTabs(); });
        });
}

// ---- Window tags ------------------------------------------------------------

std::vector<WLWindowController *> WLDocumentController::documentWindowControllers() const
{
    std::vector<WLWindowController *> result;
    for (platform::ui::Window *window : platform::ui::Window::orderedWindows()) {
        // Skips windows without a widget and windows whose widget maps back to a different Window.
        if (!window->widget() || platform::ui::Window::forWidget(window->widget()) != window)
            continue;
        auto *controller = dynamic_cast<WLWindowController *>(window->windowController());
        // Closed controllers and other controller types are left out, and a controller with
        // several windows is listed once.
        if (controller && !controller->isClosed()
            && std::find(result.begin(), result.end(), controller) == result.end())
            result.push_back(controller);
    }
    return result;
}

void WLDocumentController::assignTagForWindowController(WLWindowController *controller)
{
    if (!controller)
        return;
    // The current counter becomes the tag and then grows by one. With a limit of 10 and a counter
    // at 9, the window gets tag 9, the counter becomes 10, and the raise follows the tagging.
    controller->setTag(qint64(m_largestTagForWindowController));
    ++m_largestTagForWindowController;
    if (m_largestTagForWindowController >= WindowTagLimit)
        QNExceptionController::raiseWithString(QStringLiteral("Too many windows were allocated in this session."));
}

void WLDocumentController::setupWindowsTag()
{
    // Tag 0 marks an untagged window; windows that already have a tag keep it.
    for (WLWindowController *window : documentWindowControllers())
        if (window->tag() == 0)
            assignTagForWindowController(window);
}

void WLDocumentController::clearWindowTagsForRestore()
{
    // Every listed window's restore tag returns to 0.
    for (WLWindowController *window : documentWindowControllers())
        window->setTagForRestore(0);
}

// ---- Restorable state and quitting -------------------------------------------

void WLDocumentController::didChangeRestorableState()
{
    notifyDidChangeRestorableState();
}

void WLDocumentController::notifyDidChangeRestorableState()
{
    // The notification is posted with this controller as its object.
    platform::NotificationCenter::defaultCenter().post(DidChangeRestorableStateNotification, this);
}

namespace {
// Keys older versions kept in the settings; nothing reads them, they only go.
void removeOldLaunchKeys()
{
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    defaults.removeObjectForKey(QStringLiteral("documentsToOpenAtLaunching"));
    defaults.removeObjectForKey(QStringLiteral("documentsHashToOpenAtLaunching"));
}
} // namespace

bool WLDocumentController::reviewUnsavedDocumentsForTermination()
{
    // Iterates a copy of the document list, so changes to the controller's list during the loop do
    // not affect it.
    const auto open = documents();
    for (const auto &document : open) {
        // Recorded and asked about under the name its file has now.
        const platform::Document::FileState state = document->followFile();
        if (!document->isDocumentEdited())
            continue;
        // An untitled document is kept as its autosave and comes back at the next launch:
        // no question, unless the autosave fails.
        if (document->fileURL().isEmpty()) {
            platform::Error error;
            if (document->autosaveWithImplicitCancellability(false, &error)
                && !document->autosavedContentsFileURL().isEmpty())
                continue;
            // A code of 0 means no error. A failed autosave is shown unless the user cancelled it,
            // and the loop then falls through to the close question.
            if (error.code && error.code != platform::UserCancelledError)
                presentError(error);
        }
        // So is a document whose file the user trashed or deleted, under its file's name: it
        // is not written back unasked.
        if (platform::Document::isGone(state) && document->autosavesIntoItsFile()) {
            platform::Error error;
            // The autosave's error is not examined. The document is passed over only if its edits
            // now sit in an autosave with nothing left unautosaved.
            document->autosaveWithImplicitCancellability(false, &error);
            if (!document->autosavedContentsFileURL().isEmpty() && !document->hasUnautosavedChanges())
                continue;
        }
        // The first document that may not close ends the review with false, and later documents
        // are not looked at.
        if (!document->canCloseDocument())
            return false;
    }
    return true;
}

void WLDocumentController::willStartTerminate()
{
    // m_isInTerminate stays true until didEndTerminate clears it.
    m_isInTerminate = true;
    removeOldLaunchKeys();
    const auto open = documents();
    for (const auto &document : open) {
        // The sender is the WLDocument-typed address, which can differ from the base pointer under
        // multiple inheritance; documents of other types are sent under their base pointer.
        const void *sender = dynamic_cast<WLDocument *>(document.get());
        platform::NotificationCenter::defaultCenter().post(WLDocument::WillSaveDocumentNotification,
                                                           sender ? sender : document.get());
    }
}

void WLDocumentController::didEndTerminate()
{
    m_isInTerminate = false;
    // The old launch keys are removed again when termination ends, as they were when it began.
    removeOldLaunchKeys();
}
