#pragma once

#include "platform/archive/Coder.h"
#include "platform/core/IndexSet.h"

namespace platform {
class KeyedUnarchiver;
}

#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QVarLengthArray>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

class QNNode;

// Items are shared: the tree, undo records and pasteboard code all keep them alive.
using QNNodeRef = std::shared_ptr<QNNode>;
using QNNodeList = std::vector<QNNodeRef>;
// Ordered set of child indexes (the k-th smallest goes with the k-th listed node),
// kept as ranges: a block of a million siblings is one range.
using QNIndexSet = platform::IndexSet;

// Posted by a node after its child list changed; the object is the node (QNNode *).
inline const QString QNNodeDidChangeChildrenCountNotification = QStringLiteral("QNNodeDidChangeChildrenCountNotification");

// One outline item. Always made through create() (or std::make_shared): the node hands
// out references to itself when it inserts siblings or leaves its parent.
class QNNode : public platform::Coding, public std::enable_shared_from_this<QNNode> {
public:
    QNNode();
    ~QNNode() override;
    QNNode(const QNNode &) = delete;
    QNNode &operator=(const QNNode &) = delete;

    static QNNodeRef create();

    // Child list.
    const QNNodeList &children() const { return m_children; }
    std::uint64_t countChildren() const { return m_children.size(); }
    QNNodeRef childAtIndex(std::uint64_t index) const;
    std::int64_t indexOfChild(const QNNode *node) const;
    std::int64_t indexOfChild(const QNNodeRef &node) const { return indexOfChild(node.get()); }
    void addChild(const QNNodeRef &node);
    bool insertChildAtIndex(const QNNodeRef &node, std::uint64_t index);
    // The block lands at index..index+n-1; an index beyond the count raises a range exception.
    bool insertChildrenAtIndex(const QNNodeList &nodes, std::uint64_t index);
    // The set must hold one index per node, each valid for the list as it grows; else a
    // range exception is raised before anything changes.
    bool insertChildrenAtIndexes(const QNNodeList &nodes, const QNIndexSet &indexes);
    void insertItemAfterSelf(const QNNodeRef &node);
    void insertItemBeforeSelf(const QNNodeRef &node);
    // Removes every occurrence of the node and posts, also when it was not a child; the
    // node keeps its parent reference.
    void removeChild(const QNNode *node);
    void removeChild(const QNNodeRef &node) { removeChild(node.get()); }
    void removeFromParent();
    // Takes every listed node out of the children in one pass, as removeFromParent
    // would one by one: the nodes lose their parent reference, and each one removed
    // posts its own notification. Answers how many were removed.
    std::size_t removeChildren(const QSet<const QNNode *> &nodes);
    // Takes the children at the indexes out in one pass (indexes past the end are
    // ignored); they lose their parent reference, and the list posts once.
    // Answers how many were taken.
    std::size_t removeChildrenAtIndexes(const QNIndexSet &indexes);
    QNNodeRef parent() const { return m_parent.lock(); }
    void setParent(const QNNodeRef &parent)
    {
        m_parent = parent;
        noteChange();
    }
    bool isContainedBy(const QNNode *node) const;
    bool isContainedBy(const QNNodeRef &node) const { return isContainedBy(node.get()); }

    // Display flags.
    bool isExpanded() const { return m_isExpanded && !m_children.empty(); }
    void setIsExpanded(bool expanded)
    {
        if (m_isExpanded != expanded) {
            m_isExpanded = expanded;
            subtreeChanged();
        }
    }
    bool storedIsExpanded() const { return m_isExpanded; } // the flag as stored (archived as is)
    bool isOutlineStyle() const { return m_isOutlineStyle; }
    void setIsOutlineStyle(bool outlineStyle)
    {
        m_isOutlineStyle = outlineStyle;
        noteChange();
    }
    bool isExpandWithOutlineStyle() const { return m_isOutlineStyle; }
    void setExpandWithOutlineStyle(bool outlineStyle) { setIsOutlineStyle(outlineStyle); }

    // Persistent values. A null key means no key. Kept as a short list, not a map: an
    // item holds a title and perhaps a note or two flags, and a map per item costs
    // several times as much in a large outline.
    QVariantMap data() const; // a copy
    void setData(const QVariantMap &data);
    // "title" and "note" holding anything but text raise "invocation".
    QVariant dataForKey(const QString &key) const;
    // The value stored under the key as it is, whatever its kind, or none; valid until
    // the values change.
    const QVariant *findData(const QString &key) const;
    bool setDataForKey(const QVariant &value, const QString &key);
    void removeDataForKey(const QString &key);

    // Derived values, never archived or copied. Kept as a short list, not a map: every
    // item of a numbered outline carries one, and a map costs several times as much.
    QVariantMap runtimeAttributes() const; // a copy
    void setRuntimeAttributeValueForKey(const QVariant &value, const QString &key);
    QVariant runtimeAttributeValueForKey(const QString &key) const;
    // The value stored under the key, or none; valid until the attributes change.
    const QVariant *findRuntimeAttribute(const QString &key) const;

    // What this item's subtree (the item included) holds somewhere. Worked out when
    // asked and kept until something in the subtree changes, so that menu checks
    // such as "is there a note anywhere" need no walk of a large outline.
    struct SubtreeHolds {
        bool note = false;            // an item with a note
        bool collapsedParent = false; // an item with children, collapsed
        bool expandedParent = false;  // an item with children, expanded
    };
    SubtreeHolds subtreeHolds() const;

    // Counts changes to any item of the process: its children, parent, values
    // and flags (not its runtime attributes, which are derived). What was
    // worked out from items, such as what a menu shows for a large selection,
    // holds while the count stands still.
    static std::uint64_t changeCount() { return s_changeCount.load(std::memory_order_relaxed); }
    static void noteChange() { s_changeCount.fetch_add(1, std::memory_order_relaxed); }

    // Where indexOfChild last found a child (a hint only).
    std::int64_t cacheIndexOfChild() const { return m_cacheIndexOfChild; }

    // Identity number: made on first request, unique among all nodes of the process.
    std::uint64_t hashNumber() const;

    // Archiving (keys "parent", "children", "data", "expanded", "outlineStyle",
    // "encoding_version"). Reading refuses what no writer makes: a child that is not a
    // node, a node listed twice or inside itself, data that is not a dictionary.
    QString className() const override { return QStringLiteral("QNNode"); }
    void encodeWithCoder(platform::Coder &coder) override;
    void initWithCoder(platform::Coder &coder) override;

    // While alive, notes the nodes read whose values name items. When the read is given
    // up, dropValuesNamingItems() frees whatever such values hold alive among themselves.
    class ReadSession {
    public:
        ReadSession();
        ~ReadSession();
        ReadSession(const ReadSession &) = delete;
        ReadSession &operator=(const ReadSession &) = delete;
        // All of them, or all but those of `keep` (the outline's root, whose list of
        // items opened in tabs the document takes out after reading).
        void dropValuesNamingItems(const QNNode *keep = nullptr);

    private:
        std::vector<std::weak_ptr<QNNode>> m_nodes;
        std::vector<std::weak_ptr<QNNode>> *m_previous;
    };

    // While alive, nodes read by this unarchiver on this thread leave their children for
    // readChildren(), which reads them level by level: an outline of any depth is read
    // without one call deeper per level.
    class ChildReading {
    public:
        explicit ChildReading(platform::KeyedUnarchiver &unarchiver);
        ~ChildReading();
        ChildReading(const ChildReading &) = delete;
        ChildReading &operator=(const ChildReading &) = delete;
        // Reads the children of every node read so far, and theirs; refuses a node listed
        // twice and nodes that list each other round in a circle.
        void readChildren();

    private:
        friend class QNNode;
        void readPending();
        // The item `reference` names, read straight from the archive when it is laid out
        // as this program writes items and names `listing` as its parent; else null.
        QNNodeRef readPlainItem(std::uint64_t reference, std::size_t listing);
        static constexpr std::size_t ReadAlready = ~std::size_t(0);
        struct Pending {
            std::shared_ptr<QNNode> node;
            std::size_t first, count;
            std::uint64_t reference; // of the node in the archive
        };
        platform::KeyedUnarchiver &m_unarchiver;
        std::vector<Pending> m_pending;
        std::vector<std::pair<QString, QVariant>> m_entries; // an item's values as read, reused
        std::vector<std::uint64_t> m_references;
        ChildReading *m_previous;
    };

    // Takes out of the subtree's items every value naming items, which could keep the
    // outline alive after a read that is refused.
    static void releaseValuesNamingItems(const QNNodeRef &top);

    // Whether every item below root is listed once, by the item it names as its parent:
    // a decoded tree that repeats an item or loops back would make every later walk
    // wrong or endless. Marks the items it passes instead of keeping a set of them.
    static bool isSoundTree(const QNNode *root);

    // Nested value collections.
    static void replaceOccurenceOfStringWithStringInDictionary(const QString &target, const QString &replacement,
                                                               QVariantMap &dictionary);
    static void replaceOccurenceOfStringWithStringInArray(const QString &target, const QString &replacement,
                                                          QVariantList &array);
    static void fixFontAttributesInDictionary(QVariantMap &dictionary);
    static void fixFontAttributesInArray(QVariantList &array);

    // Appends without posting: for building fresh nodes nobody observes (copies, archives).
    void addChildQuietly(const QNNodeRef &node);

    // Plain text of a string or attributed-string value; "" for anything else.
    static QString textOfValue(const QVariant &value);
    // Whether a value is an attributed string (item text may be one in rich documents).
    static bool isAttributedStringValue(const QVariant &value);

    // Checks every item below this one (not this one); defined with the OPML writer.
    void turnAllChildrenCheckStateOn();

private:
    void postChildrenCountChanged();
    // A child read from an archive, checked: an item, finished, and listed once.
    static QNNodeRef takeListedChild(QNNodeRef child);
    // Forgets what this subtree and every one around it holds.
    void subtreeChanged();
    void workOutSubtreeHolds() const;
    // Takes values just read as the item's own; refuses values no writer stores in an item.
    // The entries are left moved from.
    void adoptReadValues(std::vector<std::pair<QString, QVariant>> &values, bool unescape);

    bool m_isExpanded = false;
    bool m_isOutlineStyle = false;
    // While reading an archive: being read (an ancestor of what is read now), and already
    // listed by some node's children.
    bool m_decoding = false;
    bool m_listedWhileDecoding = false;
    mutable bool m_soundWalkMark = false; // passed by isSoundTree
    // SubtreeHolds as bits, and whether they are known. Known here means known for
    // every item below too, so forgetting stops at the first ancestor already unknown.
    enum : std::uint8_t { HoldsKnown = 1, HoldsNote = 2, HoldsCollapsedParent = 4, HoldsExpandedParent = 8 };
    mutable std::uint8_t m_holds = 0;
    static inline std::atomic<std::uint64_t> s_changeCount{0};
    std::weak_ptr<QNNode> m_parent; // weak: a stale reference reads as none, never dangles
    QNNodeList m_children;
    // One value in place: most items hold a title alone, and then need no list of their own.
    QVarLengthArray<std::pair<QString, QVariant>, 1> m_data;
    // Runtime attributes, in a record of their own made when the first is set: most
    // items never get one, and a large outline makes a million items at once, each in
    // fresh memory. One in place: a numbered outline gives every item a label alone.
    using RuntimeAttributes = QVarLengthArray<std::pair<QString, QVariant>, 1>;
    std::unique_ptr<RuntimeAttributes> m_runtimeAttributes;
    mutable std::uint64_t m_hashNumber = 0;
    mutable std::int64_t m_cacheIndexOfChild = 0;
};
