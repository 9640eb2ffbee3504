// Reverting: the outline is read again (from the file, or from a kept save)
// under the open windows, which keep their tabs' order and the window's frame.

#include "app/WLDocument.h"

#include "platform/core/DelayedMessages.h"
#include "platform/core/Log.h"
#include "platform/document/SavedVersions.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/VersionBrowser.h"
#include "platform/undo/UndoManager.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>

bool WLDocument::revertWithRead(const std::function<bool(platform::Error *)> &read, platform::Error *error)
{
    // Where the root tab stands and the window's frame, before anything changes.
    const QNNodeRef oldRoot = dataSource() ? dataSource()->rootItem() : QNNodeRef();
    WLWindowController *main = windowController();
    WLWidgetController *oldRootTab = oldRoot ? widgetControllerForItem(oldRoot) : nullptr;
    QPointer<WLWindowController> noted;
    quint64 index = WLWindowController::NotFound;
    QRectF frame;
    if (main && oldRootTab && oldRootTab->windowController() == main) {
        noted = main;
        index = main->indexForWidgetController(oldRootTab);
        if (main->isWindowLoaded())
            frame = WLWindowFrames::normalFrameOfWindow(main->window());
    }

    // The main window stays while its tabs are rebuilt: closing it would leave the
    // program without a window (and quit it) and lose the window's place.
    struct KeepWindow {
        QPointer<WLWindowController> controller;
        ~KeepWindow()
        {
            if (controller)
                controller->setKeepsWindowWhenEmpty(false);
        }
    } keep{main};
    if (main)
        main->setKeepsWindowWhenEmpty(true);

    // The read builds its outline apart and replaces nothing when it fails:
    // the model, the edited state and the windows stay as they were.
    if (!read(error))
        return false;

    makeWindowControllers();
    const QNNodeRef root = dataSource()->rootItem();
    WLWidgetController *rootTab = widgetControllerForItem(root);
    WLWindowController *target = rootTab ? rootTab->windowController() : nullptr;
    if (!target)
        return true;
    const QNNodeList roots = rootItems();
    const quint64 count = quint64(target->numberOfWidgets());
    quint64 start = 0;
    if (noted && noted == target && index != WLWindowController::NotFound) {
        const quint64 others = count >= quint64(roots.size()) ? count - quint64(roots.size()) : 0;
        start = std::min(index, others);
    }
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        if (WLWidgetController *tab = widgetControllerForItem(*it); tab && tab->windowController() == target)
            target->moveWidgetWithControllerToIndex(tab, start);
    target->moveWidgetWithControllerToIndex(rootTab, start);
    if (!frame.isEmpty() && count == quint64(roots.size()) && target->isWindowLoaded())
        WLWindowFrames::applyFrame(target->window(), frame);

    reloadAllWidgets();
    selectFirstItemAllWidgets();
    restoreVisibleRectAllWidgets();
    target->showWidgetWithController(rootTab);
    // Shown before this returns: the window is never without a visible document window.
    showWindows();
    undoManager()->removeAllActions();
    QPointer<WLWindowController> shown(target);
    platform::perform(platform::MessageTarget::application(), QStringLiteral("display"), {}, 0, [shown] {
        if (shown && shown->isWindowLoaded())
            shown->window()->update();
    });
    return true;
}

bool WLDocument::revertToContentsOfURL(const QUrl &url, const QString &type, platform::Error *error)
{
    return revertWithRead(
        [&](platform::Error *readError) { return platform::Document::revertToContentsOfURL(url, type, readError); },
        error);
}

bool WLDocument::revertToVersion(const QString &versionPath, platform::Error *error)
{
    const QUrl keptURL = fileURL();
    const QString keptType = fileType();
    return revertWithRead(
        [&](platform::Error *readError) {
            if (!readFromURL(QUrl::fromLocalFile(versionPath), keptType, readError))
                return false;
            // The file keeps its place; what was read differs from it until saved.
            setFileURL(keptURL);
            setFileType(keptType);
            undoManager()->removeAllActions();
            updateChangeCount(platform::DocumentChange::Saved);
            // A version only viewed is no edit of anything.
            if (!isInViewingMode())
                updateChangeCount(platform::DocumentChange::Done);
            return true;
        },
        error);
}

QString WLDocument::lastExplicitSavePath() const
{
    if (!fileURL().isLocalFile())
        return {};
    const QString path = fileURL().toLocalFile();
    // An autosave this document did not write (another run's, written over its file since it
    // read it) is what the file holds now: what Revert returns to.
    if (!platform::versions::holdsAutosave(path) || fileChangedOnDisk())
        return path;
    // The save kept last is the one the autosaves since replaced, whatever its file's time.
    const QList<platform::versions::Version> kept = platform::versions::versionsOfFile(path);
    return kept.isEmpty() ? path : kept.first().path;
}

bool WLDocument::canRevertDocumentToSaved() const
{
    return fileURL().isLocalFile() && !isClosed()
           && (isDocumentEdited() || platform::versions::holdsAutosave(fileURL().toLocalFile()));
}

bool WLDocument::revertDocumentToSaved()
{
    showRootWidget();
    if (!canRevertDocumentToSaved())
        return false;
    platform::ui::Alert alert;
    alert.messageText =
        QStringLiteral("Do you want to revert to the most recently saved version of the document \u201C%1\u201D?")
            .arg(displayName());
    alert.informativeText = QStringLiteral("Your current changes will be lost.");
    alert.buttons = {QStringLiteral("Revert"), QStringLiteral("Cancel")};
    if (platform::ui::ModalPresenter::current().runAlert(alert) != platform::ui::AlertFirstButtonReturn)
        return false;
    return revertToSavedPath(lastExplicitSavePath());
}

bool WLDocument::revertToSavedPath(const QString &path)
{
    platform::Error error;
    const bool ok = path == fileURL().toLocalFile() ? revertToContentsOfURL(fileURL(), fileType(), &error)
                                                    : revertToVersion(path, &error);
    if (!ok)
        presentError(error);
    return ok;
}

// ---- The version browser

bool WLDocument::canBrowseDocumentVersions() const
{
    return hasVersionBrowser() && !isClosed() && !isInViewingMode() && fileURL().isLocalFile()
           && !platform::ui::VersionBrowser::versionsOfFile(fileURL().toLocalFile()).isEmpty();
}

bool WLDocument::browseDocumentVersions()
{
    if (platform::ui::VersionBrowser::forDocument(this))
        return true;
    if (!canBrowseDocumentVersions())
        return false;
    showRootWidget();
    WLWindowController *main = windowController();
    if (!main)
        return false;
    // Text being typed is part of the current document the browser shows.
    if (main->isInEditing())
        main->endEditingForMainView();
    return platform::ui::VersionBrowser::browse(this, main,
                                                platform::ui::VersionBrowser::versionsOfFile(fileURL().toLocalFile()))
           != nullptr;
}

bool WLDocument::allowsActionInViewingMode(const QString &action) const
{
    // What only shows the version otherwise: expanding and collapsing, notes shown or
    // hidden, the view and the tabs, its properties (their OK changes nothing), printing.
    static const QSet<QString> reading = [] {
        QSet<QString> names;
        for (const char *name :
             {"expandItem:", "collapseItem:", "expandItemWithOutlineStyle:", "expandParent:", "collapseParent:",
              "expandParentWithOutlineStyle:", "showAllDescendants:", "collaspeAllDescendants:", "showAllItems:",
              "collapseAllItems:", "showNote:", "collapseNote:", "toggleAllNotes:", "showListView:", "showTreeView:",
              "openItemInSeparateWidget:", "performCloseSelectedWidget:", "mySelectNextTabViewItem:",
              "mySelectPrevTabViewItem:", "showDocumentProperty:", "saveDocumentAsPDFTo:"})
            names.insert(QString::fromLatin1(name));
        return names;
    }();
    return reading.contains(action);
}

void WLDocument::rootWindowWillEnterVersionBrowser(WLWindowController *controller)
{
    if (!hasVersionBrowser() || !controller)
        return;
    WLWidgetController *selected = controller->selectedWidgetController();
    if (!selected || selected->document() != this)
        return;
    showRootWidget();
    quint64 targetIndex = controller->selectedWidgetIndex();
    if (targetIndex == WLWindowController::NotFound || targetIndex >= quint64(controller->numberOfWidgets()))
        targetIndex = 0;
    WLWidgetController *rootTab = widgetControllerForItem(dataSource() ? dataSource()->rootItem() : QNNodeRef());
    undoManager()->disableUndoRegistration();
    struct Enable {
        platform::UndoManager *undo;
        ~Enable() { undo->enableUndoRegistration(); }
    } enable{undoManager()};
    if (rootTab)
        controller->moveWidgetWithControllerToIndex(rootTab, targetIndex);
    reloadAllWidgets();
    selectFirstItemAllWidgets();
    restoreVisibleRectAllWidgets();
    if (rootTab)
        controller->showWidgetWithController(rootTab);
    for (WLWidgetController *tab : controller->widgetControllers())
        if (tab->document() != this)
            controller->setIsHiddenForWidgetController(true, tab);
}

void WLDocument::rootWindowWillExitVersionBrowser(WLWindowController *controller)
{
    if (!hasVersionBrowser() || !controller)
        return;
    for (WLWidgetController *tab : controller->widgetControllers())
        controller->setIsHiddenForWidgetController(false, tab);
}

void WLDocument::rootWindowDidEnterVersionBrowser(WLWindowController *)
{
    if (hasVersionBrowser())
        m_isInVersionBrowser = true;
}

void WLDocument::rootWindowDidExitVersionBrowser(WLWindowController *)
{
    if (hasVersionBrowser())
        m_isInVersionBrowser = false;
}
