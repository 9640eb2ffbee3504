/*
 * Builds single chains of items thousands of levels deep and sends them through saving, loading,
 * copying and archiving, checking that each step gives back the full depth. `buildChain` nests
 * each new item under the previous one and titles it with its level. `chainDepth` counts levels by
 * following first children. At 40000 levels, saving is expected to give empty data and log one
 * message, copying is expected to throw, and the outline is left whole.
 */
#include "model/QNDataManager.h"
#include "model/QNNativeArchive.h"
#include "platform/core/Log.h"

#include <gtest/gtest.h>

namespace {

// A manager holding one chain of items `depth` levels deep; answers the deepest item.
QNNodeRef buildChain(QNDataManager &manager, int depth)
{
    QNNodeRef item;
    for (int i = 0; i < depth; ++i) {
        // On the first pass there is no item yet, so the chain starts with a top-level item.
        item = item ? manager.tree()->addChildToItem(item) : manager.tree()->addItem();
        item->setDataForKey(QString::number(i), "title");
    }
    return item;
}

int chainDepth(const QNDataManager &manager)
{
    int depth = 0;
    for (QNNodeRef item = manager.firstItem(); item; item = item->countChildren() ? item->childAtIndex(0) : nullptr)
        ++depth;
    return depth;
}

TEST(DeepOutlineArchive, DeepOutlinesSaveAndOpenAgain)
{
    // Deeper than any thread's ordinary stack allows a recursive archive to go.
    for (int depth : {1000, 15000}) {
        QNDataManager manager;
        const QNNodeRef deepest = buildChain(manager, depth);
        const QByteArray data = manager.dataRepresentation();
        ASSERT_FALSE(data.isEmpty()) << depth;
        QNDataManager loaded;
        ASSERT_TRUE(loaded.loadDataRepresentationOfType(data, QString())) << depth;
        EXPECT_EQ(chainDepth(loaded), depth);
        // The last item of the loaded outline must be the deepest one, titled with depth - 1, for
        // example "14999" at depth 15000.
        EXPECT_EQ(QNTree::stringForKeyByItem("title", loaded.lastItemByItem(nullptr)), QString::number(depth - 1));

        const QNNodeRef copy = QNNativeArchive::copyOfItem(manager.firstItem());
        ASSERT_TRUE(copy);
        EXPECT_EQ(QNDataManager::countOfAllItemsByItem(copy), std::uint64_t(depth));
        // Archiving the top item and reading it back must yield one item whose subtree counts the
        // whole chain.
        const QNNodeList items = QNNativeArchive::itemsWithData(QNNativeArchive::archivedDataWithItems({manager.firstItem()}));
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(QNDataManager::countOfAllItemsByItem(items.front()), std::uint64_t(depth));
    }
}

TEST(DeepOutlineArchive, AnOutlineTooDeepToReadBackIsRefusedBeforeWriting)
{
    QNDataManager manager;
    buildChain(manager, 40000);
    // Captures log output while the save is attempted, so the test can check that exactly one
    // message was logged.
    platform::LogCapture log;
    EXPECT_TRUE(manager.dataRepresentation().isEmpty());
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().front().startsWith("Document could not be archived"));
    EXPECT_EQ(manager.countOfAllItems(), 40000u); // the outline itself is untouched
    EXPECT_THROW(QNNativeArchive::copyOfItem(manager.firstItem()), platform::KeyedArchiveException);
}

} // namespace
