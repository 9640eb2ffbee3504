// Undoable tree operations: scripts of edits undone and redone step by step,
// the value and expansion rules, and the selection requests a delegate hears.

#include "OutlineShape.h"

#include "model/QNTreeUndoController.h"
#include "model/WLUIString.h"
#include "platform/undo/UndoManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

namespace {

using RAC = QNTreeRuntimeAttributesController;

// Logs each selection request as one string: the kind of call, then the item names in argument
// order. The two methods that return a bool give back the answers a test has configured.
struct RecordingDelegate : QNDataSourceDelegate {
    std::vector<std::string> calls;
    bool answerLastChild = false;
    bool answerFirstChild = false;

    static std::string n(const QNNodeRef &item) { return outline::name(item).toStdString(); }
    void selectItemAfterUndoRedo(const QNNodeRef &item) override { calls.push_back("select " + n(item)); }
    bool selectItemAfterUndoRedoIfExpandedTreeStyleWithLastChild(const QNNodeRef &parent, const QNNodeRef &item) override
    {
        calls.push_back("lastChild " + n(parent) + " " + n(item));
        // In SelectionRequests, answering true makes the controller skip the upper request that
        // would otherwise follow.
        return answerLastChild;
    }
    bool selectItemWithParentAfterUndoRedoIfExpandedTreeStyle(const QNNodeRef &item, const QNNodeRef &parent) override
    {
        calls.push_back("firstChild " + n(item) + " " + n(parent));
        return answerFirstChild;
    }
    void selectUpperItemInSameColumnAfterUndoRedoWithParent(const QNNodeRef &item, const QNNodeRef &parent) override
    {
        calls.push_back("upper " + n(item) + " " + n(parent));
    }
};

// Gives the controller whatever undo manager and delegate a test sets; either may be null.
struct Source : QNTreeUndoControllerDataSource {
    platform::UndoManager *manager = nullptr;
    QNDataSourceDelegate *del = nullptr;
    platform::UndoManager *undoManager() override { return manager; }
    QNDataSourceDelegate *delegate() const override { return del; }
};

// Members are initialized in declaration order, so the undo manager and source exist before the
// controller is given the source.
struct Doc {
    platform::ManualEventTurn turn;
    platform::UndoManager undo{&turn};
    RecordingDelegate delegate;
    Source source;
    QNTreeUndoController c{&source};
    std::map<const QNNode *, int> ids; // identity of every item ever seen

    explicit Doc(const std::string &text)
    {
        // Groups open only through edit(), not per event turn, so each scripted step forms at most
        // one group.
        undo.setGroupsByEvent(false);
        source.manager = &undo;
        source.del = &delegate;
        outline::build(c.tree()->rootNode(), text);
        // The format, check states and labels are built once here, so they are present in the
        // first snapshot.
        auto legal = QNNumberLabelFormat::initWithNumberType(1);
        legal->setSeparator(".");
        c.setNumberLabelFormat(legal);
        c.buildRuntimeCheckState();
        c.buildRuntimeNumberLabel();
    }
    QNNodeRef operator[](const char *title) const
    {
        // A missing title fails the current test but still returns null.
        QNNodeRef n = outline::find(c.tree()->rootNode(), QString::fromLatin1(title));
        EXPECT_NE(n, nullptr) << title;
        return n;
    }
    // One user action: one undo group.
    void edit(const std::function<void()> &fn)
    {
        undo.beginUndoGrouping();
        fn();
        undo.endUndoGrouping();
    }
    // Everything undo must bring back: order, identity, values, flags and
    // the derived check states and labels.
    std::string snapshot()
    {
        std::string out;
        std::function<void(const QNNodeRef &)> walk = [&](const QNNodeRef &parent) {
            for (const QNNodeRef &n : parent->children()) {
                // Each item is numbered when first seen and keyed by its address, so an item
                // brought back by undo shows its old number only if it is the same node.
                const auto [it, added] = ids.emplace(n.get(), int(ids.size()));
                out += "#" + std::to_string(it->second) + "[" + outline::name(n).toStdString();
                for (const char *key : {"note", "label", "checkStatus", "showCheckState", "showNote"}) {
                    const QVariant v = n->data().value(key);
                    // Absent keys are skipped, so a key that was removed differs from one set to
                    // an empty value.
                    if (v.isValid())
                        out += std::string(" ") + key + "=" + v.toString().toStdString();
                }
                out += n->storedIsExpanded() ? " exp" : "";
                out += n->isOutlineStyle() ? " ol" : "";
                // Check state and label are derived values read through the controller, so undo
                // must refresh them, not only stored data.
                out += " s" + std::to_string(c.runtimeCheckStateByItem(n)) + " " + RAC::numberLabelByItem(n).toStdString();
                out += "]";
                if (n->countChildren()) {
                    out += "(";
                    walk(n);
                    out += ")";
                }
            }
        };
        walk(c.tree()->rootNode());
        return out;
    }
};

using Script = std::vector<std::function<void(Doc &)>>;

// Runs each step as its own undo group, then undoes and redoes step by step,
// comparing the whole outline with what it was at each point.
void runScript(const std::string &text, const std::function<void(Doc &)> &setup, const Script &script,
               const std::string &what)
{
    Doc d(text);
    setup(d);
    // states[i] is the snapshot after i steps; entry 0 follows setup.
    std::vector<std::string> states{d.snapshot()};
    for (const auto &step : script) {
        d.edit([&] { step(d); });
        states.push_back(d.snapshot());
    }
    // There can be fewer groups than steps, since a step that changes nothing registers none.
    const std::size_t groups = d.undo.undoCount();
    for (std::size_t k = 0; k < groups; ++k) {
        d.undo.undo();
        // Steps that registered nothing leave no group: find the matching state.
        const std::string now = d.snapshot();
        ASSERT_NE(std::find(states.begin(), states.end(), now), states.end()) << what << ": undo " << k << " gave " << now;
    }
    EXPECT_EQ(d.snapshot(), states.front()) << what << ": after undoing all";
    for (std::size_t k = 0; k < groups; ++k)
        d.undo.redo();
    // Redo is checked only at the end, since each redo leaves a state from the same list.
    EXPECT_EQ(d.snapshot(), states.back()) << what << ": after redoing all";
    // And back once more: redo registered its own inverses.
    while (d.undo.canUndo())
        d.undo.undo();
    EXPECT_EQ(d.snapshot(), states.front()) << what << ": after undoing the redone steps";
}

// A detached item titled title, with children given in the same notation as a Doc's text, for the
// insertion tests.
QNNodeRef titled(const char *title, const std::string &children = {})
{
    QNNodeRef n = outline::item(title);
    outline::build(n, children);
    return n;
}

} // namespace

TEST(QNTreeUndoController, ScriptsUndoAndRedoExactly)
{
    // Parentheses hold children and spaces separate siblings: A holds B and C, C holds D and E,
    // and G holds H.
    const std::string text = "A(B C(D E)) F G(H)";
    // Runs before the first snapshot and stores values directly, so they belong to the starting
    // state every script must return to.
    const auto values = [](Doc &d) {
        d["B"]->setDataForKey("b note", "note");
        d["B"]->setDataForKey(3, "label");
        d["D"]->setDataForKey(true, "checkStatus");
        d["A"]->setIsExpanded(true);
        // Check states are rebuilt because D's checkStatus was set behind the controller's back.
        d.c.buildRuntimeCheckState();
    };
    // Each case replays its script on a fresh Doc made from the same text and values, so cases
    // cannot affect one another.
    struct Case {
        const char *what;
        Script script;
    } cases[] = {
        {"new items",
         {[](Doc &d) { d.c.addItemWithSelected(d["B"]); }, [](Doc &d) { d.c.addItemWithSelected(nullptr); },
          [](Doc &d) { d.c.insertSiblingWithSelected(d["A"]); }, [](Doc &d) { d.c.insertChildToItemAtIndex(d["F"], 0); },
          [](Doc &d) { d.c.insertChildToItemAtIndex(d["C"], 1); }}},
        {"deletions in one and several parents",
         {[](Doc &d) { d.c.deleteItem(d["E"]); }, [](Doc &d) { d.c.deleteItems({d["B"], d["D"], d["H"]}); },
          [](Doc &d) { d.c.deleteItems({d["F"], d["A"]}); }}},
        {"a deleted item together with its child", {[](Doc &d) { d.c.deleteItems({d["C"], d["D"]}); }}},
        {"siblings listed out of order", {[](Doc &d) { d.c.deleteItems({d["G"], d["A"], d["F"]}); }}},
        {"an item listed twice",
         {[](Doc &d) { d.c.deleteItems({d["B"], d["E"], d["B"]}); },
          [](Doc &d) { d.c.deleteItemsWithNoSelectionAtDeleteCausedByUndoRedo({d["H"], d["G"], d["H"]}); }}},
        {"indent, outdent and moves",
         {[](Doc &d) { d.c.makeItemChild(d["F"]); }, [](Doc &d) { d.c.makeItemParentWithUndoRegister(d["D"], true); },
          [](Doc &d) { d.c.moveItemToParentAtIndex(d["H"], d["C"], 0); },
          [](Doc &d) { d.c.moveItemToParentAtIndex(d["B"], nullptr, -1); },
          [](Doc &d) { d.c.makeItemChildWithNoSelectionAtUndoRedo(d["G"]); }}},
        {"moving several items in one step",
         {[](Doc &d) { d.c.moveItemsOfParentAtIndexes({d["F"], d["G"]}, nullptr, {0, 1}); },
          [](Doc &d) { d.c.moveItemsOfParentAtIndexes({d["D"]}, d["C"], {1}); },
          // Listed against their order: each still comes back to its own place.
          [](Doc &d) { d.c.moveItemsOfParentAtIndexes({d["A"], d["G"]}, nullptr, {2, 0}); }}},
        {"inserting existing items",
         {[](Doc &d) { d.c.insertItemsSelected({titled("P", "P1 P2"), titled("Q")}, d["F"]); },
          [](Doc &d) { d.c.insertItemSelected(titled("R"), d["B"]); },
          [](Doc &d) { d.c.addChildToItem(titled("S"), d["H"]); },
          [](Doc &d) { d.c.insertItemToParentAtIndex(titled("T"), d["A"], 0); },
          [](Doc &d) { d.c.insertItemsToParentAtIndexes({titled("U"), titled("V")}, d["C"], {0, 2}); },
          // An item from no outline moved in goes out again on undo.
          [](Doc &d) { d.c.moveItemToParentAtIndex(titled("W"), d["A"], 1); }}},
        {"drops",
         {[](Doc &d) { d.c.deleteItemsWithNoSelectionAtDeleteCausedByUndoRedo({d["B"], d["H"]}); },
          [](Doc &d) { d.c.insertItemWithNoSelectionAtDeleteCausedByUndoRedoBeforeItem(titled("X"), d["F"]); },
          [](Doc &d) { d.c.addChildWithNoSelectionAtDeleteCausedByUndoRedoToItem(titled("Y"), d["G"]); },
          [](Doc &d) { d.c.deleteItemWithNoSelectionAtDeleteCausedByUndoRedo(d["C"]); }}},
        {"values",
         {[](Doc &d) { d.c.setObjectValueForKeyByItem("B2", "title", d["B"]); },
          [](Doc &d) { d.c.setObjectValueForKeyByItem("other", "note", d["B2"]); },
          [](Doc &d) { d.c.setObjectValueForKeyByItem(QVariant(), "label", d["B2"]); },
          [](Doc &d) { d.c.setObjectValueForKeyByItem(5, "label", d["E"]); },
          [](Doc &d) { d.c.setObjectValueForKeyByItem(true, "checkStatus", d["E"]); },
          [](Doc &d) { d.c.setObjectValueForKeyByItem(QVariant(), "checkStatus", d["D"]); },
          [](Doc &d) { d.c.setObjectValueForKeyByItem(false, "showCheckState", d["C"]); }}},
        {"expansion",
         {[](Doc &d) { d.c.setExpandedByItem(false, d["A"]); }, [](Doc &d) { d.c.setExpandedByItem(true, d["G"]); },
          [](Doc &d) { d.c.setExpandWithOutlineStyleByItem(true, d["G"]); },
          [](Doc &d) { d.c.setExpandedByItem(true, d["F"]); }}},
    };
    for (const Case &k : cases)
        runScript(text, values, k.script, k.what);
}

TEST(QNTreeUndoController, RandomScriptsUndoAndRedoExactly)
{
    // Eight fixed seeds keep each random run repeatable; failure messages name the seed and the
    // step.
    for (unsigned seed = 1; seed <= 8; ++seed) {
        std::mt19937 rng(seed);
        Doc d("A(B C(D E)) F G(H I(J))");
        // Lists every item in visiting order via firstItem and nextItemByItem, rebuilt each step
        // as edits add and remove items.
        auto items = [&] {
            std::vector<QNNodeRef> v;
            for (QNNodeRef n = d.c.tree()->firstItem(); n; n = d.c.tree()->nextItemByItem(n))
                v.push_back(n);
            return v;
        };
        std::vector<std::string> states{d.snapshot()};
        // Counts renames, so every title set by operation 8 differs from earlier ones.
        int made = 0;
        std::size_t groups = 0;
        // ops[k] is the operation that produced states[k]; 99 fills the slot of the starting
        // state, which no operation made.
        std::vector<unsigned> ops{99};
        for (int step = 0; step < 60; ++step) {
            const auto v = items();
            if (v.empty())
                break;
            const QNNodeRef x = v[rng() % v.size()];
            const QNNodeRef y = v[rng() % v.size()];
            // x and y may be the same item; op picks one of eleven edits.
            const unsigned op = rng() % 11;
            d.edit([&] {
                switch (op) {
                case 0:
                    d.c.addItemWithSelected(x);
                    break;
                case 1:
                    d.c.insertChildToItemAtIndex(x, rng() % 3);
                    break;
                case 2:
                    d.c.deleteItem(x);
                    break;
                case 3: {
                    QNNodeList list;
                    // Each item joins with chance one in five, so the list may be empty or hold a
                    // parent together with its child.
                    for (const QNNodeRef &n : v)
                        if (rng() % 5 == 0)
                            list.push_back(n);
                    d.c.deleteItems(list);
                    break;
                }
                case 4:
                    d.c.makeItemChild(x);
                    break;
                case 5:
                    d.c.makeItemParentWithUndoRegister(x, true);
                    break;
                case 6:
                    // The move is skipped when isContainedBy reports y inside x.
                    if (!y->isContainedBy(x))
                        d.c.moveItemToParentAtIndex(x, y, std::int64_t(rng() % 3));
                    break;
                case 7:
                    // Sets the check to true or removes the value, at random.
                    d.c.setObjectValueForKeyByItem(rng() % 2 ? QVariant(true) : QVariant(), "checkStatus", x);
                    break;
                case 8:
                    d.c.setObjectValueForKeyByItem(QString("t%1").arg(++made), "title", x);
                    break;
                case 9:
                    d.c.insertItemsSelected({titled("N", "N1"), titled("M")}, x);
                    break;
                default:
                    // Flips expansion from whatever isExpanded currently reads.
                    d.c.setExpandedByItem(!x->isExpanded(), x);
                    break;
                }
            });
            // A step either registered one group or changed nothing at all.
            if (d.undo.undoCount() > groups) {
                groups = d.undo.undoCount();
                states.push_back(d.snapshot());
                ops.push_back(op);
            } else {
                ASSERT_EQ(d.snapshot(), states.back()) << "seed " << seed << " step " << step;
            }
        }
        // One group for each state after the first.
        ASSERT_EQ(d.undo.undoCount() + 1, states.size()) << "seed " << seed;
        // Undo walks back through every state in turn, then redo walks forward; ops names the edit
        // that made each state.
        for (std::size_t k = states.size() - 1; k > 0; --k) {
            d.undo.undo();
            ASSERT_EQ(d.snapshot(), states[k - 1]) << "seed " << seed << " undoing to state " << k - 1 << " (edit " << ops[k] << ")";
        }
        for (std::size_t k = 1; k < states.size(); ++k) {
            d.undo.redo();
            ASSERT_EQ(d.snapshot(), states[k]) << "seed " << seed << " redoing to state " << k << " (edit " << ops[k] << ")";
        }
    }
}

TEST(QNTreeUndoController, UnchangedValuesRegisterNothing)
{
    // By the rows: empty and absent count as one value, and integers of any width or signedness
    // compare by value, as do reals. Integer against real, boolean against number, and -1 against
    // an all-ones unsigned value are all changes.
    struct Row {
        const char *what;
        QVariant before; // stored first, without undo (invalid: absent)
        QVariant value;
        const char *key;
        bool changes;
    } rows[] = {
        {"same title", "Tx", "Tx", "title", false},
        {"absent label to none", QVariant(), QVariant(), "label", false},
        {"empty title to none", "", QVariant(), "title", false},
        {"none to empty note", QVariant(), "", "note", false},
        {"new title", "Tx", "Ty", "title", true},
        {"a label taken away", 3, QVariant(), "label", true},
        {"a check taken away", true, QVariant(), "checkStatus", true},
        {"a number turned into a boolean", 1, true, "checkStatus", true},
        {"a label where there was none", QVariant(), 2, "label", true},
        // Files give integers back as 64-bit; numbers compare by value across integer kinds.
        {"a label read from a file set again", qlonglong(3), 3, "label", false},
        {"unsigned and signed of one value", quint32(4), qlonglong(4), "label", false},
        {"reals of one value", 1.5, QVariant::fromValue(1.5f), "label", false},
        {"a negative number and a large unsigned one", qlonglong(-1), QVariant::fromValue(~quint64(0)), "label", true},
        {"an integer turned into a real", 2, 2.0, "label", true},
        {"a boolean turned into a number", true, 1, "checkStatus", true},
    };
    for (const Row &r : rows) {
        Doc d("A");
        const QNNodeRef a = d["A"];
        // Stored without the controller, so the starting value registers nothing.
        a->setDataForKey(r.before, r.key);
        bool answer = false;
        // The answer reports whether the value changed; an unchanged value leaves no group even
        // though the group was opened.
        d.edit([&] { answer = d.c.setObjectValueForKeyByItem(r.value, r.key, a); });
        EXPECT_EQ(answer, r.changes) << r.what;
        EXPECT_EQ(d.undo.undoCount(), r.changes ? 1u : 0u) << r.what;
        EXPECT_EQ(a->data().value(r.key), r.value) << r.what; // stored all the same
        if (r.changes) {
            d.undo.undo();
            EXPECT_EQ(a->data().value(r.key), r.before) << r.what << " after undo";
            // An invalid before-value must come back as no key at all, not as a key holding an
            // invalid value.
            EXPECT_EQ(a->data().contains(r.key), r.before.isValid()) << r.what << " after undo";
            d.undo.redo();
            EXPECT_EQ(a->data().value(r.key), r.value) << r.what << " after redo";
        }
    }

    // An empty note changed to text comes back as no note at all.
    Doc d("A");
    const QNNodeRef a = d["A"];
    a->setDataForKey("", "note");
    d.edit([&] { EXPECT_TRUE(d.c.setObjectValueForKeyByItem("x", "note", a)); });
    d.undo.undo();
    EXPECT_FALSE(a->data().contains("note"));
}

TEST(QNTreeUndoController, ExpansionRegistersOnlyRealChanges)
{
    Doc d("A(B) C");
    // The root never changes and registers nothing.
    d.edit([&] { d.c.setExpandedByItem(true, d.c.tree()->rootNode()); });
    d.edit([&] { d.c.setExpandWithOutlineStyleByItem(true, d.c.tree()->rootNode()); });
    EXPECT_EQ(d.undo.undoCount(), 0u);
    // Asking the root for outline style leaves it off.
    EXPECT_FALSE(d.c.tree()->rootNode()->isOutlineStyle());
    // Collapsing what is collapsed registers nothing.
    d.edit([&] { d.c.setExpandedByItem(false, d["A"]); });
    EXPECT_EQ(d.undo.undoCount(), 0u);
    // A childless item reads as collapsed, so expanding it registers.
    d.edit([&] { d.c.setExpandedByItem(true, d["C"]); });
    EXPECT_EQ(d.undo.undoCount(), 1u);
    d.undo.undo();
    // Undo leaves the stored flag off, the state C had before.
    EXPECT_FALSE(d["C"]->storedIsExpanded());
}

TEST(QNTreeUndoController, SelectionRequests)
{
    // Each case lists the delegate calls expected during the edit, its undo and its redo. The two
    // flags set what the delegate answers.
    struct Case {
        const char *what;
        std::function<void(Doc &)> edit;
        std::vector<std::string> duringEdit, duringUndo, duringRedo;
        bool answerLastChild = false, answerFirstChild = false;
    } cases[] = {
        {"new item after a sibling", [](Doc &d) { d.c.addItemWithSelected(d["B"])->setDataForKey("N", "title"); }, {},
         {"upper N A"}, {"select N"}},
        {"new first child, others remain", [](Doc &d) { d.c.insertSiblingWithSelected(d["B"])->setDataForKey("N", "title"); },
         {}, {"firstChild B A", "upper N A"}, {"select N"}},
        {"new first child, the view selects", [](Doc &d) { d.c.insertSiblingWithSelected(d["B"])->setDataForKey("N", "title"); },
         {}, {"firstChild B A"}, {"select N"}, false, true},
        {"new only child", [](Doc &d) { d.c.insertChildToItemAtIndex(d["E"], 0)->setDataForKey("N", "title"); }, {},
         {"lastChild E N", "upper N E"}, {"select N"}},
        {"new only child, the view selects", [](Doc &d) { d.c.insertChildToItemAtIndex(d["E"], 0)->setDataForKey("N", "title"); },
         {}, {"lastChild E N"}, {"select N"}, true},
        {"deletion", [](Doc &d) { d.c.deleteItem(d["C"]); }, {}, {"select C"}, {"upper C A"}},
        {"deletion in two parents", [](Doc &d) { d.c.deleteItems({d["B"], d["D"]}); }, {}, {"select D", "select B"},
         {"firstChild C A", "upper B A", "firstChild E C", "upper D C"}},
        {"move", [](Doc &d) { d.c.moveItemToParentAtIndex(d["F"], d["A"], 0); }, {"select F"}, {"select F"}, {"select F"}},
        {"indent", [](Doc &d) { d.c.makeItemChild(d["F"]); }, {}, {"select F"}, {"select F"}},
        {"indent without selection", [](Doc &d) { d.c.makeItemChildWithNoSelectionAtUndoRedo(d["F"]); }, {}, {}, {}},
        {"outdent with registration", [](Doc &d) { d.c.makeItemParentWithUndoRegister(d["D"], true); }, {}, {"select D"},
         {"select D"}},
        {"several items moved", [](Doc &d) { d.c.moveItemsOfParentAtIndexes({d["D"]}, d["C"], {1}); }, {}, {"select D"},
         {"select D"}},
        {"value", [](Doc &d) { d.c.setObjectValueForKeyByItem(3, "label", d["B"]); }, {}, {"select B"}, {"select B"}},
        {"reinsertion by indexes",
         [](Doc &d) { d.c.insertItemsToParentAtIndexes({titled("X"), titled("Y")}, d["A"], {0, 1}); },
         {"select Y", "select X"}, {"firstChild B A", "upper X A"}, {"select Y", "select X"}},
        {"drop deletion and reinsertion",
         [](Doc &d) { d.c.deleteItemsWithNoSelectionAtDeleteCausedByUndoRedo({d["B"], d["D"]}); }, {},
         {"select B", "select D"}, {}},
        {"drop insertion", [](Doc &d) { d.c.insertItemWithNoSelectionAtDeleteCausedByUndoRedoBeforeItem(titled("X"), d["F"]); },
         {}, {}, {"select X"}},
    };
    // With both answers false, every firstChild or lastChild request is followed by an upper
    // request, as in deletion in two parents: firstChild C A, upper B A. The view-selects rows
    // answer true and the upper request goes away.
    for (const Case &k : cases) {
        Doc d("A(B C(D E)) F");
        d.delegate.answerLastChild = k.answerLastChild;
        d.delegate.answerFirstChild = k.answerFirstChild;
        d.edit([&] { k.edit(d); });
        EXPECT_EQ(d.delegate.calls, k.duringEdit) << k.what;
        // Calls are cleared between phases, so each list holds only the requests of that phase.
        d.delegate.calls.clear();
        d.undo.undo();
        EXPECT_EQ(d.delegate.calls, k.duringUndo) << k.what << " (undo)";
        d.delegate.calls.clear();
        d.undo.redo();
        EXPECT_EQ(d.delegate.calls, k.duringRedo) << k.what << " (redo)";
    }
}

// Undoing an expansion group selects the item only when the group's action name is one of the
// WLUIString expand or collapse names; Typing gives no request.
TEST(QNTreeUndoController, ExpansionSelectsWhenUndoingExpandOrCollapse)
{
    struct Row {
        QString name;
        bool selects;
    } rows[] = {{WLUIString::expand(), true},     {WLUIString::collapse(), true},       {WLUIString::expandByOutline(), true},
                {WLUIString::expandParent(), true}, {WLUIString::collapseParent(), true}, {QStringLiteral("Typing"), false}};
    for (const Row &r : rows) {
        Doc d("A(B)");
        d.edit([&] {
            d.c.setExpandedByItem(true, d["A"]);
            // The name is set inside the group, after the change it labels.
            d.undo.setActionName(r.name);
        });
        d.undo.undo();
        EXPECT_EQ(d.delegate.calls, r.selects ? std::vector<std::string>{"select A"} : std::vector<std::string>{})
            << r.name.toStdString();
    }
}

// The script runs first on a plain QNTreeController as the reference, then on undo controllers
// with no data source, no manager, or neither. The trees must match and no group may register.
TEST(QNTreeUndoController, WithoutUndoManagerOrDelegateEditsStillHappen)
{
    const std::function<void(QNTreeController &, const std::function<QNNodeRef(const char *)> &)> script =
        [](QNTreeController &c, const std::function<QNNodeRef(const char *)> &at) {
            c.addItemWithSelected(at("B"))->setDataForKey("N", "title");
            c.deleteItems({at("D"), at("F")});
            c.makeItemChild(at("C"));
            c.moveItemToParentAtIndex(at("A"), at("G"), 0);
            c.setObjectValueForKeyByItem("B2", "title", at("B"));
            c.setExpandedByItem(true, at("G"));
        };
    const std::string text = "A(B C(D E)) F G";

    QNTreeController plain;
    outline::build(plain.tree()->rootNode(), text);
    script(plain, [&](const char *t) { return outline::find(plain.tree()->rootNode(), t); });

    for (int variant = 0; variant < 3; ++variant) {
        Doc d(text);
        if (variant == 0)
            d.c.setDataSource(nullptr); // made only to be archived
        if (variant == 1)
            d.source.manager = nullptr; // a delegate without an undo manager
        if (variant == 2) {
            d.source.manager = nullptr;
            d.source.del = nullptr;
        }
        script(d.c, [&](const char *t) { return d[t]; });
        EXPECT_EQ(outline::shape(d.c.tree()->rootNode()), outline::shape(plain.tree()->rootNode())) << variant;
        EXPECT_EQ(d.undo.undoCount(), 0u);
        // Variant 1 keeps a reachable delegate, so its calls are not checked; in the other two the
        // controller cannot reach the delegate.
        if (variant != 1) {
            EXPECT_TRUE(d.delegate.calls.empty()) << variant;
        }
    }
}

TEST(QNTreeUndoController, ActionsOfAControllerThatIsGoneDoNothing)
{
    platform::ManualEventTurn turn;
    platform::UndoManager undo(&turn);
    undo.setGroupsByEvent(false);
    Source source;
    source.manager = &undo;
    QNNodeRef item, root;
    {
        // The controller lives in its own scope and is destroyed before undo runs, while root and
        // item stay alive through their references.
        QNTreeUndoController c(&source);
        root = c.tree()->rootNode();
        undo.beginUndoGrouping();
        item = c.addItemWithSelected(nullptr);
        undo.endUndoGrouping();
    }
    undo.undo(); // must neither crash nor touch the item
    // Undoing the addition would take the item out of the outline it was added to.
    ASSERT_EQ(root->countChildren(), 1u);
    EXPECT_EQ(root->childAtIndex(0), item);
    EXPECT_EQ(item->parent(), root);
}
