#pragma once

#include "model/QNTree.h"

#include <memory>

// The single door through which edits reach the tree. Layers above (derived values,
// undo) override the virtual operations, do their own work around the change, and call
// this class's implementation for the change itself.
class QNTreeController : public platform::Coding {
public:
    QNTreeController();
    explicit QNTreeController(const QNNodeRef &rootItem); // a tree over the item, or a new root for none
    ~QNTreeController() override;
    QNTreeController(const QNTreeController &) = delete;
    QNTreeController &operator=(const QNTreeController &) = delete;

    // The class name recorded for this controller in archives; each subclass answers its own.
    QString className() const override { return QStringLiteral("QNTreeController"); }
    // Archiving under the key "tree".
    void encodeWithCoder(platform::Coder &coder) override;
    void initWithCoder(platform::Coder &coder) override;

    QNTree *tree() const { return m_tree.get(); }
    const std::shared_ptr<QNTree> &treeRef() const { return m_tree; }

    // With an item: a new empty item right after it; with none: a new last top-level item.
    // Answers the new item, or none when the tree refused (the root).
    virtual QNNodeRef addItemWithSelected(const QNNodeRef &item);
    // A new empty item right before the item.
    virtual QNNodeRef insertSiblingWithSelected(const QNNodeRef &item);
    virtual bool deleteItem(const QNNodeRef &item);
    virtual void deleteItems(const QNNodeList &items);
    // A deletion already grouped by parent (see QNTree).
    void deleteChildrenOfParentsAtIndexes(const QNNodeList &parents, const std::vector<QNIndexSet> &indexes);
    virtual bool makeItemChild(const QNNodeRef &item);  // indent
    virtual bool makeItemParent(const QNNodeRef &item); // outdent
    // Never changes the root.
    virtual void setExpandedByItem(bool expanded, const QNNodeRef &item);
    virtual void setExpandWithOutlineStyleByItem(bool outlineStyle, const QNNodeRef &item);
    // Puts the items, which are in no tree, as one block right before `selected` (at the
    // top of the outline for none). NO when `selected` is not listed by its parent.
    virtual bool insertItemsSelected(const QNNodeList &items, const QNNodeRef &selected);
    virtual void insertItemSelected(const QNNodeRef &item, const QNNodeRef &selected);
    // None for no item; otherwise a new empty child at the index (appended past the end).
    virtual QNNodeRef insertChildToItemAtIndex(const QNNodeRef &item, std::uint64_t index);
    virtual void addChildToItem(const QNNodeRef &node, const QNNodeRef &item);
    virtual QVariant objectValueForKeyByItem(const QString &key, const QNNodeRef &item) const;
    virtual bool setObjectValueForKeyByItem(const QVariant &value, const QString &key, const QNNodeRef &item);
    // Detach, then insert (the top level for no parent). The two differ only in the layers
    // above: a move is undone by moving back, an insertion by deleting.
    virtual void moveItemToParentAtIndex(const QNNodeRef &item, const QNNodeRef &parent, std::int64_t index);
    virtual void insertItemToParentAtIndex(const QNNodeRef &item, const QNNodeRef &parent, std::int64_t index);
    virtual void insertItemsToParentAtIndexes(const QNNodeList &items, const QNNodeRef &parent, const QNIndexSet &indexes);

    bool validateTreeWithRecovery(bool recovery) const;

private:
    std::shared_ptr<QNTree> m_tree;
};

using QNTreeControllerRef = std::shared_ptr<QNTreeController>;
