// The document's windows and tabs: building them when a document opens,
// opening and closing tabs, lookups from items to tabs, and the tab keys
// stored in each tab's root item.

#include "app/WLDocument.h"
#include "app/WLUndoAssistant.h"

#include "editing/WLSpellCheckManager.h"
#include "model/QNExceptionController.h"
#include "model/WLPrefDefaults.h"
#include "model/WLUIString.h"
#include "platform/archive/Coder.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/core/Log.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/VersionBrowser.h"
#include "platform/ui/Window.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QCoreApplication>
#include <QHash>
#include <QLayout>
#include <QMainWindow>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace {

// Shared by every document and set through setDocumentControllerHooks. While it is null, new
// windows get no tags and launch-time opening is never reported.
WLDocumentControllerHooks *s_hooks = nullptr;

// These are the keys under which each tab's settings are stored in its root item. Files hold these
// exact strings, so changing a spelling leaves the stored settings unread.
const QString kColumnWidths = QStringLiteral("columWidthes");
const QString kColumnTitles = QStringLiteral("columnTitles");
const QString kWindowFrame = QStringLiteral("windowFrame");
const QString kTreeVisibleRect = QStringLiteral("documentVisibleRect");
const QString kListVisibleRect = QStringLiteral("listViewVisibleRect");
const QString kSelectedView = QStringLiteral("selectedView");
const QString kWindowTag = QStringLiteral("windowTag");
const QString kTableColumns = QStringLiteral("tableColumns");

bool isFiniteRect(const QRectF &r)
{
    // False if any of the four numbers is NaN or infinite.
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// A stored rectangle string; nothing for another kind of value or non-finite numbers.
std::optional<QRectF> storedRect(const QVariant &value)
{
    // Only a string is parsed, and a parsed rectangle with any non-finite number is refused as
    // well.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QRectF rect = platform::rectFromString(value.toString());
    if (!isFiniteRect(rect))
        return std::nullopt;
    return rect;
}

} // namespace

// The document's place in its windows' responder chains: the File menu's
// document commands reach it after the window and its controller.
class WLDocumentResponder final : public platform::ui::Responder {
public:
    // Each action name routes to the document's method of the same name; the sender is ignored.
    // The pointer is kept raw because the responder lives inside the document's own window state.
    explicit WLDocumentResponder(WLDocument *document) : m_document(document)
    {
        addAction(QStringLiteral("saveDocument:"), [document](const platform::ui::Sender &) { document->saveDocument(); });
        addAction(QStringLiteral("saveDocumentAs:"),
                  [document](const platform::ui::Sender &) { document->saveDocumentAs(); });
        addAction(QStringLiteral("saveDocumentTo:"),
                  [document](const platform::ui::Sender &) { document->saveDocumentTo(); });
        addAction(QStringLiteral("printDocument:"), [document](const platform::ui::Sender &) { document->printDocument(); });
        addAction(QStringLiteral("runPageLayout:"), [document](const platform::ui::Sender &) { document->runPageLayout(); });
        addAction(QStringLiteral("saveDocumentAsPDFTo:"),
                  [document](const platform::ui::Sender &) { document->saveDocumentAsPDFTo(); });
        addAction(QStringLiteral("revertDocumentToSaved:"),
                  [document](const platform::ui::Sender &) { document->revertDocumentToSaved(); });
        addAction(QStringLiteral("browseDocumentVersions:"),
                  [document](const platform::ui::Sender &) { document->browseDocumentVersions(); });
    }
    // Any action not named here stays enabled.
    bool validateUserInterfaceItem(QObject *item) override
    {
        // The print commands wait for a running job and for any sheet to end.
        static const QStringList printing{QStringLiteral("printDocument:"), QStringLiteral("runPageLayout:"),
                                          QStringLiteral("saveDocumentAsPDFTo:")};
        const QString action = platform::ui::itemAction(item);
        if (printing.contains(action))
            return m_document->canRunPrintCommand();
        if (action == QLatin1String("revertDocumentToSaved:"))
            return m_document->canRevertDocumentToSaved();
        if (action == QLatin1String("browseDocumentVersions:"))
            return m_document->canBrowseDocumentVersions();
        return true;
    }

private:
    WLDocument *m_document;
};

// The document's half of its windows: its tabs, the main window controller,
// and the window controllers it made.
class WLDocumentWindows {
public:
    explicit WLDocumentWindows(WLDocument *document) : views(document), responder(document) {}

    // What the reading and writing code asks of the windows.
    class Views final : public WLDocumentViews {
    public:
        explicit Views(WLDocument *document) : m_document(document) {}
        // The root window controller's item, or null before there is one.
        QNNodeRef shownItem() const override
        {
            WLWindowController *main = m_document->windowController();
            return main ? main->rootItem() : QNNodeRef();
        }
        // Stores settings for each tab that has a stored root item. The argument is not used; the
        // captured document is.
        void storeWindowInfo(WLDocument &) override
        {
            for (WLWidgetController *widget : m_document->copyWidgetControllers())
                if (widget->storedRootItem())
                    m_document->storeWindowInfoByWidgetController(widget);
        }
        void showRootWidget() override { m_document->showRootWidget(); }
        void displayWindows() override { m_document->displayWindows(); }
        void registerDraggedTypes() override { m_document->registerDraggedTypes(); }
        void closeAllWidgets() override { m_document->closeAllWidgets(); }

    private:
        WLDocument *m_document;
    };

    Views views;
    WLDocumentResponder responder;
    // Held weakly, so a deleted root window controller reads as null.
    QPointer<WLWindowController> myWindowController;
    // The main window's four version browser notifications.
    std::vector<platform::ObserverHandle> browserObservers;
    // Also weak pointers: a tab deleted elsewhere leaves a null entry, which prune or live drops.
    QList<QPointer<WLWidgetController>> widgets;
    // The tabs by the item each was opened for: lookups need not visit every tab.
    QHash<const QNNode *, QPointer<WLWidgetController>> byRoot;
    // Every window controller this document made, to end what is left when it goes.
    QList<QPointer<WLWindowController>> made;
    // Set while tabs are built in bulk. While it is set,
    // setupWindowControllerWidgetControllerWithItem skips reloading and showing, and reentry is
    // refused.
    bool isInMakeWindowControllers = false;
    // Lets callbacks that outlive the document see that it is gone.
    std::shared_ptr<char> alive = std::make_shared<char>(0);

    // Tabs that went without the document being told: their items are no
    // longer shown separately.
    void prune(QNDataSource *dataSource)
    {
        // Drops tabs that were deleted. A byRoot entry whose tab is gone also takes its item out
        // of the data source's root items, matched by node address.
        widgets.removeAll(nullptr);
        for (auto it = byRoot.begin(); it != byRoot.end();) {
            if (it.value()) {
                ++it;
                continue;
            }
            if (dataSource) {
                const QNNodeList roots = dataSource->rootItems();
                for (const QNNodeRef &root : roots)
                    if (root.get() == it.key())
                        dataSource->removeRootItem(root);
            }
            it = byRoot.erase(it);
        }
    }

    // A snapshot of the tabs still alive, in the order they were added.
    QList<WLWidgetController *> live() const
    {
        QList<WLWidgetController *> result;
        result.reserve(widgets.size());
        for (const QPointer<WLWidgetController> &widget : widgets)
            if (widget)
                result.append(widget);
        return result;
    }
};

// Tabs are detached from the document first. Then each window controller the document made is
// taken off its document and deleted; controllers already deleted are skipped.
void WLDocument::destroyWindows(WLDocumentWindows *windows)
{
    if (!windows)
        return;
    for (const QPointer<WLWidgetController> &widget : windows->widgets)
        if (widget)
            widget->setDocument(nullptr);
    for (const QPointer<WLWindowController> &controller : windows->made) {
        if (!controller)
            continue;
        if (platform::Document *doc = controller->document())
            doc->removeWindowController(controller);
        delete controller.data();
    }
    delete windows;
}

// Made on first use, even from const code. The views are handed to the document at the same time,
// so the reading and writing code can reach the windows.
WLDocumentWindows &WLDocument::windows() const
{
    if (!m_windows) {
        auto *self = const_cast<WLDocument *>(this);
        m_windows.reset(new WLDocumentWindows(self));
        self->setViews(&m_windows->views);
    }
    return *m_windows;
}

void WLDocument::setDocumentControllerHooks(WLDocumentControllerHooks *hooks)
{
    s_hooks = hooks;
}

WLDocumentControllerHooks *WLDocument::documentControllerHooks()
{
    return s_hooks;
}

// False until the window state exists.
bool WLDocument::isInMakeWindowControllers() const
{
    return m_windows && m_windows->isInMakeWindowControllers;
}

bool WLDocument::isInOpenDocumentsAtLaunchingIfNeeded() const
{
    // False when there are no hooks.
    return s_hooks && s_hooks->isInOpenDocumentsAtLaunchingIfNeeded();
}

// ---- Building the windows

void WLDocument::makeWindowControllers()
{
    makeWindowControllersOrderWindowsBelowRelativeTo(0);
}

// The ordering argument is ignored. A call made while building returns at once.
void WLDocument::makeWindowControllersOrderWindowsBelowRelativeTo(qint64)
{
    WLDocumentWindows &state = windows();
    if (state.isInMakeWindowControllers)
        return;
    state.isInMakeWindowControllers = true;
    // Building registers no undo actions. The Restore guard also empties the undo stack, so the
    // opened document starts with nothing to undo.
    undoManager()->disableUndoRegistration();
    // Whatever happens, registration comes back on and the flag goes.
    struct Restore {
        WLDocument *document;
        ~Restore()
        {
            document->undoManager()->enableUndoRegistration();
            document->undoManager()->removeAllActions();
            document->windows().isInMakeWindowControllers = false;
        }
    } restore{this};

    if (dataSource()) {
        if (!isDoneRestoreDocumentInfo())
            restoreDocumentInfo();
        QNNodeList listed;
        // The stored list of separately opened items. Entries that do not decode as nodes come
        // through as null and are skipped by restoreRootItems.
        const QVariant stored = dataSource()->objectValueForKey(QStringLiteral("rootItems"));
        if (stored.typeId() == QMetaType::QVariantList) {
            for (const QVariant &entry : stored.toList())
                listed.push_back(platform::codingCast<QNNode>(entry));
        }
        // A file that lists no tabs opens with the root's tab only.
        if (listed.empty())
            listed.push_back(dataSource()->rootItem());
        restoreRootItems(listed);
        clearDocumentInfoByItem(dataSource()->rootItem());
        // Setup skips these steps while building, so they run here once for all tabs. While
        // documents open at launch, they are left out.
        if (!s_hooks || !s_hooks->isInOpenDocumentsAtLaunchingIfNeeded()) {
            reloadAllWidgets();
            selectFirstItemAllWidgets();
            restoreVisibleRectAllWidgets();
        }
        // The rows of an opened file are first measured by now: its panel goes.
        endOpenProgress();
    } else {
        // A new document gets an empty data source and one tab for its root.
        makeEmptyDataSource();
        restoreRootItems({dataSource()->rootItem()});
        auto &defaults = platform::DefaultsController::sharedUserDefaultsController();
        const QVariant view = defaults.valueForKey(QString(WLPrefKey::NewDocumentViewDisplayed));
        // A missing default raises with an empty message.
        if (!view.isValid())
            QNExceptionController::raiseWithString(QString());
        bool ok = false;
        // Only 0 and 1 are views. Any other number, or a value that is not a number, is logged and
        // 1 is used; for example, a stored 2 gives the log line and view 1.
        quint64 selected = view.toULongLong(&ok);
        if (!ok || selected > 1) {
            platform::log(QStringLiteral("unexpected new document view; the tree view is used"));
            selected = 1;
        }
        if (WLWindowController *main = windowController())
            main->setSelectedView(selected);
        const QVariant format = defaults.valueForKey(QString(WLPrefKey::NewDocumentTextFormat));
        // A missing format or 0 makes the document native rich text; any other value leaves the
        // data source's own format.
        if (!format.isValid() || format.toLongLong() == 0)
            setIsDocumentRichText(true, RichNativeType);
        if (WLWindowController *main = windowController()) {
            main->reloadData();
            // The first item, selected and edited: what is typed first goes
            // into its title.
            main->addItem(platform::ui::Sender(this));
        }
    }
}

// The root comes first, then each listed item once, in list order. A null item, one already seen,
// or one not reachable from the root is passed over, and the root itself in the list is not
// counted as skipped. seen starts with the root, so with a MaximumTabs of N, at most N minus one
// other items get tabs.
void WLDocument::restoreRootItems(const QNNodeList &items)
{
    QNDataSource *ds = dataSource();
    if (!ds)
        return;
    const QNNodeRef root = ds->rootItem();
    // The root's tab always comes first: it owns the document.
    showItemSeparately(root);
    std::unordered_set<const QNNode *> seen{root.get()};
    int skipped = 0;
    for (const QNNodeRef &item : items) {
        if (!item || seen.count(item.get()) || !indexPathForItem(item)) {
            if (item != root)
                ++skipped;
            continue;
        }
        if (int(seen.size()) >= MaximumTabs) {
            ++skipped;
            continue;
        }
        seen.insert(item.get());
        showItemSeparately(item);
    }
    if (skipped)
        platform::log(QStringLiteral("%1 listed tabs skipped").arg(skipped));
}

// An item that already has a tab gets that tab brought forward and yields null; only a newly made
// tab returns its window controller. Items not under the root get nothing.
WLWindowController *WLDocument::showItemSeparately(const QNNodeRef &item)
{
    if (!item || !dataSource() || !indexPathForItem(item))
        return nullptr;
    if (WLWidgetController *existing = widgetControllerForItem(item)) {
        if (WLWindowController *controller = existing->windowController()) {
            controller->showWidgetWithController(existing);
            controller->makeKeyAndOrderFront();
        }
        return nullptr;
    }
    WLWindowController *controller = nullptr;
    WLWidgetController *widget = nullptr;
    assignWindowControllerWidgetControllerWithItem(&controller, &widget, item);
    if (!controller || !widget)
        return nullptr;
    return setupWindowControllerWidgetControllerWithItem(controller, widget, item);
}

WLWidgetController *WLDocument::openTabForRestoredItem(const QNNodeRef &item)
{
    WLDocumentWindows &state = windows();
    // Refused while building or when the item already has a tab.
    if (state.isInMakeWindowControllers || !item || widgetControllerForItem(item))
        return nullptr;
    // Built as the windows are: no undo action, no reload or show before the ordering.
    state.isInMakeWindowControllers = true;
    undoManager()->disableUndoRegistration();
    // Unlike the guard in makeWindowControllers, this one keeps the undo actions already
    // registered.
    struct Restore {
        WLDocument *document;
        ~Restore()
        {
            document->undoManager()->enableUndoRegistration();
            document->windows().isInMakeWindowControllers = false;
        }
    } restore{this};
    WLWindowController *controller = showItemSeparately(item);
    return controller ? controller->widgetControllerForItem(item) : nullptr;
}

// Also null when the item already had a tab, since showItemSeparately then returns null.
WLWidgetController *WLDocument::showItemInSeparateWidget(const QNNodeRef &item)
{
    WLWindowController *controller = showItemSeparately(item);
    return controller ? controller->widgetControllerForItem(item) : nullptr;
}

void WLDocument::assignWindowControllerWidgetControllerWithItem(WLWindowController **windowController,
                                                                WLWidgetController **widget, const QNNodeRef &)
{
    WLDocumentWindows &state = windows();
    // With a root window controller, the new tab joins its window; the item argument is unused.
    if (WLWindowController *main = state.myWindowController) {
        *windowController = main;
        *widget = main->addWidgetWithDocument(this);
        return;
    }
    // Otherwise a new window controller is made and recorded in made, so destroyWindows deletes
    // it. If loading its window throws, the controller is dropped and deleted before the exception
    // goes on.
    auto *controller = new WLWindowController;
    state.made.append(controller);
    controller->setDocument(this);
    try {
        controller->window();
    } catch (...) {
        state.made.removeAll(controller);
        delete controller;
        throw;
    }
    // The window's document slot takes the responder, which puts the document's commands in that
    // window's responder chain.
    if (platform::ui::Window *window = controller->platformWindow())
        window->setDocument(&state.responder);
    *windowController = controller;
    *widget = controller->selectedWidgetController();
}

WLWindowController *WLDocument::setupWindowControllerWidgetControllerWithItem(WLWindowController *controller,
                                                                              WLWidgetController *widget,
                                                                              const QNNodeRef &item)
{
    WLDocumentWindows &state = windows();
    // Checked before addWidgetController, which adds the controller to windowControllers. A window
    // controller not yet listed there gets the autosave notice below.
    const bool newWindow = std::find(windowControllers().begin(), windowControllers().end(), controller)
                           == windowControllers().end();
    // A window with tag 0 takes one from the hooks, if there are any.
    if (controller->tag() == 0 && s_hooks)
        s_hooks->assignTagForWindowController(controller);
    widget->setDataSource(dataSource());
    widget->setRootItem(item);
    addWidgetController(widget);
    // The root's tab makes its window the root window controller, and closing that tab closes the
    // document. If the window cannot find a tab for the root, the root window controller is reset
    // and an exception is raised.
    if (item == dataSource()->rootItem()) {
        setMyWindowController(controller);
        WLWidgetController *found = controller->widgetControllerForItem(item);
        if (!found) {
            setMyWindowController(nullptr);
            QNExceptionController::raiseWithString(
                QStringLiteral("Can NOT allocation memory: open separately in window."));
        }
        found->setIsShouldCloseDocument(true);
        // From here on, the tab found for the root is the one set up.
        widget = found;
    }
    controller->synchronizeWindowTitleWithDocumentName();
    const bool building = state.isInMakeWindowControllers;
    if (!building)
        controller->reloadData();
    // Stored settings are applied whether or not the tabs are being built.
    restoreWindowInfoWithItemWindowController(item, controller);
    // A window kept through a revert shows the state the read left, edited or not.
    widget->setDocumentEdited(isDocumentEdited());
    // The window registers the data source's possible dragged types, and its selected tab
    // registers the types meant for tabs.
    registerDraggedTypesWithWindowController(controller);
    registerDraggedTypesWithWidgetController(controller->selectedWidgetController());
    if (newWindow)
        showAutosaveNoticeInNewWindow(controller);
    if (!building) {
        widget->selectFirstItem();
        widget->restoreVisibleRect();
        controller->showWindow();
    }
    // Undoing the opening closes the tab again.
    platform::UndoManager *undo = undoManager();
    // Building turns registration off, so restored tabs register nothing. During an undo or redo,
    // the action keeps the name it already has.
    if (undo->isUndoRegistrationEnabled()) {
        m_undoAssistant->registerUndoHookForCloseWidget(item);
        if (!undo->isUndoing() && !undo->isRedoing())
            undo->setActionName(WLUIString::openItemInSeparateTab());
    }
    return controller;
}

// ---- Tabs

void WLDocument::addWidgetController(WLWidgetController *widget)
{
    WLDocumentWindows &state = windows();
    // A null tab or one already listed is ignored.
    if (!widget || state.widgets.contains(widget))
        return;
    state.widgets.append(widget);
    widget->setDocument(this);
    // A tab with a stored item is indexed by that item, and the item joins the data source's root
    // items.
    if (const QNNodeRef root = widget->storedRootItem()) {
        state.byRoot.insert(root.get(), widget);
        if (dataSource())
            dataSource()->addRootItem(root);
    }
    if (WLWindowController *controller = widget->windowController()) {
        // A window controller that belongs to another document is first detached from it, then
        // listed and attached here.
        if (controller->document() != this)
            controller->setDocument(nullptr);
        addWindowController(controller);
        controller->setDocument(this);
    }
}

void WLDocument::removeWidgetController(WLWidgetController *widget)
{
    if (!widget)
        return;
    WLDocumentWindows &state = windows();
    // The tab's own record of its item: a tab without views still has one.
    const QNNodeRef item = widget->storedRootItem();
    const QNNodeRef root = dataSource() ? dataSource()->rootItem() : QNNodeRef();
    // The root tab's settings are not stored here. Other tabs store theirs before closing, so
    // reopening the item restores them.
    if (item && item != root)
        storeWindowInfoByWidgetController(widget);
    // Closing may delete the tab; the guard tells whether it still exists.
    QPointer<WLWidgetController> guard(widget);
    if (WLWindowController *controller = widget->windowController()) {
        // A tab closed while its window edits: the edit is committed first, as an undo
        // step of its own, so that the typed text is neither lost nor undone with the close.
        if (controller->isInEditing()) {
            platform::UndoManager *undo = undoManager();
            // Inside an open undo group, the group is closed and reopened before and after the
            // commit, so the commit gets a group of its own.
            const bool grouped = undo->groupingLevel() > 0;
            if (grouped) {
                undo->endUndoGrouping();
                undo->beginUndoGrouping();
            }
            controller->endEditingForMainView();
            if (grouped) {
                undo->endUndoGrouping();
                undo->beginUndoGrouping();
            }
        }
        if (guard)
            controller->closeWidgetWithController(widget);
    }
    // A tab deleted by closing leaves only its null entry to clear; its byRoot entry is pruned
    // later.
    if (!guard) {
        state.widgets.removeAll(nullptr);
        return;
    }
    state.widgets.removeAll(guard);
    state.widgets.removeAll(nullptr);
    // The index entry is removed only if it still points at this tab.
    if (item && state.byRoot.value(item.get()) == guard)
        state.byRoot.remove(item.get());
    if (item && dataSource())
        dataSource()->removeRootItem(item);
    // The root's tab, or a tab without an item, registers no undo and reloads nothing.
    if (!item || item == root)
        return;
    platform::UndoManager *undo = undoManager();
    if (undo->isUndoRegistrationEnabled()) {
        // Undoing reopens the item in its own tab, and the action is marked discardable.
        m_undoAssistant->registerundoHookForOpenItemInSeparately(item);
        if (!undo->isUndoing() && !undo->isRedoing()) {
            undo->setActionIsDiscardable(true);
            undo->setActionName(WLUIString::closeItemInSeparateTab());
        }
    }
    // The nearest ancestor tab reloads and redraws, so the closed item shows in its tree again.
    // For example, closing the tab of a child of the root reloads the root's tab.
    WLWidgetController *nearest = mostNearWidgetControllerFromItem(item);
    if (nearest && nearest->windowController() && nearest->hasViews()) {
        nearest->reloadData();
        nearest->mainViewController()->setNeedsDisplayVisibleRect();
    }
}

void WLDocument::closeAllWidgets()
{
    // There is nothing to close before the window state exists.
    if (!m_windows)
        return;
    const QNNodeRef root = dataSource() ? dataSource()->rootItem() : QNNodeRef();
    WLWidgetController *rootWidget = nullptr;
    // The tabs of the items opened separately first, the root's tab last.
    const QList<WLWidgetController *> tabs = copyWidgetControllers();
    // A copy is walked because each removal changes the list. Only the first tab showing the root
    // is held back for last.
    for (WLWidgetController *widget : tabs) {
        if (!rootWidget && widget->storedRootItem() == root) {
            rootWidget = widget;
            continue;
        }
        removeWidgetController(widget);
    }
    if (rootWidget)
        removeWidgetController(rootWidget);
    // Whatever is left (tabs the document no longer knows by item).
    for (WLWidgetController *widget : copyWidgetControllers())
        removeWidgetController(widget);
}

QList<WLWidgetController *> WLDocument::widgetControllers() const
{
    return m_windows ? m_windows->live() : QList<WLWidgetController *>();
}

namespace {

// Lays out a window not shown yet as showing it would: its layouts placed and
// the resize events its widgets would get on showing sent now, parents first
// (a widget's resize places its children, whose own resize places theirs).
void layOutBeforeShowing(QWidget *window)
{
    if (!window || window->isVisible())
        return;
    window->ensurePolished();
    // Breadth first over a list that grows as it is walked, so parents come before their children.
    std::vector<QWidget *> widgets{window};
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        QWidget *widget = widgets[i];
        // A hidden widget other than the window is passed over with everything under it, and child
        // windows are never entered.
        if (widget != window && widget->isHidden())
            continue;
        if (widget->testAttribute(Qt::WA_PendingResizeEvent)) {
            // The flag is cleared before the event is sent, so showing does not send the same
            // resize again.
            widget->setAttribute(Qt::WA_PendingResizeEvent, false);
            QResizeEvent event(widget->size(), QSize());
            QCoreApplication::sendEvent(widget, &event);
        }
        if (QLayout *layout = widget->layout())
            layout->activate();
        for (QObject *child : widget->children())
            if (child->isWidgetType() && !static_cast<QWidget *>(child)->isWindow())
                widgets.push_back(static_cast<QWidget *>(child));
    }
}

} // namespace

void WLDocument::reloadAllWidgets()
{
    // Every window is laid out before any tab reloads.
    const QList<WLWidgetController *> widgets = copyWidgetControllers();
    // Rows are measured at their column's width: a window about to show takes
    // the size it shows at first, so that a long title is not laid out again
    // when it appears.
    for (WLWidgetController *widget : widgets)
        if (QWidget *view = widget->mainView())
            layOutBeforeShowing(view->window());
    for (WLWidgetController *widget : widgets)
        widget->reloadData();
}

void WLDocument::selectFirstItemAllWidgets()
{
    for (WLWidgetController *widget : copyWidgetControllers())
        widget->selectFirstItem();
}

void WLDocument::restoreVisibleRectAllWidgets()
{
    for (WLWidgetController *widget : copyWidgetControllers())
        widget->restoreVisibleRect();
}

void WLDocument::registerDraggedTypesWithWindowController(WLWindowController *controller)
{
    // The window and its tabs register different type lists from the data source; without a data
    // source nothing registers.
    if (controller && dataSource())
        controller->registerForDraggedTypes(dataSource()->possibleDraggedTypes());
}

void WLDocument::registerDraggedTypesWithWidgetController(WLWidgetController *widget)
{
    if (widget && dataSource())
        widget->registerForDraggedTypes(dataSource()->draggedTypesToRegister());
}

void WLDocument::registerDraggedTypes()
{
    // Only the tabs re-register; window controllers keep their types.
    for (WLWidgetController *widget : copyWidgetControllers())
        registerDraggedTypesWithWidgetController(widget);
}

// ---- Lookups

WLWidgetController *WLDocument::widgetControllerForItem(const QNNodeRef &item) const
{
    // A null item stands for the root. The tab found by item counts only if it still shows that
    // item, so a tab since pointed elsewhere is not returned.
    const QNNodeRef wanted = item ? item : (dataSource() ? dataSource()->rootItem() : QNNodeRef());
    if (!wanted || !m_windows)
        return nullptr;
    WLWidgetController *widget = m_windows->byRoot.value(wanted.get());
    return widget && widget->rootItem() == wanted ? widget : nullptr;
}

WLWindowController *WLDocument::windowControllerForItem(const QNNodeRef &item) const
{
    WLWidgetController *widget = widgetControllerForItem(item);
    return widget ? widget->windowController() : nullptr;
}

WLWidgetController *WLDocument::mostNearWidgetControllerFromItem(const QNNodeRef &item) const
{
    // One walk up from the item over the tabs' items.
    if (!m_windows)
        return nullptr;
    // Starts at the item itself, so an item with its own tab returns that tab. Returns null when
    // no ancestor has a tab.
    for (QNNodeRef up = item; up; up = up->parent()) {
        WLWidgetController *widget = m_windows->byRoot.value(up.get());
        if (widget && widget->rootItem() == up)
            return widget;
    }
    return nullptr;
}

WLWindowController *WLDocument::mostNearWindowControllerFromItem(const QNNodeRef &item) const
{
    // Falls back to the root window controller for a null item or when no ancestor has a tab.
    WLWidgetController *widget = item ? mostNearWidgetControllerFromItem(item) : nullptr;
    WLWindowController *controller = widget ? widget->windowController() : nullptr;
    return controller ? controller : windowController();
}

bool WLDocument::isItemOpenSeparately(const QNNodeRef &item) const
{
    // Asks the data source, not the tab index.
    return dataSource() && dataSource()->isItemOpenSeparately(item);
}

QNNodeList WLDocument::rootItems() const
{
    // Dead tabs are pruned first, so their items leave the data source before the comparison.
    if (m_windows)
        m_windows->prune(dataSource());
    QNNodeList roots;
    for (WLWidgetController *widget : widgetControllers())
        if (const QNNodeRef root = widget->storedRootItem())
            roots.push_back(root);
    // The tabs' items must match the data source's list in order, and any difference raises. With
    // no tabs, the empty list is returned unchecked.
    if (!roots.empty() && dataSource() && roots != dataSource()->copyRootItems())
        QNExceptionController::raiseWithString(QStringLiteral("mismatch rootItems"));
    return roots;
}

WLWindowController *WLDocument::windowController() const
{
    return m_windows ? m_windows->myWindowController.data() : nullptr;
}

WLWindowController *WLDocument::windowControllerForMainWindow() const
{
    platform::ui::Window *main = platform::ui::Window::mainWindow();
    // The main window counts only if its controller belongs to this document; otherwise the root
    // window controller is returned.
    auto *controller = main ? dynamic_cast<WLWindowController *>(main->windowController()) : nullptr;
    if (controller && controller->document() == this)
        return controller;
    return windowController();
}

// The path starts with 0 for the root, then gives each child index from the root down. For
// example, the second child of the root's first child gives [0, 0, 1], and the root itself gives
// [0]. Returns nothing when the item is detached, is not found in its parent, or lies under a
// different root.
std::optional<QList<quint64>> WLDocument::indexPathForItem(const QNNodeRef &item) const
{
    if (!item || !dataSource())
        return std::nullopt;
    const QNNodeRef root = dataSource()->rootItem();
    QList<quint64> reversed;
    QNNodeRef node = item;
    while (node && node != root) {
        const QNNodeRef parent = node->parent();
        if (!parent)
            return std::nullopt;
        const std::int64_t index = parent->indexOfChild(node);
        if (index < 0)
            return std::nullopt;
        reversed.append(quint64(index));
        node = parent;
    }
    if (node != root)
        return std::nullopt;
    QList<quint64> path{0};
    path.reserve(reversed.size() + 1);
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it)
        path.append(*it);
    return path;
}

// The inverse of indexPathForItem: the first element is skipped as the root's, and the rest index
// children in turn. An index past a node's children gives null, and [0] gives the root.
QNNodeRef WLDocument::itemForIndexPath(const QList<quint64> &path) const
{
    if (!dataSource() || path.isEmpty())
        return nullptr;
    QNNodeRef node = dataSource()->rootItem();
    for (qsizetype position = 1; position < path.size() && node; ++position) {
        if (path.at(position) >= node->countChildren())
            return nullptr;
        node = node->childAtIndex(path.at(position));
    }
    return node;
}

// ---- Windows

void WLDocument::setMyWindowController(WLWindowController *controller)
{
    WLDocumentWindows &state = windows();
    if (state.myWindowController == controller)
        return;
    // When the document has a version browser, a change of root window drops the old window's
    // observers.
    if (hasVersionBrowser() && state.myWindowController)
        state.browserObservers.clear();
    state.myWindowController = controller;
    // Without a version browser or a platform window, nothing is observed.
    platform::ui::Window *window = controller && hasVersionBrowser() ? controller->platformWindow() : nullptr;
    if (!window)
        return;
    auto &center = platform::NotificationCenter::defaultCenter();
    const std::pair<const QString *, void (WLDocument::*)(WLWindowController *)> observed[] = {
        {&platform::ui::WindowWillEnterVersionBrowserNotification, &WLDocument::rootWindowWillEnterVersionBrowser},
        {&platform::ui::WindowWillExitVersionBrowserNotification, &WLDocument::rootWindowWillExitVersionBrowser},
        {&platform::ui::WindowDidEnterVersionBrowserNotification, &WLDocument::rootWindowDidEnterVersionBrowser},
        {&platform::ui::WindowDidExitVersionBrowserNotification, &WLDocument::rootWindowDidExitVersionBrowser}};
    for (const auto &[name, handler] : observed) {
        // Copied into a plain variable for the lambda to capture. Each handler gets the window
        // controller of the window that sent the notification, or null.
        auto method = handler;
        state.browserObservers.emplace_back(
            center, center.addObserver(*name, window, [this, method](const platform::Notification &notification) {
                auto *sender = static_cast<const platform::ui::Window *>(notification.object);
                auto *target = sender ? dynamic_cast<WLWindowController *>(sender->windowController()) : nullptr;
                (this->*method)(target);
            }));
    }
}

void WLDocument::showRootWidget()
{
    // Finds the root's tab and its window and brings them forward in that order; nothing happens
    // without them.
    WLWidgetController *widget = widgetControllerForItem(nullptr);
    WLWindowController *controller = widget ? widget->windowController() : nullptr;
    if (!controller)
        return;
    controller->showWidgetWithController(widget);
    controller->makeKeyAndOrderFront();
}

void WLDocument::showWindows()
{
    QList<WLWindowController *> shown;
    // A window holding several tabs is shown once.
    for (WLWidgetController *widget : copyWidgetControllers()) {
        WLWindowController *controller = widget->windowController();
        if (controller && !shown.contains(controller)) {
            shown.append(controller);
            controller->showWindow();
        }
    }
}

void WLDocument::displayWindows()
{
    // Only the loaded windows of the document's own window controllers are redrawn.
    for (platform::DocumentWindowController *controller : platform::Document::windowControllers())
        if (auto *window = dynamic_cast<WLWindowController *>(controller))
            if (window->isWindowLoaded())
                window->window()->update();
}

void WLDocument::labelsDidChange()
{
    // The label menus of every window controller are updated, then the loaded windows are
    // repainted.
    for (platform::DocumentWindowController *controller : platform::Document::windowControllers())
        if (auto *window = dynamic_cast<WLWindowController *>(controller))
            window->updateLabelMenus();
    displayWindows();
}

void WLDocument::synchronizeWindowsTitle()
{
    for (platform::DocumentWindowController *controller : platform::Document::windowControllers())
        controller->synchronizeWindowTitleWithDocumentName();
}

QWidget *WLDocument::windowForSheet() const
{
    // Sheets go on the root window. During a save-to action, or when the root window is not
    // loaded, the main window's controller is used if it belongs to this document, else the root
    // window controller again.
    WLWindowController *main = windowController();
    if (!main)
        return nullptr;
    QWidget *window = main->isWindowLoaded() ? main->window() : nullptr;
    if (isInSaveDocumentToAction() || !window) {
        WLWindowController *other = windowControllerForMainWindow();
        window = other && other->isWindowLoaded() ? other->window() : nullptr;
    }
    // A window that already carries a sheet gives null, so no second sheet is attached.
    if (window && platform::ui::attachedSheet(window))
        return nullptr;
    return window;
}

void WLDocument::documentEditedDidChange(bool edited)
{
    // Every tab mirrors the document's edited state.
    for (WLWidgetController *widget : copyWidgetControllers())
        widget->setDocumentEdited(edited);
}

// ---- Tab keys

void WLDocument::storeWindowInfoByWidgetController(WLWidgetController *widget)
{
    const QNNodeRef item = widget ? widget->storedRootItem() : QNNodeRef();
    // A tab without a stored item raises. Without a data source, nothing is stored.
    if (!item)
        QNExceptionController::raiseWithString(QStringLiteral("unexpected situation"));
    QNDataSource *ds = dataSource();
    if (!ds)
        return;
    auto put = [&](const QVariant &value, const QString &key) { ds->setObjectValueForKeyByItem(value, key, item); };
    put(widget->treeViewColumnWidthesToStore(), kColumnWidths);
    put(widget->treeViewColumnTitlesToStore(), kColumnTitles);
    WLWindowController *controller = widget->windowController();
    // An unloaded window stores an empty frame.
    const QRectF frame = controller && controller->isWindowLoaded()
                             ? WLWindowFrames::frameOfWindow(controller->window())
                             : QRectF();
    put(platform::stringFromRect(frame), kWindowFrame);
    put(platform::stringFromRect(widget->treeViewVisibleRect()), kTreeVisibleRect);
    put(platform::stringFromRect(widget->listViewVisibleRect()), kListVisibleRect);
    const quint64 view = widget->selectedView();
    // NotFound stores an invalid value in place of a view.
    put(view == WLWidgetController::NotFound ? QVariant() : QVariant::fromValue(view), kSelectedView);
    // Tag 0 is stored when the tab has no window.
    put(QVariant::fromValue(qint64(controller ? controller->tag() : 0)), kWindowTag);
}

void WLDocument::restoreWindowInfoWithItemWindowController(const QNNodeRef &item, WLWindowController *controller)
{
    QNDataSource *ds = dataSource();
    if (!ds || !item || !controller)
        return;
    auto value = [&](const QString &key) { return ds->objectValueForKeyByItem(key, item); };

    // A version in the browser goes where the browser puts it.
    if (controller->numberOfWidgets() <= 1 && !isInViewingMode()) {
        const std::optional<QRectF> frame = storedRect(value(kWindowFrame));
        if (frame && controller->isWindowLoaded())
            WLWindowFrames::applyFrame(controller->window(), *frame);
    }
    if (value(kTableColumns).isValid()) {
        // Archived table columns of very old files: their widths are not kept.
        ds->setObjectValueForKeyByItem(QVariant(), kTableColumns, item);
    }

    int skipped = 0;
    const QVariant widths = value(kColumnWidths);
    if (widths.typeId() == QMetaType::QVariantList) {
        // Kept widths leave out the check-box and number extras, so they may be below zero.
        // Each stays in its place: one that is no number leaves its column as it is.
        QVariantList listed = widths.toList();
        // Widths past MaximumColumns are cut and counted as skipped. For example, [120, "x", 80]
        // becomes [120, none, 80] with one skipped. A list shorter than two is not applied.
        if (listed.size() > MaximumColumns) {
            skipped += int(listed.size() - MaximumColumns);
            listed.resize(MaximumColumns);
        }
        for (QVariant &width : listed) {
            if (!platform::isNumericValue(width) || !std::isfinite(width.toDouble())) {
                ++skipped;
                width = QVariant();
            }
        }
        if (listed.size() >= 2)
            controller->setupTreeViewColumnWidthes(listed);
    }
    const QVariant titles = value(kColumnTitles);
    if (titles.isValid()) {
        QVariantList sound;
        // Unlike widths, a title that is not a string is dropped, and later titles move up a
        // place. Titles beyond MaximumColumns are dropped too.
        for (const QVariant &title : titles.toList()) {
            if (sound.size() >= MaximumColumns || title.typeId() != QMetaType::QString) {
                ++skipped;
                continue;
            }
            sound.append(title);
        }
        controller->setupTreeViewColumnTitles(sound);
    }

    const QVariant view = value(kSelectedView);
    bool applied = false;
    if (view.isValid()) {
        // Only 0 and 1 are applied; other numbers and values that are not numbers are counted as
        // skipped.
        bool ok = platform::isNumericValue(view);
        const qint64 code = ok ? view.toLongLong() : -1;
        if (ok && (code == 0 || code == 1)) {
            controller->setSelectedView(quint64(code));
            applied = true;
        } else {
            ++skipped;
        }
    }
    // Without a usable stored view, the nearest ancestor tab's view is taken. When no ancestor has
    // a tab, the view is left as it is.
    if (!applied) {
        WLWidgetController *ancestor = mostNearWidgetControllerFromItem(item->parent());
        const quint64 inherited = ancestor ? ancestor->selectedView() : WLWidgetController::NotFound;
        if (inherited == 0 || inherited == 1)
            controller->setSelectedView(inherited);
    }

    // An absent rectangle is passed over silently; one that does not parse as a finite rectangle
    // is counted as skipped.
    for (const auto &[key, tree] : {std::pair{kTreeVisibleRect, true}, std::pair{kListVisibleRect, false}}) {
        const QVariant stored = value(key);
        if (!stored.isValid())
            continue;
        const std::optional<QRectF> rect = storedRect(stored);
        if (!rect) {
            ++skipped;
            continue;
        }
        if (tree)
            controller->setTreeViewVisibleRect(*rect);
        else
            controller->setListViewVisibleRect(*rect);
    }
    // Check boxes and number labels follow the document's settings, whatever the tab stored.
    controller->setViewsShowCheckBox(showCheckBox());
    controller->setViewsShowNumberLabel(showNumberLabel());
    // All skipped settings are logged in one line.
    if (skipped)
        platform::log(QStringLiteral("%1 unusable tab settings skipped").arg(skipped));
}

// ---- Closing

void WLDocument::canCloseDocumentWithCallback(std::function<void(bool shouldClose)> didDecide)
{
    // The root tab comes forward before any save prompt.
    showRootWidget();
    // A file whose name does not fit its kind is saved as if untitled.
    QUrl setAside;
    if (!fileURL().isEmpty() && !isMatchFileTypeAndName()) {
        setAside = fileURL();
        setFileURLAside();
    }
    bool shouldClose = false;
    try {
        shouldClose = platform::Document::canCloseDocument();
    } catch (...) {
        // The URL is put back only if the close left the document without one, so a URL set by a
        // save is kept. On an exception, the same restore happens before the exception goes on.
        if (fileURL().isEmpty() && !setAside.isEmpty())
            setFileURL(setAside);
        throw;
    }
    if (fileURL().isEmpty() && !setAside.isEmpty())
        setFileURL(setAside);
    // The decision is reported before this method returns.
    if (didDecide)
        didDecide(shouldClose);
}

void WLDocument::close()
{
    // A second close does nothing.
    if (isClosed())
        return;
    // The browser goes first: its windows show this document.
    if (platform::ui::VersionBrowser *browser = platform::ui::VersionBrowser::forDocument(this))
        browser->done();
    // Closing the tabs registers no undo. The Enable guard turns registration back on even if a
    // step throws.
    undoManager()->disableUndoRegistration();
    struct Enable {
        platform::UndoManager *undo;
        ~Enable() { undo->enableUndoRegistration(); }
    } enable{undoManager()};
    // Sheets and panels go first, then the tabs, then the spell document, then the base close.
    closeSheetsAndPanels();
    closeAllWidgets();
    WLSpellCheckManager::spellCheckManager().closeSpellDocumentOfDocument(this);
    platform::Document::close();
}

void WLDocument::shouldCloseWindowController(WLWindowController *controller, std::function<void(bool)> didDecide)
{
    // A null controller is refused at once.
    if (!controller) {
        if (didDecide)
            didDecide(false);
        return;
    }
    // Only a weak reference is captured, so a document that is gone before the tabs finish closing
    // is not touched. The callback then gets the result directly.
    std::weak_ptr<char> alive = windows().alive;
    controller->closeAllTabsWithCallback([this, alive, didDecide](WLWindowController *closed, bool all) {
        if (!alive.expired())
            windowControllerDidCloseAll(closed, all, didDecide);
        else if (didDecide)
            didDecide(all);
    });
}

void WLDocument::windowControllerDidCloseAll(WLWindowController *, bool didCloseAll,
                                             const std::function<void(bool)> &callback)
{
    // Passes the result through; the window controller argument is unused.
    if (callback)
        callback(didCloseAll);
}

// ---- Validation

bool WLDocument::textCheckingSwitchForKey(const QString &key) const
{
    WLSpellCheckManager &spelling = WLSpellCheckManager::spellCheckManager();
    // Tag 0 means there is no spell document for this document, so every switch reads false.
    const std::int64_t tag = spelling.spellDocumentTagForDocument(const_cast<WLDocument *>(this));
    return tag != 0 && spelling.boolAttributeValueForKeyWithSpellDocumentTag(key, tag);
}
