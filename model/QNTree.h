#pragma once

#include "model/QNNode.h"
#include "platform/text/AttributedString.h"
#include "platform/graphics/Color.h"

#include <limits>
#include <optional>

// The tree of one outline: owns the invisible root and performs every structural change.
// An item argument given as none means the root where the operation says so.
class QNTree : public platform::Coding {
public:
    QNTree();
    explicit QNTree(const QNNodeRef &rootItem); // none behaves as QNTree()
    ~QNTree() override;
    QNTree(const QNTree &) = delete;
    QNTree &operator=(const QNTree &) = delete;

    static constexpr std::uint64_t NotFound = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

    // Root.
    const QNNodeRef &rootNode() const { return m_rootNode; }
    const QNNodeRef &rootItem() const { return m_rootNode; }
    void setRootNode(const QNNodeRef &rootNode);
    bool isRoot(const QNNode *node) const { return node && node == m_rootNode.get(); }
    bool isRoot(const QNNodeRef &node) const { return isRoot(node.get()); }

    // Making new items; each answers the new empty item.
    QNNodeRef addItem();
    QNNodeRef addChildToItem(const QNNodeRef &item);
    QNNodeRef insertChildToItemAtIndex(const QNNodeRef &item, std::uint64_t index);
    // None for the root; raises "can not accept nil" for no item; an item without a
    // parent gets a new item that is not placed.
    QNNodeRef addSiblingToItem(const QNNodeRef &item);
    QNNodeRef insertSiblingToItem(const QNNodeRef &item);

    // Placing existing items (none: the top level).
    void addChildToItem(const QNNodeRef &node, const QNNodeRef &item);
    // Detaches the node first; a negative index or one not below the count appends.
    // Raises "invalid input" when the item lies inside the node (the subtree would be lost).
    void insertChildToItemAtIndex(const QNNodeRef &node, const QNNodeRef &item, std::int64_t index);
    void insertChildrenToItemAtIndex(const QNNodeList &nodes, const QNNodeRef &item, std::uint64_t index);
    void insertChildrenToItemAtIndexes(const QNNodeList &nodes, const QNNodeRef &item, const QNIndexSet &indexes);

    // Removing.
    bool deleteItem(const QNNodeRef &item);
    void deleteItems(const QNNodeList &items);
    // The children of each parent at the indexes listed for it, each child list
    // walked once: a deletion already grouped by parent.
    void deleteChildrenOfParentsAtIndexes(const QNNodeList &parents, const std::vector<QNIndexSet> &indexes);

    // Indent and outdent.
    bool makeItemChild(const QNNodeRef &item);
    bool makeItemParent(const QNNodeRef &item);

    // Positions and levels.
    static std::int64_t indexForItemWithParent(const QNNodeRef &item, const QNNodeRef &parent);
    // NotFound for the root and for an item without a parent.
    std::uint64_t levelForItem(const QNNodeRef &item) const;

    // Expansion flags.
    void setExpandedByItem(bool expanded, const QNNodeRef &item);
    bool isItemExpanded(const QNNodeRef &item) const;
    void setExpandWithOutlineStyleByItem(bool outlineStyle, const QNNodeRef &item);
    bool isItemExpandWithOutlineStyle(const QNNodeRef &item) const;

    // Walks in pre-order (display order).
    std::uint64_t numberOfChildrenOfItem(const QNNodeRef &item) const;
    QNNodeRef childAtIndexOfItem(std::uint64_t index, const QNNodeRef &item) const;
    QNNodeRef firstItem() const;
    QNNodeRef lastItemByItem(const QNNodeRef &item) const;
    QNNodeRef nextItemByItem(const QNNodeRef &item) const;
    QNNodeRef prevItemByItem(const QNNodeRef &item) const;
    QNNodeRef nextSiblingByItem(const QNNodeRef &item) const;

    // Values.
    static QVariant objectValueForKeyByItem(const QString &key, const QNNodeRef &item);
    static QString stringForKeyByItem(const QString &key, const QNNodeRef &item);
    bool setObjectValueForKeyByItem(const QVariant &value, const QString &key, const QNNodeRef &item);
    QVariant objectValueForKey(const QString &key) const;
    void setObjectValueForKey(const QVariant &value, const QString &key);

    // The value as attributed text: stored attributed text itself; a plain string with the
    // given attributes (or, for none, the note attributes for "note" and the title
    // attributes for any other key); anything else an empty attributed string.
    static platform::AttributedString attributedStringForKeyByItem(const QString &key, const QNNodeRef &item);
    static platform::AttributedString attributedStringForKeyAttributesByItem(
        const QString &key, const std::optional<QVariantMap> &attributes, const QNNodeRef &item);
    // Text attributes of titles and notes, from the settings "values.textFont",
    // "values.textColor", "values.noteFont" and "values.noteColor", with fallbacks.
    static QVariantMap titleStringAttributes();
    static QVariantMap titleStringAttributesWithLabelColor(const std::optional<platform::Color> &labelColor);
    static QVariantMap noteStringAttributes();

    // Containment. isItemContainedBy raises "Unexpected situation" for an empty entry.
    static bool isItemContainedBy(const QNNodeRef &item, const QNNodeList &items);
    static void removeDescendantsFromItems(QNNodeList &items);

    // Checking and copying.
    bool validateWithRecovery(bool recovery) const;
    // Deep copy of the item's subtree: the top item has no parent, runtime attributes
    // start empty, identity numbers are new. The subtree itself is not changed.
    static QNNodeRef duplicatePartOfTreeByRootItem(const QNNodeRef &item);
    // A copy of the root's subtree in which every descendant of a checked item is
    // checked too; none for none. Defined with the OPML writer.
    static QNNodeRef preparedRootForStringOPML(const QNNodeRef &root);

    // Archiving under the key "root". Reading refuses a root that names a parent.
    QString className() const override { return QStringLiteral("QNTree"); }
    void encodeWithCoder(platform::Coder &coder) override;
    void initWithCoder(platform::Coder &coder) override;

private:
    QNNodeRef parentOrRoot(const QNNodeRef &item) const { return item ? item : m_rootNode; }

    QNNodeRef m_rootNode;
};
