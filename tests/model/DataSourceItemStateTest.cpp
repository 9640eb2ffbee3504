// Data source item state: labels, notes, check marks, expansion walks that respect
// items opened separately, the title and note setters, and search stepping.

#include "DataSourceSupport.h"

#include "model/QNNumberLabelFormat.h"
#include "model/QNTextWalk.h"
#include "platform/core/Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using dstest::Doc;

namespace {

const QString kNote = QStringLiteral("note");
const QString kShowNote = QStringLiteral("showNote");

// Labels outside the range tried here leave items alone. Both items start at 3 and are set
// together, so -1 and 8 keep 3, while 0, 1 and 7 take effect.
TEST(DataSourceItemState, Labels)
{
    struct Case {
        int label;
        QVariant stored; // what "label" holds afterwards (none: removed)
        int read;
    };
    // Each row gives the label set, what the label key holds afterwards and what labelByItem
    // reads. For example, 0 removes the key and reads back as 0.
    const Case cases[] = {
        {-1, 3, 3}, {0, {}, 0}, {7, 7, 7}, {8, 3, 3}, {1, 1, 1},
    };
    for (const Case &c : cases) {
        Doc d("A B");
        d["A"]->setDataForKey(3, QStringLiteral("label"));
        d["B"]->setDataForKey(3, QStringLiteral("label"));
        d.edit([&] { d.ds.setLabelByItems(c.label, d.items({"A", "B"})); });
        for (const char *name : {"A", "B"}) {
            EXPECT_EQ(d[name]->data().value(QStringLiteral("label")), c.stored) << c.label;
            EXPECT_EQ(d.ds.labelByItem(d[name]), c.read) << c.label;
        }
        // Only a case that changed the label registered an undo step. Undoing it must bring A back
        // to 3, while for -1 and 8 there is nothing to undo.
        if (c.read != 3) {
            d.undo.undo();
            EXPECT_EQ(d.ds.labelByItem(d["A"]), 3);
        }
    }
    Doc d("A");
    // An item with no stored label reads as label 0.
    EXPECT_EQ(d.ds.labelByItem(d["A"]), 0);
    // The two-argument form, given a null first argument, yields an invalid QVariant rather than a
    // number.
    EXPECT_FALSE(d.ds.labelByItem(nullptr, d["A"]).isValid());
}

// A note is shown only when one is present and its flag is not false. A flag without a note shows
// nothing, a missing flag counts as shown, and an empty string is still a note.
TEST(DataSourceItemState, ShowNoteValues)
{
    struct Case {
        QVariant note, showNote;
        bool shown;
    };
    const Case cases[] = {
        {{}, true, false},
        {{}, {}, false},
        {QStringLiteral("n"), {}, true},
        {QStringLiteral("n"), true, true},
        {QStringLiteral("n"), false, false},
        {QStringLiteral(""), {}, true},
    };
    for (const Case &c : cases) {
        Doc d("A");
        if (c.note.isValid())
            d["A"]->setDataForKey(c.note, kNote);
        if (c.showNote.isValid())
            d["A"]->setDataForKey(c.showNote, kShowNote);
        EXPECT_EQ(d.ds.showNoteByItem(d["A"]), c.shown) << c.note.toString().toStdString() << c.showNote.toString().toStdString();
        // The two-argument form, called with a null first argument, agrees with the one-argument
        // form in every case.
        EXPECT_EQ(d.ds.showNoteByItem(nullptr, d["A"]), c.shown);
    }
}

TEST(DataSourceItemState, SetShowNoteAndAddNote)
{
    Doc d("A B");
    d["A"]->setDataForKey(QStringLiteral("n"), kNote);
    d["B"]->setDataForKey(true, kShowNote); // stray flag without a note
    // Hiding notes stores false on A, which has a note, and drops B's flag entirely, since B has
    // no note to hide.
    d.edit([&] { d.ds.setShowNoteByItems(false, d.items({"A", "B"})); });
    EXPECT_EQ(d["A"]->data().value(kShowNote), QVariant(false));
    EXPECT_FALSE(d["B"]->data().contains(kShowNote));

    // An item without a note gets an empty string as its note.
    d.ds.addNoteByItem(d["B"]);
    EXPECT_EQ(d["B"]->data().value(kNote), QVariant(QString("")));
    d.ds.addNoteByItem(d["A"]); // keeps the note it has
    EXPECT_EQ(d["A"]->data().value(kNote), QVariant(QStringLiteral("n")));
}

// Clearing a note to the empty string removes both the note and its show flag, whether undo is
// registered or not; the loop tries both.
TEST(DataSourceItemState, EmptiedNoteTakesItsShowFlag)
{
    for (bool undo : {true, false}) {
        Doc d("A");
        d["A"]->setDataForKey(QStringLiteral("n"), kNote);
        d["A"]->setDataForKey(false, kShowNote);
        // The snapshot is taken before the edit, so undo can be shown to restore every stored
        // value, the removed flag included.
        const std::string before = d.snapshot();
        d.edit([&] { EXPECT_TRUE(d.ds.setNoteByItemWithUndo(QString(""), d["A"], undo)); });
        EXPECT_FALSE(d["A"]->data().contains(kNote)) << undo;
        EXPECT_FALSE(d["A"]->data().contains(kShowNote)) << undo;
        // canUndo follows the third argument: true registers an undo step, false stores directly.
        EXPECT_EQ(d.undo.canUndo(), undo);
        if (undo) {
            d.undo.undo();
            EXPECT_EQ(d.snapshot(), before);
        }
    }
    // No note at all removes the note and leaves the flag.
    Doc d("A");
    d["A"]->setDataForKey(QStringLiteral("n"), kNote);
    d["A"]->setDataForKey(false, kShowNote);
    // An invalid QVariant, unlike the empty string, removes only the note; the false flag stays.
    d.edit([&] { d.ds.setNoteByItemWithUndo(QVariant(), d["A"], true); });
    EXPECT_FALSE(d["A"]->data().contains(kNote));
    EXPECT_TRUE(d["A"]->data().contains(kShowNote));
}

// A note's type must match the document: a plain document takes a QString, a rich one an
// AttributedString. A mismatch throws platform::Exception with the reason given in the table.
TEST(DataSourceItemState, NoteKindMustMatchTheDocument)
{
    const QVariant plain = QStringLiteral("n");
    const QVariant rich = QVariant::fromValue(platform::AttributedString(QStringLiteral("n")));
    struct Case {
        bool richDocument;
        QVariant note;
        const char *reason; // null: accepted
    };
    const Case cases[] = {
        {false, rich, "Unexpected situation, string is expected in treeView:setNote:byItem:"},
        {true, plain, "Unexpected situation, attributedString is expected in treeView:setNote:byItem:"},
        {false, plain, nullptr},
        {true, rich, nullptr},
    };
    for (const Case &c : cases) {
        Doc d("A");
        d.ds.setIsDocumentRichText(c.richDocument);
        if (c.reason) {
            try {
                d.ds.setNoteByItem(nullptr, c.note, d["A"]);
                ADD_FAILURE() << "accepted " << c.reason;
            } catch (const platform::Exception &e) {
                EXPECT_EQ(e.reason(), c.reason);
            }
            // After a rejection the note key is still absent and the delegate heard nothing, so
            // the throw comes before any change.
            EXPECT_FALSE(d["A"]->data().contains(kNote));
            EXPECT_TRUE(d.delegate.calls.empty());
        } else {
            d.edit([&] { d.ds.setNoteByItem(nullptr, c.note, d["A"]); });
            // textOfValue reads plain text from either kind of note, so one check covers both
            // accepted cases.
            EXPECT_EQ(QNNode::textOfValue(d["A"]->data().value(kNote)), "n");
            // An accepted note reaches the delegate as exactly one editNote call.
            EXPECT_EQ(d.delegate.calls, std::vector<std::string>{"editNote"});
        }
    }
}

TEST(DataSourceItemState, TitleSetterTellsTheDelegateOnlyOfChanges)
{
    Doc d("A");
    // Setting the title the item already has makes no delegate call.
    d.edit([&] { d.ds.setObjectValueByItem(nullptr, QStringLiteral("A"), d["A"]); });
    EXPECT_TRUE(d.delegate.calls.empty());
    d.edit([&] { d.ds.setObjectValueByItem(nullptr, QStringLiteral("Z"), d["A"]); });
    // A real change reports editItem once.
    EXPECT_EQ(d.delegate.calls, std::vector<std::string>{"editItem"});
    // The change was registered for undo, so undoing brings back the old title.
    d.undo.undo();
    EXPECT_EQ(d.shape(), "A");
    // Without undo: stored directly, nothing registered, even inside an undo group;
    // so the step just undone stays redoable.
    ASSERT_FALSE(d.undo.canUndo());
    ASSERT_TRUE(d.undo.canRedo());
    // setTitleByItemWithUndo returns true when it stores the title.
    d.edit([&] { EXPECT_TRUE(d.ds.setTitleByItemWithUndo(QStringLiteral("Q"), d["A"], false)); });
    EXPECT_EQ(d.shape(), "Q");
    EXPECT_FALSE(d.undo.canUndo());
    EXPECT_TRUE(d.undo.canRedo());
}

TEST(DataSourceItemState, ToggleCheckStateDecider)
{
    const QString status = QStringLiteral("checkStatus");
    const QString show = QStringLiteral("showCheckState");
    Doc d("A B C");
    d["A"]->setDataForKey(true, status);
    d["A"]->setDataForKey(false, show); // checked, but shows no check box
    d["C"]->setDataForKey(true, status);
    // Only items showing a check box take part. A is checked but hides its box, so A alone gives
    // nothing to toggle, while B can be toggled.
    EXPECT_TRUE(d.ds.canToggleCheckStateByItems(d.items({"A", "B"})));
    EXPECT_FALSE(d.ds.canToggleCheckStateByItems(d.items({"A"})));

    // B, the first listed item showing a box, decides the new state for all. B was unchecked, so
    // the toggle checks; A is skipped and C is already checked.
    d.edit([&] { d.ds.toggleCheckStateByItems(d.items({"A", "B", "C"})); });
    EXPECT_EQ(d["A"]->data().value(status), QVariant(true)); // left alone
    EXPECT_EQ(d["B"]->data().value(status), QVariant(true)); // B decided: it was unchecked
    EXPECT_EQ(d["C"]->data().value(status), QVariant(true));
    EXPECT_EQ(d.ds.checkStateByItem(nullptr, d["B"]), QNTreeRuntimeAttributesController::CheckStateChecked);
    // An item whose box is hidden reports CheckStateNoCheckBox even though its stored status is
    // true.
    EXPECT_EQ(d.ds.checkStateByItem(nullptr, d["A"]), QNTreeRuntimeAttributesController::CheckStateNoCheckBox);

    d.edit([&] { d.ds.toggleCheckStateByItems(d.items({"A"})); }); // nobody can decide
    EXPECT_EQ(d["A"]->data().value(status), QVariant(true));

    // B, with no stored flag, counts as showing its box and decides: both items get false, A
    // included.
    d.edit([&] { d.ds.toggleShowCheckStateByItems(d.items({"B", "A"})); });
    EXPECT_EQ(d["B"]->data().value(show), QVariant(false));
    EXPECT_EQ(d["A"]->data().value(show), QVariant(false));
    // An empty list leaves no item to decide and must not fail.
    d.ds.toggleShowCheckStateByItems({}); // nothing to decide
}

TEST(DataSourceItemState, ToggleAllNotesOfATab)
{
    // R is opened separately inside the tab; notes below it are another tab's.
    Doc d("A(B) R(S) C");
    for (const char *name : {"A", "B", "R", "S", "C"})
        d[name]->setDataForKey(QStringLiteral("n"), kNote);
    d["B"]->setDataForKey(false, kShowNote);
    d["S"]->setDataForKey(true, kShowNote);
    // The document root is registered as the first tab and R as another, so R's subtree belongs to
    // R's tab and not to the first one.
    d.ds.addRootItem(d.ds.rootItem());
    d.ds.addRootItem(d["R"]);
    // Toggling is offered because items of the tab hold notes.
    EXPECT_TRUE(d.ds.canToggleAllNotesWithRootItem(d.ds.rootItem()));

    // A is met first and shown: everything of the tab gets hidden.
    d.edit([&] { d.ds.toggleAllNotesWithRootItem(d.ds.rootItem()); });
    // R itself is hidden with the rest. A tab's item is changed, but its subtree is not entered,
    // so S keeps its true flag.
    for (const char *name : {"A", "B", "R", "C"})
        EXPECT_FALSE(d.ds.showNoteByItem(d[name])) << name;
    EXPECT_TRUE(d.ds.showNoteByItem(d["S"]));
    // B was already hidden and stays so, still stored as false.
    EXPECT_EQ(d["B"]->data().value(kShowNote), QVariant(false));

    // Second toggle: A is now hidden, so everything in the tab is shown again.
    d.edit([&] { d.ds.toggleAllNotesWithRootItem(d.ds.rootItem()); });
    for (const char *name : {"A", "B", "R", "C"})
        EXPECT_TRUE(d.ds.showNoteByItem(d[name])) << name;

    Doc bare("A(B)");
    // No item holds a note, so nothing can be toggled, and toggling anyway writes no flag.
    EXPECT_FALSE(bare.ds.canToggleAllNotesWithRootItem(bare.ds.rootItem()));
    bare.ds.toggleAllNotesWithRootItem(bare.ds.rootItem());
    EXPECT_FALSE(bare["A"]->data().contains(kShowNote));
}

// Expansion flags of every item as one string: "+" expanded, "o" outline style.
std::string flags(Doc &d)
{
    // firstItem and nextItemByItem visit items in pre-order, collapsed subtrees included. So
    // "A(B(C) R)" with A and B expanded in outline style reads "A+o B+o C R ".
    std::string out;
    for (QNNodeRef n = d.ds.firstItem(); n; n = d.ds.nextItemByItem(n)) {
        out += outline::name(n).toStdString();
        // storedIsExpanded is the raw flag, so items opened separately show what they store, not
        // what the view is told.
        out += n->storedIsExpanded() ? "+" : "";
        out += n->isOutlineStyle() ? "o" : "";
        out += ' ';
    }
    return out;
}

TEST(DataSourceItemState, ExpansionRespectsItemsOpenSeparately)
{
    Doc d("A(B(C) R(S(T)))");
    d.ds.addRootItem(d["R"]);
    EXPECT_TRUE(d.ds.canExpandDescendantsByItem(d["A"]));
    // Outline-style expansion sets both flags on A and B, the items with children. C is a leaf,
    // and R is opened separately, so neither R nor S below it is walked.
    d.edit([&] { d.ds.expandDescendantsByItemWithOutlineStyle(d["A"], true); });
    EXPECT_EQ(flags(d), "A+o B+o C R S T ");
    // Nothing is left to expand below A, but there are expanded items to collapse.
    EXPECT_FALSE(d.ds.canExpandDescendantsByItem(d["A"]));
    EXPECT_TRUE(d.ds.canCollapseDescendantsByItem(d["A"]));
    // An item opened separately is neither walked nor changed.
    EXPECT_FALSE(d.ds.canExpandDescendantsByItem(d["R"]));
    // Called anyway on R, the walk changes nothing.
    d.ds.expandDescendantsByItemWithOutlineStyle(d["R"], false);
    EXPECT_EQ(flags(d), "A+o B+o C R S T ");

    d["R"]->setIsExpanded(true);
    // An item opened separately reports itself not expanded, although its stored flag is true.
    EXPECT_FALSE(d.ds.isItemExpanded(nullptr, d["R"]));
    EXPECT_FALSE(d.ds.canCollapseDescendantsByItem(d["R"]));
    // Collapsing R's descendants is refused too, leaving the stored flag set.
    d.ds.collapseDescendantsByItem(d["R"]);
    EXPECT_TRUE(d["R"]->storedIsExpanded());

    d.edit([&] { d.ds.collapseDescendantsByItems(d.items({"A"})); });
    // Collapsing clears the expanded flags of A and B but keeps their outline style; R's stored
    // flag stays.
    EXPECT_EQ(flags(d), "Ao Bo C R+ S T ");
    d.undo.undo();
    EXPECT_EQ(flags(d), "A+o B+o C R+ S T ");

    // expandItems expands A and drops its outline style: A now reads "+" without "o".
    d.edit([&] { d.ds.expandItems(d.items({"A", "R"})); });
    EXPECT_EQ(flags(d), "A+ B+o C R+ S T ");
    d.edit([&] { d.ds.collapseItems(d.items({"A"})); });
    // B ends with the same flags it had before, expanded in outline style.
    d.edit([&] { d.ds.expandItemsButNotTouchFlags(d.items({"B"})); });
    EXPECT_EQ(flags(d), "A B+o C R+ S T ");
    // Asked to expand the document root, expandItems leaves the root's stored flag false.
    d.ds.expandItems({d.ds.rootItem()});
    EXPECT_FALSE(d.ds.rootItem()->storedIsExpanded());
}

TEST(DataSourceItemState, ShowAllAndCollapseAllOfATab)
{
    Doc d("A(B(C)) D(E)");
    // Nothing is expanded at first, so showing all is offered and collapsing all is not.
    EXPECT_TRUE(d.ds.canShowAllItemsWithRootItem(d.ds.rootItem()));
    EXPECT_FALSE(d.ds.canCollapseAllItemsWithRootItem(d.ds.rootItem()));
    d.ds.showAllItemsWithRootItem(d.ds.rootItem());
    // Only items with children get the flag; C and E are leaves.
    EXPECT_EQ(flags(d), "A+ B+ C D+ E ");
    // Once everything is shown, showing all is no longer offered.
    EXPECT_FALSE(d.ds.canShowAllItemsWithRootItem(d.ds.rootItem()));
    d.ds.collapseAllItemsWithRootItem(d.ds.rootItem());
    EXPECT_EQ(flags(d), "A B C D E ");
}

TEST(DataSourceItemState, ShowItem)
{
    Doc d("A(B(C(D))) R(S(T))");
    d["C"]->setIsOutlineStyle(true);
    d["B"]->setIsExpanded(true);
    d.ds.addRootItem(d.ds.rootItem()); // the first tab
    d.ds.addRootItem(d["R"]);
    // Showing D expands each collapsed ancestor: C keeps its outline style and B was already
    // expanded. The call returns A, the highest ancestor it had to expand.
    d.edit([&] { EXPECT_EQ(d.ds.showItem(d["D"]), d["A"]); });
    EXPECT_EQ(flags(d), "A+ B+ C+o D R S T ");
    EXPECT_EQ(d.ds.showItem(d["D"]), nullptr); // all shown already
    // The parent is a tab's root item: nothing to expand.
    EXPECT_EQ(d.ds.showItem(d["S"]), nullptr);
    // Up to the tab's root, not beyond it.
    EXPECT_EQ(d.ds.showItem(d["T"]), d["S"]);
    // R, the tab's root item, keeps its stored flag false.
    EXPECT_FALSE(d["R"]->storedIsExpanded());
    // A is top-level and D is already shown, so showItems returns an empty list.
    EXPECT_EQ(d.ds.showItems({d["A"], d["D"]}).size(), 0u);
}

// Steps go from an item's title to its note, if it has one, then to the next item's title;
// backward runs the same order in reverse. From D's note, no wrap gives null, while wrap comes
// round to A's title and reports it.
TEST(DataSourceItemState, SearchSteps)
{
    // Items with a note: B and D.
    Doc d("A B(C) D");
    d["B"]->setDataForKey(QStringLiteral("n"), kNote);
    d["D"]->setDataForKey(QStringLiteral("n"), kNote);
    struct Case {
        bool forward;
        const char *from;
        bool inNote;
        bool wrap;
        const char *to; // null: none
        bool toNote;
        bool wrapped;
    };
    const Case cases[] = {
        {true, "A", false, false, "B", false, false},
        {true, "B", false, false, "B", true, false},
        {true, "B", true, false, "C", false, false},
        {true, "D", true, false, nullptr, false, false},
        {true, "D", true, true, "A", false, true},
        {true, "C", false, false, "D", false, false},
        {false, "D", false, false, "C", false, false},
        {false, "C", false, false, "B", true, false},
        {false, "B", true, false, "B", false, false},
        {false, "A", false, false, nullptr, false, false},
        {false, "A", false, true, "D", true, true},
    };
    for (const Case &c : cases) {
        bool note = c.inNote;
        // wrapped starts as the opposite of the expected value, so each case proves that the
        // function writes it.
        bool wrapped = !c.wrapped;
        const QNNodeRef answer = c.forward ? d.ds.nextItemByItemNoteWrapDoneWrap(d[c.from], &note, c.wrap, &wrapped)
                                           : d.ds.prevItemByItemNoteWrapDoneWrap(d[c.from], &note, c.wrap, &wrapped);
        const std::string what = std::string(c.forward ? "next " : "prev ") + c.from + (c.inNote ? " note" : "");
        EXPECT_EQ(answer, c.to ? d[c.to] : nullptr) << what;
        // The note flag is compared only when an item was found.
        if (c.to)
            EXPECT_EQ(note, c.toNote) << what;
        EXPECT_EQ(wrapped, c.wrapped) << what;
    }
    bool note = true;
    bool wrapped = true;
    // A null start gives null even with wrap allowed; note is left as it was, while wrapped is set
    // to false.
    EXPECT_EQ(d.ds.nextItemByItemNoteWrapDoneWrap(nullptr, &note, true, &wrapped), nullptr);
    EXPECT_TRUE(note);
    EXPECT_FALSE(wrapped);
}

// The text walk a search uses steps exactly as the single steps above, from
// every position of random outlines, both ways, coming round at either end;
// also from an item taken out of the outline, from one its parent does not
// list, and in an empty outline.
TEST(DataSourceItemState, ATextWalkStepsAsTheSearchSteps)
{
    // A fixed seed makes failures reproduce with the same outlines.
    std::mt19937 random(47);
    // From one start and in each direction, this steps the search functions and a QNTextWalk side
    // by side. After every step both must stand on the same item and agree on coming round; when
    // an item is found, they must also agree on note side and text.
    const auto compare = [](Doc &d, const QNNodeRef &from, bool fromNote, int steps) {
        for (const bool forward : {true, false}) {
            QNTextWalk walk(d.ds.rootItem().get(), from.get(), fromNote);
            QNNodeRef item = from;
            bool note = fromNote;
            // The loop stops once the search returns null; the pointer comparison has then checked
            // that the walk stands on no item too.
            for (int i = 0; i < steps && item; ++i) {
                const std::string where = std::string(forward ? "next " : "prev ") + "from "
                                          + outline::name(from).toStdString() + (fromNote ? " note" : "") + ", step "
                                          + std::to_string(i);
                // Wrap is allowed on every step, so passing either end comes round instead of
                // stopping, and wrapped marks that step.
                bool wrapped = false;
                item = forward ? d.ds.nextItemByItemNoteWrapDoneWrap(item, &note, true, &wrapped)
                               : d.ds.prevItemByItemNoteWrapDoneWrap(item, &note, true, &wrapped);
                const bool cameRound = forward ? walk.next() : walk.previous();
                ASSERT_EQ(walk.item(), item.get()) << where;
                ASSERT_EQ(cameRound, wrapped) << where;
                if (item) {
                    ASSERT_EQ(walk.inNote(), note) << where;
                    ASSERT_EQ(walk.text(), QNTextWalk::storedText(item.get(), note)) << where;
                }
            }
        }
    };
    for (int round = 0; round < 6; ++round) {
        // The picker returns a number from 0 to n-1, drawn from the seeded generator.
        const std::string shape = outline::randomShape(30, [&](int n) { return int(random() % unsigned(n)); });
        Doc d(shape);
        std::vector<QNNodeRef> items;
        for (QNNodeRef at = d.ds.firstItem(); at; at = d.ds.nextItemByItem(at)) {
            items.push_back(at);
            // Notes of every kind a file may hold: text, none stored, a number.
            if (random() % 3 == 0)
                at->setDataForKey(QStringLiteral("note of ") + outline::name(at), kNote);
            else if (random() % 9 == 0)
                at->setDataForKey(7, kNote);
        }
        SCOPED_TRACE(shape);
        // Twice the item count covers every title and note position, and three more steps carry
        // the walk round an end. For example, 10 items give 23 steps.
        const int steps = 2 * int(items.size()) + 3;
        for (const QNNodeRef &from : items)
            for (const bool note : {false, true})
                compare(d, from, note, steps);
        // A branch taken out: the walk leaves it and comes round into the outline.
        const QNNodeRef taken = items[items.size() / 2];
        // The walk starts inside the removed branch, at its last child, or at the item itself when
        // it has none.
        const QNNodeRef inside = taken->children().empty() ? taken : taken->children().back();
        taken->removeFromParent();
        compare(d, inside, false, steps);
        compare(d, taken, false, steps);
        // An item naming a parent that does not list it.
        const QNNodeRef stray = QNNode::create();
        // setParent alone does not add the stray to the parent's children, so the parent does not
        // list it.
        stray->setParent(items.front());
        compare(d, stray, false, steps);
    }
    // In an empty outline, the searches and the walk start from a loose item, both on its title
    // and on its note.
    Doc empty("");
    const QNNodeRef loose = QNNode::create();
    compare(empty, loose, false, 3);
    compare(empty, loose, true, 3);
}

TEST(DataSourceItemState, TextOfItemsAndNumbering)
{
    Doc d("A(B) C");
    d["C"]->setDataForKey(QVariant::fromValue(platform::AttributedString(QStringLiteral("rich"))), kNote);
    // A has no note, so asking for it gives an empty string; C's rich note comes back as plain
    // text.
    EXPECT_EQ(d.ds.stringWithItemNote(d["A"], true), "");
    EXPECT_EQ(d.ds.stringWithItemNote(d["C"], true), "rich");
    EXPECT_EQ(d.ds.stringWithItemNote(d["A"], false), "A");

    // Children are written below their parent, one tab deeper for each level.
    EXPECT_EQ(d.ds.stringWithItems(d.items({"A"})), "A\n\tB");
    d.ds.setNumberLabelFormat(std::shared_ptr<QNNumberLabelFormat>(QNNumberLabelFormat::initWithNumberType(1)));
    // C, second among the top-level items, gets the label 2.
    EXPECT_EQ(d.ds.numberLabelByItem(nullptr, d["C"]), "2");
    d.ds.setIsShowNumberLabel(true);
    // Once number labels are shown, the written text carries C's label.
    EXPECT_TRUE(d.ds.stringWithItems(d.items({"C"})).contains("2"));
    // The attributed form holds the same characters as the plain form.
    EXPECT_EQ(d.ds.attributedStringWithItems(d.items({"A"})).string(), d.ds.stringWithItems(d.items({"A"})));
}

} // namespace

// The menu checks skip subtrees by what they are known to hold; on random
// outlines, with items in tabs of their own and edits between the checks, they
// must answer as walks of every item do.
TEST(DataSourceItemState, MenuChecksAgreeWithWalksOfEveryItem)
{
    // A fixed seed drives 30 rounds of random outlines, each edited 12 times.
    std::mt19937 rng(11);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        Doc d("");
        // all holds the root first, then each new node. Every node hangs under one already placed,
        // so the tree is random but connected.
        QNNodeList all{d.ds.rootItem()};
        for (int i = 0; i < 40; ++i) {
            QNNodeRef node = QNNode::create();
            all[rng() % all.size()]->addChild(node);
            all.push_back(node);
        }
        d.ds.addRootItem(d.ds.rootItem());
        // Indexes start from 1 to skip the root, which is already the first tab.
        for (int i = 0; i < 3; ++i)
            d.ds.addRootItem(all[1 + rng() % (all.size() - 1)]);
        const auto separate = [&](const QNNodeRef &n) { return d.ds.isItemOpenSeparately(n); };
        // A note counts whenever its key is present, whatever its value.
        const auto hasNote = [](const QNNodeRef &n) { return n->findData(kNote) != nullptr; };
        // Pre-order below the item; an item in its own tab is looked at, its subtree not entered.
        std::function<bool(const QNNodeRef &, const std::function<bool(const QNNodeRef &)> &)> anyBelow =
            [&](const QNNodeRef &item, const std::function<bool(const QNNodeRef &)> &test) {
                // The walk stops at the first child that passes. A child opened separately is
                // tested, but its subtree is not entered.
                for (const QNNodeRef &child : item->children()) {
                    if (test(child) || (!separate(child) && anyBelow(child, test)))
                        return true;
                }
                return false;
            };
        const auto descendants = [&](const QNNodeRef &item, bool expanded) {
            // In this reference model, an item with no children, or one opened separately, has
            // nothing below it to expand or collapse.
            if (item->countChildren() == 0 || separate(item))
                return false;
            const auto test = [&](const QNNodeRef &n) {
                // A branch counts when it is not opened separately, has children and stores the
                // wanted state. So asking for false finds a collapsed branch to expand.
                return !separate(n) && n->countChildren() > 0 && n->storedIsExpanded() == expanded;
            };
            // The item itself counts too, so a collapsed item with children can expand its
            // descendants.
            return test(item) || anyBelow(item, test);
        };
        for (int step = 0; step < 12; ++step) {
            const QNNodeRef at = all[1 + rng() % (all.size() - 1)];
            switch (rng() % 3) {
            case 0: at->setIsExpanded(!at->storedIsExpanded()); break;
            case 1:
                if (hasNote(at))
                    at->removeDataForKey(kNote);
                else
                    at->setDataForKey(QStringLiteral("n"), kNote);
                break;
            default: {
                const QNNodeRef parent = at->parent();
                // This removes the first child of at's parent, which may be at itself, but only
                // when the parent keeps another child.
                if (parent && parent->countChildren() > 1)
                    parent->removeChildrenAtIndexes({0});
                // Nodes no longer under the root are dropped from the list, a removed subtree with
                // them. The scan starts after index 0, so the root always stays.
                all.erase(std::remove_if(all.begin() + 1, all.end(),
                                         [&](const QNNodeRef &n) { return !n->isContainedBy(d.ds.rootItem()); }),
                          all.end());
                break;
            }
            }
            // Tab items that were removed from the tree are skipped.
            for (const QNNodeRef &tab : d.ds.rootItems()) {
                if (!tab->isContainedBy(d.ds.rootItem()))
                    continue;
                EXPECT_EQ(d.ds.canToggleAllNotesWithRootItem(tab), anyBelow(tab, hasNote));
                bool expandable = false, collapsable = false;
                // A tab can show all when any child's subtree has a collapsed branch, and collapse
                // all when any has an expanded one.
                for (const QNNodeRef &child : tab->children()) {
                    expandable = expandable || descendants(child, false);
                    collapsable = collapsable || descendants(child, true);
                }
                EXPECT_EQ(d.ds.canShowAllItemsWithRootItem(tab), expandable);
                EXPECT_EQ(d.ds.canCollapseAllItemsWithRootItem(tab), collapsable);
            }
            // Every item still in the outline, root included, must answer as the reference walk
            // does.
            for (const QNNodeRef &item : all) {
                EXPECT_EQ(d.ds.canExpandDescendantsByItem(item), descendants(item, false));
                EXPECT_EQ(d.ds.canCollapseDescendantsByItem(item), descendants(item, true));
            }
        }
    }
}
