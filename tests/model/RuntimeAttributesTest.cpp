// Derived check states and number labels: states and labels of small
// outlines, what each edit leaves behind, and a randomized comparison of the
// partial recomputation with a full rebuild.

#include "OutlineShape.h"

#include "model/QNTreeDataConverter.h"
#include "model/QNTreeRuntimeAttributesController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

namespace {

using RAC = QNTreeRuntimeAttributesController;

// Names carry the item's own check box: "A*" is checked, "A~" shows no box.
void applyMarkers(const QNNodeRef &parent)
{
    // Markers are read from the item's title, so they stay part of its name in state and label
    // strings. Recursion gives every depth the same treatment.
    for (const QNNodeRef &child : parent->children()) {
        const QString n = outline::name(child);
        if (n.contains('*'))
            child->setDataForKey(true, "checkStatus");
        if (n.contains('~'))
            child->setDataForKey(false, "showCheckState");
        applyMarkers(child);
    }
}

// Number type 1 with "." as separator gives labels such as 1.2.1 in the rows below. The optional
// prefix and suffix wrap the whole label, as in "(1.2)".
std::shared_ptr<QNNumberLabelFormat> legal(const QString &prefix = {}, const QString &suffix = {})
{
    auto f = QNNumberLabelFormat::initWithNumberType(1);
    f->setSeparator(".");
    f->setPrefix(prefix);
    f->setSuffix(suffix);
    return f;
}

// A container format holding three level formats, in the order of the loop. Each level ends with
// "." and shows no ancestor numbers. By the rows below this gives I., A., 1. for the first three
// levels, and an empty label deeper.
std::shared_ptr<QNNumberLabelFormat> harvard()
{
    auto h = QNNumberLabelFormat::initWithNumberType(1024);
    for (quint64 type : {2, 4, 1}) {
        auto level = QNNumberLabelFormat::initWithNumberType(type);
        level->setSuffix(".");
        level->setIsShowAncestorNumber(false);
        h->addNumberLabelFormat(level);
    }
    return h;
}

struct Outline {
    RAC c;
    // The order matters. Markers must be set before the check states are built, and the format
    // must be set before labels are built, or both rebuilds would see the wrong input.
    explicit Outline(const std::string &text, std::shared_ptr<QNNumberLabelFormat> format = legal())
    {
        outline::build(c.tree()->rootNode(), text);
        applyMarkers(c.tree()->rootNode());
        c.setNumberLabelFormat(format);
        c.buildRuntimeCheckState();
        c.buildRuntimeNumberLabel();
    }
    QNNodeRef operator[](const char *title) const
    {
        QNNodeRef n = outline::find(c.tree()->rootNode(), QString::fromLatin1(title));
        EXPECT_NE(n, nullptr) << title;
        return n;
    }
    // "name:state" for every item in pre-order.
    std::string states() const
    {
        std::string out;
        for (QNNodeRef n = c.tree()->firstItem(); n; n = c.tree()->nextItemByItem(n)) {
            if (!out.empty())
                out += ' ';
            out += outline::name(n).toStdString() + ':' + std::to_string(c.runtimeCheckStateByItem(n));
        }
        return out;
    }
    // "name=label" for every item in pre-order; "name" alone when it has no label.
    std::string labels() const
    {
        std::string out;
        for (QNNodeRef n = c.tree()->firstItem(); n; n = c.tree()->nextItemByItem(n)) {
            if (!out.empty())
                out += ' ';
            out += outline::name(n).toStdString();
            // A null label, which occurs when there is no format, is printed as the bare name. An
            // empty label prints as "name=", so the two cases stay distinguishable.
            const QString label = RAC::numberLabelByItem(n);
            if (!label.isNull())
                out += '=' + label.toStdString();
        }
        return out;
    }
};

} // namespace

// Each row is built and computed by a full rebuild. Trace "A(B* C)": B is checked (1) and C
// unchecked (4), so A is mixed (2). In "A*(B C)" the same 2 appears on B and C because their
// ancestor is checked.
TEST(QNTreeRuntimeAttributesController, CheckStatesAfterAFullRebuild)
{
    const std::pair<std::string, std::string> rows[] = {
        // No box wins; a checked item is checked whatever its children.
        {"A~(B* C)", "A~:5 B*:1 C:4"},
        {"A*(B C)", "A*:1 B:2 C:2"},
        // One checked child: all children checked; a second unchecked one: mixed.
        {"A(B*)", "A:3 B*:1"},
        {"A(B* C)", "A:2 B*:1 C:4"},
        {"A*(B(C))", "A*:1 B:2 C:2"},
        // Boxless leaves do not count: a box over only such leaves is unchecked.
        {"A(B~ C~)", "A:4 B~:5 C~:5"},
        {"A~(B~ C~)", "A~:5 B~:5 C~:5"},
        {"A(B* C~)", "A:3 B*:1 C~:5"},
        // A boxless item with children counts through its own AllChildren flag.
        {"A(B~(C*))", "A:3 B~:5 C*:1"},
        {"A(B~(C*) D)", "A:2 B~:5 C*:1 D:4"},
        {"A(B~(C) D*)", "A:2 B~:5 C:4 D*:1"},
        {"A(B(C*))", "A:3 B:3 C*:1"},
        {"A(B(C* D) E*)", "A:2 B:2 C*:1 D:4 E*:1"},
        // Ancestors pass through boxless items, but a boxless checked item checks nothing.
        {"A*(B~(C))", "A*:1 B~:5 C:2"},
        {"A~*(B)", "A~*:5 B:4"},
        {"A B C", "A:4 B:4 C:4"},
    };
    for (const auto &[text, expected] : rows) {
        Outline o(text);
        EXPECT_EQ(o.states(), expected) << text;
    }
}

TEST(QNTreeRuntimeAttributesController, FlagQueriesAndStores)
{
    Outline o("A(B* C)");
    // The three flag queries read stored runtime attributes. B* is checked, so A has a checked
    // descendant, but not all children checked since C is not. C has no checked ancestor.
    EXPECT_TRUE(o.c.checkStateOfDescendantsByItem(o["A"]));
    EXPECT_FALSE(o.c.checkStateOfAllChildrenByItem(o["A"]));
    EXPECT_FALSE(o.c.checkStateOfAncestorsByItem(o["A"]));
    EXPECT_FALSE(o.c.checkStateOfDescendantsByItem(o["C"]));
    EXPECT_TRUE(o.c.showCheckStateByItem(o["A"]));
    // A null item has no box and reads state 5, the same as a boxless item.
    EXPECT_FALSE(o.c.showCheckStateByItem(nullptr));
    EXPECT_EQ(o.c.runtimeCheckStateByItem(nullptr), 5);
    // Flags are boolean numbers under their keys; an absent flag reads as NO.
    EXPECT_EQ(o["A"]->runtimeAttributeValueForKey(RAC::CheckedDescendantKey), QVariant(true));
    EXPECT_FALSE(o["A"]->runtimeAttributeValueForKey(RAC::CheckedAllChildrenKey).toBool());
    EXPECT_FALSE(o["C"]->runtimeAttributeValueForKey(RAC::CheckedAncestorKey).toBool());
    // A flag that was never stored is absent, not stored as false. Its toBool is still false.
    EXPECT_EQ(o["B*"]->runtimeAttributeValueForKey(RAC::CheckedAncestorKey), QVariant());

    // Stores do not recompute: the stored flag is what the state shows.
    o.c.setCheckStateOfAllChildrenByItem(true, o["A"]);
    EXPECT_EQ(o.c.runtimeCheckStateByItem(o["A"]), 3);
    o.c.updateCheckStateOfAllChildrenByItem(o["A"]);
    EXPECT_EQ(o.c.runtimeCheckStateByItem(o["A"]), 2);
    o.c.setCheckStateOfAncestorsByItem(true, o["C"]);
    EXPECT_EQ(o.c.runtimeCheckStateByItem(o["C"]), 2);
    o.c.updateCheckStateOfAncestorsByItem(o["C"]);
    EXPECT_EQ(o.c.runtimeCheckStateByItem(o["C"]), 4);

    // A root carrying values of its own (a document written from one item) checks nothing.
    Outline r("A(B)");
    // A check mark on the root is ignored. After a rebuild the root carries no runtime attributes
    // and its items stay unchecked.
    r.c.tree()->rootNode()->setDataForKey(true, "checkStatus");
    r.c.buildRuntimeCheckState();
    EXPECT_EQ(r.states(), "A:4 B:4");
    EXPECT_TRUE(r.c.tree()->rootNode()->runtimeAttributes().isEmpty());
}

TEST(QNTreeRuntimeAttributesController, NumberLabelsAfterAFullRebuild)
{
    // The second branch reaches depth five, which lies beyond the harvard format's three levels.
    const char *text = "A(B C(D)) E(F(G(H(I))))";
    struct Row {
        std::shared_ptr<QNNumberLabelFormat> format;
        std::string labels;
    } rows[] = {
        {legal(), "A=1 B=1.1 C=1.2 D=1.2.1 E=2 F=2.1 G=2.1.1 H=2.1.1.1 I=2.1.1.1.1"},
        {legal("(", ")"), "A=(1) B=(1.1) C=(1.2) D=(1.2.1) E=(2) F=(2.1) G=(2.1.1) H=(2.1.1.1) I=(2.1.1.1.1)"},
        // Harvard: three levels, nothing deeper.
        {harvard(), "A=I. B=A. C=B. D=1. E=II. F=A. G=1. H= I="},
        {QNNumberLabelFormat::initWithNumberType(6), "A= B= C= D= E= F= G= H= I="},
        {nullptr, "A B C D E F G H I"},
    };
    for (const Row &row : rows) {
        Outline o(text, row.format);
        EXPECT_EQ(o.labels(), row.labels);
    }

    // A format set later replaces every label only when rebuilt; removing it removes them.
    Outline o(text);
    // Setting a new format does not relabel anything: C keeps "1.2" until the next rebuild.
    o.c.setNumberLabelFormat(harvard());
    EXPECT_EQ(RAC::numberLabelByItem(o["C"]), "1.2");
    o.c.buildRuntimeNumberLabel();
    EXPECT_EQ(RAC::numberLabelByItem(o["C"]), "B.");
    o.c.setNumberLabelFormat(nullptr);
    o.c.buildRuntimeNumberLabel();
    EXPECT_EQ(o.labels(), "A B C D E F G H I");
    EXPECT_TRUE(RAC::numberLabelByItem(nullptr).isNull());
}

TEST(QNTreeRuntimeAttributesController, KeepsACopyOfTheFormat)
{
    // The controller stores its own copy. Changing f's separator afterwards leaves the labels at
    // "1.1", and numberLabelFormat returns a different object than f.
    Outline o("A(B)");
    auto f = legal();
    o.c.setNumberLabelFormat(f);
    f->setSeparator("-");
    o.c.buildRuntimeNumberLabel();
    EXPECT_EQ(o.labels(), "A=1 B=1.1");
    EXPECT_NE(o.c.numberLabelFormat(), f);
}

TEST(QNTreeRuntimeAttributesController, GenerateNumberLabelFollowsSiblings)
{
    Outline o("A B C(D E)");
    // The cache index is a hint for the item's position among its siblings. Labelling A at hint 0
    // yields "1" and moves the hint to 1, so B, next, gets "2" directly.
    o.c.setCacheIndexForItem(0);
    EXPECT_EQ(o.c.generateNumberLabelByItem(o["A"]), "1");
    EXPECT_EQ(o.c.cacheIndexForItem(), 1u);
    EXPECT_EQ(o.c.generateNumberLabelByItem(o["B"]), "2");
    // A wrong hint is corrected from the item's real index.
    o.c.setCacheIndexForItem(7);
    // E's real index is 1, not 7, so the label is computed from the real index as 3.2, and the
    // hint becomes 2.
    EXPECT_EQ(o.c.generateNumberLabelByItem(o["E"]), "3.2");
    EXPECT_EQ(o.c.cacheIndexForItem(), 2u);
    o.c.setNumberLabelFormat(nullptr);
    // Without a format no label is generated and the result is null.
    EXPECT_TRUE(o.c.generateNumberLabelByItem(o["A"]).isNull());
}

TEST(QNTreeRuntimeAttributesController, ChoosingWhereToRelabel)
{
    Outline o("A(B C D(E)) F G");
    QNNodeList items{o["D"], o["C"], o["E"], o["G"], o["F"]};
    // Per parent only the earliest child in sibling order survives, and items inside another
    // listed item go. D and C share A, so C remains. E lies in D. F and G share the top level, so
    // F remains.
    o.c.filterItemsArrayToBuildRuntimeNumberLabel(items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], o["C"]); // A's children: C comes first among C and D; E lies inside D
    EXPECT_EQ(items[1], o["F"]); // the top level: F before G

    QNNodeList parents{o["G"]}, nextSiblings{o["G"]};
    // Both lists are overwritten, not appended to: the G placed in each beforehand is gone.
    // Parents are A (from C and B), D (from E) and the root (from A and G). Next siblings D of C,
    // C of B and F of A are then filtered as above to C and F.
    o.c.parentsArrayNextSiblingsArrayWithItems(parents, nextSiblings, {o["C"], o["B"], o["E"], o["A"], o["G"]});
    // Parents in the order first met; next siblings D, C, F (E and G have none), filtered.
    ASSERT_EQ(parents.size(), 3u);
    EXPECT_EQ(parents[0], o["A"]);
    EXPECT_EQ(parents[1], o["D"]);
    EXPECT_EQ(parents[2], o.c.tree()->rootNode());
    ASSERT_EQ(nextSiblings.size(), 2u);
    EXPECT_EQ(nextSiblings[0], o["C"]);
    EXPECT_EQ(nextSiblings[1], o["F"]);
}

TEST(QNTreeRuntimeAttributesController, EditsLeaveStatesAndLabelsCurrent)
{
    // G's only child H* is checked, so G starts at 3, all children checked. Every other item
    // starts unchecked at 4.
    const std::string text = "A(B C(D E)) F G(H*)";
    struct Case {
        // Each case gives the expected states, the expected labels, or both. An empty string means
        // that side is not checked.
        const char *what;
        std::function<void(Outline &)> edit;
        std::string states, labels;
    } cases[] = {
        {"check an item: its ancestors and descendants follow",
         [](Outline &o) { o.c.setObjectValueForKeyByItem(true, "checkStatus", o["C"]); },
         "A:2 B:4 C:1 D:2 E:2 F:4 G:3 H*:1", ""},
        {"check the last unchecked child", [](Outline &o) {
             o.c.setObjectValueForKeyByItem(true, "checkStatus", o["D"]);
             o.c.setObjectValueForKeyByItem(true, "checkStatus", o["E"]);
         },
         "A:2 B:4 C:3 D:1 E:1 F:4 G:3 H*:1", ""},
        {"hiding a checked box stops it counting at once",
         [](Outline &o) { o.c.setObjectValueForKeyByItem(false, "showCheckState", o["H*"]); },
         "A:4 B:4 C:4 D:4 E:4 F:4 G:4 H*:5", ""},
        {"another key recomputes nothing", [](Outline &o) { o.c.setObjectValueForKeyByItem("x", "title", o["B"]); },
         "A:4 x:4 C:4 D:4 E:4 F:4 G:3 H*:1", ""},
        {"add after an item", [](Outline &o) { o.c.addItemWithSelected(o["B"])->setDataForKey("N", "title"); }, "",
         "A=1 B=1.1 N=1.2 C=1.3 D=1.3.1 E=1.3.2 F=2 G=3 H*=3.1"},
        {"add at the end", [](Outline &o) { o.c.addItemWithSelected(nullptr)->setDataForKey("N", "title"); }, "",
         "A=1 B=1.1 C=1.2 D=1.2.1 E=1.2.2 F=2 G=3 H*=3.1 N=4"},
        {"insert before an item", [](Outline &o) { o.c.insertSiblingWithSelected(o["A"])->setDataForKey("N", "title"); },
         "", "N=1 A=2 B=2.1 C=2.2 D=2.2.1 E=2.2.2 F=3 G=4 H*=4.1"},
        {"insert a child beside a checked one", [](Outline &o) {
             o.c.insertChildToItemAtIndex(o["G"], 0)->setDataForKey("N", "title");
         },
         "A:4 B:4 C:4 D:4 E:4 F:4 G:2 N:4 H*:1", "A=1 B=1.1 C=1.2 D=1.2.1 E=1.2.2 F=2 G=3 N=3.1 H*=3.2"},
        {"delete the second of three top-level items relabels the third", [](Outline &o) { o.c.deleteItem(o["F"]); }, "",
         "A=1 B=1.1 C=1.2 D=1.2.1 E=1.2.2 G=2 H*=2.1"},
        {"delete the first two relabels the whole top level",
         [](Outline &o) { o.c.deleteItems({o["A"], o["F"]}); }, "G:3 H*:1", "G=1 H*=1.1"},
        {"delete the only unchecked sibling", [](Outline &o) {
             o.c.setObjectValueForKeyByItem(true, "checkStatus", o["D"]);
             o.c.deleteItem(o["E"]);
         },
         "A:2 B:4 C:3 D:1 F:4 G:3 H*:1", ""},
        {"indent under a checked sibling", [](Outline &o) {
             o.c.setObjectValueForKeyByItem(true, "checkStatus", o["A"]);
             o.c.makeItemChild(o["F"]);
         },
         "A:1 B:2 C:2 D:2 E:2 F:2 G:3 H*:1", "A=1 B=1.1 C=1.2 D=1.2.1 E=1.2.2 F=1.3 G=2 H*=2.1"},
        {"outdent", [](Outline &o) { o.c.makeItemParent(o["D"]); }, "",
         "A=1 B=1.1 C=1.2 E=1.2.1 D=1.3 F=2 G=3 H*=3.1"},
        {"outdent the checked only child", [](Outline &o) { o.c.makeItemParent(o["H*"]); },
         "A:4 B:4 C:4 D:4 E:4 F:4 G:4 H*:1", "A=1 B=1.1 C=1.2 D=1.2.1 E=1.2.2 F=2 G=3 H*=4"},
        {"move a checked item down and across", [](Outline &o) { o.c.moveItemToParentAtIndex(o["H*"], o["C"], 1); },
         "A:2 B:4 C:2 D:4 H*:1 E:4 F:4 G:4", "A=1 B=1.1 C=1.2 D=1.2.1 H*=1.2.2 E=1.2.3 F=2 G=3"},
        {"move to the top level", [](Outline &o) { o.c.moveItemToParentAtIndex(o["C"], nullptr, 0); }, "",
         "C=1 D=1.1 E=1.2 A=2 B=2.1 F=3 G=4 H*=4.1"},
    };
    // Each Outline is rebuilt from the same text, so the cases never affect each other.
    for (const Case &k : cases) {
        Outline o(text);
        k.edit(o);
        if (!k.states.empty()) {
            EXPECT_EQ(o.states(), k.states) << k.what;
        }
        if (!k.labels.empty()) {
            EXPECT_EQ(o.labels(), k.labels) << k.what;
        }
    }
}

TEST(QNTreeRuntimeAttributesController, InsertingItemsBuildsTheirStates)
{
    // Pasted copies, each with all children checked, read as all children checked.
    Outline o("A B");
    QNNodeRef p = outline::item("P"), q = outline::item("Q");
    outline::build(p, "P1* P2*");
    outline::build(q, "Q1*");
    applyMarkers(p);
    applyMarkers(q);
    EXPECT_TRUE(o.c.insertItemsSelected({p, q}, o["B"]));
    EXPECT_EQ(o.states(), "A:4 P:3 P1*:1 P2*:1 Q:3 Q1*:1 B:4");
    EXPECT_EQ(o.labels(), "A=1 P=2 P1*=2.1 P2*=2.2 Q=3 Q1*=3.1 B=4");

    // Nothing to insert, or an item its parent does not list: NO, nothing changes.
    EXPECT_FALSE(o.c.insertItemsSelected({}, o["B"]));
    QNNodeRef stray = outline::item("S");
    stray->setParent(o["A"]);
    EXPECT_FALSE(o.c.insertItemsSelected({outline::item("X")}, stray));
    EXPECT_EQ(outline::shape(o.c.tree()->rootNode()), "A P(P1* P2*) Q(Q1*) B");

    // Single insertions under a checked item take the ancestor's check.
    Outline k("A*(B) C");
    QNNodeRef n = outline::item("N");
    outline::build(n, "M");
    k.c.addChildToItem(n, k["A*"]);
    QNNodeRef r = outline::item("R");
    k.c.insertItemToParentAtIndex(r, k["A*"], 0);
    QNNodeRef s = outline::item("S");
    k.c.insertItemSelected(s, k["C"]);
    EXPECT_EQ(k.states(), "A*:1 R:2 B:2 N:2 M:2 S:4 C:4");
    EXPECT_EQ(k.labels(), "A*=1 R=1.1 B=1.2 N=1.3 M=1.3.1 S=2 C=3");

    // Reinsertion by indexes (an undone deletion) at the top level.
    Outline d("A B* C(D) E");
    QNNodeRef b = d["B*"], c = d["C"];
    d.c.deleteItems({b, c});
    EXPECT_EQ(d.labels(), "A=1 E=2");
    // Indexes {1, 2} are final positions at the top level. B* and C return between A and E, and
    // C's child D is relabelled as 3.1.
    d.c.insertItemsToParentAtIndexes({b, c}, nullptr, {1, 2});
    EXPECT_EQ(d.labels(), "A=1 B*=2 C=3 D=3.1 E=4");
    EXPECT_EQ(d.states(), "A:4 B*:1 C:4 D:4 E:4");
    // Reinsertion at the top level must not leave derived values on the root.
    EXPECT_TRUE(d.c.tree()->rootNode()->runtimeAttributes().isEmpty());
}

namespace {

// What the derived values read as, for every item of the outline.
struct Derived {
    // One row per item in pre-order: the node's address, its three check flags and its stored
    // label. The defaulted comparison then compares every item's derived values at once.
    std::vector<std::tuple<const QNNode *, bool, bool, bool, QVariant>> rows;
    bool operator==(const Derived &) const = default;
};

Derived derivedValues(const RAC &c)
{
    Derived d;
    for (QNNodeRef n = c.tree()->firstItem(); n; n = c.tree()->nextItemByItem(n)) {
        d.rows.emplace_back(n.get(), n->runtimeAttributeValueForKey(RAC::CheckedDescendantKey).toBool(),
                            n->runtimeAttributeValueForKey(RAC::CheckedAllChildrenKey).toBool(),
                            n->runtimeAttributeValueForKey(RAC::CheckedAncestorKey).toBool(),
                            n->runtimeAttributeValueForKey(RAC::NumberLabelKey));
    }
    return d;
}

// Removes every runtime key at every depth, so the following full rebuild starts from nothing and
// cannot reuse values left by the partial updates.
void clearDerivedValues(const QNNodeRef &node)
{
    for (const QString &key : node->runtimeAttributes().keys())
        node->setRuntimeAttributeValueForKey(QVariant(), key);
    for (const QNNodeRef &child : node->children())
        clearDerivedValues(child);
}

// D, A and N mark the descendant, all-children and ancestor flags, followed by the stored label.
// This is used only to print a readable failure message.
std::string describe(const Derived &d, const RAC &c)
{
    std::string out;
    std::size_t i = 0;
    for (QNNodeRef n = c.tree()->firstItem(); n && i < d.rows.size(); n = c.tree()->nextItemByItem(n), ++i) {
        const auto &[node, desc, all, anc, label] = d.rows[i];
        out += outline::name(n).toStdString() + "[" + (desc ? "D" : "") + (all ? "A" : "") + (anc ? "N" : "") + " "
            + label.toString().toStdString() + "] ";
    }
    return out;
}

} // namespace

TEST(QNTreeRuntimeAttributesController, PartialRecomputationMatchesAFullRebuild)
{
    // Each seed uses one of these four formats, chosen as seed modulo four.
    const std::vector<std::function<std::shared_ptr<QNNumberLabelFormat>()>> formats{
        [] { return legal("(", ")"); }, [] { return harvard(); }, [] { return legal(); },
        [] {
            auto f = QNNumberLabelFormat::initWithNumberType(4);
            f->setSuffix("]]");
            f->setSeparator("-");
            return f;
        }};

    for (unsigned seed = 1; seed <= 12; ++seed) {
        // The generator is seeded, so a failure reported with its seed and step can be replayed
        // exactly.
        std::mt19937 rng(seed);
        auto chance = [&](int percent) { return int(rng() % 100) < percent; };
        int counter = 0;
        auto fresh = [&] { return outline::item(QString("n%1").arg(++counter)); };

        RAC c;
        c.setNumberLabelFormat(formats[seed % formats.size()]());
        // A random starting outline, some items checked, some without a box.
        std::vector<QNNodeRef> all;
        for (int i = 0; i < 25; ++i) {
            QNNodeRef n = fresh();
            // About 30% of the starting items go to the top level, and the rest go under a random
            // earlier item, so depth varies between seeds.
            QNNodeRef parent = all.empty() || chance(30) ? c.tree()->rootNode() : all[rng() % all.size()];
            parent->addChild(n);
            if (chance(25))
                n->setDataForKey(true, "checkStatus");
            if (chance(15))
                n->setDataForKey(false, "showCheckState");
            all.push_back(n);
        }
        c.buildRuntimeCheckState();
        c.buildRuntimeNumberLabel();

        // The pool of detached subtree tops that reinsertion steps draw from. Only the top of each
        // deleted subtree is added, since its descendants move with it.
        std::vector<QNNodeRef> removed; // items taken out, to put back later
        auto items = [&] {
            std::vector<QNNodeRef> v;
            for (QNNodeRef n = c.tree()->firstItem(); n; n = c.tree()->nextItemByItem(n))
                v.push_back(n);
            return v;
        };
        auto pick = [&](const std::vector<QNNodeRef> &v) { return v.empty() ? QNNodeRef() : v[rng() % v.size()]; };
        // Takes up to count distinct entries at random and removes them from the pool, so one item
        // is never reinserted twice.
        auto takeRemoved = [&](std::size_t count) {
            QNNodeList taken;
            while (!removed.empty() && taken.size() < count) {
                const std::size_t i = rng() % removed.size();
                taken.push_back(removed[i]);
                removed.erase(removed.begin() + i);
            }
            return taken;
        };
        auto freshSubtree = [&] {
            QNNodeRef top = fresh();
            for (int i = int(rng() % 3); i > 0; --i) {
                QNNodeRef child = fresh();
                if (chance(50))
                    child->setDataForKey(true, "checkStatus");
                if (chance(20))
                    child->setDataForKey(false, "showCheckState");
                top->addChild(child);
            }
            return top;
        };

        for (int step = 0; step < 250; ++step) {
            const std::vector<QNNodeRef> v = items();
            const QNNodeRef x = pick(v);
            std::string what;
            // Fourteen outcomes: value changes, creation, deletion, indent, outdent, moves,
            // pasting, and two kinds of reinsertion. The last case covers outcome 13.
            switch (rng() % 14) {
            case 0:
            case 1:
                what = "checkStatus";
                if (x)
                    c.setObjectValueForKeyByItem(chance(80) ? QVariant(chance(60)) : QVariant(), "checkStatus", x);
                break;
            case 2:
                what = "showCheckState";
                if (x)
                    c.setObjectValueForKeyByItem(chance(80) ? QVariant(chance(50)) : QVariant(), "showCheckState", x);
                break;
            case 3:
                what = "addItem";
                c.addItemWithSelected(chance(20) ? QNNodeRef() : x);
                break;
            case 4:
                what = "insertSibling";
                if (x)
                    c.insertSiblingWithSelected(x);
                break;
            case 5:
                what = "insertChild";
                if (x)
                    c.insertChildToItemAtIndex(x, rng() % 4);
                break;
            case 6:
                what = "deleteItem";
                if (x && c.deleteItem(x))
                    removed.push_back(x);
                break;
            case 7: {
                what = "deleteItems";
                QNNodeList list;
                for (const QNNodeRef &n : v)
                    if (chance(12))
                        list.push_back(n);
                QNNodeList top = list;
                // The copy of the list keeps only the topmost deleted items, matching what
                // deleteItems actually detaches.
                QNTree::removeDescendantsFromItems(top);
                c.deleteItems(list);
                removed.insert(removed.end(), top.begin(), top.end());
                break;
            }
            case 8:
                what = "indent";
                if (x)
                    c.makeItemChild(x);
                break;
            case 9:
                what = "outdent";
                // Top-level items are skipped, since outdenting them would raise.
                if (x && x->parent() && !c.tree()->isRoot(x->parent()))
                    c.makeItemParent(x);
                break;
            case 10: {
                what = "move";
                QNNodeRef target = chance(25) ? QNNodeRef() : pick(v);
                // The target must not lie inside x, which would raise. The index ranges from -1,
                // which appends, to 3, which may be past the end.
                if (x && (!target || !target->isContainedBy(x)))
                    c.moveItemToParentAtIndex(x, target, std::int64_t(rng() % 5) - 1);
                break;
            }
            case 11: {
                what = "insertItemsSelected";
                QNNodeList list{freshSubtree()};
                if (chance(50))
                    list.push_back(freshSubtree());
                c.insertItemsSelected(list, chance(20) ? QNNodeRef() : x);
                break;
            }
            case 12: {
                what = "reinsert one";
                QNNodeList one = takeRemoved(1);
                if (one.empty())
                    break;
                switch (rng() % 3) {
                case 0:
                    c.insertItemToParentAtIndex(one[0], chance(25) ? QNNodeRef() : x, rng() % 4);
                    break;
                case 1:
                    c.addChildToItem(one[0], chance(25) ? QNNodeRef() : x);
                    break;
                default:
                    c.insertItemSelected(one[0], x);
                    break;
                }
                // A reinsertion the tree refused leaves the item parentless, so it goes back into
                // the pool.
                if (!one[0]->parent())
                    removed.push_back(one[0]);
                break;
            }
            default: {
                what = "reinsert by indexes";
                QNNodeList list = takeRemoved(1 + rng() % 3);
                if (list.empty())
                    break;
                const QNNodeRef parent = chance(30) ? QNNodeRef() : x;
                // The indexes are final positions in a parent that will hold its current children
                // plus the inserted ones. They are drawn below that total. The set ignores
                // duplicates, so drawing continues until there is one index per item.
                const std::uint64_t count = c.tree()->numberOfChildrenOfItem(parent) + list.size();
                QNIndexSet indexes;
                while (std::uint64_t(indexes.count()) < list.size())
                    indexes.addIndex(std::int64_t(rng() % count));
                c.insertItemsToParentAtIndexes(list, parent, indexes);
                break;
            }
            }

            // The values after the incremental update are captured, then everything is cleared and
            // rebuilt from scratch. The two results must be identical for every item after every
            // step.
            const Derived partial = derivedValues(c);
            clearDerivedValues(c.tree()->rootNode());
            c.buildRuntimeCheckState();
            c.buildRuntimeNumberLabel();
            const Derived full = derivedValues(c);
            ASSERT_EQ(partial, full) << "seed " << seed << " step " << step << " after " << what << "\npartial: "
                                     << describe(partial, c) << "\nfull:    " << describe(full, c);
            // The root must never pick up derived values, whatever the step did.
            ASSERT_TRUE(c.tree()->rootNode()->runtimeAttributes().isEmpty());
        }
    }
}

namespace {

// Decimal numbers that count how often a number is made, shared by its copies
// (the controller keeps a copy of the format it is given).
class CountingFormat : public QNNumberLabelFormatArabicNumeral {
public:
    // The counter is held through a shared pointer, so the copy the controller makes increments
    // the same count the test reads.
    std::shared_ptr<int> made = std::make_shared<int>(0);
    std::shared_ptr<QNNumberLabelFormat> copy() const override { return std::make_shared<CountingFormat>(*this); }
    QString numberLabelForInteger(quint64 n) const override
    {
        ++*made;
        return QNNumberLabelFormatArabicNumeral::numberLabelForInteger(n);
    }
};

} // namespace

// Labels of a deep outline hold every ancestor's number: kept on each item they
// take memory that grows with the square of the depth. Loading and setting the
// numbering make none of them; reading one makes only that one.
TEST(QNTreeRuntimeAttributesController, NumberingBuildsNothingUntilALabelIsRead)
{
    // A single chain 3000 deep. A stored label at each level would hold every ancestor's number.
    constexpr int depth = 3000;
    RAC c;
    QNNodeRef deepest = c.tree()->rootNode();
    for (int i = 0; i < depth; ++i) {
        QNNodeRef item = QNNode::create();
        deepest->addChild(item);
        deepest = item;
    }
    auto format = std::make_shared<CountingFormat>();
    format->setSeparator(".");
    const std::shared_ptr<int> made = format->made;
    c.buildRuntimeCheckState();
    c.buildRuntimeNumberLabel();
    c.setNumberLabelFormat(format);
    c.buildRuntimeNumberLabel();
    // Neither rebuild, before or after the format is set, asks the format for a single number, and
    // no item carries a stored label.
    EXPECT_EQ(*made, 0);
    for (QNNodeRef n = c.tree()->firstItem(); n; n = c.tree()->nextItemByItem(n)) {
        ASSERT_EQ(n->findRuntimeAttribute(RAC::NumberLabelKey), nullptr);
    }

    QString expected = QStringLiteral("1");
    for (int i = 1; i < depth; ++i)
        expected += QStringLiteral(".1");
    EXPECT_EQ(RAC::numberLabelByItem(deepest), expected);
    // Reading the deepest label needs at most one number per level, so at most depth numbers are
    // made.
    EXPECT_LE(*made, depth);
    // An edit anywhere makes no label either.
    *made = 0;
    // Inserting a sibling before the first item turns the chain's top number from 1 into 2. Adding
    // after the deepest item makes no label, and reading the deepest label then gives "2" followed
    // by the rest unchanged.
    c.insertSiblingWithSelected(c.tree()->firstItem());
    c.addItemWithSelected(deepest);
    EXPECT_EQ(*made, 0);
    EXPECT_EQ(RAC::numberLabelByItem(deepest), QStringLiteral("2") + expected.mid(1));
}

namespace {

// Labels as the format makes them, top-down from each parent's label, with
// labels set by hand standing for their items: what every reader must answer.
void referenceLabels(const QNNodeRef &parent, const QString &parentLabel, quint64 level,
                     const std::shared_ptr<QNNumberLabelFormat> &format, std::map<const QNNode *, QString> &out)
{
    // A label set by hand is used as the item's label and as its children's parent label.
    // Otherwise the format builds the label from the parent's label, the index and the level. With
    // no format the label is null.
    for (std::size_t i = 0; i < parent->children().size(); ++i) {
        const QNNodeRef &child = parent->children()[i];
        const QVariant *set = child->findRuntimeAttribute(RAC::NumberLabelKey);
        const QString label = set ? set->toString()
            : format            ? format->numberLabelWithParentNumberLabelItemIndexItemLevel(parentLabel, i, level)
                                : QString();
        out[child.get()] = label;
        referenceLabels(child, label, level + 1, format, out);
    }
}

} // namespace

// Labels are made when read: one at a time, or many in display order by a
// reader that makes each from the one before. Both answer what the format makes
// top-down, after any edit, for every kind of format, also where a label was
// set by hand; and the text export carries them.
TEST(QNTreeRuntimeAttributesController, LabelsReadAsTheFormatMakesThemTopDown)
{
    const std::vector<std::function<std::shared_ptr<QNNumberLabelFormat>()>> formats{
        [] { return legal(); }, [] { return legal("(", ")"); }, [] { return harvard(); },
        [] {
            // Levels that show ancestors and some that do not, suffixes longer
            // than a parent's label, and depths past the last level.
            auto h = QNNumberLabelFormat::initWithNumberType(1024);
            auto a = QNNumberLabelFormat::initWithNumberType(1);
            a->setSuffix("]]]");
            auto b = QNNumberLabelFormat::initWithNumberType(5);
            b->setSeparator("-");
            b->setSuffix("}");
            auto c = QNNumberLabelFormat::initWithNumberType(3);
            c->setPrefix("<");
            c->setIsShowAncestorNumber(false);
            auto d = QNNumberLabelFormat::initWithNumberType(6);
            auto e = QNNumberLabelFormat::initWithNumberType(4);
            e->setSeparator(":");
            for (const auto &level : {a, b, c, d, e})
                h->addNumberLabelFormat(level);
            return h;
        },
        [] {
            auto f = QNNumberLabelFormat::initWithNumberType(2);
            f->setIsShowAncestorNumber(false);
            f->setSuffix(".");
            return f;
        },
        [] { return std::shared_ptr<QNNumberLabelFormat>(); }};

    // Eighteen seeds over the six formats, chosen as seed modulo six. The outline is 60 items
    // built at random, about a quarter of them at the top level.
    for (unsigned seed = 1; seed <= 18; ++seed) {
        std::mt19937 rng(seed);
        const auto format = formats[seed % formats.size()]();
        RAC c;
        std::vector<QNNodeRef> all;
        for (int i = 0; i < 60; ++i) {
            QNNodeRef n = outline::item(QString("n%1").arg(i));
            const QNNodeRef parent = all.empty() || rng() % 4 == 0 ? c.tree()->rootNode() : all[rng() % all.size()];
            parent->addChild(n);
            all.push_back(n);
        }
        c.setNumberLabelFormat(format);
        c.buildRuntimeNumberLabel();
        for (int step = 0; step < 30; ++step) {
            const QNNodeRef x = all[rng() % all.size()];
            switch (rng() % 5) {
            case 0:
                // Each edit has a guard so it cannot raise: outdent needs a non-top-level item,
                // and a move target must be a placed item outside x.
                if (x->parent())
                    c.insertSiblingWithSelected(x);
                break;
            case 1:
                if (x->parent() && !c.tree()->isRoot(x->parent()))
                    c.makeItemParent(x);
                break;
            case 2:
                if (x->parent())
                    c.makeItemChild(x);
                break;
            case 3: {
                const QNNodeRef target = all[rng() % all.size()];
                if (x->parent() && target->parent() && target != x && !target->isContainedBy(x))
                    c.moveItemToParentAtIndex(x, target, std::int64_t(rng() % 3) - 1);
                break;
            }
            default:
                // Set by hand: stands for the item, its children build on it.
                if (x->parent())
                    c.setNumberLabelByItem(QString("h%1").arg(step), x);
                break;
            }

            std::map<const QNNode *, QString> expected;
            referenceLabels(c.tree()->rootNode(), QString(), 0, format, expected);
            std::vector<QNNodeRef> order;
            for (QNNodeRef n = c.tree()->firstItem(); n; n = c.tree()->nextItemByItem(n))
                order.push_back(n);
            // The in-order reader builds each label from the one before, so it is checked against
            // the same expectation as the static lookup.
            QNNumberLabelReader inOrder;
            for (const QNNodeRef &n : order) {
                const QString label = expected.at(n.get());
                ASSERT_EQ(RAC::numberLabelByItem(n), label) << "seed " << seed << " step " << step;
                ASSERT_EQ(inOrder.numberLabelByItem(n), label) << "seed " << seed << " step " << step;
                // A label is null only when there is no format and no label set by hand. Every
                // other combination gives a non-null string, possibly empty.
                ASSERT_EQ(label.isNull(), !format && !n->findRuntimeAttribute(RAC::NumberLabelKey));
            }
            // Backwards and at random the reader walks up again where it must.
            QNNumberLabelReader jumping;
            // A shuffled order forces the reader to move up and back down the tree between
            // unrelated items, and it must still produce the same labels.
            std::shuffle(order.begin(), order.end(), rng);
            for (const QNNodeRef &n : order)
                ASSERT_EQ(jumping.numberLabelByItem(n), expected.at(n.get())) << "seed " << seed << " step " << step;
        }

        // The export reads the same labels.
        std::map<const QNNode *, QString> expected;
        referenceLabels(c.tree()->rootNode(), QString(), 0, format, expected);
        QString text;
        for (QNNodeRef n = c.tree()->firstItem(); n; n = c.tree()->nextItemByItem(n)) {
            if (!text.isEmpty())
                text += '\n';
            // The expected export line is one tab per level, then the label and a space when the
            // label is non-empty, then the title. Lines are joined by newlines.
            text += QString(int(c.tree()->levelForItem(n)), '\t');
            if (!expected.at(n.get()).isEmpty())
                text += expected.at(n.get()) + ' ';
            text += outline::name(n);
        }
        EXPECT_EQ(QNTreeDataConverter::stringWithTreeOfItemsByType(c.tree()->rootNode()->children(),
                                                                   QNTreeDataTypeIndent | QNTreeDataTypeNumberLabel),
                  text)
            << "seed " << seed;

        // A rebuild takes out the labels set by hand.
        c.buildRuntimeNumberLabel();
        for (QNNodeRef n = c.tree()->firstItem(); n; n = c.tree()->nextItemByItem(n))
            ASSERT_EQ(n->findRuntimeAttribute(RAC::NumberLabelKey), nullptr);
    }
}

// Past the last Harvard level a deep outline reads as unnumbered, down to its
// deepest item, read in order or alone.
TEST(QNTreeRuntimeAttributesController, HarvardLevelsEndInADeepOutline)
{
    // A chain 20000 deep under a Harvard format with one level.
    constexpr int depth = 20000;
    RAC c;
    QNNodeRef deepest = c.tree()->rootNode();
    for (int i = 0; i < depth; ++i) {
        QNNodeRef item = QNNode::create();
        deepest->addChild(item);
        deepest = item;
    }
    auto format = QNNumberLabelFormat::initWithNumberType(QNNumberLabelFormat::HarvardType);
    auto level = QNNumberLabelFormat::initWithNumberType(1);
    level->setSuffix(".");
    format->addNumberLabelFormat(level);
    c.setNumberLabelFormat(format);
    c.buildRuntimeNumberLabel();
    QNNumberLabelReader reader;
    int labelled = 0;
    for (QNNodeRef n = c.tree()->firstItem(); n; n = c.tree()->nextItemByItem(n))
        labelled += reader.numberLabelByItem(n).isEmpty() ? 0 : 1;
    // Only the top item is numbered, as "1.". Every deeper level reads as an empty label, both
    // through the in-order reader and when the deepest item is read alone.
    EXPECT_EQ(labelled, 1); // only the top level is numbered
    EXPECT_EQ(RAC::numberLabelByItem(deepest), "");
    EXPECT_EQ(RAC::numberLabelByItem(c.tree()->firstItem()), "1.");
}
