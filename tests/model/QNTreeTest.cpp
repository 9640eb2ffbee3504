/*
 * Exercises QNTree directly: structural edits and their refusals, pre-order walks, sibling, child
 * and level queries, expansion flags, and values stored on items and on the document root. It also
 * covers validation of damaged parent links and value types, subtree duplication, and attributed
 * text built from user settings. Most tests build the same nine-item outline through Fixture, edit
 * it, and compare shape strings produced by the outline helpers. Refusals are told apart in two
 * ways: some return false or null and leave the shape unchanged, while others throw
 * platform::Exception with a specific reason string.
 */
#include "OutlineShape.h"

#include "model/QNTree.h"
#include "platform/core/Exception.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/settings/UserDefaults.h"

#include <gtest/gtest.h>

#include <functional>

using outline::build;
using outline::item;
using outline::name;
using outline::shape;

namespace {

// A has B and C, C has D and E, F is a leaf, and G holds H, which holds I. This gives three levels
// deep, first and last children, and a childless top-level item.
const std::string kOutline = "A(B C(D E)) F G(H(I))";

struct Fixture {
    QNTree tree;
    // The text parameter lets a test build another outline, but every test below uses the default.
    Fixture(const std::string &text = kOutline) { build(tree.rootNode(), text); }
    QNNodeRef operator[](const char *title) const
    {
        QNNodeRef n = outline::find(tree.rootNode(), QString::fromLatin1(title));
        // Streaming the title into the expectation names the missing item in the failure message.
        // The null result is still returned to the caller.
        EXPECT_NE(n, nullptr) << title;
        return n;
    }
    std::string shape() const { return outline::shape(tree.rootNode()); }
};

// Only platform::Exception is caught. Any other exception type propagates and fails the test. Both
// the exception name and the exact reason string must match, so a refusal raised for a different
// reason is reported.
void expectRaises(const std::function<void()> &f, const QString &reason)
{
    try {
        f();
        // Reached only when f returned normally, so a call that quietly did nothing counts as a
        // failure.
        ADD_FAILURE() << "did not raise " << reason.toStdString();
    } catch (const platform::Exception &e) {
        EXPECT_EQ(e.name(), "QNException");
        EXPECT_EQ(e.reason(), reason);
    }
}

} // namespace

TEST(QNTree, RootIsNeverShownAndDefaultsToANewNode)
{
    QNTree tree;
    ASSERT_NE(tree.rootNode(), nullptr);
    // rootItem and rootNode name the same node. isRoot is false for an empty reference rather than
    // raising.
    EXPECT_EQ(tree.rootItem(), tree.rootNode());
    EXPECT_TRUE(tree.isRoot(tree.rootNode()));
    EXPECT_FALSE(tree.isRoot(QNNodeRef()));
    QNNodeRef given = item("R");
    QNTree over(given);
    EXPECT_EQ(over.rootNode(), given);
    // Given an empty reference, the tree still creates a root of its own, so rootNode is never
    // null.
    QNTree overNone(QNNodeRef{});
    EXPECT_NE(overNone.rootNode(), nullptr);
}

// Cases that should refuse expect kOutline unchanged, and cases that edit expect the full
// resulting shape.
TEST(QNTree, StructuralEdits)
{
    struct Case {
        const char *what;
        std::function<void(Fixture &)> edit;
        std::string shapeAfter;
    } cases[] = {
        {"addItem", [](Fixture &f) { f.tree.addItem()->setDataForKey("N", "title"); }, "A(B C(D E)) F G(H(I)) N"},
        {"addChildToItem", [](Fixture &f) { f.tree.addChildToItem(f["C"])->setDataForKey("N", "title"); },
         "A(B C(D E N)) F G(H(I))"},
        {"addChildToItem none", [](Fixture &f) { f.tree.addChildToItem(QNNodeRef())->setDataForKey("N", "title"); },
         "A(B C(D E)) F G(H(I)) N"},
        {"insertChildToItem at 0", [](Fixture &f) { f.tree.insertChildToItemAtIndex(f["C"], 0)->setDataForKey("N", "title"); },
         "A(B C(N D E)) F G(H(I))"},
        {"insertChildToItem far", [](Fixture &f) { f.tree.insertChildToItemAtIndex(f["C"], 99)->setDataForKey("N", "title"); },
         "A(B C(D E N)) F G(H(I))"},
        {"insertChildToItem none", [](Fixture &f) { EXPECT_EQ(f.tree.insertChildToItemAtIndex(QNNodeRef(), 0), nullptr); },
         kOutline},
        {"addSibling", [](Fixture &f) { f.tree.addSiblingToItem(f["D"])->setDataForKey("N", "title"); },
         "A(B C(D N E)) F G(H(I))"},
        {"insertSibling", [](Fixture &f) { f.tree.insertSiblingToItem(f["D"])->setDataForKey("N", "title"); },
         "A(B C(N D E)) F G(H(I))"},
        {"addSibling root", [](Fixture &f) { EXPECT_EQ(f.tree.addSiblingToItem(f.tree.rootNode()), nullptr); }, kOutline},
        {"addSibling to a parentless item",
         [](Fixture &f) {
             // The source item has no parent, so the sibling is created but has nowhere to be
             // placed. It comes back parentless, and the fixture's outline is untouched.
             QNNodeRef made = f.tree.addSiblingToItem(item("X"));
             ASSERT_NE(made, nullptr);
             EXPECT_EQ(made->parent(), nullptr);
         },
         kOutline},
        {"addChild:toItem:", [](Fixture &f) { f.tree.addChildToItem(item("N"), f["F"]); }, "A(B C(D E)) F(N) G(H(I))"},
        {"addChild:toItem: none", [](Fixture &f) { f.tree.addChildToItem(item("N"), QNNodeRef()); },
         "A(B C(D E)) F G(H(I)) N"},
        {"move into another parent", [](Fixture &f) { f.tree.insertChildToItemAtIndex(f["C"], f["F"], 0); },
         "A(B) F(C(D E)) G(H(I))"},
        {"move within its parent counts without the item",
         [](Fixture &f) { f.tree.insertChildToItemAtIndex(f["A"], QNNodeRef(), 1); }, "F A(B C(D E)) G(H(I))"},
        {"move with a negative index appends", [](Fixture &f) { f.tree.insertChildToItemAtIndex(f["B"], f["C"], -1); },
         "A(C(D E B)) F G(H(I))"},
        {"insert block", [](Fixture &f) { f.tree.insertChildrenToItemAtIndex({f["F"], f["B"]}, f["H"], 0); },
         "A(C(D E)) G(H(F B I))"},
        {"insert by indexes", [](Fixture &f) { f.tree.insertChildrenToItemAtIndexes({f["D"], f["I"]}, QNNodeRef(), {0, 2}); },
         "D A(B C(E)) I F G(H)"},
        {"delete", [](Fixture &f) { EXPECT_TRUE(f.tree.deleteItem(f["C"])); }, "A(B) F G(H(I))"},
        {"delete root", [](Fixture &f) { EXPECT_FALSE(f.tree.deleteItem(f.tree.rootNode())); }, kOutline},
        {"delete none", [](Fixture &f) { EXPECT_FALSE(f.tree.deleteItem(QNNodeRef())); }, kOutline},
        {"delete several", [](Fixture &f) { f.tree.deleteItems({f["E"], f["A"], f["H"]}); }, "F G"},
        {"delete siblings listed twice, out of order, with the root and none",
         [](Fixture &f) {
             const QNNodeRef d = f["D"], b = f["B"];
             f.tree.deleteItems({d, b, f["E"], d, f.tree.rootNode(), QNNodeRef(), f["G"]});
             EXPECT_EQ(d->parent(), nullptr);
             EXPECT_EQ(b->parent(), nullptr);
         },
         "A(C) F"},
        {"indent", [](Fixture &f) { EXPECT_TRUE(f.tree.makeItemChild(f["F"])); }, "A(B C(D E) F) G(H(I))"},
        {"indent a first child", [](Fixture &f) { EXPECT_FALSE(f.tree.makeItemChild(f["D"])); }, kOutline},
        {"indent the first top-level item", [](Fixture &f) { EXPECT_FALSE(f.tree.makeItemChild(f["A"])); }, kOutline},
        {"indent a parentless item", [](Fixture &f) { EXPECT_FALSE(f.tree.makeItemChild(item("X"))); }, kOutline},
        {"indent none", [](Fixture &f) { EXPECT_FALSE(f.tree.makeItemChild(QNNodeRef())); }, kOutline},
        {"outdent keeps children and leaves following siblings",
         [](Fixture &f) { EXPECT_TRUE(f.tree.makeItemParent(f["B"])); }, "A(C(D E)) B F G(H(I))"},
        {"outdent with children", [](Fixture &f) { EXPECT_TRUE(f.tree.makeItemParent(f["H"])); }, "A(B C(D E)) F G H(I)"},
        {"outdent a top-level item", [](Fixture &f) { EXPECT_FALSE(f.tree.makeItemParent(f["F"])); }, kOutline},
        {"outdent none", [](Fixture &f) { EXPECT_FALSE(f.tree.makeItemParent(QNNodeRef())); }, kOutline},
    };
    // Validation after each case checks that parent links still match child lists, whichever edit
    // ran.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        c.edit(f);
        EXPECT_EQ(f.shape(), c.shapeAfter);
        EXPECT_TRUE(f.tree.validateWithRecovery(false));
    }
}

// Each call here throws rather than returning a flag. A null list entry in the containment query
// counts as an error, not as a non-match. The final shape check proves none of these calls changed
// the tree before raising.
TEST(QNTree, RefusalsThatRaise)
{
    Fixture f;
    expectRaises([&] { f.tree.addSiblingToItem(QNNodeRef()); }, "can not accept nil");
    expectRaises([&] { f.tree.insertSiblingToItem(QNNodeRef()); }, "can not accept nil");
    expectRaises([&] { f.tree.makeItemParent(item("X")); }, "invalid input");
    expectRaises([&] { QNTree::isItemContainedBy(f["B"], {f["F"], QNNodeRef()}); }, "Unexpected situation");
    EXPECT_EQ(f.shape(), kOutline);
}

// Each case would put an item under itself or one of its descendants, directly or as part of a
// block. The reason must be "invalid input", and the shape must be intact, so the check has to
// happen before any item is detached.
TEST(QNTree, PlacingAnItemInsideItsOwnSubtreeIsRefusedBeforeAnythingMoves)
{
    struct Case {
        const char *what;
        std::function<void(Fixture &)> edit;
    } cases[] = {
        {"move under a grandchild", [](Fixture &f) { f.tree.insertChildToItemAtIndex(f["A"], f["D"], 0); }},
        {"move under itself", [](Fixture &f) { f.tree.insertChildToItemAtIndex(f["C"], f["C"], 0); }},
        {"block under a member", [](Fixture &f) { f.tree.insertChildrenToItemAtIndex({f["F"], f["G"]}, f["I"], 0); }},
        {"indexes under a member",
         [](Fixture &f) { f.tree.insertChildrenToItemAtIndexes({f["F"], f["G"]}, f["H"], {0, 1}); }},
        {"append under a child", [](Fixture &f) { f.tree.addChildToItem(f["G"], f["H"]); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        expectRaises([&] { c.edit(f); }, "invalid input");
        EXPECT_EQ(f.shape(), kOutline);
    }
}

// Index checks for block moves use the parent's child count after the moving items leave. That is
// why they must run before detaching, or a refused call would leave items orphaned.
TEST(QNTree, BadIndexesForBlocksAreRefusedBeforeItemsAreDetached)
{
    Fixture f;
    // C has two children; once B (not C's) is detached, index 3 is past the end.
    EXPECT_THROW(f.tree.insertChildrenToItemAtIndex({f["B"]}, f["C"], 3), platform::Exception);
    EXPECT_THROW(f.tree.insertChildrenToItemAtIndexes({f["B"], f["F"]}, f["C"], {0, 9}), platform::Exception);
    EXPECT_THROW(f.tree.insertChildrenToItemAtIndexes({f["B"], f["F"]}, f["C"], {0}), platform::Exception);
    // Moving C's own child D counts positions without it: index 2 is past the end.
    EXPECT_THROW(f.tree.insertChildrenToItemAtIndex({f["D"]}, f["C"], 2), platform::Exception);
    // An empty entry is refused before the others leave their places.
    EXPECT_THROW(f.tree.insertChildrenToItemAtIndex({f["B"], nullptr}, f["C"], 0), platform::Exception);
    EXPECT_THROW(f.tree.insertChildrenToItemAtIndexes({f["F"], nullptr}, f["C"], {0, 1}), platform::Exception);
    EXPECT_EQ(f.shape(), kOutline);
    // After the refusals a valid move still works. Without D, C holds only E, so index 1 places D
    // after E.
    f.tree.insertChildrenToItemAtIndex({f["D"]}, f["C"], 1);
    EXPECT_EQ(f.shape(), "A(B C(E D)) F G(H(I))");
}

// Forward order is pre-order: a parent, then its subtree, then the next sibling. Backward order is
// its exact reverse.
TEST(QNTree, PreOrderWalksVisitEveryItemInDisplayOrder)
{
    Fixture f;
    std::string forward;
    for (QNNodeRef n = f.tree.firstItem(); n; n = f.tree.nextItemByItem(n))
        forward += name(n).toStdString();
    EXPECT_EQ(forward, "ABCDEFGHI");

    std::string backward;
    // lastItemByItem with an empty reference gives the last item in display order of the whole
    // outline, here I.
    for (QNNodeRef n = f.tree.lastItemByItem(QNNodeRef()); n; n = f.tree.prevItemByItem(n))
        backward += name(n).toStdString();
    EXPECT_EQ(backward, "IHGFEDCBA");

    EXPECT_EQ(f.tree.nextItemByItem(QNNodeRef()), nullptr);
    EXPECT_EQ(f.tree.prevItemByItem(QNNodeRef()), nullptr);
    // From E, which has no next sibling, the walk climbs to C and then A, and takes A's next
    // sibling F.
    EXPECT_EQ(name(f.tree.nextItemByItem(f["E"])), "F"); // last child whose ancestor has a next sibling
    EXPECT_EQ(name(f.tree.prevItemByItem(f["D"])), "C"); // first child: its parent
    EXPECT_EQ(name(f.tree.prevItemByItem(f["F"])), "E");
    // lastItemByItem gives the deepest last descendant of its argument. A's last child C ends with
    // E.
    EXPECT_EQ(name(f.tree.lastItemByItem(f["A"])), "E");
    EXPECT_EQ(name(f.tree.lastItemByItem(f["F"])), "F"); // childless: the item itself
}

// A tree with only its root has no items. Walks return null, the top level counts zero children,
// and validation still passes.
TEST(QNTree, WalksOfAnEmptyOutline)
{
    QNTree tree;
    EXPECT_EQ(tree.firstItem(), nullptr);
    EXPECT_EQ(tree.lastItemByItem(QNNodeRef()), nullptr);
    EXPECT_EQ(tree.numberOfChildrenOfItem(QNNodeRef()), 0u);
    EXPECT_TRUE(tree.validateWithRecovery(false));
}

TEST(QNTree, SiblingsChildrenAndLevels)
{
    Fixture f;
    struct Row {
        const char *item;
        const char *nextSibling;
        std::uint64_t level;
    } rows[] = {
        {"A", "F", 0}, {"B", "C", 1}, {"C", "<none>", 1}, {"E", "<none>", 2}, {"G", "<none>", 0}, {"I", "<none>", 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.item);
        EXPECT_EQ(name(f.tree.nextSiblingByItem(f[r.item])), r.nextSibling);
        EXPECT_EQ(f.tree.levelForItem(f[r.item]), r.level);
    }
    EXPECT_EQ(f.tree.nextSiblingByItem(f.tree.rootNode()), nullptr);
    // The root's level is the largest signed 64-bit value, and a node outside the tree gives
    // NotFound. These are two distinct answers.
    EXPECT_EQ(f.tree.levelForItem(f.tree.rootNode()), 9223372036854775807ull);
    EXPECT_EQ(f.tree.levelForItem(item("X")), QNTree::NotFound);
    // An empty reference for the item stands for the root, so the top level has three children: A,
    // F and G.
    EXPECT_EQ(f.tree.numberOfChildrenOfItem(QNNodeRef()), 3u);
    EXPECT_EQ(f.tree.numberOfChildrenOfItem(f["C"]), 2u);
    EXPECT_EQ(name(f.tree.childAtIndexOfItem(1, f["C"])), "E");
    // Index 2 is one past C's last child and yields null rather than raising.
    EXPECT_EQ(f.tree.childAtIndexOfItem(2, f["C"]), nullptr);
    EXPECT_EQ(QNTree::indexForItemWithParent(f["E"], f["C"]), 1);
    EXPECT_EQ(QNTree::indexForItemWithParent(f["E"], f["A"]), -1);
    EXPECT_EQ(QNTree::indexForItemWithParent(f["E"], QNNodeRef()), 0);
}

TEST(QNTree, ExpansionFlags)
{
    Fixture f;
    f.tree.setExpandedByItem(true, f["F"]);
    // F has no children, so isItemExpanded is false even after the flag is set. The outline-style
    // flag below is reported without that condition.
    EXPECT_FALSE(f.tree.isItemExpanded(f["F"])); // no children
    f.tree.setExpandedByItem(true, f["A"]);
    EXPECT_TRUE(f.tree.isItemExpanded(f["A"]));
    EXPECT_FALSE(f.tree.isItemExpanded(QNNodeRef()));
    f.tree.setExpandWithOutlineStyleByItem(true, f["F"]);
    EXPECT_TRUE(f.tree.isItemExpandWithOutlineStyle(f["F"]));
    EXPECT_FALSE(f.tree.isItemExpandWithOutlineStyle(QNNodeRef()));
}

// Values are set through the tree and read through a static accessor. Storing an invalid QVariant
// removes the key entirely instead of storing an empty value.
TEST(QNTree, ValuesOfItemsAndOfTheDocument)
{
    Fixture f;
    EXPECT_TRUE(f.tree.setObjectValueForKeyByItem(3, "label", f["B"]));
    EXPECT_EQ(QNTree::objectValueForKeyByItem("label", f["B"]), QVariant(3));
    EXPECT_TRUE(f.tree.setObjectValueForKeyByItem(QVariant(), "label", f["B"]));
    EXPECT_FALSE(f["B"]->data().contains("label"));
    EXPECT_FALSE(f.tree.setObjectValueForKeyByItem(1, "label", QNNodeRef()));
    EXPECT_FALSE(QNTree::objectValueForKeyByItem("title", QNNodeRef()).isValid());

    struct Row {
        QVariant stored;
        QString text;
    } rows[] = {{QStringLiteral("plain"), "plain"}, {42, ""}, {QVariant(), ""}};
    // Trace of the rows: a string note reads back as itself. The number 42 and the removed note
    // both read as "". The result is never a null QString, so callers can rely on isEmpty alone.
    for (const Row &r : rows) {
        f["F"]->setDataForKey(r.stored, "note");
        EXPECT_EQ(QNTree::stringForKeyByItem("note", f["F"]), r.text);
        EXPECT_FALSE(QNTree::stringForKeyByItem("note", f["F"]).isNull());
    }
    EXPECT_EQ(QNTree::stringForKeyByItem("note", QNNodeRef()), "");

    // Document-level values live in the root's data. Clearing the only one leaves that data empty,
    // with no leftover key.
    f.tree.setObjectValueForKey(QStringLiteral("v"), "documentKey");
    EXPECT_EQ(f.tree.objectValueForKey("documentKey"), QStringLiteral("v"));
    EXPECT_EQ(f.tree.rootNode()->data().value("documentKey"), QStringLiteral("v"));
    f.tree.setObjectValueForKey(QVariant(), "documentKey");
    EXPECT_TRUE(f.tree.rootNode()->data().isEmpty());
}

TEST(QNTree, ContainmentAndDescendantFilter)
{
    Fixture f;
    // An item counts as contained by itself and by any ancestor in the list. D lies under A, so
    // the first check is true.
    EXPECT_TRUE(QNTree::isItemContainedBy(f["D"], {f["F"], f["A"]}));
    EXPECT_TRUE(QNTree::isItemContainedBy(f["F"], {f["F"]}));
    EXPECT_FALSE(QNTree::isItemContainedBy(f["F"], {f["A"], f["G"]}));
    EXPECT_FALSE(QNTree::isItemContainedBy(f["F"], {}));

    // removeDescendantsFromItems edits the list in place. It keeps the listed order and drops each
    // entry whose ancestor is also listed. For example, "D C I G E" keeps C, whose children D and
    // E go, and G, which holds I.
    struct Case {
        std::vector<const char *> in;
        std::string out;
    } cases[] = {
        {{"B", "A", "F"}, "A F"},
        {{"D", "C", "I", "G", "E"}, "C G"},
        {{"F", "B", "H"}, "F B H"},
        {{}, ""},
        {{"F", nullptr, "B"}, "F B"}, // an empty entry goes, as in long lists
    };
    for (const Case &c : cases) {
        QNNodeList list;
        for (const char *t : c.in)
            list.push_back(t ? f[t] : QNNodeRef());
        QNTree::removeDescendantsFromItems(list);
        std::string got;
        for (const QNNodeRef &n : list)
            got += (got.empty() ? "" : " ") + name(n).toStdString();
        EXPECT_EQ(got, c.out);
    }

    // A long selection takes the same result through the faster path.
    QNTree big;
    QNNodeList all;
    for (int i = 0; i < 100; ++i) {
        QNNodeRef top = big.addItem();
        QNNodeRef child = big.addChildToItem(top);
        all.push_back(child);
        if (i % 2 == 0)
            all.push_back(top);
    }
    QNTree::removeDescendantsFromItems(all);
    ASSERT_EQ(all.size(), 100u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const bool isTop = all[i]->parent() == big.rootNode();
        EXPECT_EQ(isTop, i % 2 == 0) << i; // t0 c1 t2 c3 ...
    }
}

TEST(QNTree, ValidationFindsAWrongParentAnywhere)
{
    struct Case {
        const char *child;
        const char *wrongParent; // nullptr: the reference is cleared
    } cases[] = {
        {"A", "F"}, {"D", "B"}, {"E", nullptr}, {"I", "I"}, {"H", "A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.child);
        Fixture f;
        EXPECT_TRUE(f.tree.validateWithRecovery(false));
        f[c.child]->setParent(c.wrongParent ? f[c.wrongParent] : QNNodeRef());
        EXPECT_FALSE(f.tree.validateWithRecovery(false));
    }
    // A child list that leads back to the root never makes the check loop.
    Fixture f;
    f["I"]->addChildQuietly(f.tree.rootNode());
    f.tree.rootNode()->setParent(f["I"]);
    EXPECT_FALSE(f.tree.validateWithRecovery(false));
    // The links are restored so the fixture ends as a normal tree.
    f["I"]->removeChild(f.tree.rootNode());
    f.tree.rootNode()->setParent(nullptr);
}

// Only the "title" and "note" keys are tested. Numbers, booleans, lists, maps and bytes in them
// fail validation, while a plain or attributed string passes, even at depth three.
TEST(QNTree, ValidationRefusesATitleOrNoteOfAnotherKind)
{
    // What a damaged file can hold where text belongs; plain and rich text pass.
    struct Case {
        const char *key;
        QVariant value;
        bool sound;
    };
    const Case cases[] = {
        {"title", QVariant(42), false},
        {"title", QVariant(QVariantList{QStringLiteral("a"), 1}), false},
        {"title", QVariant(true), false},
        {"note", QVariant(3.5), false},
        {"note", QVariant(QVariantMap{{QStringLiteral("k"), 1}}), false},
        {"note", QVariant(QByteArray("bytes")), false},
        {"title", QVariant(QStringLiteral("text")), true},
        {"note", QVariant::fromValue(platform::AttributedString(QStringLiteral("rich"))), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value.typeName());
        Fixture f;
        f["I"]->setDataForKey(c.value, QString::fromLatin1(c.key)); // deep in the outline
        EXPECT_EQ(f.tree.validateWithRecovery(false), c.sound);
    }
}

// The copy is a new node with no parent. It carries C's stored flags and data, including a note
// containing "$null" text kept verbatim. It does not carry runtime attributes, and its hash number
// differs from the original's.
TEST(QNTree, DuplicateCopiesASubtreeWithoutItsParent)
{
    Fixture f;
    f["C"]->setIsExpanded(true);
    // E has no children, so isExpanded would not show the flag. storedIsExpanded is therefore
    // checked on the copy instead.
    f["E"]->setIsExpanded(true); // childless: the stored flag is copied too
    f["D"]->setIsOutlineStyle(true);
    f["D"]->setDataForKey(QStringLiteral("$null and \\$null"), "note");
    f["D"]->setRuntimeAttributeValueForKey(true, "derived");

    QNNodeRef copy = QNTree::duplicatePartOfTreeByRootItem(f["C"]);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, f["C"]);
    EXPECT_EQ(copy->parent(), nullptr);
    EXPECT_EQ(name(copy), "C");
    EXPECT_EQ(shape(copy), "D E");
    EXPECT_TRUE(copy->isExpanded());
    const QNNodeRef d = copy->children()[0], e = copy->children()[1];
    EXPECT_EQ(d->parent(), copy);
    EXPECT_TRUE(d->isOutlineStyle());
    EXPECT_TRUE(e->storedIsExpanded());
    EXPECT_EQ(d->data().value("note"), QStringLiteral("$null and \\$null"));
    EXPECT_TRUE(d->runtimeAttributes().isEmpty());
    EXPECT_NE(d->hashNumber(), f["D"]->hashNumber());
    EXPECT_EQ(f.shape(), kOutline); // the original is untouched
    // Duplicating an empty reference returns null rather than raising.
    EXPECT_EQ(QNTree::duplicatePartOfTreeByRootItem(QNNodeRef()), nullptr);
}

// TemporaryStandardUserDefaults gives the test its own settings for its scope, so the default
// fonts and colours below are predictable.
TEST(QNTree, ValuesAsAttributedText)
{
    platform::TemporaryStandardUserDefaults settings;
    using platform::AttributedString;
    Fixture f;
    const AttributedString rich(QStringLiteral("rich"), {{platform::ForegroundColorAttributeName,
                                                          QVariant::fromValue(platform::Color::blackColor())}});
    const QNNodeRef b = f["B"];
    b->setDataForKey(QVariant::fromValue(rich), "title");
    f["C"]->setDataForKey(QStringLiteral("plain note"), "note");
    const QNNodeRef d = f["D"];
    d->setDataForKey(7, "title");

    // A stored attributed title comes back unchanged, and its plain string is its text. dataForKey
    // on it does not throw.
    EXPECT_EQ(QNTree::attributedStringForKeyByItem("title", b), rich);
    EXPECT_EQ(QNTree::stringForKeyByItem("title", b), "rich");
    EXPECT_NO_THROW(b->dataForKey("title"));

    // A plain string is wrapped with the note or title attributes, chosen by key. An explicit
    // attribute map replaces those defaults completely.
    const AttributedString note = QNTree::attributedStringForKeyByItem("note", f["C"]);
    EXPECT_EQ(note.string(), "plain note");
    EXPECT_EQ(note.attributesAtIndex(0), QNTree::noteStringAttributes());
    const AttributedString title = QNTree::attributedStringForKeyByItem("title", f["A"]);
    EXPECT_EQ(title.attributesAtIndex(0), QNTree::titleStringAttributes());

    const QVariantMap given{{platform::UnderlineStyleAttributeName, 1}};
    EXPECT_EQ(QNTree::attributedStringForKeyAttributesByItem("note", given, f["C"]).attributesAtIndex(0), given);

    // A number stored as title or note, and an absent item, each give an empty attributed string
    // with no attributes on its first run.
    for (const auto &[key, node] : {std::pair<const char *, QNNodeRef>{"title", d}, {"note", d}, {"title", nullptr}}) {
        const AttributedString empty = QNTree::attributedStringForKeyByItem(key, node);
        EXPECT_TRUE(empty.isEmpty());
        EXPECT_TRUE(empty.runs().isEmpty() || empty.runs().front().attributes.isEmpty());
    }
}

// The title font, the note font and the note colour are read from settings under "textFont",
// "noteFont" and "noteColor". Missing or unreadable values fall back to a 13-point or 11-point
// font and the text colour.
TEST(QNTree, TitleAndNoteAttributesComeFromTheSettingsWithFallbacks)
{
    platform::TemporaryStandardUserDefaults settings;
    const platform::Color red = platform::Color::colorWithCalibratedRed(1, 0, 0);
    const auto font = [](const QVariantMap &a) { return a.value(platform::FontAttributeName).value<platform::Font>(); };
    const auto color = [](const QVariantMap &a) { return a.value(platform::ForegroundColorAttributeName).value<platform::Color>(); };

    // Nothing set: the user font at 13 and 11 points, the text colour.
    EXPECT_EQ(font(QNTree::titleStringAttributes()).pointSize(), 13.0);
    EXPECT_EQ(font(QNTree::noteStringAttributes()).pointSize(), 11.0);
    EXPECT_EQ(color(QNTree::titleStringAttributes()), platform::Color::textColor());
    EXPECT_EQ(QNTree::titleStringAttributes().value(platform::ParagraphStyleAttributeName).value<platform::ParagraphStyle>(),
              platform::ParagraphStyle::defaultParagraphStyle());
    // A label colour passed in replaces the title's foreground colour.
    EXPECT_EQ(color(QNTree::titleStringAttributesWithLabelColor(red)), red);

    // Stored settings win.
    platform::UserDefaults &defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setFontForKey(platform::Font(QStringLiteral("Georgia"), 17), QStringLiteral("textFont"));
    defaults.setFontForKey(platform::Font(QStringLiteral("Courier"), 9), QStringLiteral("noteFont"));
    defaults.setColorForKey(red, QStringLiteral("noteColor"));
    EXPECT_EQ(font(QNTree::titleStringAttributes()).fontName(), "Georgia");
    EXPECT_EQ(font(QNTree::titleStringAttributes()).pointSize(), 17.0);
    EXPECT_EQ(font(QNTree::noteStringAttributes()).fontName(), "Courier");
    EXPECT_EQ(color(QNTree::noteStringAttributes()), red);
    // Setting the note colour leaves the title colour at the text colour, so each key affects only
    // its own attributes.
    EXPECT_EQ(color(QNTree::titleStringAttributes()), platform::Color::textColor());

    // A value that is no archived font falls back.
    defaults.setObjectForKey(QByteArray("garbage"), QStringLiteral("textFont"));
    EXPECT_EQ(font(QNTree::titleStringAttributes()).pointSize(), 13.0);
}
