/*
 * Tests the data manager over a small outline, A holding B, B holding D and E, and C beside A at
 * the top. It covers counting items, answering for the top level when given no item, filtering
 * item lists by ancestry, values set without undo, converting titles and notes to rich text and
 * back, the metadata string, and loading archived data. Every test builds its own Outline, so no
 * tree is shared between tests. The load tests check that each kind of bad data is logged,
 * recorded as a LoadFailure and leaves the earlier tree controller with its five items, while data
 * saved by one manager loads whole into another.
 */
#include "model/QNDataManager.h"
#include "model/QNExceptionController.h"
#include "model/QNTreeScanner.h"
#include "platform/text/AttributedString.h"
#include "platform/core/Log.h"

#include <gtest/gtest.h>

namespace {

// Builds A{B{D,E},C} under a manager's root; answers the items by title.
struct Outline {
    // The manager owns the tree; the nodes below are added under its root.
    QNDataManager manager;
    QNNodeRef a, b, c, d, e;

    Outline()
    {
        QNTree *tree = manager.tree();
        // A and C end up at the top level in that order, B under A, and D and E under B in that
        // order.
        a = tree->addItem();
        c = tree->addItem();
        b = tree->addChildToItem(a);
        d = tree->addChildToItem(b);
        e = tree->addChildToItem(b);
        // Titles start as plain QStrings under "title"; the rich-text test relies on that starting
        // type.
        for (auto [node, title] : {std::pair{a, "A"}, {b, "B"}, {c, "C"}, {d, "D"}, {e, "E"}})
            node->setDataForKey(QString(title), "title");
    }
};

TEST(QNDataManager, CountsSubtreesAndTheWholeOutline)
{
    Outline o;
    // A count includes the start item and all its descendants: A, B, D and E give 4, and B, D and
    // E give 3.
    EXPECT_EQ(QNDataManager::countOfAllItemsByItem(o.a), 4u);
    EXPECT_EQ(QNDataManager::countOfAllItemsByItem(o.b), 3u); // siblings of the start are not visited
    EXPECT_EQ(QNDataManager::countOfAllItemsByItem(o.d), 1u);
    EXPECT_EQ(QNDataManager::countOfAllItemsByItem(nullptr), 0u);
    // The whole outline counts its five items but not the root that holds them.
    EXPECT_EQ(o.manager.countOfAllItems(), 5u);
    EXPECT_EQ(QNDataManager().countOfAllItems(), 0u);
}

TEST(QNDataManager, ChildrenAndCountsWithoutAnItemAnswerForTheTopLevel)
{
    Outline o;
    // A null item stands for the top level, whose children are A and C.
    EXPECT_EQ(o.manager.childrenByItem(nullptr), (QNNodeList{o.a, o.c}));
    EXPECT_EQ(o.manager.countChildrenOfItem(nullptr), 2u);
    EXPECT_EQ(o.manager.childrenByItem(o.b), (QNNodeList{o.d, o.e}));
    // The index is taken within the item's own parent, so E, B's second child, is at 1.
    EXPECT_EQ(o.manager.indexOfItemInBranch(o.e), 1);
    // A null item has no branch to index into, so the call throws QNException instead of
    // answering.
    EXPECT_THROW(o.manager.indexOfItemInBranch(nullptr), QNException);
    // The last item in outline order under the given item: C for the whole outline, E under A.
    EXPECT_EQ(o.manager.lastItemByItem(nullptr), o.c);
    EXPECT_EQ(o.manager.lastItemByItem(o.a), o.e);
    // The walk is depth first, so after E, the last item under A, comes C.
    EXPECT_EQ(o.manager.nextItemByItem(o.e), o.c);
}

TEST(QNDataManager, ItemsInItemAndWithoutDescendants)
{
    Outline o;
    // Keeps only the listed items that are the given item or lie inside it, in the list's order:
    // from C, B, E, A it keeps B and E. A missing list or a null item gives no list at all.
    EXPECT_EQ(*QNDataManager::itemsInItemItems(o.b, QNNodeList{o.c, o.b, o.e, o.a}), (QNNodeList{o.b, o.e}));
    EXPECT_FALSE(QNDataManager::itemsInItemItems(o.b, std::nullopt).has_value());
    EXPECT_FALSE(QNDataManager::itemsInItemItems(nullptr, QNNodeList{o.a}).has_value());
    // Drops every item that has an ancestor in the list: D and E lie under A, so A and C remain,
    // in their listed order.
    EXPECT_EQ(QNDataManager::itemsRemoveDescendantsFromItems({o.d, o.a, o.c, o.e}), (QNNodeList{o.a, o.c}));
}

TEST(QNDataManager, ValuesWithoutUndo)
{
    Outline o;
    // Setting returns true, and setting an invalid QVariant removes the key yet still returns
    // true.
    EXPECT_TRUE(o.manager.setObjectValueForKeyByItem(3, "label", o.a));
    EXPECT_EQ(o.manager.objectValueForKeyByItem("label", o.a).toInt(), 3);
    EXPECT_TRUE(o.manager.setObjectValueForKeyByItem(QVariant(), "label", o.a)); // none removes, still YES
    EXPECT_FALSE(o.manager.objectValueForKeyByItem("label", o.a).isValid());
    EXPECT_FALSE(o.manager.objectValueForKeyByItem("title", nullptr).isValid());

    // Document-wide values live on the root item, as the read through rootItem shows.
    o.manager.setObjectValueForKey(QVariantMap{{"k", 1}}, "documentProperties");
    EXPECT_EQ(o.manager.rootItem()->dataForKey("documentProperties").toMap().value("k").toInt(), 1);
    o.manager.setObjectValueForKey(QVariant(), "documentProperties");
    EXPECT_FALSE(o.manager.objectValueForKey("documentProperties").isValid());
}

TEST(QNDataManager, ConvertingToRichTextAndBack)
{
    Outline o;
    o.b->setDataForKey(QString("note of B"), "note");
    // Converting B changes B and its descendants, D and E, and both the title and the note; keys
    // an item lacks are not created.
    o.manager.convertItemsToRichText(QNNodeList{o.b}, true, false);
    // B and its descendants, nothing else.
    for (const QNNodeRef &item : {o.b, o.d, o.e})
        EXPECT_EQ(item->dataForKey("title").userType(), qMetaTypeId<platform::AttributedString>());
    EXPECT_EQ(o.b->dataForKey("note").userType(), qMetaTypeId<platform::AttributedString>());
    EXPECT_EQ(o.a->dataForKey("title").typeId(), QMetaType::QString);
    EXPECT_FALSE(o.d->dataForKey("note").isValid()); // no note stays no note

    // The form without a list converts every item; running it twice leaves equal values, so
    // conversion is idempotent.
    o.manager.convertItemsToRichText(true, false);
    const QVariant once = o.b->dataForKey("title");
    o.manager.convertItemsToRichText(true, false); // a second time changes nothing
    EXPECT_EQ(o.b->dataForKey("title"), once);

    // Converting with false gives back plain strings holding the same text as before.
    o.manager.convertItemsToRichText(false, false);
    EXPECT_EQ(o.b->dataForKey("title"), QVariant(QString("B")));
    EXPECT_EQ(o.b->dataForKey("note"), QVariant(QString("note of B")));
}

} // namespace

namespace {

TEST(QNDataManager, MetadataStringJoinsTheTopLevelTextsBySpaces)
{
    // A manager with no items gives an empty string.
    EXPECT_EQ(QNDataManager().metadataString(), "");
    Outline o;
    // The expected text is each top-level item's tree metadata, A's then C's, joined by one space;
    // the contains check shows nested items such as E are included.
    const QString expected = QStringList{QNMetadata::metadataStringWithTreeOfItem(o.a).toString(),
                                         QNMetadata::metadataStringWithTreeOfItem(o.c).toString()}
                                 .join(' ');
    EXPECT_EQ(o.manager.metadataString(), expected);
    EXPECT_TRUE(expected.contains("A") && expected.contains("E") && expected.contains("C"));
}

} // namespace

#include "platform/archive/KeyedArchiver.h"

namespace {

TEST(QNDataManager, LoadOutcomesKeepThePreviousModelOnFailure)
{
    // An archive whose root is a string rather than a tree controller, and one whose root is an
    // invalid variant.
    const QByteArray notAController = platform::KeyedArchiver::archivedDataWithRootObject(QString("just a string"));
    const QByteArray nilRoot = platform::KeyedArchiver::archivedDataWithRootObject(QVariant());
    // Each row pairs data with the message it must log and the failure kind it must record: no
    // data, bytes that are no archive, an archive cut in half, an archive with no root, and a root
    // of the wrong class.
    const struct {
        const char *what;
        QByteArray data;
        QString logged;
        QNDataManager::LoadFailure failure;
    } rows[] = {
        {"empty", QByteArray(), "Document contains no data", QNDataManager::LoadFailure::NoData},
        {"garbage", QByteArray("not an archive at all"), "Document has something corrupted",
         QNDataManager::LoadFailure::NotAnArchive},
        {"truncated", notAController.left(notAController.size() / 2), "Document has something corrupted",
         QNDataManager::LoadFailure::Corrupted},
        {"nil root", nilRoot, "Document has something corrupted", QNDataManager::LoadFailure::Corrupted},
        {"wrong root class", notAController, "Document contains unacceptable data",
         QNDataManager::LoadFailure::Unacceptable},
    };
    // Each row gets a fresh outline; after the failed load the controller is the same object and
    // the five items are still there.
    for (const auto &row : rows) {
        Outline o;
        const QNTreeControllerRef before = o.manager.treeController();
        platform::LogCapture log;
        EXPECT_FALSE(o.manager.loadDataRepresentationOfType(row.data, QString())) << row.what;
        EXPECT_TRUE(log.contains(row.logged)) << row.what << ": " << log.messages().join('|').toStdString();
        EXPECT_EQ(o.manager.lastLoadFailure(), row.failure) << row.what;
        EXPECT_EQ(o.manager.treeController(), before) << row.what;
        EXPECT_EQ(o.manager.countOfAllItems(), 5u) << row.what;
    }
}

TEST(QNDataManager, SavedDataLoadsIntoAnotherManager)
{
    Outline o;
    o.manager.setObjectValueForKey(QVariantMap{{"keywords", QVariantList{"x"}}}, "documentProperties");
    o.d->setDataForKey(QString("a note"), "note");
    // The saved data carries the document properties, the titles, D's note and the nesting.
    const QByteArray data = o.manager.dataRepresentation();
    ASSERT_FALSE(data.isEmpty());

    QNDataManager loaded;
    ASSERT_TRUE(loaded.loadDataRepresentationOfType(data, QString()));
    EXPECT_EQ(loaded.lastLoadFailure(), QNDataManager::LoadFailure::None);
    EXPECT_EQ(loaded.countOfAllItems(), 5u);
    EXPECT_EQ(loaded.objectValueForKey("documentProperties").toMap().value("keywords").toList(), QVariantList{"x"});
    QStringList titles;
    // Walking firstItem and nextItemByItem visits A, B, D, E, C, which shows nesting and order
    // survive; the third item walked is D, which carries the note.
    for (QNNodeRef item = loaded.firstItem(); item; item = loaded.nextItemByItem(item))
        titles << QNTree::stringForKeyByItem("title", item);
    EXPECT_EQ(titles, QStringList({"A", "B", "D", "E", "C"}));
    EXPECT_EQ(QNTree::stringForKeyByItem("note", loaded.nextItemByItem(loaded.nextItemByItem(loaded.firstItem()))),
              "a note");
    // The loaded data also passes validation without recovery.
    EXPECT_TRUE(loaded.validateDataWithRecovery(false));
}

} // namespace
