#pragma once

#include "model/QNDataSourceDelegate.h"
#include "model/QNNode.h"
#include "platform/core/NotificationCenter.h"

#include <QString>

#include <memory>
#include <vector>

class QNDataSource;
class QWidget;
class WLDocument;
class WLWindowController;
namespace platform {
class UndoManager;
}

// What the model cannot know about undo: which tab to show and where to end
// editing when a change is undone or redone, which items to select after it,
// that a tab whose root item is deleted closes, and that a text edit
// committed at the start of a command is an undo step of its own. The
// document owns one and makes it its data source's delegate.
class WLUndoAssistant : public QNDataSourceDelegate {
public:
    WLUndoAssistant();
    ~WLUndoAssistant() override;
    WLUndoAssistant(const WLUndoAssistant &) = delete;
    WLUndoAssistant &operator=(const WLUndoAssistant &) = delete;

    bool isInAction() const { return m_isInAction; }
    void setIsInAction(bool inAction) { m_isInAction = inAction; }
    WLDocument *document() const { return m_document; }
    // Watches the new document's undo manager: the selection queue empties
    // before every undo and redo.
    void setDocument(WLDocument *document);
    // Only compared, never used.
    const void *actionObject() const { return m_actionObject; }
    void setActionObject(const void *object) { m_actionObject = object; }
    // The newest request comes first.
    QNNodeList itemsToBeSelected() const { return {m_itemsToBeSelected.rbegin(), m_itemsToBeSelected.rend()}; }
    void setItemsToBeSelected(const QNNodeList &items) { m_itemsToBeSelected.assign(items.rbegin(), items.rend()); }

    platform::UndoManager *docUndoManager() const;
    QNDataSource *docDataSource() const;
    void clearItemsToBeSelected() { m_itemsToBeSelected.clear(); }
    QNNodeList copyItemsToBeSelected() const { return itemsToBeSelected(); }

    // A command's compound action: YES before it ends editing, NO after, by
    // the same owner. A nested begin or an end by another object raises and
    // changes nothing.
    void setIsInActionByObject(bool begin, const void *object);

    // Undo hooks, each registered on the document's undo manager.
    void registerUndoHookForMakeViewFirstResponder(const QNNodeRef &item);
    void registerUndoHookForCloseWidget(const QNNodeRef &item);
    void registerundoHookForOpenItemInSeparately(const QNNodeRef &item);
    // After an edit made in the view registered its undo: names it, and inside
    // a command closes the current undo group so the edit is a step of its own.
    void didRegisterEditingActionByView(const QString &actionName, QWidget *view);

    // What the hooks do when the undo manager runs them. None raises: a
    // raise would stop the replay halfway through its group.
    void undoHookForMakeViewFirstResponder(const QNNodeRef &item);
    void undoHookForCloseWidget(const QNNodeRef &item);
    void undoHookForOpenItemInSeparately(const QNNodeRef &item);

    // The data source's delegate.
    platform::UndoManager *undoManagerForDataSource(QNDataSource *dataSource) override;
    void didRegisterEditItemByView(QNTreeView *view) override;
    void didRegisterEditNoteByView(QNTreeView *view) override;
    void willDeleteItem(const QNNodeRef &item) override;
    void didAcceptDropWithItemIndexItemsByView(const QNNodeRef &item, std::int64_t index, const QNNodeList &items,
                                               QNTreeView *view) override;
    void selectItemAfterUndoRedo(const QNNodeRef &item) override;
    bool selectItemAfterUndoRedoIfExpandedTreeStyleWithLastChild(const QNNodeRef &item,
                                                                 const QNNodeRef &lastChild) override;
    bool selectItemWithParentAfterUndoRedoIfExpandedTreeStyle(const QNNodeRef &item, const QNNodeRef &parent) override;
    void selectUpperItemInSameColumnAfterUndoRedoWithParent(const QNNodeRef &item, const QNNodeRef &parent) override;

    // The window controller whose window holds the view; null for none.
    static WLWindowController *windowControllerOfView(const QWidget *view);

    // Lets the window's field editor register typing on the undo manager of
    // the document whose window it is in (once per run).
    static void installFieldEditorUndoHook();

private:
    // Registers hook with item on the document's undo manager; it runs only
    // while this assistant lives.
    void registerHook(void (WLUndoAssistant::*hook)(const QNNodeRef &), const QNNodeRef &item);
    bool m_isInAction = false;
    WLDocument *m_document = nullptr;
    const void *m_actionObject = nullptr;
    // Kept oldest first so that a mass undo appends; read back reversed.
    QNNodeList m_itemsToBeSelected;
    std::vector<platform::ObserverHandle> m_undoObservers;
    // Undo closures outlive nothing they need: they check this first.
    std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};
