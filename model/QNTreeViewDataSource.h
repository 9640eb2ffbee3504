#pragma once

#include "model/QNNode.h"
#include "platform/core/DraggingInfo.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>

class QNTreeView;
class QMimeData;
class QNTreeViewDataSource;

// A drop as an outline view hands it to its data source: the drag itself, and what
// the data source may learn of the views at both ends.
class QNTreeViewDraggingInfo : public platform::DraggingInfo {
public:
    // The data source of the outline view the drag started in; null when the drag
    // started anywhere else.
    virtual QNTreeViewDataSource *draggingSourceDataSource() const { return nullptr; }
    // The root item of the tab that the destination view's window shows; none when
    // the window shows no outline tab.
    virtual QNNodeRef destinationWindowRootItem() const { return {}; }
    // Has the destination view reload its data.
    virtual void reloadDestinationView() {}
};

// What the outline views ask of the model. The views never touch the tree: the
// layout, the screen adapters, the tree view and the display policy go through
// these queries. The first argument is the asking view, or null when the layout
// asks on its own. An item given as none stands for the top level (the root).
//
// Every query answers none, NO or 0 by default, so a source implements only what
// its views use.
class QNTreeViewDataSource {
public:
    virtual ~QNTreeViewDataSource() = default;

    // Drag operation codes.
    static constexpr int DragOperationNone = 0;
    static constexpr int DragOperationCopy = 1;
    static constexpr int DragOperationGeneric = 4;

    // Structure.
    virtual std::int64_t numberOfChildrenOfItem(QNTreeView *treeView, const QNNodeRef &item) { return 0; }
    virtual QNNodeRef childOfItem(QNTreeView *treeView, std::int64_t index, const QNNodeRef &item) { return {}; }
    virtual QNNodeList childrenOfItem(QNTreeView *treeView, const QNNodeRef &item) { return {}; }
    // Position among the siblings; -1 for none or an item without a parent.
    virtual std::int64_t indexOfItem(QNTreeView *treeView, const QNNodeRef &item) { return -1; }
    virtual QNNodeRef parentOfItem(QNTreeView *treeView, const QNNodeRef &item) { return {}; }
    virtual QNNodeRef treeViewFirstItem(QNTreeView *treeView) { return {}; }
    virtual QNNodeRef lastItemByItem(QNTreeView *treeView, const QNNodeRef &item) { return {}; }
    virtual QNNodeRef nextItemByItem(QNTreeView *treeView, const QNNodeRef &item) { return {}; }
    virtual QNNodeRef prevItemByItem(QNTreeView *treeView, const QNNodeRef &item) { return {}; }
    virtual QNNodeRef nextSiblingByItem(QNTreeView *treeView, const QNNodeRef &item) { return {}; }

    // Display state.
    virtual bool isItemExpandable(QNTreeView *treeView, const QNNodeRef &item) { return false; }
    // NO for an item opened separately in either style, so its children stay hidden.
    virtual bool isItemExpanded(QNTreeView *treeView, const QNNodeRef &item) { return false; }
    virtual bool isItemExpandedWithOutlineStyle(QNTreeView *treeView, const QNNodeRef &item) { return false; }
    virtual bool isItemOpenSeparately(QNTreeView *treeView, const QNNodeRef &item) { return false; }

    // Values. Titles and notes are a QString or an attributed string; none when unset.
    virtual QVariant objectValueByItem(QNTreeView *treeView, const QNNodeRef &item) { return {}; }
    virtual QVariant noteByItem(QNTreeView *treeView, const QNNodeRef &item) { return {}; }
    virtual bool showNoteByItem(QNTreeView *treeView, const QNNodeRef &item) { return false; }
    // The label number (1 to 7), or none.
    virtual QVariant labelByItem(QNTreeView *treeView, const QNNodeRef &item) { return {}; }
    // 1 checked, 2 a descendant or an ancestor checked, 3 all children checked,
    // 4 unchecked, 5 no check box; 0 when unknown.
    virtual int checkStateByItem(QNTreeView *treeView, const QNNodeRef &item) { return 0; }
    // The computed number label, or a null string.
    virtual QString numberLabelByItem(QNTreeView *treeView, const QNNodeRef &item) { return {}; }
    virtual bool treeViewIsRichText(QNTreeView *treeView) { return false; }

    // Edits made in a view.
    virtual void setObjectValueByItem(QNTreeView *treeView, const QVariant &value, const QNNodeRef &item) {}
    virtual void setNoteByItem(QNTreeView *treeView, const QVariant &note, const QNNodeRef &item) {}

    // Drag and drop. A child index of -1 proposes a drop onto the item itself.
    virtual bool writeItemsToPasteboard(QNTreeView *treeView, const QNNodeList &items, QMimeData *pasteboard)
    {
        return false;
    }
    virtual int validateDropProposedItemProposedChildIndex(QNTreeView *treeView, QNTreeViewDraggingInfo *info,
                                                           const QNNodeRef &item, std::int64_t childIndex)
    {
        return DragOperationNone;
    }
    virtual bool acceptDropItemChildIndex(QNTreeView *treeView, QNTreeViewDraggingInfo *info, const QNNodeRef &item,
                                          std::int64_t childIndex)
    {
        return false;
    }
    virtual void endedDraggingOperation(QNTreeView *treeView, int operation) {}

    // Expires with the data source, so a drag that outlives its document
    // notices that the document is gone.
    std::weak_ptr<const void> lifetimeToken() const { return m_lifetime; }

private:
    std::shared_ptr<const void> m_lifetime = std::make_shared<char>();
};
