#include "model/QNNativeArchive.h"

#include "model/QNTreeUndoController.h"

#include "platform/archive/KeyedArchiveSupport.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/core/LargeStack.h"
#include "platform/text/TextCodings.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace {

const QString kRootKey = QStringLiteral("root");

// Writing recurses once per outline level. Documents are written on a large stack, so
// outlines far deeper than anyone writes by hand (text imports can be) save and open again.
// Each level is an item and its child list. (Reading goes level by level and has no such
// limit.)
constexpr int kWriteDepth = 60000 - 16;

// Runs fn on the large stack and answers its result.
template <class Fn>
auto onLargeStack(Fn fn)
{
    std::optional<decltype(fn())> result;
    platform::callWithLargeStack([&] { result.emplace(fn()); });
    return std::move(*result);
}

// Levels below the deepest of the items (the items themselves count as one), and how
// many items there are.
struct Extent {
    std::size_t depth = 0, items = 0;
};

Extent extentOfSubtreesPassedOnce(const QNNodeList &tops);

bool listsAnItemTwice(const QNNodeList &children, std::vector<const QNNode *> &sorted)
{
    const std::size_t n = children.size();
    if (n <= 16) {
        for (std::size_t i = 1; i < n; ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (children[i] == children[j])
                    return true;
            }
        }
        return false;
    }
    sorted.clear();
    for (const QNNodeRef &child : children)
        sorted.push_back(child.get());
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

Extent extentOfSubtrees(const QNNodeList &tops)
{
    // A sound outline reaches each item once: every child names the item that lists it, and
    // no top is listed again. Then no table of the items passed is needed.
    platform::keyedarchive::FlatMap<bool> topSet;
    std::vector<std::pair<const QNNode *, std::size_t>> stack;
    for (const QNNodeRef &top : tops) {
        if (!top)
            continue;
        bool first = false;
        topSet.insert(std::uint64_t(reinterpret_cast<std::uintptr_t>(top.get())), true, &first);
        if (!first)
            return extentOfSubtreesPassedOnce(tops);
        stack.emplace_back(top.get(), 1);
    }
    std::size_t deepest = 0, items = 0;
    std::vector<const QNNode *> sorted;
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        ++items;
        deepest = std::max(deepest, depth);
        if (listsAnItemTwice(node->children(), sorted))
            return extentOfSubtreesPassedOnce(tops);
        for (const QNNodeRef &child : node->children()) {
            if (!child || child->parent().get() != node ||
                topSet.find(std::uint64_t(reinterpret_cast<std::uintptr_t>(child.get()))))
                return extentOfSubtreesPassedOnce(tops);
            stack.emplace_back(child.get(), depth + 1);
        }
    }
    return {deepest, items};
}

// The same for any outline: an item reached twice counts once.
Extent extentOfSubtreesPassedOnce(const QNNodeList &tops)
{
    std::size_t deepest = 0, items = 0;
    platform::keyedarchive::FlatMap<bool> seen; // the archiver writes a node reached twice once
    std::vector<std::pair<const QNNode *, std::size_t>> stack;
    for (const QNNodeRef &top : tops) {
        if (top)
            stack.emplace_back(top.get(), 1);
    }
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        bool first = false;
        seen.insert(std::uint64_t(reinterpret_cast<std::uintptr_t>(node)), true, &first);
        if (!first)
            continue;
        ++items;
        deepest = std::max(deepest, depth);
        for (const QNNodeRef &child : node->children())
            stack.emplace_back(child.get(), depth + 1);
    }
    return {deepest, items};
}

// Archives the root object, whose items are `tops` and their subtrees. An outline too
// deep to be read back is refused before anything is written.
QByteArray archived(const QVariant &root, const QNNodeList &tops, bool mapRuntimeController,
                    const platform::BinaryPlistWriter::Sink &sink = {}, bool *sinkFailed = nullptr)
{
    QNNativeArchive::registerClasses();
    const Extent extent = extentOfSubtrees(tops);
    if (2 * extent.depth + 8 > std::size_t(kWriteDepth))
        throw platform::KeyedArchiveException(platform::KeyedArchiveException::Kind::Unsupported,
                                              QStringLiteral("the outline nests too deeply to be archived"));
    return onLargeStack([&] {
        platform::KeyedArchiver archiver(sink);
        archiver.setMaximumDepth(kWriteDepth);
        archiver.reserveObjects(extent.items);
        if (mapRuntimeController)
            archiver.setClassNameForClass(QStringLiteral("QNTreeUndoController"),
                                          QStringLiteral("QNTreeRuntimeAttributesController"));
        archiver.encodeObjectForKey(root, kRootKey);
        QByteArray data = archiver.encodedData();
        if (sinkFailed)
            *sinkFailed = archiver.writeFailed();
        return data;
    });
}

[[noreturn]] void corrupt(const QString &reason)
{
    throw platform::KeyedArchiveException(platform::KeyedArchiveException::Kind::Corrupt, reason);
}

QVariant decodeRoot(const QByteArray &data, const QStringList &allowedClasses,
                    QNNativeArchive::ReadAs readAs = QNNativeArchive::ReadAs::Recorded)
{
    QNNativeArchive::registerClasses();
    platform::KeyedUnarchiver unarchiver(data);
    QNNode::ChildReading children(unarchiver);
    if (!allowedClasses.isEmpty()) {
        unarchiver.setAllowedClasses(allowedClasses);
        // Values of classes from a newer version pass through as the document reader keeps them.
        unarchiver.setAllowsUnregisteredClasses(true);
    }
    if (readAs == QNNativeArchive::ReadAs::UndoController) {
        unarchiver.setClassForClassName(QStringLiteral("QNTreeUndoController"), QStringLiteral("QNTreeController"));
        unarchiver.setClassForClassName(QStringLiteral("QNTreeUndoController"),
                                        QStringLiteral("QNTreeRuntimeAttributesController"));
    }
    QVariant root = unarchiver.decodeObjectForKey(kRootKey);
    children.readChildren();
    return root;
}

// Runs a read; when it fails, values that name items are dropped so that a hostile
// archive cannot leave items holding each other alive. Items are read level by level, so
// any thread's stack will do.
template <class Read>
auto guardedRead(Read read)
{
    QNNode::ReadSession session;
    try {
        return read(session);
    } catch (...) {
        session.dropValuesNamingItems();
        throw;
    }
}

} // namespace

void QNNativeArchive::registerClasses()
{
    static const bool registered = [] {
        platform::registerTextCodings(); // item text of rich outlines
        platform::CodingRegistry::registerClass<QNNode>(QStringLiteral("QNNode"), QStringLiteral("NSObject"));
        platform::CodingRegistry::registerClass<QNTree>(QStringLiteral("QNTree"), QStringLiteral("NSObject"));
        platform::CodingRegistry::registerClass<QNTreeController>(QStringLiteral("QNTreeController"),
                                                                  QStringLiteral("NSObject"));
        platform::CodingRegistry::registerClass(
            QStringLiteral("QNTreeRuntimeAttributesController"), QStringLiteral("QNTreeController"),
            [] { return platform::CodingPtr(std::make_shared<QNTreeRuntimeAttributesController>(nullptr)); });
        platform::CodingRegistry::registerClass<QNTreeUndoController>(QStringLiteral("QNTreeUndoController"),
                                                                      QStringLiteral("QNTreeRuntimeAttributesController"));
        return true;
    }();
    (void)registered;
}

QByteArray QNNativeArchive::archivedDataWithTreeController(const QNTreeControllerRef &controller)
{
    return archived(platform::codingVariant(controller),
                    QNNodeList{controller && controller->tree() ? controller->tree()->rootItem() : nullptr}, true);
}

bool QNNativeArchive::writeTreeController(const QNTreeControllerRef &controller,
                                          const platform::BinaryPlistWriter::Sink &sink)
{
    bool failed = false;
    archived(platform::codingVariant(controller),
             QNNodeList{controller && controller->tree() ? controller->tree()->rootItem() : nullptr}, true, sink, &failed);
    return !failed;
}

QNTreeControllerRef QNNativeArchive::treeControllerWithData(const QByteArray &data, ReadAs readAs,
                                                            const QStringList &allowedClasses)
{
    return guardedRead([&](QNNode::ReadSession &session) {
        QNTreeControllerRef controller = platform::codingCast<QNTreeController>(decodeRoot(data, allowedClasses, readAs));
        if (!controller)
            session.dropValuesNamingItems();
        return controller;
    });
}

QVariant QNNativeArchive::rootObjectWithData(const QByteArray &data, ReadAs readAs, const QStringList &allowedClasses)
{
    return guardedRead([&](QNNode::ReadSession &session) {
        QVariant root = decodeRoot(data, allowedClasses, readAs);
        // Only a controller's root may keep its list of tab items; any other root
        // object is refused by the caller, and its items must not hold each other.
        const QNTreeControllerRef controller = platform::codingCast<QNTreeController>(root);
        const QNNodeRef rootItem = controller && controller->tree() ? controller->tree()->rootItem() : nullptr;
        session.dropValuesNamingItems(rootItem.get());
        return root;
    });
}

QByteArray QNNativeArchive::archivedDataWithItems(const QNNodeList &items)
{
    QVariantList list;
    list.reserve(static_cast<qsizetype>(items.size()));
    for (const QNNodeRef &item : items)
        list.append(platform::codingVariant(item));
    return archived(list, items, false);
}

QNNodeList QNNativeArchive::itemsWithData(const QByteArray &data, const QStringList &allowedClasses)
{
    return guardedRead([&](QNNode::ReadSession &session) {
        const QVariant root = decodeRoot(data, allowedClasses);
        session.dropValuesNamingItems(); // pasted items are no document's root
        if (root.metaType().id() != QMetaType::QVariantList)
            corrupt(QStringLiteral("the archive holds no list of items"));
        const QVariantList list = root.toList();
        QNNodeList items;
        items.reserve(static_cast<std::size_t>(list.size()));
        for (const QVariant &entry : list) {
            QNNodeRef item = platform::codingCast<QNNode>(entry);
            if (!item)
                corrupt(QStringLiteral("the list holds something that is not an item"));
            items.push_back(std::move(item));
        }
        // Each item is pasted as a subtree of its own: no item may turn up twice, and every
        // child must name the item that lists it.
        std::unordered_set<const QNNode *> seen;
        std::vector<const QNNode *> stack;
        for (const QNNodeRef &item : items) {
            stack.push_back(item.get());
            while (!stack.empty()) {
                const QNNode *node = stack.back();
                stack.pop_back();
                if (!seen.insert(node).second)
                    corrupt(QStringLiteral("an item turns up twice in the list"));
                for (const QNNodeRef &child : node->children()) {
                    if (child->parent().get() != node)
                        corrupt(QStringLiteral("an item's parent does not list it"));
                    stack.push_back(child.get());
                }
            }
        }
        return items;
    });
}

QNNodeRef QNNativeArchive::copyOfItem(const QNNodeRef &item)
{
    if (!item)
        return nullptr;
    const QByteArray data = archived(platform::codingVariant(item), QNNodeList{item}, false);
    return guardedRead([&](QNNode::ReadSession &) { return platform::codingCast<QNNode>(decodeRoot(data, {})); });
}
