#include "model/QNNativeArchive.h"

#include "model/QNTreeUndoController.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/TextCodings.h"

#include <unordered_set>

namespace {

const QString kRootKey = QStringLiteral("root");

[[noreturn]] void corrupt(const QString &reason)
{
    throw platform::KeyedArchiveException(platform::KeyedArchiveException::Kind::Corrupt, reason);
}

QVariant decodeRoot(const QByteArray &data, const QStringList &allowedClasses,
                    QNNativeArchive::ReadAs readAs = QNNativeArchive::ReadAs::Recorded)
{
    QNNativeArchive::registerClasses();
    platform::KeyedUnarchiver unarchiver(data);
    if (!allowedClasses.isEmpty())
        unarchiver.setAllowedClasses(allowedClasses);
    if (readAs == QNNativeArchive::ReadAs::UndoController) {
        unarchiver.setClassForClassName(QStringLiteral("QNTreeUndoController"), QStringLiteral("QNTreeController"));
        unarchiver.setClassForClassName(QStringLiteral("QNTreeUndoController"),
                                        QStringLiteral("QNTreeRuntimeAttributesController"));
    }
    return unarchiver.decodeObjectForKey(kRootKey);
}

// Runs a read; when it fails, values that name items are dropped so that a hostile
// archive cannot leave items holding each other alive.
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
    registerClasses();
    platform::KeyedArchiver archiver;
    archiver.setClassNameForClass(QStringLiteral("QNTreeUndoController"), QStringLiteral("QNTreeRuntimeAttributesController"));
    archiver.encodeObjectForKey(platform::codingVariant(controller), kRootKey);
    return archiver.encodedData();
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
    return guardedRead([&](QNNode::ReadSession &) { return decodeRoot(data, allowedClasses, readAs); });
}

QByteArray QNNativeArchive::archivedDataWithItems(const QNNodeList &items)
{
    registerClasses();
    QVariantList list;
    list.reserve(static_cast<qsizetype>(items.size()));
    for (const QNNodeRef &item : items)
        list.append(platform::codingVariant(item));
    platform::KeyedArchiver archiver;
    archiver.encodeObjectForKey(list, kRootKey);
    return archiver.encodedData();
}

QNNodeList QNNativeArchive::itemsWithData(const QByteArray &data, const QStringList &allowedClasses)
{
    return guardedRead([&](QNNode::ReadSession &) {
        const QVariant root = decodeRoot(data, allowedClasses);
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
    registerClasses();
    const QByteArray data = platform::KeyedArchiver::archivedDataWithRootObject(platform::codingVariant(item));
    return guardedRead([&](QNNode::ReadSession &) { return platform::codingCast<QNNode>(decodeRoot(data, {})); });
}
