#include "model/QNTree.h"

#include "model/NSFontPrivateCategories.h"
#include "model/QNExceptionController.h"
#include "model/QNNativeArchive.h"
#include "model/WLPrefDefaults.h"
#include "platform/settings/DefaultsController.h"
#include "platform/text/Font.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/ParagraphStyle.h"

#include <QHash>
#include <QSet>

#include <unordered_map>
#include <utility>
#include <unordered_set>

namespace {

[[noreturn]] void raise(const char *reason) { QNExceptionController::raiseWithString(QString::fromLatin1(reason)); }

// Placing nodes under `target` must not put a node inside its own subtree: the subtree
// would leave the outline and keep itself alive.
void checkNotInside(const QNNodeRef &target, const QNNodeList &nodes)
{
    // The target and its ancestors, once: a block of many nodes would climb
    // the same chain once per node.
    std::vector<const QNNode *> chain;
    for (QNNodeRef up = target; up; up = up->parent())
        chain.push_back(up.get());
    std::sort(chain.begin(), chain.end());
    for (const QNNodeRef &node : nodes) {
        if (node && std::binary_search(chain.begin(), chain.end(), node.get()))
            raise("invalid input");
    }
}

// A block with an empty entry is refused before anything is detached, so no item gets lost.
void checkNoEmptyEntry(const QNNodeList &nodes)
{
    for (const QNNodeRef &node : nodes) {
        if (!node)
            throw platform::Exception(platform::InvalidArgumentException, QStringLiteral("no node in the list"));
    }
}

// Number of the target's children once the listed nodes are detached; anyAttached
// tells whether some node is in a list at all (nodes put back after a deletion
// are in none, and then no list needs a look).
std::uint64_t countAfterDetaching(const QNNodeRef &target, const QNNodeList &nodes, bool *anyAttached = nullptr)
{
    QSet<const QNNode *> ofTarget;
    bool attached = false;
    for (const QNNodeRef &node : nodes) {
        const QNNodeRef parent = node ? node->parent() : nullptr;
        attached = attached || parent;
        if (parent == target)
            ofTarget.insert(node.get());
    }
    if (anyAttached)
        *anyAttached = attached;
    if (ofTarget.isEmpty())
        return target->countChildren();
    std::uint64_t count = 0;
    for (const QNNodeRef &child : target->children())
        count += ofTarget.contains(child.get()) ? 0 : 1;
    return count;
}

} // namespace

QNTree::QNTree() : m_rootNode(QNNode::create()) {}

QNTree::QNTree(const QNNodeRef &rootItem) : m_rootNode(rootItem ? rootItem : QNNode::create()) {}

// The root's own data may name items: the list of items shown in tabs, which
// names the root itself, sits there from reading until the document takes it
// out, and again while a save writes it. A root that names itself would keep
// the whole outline alive once its tree is gone (a file refused after reading,
// a tool that reads and drops one), so the tree takes such values with it.
// (Reading keeps no other value naming items, in the root or elsewhere.)
namespace {
void releaseTabList(const QNNodeRef &root)
{
    const QString key = QStringLiteral("rootItems");
    if (root && root->findData(key))
        root->removeDataForKey(key);
}
} // namespace

QNTree::~QNTree() { releaseTabList(m_rootNode); }

void QNTree::setRootNode(const QNNodeRef &rootNode)
{
    QNNodeRef previous = std::exchange(m_rootNode, rootNode ? rootNode : QNNode::create());
    if (previous != m_rootNode)
        releaseTabList(previous);
}

QNNodeRef QNTree::addItem() { return addChildToItem(nullptr); }

QNNodeRef QNTree::addChildToItem(const QNNodeRef &item)
{
    QNNodeRef node = QNNode::create();
    parentOrRoot(item)->addChild(node);
    return node;
}

QNNodeRef QNTree::insertChildToItemAtIndex(const QNNodeRef &item, std::uint64_t index)
{
    if (!item)
        return nullptr;
    QNNodeRef node = QNNode::create();
    item->insertChildAtIndex(node, index);
    return node;
}

QNNodeRef QNTree::addSiblingToItem(const QNNodeRef &item)
{
    if (!item)
        raise("can not accept nil");
    if (isRoot(item))
        return nullptr;
    QNNodeRef node = QNNode::create();
    item->insertItemAfterSelf(node);
    return node;
}

QNNodeRef QNTree::insertSiblingToItem(const QNNodeRef &item)
{
    if (!item)
        raise("can not accept nil");
    if (isRoot(item))
        return nullptr;
    QNNodeRef node = QNNode::create();
    item->insertItemBeforeSelf(node);
    return node;
}

void QNTree::addChildToItem(const QNNodeRef &node, const QNNodeRef &item)
{
    if (!node)
        return;
    const QNNodeRef target = parentOrRoot(item);
    checkNotInside(target, {node});
    deleteItem(node); // an item listed under two parents would outlive either
    target->addChild(node);
}

void QNTree::insertChildToItemAtIndex(const QNNodeRef &node, const QNNodeRef &item, std::int64_t index)
{
    if (!node)
        return;
    const QNNodeRef target = parentOrRoot(item);
    checkNotInside(target, {node});
    deleteItem(node);
    // A negative index reads as a huge unsigned one, which appends.
    target->insertChildAtIndex(node, static_cast<std::uint64_t>(index));
}

void QNTree::insertChildrenToItemAtIndex(const QNNodeList &nodes, const QNNodeRef &item, std::uint64_t index)
{
    const QNNodeRef target = parentOrRoot(item);
    checkNoEmptyEntry(nodes);
    checkNotInside(target, nodes);
    // Refuse a bad index before anything is detached, so no item gets lost.
    if (index > countAfterDetaching(target, nodes))
        throw platform::Exception(platform::RangeException, QStringLiteral("index beyond the end of the child list"));
    deleteItems(nodes);
    target->insertChildrenAtIndex(nodes, index);
}

void QNTree::insertChildrenToItemAtIndexes(const QNNodeList &nodes, const QNNodeRef &item, const QNIndexSet &indexes)
{
    const QNNodeRef target = parentOrRoot(item);
    checkNoEmptyEntry(nodes);
    checkNotInside(target, nodes);
    if (std::uint64_t(indexes.count()) != nodes.size())
        throw platform::Exception(platform::RangeException, QStringLiteral("index set does not match the list"));
    bool anyAttached = false;
    const std::uint64_t count = countAfterDetaching(target, nodes, &anyAttached);
    // Along a range the index and k grow together: its first index decides.
    std::uint64_t k = 0;
    for (const platform::Range &range : indexes.ranges()) {
        if (std::uint64_t(range.location) > count + k)
            throw platform::Exception(platform::RangeException, QStringLiteral("index beyond the end of the child list"));
        k += std::uint64_t(range.length);
    }
    if (anyAttached)
        deleteItems(nodes);
    target->insertChildrenAtIndexes(nodes, indexes);
}

bool QNTree::deleteItem(const QNNodeRef &item)
{
    if (!item || isRoot(item))
        return false;
    item->removeFromParent();
    return true;
}

void QNTree::deleteItems(const QNNodeList &items)
{
    // The listed children of each parent go in one pass over its child list:
    // taking them one at a time costs the whole list each time.
    std::vector<QNNodeRef> parents;
    QHash<const QNNode *, QSet<const QNNode *>> childrenOfParent;
    for (const QNNodeRef &item : items) {
        if (!item || isRoot(item))
            continue;
        QNNodeRef parent = item->parent();
        if (!parent)
            continue;
        auto it = childrenOfParent.find(parent.get());
        if (it == childrenOfParent.end()) {
            it = childrenOfParent.insert(parent.get(), {});
            if (parents.empty())
                it->reserve(qsizetype(items.size())); // mostly one parent: siblings selected together
            parents.push_back(std::move(parent));
        }
        it->insert(item.get());
    }
    for (const QNNodeRef &parent : parents)
        parent->removeChildren(childrenOfParent.value(parent.get()));
}

void QNTree::deleteChildrenOfParentsAtIndexes(const QNNodeList &parents, const std::vector<QNIndexSet> &indexes)
{
    for (std::size_t g = 0; g < parents.size() && g < indexes.size(); ++g) {
        if (parents[g])
            parents[g]->removeChildrenAtIndexes(indexes[g]);
    }
}

bool QNTree::makeItemChild(const QNNodeRef &item)
{
    if (!item)
        return false;
    const QNNodeRef parent = item->parent();
    if (!parent)
        return false;
    const std::int64_t index = parent->indexOfChild(item);
    if (index <= 0)
        return false;
    const QNNodeRef newParent = parent->childAtIndex(static_cast<std::uint64_t>(index - 1));
    item->removeFromParent();
    newParent->addChild(item);
    return true;
}

bool QNTree::makeItemParent(const QNNodeRef &item)
{
    if (!item)
        return false;
    const QNNodeRef parent = item->parent();
    if (!parent)
        raise("invalid input");
    if (isRoot(parent))
        return false;
    // A parent outside any list has nowhere to put the item: refuse rather than drop it.
    if (!parent->parent())
        return false;
    parent->removeChild(item);
    parent->insertItemAfterSelf(item);
    return true;
}

std::int64_t QNTree::indexForItemWithParent(const QNNodeRef &item, const QNNodeRef &parent)
{
    if (!parent)
        return 0;
    return parent->indexOfChild(item);
}

std::uint64_t QNTree::levelForItem(const QNNodeRef &item) const
{
    if (!item || isRoot(item))
        return NotFound;
    QNNodeRef current = item->parent();
    if (!current)
        return NotFound;
    std::uint64_t ancestors = 0;
    while (current) {
        ++ancestors;
        current = current->parent();
    }
    return ancestors - 1;
}

void QNTree::setExpandedByItem(bool expanded, const QNNodeRef &item)
{
    if (item)
        item->setIsExpanded(expanded);
}

bool QNTree::isItemExpanded(const QNNodeRef &item) const { return item && item->isExpanded(); }

void QNTree::setExpandWithOutlineStyleByItem(bool outlineStyle, const QNNodeRef &item)
{
    if (item)
        item->setExpandWithOutlineStyle(outlineStyle);
}

bool QNTree::isItemExpandWithOutlineStyle(const QNNodeRef &item) const { return item && item->isExpandWithOutlineStyle(); }

std::uint64_t QNTree::numberOfChildrenOfItem(const QNNodeRef &item) const { return parentOrRoot(item)->countChildren(); }

QNNodeRef QNTree::childAtIndexOfItem(std::uint64_t index, const QNNodeRef &item) const
{
    return parentOrRoot(item)->childAtIndex(index);
}

QNNodeRef QNTree::firstItem() const { return m_rootNode->childAtIndex(0); }

QNNodeRef QNTree::lastItemByItem(const QNNodeRef &item) const
{
    const QNNode *current = parentOrRoot(item).get();
    while (!current->children().empty())
        current = current->children().back().get();
    if (current == m_rootNode.get())
        return nullptr;
    return const_cast<QNNode *>(current)->shared_from_this();
}

QNNodeRef QNTree::nextItemByItem(const QNNodeRef &item) const
{
    if (!item)
        return nullptr;
    if (!item->children().empty())
        return item->children().front();
    QNNodeRef current = item;
    for (;;) {
        QNNodeRef parent = current->parent();
        if (!parent)
            return nullptr;
        const std::uint64_t next = static_cast<std::uint64_t>(parent->indexOfChild(current) + 1);
        if (next < parent->countChildren())
            return parent->children()[next];
        current = std::move(parent);
    }
}

QNNodeRef QNTree::prevItemByItem(const QNNodeRef &item) const
{
    if (!item)
        return nullptr;
    QNNodeRef parent = item->parent();
    if (!parent)
        return nullptr;
    const std::int64_t index = parent->indexOfChild(item);
    if (index <= 0)
        return isRoot(parent) ? nullptr : parent;
    return lastItemByItem(parent->childAtIndex(static_cast<std::uint64_t>(index - 1)));
}

QNNodeRef QNTree::nextSiblingByItem(const QNNodeRef &item) const
{
    if (!item || isRoot(item))
        return nullptr;
    QNNodeRef parent = item->parent();
    if (!parent)
        return nullptr;
    const std::int64_t index = parent->indexOfChild(item);
    if (index < 0)
        return nullptr;
    return parent->childAtIndex(static_cast<std::uint64_t>(index + 1));
}

QVariant QNTree::objectValueForKeyByItem(const QString &key, const QNNodeRef &item)
{
    if (!item)
        return {};
    return item->dataForKey(key);
}

QString QNTree::stringForKeyByItem(const QString &key, const QNNodeRef &item)
{
    if (!item)
        return QStringLiteral("");
    const QVariant *value = item->findData(key);
    return value ? QNNode::textOfValue(*value) : QStringLiteral("");
}

bool QNTree::setObjectValueForKeyByItem(const QVariant &value, const QString &key, const QNNodeRef &item)
{
    if (!item)
        return false;
    return item->setDataForKey(value, key);
}

QVariant QNTree::objectValueForKey(const QString &key) const { return m_rootNode->dataForKey(key); }

void QNTree::setObjectValueForKey(const QVariant &value, const QString &key) { m_rootNode->setDataForKey(value, key); }

platform::AttributedString QNTree::attributedStringForKeyByItem(const QString &key, const QNNodeRef &item)
{
    return attributedStringForKeyAttributesByItem(key, std::nullopt, item);
}

platform::AttributedString QNTree::attributedStringForKeyAttributesByItem(const QString &key,
                                                                          const std::optional<QVariantMap> &attributes,
                                                                          const QNNodeRef &item)
{
    const QVariant *found = item ? item->findData(key) : nullptr;
    const QVariant value = found ? *found : QVariant();
    if (QNNode::isAttributedStringValue(value))
        return value.value<platform::AttributedString>();
    if (value.metaType().id() == QMetaType::QString) {
        if (attributes)
            return platform::AttributedString(value.toString(), *attributes);
        return platform::AttributedString(value.toString(),
                                          key == QLatin1String("note") ? noteStringAttributes() : titleStringAttributes());
    }
    return platform::AttributedString();
}

namespace {

// The platform's small system font size, which notes fall back to.
constexpr double kSmallSystemFontSize = 11.0;

// The text settings, read through the shared defaults controller; fonts and colours are
// stored there as archived data. A missing or unreadable value gives the fallback.
QVariant textSetting(const QString &keyPath)
{
    try {
        return platform::DefaultsController::sharedUserDefaultsController().valueForKeyPath(keyPath);
    } catch (const platform::Exception &) {
        return {};
    }
}

platform::Font fontSetting(const QString &keyPath, double fallbackSize)
{
    const QVariant value = textSetting(keyPath);
    if (value.metaType() == QMetaType::fromType<platform::Font>()) {
        const platform::Font font = value.value<platform::Font>();
        if (!font.isNull())
            return font;
    } else if (value.metaType().id() == QMetaType::QByteArray) {
        // Titles of a whole outline ask in a row: keep the last decoded value per setting.
        static QHash<QString, std::pair<QByteArray, std::optional<platform::Font>>> cache;
        const QByteArray data = value.toByteArray();
        auto it = cache.find(keyPath);
        if (it == cache.end() || it->first != data)
            it = cache.insert(keyPath, {data, platform::UserDefaults::fontWithArchivedData(data)});
        if (it->second && !it->second->isNull())
            return *it->second;
    }
    return platform::Font::userFontOfSize(fallbackSize);
}

platform::Color colorSetting(const QString &keyPath)
{
    const QVariant value = textSetting(keyPath);
    if (value.metaType() == QMetaType::fromType<platform::Color>())
        return value.value<platform::Color>();
    if (value.metaType().id() == QMetaType::QByteArray) {
        if (std::optional<platform::Color> color = platform::UserDefaults::colorWithArchivedData(value.toByteArray()))
            return *color;
    }
    return platform::Color::textColor();
}

} // namespace

QVariantMap QNTree::titleStringAttributes() { return titleStringAttributesWithLabelColor(std::nullopt); }

QVariantMap QNTree::titleStringAttributesWithLabelColor(const std::optional<platform::Color> &labelColor)
{
    const platform::Color color = labelColor ? *labelColor : colorSetting(WLPrefKey::valuesKeyPath(WLPrefKey::TextColor));
    return {
        {platform::FontAttributeName, QVariant::fromValue(fontSetting(WLPrefKey::valuesKeyPath(WLPrefKey::TextFont), NSFontPrivateCategories::userFontSize()))},
        {platform::ForegroundColorAttributeName, QVariant::fromValue(color)},
        {platform::ParagraphStyleAttributeName, QVariant::fromValue(platform::ParagraphStyle::defaultParagraphStyle())},
    };
}

QVariantMap QNTree::noteStringAttributes()
{
    return {
        {platform::FontAttributeName,
         QVariant::fromValue(fontSetting(WLPrefKey::valuesKeyPath(WLPrefKey::NoteFont), kSmallSystemFontSize))},
        {platform::ForegroundColorAttributeName, QVariant::fromValue(colorSetting(WLPrefKey::valuesKeyPath(WLPrefKey::NoteColor)))},
        {platform::ParagraphStyleAttributeName, QVariant::fromValue(platform::ParagraphStyle::defaultParagraphStyle())},
    };
}

bool QNTree::isItemContainedBy(const QNNodeRef &item, const QNNodeList &items)
{
    for (const QNNodeRef &entry : items) {
        if (!entry)
            raise("Unexpected situation");
        if (item && item->isContainedBy(entry.get()))
            return true;
    }
    return false;
}

namespace {

// Children of one parent listed in their order (a large selection in one list):
// none holds another and none is listed twice, so all stay. The order check also
// keeps each index lookup a short step from the last.
bool areOrderedSiblings(const QNNodeList &items)
{
    if (items.empty() || !items.front())
        return false;
    const QNNodeRef parent = items.front()->parent();
    if (!parent)
        return false;
    std::int64_t previous = -1;
    for (const QNNodeRef &entry : items) {
        if (!entry || entry->parent() != parent)
            return false;
        const std::int64_t index = parent->indexOfChild(entry);
        if (index <= previous)
            return false;
        previous = index;
    }
    return true;
}

} // namespace

void QNTree::removeDescendantsFromItems(QNNodeList &items)
{
    // An entry goes when one of the other entries is it or one of its ancestors.
    if (items.size() >= 64 && areOrderedSiblings(items))
        return;
    QNNodeList kept;
    kept.reserve(items.size());
    if (items.size() < 64) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!items[i])
                continue; // an empty entry is dropped, as in long lists
            bool inside = false;
            for (std::size_t j = 0; j < items.size() && !inside; ++j)
                inside = j != i && items[i] && items[i]->isContainedBy(items[j].get());
            if (!inside)
                kept.push_back(items[i]);
        }
    } else {
        // Long lists (a large selection): climb each entry's ancestors against a set.
        QHash<const QNNode *, int> listed; // how often each entry is listed
        listed.reserve(qsizetype(items.size()));
        for (const QNNodeRef &entry : items)
            ++listed[entry.get()];
        for (const QNNodeRef &entry : items) {
            bool inside = !entry || listed.value(entry.get()) > 1;
            for (QNNodeRef up = entry ? entry->parent() : nullptr; up && !inside; up = up->parent())
                inside = listed.contains(up.get());
            if (!inside)
                kept.push_back(entry);
        }
    }
    items = std::move(kept);
}

namespace {

// A title or a note is text, plain or rich; anything else read from a file would
// raise later, wherever the outline is shown, converted or saved.
bool isTextOrMissing(const QNNode &item, const QString &key)
{
    const QVariant *value = item.findData(key);
    return !value || value->metaType().id() == QMetaType::QString || QNNode::isAttributedStringValue(*value);
}

} // namespace

bool QNTree::validateWithRecovery(bool recovery) const
{
    (void)recovery; // nothing asks for a repair; the check is the same
    static const QString title = QStringLiteral("title"), note = QStringLiteral("note");
    // Pre-order from the root with an explicit stack. A child that is the root itself is
    // refused too: with every other parent reference consistent, that is the only way a
    // child list could lead back to an item already on the path.
    std::vector<const QNNode *> stack{m_rootNode.get()};
    while (!stack.empty()) {
        const QNNode *item = stack.back();
        stack.pop_back();
        if (!isTextOrMissing(*item, title) || !isTextOrMissing(*item, note))
            return false;
        const QNNodeList &children = item->children();
        for (const QNNodeRef &child : children) {
            if (!child || child.get() == m_rootNode.get() || child->parent().get() != item)
                return false;
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(it->get());
    }
    return true;
}

QNNodeRef QNTree::duplicatePartOfTreeByRootItem(const QNNodeRef &item)
{
    // Through a real archive, so the copy is escaped and fixed exactly like a file.
    return QNNativeArchive::copyOfItem(item);
}

void QNTree::encodeWithCoder(platform::Coder &coder)
{
    if (!coder.allowsKeyedCoding())
        QNExceptionController::raiseWithString(QStringLiteral("It is not expected that control reach here."));
    coder.encodeObjectForKey(platform::codingVariant(m_rootNode), QStringLiteral("root"));
}

void QNTree::initWithCoder(platform::Coder &coder)
{
    if (!coder.allowsKeyedCoding())
        QNExceptionController::raiseWithString(QStringLiteral("coder does not allow keyed coding"));
    QNNodeRef root = platform::codingCast<QNNode>(coder.decodeObjectForKey(QStringLiteral("root")));
    if (!root)
        throw platform::KeyedArchiveException(platform::KeyedArchiveException::Kind::Corrupt,
                                              QStringLiteral("the outline has no root item"));
    // Our writers never record a parent for the root; one from the outline below would
    // make every climb to the root go round for ever.
    if (root->parent())
        throw platform::KeyedArchiveException(platform::KeyedArchiveException::Kind::Corrupt,
                                              QStringLiteral("the root item of the outline names a parent"));
    m_rootNode = std::move(root);
}
