// Data source structure edits: every edit with and without a delegate, undone and redone
// exactly; root items; indent, outdent, moves, split and merge.

#include "DataSourceSupport.h"

#include "model/QNExceptionController.h"
#include "platform/core/Exception.h"

#include <gtest/gtest.h>

using dstest::Doc;

namespace {

// One row of the edit table. `outline` and `after` use the shape notation: siblings separated by
// spaces, children in parentheses, and "_" for an untitled item. `heard` lists the delegate calls
// in the order they arrive.
struct EditCase {
    const char *what;
    const char *outline;
    std::function<void(Doc &)> edit;
    const char *after;
    std::vector<std::string> heard; // what the delegate hears, besides the undo manager
};

// Builds items that are not placed in any outline. The cases use them to insert new items, while
// `d.items` returns items already in the document, so the same call is tested both adding and
// moving.
QNNodeList fresh(std::initializer_list<const char *> titles)
{
    QNNodeList list;
    for (const char *t : titles)
        list.push_back(outline::item(QString::fromLatin1(t)));
    return list;
}

// Each case runs twice, once with a delegate and once without. Cases whose expected shape equals
// the starting one still go through the undo check, so a refused edit must leave nothing that undo
// would change.
std::vector<EditCase> editCases()
{
    // For example, "A B _ C" after adding beside B means one untitled item now sits directly after
    // B, with A and C unchanged.
    return {
        {"add after an item", "A B C", [](Doc &d) { d.ds.addItemWithSelected(d["B"]); }, "A B _ C", {}},
        {"add at the end", "A(B)", [](Doc &d) { d.ds.addItemWithSelected(nullptr); }, "A(B) _", {}},
        {"add after the root", "A", [](Doc &d) { EXPECT_EQ(d.ds.addItemWithSelected(d.ds.rootItem()), nullptr); }, "A", {}},
        {"insert before", "A B", [](Doc &d) { d.ds.addAndInsertItemWithSelected(d["B"]); }, "A _ B", {}},
        {"sibling of parent", "A(B C) D", [](Doc &d) { d.ds.addSiblingOfParentWithSelected(d["B"]); }, "A(B C) _ D", {}},
        {"sibling of parent at top", "A B", [](Doc &d) { EXPECT_EQ(d.ds.addSiblingOfParentWithSelected(d["A"]), nullptr); },
         "A B", {}},
        {"first child", "A(B) C", [](Doc &d) { d.ds.addChildWithSelectedItem(d["A"]); }, "A(_ B) C", {}},
        {"first child of a leaf expands it", "A C",
         [](Doc &d) {
             // Giving a leaf its first child expands the leaf but leaves outline style off. The
             // next case differs from this one only in that flag.
             d.ds.addChildWithSelectedItem(d["A"]);
             EXPECT_TRUE(d["A"]->storedIsExpanded());
             EXPECT_FALSE(d["A"]->isOutlineStyle());
         },
         "A(_) C", {}},
        {"first child by outline style", "A C",
         [](Doc &d) {
             // This variant sets both flags on A, so the two "first child" cases together pin down
             // which call turns on outline style.
             d.ds.addChildByOutlineStyleWithSelectedItem(d["A"]);
             EXPECT_TRUE(d["A"]->storedIsExpanded());
             EXPECT_TRUE(d["A"]->isOutlineStyle());
         },
         "A(_) C", {}},
        {"last child", "A(B) C", [](Doc &d) { d.ds.addChildEndOfSelectedItem(d["A"]); }, "A(B _) C", {}},
        {"children appended", "A(B) C", [](Doc &d) { EXPECT_TRUE(d.ds.addChildrenToItem(fresh({"x", "y"}), d["A"])); },
         "A(B x y) C", {}},
        {"placed items appended as children move", "A(B) C D(E)",
         [](Doc &d) { EXPECT_TRUE(d.ds.addChildrenToItem(d.items({"C", "E", "B"}), d["A"])); }, "A(C E B) D", {}},
        {"children of a missing list", "A", [](Doc &d) { EXPECT_FALSE(d.ds.addChildrenToItem(std::nullopt, d["A"])); }, "A", {}},
        {"new items before", "A B", [](Doc &d) { EXPECT_TRUE(d.ds.insertItemsSelected(fresh({"x", "y"}), d["B"])); },
         "A x y B", {}},
        {"items moved before", "A B C(D)", [](Doc &d) { EXPECT_TRUE(d.ds.insertItemsSelected(d.items({"A", "D"}), d["C"])); },
         "B A D C", {}},
        {"items from text", "A B",
         [](Doc &d) {
             // The tab makes y a child of x, so three items are made. The answer holds only two of
             // them: y, nested under x, is not counted.
             const QNNodeList made = d.ds.insertItemsWithStringSelected(QStringLiteral("x\n\ty\nz"), d["B"]);
             EXPECT_EQ(made.size(), 2u);
         },
         "A x(y) z B", {}},
        {"insert a missing list", "A", [](Doc &d) { EXPECT_FALSE(d.ds.insertItemsSelected(std::nullopt, d["A"])); }, "A", {}},
        {"delete", "A(B) C D", [](Doc &d) { d.ds.deleteItems(d.items({"A", "D"})); }, "C", {"willDelete A", "willDelete D"}},
        {"delete a missing list", "A", [](Doc &d) { d.ds.deleteItems(std::nullopt); }, "A", {}},
        {"indent", "A B C D", [](Doc &d) { d.ds.makeItemsChildren(d.items({"B", "C"})); }, "A(B C) D", {}},
        {"indent a first child stays", "A(B) C", [](Doc &d) { d.ds.makeItemsChildren(d.items({"B"})); }, "A(B) C", {}},
        {"indent with a listed ancestor", "A B(C) D", [](Doc &d) { d.ds.makeItemsChildren(d.items({"B", "C"})); },
         "A(B(C)) D", {}},
        {"outdent", "A(B C D)", [](Doc &d) { d.ds.makeItemsParentWithOutline(d.items({"C"}), false); }, "A(B D) C", {}},
        {"outdent two keeps order", "A(B C D) E", [](Doc &d) { d.ds.makeItemsParentWithOutline(d.items({"C", "D"}), false); },
         "A(B) C D E", {}},
        {"outdent taking siblings", "A(B C D)",
         [](Doc &d) {
             // With the flag set, B moves out of A and takes the siblings after it, C and D, as
             // its own children. B comes out expanded and in outline style.
             d.ds.makeItemsParentWithOutline(d.items({"B"}), true);
             EXPECT_TRUE(d["B"]->storedIsExpanded());
             EXPECT_TRUE(d["B"]->isOutlineStyle());
         },
         "A B(C D)", {}},
        {"outdent under an outline-style parent", "A(B C D) E",
         [](Doc &d) {
             // Once A is in outline style, outdenting both C and D gives the same result as a
             // plain outdent.
             d.ds.expandItemWithOutlineStyle({d["A"]});
             d.ds.makeItemsParentWithOutline(d.items({"C", "D"}), false);
         },
         "A(B) C D E", {}},
        {"outdent under an outline-style parent takes followers", "A(B C D) E",
         [](Doc &d) {
             // With only C outdented, the follower D goes along as C's child. Compare the plain
             // "outdent" case, where D stays under A.
             d.ds.expandItemWithOutlineStyle({d["A"]});
             d.ds.makeItemsParentWithOutline(d.items({"C"}), false);
         },
         "A(B) C(D) E", {}},
        {"refused outdent changes nothing", "A B C",
         [](Doc &d) { d.ds.makeItemsParentWithOutline(d.items({"A"}), true); }, "A B C", {}},
        {"move up", "A B C D E", [](Doc &d) { d.ds.moveUpItems(d.items({"A", "B", "D"})); }, "A B D C E", {}},
        {"move up a run", "A B C D", [](Doc &d) { d.ds.moveUpItems(d.items({"B", "C"})); }, "B C A D", {}},
        {"move up in two parents", "A(B C) D(E F)", [](Doc &d) { d.ds.moveUpItems(d.items({"C", "F"})); },
         "A(C B) D(F E)", {}},
        {"move up with a listed ancestor", "A B(C D)", [](Doc &d) { d.ds.moveUpItems(d.items({"B", "D"})); }, "B(C D) A", {}},
        {"move down", "A B C D E", [](Doc &d) { d.ds.moveDownItems(d.items({"B", "D", "E"})); }, "A C B D E", {}},
        {"move down a run", "A B C D", [](Doc &d) { d.ds.moveDownItems(d.items({"B", "C"})); }, "A D B C", {}},
        {"split", "abcdef",
         [](Doc &d) {
             // Range (2,2) over "abcdef" selects "cd". The item keeps "ab", the new item gets
             // "ef", and the selected text is dropped. The range then points at the start of the
             // new title, and each of the two title changes is reported as an editItem.
             platform::Range range(2, 2);
             const QNNodeRef made = d.ds.splitItemSelection(d["abcdef"], &range);
             EXPECT_EQ(outline::name(made), "ef");
             EXPECT_EQ(range, platform::Range(0, 0));
         },
         "ab ef", {"editItem", "editItem"}},
        {"merge deletes a bare item", "ab cd",
         [](Doc &d) {
             // The caret at 0 in "cd" ends up at 2, the length of "ab" it now follows. Because
             // "cd" has no children it is deleted, so the answer holds one item.
             platform::Range range(0, 0);
             const auto answer = d.ds.mergeItemSelectionWithItem(d["cd"], &range, d["ab"]);
             ASSERT_TRUE(answer);
             EXPECT_EQ(answer->size(), 1u);
             EXPECT_EQ(range, platform::Range(2, 0));
         },
         "abcd", {"editItem", "willDelete cd"}},
        {"merge keeps an item with children", "ab cd(x)",
         [](Doc &d) {
             // The range (1,1) moves by the length of "ab" to (3,1), keeping its length. "cd" has
             // a child, so it stays behind as an untitled item holding x, and the answer holds two
             // items.
             platform::Range range(1, 1);
             const auto answer = d.ds.mergeItemSelectionWithItem(d["cd"], &range, d["ab"]);
             ASSERT_TRUE(answer);
             EXPECT_EQ(answer->size(), 2u);
             EXPECT_EQ(range, platform::Range(3, 1));
         },
         "abcd _(x)", {"editItem", "editItem"}},
        {"labels", "A B", [](Doc &d) { d.ds.setLabelByItems(6, d.items({"A", "B"})); }, "A B", {}},
        {"check marks", "A(B) C", [](Doc &d) { d.ds.toggleCheckStateByItems(d.items({"B", "C"})); }, "A(B) C", {}},
        {"check boxes", "A(B) C", [](Doc &d) { d.ds.toggleShowCheckStateByItems(d.items({"A", "C"})); }, "A(B) C", {}},
        {"note edited", "A",
         [](Doc &d) {
             // Only the note text reaches the delegate. Hiding the note in the next call adds
             // nothing to `heard`, even though it changes the snapshot.
             d.ds.setNoteByItem(nullptr, QStringLiteral("n"), d["A"]);
             d.ds.setShowNoteByItems(false, d.items({"A"}));
         },
         "A", {"editNote"}},
        {"expansion", "A(B(C)) D(E)",
         [](Doc &d) {
             d.ds.expandDescendantsByItemsWithOutlineStyle(d.items({"A"}), true);
             d.ds.expandItems(d.items({"D"}));
             d.ds.collapseItems(d.items({"B"}));
         },
         "A(B(C)) D(E)", {}},
        {"drop primitives", "A(B) C D",
         [](Doc &d) {
             // D is deleted and then inserted before B. x is added as C's child, and y and z go in
             // at index 1 of A, just after D. None of these calls is heard by the delegate.
             const QNNodeList moved = d.items({"D"});
             d.ds.deleteItemsAtAcceptDrop(moved);
             d.ds.insertItemsAtAcceptDropBeforeItem(moved, d["B"]);
             d.ds.addChildrenAtAcceptDropToItem(fresh({"x"}), d["C"]);
             // An index of 9 in a one-child parent appends y and z after B, in the order given.
             d.ds.insertItemsInItemAtIndex(fresh({"y", "z"}), d["A"], 1);
         },
         "A(D y z B) C(x)", {}},
        {"a drop past the end keeps its order", "A(B)",
         [](Doc &d) { d.ds.insertItemsInItemAtIndex(fresh({"y", "z"}), d["A"], 9); }, "A(B y z)", {}},
    };
}

// The parameter says whether Doc installs the delegate. The delegate is the only thing that
// supplies the undo manager, so without it no undo is registered and nothing is heard.
class EditTable : public ::testing::TestWithParam<bool> {};

TEST_P(EditTable, EditsUndoAndRedoExactly)
{
    const bool withDelegate = GetParam();
    // Each case gets a fresh Doc, so snapshot ids, the undo stack and the recorded calls never
    // carry over from one case to the next.
    for (const EditCase &c : editCases()) {
        SCOPED_TRACE(c.what);
        Doc d(c.outline, withDelegate);
        // Taking the first snapshot before the edit numbers every existing item. Later snapshots
        // therefore compare identity as well as titles: an undo that rebuilt an item as a new
        // object would give it a new number.
        const std::string before = d.snapshot();
        // The whole case runs inside one undo group, so a single undo must reverse every call the
        // case made.
        d.edit([&] { c.edit(d); });
        EXPECT_EQ(d.shape(), c.after);
        const std::string after = d.snapshot();
        // Without a delegate, the data source must neither register undo nor call anything.
        if (!withDelegate) {
            EXPECT_FALSE(d.undo.canUndo());
            EXPECT_TRUE(d.delegate.calls.empty());
            continue;
        }
        EXPECT_EQ(d.delegate.calls, c.heard);
        // An edit that changed nothing may or may not leave an undo group behind. If it did,
        // undoing that group must still leave the document as it was.
        if (before == after) {
            if (d.undo.canUndo())
                d.undo.undo();
            EXPECT_EQ(d.snapshot(), before);
            continue;
        }
        // A real change must be undoable. Undo, redo and undo again check both directions, and the
        // final step checks that redo registered its own inverse.
        ASSERT_TRUE(d.undo.canUndo());
        d.undo.undo();
        EXPECT_EQ(d.snapshot(), before) << "undo";
        d.undo.redo();
        EXPECT_EQ(d.snapshot(), after) << "redo";
        d.undo.undo();
        EXPECT_EQ(d.snapshot(), before) << "second undo";
    }
}

// The parameter is turned into a readable suffix for the test name.
INSTANTIATE_TEST_SUITE_P(DataSource, EditTable, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "WithDelegate" : "WithoutDelegate"; });

// Passing null where an item is required raises a `platform::Exception` carrying the controller's
// name. Each method has its own reason text, and the outline is left as it was.
TEST(DataSourceStructure, NonItemsRaise)
{
    Doc d("A");
    // Returns the exception's reason, or "<nothing>" when nothing was thrown. That way a call that
    // fails to throw shows up as a readable mismatch rather than a pass.
    auto reasonOf = [](const std::function<void()> &fn) {
        try {
            fn();
        } catch (const platform::Exception &e) {
            EXPECT_EQ(e.name(), QNExceptionController::name());
            return e.reason();
        }
        return QStringLiteral("<nothing>");
    };
    EXPECT_EQ(reasonOf([&] { d.ds.addSiblingOfParentWithSelected(nullptr); }), "Class of item is invalid");
    EXPECT_EQ(reasonOf([&] { d.ds.addChildWithSelectedItem(nullptr); }), "Invalid item");
    EXPECT_EQ(reasonOf([&] { d.ds.addChildByOutlineStyleWithSelectedItem(nullptr); }), "Invalid item");
    EXPECT_EQ(reasonOf([&] { d.ds.addChildEndOfSelectedItem(nullptr); }), "Invalid item");
    EXPECT_EQ(reasonOf([&] { d.ds.isItemChildOfRoot(nullptr); }), "Unexpected situation");
    EXPECT_EQ(reasonOf([&] { d.ds.addAndInsertItemWithSelected(nullptr); }), "can not accept nil");
    EXPECT_EQ(d.shape(), "A");
}

TEST(DataSourceStructure, CanMoveUpAndDown)
{
    struct Case {
        std::initializer_list<const char *> items;
        bool up, down;
    };
    // A selection counts as movable if any item in it can move. {A,B,D} can move up because D can,
    // even though A and B are already at the top.
    const Case cases[] = {
        {{"A", "B"}, false, true},
        {{"A", "B", "D"}, true, true},
        {{"D", "E"}, true, false},
        {{"A", "B", "C", "D", "E"}, false, false},
        {{"C"}, true, true},
        {{"F"}, false, false},            // an only child
        {{"D", "F"}, true, true},         // F is inside D
        {{"A", "B", "C", "D", "E", "F"}, false, false},
    };
    // A, B, C, D and E are top-level siblings, and F is D's only child. When F is listed together
    // with D, the answer follows D's position.
    Doc d("A B C D(F) E");
    for (const Case &c : cases) {
        const QNNodeList items = d.items(c.items);
        EXPECT_EQ(d.ds.canMoveUpItems(items), c.up) << outline::name(items.front()).toStdString();
        EXPECT_EQ(d.ds.canMoveDownItems(items), c.down) << outline::name(items.front()).toStdString();
    }
}

// Selections long enough to take the paths for large selections: siblings in order,
// out of order, listed twice, or under two parents.
TEST(DataSourceStructure, CanMoveUpAndDownLongSelections)
{
    // Q gets 100 children, i0 to i99, and P gets three, c0 to c2. Eighty or more items is enough
    // to reach the code paths for large selections.
    std::string text = "Q(";
    for (int i = 0; i < 100; ++i)
        text += "i" + std::to_string(i) + " ";
    text += ") P(c0 c1 c2)";
    Doc d(text);
    auto range = [&](int from, int to) {
        QNNodeList list;
        for (int i = from; i < to; ++i)
            list.push_back(d[("i" + std::to_string(i)).c_str()]);
        return list;
    };
    auto joined = [](QNNodeList a, const QNNodeList &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The same first eighty items in reverse order must give the same answer, so the order of the
    // list does not matter.
    QNNodeList reversed = range(0, 80);
    std::reverse(reversed.begin(), reversed.end());
    struct Case {
        const char *what;
        QNNodeList items;
        bool up, down;
    } cases[] = {
        {"the first eighty", range(0, 80), false, true},
        {"the last eighty", range(20, 100), true, false},
        {"all but one in the middle", joined(range(0, 50), range(51, 100)), true, true},
        {"the first eighty, last first", reversed, false, true},
        {"one listed twice, so left out", joined(range(0, 80), range(79, 80)), false, true},
        {"under two parents", joined(range(0, 80), {d["c1"]}), true, true},
        {"the first of each parent", joined(range(0, 80), {d["c0"], d["c1"], d["c2"]}), false, true},
    };
    // For example, "under two parents" can move up even though i0 is pinned at the top, because c1
    // can still move up within P.
    for (const Case &c : cases) {
        EXPECT_EQ(d.ds.canMoveUpItems(c.items), c.up) << c.what;
        EXPECT_EQ(d.ds.canMoveDownItems(c.items), c.down) << c.what;
        // The combined call must agree with the two separate answers for every case.
        EXPECT_EQ(d.ds.canMoveUpAndDownItems(c.items), std::make_pair(c.up, c.down)) << c.what;
    }
}

TEST(DataSourceStructure, MostNearRootItemAndChildOfRoot)
{
    Doc d("A(B(C(D)) E) F");
    // With no root items registered, null resolves to the document's root, and any item resolves
    // to itself.
    EXPECT_EQ(d.ds.mostNearRooItemFromItem(nullptr), d.ds.rootItem());
    EXPECT_EQ(d.ds.mostNearRooItemFromItem(d["D"]), d["D"]); // no root contains it

    // Registered roots: the document root, B and A. The second B is ignored, so the list holds
    // three entries.
    d.ds.addRootItem(d.ds.rootItem());
    d.ds.addRootItem(d["B"]);
    d.ds.addRootItem(d["A"]); // listed after the inner one: must not replace it
    d.ds.addRootItem(d["B"]); // no duplicates
    EXPECT_EQ(d.ds.rootItems().size(), 3u);
    // The nearest registered ancestor wins: D lies inside both A and B and resolves to the inner
    // one, B. E lies only under A, F lies only under the document root, and B resolves to itself.
    EXPECT_EQ(d.ds.mostNearRooItemFromItem(d["D"]), d["B"]);
    EXPECT_EQ(d.ds.mostNearRooItemFromItem(d["E"]), d["A"]);
    EXPECT_EQ(d.ds.mostNearRooItemFromItem(d["F"]), d.ds.rootItem());
    EXPECT_EQ(d.ds.mostNearRooItemFromItem(d["B"]), d["B"]);

    // This is true for children of any registered root: A under the document root and C under B.
    // It is false for the grandchild D and for the document root itself.
    EXPECT_TRUE(d.ds.isItemChildOfRoot(d["A"]));
    EXPECT_TRUE(d.ds.isItemChildOfRoot(d["C"]));
    EXPECT_FALSE(d.ds.isItemChildOfRoot(d["D"]));
    EXPECT_FALSE(d.ds.isItemChildOfRoot(d.ds.rootItem()));

    d.ds.removeRootItem(d["B"]);
    EXPECT_FALSE(d.ds.isItemOpenSeparately(d["B"]));
    EXPECT_EQ(d.ds.mostNearRooItemFromItem(d["D"]), d["A"]);
    // The copy is taken while A and B are both registered. Removing A afterwards leaves its size
    // at 2, so it does not follow the live list.
    const QNNodeList copy = d.ds.copyRootItems();
    d.ds.removeRootItem(d["A"]);
    EXPECT_EQ(copy.size(), 2u);
}

TEST(DataSourceStructure, SplitAndMergeAttributedTitles)
{
    Doc d("x y");
    // The title holds non-ASCII letters. In a QString é and ö are one unit each, so the indices
    // below count characters.
    platform::AttributedString bold(QStringLiteral("héllo wörld"), {{QStringLiteral("NSColor"), QStringLiteral("red")}});
    d.ds.setIsDocumentRichText(true);
    d["x"]->setDataForKey(QVariant::fromValue(bold), QStringLiteral("title"));
    const QNNodeRef first = d.ds.firstItem();

    // Range (5,1) selects the space. The left part keeps "héllo", the right item gets "wörld", and
    // the colour attribute carries over to the right part's first character.
    platform::Range range(5, 1);
    const QNNodeRef second = d.ds.splitItemSelection(first, &range);
    ASSERT_NE(second, nullptr);
    const auto left = first->dataForKey("title").value<platform::AttributedString>();
    const auto right = second->dataForKey("title").value<platform::AttributedString>();
    EXPECT_EQ(left.string(), "héllo");
    EXPECT_EQ(right.string(), "wörld");
    EXPECT_EQ(right.attributeAtIndex(QStringLiteral("NSColor"), 0), QVariant(QStringLiteral("red")));

    platform::Range caret(0, 0);
    d.ds.mergeItemSelectionWithItem(second, &caret, first);
    EXPECT_EQ(first->dataForKey("title").value<platform::AttributedString>().string(), "héllowörld");
    // The caret at 0 in the second item moves to 5, the length of "héllo", in the merged title.
    EXPECT_EQ(caret.location, 5);
    EXPECT_EQ(d.shape(), "héllowörld y");
}

TEST(DataSourceStructure, SplitAndMergeRefuseMissingArguments)
{
    Doc d("ab cd");
    // A range at NotFound and a null range both leave split and merge refused, with nothing
    // changed.
    platform::Range notFound(platform::NotFound, 0);
    EXPECT_EQ(d.ds.splitItemSelection(d["ab"], &notFound), nullptr);
    EXPECT_EQ(d.ds.splitItemSelection(d["ab"], nullptr), nullptr);
    EXPECT_EQ(d.ds.mergeItemSelectionWithItem(d["cd"], &notFound, d["ab"]), std::nullopt);
    EXPECT_EQ(d.ds.mergeItemSelectionWithItem(d["cd"], nullptr, d["ab"]), std::nullopt);
    // Merging an item with itself would delete it.
    platform::Range caret(1, 0);
    EXPECT_EQ(d.ds.mergeItemSelectionWithItem(d["ab"], &caret, d["ab"]), std::nullopt);
    EXPECT_EQ(d.shape(), "ab cd");
    EXPECT_EQ(caret, platform::Range(1, 0));
    // A stale range past the end of the title is held to the title.
    platform::Range past(5, 3);
    // Range (5,3) lies past the end of "ab". It is held to the end, so the split adds an empty
    // item after "ab" and leaves "ab" whole.
    const QNNodeRef made = d.ds.splitItemSelection(d["ab"], &past);
    EXPECT_EQ(outline::name(made), "");
    EXPECT_EQ(d.shape(), "ab _ cd");
    EXPECT_TRUE(d.delegate.calls.empty()); // no title changed: the new one stays empty
}

TEST(DataSourceStructure, UndoControllerIsBoundAndSwitchesStartOff)
{
    // A bare data source already has its undo controller bound back to it. It has no undo manager,
    // because there is no delegate, and every display switch starts off.
    QNDataSource ds;
    ASSERT_NE(ds.treeUndoController(), nullptr);
    EXPECT_EQ(ds.treeUndoController()->dataSource(), &ds);
    EXPECT_EQ(ds.undoManager(), nullptr);
    EXPECT_FALSE(ds.isShowCheckBox());
    EXPECT_FALSE(ds.isShowNumberLabel());
    EXPECT_FALSE(ds.isDocumentRichText());
    EXPECT_TRUE(ds.rootItems().empty());
    EXPECT_FALSE(ds.draggingItems().has_value());
    // Replacing the tree controller is refused with an exception and leaves the undo controller's
    // binding as it was.
    EXPECT_THROW(ds.setTreeController(std::make_shared<QNTreeController>()), platform::Exception);
    EXPECT_EQ(ds.treeUndoController()->dataSource(), &ds);
}

} // namespace
