#pragma once

#include "model/QNNumberLabelFormat.h"
#include "model/QNTreeController.h"

#include <memory>

// Keeps the derived check states in each item's runtime attributes, and numbers
// the items. Every edit first lets the base change the tree, then recomputes
// only the check states the edit can have affected.
//
// Number labels are made when they are read (drawn, exported), from the item's
// position and its ancestors': with ancestors shown a label holds every
// ancestor's number, so labels kept on every item would take memory that grows
// with the square of the depth, and every insertion would have to renumber all
// later siblings and their subtrees. A rebuild of the labels makes the format
// set last the one the outline's labels read with; edits need none.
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
    // A label set on one item by hand (setNumberLabelByItem); none is ever made
    // by the numbering. It stands for the item's label and its children's are
    // made from it, until a rebuild over the item takes it out.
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
    // Setting it changes no label by itself: the labels read with the format
    // of the last label rebuild.
    const std::shared_ptr<QNNumberLabelFormat> &numberLabelFormat() const { return m_numberLabelFormat; }
    void setNumberLabelFormat(const std::shared_ptr<QNNumberLabelFormat> &format);
    // The sibling index expected for the next item to be labelled; a hint only.
    quint64 cacheIndexForItem() const { return m_cacheIndexForItem; }
    void setCacheIndexForItem(quint64 index) { m_cacheIndexForItem = index; }

    // Queries.
    int runtimeCheckStateByItem(const QNNodeRef &item) const;
    static bool showCheckStateByItem(const QNNodeRef &item);
    // The item's label: one set by hand, else the one its outline's numbering
    // makes; null for no item, the root, an item in no outline or in one
    // without numbering. Costs a walk up to the root; to read many labels in
    // display order use a QNNumberLabelReader.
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
    // The item's label with the format set, from its parent's label; null
    // without a format. Advances cacheIndexForItem.
    QString generateNumberLabelByItem(const QNNodeRef &item);

    // Rebuilds.
    void buildRuntimeCheckState();
    void buildRuntimeCheckStateByItem(const QNNodeRef &item);
    void buildCheckStateOfDescendantsByItem(const QNNodeRef &item);
    void buildCheckStateOfAllChildrenByItem(const QNNodeRef &item);
    void buildCheckStateOfAncestorsByItem(const QNNodeRef &item);
    void buildCheckStateDescendantsAndAllChildrenFromItem(const QNNodeRef &item);
    void buildRuntimeCheckStateCausedByItem(const QNNodeRef &item);
    // The labels of the outline, of the item's subtree, or of the subtrees of
    // the item and its following siblings read with the format set, and lose
    // any label set by hand. The first walks the whole outline, the others
    // their part of it; none of them makes a label.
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
    void deleteChildrenOfParentsAtIndexes(const QNNodeList &parents, const std::vector<QNIndexSet> &indexes);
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
    // Appends the items, in order, after the item's last child (the top level for
    // none) in one insertion: the block a drop puts in.
    void addChildrenToItem(const QNNodeList &items, const QNNodeRef &item);

private:
    static bool isChecked(const QNNode *item);
    static bool flag(const QNNode *item, const QString &key);
    static void storeFlag(QNNode *item, const QString &key, bool value);
    static bool descendantsFlagOf(const QNNode *item);
    static bool allChildrenFlagOf(const QNNode *item);
    bool ancestorsFlagOf(const QNNode *item) const;
    // Descendant and AllChildren over the subtree, children before parents.
    void buildCheckStateBottomUp(const QNNodeRef &item, bool descendants, bool allChildren);
    // Makes the format set the one the outline's labels read with.
    void publishNumbering();
    // Full check states for each item, then what the first one's arrival causes.
    void buildRuntimeCheckStateOfInsertedItems(const QNNodeList &items);

    std::shared_ptr<QNNumberLabelFormat> m_numberLabelFormat;
    quint64 m_cacheIndexForItem = 0;
    const QNNode *m_numberedRoot = nullptr; // the root the numbering was published for
};

// Reads the labels of many items met in display order, as the text exports do:
// each label is made from the one read before it, by putting in or taking out
// the last numbers, so a walk over the outline costs what its labels' text does
// and not one walk up to the root per item. Items met in any other order are
// answered right too, with that walk. The outline must not change while a
// reader is in use.
class QNNumberLabelReader {
public:
    QNNumberLabelReader();
    ~QNNumberLabelReader();
    QNNumberLabelReader(const QNNumberLabelReader &) = delete;
    QNNumberLabelReader &operator=(const QNNumberLabelReader &) = delete;

    // What QNTreeRuntimeAttributesController::numberLabelByItem answers.
    QString numberLabelByItem(const QNNodeRef &item);

private:
    struct Level {
        const QNNode *node;
        qsizetype at;       // where this level's number went in, or -1
        qsizetype inserted; // how long that was
        QString replaced;   // the label before, when this level's was made afresh
    };
    void enter(const QNNode *node, const QNNode *parent);
    void leave();
    void startAt(const QNNode *node);

    std::shared_ptr<const QNNode> m_root; // held while the reader walks its outline
    std::shared_ptr<const QNNumberLabelFormat> m_format;
    std::vector<Level> m_levels; // from a top-level item down to the item read last
    QString m_label;             // the label of the item read last
};
