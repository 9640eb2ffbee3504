/*
 * Checks that QNTreeController's editing operations reach its tree. Each case in a table starts
 * from a freshly built outline, applies one controller call and compares the resulting shape
 * string with the expected one. After every case the tree must still pass its own consistency
 * check. A recording subclass wraps the overridable operations and logs each call. It proves that
 * a base operation reached from outside runs once and does not re-enter other overridden
 * operations.
 */
#include "OutlineShape.h"

#include "model/QNTreeController.h"

#include <gtest/gtest.h>

#include <functional>

using outline::build;
using outline::item;
using outline::name;

namespace {

// Shape notation used throughout: A has children B and C, and D is a second top-level item.
// Expected results below are written in the same notation.
const std::string kOutline = "A(B C) D";

struct Fixture {
    QNTreeController controller;
    // Each Fixture builds its own copy of the outline, so no case sees another case's edits.
    Fixture() { build(controller.tree()->rootNode(), kOutline); }
    QNNodeRef operator[](const char *title) const
    {
        return outline::find(controller.tree()->rootNode(), QString::fromLatin1(title));
    }
    std::string shape() const { return outline::shape(controller.tree()->rootNode()); }
};

// ASSERT_NE can only be used in a function returning void. On a null result it records a failure
// and returns before the dereference. The title makes the new item show as "N" in shape strings,
// so an item the controller creates can be located.
void named(const QNNodeRef &n, const char *title)
{
    ASSERT_NE(n, nullptr);
    n->setDataForKey(QString::fromLatin1(title), "title");
}

// A layer above the base that records which of its operations ran, the way the derived
// values and undo layers wrap every change.
class RecordingController : public QNTreeController {
public:
    // Names of the overridden operations in call order. The last test compares this list exactly,
    // so a re-entrant call would show up as an extra entry.
    std::vector<std::string> calls;
    // Each override logs first and then forwards to the base class, so the tree edit itself is
    // unchanged.
    QNNodeRef addItemWithSelected(const QNNodeRef &item) override
    {
        calls.push_back("add");
        return QNTreeController::addItemWithSelected(item);
    }
    bool insertItemsSelected(const QNNodeList &items, const QNNodeRef &selected) override
    {
        calls.push_back("insertItems");
        return QNTreeController::insertItemsSelected(items, selected);
    }
    void insertItemSelected(const QNNodeRef &item, const QNNodeRef &selected) override
    {
        calls.push_back("insertItem");
        QNTreeController::insertItemSelected(item, selected);
    }
    void moveItemToParentAtIndex(const QNNodeRef &item, const QNNodeRef &parent, std::int64_t index) override
    {
        calls.push_back("move");
        QNTreeController::moveItemToParentAtIndex(item, parent, index);
    }
    void insertItemToParentAtIndex(const QNNodeRef &item, const QNNodeRef &parent, std::int64_t index) override
    {
        calls.push_back("insertAt");
        QNTreeController::insertItemToParentAtIndex(item, parent, index);
    }
    bool deleteItem(const QNNodeRef &item) override
    {
        calls.push_back("delete");
        return QNTreeController::deleteItem(item);
    }
};

} // namespace

// The table pairs a description, an edit and the expected shape. SCOPED_TRACE attaches the
// description to any failure inside the loop.
TEST(QNTreeController, EditsReachTheTree)
{
    struct Case {
        const char *what;
        std::function<void(Fixture &)> edit;
        std::string shapeAfter;
    } cases[] = {
        {"add with none", [](Fixture &f) { named(f.controller.addItemWithSelected(nullptr), "N"); }, "A(B C) D N"},
        {"add after the last top-level item", [](Fixture &f) { named(f.controller.addItemWithSelected(f["D"]), "N"); },
         "A(B C) D N"},
        {"add after a child", [](Fixture &f) { named(f.controller.addItemWithSelected(f["B"]), "N"); }, "A(B N C) D"},
        {"add after the root", [](Fixture &f) { EXPECT_EQ(f.controller.addItemWithSelected(f.controller.tree()->rootNode()), nullptr); },
         kOutline},
        {"insert sibling", [](Fixture &f) { named(f.controller.insertSiblingWithSelected(f["C"]), "N"); }, "A(B N C) D"},
        {"delete", [](Fixture &f) { EXPECT_TRUE(f.controller.deleteItem(f["A"])); }, "D"},
        {"delete several", [](Fixture &f) { f.controller.deleteItems({f["B"], f["D"]}); }, "A(C)"},
        {"indent", [](Fixture &f) { EXPECT_TRUE(f.controller.makeItemChild(f["D"])); }, "A(B C D)"},
        {"outdent", [](Fixture &f) { EXPECT_TRUE(f.controller.makeItemParent(f["B"])); }, "A(C) B D"},
        {"insert items before an item",
         [](Fixture &f) { EXPECT_TRUE(f.controller.insertItemsSelected({item("N"), item("M")}, f["C"])); }, "A(B N M C) D"},
        {"insert items at the top for none",
         [](Fixture &f) { EXPECT_TRUE(f.controller.insertItemsSelected({item("N"), item("M")}, nullptr)); }, "N M A(B C) D"},
        {"insert items before an item its parent does not list",
         [](Fixture &f) {
             // The stray item names A as its parent, but A's child list does not contain it. There
             // is therefore no position to insert before, so the insert must report false and the
             // outline must stay as built.
             QNNodeRef stray = item("S");
             stray->setParent(f["A"]);
             EXPECT_FALSE(f.controller.insertItemsSelected({item("N")}, stray));
         },
         kOutline},
        {"insert one item", [](Fixture &f) { f.controller.insertItemSelected(item("N"), f["D"]); }, "A(B C) N D"},
        {"insert child at index", [](Fixture &f) { named(f.controller.insertChildToItemAtIndex(f["A"], 1), "N"); },
         "A(B N C) D"},
        {"insert child past the end", [](Fixture &f) { named(f.controller.insertChildToItemAtIndex(f["D"], 7), "N"); },
         "A(B C) D(N)"},
        {"insert child with no item", [](Fixture &f) { EXPECT_EQ(f.controller.insertChildToItemAtIndex(nullptr, 0), nullptr); },
         kOutline},
        {"add child", [](Fixture &f) { f.controller.addChildToItem(item("N"), f["B"]); }, "A(B(N) C) D"},
        {"move", [](Fixture &f) { f.controller.moveItemToParentAtIndex(f["C"], nullptr, 0); }, "C A(B) D"},
        {"insert at", [](Fixture &f) { f.controller.insertItemToParentAtIndex(item("N"), f["D"], 0); }, "A(B C) D(N)"},
        {"insert at indexes",
         [](Fixture &f) { f.controller.insertItemsToParentAtIndexes({item("N"), item("M")}, f["A"], {0, 3}); },
         "A(N B C M) D"},
    };
    // A fresh Fixture per case keeps the expected shapes independent of the order of the table.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        c.edit(f);
        EXPECT_EQ(f.shape(), c.shapeAfter);
        // The validation runs after every edit, so an edit that leaves a child's parent link
        // disagreeing with its parent's child list fails here even when the shape string looks
        // right.
        EXPECT_TRUE(f.controller.validateTreeWithRecovery(false));
    }
}

// Both flag setters ignore the root. The same calls on the ordinary item A do take effect, which
// shows the refusal is specific to the root.
TEST(QNTreeController, TheRootsFlagsNeverChange)
{
    Fixture f;
    const QNNodeRef root = f.controller.tree()->rootNode();
    f.controller.setExpandedByItem(true, root);
    f.controller.setExpandWithOutlineStyleByItem(true, root);
    EXPECT_FALSE(root->storedIsExpanded());
    EXPECT_FALSE(root->isOutlineStyle());
    f.controller.setExpandedByItem(true, f["A"]);
    f.controller.setExpandWithOutlineStyleByItem(true, f["A"]);
    EXPECT_TRUE(f["A"]->isExpanded());
    EXPECT_TRUE(f["A"]->isOutlineStyle());
}

TEST(QNTreeController, ValuesPassThrough)
{
    Fixture f;
    EXPECT_TRUE(f.controller.setObjectValueForKeyByItem(QStringLiteral("x"), "note", f["B"]));
    EXPECT_EQ(f.controller.objectValueForKeyByItem("note", f["B"]), QStringLiteral("x"));
    // Storing a value with no item reports false instead of writing anything.
    EXPECT_FALSE(f.controller.setObjectValueForKeyByItem(QStringLiteral("x"), "note", nullptr));
}

TEST(QNTreeController, OverRootItem)
{
    QNNodeRef root = item("R");
    build(root, "X Y");
    // The controller can wrap an existing root. The tree reuses that exact node, and its first
    // item is the first child built under it.
    QNTreeController controller(root);
    EXPECT_EQ(controller.tree()->rootNode(), root);
    EXPECT_EQ(name(controller.tree()->firstItem()), "X");
    EXPECT_EQ(controller.className(), "QNTreeController");
}

// RecordingController inherits the base versions of every call below, so any internal call from
// one of them to another virtual operation would add a second log entry.
TEST(QNTreeController, BaseOperationsDoNotReenterOverriddenOnes)
{
    // A layer overriding both the one-item and the list form must see each call once.
    RecordingController c;
    build(c.tree()->rootNode(), "A");
    const QNNodeRef a = c.tree()->firstItem();
    c.insertItemSelected(item("N"), a);
    c.moveItemToParentAtIndex(a, nullptr, 0);
    c.insertItemToParentAtIndex(item("M"), nullptr, 9);
    c.addItemWithSelected(a);
    EXPECT_EQ(c.calls, (std::vector<std::string>{"insertItem", "move", "insertAt", "add"}));
    // Trace: N is inserted before A, giving "N A". A then moves to index 0 of the top level,
    // giving "A N". M is inserted at index 9, which is past the end, so it is appended, giving "A
    // N M". Finally an untitled item is added after A, and its empty name produces the doubled
    // space.
    EXPECT_EQ(outline::shape(c.tree()->rootNode()), "A  N M"); // the added item has no title
}
