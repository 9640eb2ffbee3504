#pragma once

#include "model/QNNumberLabelFormat.h"
#include "model/QNTreeController.h"

#include <memory>

// Keeps the derived check states and number labels in each item's runtime
// attributes. Every edit first lets the base change the tree, then recomputes
// only the items the edit can have affected.
class QNTreeRuntimeAttributesController : public QNTreeController {
public:
    QNTreeRuntimeAttributesController();
    explicit QNTreeRuntimeAttributesController(const QNNodeRef &rootItem);
    ~QNTreeRuntimeAttributesController() override;

    QString className() const override { return QStringLiteral("QNTreeRuntimeAttributesController"); }

    // Runtime attribute keys.
    static const QString CheckedDescendantKey;  // "WLRuntimeAttributeCheckedDescendant"
    static const QString CheckedAllChildrenKey; // "WLRuntimeAttributeCheckedAllChildren"
    static const QString CheckedAncestorKey;    // "WLRuntimeAttributeCheckedAncestor"
    static const QString NumberLabelKey;        // "WLRuntimeAttributeNumberLabel"

    // Check states the views draw.
    enum RuntimeCheckState : int {
        CheckStateChecked = 1,
        CheckStateMixed = 2,
        CheckStateAllChildrenChecked = 3,
        CheckStateUnchecked = 4,
        CheckStateNoCheckBox = 5,
    };

    // The numbering format, kept as a copy of what is set; none until set.
    // Setting it rebuilds nothing by itself.
    const std::shared_ptr<QNNumberLabelFormat> &numberLabelFormat() const { return m_numberLabelFormat; }
    void setNumberLabelFormat(const std::shared_ptr<QNNumberLabelFormat> &format);
    // The sibling index expected for the next item to be labelled; a hint only.
    quint64 cacheIndexForItem() const { return m_cacheIndexForItem; }
    void setCacheIndexForItem(quint64 index) { m_cacheIndexForItem = index; }

    // Queries.
    int runtimeCheckStateByItem(const QNNodeRef &item) const;
    static bool showCheckStateByItem(const QNNodeRef &item);
    // The stored label; null for no item and for an item without one.
    static QString numberLabelByItem(const QNNodeRef &item);
    bool checkStateOfDescendantsByItem(const QNNodeRef &item) const;
    bool checkStateOfAllChildrenByItem(const QNNodeRef &item) const;
    bool checkStateOfAncestorsByItem(const QNNodeRef &item) const;

    // Stores and single updates.
    void setCheckStateOfDescendantsByItem(bool flag, const QNNodeRef &item);
    void setCheckStateOfAllChildrenByItem(bool flag, const QNNodeRef &item);
    void setCheckStateOfAncestorsByItem(bool flag, const QNNodeRef &item);
    void updateCheckStateOfDescendantsByItem(const QNNodeRef &item);
    void updateCheckStateOfAllChildrenByItem(const QNNodeRef &item);
    void updateCheckStateOfAncestorsByItem(const QNNodeRef &item);
    // A null label removes it.
    void setNumberLabelByItem(const QString &label, const QNNodeRef &item);
    // The item's label from its parent's stored label; null without a format.
    // Advances cacheIndexForItem.
    QString generateNumberLabelByItem(const QNNodeRef &item);

    // Rebuilds.
    void buildRuntimeCheckState();
    void buildRuntimeCheckStateByItem(const QNNodeRef &item);
    void buildCheckStateOfDescendantsByItem(const QNNodeRef &item);
    void buildCheckStateOfAllChildrenByItem(const QNNodeRef &item);
    void buildCheckStateOfAncestorsByItem(const QNNodeRef &item);
    void buildCheckStateDescendantsAndAllChildrenFromItem(const QNNodeRef &item);
    void buildRuntimeCheckStateCausedByItem(const QNNodeRef &item);
    void buildRuntimeNumberLabel();
    void buildRuntimeNumberLabelByItem(const QNNodeRef &item);
    void buildRuntimeNumberLabelFromItem(const QNNodeRef &item);
    // Where relabelling starts after several items change at once.
    void filterItemsArrayToBuildRuntimeNumberLabel(QNNodeList &items) const;
    void parentsArrayNextSiblingsArrayWithItems(QNNodeList &parents, QNNodeList &nextSiblings, const QNNodeList &items) const;

    // Edits: the base change, then the recomputation it calls for.
    QNNodeRef addItemWithSelected(const QNNodeRef &item) override;
    QNNodeRef insertSiblingWithSelected(const QNNodeRef &item) override;
    bool deleteItem(const QNNodeRef &item) override;
    void deleteItems(const QNNodeList &items) override;
    bool makeItemChild(const QNNodeRef &item) override;
    bool makeItemParent(const QNNodeRef &item) override;
    bool insertItemsSelected(const QNNodeList &items, const QNNodeRef &selected) override;
    void insertItemSelected(const QNNodeRef &item, const QNNodeRef &selected) override;
    QNNodeRef insertChildToItemAtIndex(const QNNodeRef &item, std::uint64_t index) override;
    void addChildToItem(const QNNodeRef &node, const QNNodeRef &item) override;
    bool setObjectValueForKeyByItem(const QVariant &value, const QString &key, const QNNodeRef &item) override;
    void moveItemToParentAtIndex(const QNNodeRef &item, const QNNodeRef &parent, std::int64_t index) override;
    void insertItemToParentAtIndex(const QNNodeRef &item, const QNNodeRef &parent, std::int64_t index) override;
    void insertItemsToParentAtIndexes(const QNNodeList &items, const QNNodeRef &parent, const QNIndexSet &indexes) override;

private:
    static bool isChecked(const QNNode *item);
    static bool flag(const QNNode *item, const QString &key);
    static void storeFlag(QNNode *item, const QString &key, bool value);
    static bool descendantsFlagOf(const QNNode *item);
    static bool allChildrenFlagOf(const QNNode *item);
    bool ancestorsFlagOf(const QNNode *item) const;
    // Descendant and AllChildren over the subtree, children before parents.
    void buildCheckStateBottomUp(const QNNodeRef &item, bool descendants, bool allChildren);
    // Labels of the item's subtree, the item being child `index` of its parent at `level`.
    void buildNumberLabelsOfSubtree(const QNNodeRef &item, const QString &parentLabel, quint64 index, quint64 level);

    std::shared_ptr<QNNumberLabelFormat> m_numberLabelFormat;
    quint64 m_cacheIndexForItem = 0;
};
