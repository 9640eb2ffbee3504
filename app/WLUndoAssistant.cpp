/*
 * Connects a document's undo manager to its windows. It registers undo hooks that focus, close or
 * show tabs when an undo or redo runs, names undo steps for edits and drops, and queues items to
 * select after an undo or redo. setDocument comes first: every method reaches the undo manager and
 * data source through the document and does nothing, or returns false, without them.
 * setIsInActionByObject brackets a compound command, and didRegisterEditingActionByView uses that
 * state to split an edit committed during the command into its own undo group. The observers set
 * up by setDocument call clearItemsToBeSelected whenever the undo manager is about to undo or
 * redo.
 */
#include "app/WLUndoAssistant.h"

#include "app/WLDocument.h"
#include "editing/WLFieldEditorTextView.h"
#include "model/QNDataSource.h"
#include "model/QNExceptionController.h"
#include "model/WLUIString.h"
#include "outlineview/QNTableView.h"
#include "outlineview/QNTreeView.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"
#include "platform/core/Log.h"
#include "platform/ui/Window.h"
#include "platform/undo/UndoManager.h"
#include "windows/WLWindowController.h"

namespace {

// Marks "not found" for both the column and the index that the layout reports.
constexpr std::int64_t NoCell = QNTreeViewAdapterAlgorithm::NotFound;

// The layout of the controller's shown view; null without one.
QNTreeViewAdapterAlgorithm *layoutOf(WLWindowController *controller)
{
    // Only a QNTableView main view has a layout; any other view gives null, and callers then
    // return false or do nothing.
    auto *view = controller ? qobject_cast<QNTableView *>(controller->mainView()) : nullptr;
    return view ? view->adapterAlgo() : nullptr;
}

std::int64_t columnOf(QNTreeViewAdapterAlgorithm *layout, const QNNodeRef &item)
{
    std::int64_t column = NoCell;
    // No index is wanted, so nullptr is passed; column keeps NoCell if the layout does not set it.
    layout->columnIndexByItem(&column, nullptr, item);
    return column;
}

} // namespace

WLUndoAssistant::WLUndoAssistant() = default;

WLUndoAssistant::~WLUndoAssistant()
{
    m_undoObservers.clear();
    m_actionObject = nullptr;
}

void WLUndoAssistant::setDocument(WLDocument *document)
{
    // The previous document's observers are dropped before the new document is taken; a document
    // without an undo manager leaves the assistant with none.
    m_undoObservers.clear();
    m_document = document;
    platform::UndoManager *undo = docUndoManager();
    if (!undo)
        return;
    auto &center = platform::NotificationCenter::defaultCenter();
    // Both an undo and a redo clear the queued selection before they run.
    for (const QString &name :
         {platform::UndoManagerWillRedoChangeNotification, platform::UndoManagerWillUndoChangeNotification})
        m_undoObservers.emplace_back(center,
                                     center.addObserver(name, undo, [this](const auto &) { clearItemsToBeSelected(); }));
}

platform::UndoManager *WLUndoAssistant::docUndoManager() const
{
    return m_document ? m_document->undoManager() : nullptr;
}

QNDataSource *WLUndoAssistant::docDataSource() const
{
    return m_document ? m_document->dataSource() : nullptr;
}

// ---- Compound actions

void WLUndoAssistant::setIsInActionByObject(bool begin, const void *object)
{
    // Every check comes before any change, so a refused call leaves the state as it was.
    if (!object)
        QNExceptionController::raiseWithString(QStringLiteral("object is nil"));
    // Example: begin with A then begin with B raises "in other object's action"; begin with A then
    // end with B raises without clearing A.
    if (begin) {
        if (m_actionObject)
            QNExceptionController::raiseWithString(QStringLiteral("in other object's action"));
        if (m_isInAction)
            QNExceptionController::raiseWithString(QStringLiteral("Unexpected situation"));
        m_actionObject = object;
        m_isInAction = true;
    } else {
        if (object != m_actionObject)
            QNExceptionController::raiseWithString(QStringLiteral("Unexpected situation"));
        m_actionObject = nullptr;
        m_isInAction = false;
    }
}

// ---- Hooks

void WLUndoAssistant::registerHook(void (WLUndoAssistant::*hook)(const QNNodeRef &), const QNNodeRef &item)
{
    platform::UndoManager *undo = docUndoManager();
    if (!undo)
        return;
    // The hook may run after the assistant is gone; the weak copy of m_alive has then expired, and
    // the call is skipped.
    std::weak_ptr<char> alive = m_alive;
    // The hook runs on this assistant with the same item when the undo manager invokes the
    // registered step.
    undo->prepareWithInvocationTarget(this, [this, alive, hook, item] {
        if (!alive.expired())
            (this->*hook)(item);
    });
}

void WLUndoAssistant::registerUndoHookForMakeViewFirstResponder(const QNNodeRef &item)
{
    registerHook(&WLUndoAssistant::undoHookForMakeViewFirstResponder, item);
}

void WLUndoAssistant::registerUndoHookForCloseWidget(const QNNodeRef &item)
{
    // A null item raises before anything is registered.
    if (!item)
        QNExceptionController::raiseWithString(QStringLiteral("Unexpected situation"));
    registerHook(&WLUndoAssistant::undoHookForCloseWidget, item);
}

void WLUndoAssistant::registerundoHookForOpenItemInSeparately(const QNNodeRef &item)
{
    if (!item)
        QNExceptionController::raiseWithString(QStringLiteral("Unexpected situation"));
    registerHook(&WLUndoAssistant::undoHookForOpenItemInSeparately, item);
}

void WLUndoAssistant::undoHookForMakeViewFirstResponder(const QNNodeRef &item)
{
    // Again, so that the reverse runs it too.
    registerUndoHookForMakeViewFirstResponder(item);
    if (!m_document)
        return;
    // A null item stands for the data source's root item.
    const QNNodeRef target = item ? item : (docDataSource() ? docDataSource()->rootItem() : QNNodeRef());
    WLWindowController *controller = m_document->windowControllerForItem(target);
    WLWidgetController *widget = m_document->widgetControllerForItem(target);
    platform::UndoManager *undo = docUndoManager();
    // Outside an undo or redo the hook only registers itself again; it shows the tab and ends
    // main-view editing only while the undo manager is undoing or redoing.
    if (!controller || !widget || !(undo->isUndoing() || undo->isRedoing()))
        return;
    controller->showWidgetWithController(widget);
    controller->endEditingForMainView();
}

void WLUndoAssistant::undoHookForCloseWidget(const QNNodeRef &item)
{
    WLWindowController *controller = m_document ? m_document->windowControllerForItem(item) : nullptr;
    WLWidgetController *widget = m_document ? m_document->widgetControllerForItem(item) : nullptr;
    if (!controller || !widget) {
        // Raising here would stop the undo manager halfway through the group.
        platform::log(QStringLiteral("windowController or/and widgetController are nil."));
        return;
    }
    // Closes the tab that shows item.
    m_document->removeWidgetController(widget);
}

void WLUndoAssistant::undoHookForOpenItemInSeparately(const QNNodeRef &item)
{
    // Shows item in a separate tab again.
    if (m_document)
        m_document->showItemSeparately(item);
}

void WLUndoAssistant::didRegisterEditingActionByView(const QString &actionName, QWidget *view)
{
    platform::UndoManager *undo = docUndoManager();
    // While redoing, no hook is registered and no action name is set.
    if (!undo || undo->isRedoing())
        return;
    // An undo arriving during a compound action raises rather than mixing the two.
    if (m_isInAction && undo->isUndoing())
        QNExceptionController::raiseWithString(QStringLiteral("Currupted by inconsistency"));
    if (WLWindowController *controller = windowControllerOfView(view))
        controller->registerUndoHookForMakeTreeViewFirstResponder();
    undo->setActionName(actionName);
    // Example: a command is in action at grouping level 1; the committed edit's group is closed
    // here and a fresh group opened, so undo takes back the command's changes and the edit as two
    // steps.
    if (m_isInAction && undo->groupingLevel() > 0) {
        // The edit a command committed is a step of its own; the command's
        // changes go into the next group.
        undo->endUndoGrouping();
        undo->beginUndoGrouping();
    }
}

// ---- The data source's delegate

platform::UndoManager *WLUndoAssistant::undoManagerForDataSource(QNDataSource *)
{
    // The data source gets the document's undo manager, or null without a document.
    return docUndoManager();
}

void WLUndoAssistant::didRegisterEditItemByView(QNTreeView *view)
{
    didRegisterEditingActionByView(WLUIString::edit(), view);
}

void WLUndoAssistant::didRegisterEditNoteByView(QNTreeView *view)
{
    didRegisterEditingActionByView(WLUIString::editNote(), view);
}

void WLUndoAssistant::willDeleteItem(const QNNodeRef &item)
{
    // Tabs are closed only for a real item in an attached document.
    if (!m_document || !item)
        return;
    // A copy: closing one tab may close others.
    const QList<WLWidgetController *> widgets = m_document->copyWidgetControllers();
    for (WLWidgetController *widget : widgets) {
        // Skips tabs an earlier removal in this loop already closed.
        if (!m_document->widgetControllers().contains(widget))
            continue;
        const QNNodeRef root = widget->storedRootItem();
        // Every tab whose stored root lies within the deleted item is closed.
        if (root && root->isContainedBy(item))
            m_document->removeWidgetController(widget);
    }
}

void WLUndoAssistant::didAcceptDropWithItemIndexItemsByView(const QNNodeRef &item, std::int64_t index,
                                                            const QNNodeList &items, QNTreeView *treeView)
{
    QNDataSource *dataSource = docDataSource();
    platform::UndoManager *undo = docUndoManager();
    if (!dataSource || !undo)
        return;
    WLWindowController *controller = windowControllerOfView(treeView);
    // The cases depend on the selected view value and the drop index. View 1 with index 0 expands
    // the item if the dropped items are its only children and it is collapsed, then shows them.
    // View 1 with index -1, or view 0 with index 0, shows them only when they are its only
    // children.
    const quint64 shown = controller ? controller->selectedView() : WLWindowController::NotFound;
    // Example: dropping 3 items onto an item that then has 3 children counts as onlyDropped.
    const bool onlyDropped = item && item->countChildren() == items.size();
    if (shown == 1 && index == 0) {
        if (onlyDropped && !dataSource->isItemExpandedWithOutlineStyle(treeView, item))
            dataSource->expandItemWithOutlineStyle({item});
        dataSource->showItems(items);
    } else if ((shown == 1 && index == -1) || (shown == 0 && index == 0)) {
        if (onlyDropped)
            dataSource->showItems(items);
    }
    // The window reloads, selects the dropped items and registers its first-responder hook; the
    // action name is set with or without a window.
    if (controller) {
        controller->reloadData();
        controller->selectItems(items);
        controller->registerUndoHookForMakeTreeViewFirstResponder();
    }
    undo->setActionName(WLUIString::drop());
}

void WLUndoAssistant::selectItemAfterUndoRedo(const QNNodeRef &item)
{
    // A null item empties the queue; otherwise items pile up in the order given.
    if (item)
        m_itemsToBeSelected.push_back(item);
    else
        m_itemsToBeSelected.clear();
}

bool WLUndoAssistant::selectItemAfterUndoRedoIfExpandedTreeStyleWithLastChild(const QNNodeRef &item,
                                                                              const QNNodeRef &lastChild)
{
    WLWindowController *controller = m_document ? m_document->mostNearWindowControllerFromItem(item) : nullptr;
    // Only view 1 is considered, and only when item and lastChild are laid out in different
    // columns.
    if (!controller || controller->selectedView() != 1)
        return false;
    QNTreeViewAdapterAlgorithm *layout = layoutOf(controller);
    if (!layout || columnOf(layout, item) == columnOf(layout, lastChild))
        return false;
    selectItemAfterUndoRedo(item);
    return true;
}

bool WLUndoAssistant::selectItemWithParentAfterUndoRedoIfExpandedTreeStyle(const QNNodeRef &item,
                                                                           const QNNodeRef &parent)
{
    WLWindowController *controller = m_document ? m_document->mostNearWindowControllerFromItem(parent) : nullptr;
    QNTreeViewAdapterAlgorithm *layout = layoutOf(controller);
    // A null controller gives a null layout, so controller is set past this check.
    if (!layout || !item)
        return false;
    const quint64 shown = controller->selectedView();
    // View 1 needs parent and item in different columns. View 0 needs parent to be the
    // controller's root and item laid out. Any other view returns false.
    if (shown == 1) {
        if (columnOf(layout, parent) == columnOf(layout, item))
            return false;
    } else if (shown == 0) {
        std::int64_t column = NoCell, index = NoCell;
        layout->columnIndexByItem(&column, &index, item);
        if (parent != controller->rootItem() || column == NoCell || index == NoCell)
            return false;
    } else {
        return false;
    }
    selectItemAfterUndoRedo(item);
    return true;
}

void WLUndoAssistant::selectUpperItemInSameColumnAfterUndoRedoWithParent(const QNNodeRef &item,
                                                                         const QNNodeRef &parent)
{
    if (!m_document || !item)
        return;
    // The window showing parent is preferred; otherwise the nearest window is used.
    WLWindowController *controller = m_document->windowControllerForItem(parent);
    if (!controller)
        controller = m_document->mostNearWindowControllerFromItem(parent);
    QNTreeViewAdapterAlgorithm *layout = layoutOf(controller);
    if (!layout)
        return;
    std::int64_t column = NoCell, index = NoCell;
    layout->columnIndexByItem(&column, &index, item);
    if (column == NoCell || index == NoCell)
        return;
    // The item above in the same column is queued when the layout finds one; otherwise nothing is
    // queued.
    if (const QNNodeRef upper = layout->upperItemInColumnIndex(column, &index))
        selectItemAfterUndoRedo(upper);
}

// ---- Windows

WLWindowController *WLUndoAssistant::windowControllerOfView(const QWidget *view)
{
    platform::ui::Window *window = view ? platform::ui::Window::forWidget(view) : nullptr;
    // A view outside a window, or in a window whose controller is not a WLWindowController, gives
    // null.
    return window ? dynamic_cast<WLWindowController *>(window->windowController()) : nullptr;
}

void WLUndoAssistant::installFieldEditorUndoHook()
{
    // The static's initializer runs once per process, so however often this is called the hook is
    // set only once.
    static const bool installed = [] {
        WLFieldEditorTextView::setUndoManagerHook([](const WLFieldEditorTextView &editor) -> platform::UndoManager * {
            WLWindowController *controller = windowControllerOfView(&editor);
            WLTabDocument *document = controller ? controller->tabDocument() : nullptr;
            platform::Document *owner = document ? document->platformDocument() : nullptr;
            // The field editor undoes into its tab document's platform document, or gets null when
            // any link along the way is missing.
            return owner ? owner->undoManager() : nullptr;
        });
        return true;
    }();
    (void)installed;
}
