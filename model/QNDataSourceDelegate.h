#pragma once

#include "model/QNNode.h"

#include <cstdint>

class QNDataSource;
class QNTreeView;
namespace platform {
class UndoManager;
}

// What the data source and its undo controller tell the object that looks
// after the document's undo (the document's undo assistant). Every message
// may be left out: the defaults do nothing and answer none or NO.
class QNDataSourceDelegate {
public:
    virtual ~QNDataSourceDelegate() = default;

    // The undo manager to register with; none means no undo.
    virtual platform::UndoManager *undoManagerForDataSource(QNDataSource *dataSource) { return nullptr; }
    // Before a user's deletion removes the item (not for drops, undo or redo).
    virtual void willDeleteItem(const QNNodeRef &item) {}
    // A title or note was changed with undo from a view (none: split and merge).
    virtual void didRegisterEditItemByView(QNTreeView *view) {}
    virtual void didRegisterEditNoteByView(QNTreeView *view) {}
    // A drop ended: the parent, the child index (-1: onto the parent), the items, the view.
    virtual void didAcceptDropWithItemIndexItemsByView(const QNNodeRef &item, std::int64_t index, const QNNodeList &items,
                                                       QNTreeView *view)
    {
    }

    // Selection after undo and redo: the delegate collects the items and
    // selects them once the undo or redo is over.
    virtual void selectItemAfterUndoRedo(const QNNodeRef &item) {}
    // The parent was left without children; YES when a selection was arranged.
    virtual bool selectItemAfterUndoRedoIfExpandedTreeStyleWithLastChild(const QNNodeRef &parent, const QNNodeRef &item)
    {
        return false;
    }
    // The parent's first child went and others remain; YES when a selection was arranged.
    virtual bool selectItemWithParentAfterUndoRedoIfExpandedTreeStyle(const QNNodeRef &item, const QNNodeRef &parent)
    {
        return false;
    }
    virtual void selectUpperItemInSameColumnAfterUndoRedoWithParent(const QNNodeRef &item, const QNNodeRef &parent) {}
};
