#pragma once

#include "model/QNDataSourceDelegate.h"
#include "model/QNTreeRuntimeAttributesController.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform {
class UndoManager;
}

// What the undo controller asks of the data source that holds it: the undo
// manager (which the data source gets from its delegate) and the delegate
// that hears the selection requests. The data source implements it.
class QNTreeUndoControllerDataSource {
public:
    virtual ~QNTreeUndoControllerDataSource() = default;
    virtual platform::UndoManager *undoManager() = 0;
    virtual QNDataSourceDelegate *delegate() const = 0;
};

// Registers the inverse of every edit with the document's undo manager and,
// after undo and redo, tells the delegate what to select. The change itself
// is the superclass's, so check states and labels follow on every path.
//
// Without a data source, delegate or undo manager nothing is registered and
// nothing is asked for, and the edits still happen.
class QNTreeUndoController : public QNTreeRuntimeAttributesController {
public:
    QNTreeUndoController();
    // initWithDataSource:rootItem: (a tree over the item, or a new tree for none).
    explicit QNTreeUndoController(QNTreeUndoControllerDataSource *dataSource, const QNNodeRef &rootItem = nullptr);
    ~QNTreeUndoController() override;

    QString className() const override { return QStringLiteral("QNTreeUndoController"); }

    QNTreeUndoControllerDataSource *dataSource() const { return m_dataSource; }
    void setDataSource(QNTreeUndoControllerDataSource *dataSource) { m_dataSource = dataSource; }

    // Edits of the chain, each registering its inverse.
    QNNodeRef addItemWithSelected(const QNNodeRef &item) override;
    QNNodeRef insertSiblingWithSelected(const QNNodeRef &item) override;
    QNNodeRef insertChildToItemAtIndex(const QNNodeRef &item, std::uint64_t index) override;
    void addChildToItem(const QNNodeRef &node, const QNNodeRef &item) override;
    void insertItemSelected(const QNNodeRef &item, const QNNodeRef &selected) override;
    bool insertItemsSelected(const QNNodeList &items, const QNNodeRef &selected) override;
    bool deleteItem(const QNNodeRef &item) override;
    void deleteItems(const QNNodeList &items) override;
    bool makeItemChild(const QNNodeRef &item) override;
    // Outdent without registration; see makeItemParentWithUndoRegister.
    bool makeItemParent(const QNNodeRef &item) override;
    void insertItemToParentAtIndex(const QNNodeRef &item, const QNNodeRef &parent, std::int64_t index) override;
    void insertItemsToParentAtIndexes(const QNNodeList &items, const QNNodeRef &parent, const QNIndexSet &indexes) override;
    void moveItemToParentAtIndex(const QNNodeRef &item, const QNNodeRef &parent, std::int64_t index) override;
    void setExpandedByItem(bool expanded, const QNNodeRef &item) override;
    void setExpandWithOutlineStyleByItem(bool outlineStyle, const QNNodeRef &item) override;
    // Registers nothing and answers NO when the value does not change (after
    // cleaning attributed text); see the source for what counts as a change.
    bool setObjectValueForKeyByItem(const QVariant &value, const QString &key, const QNNodeRef &item) override;

    // Operations of this layer only.
    bool makeItemChildNeedSelectionAtUndoRedo(const QNNodeRef &item, bool needSelection);
    bool makeItemChildWithNoSelectionAtUndoRedo(const QNNodeRef &item);
    bool makeItemParentWithUndoRegister(const QNNodeRef &item, bool undoRegister);
    void moveItemToParentAtIndexNeedSelection(const QNNodeRef &item, const QNNodeRef &parent, std::int64_t index,
                                              bool needSelection);
    void moveItemsOfParentAtIndexes(const QNNodeList &items, const QNNodeRef &parent, const QNIndexSet &indexes);
    bool deleteItemWithNoSelectionAtDeleteCausedByUndoRedo(const QNNodeRef &item);
    void deleteItemsWithNoSelectionAtDeleteCausedByUndoRedo(const QNNodeList &items);
    void insertItemWithNoSelectionAtDeleteCausedByUndoRedoToItemAtIndex(const QNNodeRef &item, const QNNodeRef &parent,
                                                                         std::int64_t index);
    void insertItemsWithNoSelectionAtDeleteCausedByUndoRedoToItemAtIndexes(const QNNodeList &items,
                                                                            const QNNodeRef &parent,
                                                                            const QNIndexSet &indexes);
    void insertItemWithNoSelectionAtDeleteCausedByUndoRedoBeforeItem(const QNNodeRef &item, const QNNodeRef &before);
    void addChildWithNoSelectionAtDeleteCausedByUndoRedoToItem(const QNNodeRef &item, const QNNodeRef &parent);
    // The same for a whole drop at once: one insertion, one inverse (the deletion
    // of all the items, no selection), so the outline changes once per drop.
    void insertItemsWithNoSelectionAtDeleteCausedByUndoRedoBeforeItem(const QNNodeList &items, const QNNodeRef &before);
    void addChildrenWithNoSelectionAtDeleteCausedByUndoRedoToItem(const QNNodeList &items, const QNNodeRef &parent);
    // Groups the listed items by parent (parents in the order first met), with
    // each item's index in its parent. Items in no outline are left out.
    static void groupArraysWithItemsParentsChildrenIndexes(const QNNodeList &items, QNNodeList &parents,
                                                           std::vector<QNNodeList> &children,
                                                           std::vector<QNIndexSet> &indexes);

private:
    // insertItemsToParentAtIndexes with a list it may keep for the inverse.
    void insertItemsTakenToParentAtIndexes(QNNodeList &&items, const QNNodeRef &parent, const QNIndexSet &indexes);

    platform::UndoManager *undoManager() const;
    QNDataSourceDelegate *delegate() const;
    bool isUndoingOrRedoing() const;
    // The inverse runs on this controller, and not at all once it is gone.
    void registerUndo(std::function<void(QNTreeUndoController &)> action);
    void selectItemAfterUndoRedo(const QNNodeRef &item);
    void selectItemAfterExpansionUndoRedo(const QNNodeRef &item);
    void selectAfterDeletion(const QNNodeRef &item, const QNNodeRef &parent, std::int64_t index);

    QNTreeUndoControllerDataSource *m_dataSource = nullptr;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
