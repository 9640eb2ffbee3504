// Feeds arbitrary bytes to the native archive readers: a document and an item list.
// Whatever reads must be an outline every walk finishes on: it is validated, walked in
// both directions, levelled, written again and read back. (Fontconfig's own leak is
// suppressed in fuzz/support/leak_suppressions.cpp.)

#include "model/QNNativeArchive.h"
#include "model/QNTree.h"
#include "platform/core/Log.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unordered_set>
#include <vector>

namespace {

void exercise(QNTree &tree)
{
    if (!tree.validateWithRecovery(false))
        return;
    std::size_t forward = 0;
    for (QNNodeRef n = tree.firstItem(); n; n = tree.nextItemByItem(n)) {
        ++forward;
        (void)tree.levelForItem(n);
    }
    std::size_t backward = 0;
    for (QNNodeRef n = tree.lastItemByItem(nullptr); n; n = tree.prevItemByItem(n))
        ++backward;
    if (forward != backward)
        std::abort();
}

// Item values may name items (the root's tab list does, and the document takes it out
// after reading); drop every value of every item reached, so hostile cycles through
// values are freed as a document's reader would free them.
void dropValues(const QNNodeRef &top)
{
    std::unordered_set<QNNode *> seen;
    std::vector<QNNodeRef> stack{top};
    while (!stack.empty()) {
        QNNodeRef node = std::move(stack.back());
        stack.pop_back();
        if (!node || !seen.insert(node.get()).second)
            continue;
        const QVariantMap data = node->data(); // a copy: both ends must be of one map
        std::vector<QVariant> values(data.cbegin(), data.cend());
        node->setData({});
        while (!values.empty()) {
            const QVariant v = std::move(values.back());
            values.pop_back();
            if (v.metaType().id() == QMetaType::QVariantList) {
                for (const QVariant &e : v.toList())
                    values.push_back(e);
            } else if (v.metaType().id() == QMetaType::QVariantMap) {
                for (const QVariant &e : v.toMap())
                    values.push_back(e);
            } else if (QNNodeRef named = platform::codingCast<QNNode>(v)) {
                stack.push_back(named);
            }
        }
        for (const QNNodeRef &child : node->children())
            stack.push_back(child);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    platform::LogCapture quiet;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        if (QNTreeControllerRef controller =
                QNNativeArchive::treeControllerWithData(bytes, QNNativeArchive::ReadAs::UndoController)) {
            exercise(*controller->tree());
            struct Release {
                QNNodeRef root;
                ~Release() { dropValues(root); }
            } release{controller->tree()->rootNode()};
            const QByteArray again = QNNativeArchive::archivedDataWithTreeController(controller);
            if (QNTreeControllerRef reread =
                    QNNativeArchive::treeControllerWithData(again, QNNativeArchive::ReadAs::Recorded))
            {
                exercise(*reread->tree());
                dropValues(reread->tree()->rootNode());
            }
        }
    } catch (const platform::KeyedArchiveException &) {
    }
    try {
        for (const QNNodeRef &item : QNNativeArchive::itemsWithData(bytes)) {
            QNTree tree(item);
            exercise(tree);
            dropValues(item);
        }
    } catch (const platform::KeyedArchiveException &) {
    }
    return 0;
}
