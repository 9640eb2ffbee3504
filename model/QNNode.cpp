#include "model/QNNode.h"

#include "model/NSAttributedStringPrivateCategories.h"
#include "model/QNExceptionController.h"
#include "model/QNTreeController.h"
#include "platform/archive/ArchiveValues.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/core/BlockArena.h"
#include "platform/core/PodVector.h"
#include "platform/text/AttributedString.h"
#include "platform/core/NotificationCenter.h"

#include <QMetaType>

#include <algorithm>
#include <typeinfo>
#include <iterator>
#include <span>
#include <atomic>

namespace {

std::atomic<std::uint64_t> g_nextHashNumber{1};

const QString kTitle = QStringLiteral("title");
const QString kNote = QStringLiteral("note");

} // namespace

QNNode::QNNode() = default;

QNNode::~QNNode()
{
    // A node still naming a parent leaves it (the parent posts). Only a node taken out
    // with removeChild and never placed again gets here with a live parent.
    if (QNNodeRef parent = m_parent.lock())
        parent->removeChild(this);

    // Tear the subtree down without recursion: deep outlines would overflow the stack.
    // Children that only we hold hand their own children to the work list first.
    QNNodeList pending = std::move(m_children);
    m_children.clear();
    while (!pending.empty()) {
        QNNodeRef child = std::move(pending.back());
        pending.pop_back();
        if (!child)
            continue;
        if (child->m_parent.expired())
            child->m_parent.reset();
        if (child.use_count() == 1) {
            for (QNNodeRef &grandchild : child->m_children)
                pending.push_back(std::move(grandchild));
            child->m_children.clear();
        }
    }
}

QNNodeRef QNNode::create() { return std::make_shared<QNNode>(); }

QNNodeRef QNNode::childAtIndex(std::uint64_t index) const
{
    if (index >= m_children.size())
        return nullptr;
    return m_children[index];
}

std::int64_t QNNode::indexOfChild(const QNNode *node) const
{
    if (!node)
        return -1;
    const std::int64_t count = static_cast<std::int64_t>(m_children.size());
    const std::int64_t c = m_cacheIndexOfChild;
    auto at = [&](std::int64_t i) { return i >= 0 && i < count && m_children[static_cast<std::size_t>(i)].get() == node; };
    std::int64_t found = -1;
    if (at(c))
        found = c;
    else if (at(c + 1))
        found = c + 1;
    else if (at(c - 1))
        found = c - 1;
    else {
        // Outward from the hint: walking a list with gaps (every other item, say)
        // finds each next child a few steps on instead of rescanning from the start.
        const std::int64_t from = std::clamp<std::int64_t>(c, 0, count);
        for (std::int64_t i = from; i < count && found < 0; ++i) {
            if (m_children[static_cast<std::size_t>(i)].get() == node)
                found = i;
        }
        for (std::int64_t i = from - 1; i >= 0 && found < 0; --i) {
            if (m_children[static_cast<std::size_t>(i)].get() == node)
                found = i;
        }
        if (found < 0)
            return -1;
    }
    m_cacheIndexOfChild = found;
    return found;
}

void QNNode::postChildrenCountChanged()
{
    platform::NotificationCenter::defaultCenter().post(QNNodeDidChangeChildrenCountNotification, this);
}

void QNNode::addChild(const QNNodeRef &node)
{
    if (!node)
        return;
    m_children.push_back(node);
    node->m_parent = weak_from_this();
    subtreeChanged();
    postChildrenCountChanged();
}

bool QNNode::insertChildAtIndex(const QNNodeRef &node, std::uint64_t index)
{
    if (!node)
        return false;
    if (index >= m_children.size())
        m_children.push_back(node);
    else
        m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index), node);
    node->m_parent = weak_from_this();
    subtreeChanged();
    postChildrenCountChanged();
    return true;
}

bool QNNode::insertChildrenAtIndex(const QNNodeList &nodes, std::uint64_t index)
{
    if (index > m_children.size())
        throw platform::Exception(platform::RangeException, QStringLiteral("index beyond the end of the child list"));
    for (const QNNodeRef &node : nodes) {
        if (!node)
            throw platform::Exception(platform::InvalidArgumentException, QStringLiteral("no node in the list"));
    }
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index), nodes.begin(), nodes.end());
    const std::weak_ptr<QNNode> self = weak_from_this();
    for (const QNNodeRef &node : nodes)
        node->m_parent = self;
    subtreeChanged();
    postChildrenCountChanged();
    return true;
}

bool QNNode::insertChildrenAtIndexes(const QNNodeList &nodes, const QNIndexSet &indexes)
{
    // Check before changing anything: the k-th smallest index must be valid once the
    // k nodes before it are in, i.e. not beyond count + k.
    if (std::uint64_t(indexes.count()) != nodes.size())
        throw platform::Exception(platform::RangeException, QStringLiteral("index set does not match the list"));
    {
        // Along a range the index and k grow together: its first index decides.
        std::uint64_t k = 0;
        for (const platform::Range &range : indexes.ranges()) {
            if (std::uint64_t(range.location) > m_children.size() + k)
                throw platform::Exception(platform::RangeException, QStringLiteral("index beyond the end of the child list"));
            k += std::uint64_t(range.length);
        }
    }
    for (const QNNodeRef &node : nodes) {
        if (!node)
            throw platform::Exception(platform::InvalidArgumentException, QStringLiteral("no node in the list"));
    }
    const std::weak_ptr<QNNode> self = weak_from_this();
    // One merge of the old children and the new ones (indexes ascend), not one
    // vector insert per node. It runs from the back inside the list itself:
    // after a deletion the list still has the room, and a block put back
    // needs no second list as large as the outline.
    std::size_t old = m_children.size();
    m_children.resize(old + nodes.size());
    std::size_t write = m_children.size();
    std::size_t node = nodes.size();
    const std::vector<platform::Range> &ranges = indexes.ranges();
    for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
        const std::size_t blockEnd = std::size_t(range->location + range->length);
        while (write > blockEnd)
            m_children[--write] = std::move(m_children[--old]);
        while (write > std::size_t(range->location)) {
            const QNNodeRef &inserted = nodes[--node];
            inserted->m_parent = self;
            m_children[--write] = inserted;
        }
    }
    subtreeChanged();
    postChildrenCountChanged();
    return true;
}

void QNNode::addChildQuietly(const QNNodeRef &node)
{
    if (!node)
        return;
    m_children.push_back(node);
    node->m_parent = weak_from_this();
    subtreeChanged();
}

void QNNode::insertItemAfterSelf(const QNNodeRef &node)
{
    QNNodeRef parent = m_parent.lock();
    if (!parent)
        return;
    const std::int64_t index = parent->indexOfChild(this);
    // Not listed by its parent: -1 + 1 puts it first, as the index arithmetic would.
    parent->insertChildAtIndex(node, static_cast<std::uint64_t>(index + 1));
}

void QNNode::insertItemBeforeSelf(const QNNodeRef &node)
{
    QNNodeRef parent = m_parent.lock();
    if (!parent)
        return;
    // Not listed: the index reads as the largest unsigned value, which appends.
    parent->insertChildAtIndex(node, static_cast<std::uint64_t>(parent->indexOfChild(this)));
}

void QNNode::removeChild(const QNNode *node)
{
    if (!node)
        return;
    // Hold the removed nodes until the list is consistent again.
    QNNodeList removed;
    auto keep = std::stable_partition(m_children.begin(), m_children.end(),
                                      [node](const QNNodeRef &child) { return child.get() != node; });
    removed.assign(std::make_move_iterator(keep), std::make_move_iterator(m_children.end()));
    m_children.erase(keep, m_children.end());
    subtreeChanged();
    postChildrenCountChanged();
    // Nodes that die with this call need not come back to say so a second time.
    for (QNNodeRef &gone : removed) {
        if (gone.use_count() == 1)
            gone->m_parent.reset();
    }
}

void QNNode::removeFromParent()
{
    QNNodeRef parent = m_parent.lock();
    if (!parent)
        return;
    // Keep ourselves alive while the parent lets go of its reference.
    QNNodeRef self = shared_from_this();
    m_parent.reset();
    noteChange();
    parent->removeChild(this);
}

std::size_t QNNode::removeChildren(const QSet<const QNNode *> &nodes)
{
    // Held until the list is consistent again.
    QNNodeList removed;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        if (nodes.contains(m_children[i].get()))
            removed.push_back(std::move(m_children[i]));
        else if (kept++ != i)
            m_children[kept - 1] = std::move(m_children[i]);
    }
    m_children.resize(kept);
    if (!removed.empty())
        subtreeChanged();
    for (const QNNodeRef &gone : removed) {
        gone->m_parent.reset();
        postChildrenCountChanged();
    }
    return removed.size();
}

std::size_t QNNode::removeChildrenAtIndexes(const QNIndexSet &indexes)
{
    // Held until the list is consistent again.
    QNNodeList removed;
    removed.reserve(std::size_t(std::min<std::int64_t>(indexes.count(), std::int64_t(m_children.size()))));
    std::size_t kept = 0, next = 0;
    const std::size_t count = m_children.size();
    for (const platform::Range &range : indexes.ranges()) {
        const std::size_t from = std::min(std::size_t(range.location), count);
        const std::size_t to = std::min(std::size_t(range.end()), count);
        for (; next < from; ++next, ++kept) {
            if (kept != next)
                m_children[kept] = std::move(m_children[next]);
        }
        for (; next < to; ++next)
            removed.push_back(std::move(m_children[next]));
    }
    for (; next < count; ++next, ++kept) {
        if (kept != next)
            m_children[kept] = std::move(m_children[next]);
    }
    m_children.resize(kept);
    if (removed.empty())
        return 0;
    for (const QNNodeRef &gone : removed)
        gone->m_parent.reset();
    subtreeChanged();
    postChildrenCountChanged();
    return removed.size();
}

bool QNNode::isContainedBy(const QNNode *node) const
{
    if (!node)
        return false;
    const QNNode *current = this;
    QNNodeRef hold; // keeps the ancestor being looked at alive
    while (current) {
        if (current == node)
            return true;
        hold = current->m_parent.lock();
        current = hold.get();
    }
    return false;
}

namespace {

using ValueList = std::vector<std::pair<QString, QVariant>>;
using DataList = QVarLengthArray<std::pair<QString, QVariant>, 1>;

// Lookups compare the key's text only when it is not the very string stored: the keys
// of a read outline share the archive's one copy of each.
template <class List>
const QVariant *findIn(const List &values, const QString &key)
{
    const qsizetype size = key.size();
    for (const auto &entry : values) {
        // Keys of one length mostly differ in their first letter ("title", "label").
        if (entry.first.size() != size)
            continue;
        if (entry.first.constData() == key.constData()
            || (size > 0 && entry.first.front() == key.front() && entry.first == key) || size == 0)
            return &entry.second;
    }
    return nullptr;
}

// Sets or (for an invalid value) removes; the list grows one entry at a time.
template <class List>
void storeIn(List &values, const QString &key, const QVariant &value)
{
    auto it = std::find_if(values.begin(), values.end(), [&key](const auto &entry) { return entry.first == key; });
    if (!value.isValid()) {
        if (it != values.end())
            values.erase(it);
        if (values.empty()) {
            if constexpr (std::is_same_v<List, DataList>)
                values.squeeze();
            else
                values.shrink_to_fit();
        }
    } else if (it != values.end()) {
        it->second = value;
    } else {
        values.reserve(values.size() + 1);
        values.emplace_back(key, value);
    }
}

template <class List>
QVariantMap mapOf(const List &values)
{
    QVariantMap map;
    for (const auto &entry : values)
        map.insert(entry.first, entry.second);
    return map;
}

template <class List = ValueList>
List listOf(const QVariantMap &map)
{
    List values;
    values.reserve(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        values.emplace_back(it.key(), it.value());
    return values;
}

} // namespace

QVariantMap QNNode::data() const { return mapOf(m_data); }

void QNNode::setData(const QVariantMap &data)
{
    m_data = listOf<DataList>(data);
    subtreeChanged();
}

const QVariant *QNNode::findData(const QString &key) const { return findIn(m_data, key); }

void QNNode::subtreeChanged()
{
    noteChange();
    // Known holds imply known holds below, so an ancestor left unknown has its own
    // ancestors unknown too: the climb stops there.
    if (!(m_holds & HoldsKnown))
        return;
    m_holds = 0;
    for (QNNodeRef up = m_parent.lock(); up && (up->m_holds & HoldsKnown); up = up->m_parent.lock())
        up->m_holds = 0;
}

QNNode::SubtreeHolds QNNode::subtreeHolds() const
{
    if (!(m_holds & HoldsKnown))
        workOutSubtreeHolds();
    return {(m_holds & HoldsNote) != 0, (m_holds & HoldsCollapsedParent) != 0, (m_holds & HoldsExpandedParent) != 0};
}

void QNNode::workOutSubtreeHolds() const
{
    constexpr std::uint8_t all = HoldsKnown | HoldsNote | HoldsCollapsedParent | HoldsExpandedParent;
    // Children first, without recursion (an outline may be as deep as it is long);
    // subtrees already known are not entered.
    std::vector<std::pair<const QNNode *, std::size_t>> stack{{this, 0}};
    while (!stack.empty()) {
        const QNNode *node = stack.back().first;
        const std::size_t next = stack.back().second;
        if (next < node->m_children.size()) {
            ++stack.back().second;
            const QNNode *child = node->m_children[next].get();
            if (child && !(child->m_holds & HoldsKnown))
                stack.emplace_back(child, 0);
            continue;
        }
        std::uint8_t holds = HoldsKnown;
        if (const QVariant *note = findIn(node->m_data, kNote); note && note->isValid())
            holds |= HoldsNote;
        if (!node->m_children.empty())
            holds |= node->m_isExpanded ? HoldsExpandedParent : HoldsCollapsedParent;
        for (auto it = node->m_children.begin(); it != node->m_children.end() && holds != all; ++it) {
            if (*it)
                holds |= (*it)->m_holds;
        }
        node->m_holds = holds;
        stack.pop_back();
    }
}

QVariant QNNode::dataForKey(const QString &key) const
{
    if (key.isNull())
        return {};
    const QVariant *value = findIn(m_data, key);
    if (!value)
        return {};
    if ((key == kTitle || key == kNote) && value->metaType().id() != QMetaType::QString && !isAttributedStringValue(*value))
        QNExceptionController::raiseWithString(QStringLiteral("invocation"));
    return *value;
}

bool QNNode::setDataForKey(const QVariant &value, const QString &key)
{
    if (key.isNull())
        return false;
    storeIn(m_data, key, value);
    if (key == kNote)
        subtreeChanged();
    else
        noteChange();
    return true;
}

void QNNode::removeDataForKey(const QString &key)
{
    if (key.isNull())
        return;
    storeIn(m_data, key, QVariant());
    if (key == kNote)
        subtreeChanged();
    else
        noteChange();
}

void QNNode::setRuntimeAttributeValueForKey(const QVariant &value, const QString &key)
{
    if (key.isNull())
        return;
    if (!m_runtimeAttributes) {
        if (!value.isValid())
            return; // nothing to remove
        m_runtimeAttributes = std::make_unique<RuntimeAttributes>();
    }
    storeIn(*m_runtimeAttributes, key, value);
}

const QVariant *QNNode::findRuntimeAttribute(const QString &key) const
{
    return m_runtimeAttributes ? findIn(*m_runtimeAttributes, key) : nullptr;
}

QVariant QNNode::runtimeAttributeValueForKey(const QString &key) const
{
    if (key.isNull())
        return {};
    const QVariant *value = findRuntimeAttribute(key);
    return value ? *value : QVariant();
}

QVariantMap QNNode::runtimeAttributes() const
{
    return m_runtimeAttributes ? mapOf(*m_runtimeAttributes) : QVariantMap();
}

std::uint64_t QNNode::hashNumber() const
{
    if (m_hashNumber == 0)
        m_hashNumber = g_nextHashNumber.fetch_add(1, std::memory_order_relaxed);
    return m_hashNumber;
}

bool QNNode::isAttributedStringValue(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<platform::AttributedString>();
}

QString QNNode::textOfValue(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QString)
        return value.toString();
    if (isAttributedStringValue(value))
        return value.value<platform::AttributedString>().string();
    return QStringLiteral("");
}

// Nested walks. Depth is bounded by the data: values come from archives whose nesting the
// unarchiver limits, or from the program itself. Values are only written back when they
// changed, so untouched dictionaries stay shared.

namespace {

// Applies `leaf` to every value below, recursing through dictionaries and arrays; `leaf`
// answers whether it changed the value.
template <class Leaf>
bool walkValue(QVariant &value, const Leaf &leaf);

template <class Leaf>
bool walkDictionary(QVariantMap &dictionary, const Leaf &leaf)
{
    bool changed = false;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        QVariant value = it.value();
        if (walkValue(value, leaf)) {
            const QString key = it.key();
            dictionary.insert(key, value); // the key exists: only its value changes
            it = dictionary.constFind(key);
            changed = true;
        }
    }
    return changed;
}

template <class Leaf>
bool walkArray(QVariantList &array, const Leaf &leaf)
{
    bool changed = false;
    for (qsizetype i = 0; i < array.size(); ++i) {
        QVariant value = array.at(i);
        if (walkValue(value, leaf)) {
            array[i] = value;
            changed = true;
        }
    }
    return changed;
}

template <class Leaf>
bool walkValue(QVariant &value, const Leaf &leaf)
{
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap: {
        QVariantMap inner = value.toMap();
        if (!walkDictionary(inner, leaf))
            return false;
        value = inner;
        return true;
    }
    case QMetaType::QVariantList: {
        QVariantList inner = value.toList();
        if (!walkArray(inner, leaf))
            return false;
        value = inner;
        return true;
    }
    default:
        return leaf(value);
    }
}

auto stringReplacer(const QString &target, const QString &replacement)
{
    return [&target, &replacement](QVariant &value) {
        if (value.metaType().id() != QMetaType::QString)
            return false;
        const QString *s = static_cast<const QString *>(value.constData());
        // Nearly every string lacks the target's first character: one quick scan settles it.
        if ((!target.isEmpty() && !s->contains(target.front())) || !s->contains(target, Qt::CaseSensitive))
            return false;
        QString copy = *s;
        copy.replace(target, replacement, Qt::CaseSensitive);
        value = copy;
        return true;
    };
}

// Font fixing of attributed-string values, each on a copy over its whole length.
bool fixFontOfValue(QVariant &value)
{
    if (!QNNode::isAttributedStringValue(value))
        return false;
    platform::AttributedString text = value.value<platform::AttributedString>();
    NSAttributedStringPrivateCategories::fixFontAttributes_suitableForDocumentInRange(text, text.fullRange());
    value = QVariant::fromValue(std::move(text));
    return true;
}

} // namespace

void QNNode::replaceOccurenceOfStringWithStringInDictionary(const QString &target, const QString &replacement,
                                                            QVariantMap &dictionary)
{
    if (!target.isEmpty())
        walkDictionary(dictionary, stringReplacer(target, replacement));
}

void QNNode::replaceOccurenceOfStringWithStringInArray(const QString &target, const QString &replacement,
                                                       QVariantList &array)
{
    if (!target.isEmpty())
        walkArray(array, stringReplacer(target, replacement));
}

void QNNode::fixFontAttributesInDictionary(QVariantMap &dictionary) { walkDictionary(dictionary, fixFontOfValue); }

void QNNode::fixFontAttributesInArray(QVariantList &array) { walkArray(array, fixFontOfValue); }

// ------------------------------------------------------------------ archiving

namespace {

const QString kEscaped = QStringLiteral("\\$null");
const QString kNull = QStringLiteral("$null");

[[noreturn]] void corrupt(const QString &reason)
{
    throw platform::KeyedArchiveException(platform::KeyedArchiveException::Kind::Corrupt, reason);
}

// Item values may name items (the root's list of items shown in tabs names items of the
// tree, the root among them), but a tree or a controller has no business there.
enum ValueScan : unsigned { NamesItem = 1, NamesTreeOrController = 2 };

// Looks through every level the reader allows (no recursion: values nest as deep as
// the archive does), including inside objects kept opaque.
unsigned scanValue(const QVariant &top)
{
    const int type = top.metaType().id();
    if (type < QMetaType::User && type != QMetaType::QVariantMap && type != QMetaType::QVariantList)
        return 0; // strings, numbers and the like name nothing
    unsigned found = 0;
    std::vector<QVariant> pending{top};
    while (!pending.empty()) {
        const QVariant value = std::move(pending.back());
        pending.pop_back();
        switch (value.metaType().id()) {
        case QMetaType::QVariantMap: {
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                pending.push_back(it.value());
            continue;
        }
        case QMetaType::QVariantList: {
            const QVariantList list = value.toList();
            for (const QVariant &v : list)
                pending.push_back(v);
            continue;
        }
        default:
            break;
        }
        // What an unknown object's values hold strongly counts as held by the item.
        if (value.metaType() == QMetaType::fromType<platform::ArchivedReference>()) {
            pending.push_back(value.value<platform::ArchivedReference>().object);
            continue;
        }
        const platform::CodingPtr object = platform::codingPtr(value);
        if (!object)
            continue;
        if (std::dynamic_pointer_cast<QNNode>(object))
            found |= NamesItem;
        else if (std::dynamic_pointer_cast<QNTree>(object) || std::dynamic_pointer_cast<QNTreeController>(object))
            found |= NamesTreeOrController;
        else if (const auto opaque = std::dynamic_pointer_cast<platform::ArchivedObject>(object)) {
            for (const auto &entry : opaque->values())
                pending.push_back(entry.second);
        }
    }
    return found;
}

// The one value that may name items: the root's list of the items opened in tabs, a
// flat list of items.
const QString kTabRootItemsKey = QStringLiteral("rootItems");

bool isListOfItems(const QVariant &value)
{
    if (value.metaType().id() != QMetaType::QVariantList)
        return false;
    const QVariantList list = value.toList();
    return std::all_of(list.cbegin(), list.cend(),
                       [](const QVariant &v) { return platform::codingCast<QNNode>(v) != nullptr; });
}

// Nodes read while a session is open whose values name items: the only way a read outline
// can hold itself alive, so a failed read drops their values.
thread_local std::vector<std::weak_ptr<QNNode>> *t_nodesNamingItems = nullptr;

// The reading that nodes leave their children to, if any.
thread_local QNNode::ChildReading *t_childReading = nullptr;

// Entries read in the archive's order put in the order of a map's keys, the last of equal
// keys kept, as a map read from the archive would hold them.
void inKeyOrder(ValueList &entries)
{
    if (entries.size() < 2)
        return;
    if (entries.size() <= 8) {
        // An item's few values: sorted in place, where a stable sort would take a buffer.
        for (std::size_t i = 1; i < entries.size(); ++i) {
            for (std::size_t j = i; j > 0 && entries[j].first < entries[j - 1].first; --j)
                std::swap(entries[j], entries[j - 1]);
        }
    } else {
        std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i + 1 < entries.size() && entries[i + 1].first == entries[i].first)
            continue;
        if (kept != i)
            entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.resize(kept);
}

} // namespace

void QNNode::encodeWithCoder(platform::Coder &coder)
{
    if (!coder.allowsKeyedCoding())
        QNExceptionController::raiseWithString(QStringLiteral("coder not allow keyed coding"));
    // (Asked of every item: the exact class is told quicker than any subclass.)
    auto *archiver = typeid(coder) == typeid(platform::KeyedArchiver) ? static_cast<platform::KeyedArchiver *>(&coder)
                                                                       : dynamic_cast<platform::KeyedArchiver *>(&coder);
    if (archiver) {
        // Most items hold a few values: their entries stay on the stack.
        using Entry = std::pair<const QString *, const QVariant *>;
        Entry local[16];
        std::vector<Entry> many;
        Entry *entries = local;
        if (std::size_t(m_data.size()) > std::size(local)) {
            many.resize(std::size_t(m_data.size()));
            entries = many.data();
        }
        std::vector<QVariant> escaped; // sized once when first needed: entries point into it
        const auto escape = stringReplacer(kNull, kEscaped);
        std::size_t count = 0;
        for (const auto &[key, value] : m_data) {
            // A plain string is looked at in place; only what changes is copied.
            const int type = value.metaType().id();
            const bool mayChange =
                type == QMetaType::QString ? static_cast<const QString *>(value.constData())->contains(QLatin1Char('$')) &&
                                                 static_cast<const QString *>(value.constData())->contains(kNull)
                                           : type == QMetaType::QVariantMap || type == QMetaType::QVariantList;
            QVariant copy;
            if (mayChange && (copy = value, walkValue(copy, escape))) {
                if (escaped.empty())
                    escaped.reserve(std::size_t(m_data.size()));
                escaped.push_back(std::move(copy));
                entries[count++] = Entry(&key, &escaped.back());
            } else {
                entries[count++] = Entry(&key, &value);
            }
        }
        std::sort(entries, entries + count, [](const Entry &a, const Entry &b) { return *a.first < *b.first; });
        // What the calls below write for other coders, in one call: items are most of an archive.
        using Field = platform::KeyedArchiver::Field;
        static const QString parentKey = QStringLiteral("parent"), childrenKey = QStringLiteral("children"),
                             dataKey = QStringLiteral("data"), expandedKey = QStringLiteral("expanded"),
                             outlineStyleKey = QStringLiteral("outlineStyle"),
                             versionKey = QStringLiteral("encoding_version");
        const Field fields[] = {
            {.kind = Field::ConditionalObject, .key = &parentKey, .object = m_parent.lock()},
            {.kind = Field::ObjectList,
             .key = &childrenKey,
             .list = &m_children,
             .count = m_children.size(),
             .objectAt = [](const void *list, std::size_t i) -> platform::Coding * {
                 return (*static_cast<const QNNodeList *>(list))[i].get();
             }},
            {.kind = Field::Dictionary, .key = &dataKey, .entries = std::span<const Entry>(entries, count)},
            {.kind = Field::Bool, .key = &expandedKey, .integer = m_isExpanded},
            {.kind = Field::Bool, .key = &outlineStyleKey, .integer = m_isOutlineStyle},
            {.kind = Field::Integer, .key = &versionKey, .integer = 2},
        };
        archiver->encodeFields(fields);
        return;
    }
    coder.encodeConditionalObjectForKey(platform::codingVariant(m_parent.lock()), QStringLiteral("parent"));
    QVariantList children;
    children.reserve(static_cast<qsizetype>(m_children.size()));
    for (const QNNodeRef &child : m_children)
        children.append(platform::codingVariant(child));
    coder.encodeObjectForKey(children, QStringLiteral("children"));
    QVariantMap data = mapOf(m_data); // the node's own values stay as they are
    walkDictionary(data, stringReplacer(kNull, kEscaped));
    coder.encodeObjectForKey(data, QStringLiteral("data"));
    coder.encodeBoolForKey(m_isExpanded, QStringLiteral("expanded"));
    coder.encodeBoolForKey(m_isOutlineStyle, QStringLiteral("outlineStyle"));
    coder.encodeIntegerForKey(2, QStringLiteral("encoding_version"));
}

QNNodeRef QNNode::takeListedChild(QNNodeRef child)
{
    if (!child)
        corrupt(QStringLiteral("an item's children hold something that is not an item"));
    if (child->m_decoding)
        corrupt(QStringLiteral("an item lists itself or one of its ancestors as a child"));
    if (child->m_listedWhileDecoding)
        corrupt(QStringLiteral("an item is listed as a child more than once"));
    child->m_listedWhileDecoding = true;
    return child;
}

void QNNode::initWithCoder(platform::Coder &coder)
{
    noteChange();
    if (!coder.allowsKeyedCoding())
        QNExceptionController::raiseWithString(QStringLiteral("coder not allow keyed coding"));

    // Marked while it is being read. A child list may only take nodes that are completely
    // read, so every ownership edge points at a node finished earlier and no child list
    // can close a cycle. (A parent reference to a node being read is the ordinary case.)
    struct Decoding {
        QNNode *node;
        explicit Decoding(QNNode *n) : node(n) { node->m_decoding = true; }
        ~Decoding() { node->m_decoding = false; }
    } decoding(this);

    const QVariant parent = coder.decodeObjectForKey(QStringLiteral("parent"));
    if (parent.isValid()) {
        QNNodeRef parentNode = platform::codingCast<QNNode>(parent);
        if (!parentNode)
            corrupt(QStringLiteral("an item's parent is not an item"));
        m_parent = parentNode;
    }

    ChildReading *reading = t_childReading && &t_childReading->m_unarchiver == &coder ? t_childReading : nullptr;
    const std::size_t firstReference = reading ? reading->m_references.size() : 0;
    if (reading && reading->m_unarchiver.appendArrayReferencesForKey(QStringLiteral("children"), reading->m_references)) {
        reading->m_pending.push_back({std::static_pointer_cast<QNNode>(shared_from_this()), firstReference,
                                      reading->m_references.size() - firstReference,
                                      reading->m_unarchiver.decodingReference()});
    } else {
        if (reading) // the children are read here; the node still counts in the reading
            reading->m_pending.push_back({std::static_pointer_cast<QNNode>(shared_from_this()), 0, ChildReading::ReadAlready,
                                          reading->m_unarchiver.decodingReference()});
        const QVariant children = coder.decodeObjectForKey(QStringLiteral("children"));
        if (children.isValid()) {
            if (children.metaType().id() != QMetaType::QVariantList)
                corrupt(QStringLiteral("an item's children are not a list"));
            const QVariantList list = children.toList();
            QNNodeList nodes;
            nodes.reserve(static_cast<std::size_t>(list.size()));
            for (const QVariant &entry : list)
                nodes.push_back(takeListedChild(platform::codingCast<QNNode>(entry)));
            m_children = std::move(nodes);
            subtreeChanged();
        }
    }

    // The data: straight into the node's list when the reading allows, else through a map.
    ValueList entries;
    bool haveData = false;
    if (reading && reading->m_unarchiver.decodeDictionaryEntriesForKey(QStringLiteral("data"), entries)) {
        inKeyOrder(entries);
        haveData = true;
    } else {
        const QVariant data = coder.decodeObjectForKey(QStringLiteral("data"));
        if (data.isValid()) {
            if (data.metaType().id() != QMetaType::QVariantMap)
                corrupt(QStringLiteral("an item's data is not a dictionary"));
            entries = listOf(data.toMap());
            haveData = true;
        }
    }
    if (haveData) {
        const bool unescape = coder.containsValueForKey(QStringLiteral("encoding_version"))
            && coder.decodeIntegerForKey(QStringLiteral("encoding_version")) >= 2;
        adoptReadValues(entries, unescape);
    }

    m_isExpanded = coder.decodeBoolForKey(QStringLiteral("expanded"));
    subtreeChanged();
    m_isOutlineStyle = coder.decodeBoolForKey(QStringLiteral("outlineStyle"));
}

void QNNode::adoptReadValues(ValueList &entries, bool unescape)
{
    {
        unsigned found = 0;
        for (const auto &[key, value] : entries) {
            const unsigned inValue = scanValue(value);
            if (inValue & NamesTreeOrController)
                corrupt(QStringLiteral("an item's data holds a whole outline"));
            // Items named anywhere else could own their own owners (the root, an
            // ancestor) and so keep the outline alive for ever. A tab list may sit in
            // any item (a save copies the document's keys into the shown tab's root);
            // the reader drops it from every item but the root.
            if ((inValue & NamesItem) && !(key == kTabRootItemsKey && isListOfItems(value)))
                corrupt(QStringLiteral("an item's data names items"));
            found |= inValue;
        }
        if ((found & NamesItem) && t_nodesNamingItems)
            t_nodesNamingItems->push_back(weak_from_this());
        if (unescape) {
            const auto unescaper = stringReplacer(kEscaped, kNull);
            for (auto &entry : entries)
                walkValue(entry.second, unescaper);
        }
        for (auto &entry : entries)
            walkValue(entry.second, fixFontOfValue);
        m_data.clear();
        m_data.reserve(qsizetype(entries.size()));
        for (auto &entry : entries)
            m_data.push_back(std::move(entry));
    }
}

// Archives of this many objects and more have their items made in blocks, one arena per
// reading (readings nest on a thread as their objects do).
constexpr std::uint64_t LargeArchiveObjects = std::uint64_t(1) << 16;
thread_local std::vector<std::unique_ptr<platform::BlockArena>> t_arenas;

// Makes items in the arena of the reading under way on this thread. Holds nothing, so
// the copy kept with every item costs no room (an arena's own allocator keeps a pointer).
namespace {
template <class T>
struct ReadingArenaAllocator {
    using value_type = T;
    ReadingArenaAllocator() = default;
    template <class U>
    ReadingArenaAllocator(const ReadingArenaAllocator<U> &)
    {
    }
    T *allocate(std::size_t n) { return static_cast<T *>(t_arenas.back()->allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T *p, std::size_t) noexcept { platform::BlockArena::deallocate(p); }
    template <class U>
    bool operator==(const ReadingArenaAllocator<U> &) const
    {
        return true;
    }
};
static_assert(std::is_empty_v<ReadingArenaAllocator<QNNode>>);
} // namespace

QNNode::ChildReading::ChildReading(platform::KeyedUnarchiver &unarchiver)
    : m_unarchiver(unarchiver), m_previous(t_childReading)
{
    // No archive holds more items than objects. Room for them all at once costs only the
    // pages used, where growing by doubling would copy the lists and write twice as much.
    m_pending.reserve(std::size_t(unarchiver.objectCount()));
    m_references.reserve(std::size_t(unarchiver.objectCount()));
    t_arenas.push_back(unarchiver.objectCount() >= LargeArchiveObjects ? std::make_unique<platform::BlockArena>() : nullptr);
    t_childReading = this;
}

QNNode::ChildReading::~ChildReading()
{
    t_childReading = m_previous;
    t_arenas.pop_back();
}

void QNNode::ChildReading::readChildren()
{
    noteChange();
    try {
        readPending();
    } catch (...) {
        // Nodes that list each other would keep each other alive: a refused outline lets go.
        for (const Pending &pending : m_pending)
            pending.node->m_children.clear();
        m_pending.clear();
        throw;
    }
    m_pending.clear();
    m_references.clear();
}

QNNodeRef QNNode::ChildReading::readPlainItem(std::uint64_t reference, std::size_t listing)
{
    using Raw = platform::KeyedUnarchiver::RawValue;
    enum { Parent, Children, Data, Expanded, OutlineStyle, Version, KeyCount };
    static constexpr QLatin1StringView keys[KeyCount] = {
        QLatin1StringView("parent"),   QLatin1StringView("children"),     QLatin1StringView("data"),
        QLatin1StringView("expanded"), QLatin1StringView("outlineStyle"), QLatin1StringView("encoding_version")};
    Raw values[KeyCount];
    if (!m_unarchiver.readPlainObject(reference, QLatin1StringView("QNNode"), keys, values))
        return nullptr;
    // Anything else than what this program writes is left to the ordinary decoding.
    const Raw &parent = values[Parent];
    if (parent.kind != Raw::Missing
        && (parent.kind != Raw::Reference || (parent.value != 0 && std::uint64_t(parent.value) != m_pending[listing].reference)))
        return nullptr;
    auto flag = [](const Raw &raw, bool &out) {
        out = raw.value != 0;
        return raw.kind == Raw::Missing || raw.kind == Raw::Bool || raw.kind == Raw::Integer;
    };
    bool expanded = false, outlineStyle = false;
    if (!flag(values[Expanded], expanded) || !flag(values[OutlineStyle], outlineStyle))
        return nullptr;
    const Raw &version = values[Version];
    if (version.kind != Raw::Missing && version.kind != Raw::Integer && version.kind != Raw::Bool)
        return nullptr;
    const Raw &data = values[Data], &children = values[Children];
    if ((data.kind != Raw::Missing && data.kind != Raw::Reference)
        || (children.kind != Raw::Missing && children.kind != Raw::Reference))
        return nullptr;

    std::uint64_t expandedSize = 1 + (parent.kind == Raw::Reference ? 1 : 0);
    ValueList &entries = m_entries;
    entries.clear();
    if (data.kind == Raw::Reference) {
        if (data.value == 0) {
            ++expandedSize;
        } else {
            const std::uint64_t read = m_unarchiver.appendPlainDictionaryEntries(std::uint64_t(data.value), entries);
            if (read == 0)
                return nullptr;
            expandedSize += read;
        }
    }
    const std::size_t first = m_references.size();
    if (children.kind == Raw::Reference
        && !m_unarchiver.appendArrayReferences(std::uint64_t(children.value), m_references)) {
        m_references.resize(first);
        return nullptr;
    }

    QNNodeRef node = t_arenas.back() ? std::allocate_shared<QNNode>(ReadingArenaAllocator<QNNode>()) : QNNode::create();
    if (parent.kind == Raw::Reference && parent.value != 0)
        node->m_parent = m_pending[listing].node;
    node->m_isExpanded = expanded;
    node->m_isOutlineStyle = outlineStyle;
    if (data.kind == Raw::Reference && data.value != 0) {
        inKeyOrder(entries);
        node->adoptReadValues(entries, version.kind != Raw::Missing && version.value >= 2);
    }
    m_pending.push_back({node, first, m_references.size() - first, reference});
    platform::prepareRoomAhead(m_pending, m_pending.size() - 1);
    platform::prepareRoomAhead(m_references, first);
    m_unarchiver.noteObjectRead(reference, node, expandedSize);
    return node;
}

void QNNode::ChildReading::readPending()
{
    // Depth first, as the archive lays items out: a node's children are read right after
    // it, and the rest of its parent's after them. Reading a node adds its own entry (and
    // those of nodes its values name) to the list; they go on the stack at once. Only the
    // nodes on the stack keep count of the children read so far.
    struct Level {
        std::size_t at;     // the entry
        std::size_t next;   // children read so far
        QNNodeList read;    // the children read
    };
    std::vector<Level> stack;
    const std::size_t tops = m_pending.size();
    for (std::size_t top = 0; top < tops; ++top) {
        stack.push_back({top, 0, {}});
        while (!stack.empty()) {
            Level &level = stack.back();
            const std::size_t at = level.at;
            const std::size_t count = m_pending[at].count;
            if (count == ReadAlready || level.next == count) {
                if (count != ReadAlready) {
                    m_pending[at].node->m_children = std::move(level.read);
                    m_pending[at].node->subtreeChanged();
                }
                stack.pop_back();
                continue;
            }
            const std::uint64_t reference = m_references[m_pending[at].first + level.next++];
            const std::size_t before = m_pending.size();
            QNNodeRef child = readPlainItem(reference, at);
            if (!child)
                child = platform::codingCast<QNNode>(m_unarchiver.decodeObjectForReference(reference));
            child = takeListedChild(std::move(child));
            Level &listing = stack.back(); // the stack is as it was: reading pushes nothing
            if (listing.read.empty())
                listing.read.reserve(count); // the list's length is known: one allocation per list
            listing.read.push_back(std::move(child));
            for (std::size_t added = m_pending.size(); added-- > before;)
                stack.push_back({added, 0, {}});
        }
    }
    // No node is listed twice, so every node is reached from a node nobody lists, unless
    // some nodes list each other round in a circle.
    std::size_t reached = 0;
    std::vector<const QNNode *> walk;
    for (const Pending &pending : m_pending)
        if (!pending.node->m_listedWhileDecoding)
            walk.push_back(pending.node.get());
    while (!walk.empty()) {
        const QNNode *node = walk.back();
        walk.pop_back();
        ++reached;
        for (const QNNodeRef &child : node->m_children)
            walk.push_back(child.get());
    }
    if (reached != m_pending.size())
        corrupt(QStringLiteral("an item lists itself or one of its ancestors as a child"));
}

QNNode::ReadSession::ReadSession() : m_previous(t_nodesNamingItems) { t_nodesNamingItems = &m_nodes; }

QNNode::ReadSession::~ReadSession() { t_nodesNamingItems = m_previous; }

void QNNode::ReadSession::dropValuesNamingItems(const QNNode *keep)
{
    for (const std::weak_ptr<QNNode> &weak : m_nodes) {
        QNNodeRef node = weak.lock();
        if (!node || node.get() == keep)
            continue;
        erase_if(node->m_data, [](const auto &entry) { return (scanValue(entry.second) & NamesItem) != 0; });
    }
    m_nodes.clear();
    noteChange();
}

void QNNode::releaseValuesNamingItems(const QNNodeRef &top)
{
    noteChange();
    std::vector<QNNode *> pending;
    if (top)
        pending.push_back(top.get());
    while (!pending.empty()) {
        QNNode *node = pending.back();
        pending.pop_back();
        erase_if(node->m_data, [](const auto &entry) { return (scanValue(entry.second) & NamesItem) != 0; });
        for (const QNNodeRef &child : node->m_children)
            pending.push_back(child.get());
    }
}

bool QNNode::isSoundTree(const QNNode *root)
{
    if (!root)
        return false;
    // Breadth first: the list of items passed is the queue, and clears the marks after.
    std::vector<const QNNode *> passed{root};
    root->m_soundWalkMark = true;
    bool sound = true;
    for (std::size_t next = 0; sound && next < passed.size(); ++next) {
        const QNNode *item = passed[next];
        for (const QNNodeRef &child : item->m_children) {
            if (!child || child->m_soundWalkMark || child->m_parent.lock().get() != item) {
                sound = false;
                break;
            }
            child->m_soundWalkMark = true;
            passed.push_back(child.get());
        }
    }
    for (const QNNode *item : passed)
        item->m_soundWalkMark = false;
    return sound;
}
