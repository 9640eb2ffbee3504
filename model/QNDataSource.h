#pragma once

#include "model/QNDataManager.h"
#include "model/QNDataSourceDelegate.h"
#include "model/QNTreeUndoController.h"
#include "platform/archive/BinaryPropertyList.h"
#include "model/QNTreeViewDataSource.h"
#include "platform/text/AttributedString.h"
#include "platform/core/Range.h"

#include <QStringList>

#include <functional>

#include <memory>
#include <optional>

class QNNumberLabelFormat;

namespace platform {
class UndoManager;
}

// The whole model of one open document: the data manager over an undoable tree
// controller, the items opened in tabs of their own, the document's show switches, and
// what the outline views ask of the model. Every change goes through the undo
// controller; naming the undo action and reselecting is the caller's part.
//
// A list argument given as std::nullopt stands for a missing list.
class QNDataSource : public QNDataManager, public QNTreeViewDataSource, public QNTreeUndoControllerDataSource {
public:
    QNDataSource();
    ~QNDataSource() override;

    // Pasteboard and drag formats.
    static const QString ItemPboardType; // "WLItemPboardType": copy and paste of items
    static const QString DragType;       // "MavysDragType": drags of items
    static const QString FilenamesPboardType; // "text/uri-list"
    static const QString RTFPboardType;       // "text/rtf"
    static const QString StringPboardType;    // "text/plain"

    // Infrastructure.
    QNTreeUndoController *treeUndoController() const;
    platform::UndoManager *undoManager() override;
    QNDataSourceDelegate *delegate() const override { return m_delegate; }
    void setDelegate(QNDataSourceDelegate *delegate) { m_delegate = delegate; }
    bool isShowNumberLabel() const { return m_isShowNumberLabel; }
    void setIsShowNumberLabel(bool show) { m_isShowNumberLabel = show; }
    bool isShowCheckBox() const { return m_isShowCheckBox; }
    void setIsShowCheckBox(bool show) { m_isShowCheckBox = show; }
    const std::optional<QNNodeList> &draggingItems() const { return m_draggingItems; }
    void setDraggingItems(const std::optional<QNNodeList> &items) { m_draggingItems = items; }

    // Native data. Installing a controller that is no undo controller raises "Unexpected class".
    void setTreeController(const QNTreeControllerRef &controller) override;
    // The whole document for the root item; else the item's subtree as an outline of its own.
    QByteArray dataRepresentationByItemAsRoot(const QNNodeRef &item) const;
    // The same handed to sink as it is made; false when archiving failed (logged) or the
    // sink gave up.
    bool writeDataRepresentationByItemAsRoot(const QNNodeRef &item, const platform::BinaryPlistWriter::Sink &sink) const;
    // YES when the data became the model; on NO the previous model stays. Data that is
    // no keyed archive, or a tree that is not sound, answers NO too.
    bool loadDataRepresentationOfType(const QByteArray &data, const QString &typeName) override;

    // Items opened separately.
    const QNNodeList &rootItems() const { return m_rootItems; }
    QNNodeList copyRootItems() const { return m_rootItems; }
    void addRootItem(const QNNodeRef &item);
    void removeRootItem(const QNNodeRef &item);
    bool isItemOpenSeparately(const QNNodeRef &item) const;
    QNNodeRef mostNearRooItemFromItem(const QNNodeRef &item) const;
    bool isItemChildOfRoot(const QNNodeRef &item) const;

    // Structural edits.
    QNNodeRef addItemWithSelected(const QNNodeRef &item);
    QNNodeRef addAndInsertItemWithSelected(const QNNodeRef &item);
    QNNodeRef addSiblingOfParentWithSelected(const QNNodeRef &item);
    QNNodeRef addChildWithSelectedItem(const QNNodeRef &item);
    QNNodeRef addChildByOutlineStyleWithSelectedItem(const QNNodeRef &item);
    QNNodeRef addChildEndOfSelectedItem(const QNNodeRef &item);
    bool addChildrenToItem(const std::optional<QNNodeList> &items, const QNNodeRef &item);
    bool insertItemsSelected(const std::optional<QNNodeList> &items, const QNNodeRef &selected);
    // Text is a QString or an attributed string.
    QNNodeList insertItemsWithStringSelected(const QVariant &text, const QNNodeRef &selected);
    void deleteItems(const std::optional<QNNodeList> &items);
    void deleteItemsDoDelegate(const std::optional<QNNodeList> &items, bool doDelegate);
    void makeItemsChildren(const QNNodeList &items);
    void makeItemsParentWithOutline(const QNNodeList &items, bool withOutline);
    void makeItemsParentAtAddingSiblingOfParentWithOutline(const QNNodeList &items, bool addingSiblingOfParent,
                                                           bool withOutline);
    void moveUpItems(const QNNodeList &items);
    void moveDownItems(const QNNodeList &items);
    bool canMoveUpItems(const QNNodeList &items) const;
    bool canMoveDownItems(const QNNodeList &items) const;
    // Both answers from one look at the items.
    std::pair<bool, bool> canMoveUpAndDownItems(const QNNodeList &items) const;
    // Ranges are in UTF-16 units of the title.
    QNNodeRef splitItemSelection(const QNNodeRef &item, platform::Range *selection);
    std::optional<QNNodeList> mergeItemSelectionWithItem(const QNNodeRef &item, platform::Range *selection,
                                                         const QNNodeRef &otherItem);

    // Drop primitives.
    void deleteItemsAtAcceptDrop(const std::optional<QNNodeList> &items);
    void addChildrenAtAcceptDropToItem(const std::optional<QNNodeList> &items, const QNNodeRef &item);
    void insertItemsAtAcceptDropBeforeItem(const std::optional<QNNodeList> &items, const QNNodeRef &item);
    void insertItemsInItemAtIndex(const std::optional<QNNodeList> &items, const QNNodeRef &item, std::int64_t index);

    // Expansion. Items opened separately are skipped; the root is never touched.
    void setExpandedByItems(bool expanded, const QNNodeList &items);
    void setExpandWithOutlineStyleByItems(bool outlineStyle, const QNNodeList &items);
    void expandItems(const QNNodeList &items);
    void expandItemWithOutlineStyle(const QNNodeList &items);
    void collapseItems(const QNNodeList &items);
    void expandItemsButNotTouchFlags(const QNNodeList &items);
    QNNodeRef showItem(const QNNodeRef &item);
    QNNodeList showItems(const QNNodeList &items);
    void expandDescendantsByItemWithOutlineStyle(const QNNodeRef &item, bool outlineStyle);
    void expandDescendantsByItemsWithOutlineStyle(const QNNodeList &items, bool outlineStyle);
    void collapseDescendantsByItem(const QNNodeRef &item);
    void collapseDescendantsByItems(const QNNodeList &items);
    void showAllItemsWithRootItem(const QNNodeRef &rootItem);
    void collapseAllItemsWithRootItem(const QNNodeRef &rootItem);
    bool canExpandDescendantsByItem(const QNNodeRef &item) const;
    bool canCollapseDescendantsByItem(const QNNodeRef &item) const;
    bool canExpandDescendantsByItems(const QNNodeList &items) const;
    bool canCollapseDescendantsByItems(const QNNodeList &items) const;
    bool canShowAllItemsWithRootItem(const QNNodeRef &rootItem) const;
    bool canCollapseAllItemsWithRootItem(const QNNodeRef &rootItem) const;
    // The expanded flag as the views see it: NO for an item opened separately.
    bool isItemVisiblyExpanded(const QNNodeRef &item) const;

    // Labels: 1 to 7, 0 for none.
    void setLabelByItems(int label, const QNNodeList &items);
    int labelByItem(const QNNodeRef &item) const;

    // Notes.
    void addNoteByItem(const QNNodeRef &item);
    QVariant noteByItem(const QNNodeRef &item) const;
    bool showNoteByItem(const QNNodeRef &item) const;
    void setShowNoteByItem(bool show, const QNNodeRef &item);
    void setShowNoteByItems(bool show, const QNNodeList &items);
    bool canToggleAllNotesWithRootItem(const QNNodeRef &rootItem) const;
    void toggleAllNotesWithRootItem(const QNNodeRef &rootItem);

    // Check marks and check boxes.
    void setCheckStateByItem(bool checked, const QNNodeRef &item);
    void toggleCheckStateByItem(const QNNodeRef &item);
    void toggleCheckStateByItems(const QNNodeList &items);
    bool canToggleCheckStateByItems(const QNNodeList &items) const;
    void setShowCheckStateByItem(bool show, const QNNodeRef &item);
    void toggleShowCheckStateByItem(const QNNodeRef &item);
    void toggleShowCheckStateByItems(const QNNodeList &items);

    // Numbering: the controller keeps a copy; every label is rebuilt. Not undoable.
    void setNumberLabelFormat(const std::shared_ptr<QNNumberLabelFormat> &format);

    // Title and note setters: with undo through the undo controller, else stored directly.
    bool setTitleByItemWithUndo(const QVariant &title, const QNNodeRef &item, bool undo) override;
    // A note of the wrong kind for the document raises; an emptied note goes with its show flag.
    bool setNoteByItemWithUndo(const QVariant &note, const QNNodeRef &item, bool undo) override;

    // Text of a selection.
    QString stringWithItems(const QNNodeList &items) const;
    platform::AttributedString attributedStringWithItems(const QNNodeList &items) const;
    QString stringWithItemNote(const QNNodeRef &item, bool note) const;

    // Search stepping through titles and notes; *note tells whether the position is in
    // the item's note.
    QNNodeRef nextItemByItemNoteWrapDoneWrap(const QNNodeRef &item, bool *note, bool wrap, bool *doneWrap) const;
    QNNodeRef prevItemByItemNoteWrapDoneWrap(const QNNodeRef &item, bool *note, bool wrap, bool *doneWrap) const;

    // Pasteboard types.
    static QStringList possibleDraggedTypesOfClass();
    QStringList possibleDraggedTypes() const { return possibleDraggedTypesOfClass(); }
    QStringList draggedTypesToRegister() const;
    // Copy and paste of items (the item pasteboard type, beside RTF and plain text).
    bool writeItemsToPasteboard(const QNNodeList &items, QMimeData *pasteboard) const;
    // Parentless copies of the items on the pasteboard, converted to the document's kind;
    // none when it carries no item archive or one that is refused.
    std::optional<QNNodeList> itemsFromPasteboard(const QMimeData *pasteboard);

    // The tree-view data source.
    using QNDataManager::lastItemByItem;
    using QNDataManager::nextItemByItem;
    using QNDataManager::nextSiblingByItem;
    using QNDataManager::parentOfItem;
    using QNDataManager::prevItemByItem;
    using QNTreeViewDataSource::isItemOpenSeparately;
    using QNTreeViewDataSource::labelByItem;
    using QNTreeViewDataSource::lastItemByItem;
    using QNTreeViewDataSource::nextItemByItem;
    using QNTreeViewDataSource::nextSiblingByItem;
    using QNTreeViewDataSource::noteByItem;
    using QNTreeViewDataSource::parentOfItem;
    using QNTreeViewDataSource::prevItemByItem;
    using QNTreeViewDataSource::showNoteByItem;

    std::int64_t numberOfChildrenOfItem(QNTreeView *treeView, const QNNodeRef &item) override;
    QNNodeRef childOfItem(QNTreeView *treeView, std::int64_t index, const QNNodeRef &item) override;
    QNNodeList childrenOfItem(QNTreeView *treeView, const QNNodeRef &item) override;
    std::int64_t indexOfItem(QNTreeView *treeView, const QNNodeRef &item) override;
    QNNodeRef parentOfItem(QNTreeView *treeView, const QNNodeRef &item) override;
    QNNodeRef treeViewFirstItem(QNTreeView *treeView) override;
    QNNodeRef lastItemByItem(QNTreeView *treeView, const QNNodeRef &item) override;
    QNNodeRef nextItemByItem(QNTreeView *treeView, const QNNodeRef &item) override;
    QNNodeRef prevItemByItem(QNTreeView *treeView, const QNNodeRef &item) override;
    QNNodeRef nextSiblingByItem(QNTreeView *treeView, const QNNodeRef &item) override;
    bool isItemExpandable(QNTreeView *treeView, const QNNodeRef &item) override;
    bool isItemExpanded(QNTreeView *treeView, const QNNodeRef &item) override;
    bool isItemExpandedWithOutlineStyle(QNTreeView *treeView, const QNNodeRef &item) override;
    bool isItemOpenSeparately(QNTreeView *treeView, const QNNodeRef &item) override;
    QVariant objectValueByItem(QNTreeView *treeView, const QNNodeRef &item) override;
    QVariant noteByItem(QNTreeView *treeView, const QNNodeRef &item) override;
    bool showNoteByItem(QNTreeView *treeView, const QNNodeRef &item) override;
    QVariant labelByItem(QNTreeView *treeView, const QNNodeRef &item) override;
    int checkStateByItem(QNTreeView *treeView, const QNNodeRef &item) override;
    QString numberLabelByItem(QNTreeView *treeView, const QNNodeRef &item) override;
    bool treeViewIsRichText(QNTreeView *treeView) override;
    void setObjectValueByItem(QNTreeView *treeView, const QVariant &value, const QNNodeRef &item) override;
    void setNoteByItem(QNTreeView *treeView, const QVariant &note, const QNNodeRef &item) override;
    bool writeItemsToPasteboard(QNTreeView *treeView, const QNNodeList &items, QMimeData *pasteboard) override;
    int validateDropProposedItemProposedChildIndex(QNTreeView *treeView, QNTreeViewDraggingInfo *info,
                                                   const QNNodeRef &item, std::int64_t childIndex) override;
    bool acceptDropItemChildIndex(QNTreeView *treeView, QNTreeViewDraggingInfo *info, const QNNodeRef &item,
                                  std::int64_t childIndex) override;
    void endedDraggingOperation(QNTreeView *treeView, int operation) override;

    // The classes an item archive from outside may hold.
    static QStringList itemArchiveAllowedClasses();

private:
    QNNodeRef addFirstChildExpanding(const QNNodeRef &item, bool outlineStyle);
    QNTreeRuntimeAttributesController *runtimeController() const;
    bool isDragged(const QNNodeRef &item) const;
    // mayHold, when given, tells whether a subtree can hold what visit looks for;
    // subtrees it rules out are not entered.
    bool walkSubtree(const QNNodeRef &item, const std::function<bool(const QNNodeRef &)> &visit,
                     bool (*mayHold)(const QNNode &) = nullptr) const;
    bool setValueWithUndo(const QVariant &value, const QString &key, const QNNodeRef &item, bool undo);
    QByteArray pasteboardDataForItems(const QNNodeList &items, bool *ok) const;

    bool m_isShowNumberLabel = false;
    bool m_isShowCheckBox = false;
    QNDataSourceDelegate *m_delegate = nullptr;
    std::optional<QNNodeList> m_draggingItems;
    QNNodeList m_rootItems;
};
