// Feeds arbitrary bytes to the native archive readers: a document and an item list.
// Whatever reads must be an outline every walk finishes on: it is validated, walked in
// both directions, levelled, written again and read back. Run with
// LSAN_OPTIONS=suppressions=tests/support/lsan.supp (fontconfig keeps its caches).

#include "model/QNNativeArchive.h"
#include "model/QNTree.h"
#include "platform/Log.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    platform::LogCapture quiet;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        if (QNTreeControllerRef controller =
                QNNativeArchive::treeControllerWithData(bytes, QNNativeArchive::ReadAs::UndoController)) {
            exercise(*controller->tree());
            const QByteArray again = QNNativeArchive::archivedDataWithTreeController(controller);
            if (QNTreeControllerRef reread =
                    QNNativeArchive::treeControllerWithData(again, QNNativeArchive::ReadAs::Recorded))
                exercise(*reread->tree());
        }
    } catch (const platform::KeyedArchiveException &) {
    }
    try {
        for (const QNNodeRef &item : QNNativeArchive::itemsWithData(bytes)) {
            QNTree tree(item);
            exercise(tree);
        }
    } catch (const platform::KeyedArchiveException &) {
    }
    return 0;
}
