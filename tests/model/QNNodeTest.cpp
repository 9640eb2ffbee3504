/*
 * Unit tests for QNNode, an outline tree node. They cover editing the child list and the
 * notifications it posts, the cached index lookup, parent links and teardown, stored values and
 * runtime attributes, tree soundness checks, rewriting of nested dictionaries, and the per-subtree
 * summary the node keeps. Trees are built from short shape strings with outline::build and item,
 * and read back with shape, so each case states its layout before and after as plain text. A
 * ChildrenCountPosts recorder lives only for the span of one edit and records which node posted a
 * child-count notification, by title. Two randomized tests with fixed seeds compare bulk insertion
 * and the kept subtree summary against simple reference computations.
 */
#include "OutlineShape.h"

#include "model/QNExceptionController.h"
#include "model/QNNode.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/core/NotificationCenter.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using outline::build;
using outline::item;
using outline::shape;

namespace {

// Records the child-list notifications as the titles of their objects.
class ChildrenCountPosts {
public:
    // Registers a handler for the child-count notification on the default center, with a null
    // object, and keeps the registration in m_handle so that it lasts exactly as long as this
    // recorder.
    ChildrenCountPosts()
        : m_handle(platform::NotificationCenter::defaultCenter(),
                   platform::NotificationCenter::defaultCenter().addObserver(
                       QNNodeDidChangeChildrenCountNotification, nullptr, [this](const platform::Notification &n) {
                           // The poster is read back as a QNNode, and its title is recorded, so
                           // cases can compare posts against names such as "P". Every post is also
                           // expected to carry an empty userInfo.
                           const auto *node = static_cast<const QNNode *>(n.object);
                           EXPECT_TRUE(n.userInfo.isEmpty());
                           m_posts.push_back(node->data().value(QStringLiteral("title")).toString().toStdString());
                       }))
    {
    }
    // Titles in the order the posts arrived; duplicates are kept, so two posts from P read as
    // {"P", "P"}.
    const std::vector<std::string> &posts() const { return m_posts; }

private:
    // Declared before m_handle, so it is built before the handler can fire and destroyed only
    // after the handle is gone.
    std::vector<std::string> m_posts;
    platform::ObserverHandle m_handle;
};

// Makes a parent titled "P" whose children follow the shape string; for example, "A B" gives two
// children, A then B.
QNNodeRef parentWith(const std::string &children)
{
    QNNodeRef p = item(QStringLiteral("P"));
    build(p, children);
    return p;
}

} // namespace

// A fresh node has no parent, no children, empty data and runtime attributes, both flags off, and
// a cached child index of 0.
TEST(QNNode, StartsEmpty)
{
    QNNodeRef n = QNNode::create();
    EXPECT_EQ(n->parent(), nullptr);
    EXPECT_EQ(n->countChildren(), 0u);
    EXPECT_TRUE(n->data().isEmpty());
    EXPECT_TRUE(n->runtimeAttributes().isEmpty());
    EXPECT_FALSE(n->isExpanded());
    EXPECT_FALSE(n->isOutlineStyle());
    EXPECT_EQ(n->cacheIndexOfChild(), 0);
}

// Index 2 is one past the last of two children and answers null. The cast turns -1 into the
// largest unsigned value, which must also answer null rather than wrap round to a valid slot.
TEST(QNNode, ChildAtIndexAnswersNoneOutsideTheList)
{
    QNNodeRef p = parentWith("A B");
    EXPECT_EQ(outline::name(p->childAtIndex(1)), "B");
    EXPECT_EQ(p->childAtIndex(2), nullptr);
    EXPECT_EQ(p->childAtIndex(static_cast<std::uint64_t>(-1)), nullptr);
}

// Each step depends on the cache left by the one before. Asking for kids[3] moves the cache to 3,
// and kids[4] is then found as the next sibling and moves it to 4. The stranger and null both
// answer -1 and leave the cache at 3.
TEST(QNNode, IndexOfChildProbesAroundTheCachedIndexAndKeepsItOnAMiss)
{
    QNNodeRef p = parentWith("A B C D E");
    const QNNodeList kids = p->children();
    QNNodeRef stranger = item(QStringLiteral("X"));

    // One lookup: the node asked for, the index expected back, and the cached index expected
    // afterwards.
    struct Step {
        const QNNode *asked;
        std::int64_t answer;
        std::int64_t cacheAfter;
    } steps[] = {
        {kids[3].get(), 3, 3},   // full search
        {kids[3].get(), 3, 3},   // same again
        {kids[4].get(), 4, 4},   // next sibling
        {kids[3].get(), 3, 3},   // previous sibling
        {stranger.get(), -1, 3}, // not a child: cache kept
        {nullptr, -1, 3},
        {kids[0].get(), 0, 0},
        {kids[1].get(), 1, 1},
    };
    // Both values are checked after every step, because a wrong cache would only show up in a
    // later lookup.
    for (const Step &s : steps) {
        EXPECT_EQ(p->indexOfChild(s.asked), s.answer);
        EXPECT_EQ(p->cacheIndexOfChild(), s.cacheAfter);
    }
    // A stale cache beyond the end (after removals) still finds children.
    p->removeChild(kids[4]);
    p->removeChild(kids[3]);
    EXPECT_EQ(p->indexOfChild(kids[2]), 2);
    // Removing A shifts B from 1 to 0, so any position remembered for B is now one too high, yet
    // the lookup must still answer 0.
    p->removeChild(kids[0]);
    EXPECT_EQ(p->indexOfChild(kids[1]), 0);
}

// Table of edits on a fresh "A B C" parent with two loose nodes. Null arguments post nothing,
// while removing a non-child still posts once on P. An insert index of 1000 appends. Index sets
// name final positions: {0,4} puts N1 at 0, A B C at 1 to 3, and N2 at 4. A set given as {2,1} is
// the same set as {1,2}.
TEST(QNNode, ChildListEditsPostOnceOnTheChangedNodeAndSetParents)
{
    // A labelled edit on (parent, N1, N2), the shape expected afterwards, and the titles expected
    // to post.
    struct Case {
        const char *what;
        std::function<void(const QNNodeRef &p, const QNNodeRef &n1, const QNNodeRef &n2)> edit;
        std::string shapeAfter;
        std::vector<std::string> posts;
    } cases[] = {
        {"addChild", [](auto &p, auto &n1, auto &) { p->addChild(n1); }, "A B C N1", {"P"}},
        {"addChild none", [](auto &p, auto &, auto &) { p->addChild(nullptr); }, "A B C", {}},
        {"insert at 1", [](auto &p, auto &n1, auto &) { EXPECT_TRUE(p->insertChildAtIndex(n1, 1)); }, "A N1 B C", {"P"}},
        {"insert far beyond", [](auto &p, auto &n1, auto &) { EXPECT_TRUE(p->insertChildAtIndex(n1, 1000)); }, "A B C N1",
         {"P"}},
        {"insert none", [](auto &p, auto &, auto &) { EXPECT_FALSE(p->insertChildAtIndex(nullptr, 0)); }, "A B C", {}},
        {"insert block at 1", [](auto &p, auto &n1, auto &n2) { EXPECT_TRUE(p->insertChildrenAtIndex({n1, n2}, 1)); },
         "A N1 N2 B C", {"P"}},
        {"insert block at end", [](auto &p, auto &n1, auto &n2) { EXPECT_TRUE(p->insertChildrenAtIndex({n1, n2}, 3)); },
         "A B C N1 N2", {"P"}},
        {"insert by indexes {0,4}",
         [](auto &p, auto &n1, auto &n2) { EXPECT_TRUE(p->insertChildrenAtIndexes({n1, n2}, {0, 4})); }, "N1 A B C N2",
         {"P"}},
        {"insert by indexes {1,2}",
         [](auto &p, auto &n1, auto &n2) { EXPECT_TRUE(p->insertChildrenAtIndexes({n1, n2}, {2, 1})); }, "A N1 N2 B C",
         {"P"}},
        {"after B", [](auto &p, auto &n1, auto &) { p->children()[1]->insertItemAfterSelf(n1); }, "A B N1 C", {"P"}},
        {"before A", [](auto &p, auto &n1, auto &) { p->children()[0]->insertItemBeforeSelf(n1); }, "N1 A B C", {"P"}},
        {"after a parentless node", [](auto &p, auto &n1, auto &n2) { n2->insertItemAfterSelf(n1); }, "A B C", {}},
        {"remove B", [](auto &p, auto &, auto &) { p->removeChild(p->children()[1]); }, "A C", {"P"}},
        {"remove a stranger", [](auto &p, auto &n1, auto &) { p->removeChild(n1); }, "A B C", {"P"}},
        {"remove none", [](auto &p, auto &, auto &) { p->removeChild(QNNodeRef()); }, "A B C", {}},
        {"C leaves", [](auto &p, auto &, auto &) { p->children()[2]->removeFromParent(); }, "A B", {"P"}},
        {"parentless leaves", [](auto &p, auto &n1, auto &) { n1->removeFromParent(); }, "A B C", {}},
        // Several at once: one post for each child that went, none for strangers.
        {"A and C removed together",
         [](auto &p, auto &n1, auto &) {
             // removeChildren takes raw pointers and counts only those that were children; n1 is
             // not one, so the count is 2. Unlike removeChild, it also clears the parent of each
             // node it removes.
             const QNNodeRef a = p->children()[0], c = p->children()[2];
             EXPECT_EQ(p->removeChildren({a.get(), n1.get(), c.get()}), 2u);
             EXPECT_EQ(a->parent(), nullptr);
             EXPECT_EQ(c->parent(), nullptr);
         },
         "B", {"P", "P"}},
        {"nothing listed is a child", [](auto &p, auto &n1, auto &) { EXPECT_EQ(p->removeChildren({n1.get()}), 0u); },
         "A B C", {}},
        // By indexes: one pass and one post, however many went.
        {"A and C removed by indexes",
         [](auto &p, auto &, auto &) {
             // Removing by indexes also clears the parents and returns the count, but posts only
             // once for both.
             const QNNodeRef a = p->children()[0], c = p->children()[2];
             EXPECT_EQ(p->removeChildrenAtIndexes({0, 2}), 2u);
             EXPECT_EQ(a->parent(), nullptr);
             EXPECT_EQ(c->parent(), nullptr);
         },
         "B", {"P"}},
        {"every child by one range", [](auto &p, auto &, auto &) { EXPECT_EQ(p->removeChildrenAtIndexes({0, 1, 2}), 3u); },
         "", {"P"}},
        {"indexes past the end are ignored",
         [](auto &p, auto &, auto &) { EXPECT_EQ(p->removeChildrenAtIndexes({1, 3, 7}), 1u); }, "A C", {"P"}},
        {"no index", [](auto &p, auto &, auto &) { EXPECT_EQ(p->removeChildrenAtIndexes({}), 0u); }, "A B C", {}},
    };
    // Every case starts from a newly built tree, so no edit can leak into the next case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QNNodeRef p = parentWith("A B C");
        QNNodeRef n1 = item(QStringLiteral("N1"));
        QNNodeRef n2 = item(QStringLiteral("N2"));
        // Created after the tree is built, so that posts made while building are not recorded.
        ChildrenCountPosts posts;
        c.edit(p, n1, n2);
        EXPECT_EQ(shape(p), c.shapeAfter);
        EXPECT_EQ(posts.posts(), c.posts);
        // Whatever the edit, each child still listed must name P as its parent.
        for (const QNNodeRef &child : p->children())
            EXPECT_EQ(child->parent(), p);
    }
}

// Each bad index set must throw before anything changes: no new order, no post, no parent set. In
// the gap case, two nodes added to three children give five slots, 0 to 4, so index 5 has no
// place.
TEST(QNNode, InsertingAtIndexesThatDoNotFitRaisesBeforeChangingAnything)
{
    struct Case {
        const char *what;
        QNIndexSet indexes;
        std::size_t nodes;
    } cases[] = {
        {"fewer indexes than nodes", {0}, 2},
        {"more indexes than nodes", {0, 1, 2}, 2},
        {"gap beyond the growing end", {0, 5}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QNNodeRef p = parentWith("A B C");
        QNNodeList nodes;
        for (std::size_t i = 0; i < c.nodes; ++i)
            nodes.push_back(item(QStringLiteral("N")));
        ChildrenCountPosts posts;
        // The checks after the throw show the whole set was validated before the first node went
        // in.
        EXPECT_THROW(p->insertChildrenAtIndexes(nodes, c.indexes), platform::Exception);
        EXPECT_EQ(shape(p), "A B C");
        EXPECT_TRUE(posts.posts().empty());
        EXPECT_EQ(nodes[0]->parent(), nullptr);
    }
    QNNodeRef p = parentWith("A B C");
    // Unlike insertChildAtIndex, which appends when the index is 1000, the block insert rejects
    // index 4 on a list of three.
    EXPECT_THROW(p->insertChildrenAtIndex({item(QStringLiteral("N"))}, 4), platform::Exception);
    EXPECT_EQ(shape(p), "A B C");
}

// Blocks put in by index sets land where one insert per node, in ascending
// order, would put them, whether the list has room left by a removal or not.
TEST(QNNode, InsertingAtIndexesPlacesEachNodeAsSingleInsertsWould)
{
    // The fixed seed makes every round repeat exactly, so a failing round number can be replayed.
    std::mt19937 rng(31);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        // Up to eight existing children (A to H) and one to six new nodes per round.
        const std::size_t old = rng() % 9;
        const std::size_t added = 1 + rng() % 6;
        std::string names;
        for (std::size_t i = 0; i < old; ++i)
            names += (names.empty() ? "" : " ") + std::string(1, char('A' + i));
        QNNodeRef p = parentWith(names);
        if (round % 2 == 1 && old > 0) {
            // Room left behind: a removal keeps the list's storage.
            p->addChild(item(QStringLiteral("X")));
            p->addChild(item(QStringLiteral("Y")));
            // Indexes old and old+1 are exactly X and Y, so the titles return to the original A,
            // B, and so on, with spare room left in storage.
            p->removeChildrenAtIndexes({std::int64_t(old), std::int64_t(old + 1)});
        }
        // Picks `added` distinct final positions out of 0 to old+added-1, then sorts them. For
        // example, with old 2 and added 2, the picks {0,3} give N0 A B N1.
        std::vector<std::int64_t> chosen(old + added);
        for (std::size_t i = 0; i < chosen.size(); ++i)
            chosen[i] = std::int64_t(i);
        std::shuffle(chosen.begin(), chosen.end(), rng);
        chosen.resize(added);
        std::sort(chosen.begin(), chosen.end());
        QNNodeList nodes;
        std::vector<QString> expected;
        for (const QNNodeRef &child : p->children())
            expected.push_back(child->dataForKey(QStringLiteral("title")).toString());
        for (std::size_t i = 0; i < added; ++i) {
            nodes.push_back(item(QStringLiteral("N%1").arg(i)));
            // The reference result inserts each name at its own final position in ascending order,
            // which is what the set-based insert must match.
            expected.insert(expected.begin() + chosen[i], QStringLiteral("N%1").arg(i));
        }
        // ASSERT stops the round at the first mismatch, so the trace names the failing round.
        ASSERT_TRUE(p->insertChildrenAtIndexes(nodes, QNIndexSet(chosen.begin(), chosen.end())));
        std::vector<QString> got;
        for (const QNNodeRef &child : p->children())
            got.push_back(child->dataForKey(QStringLiteral("title")).toString());
        ASSERT_EQ(got, expected);
        for (const QNNodeRef &node : nodes)
            ASSERT_EQ(node->parent(), p);
    }
}

// A is listed twice, at positions 0 and 3. Removing it must drop both entries, and A2, which has a
// similar title, must stay.
TEST(QNNode, RemoveChildLeavesTheParentReferenceAndRemoveFromParentClearsIt)
{
    QNNodeRef p = parentWith("A B A2");
    QNNodeRef a = p->children()[0];
    p->addChild(a); // the same node listed twice: removal takes every occurrence
    p->removeChild(a);
    EXPECT_EQ(shape(p), "B A2");
    // removeChild leaves A naming P even though P no longer lists it; removeFromParent below
    // clears the link.
    EXPECT_EQ(a->parent(), p);

    QNNodeRef b = p->children()[0];
    b->removeFromParent();
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(shape(p), "A2");
}

// Both the removed child, which still names p, and the child that was still listed must answer
// null once p is destroyed. Destroying p must post nothing.
TEST(QNNode, AParentReferenceNeverOutlivesTheParent)
{
    QNNodeRef removed;
    QNNodeRef kept;
    {
        QNNodeRef p = parentWith("A B");
        removed = p->children()[0];
        kept = p->children()[1];
        p->removeChild(removed); // keeps naming p
        ChildrenCountPosts posts;
        p.reset();
        EXPECT_TRUE(posts.posts().empty());
    }
    EXPECT_EQ(removed->parent(), nullptr);
    EXPECT_EQ(kept->parent(), nullptr);
}

// A, removed but still naming P, is destroyed here. The test expects this to make P post once
// while P's list stays "B".
TEST(QNNode, ADyingNodeStillNamingItsParentMakesTheParentPost)
{
    QNNodeRef p = parentWith("A B");
    {
        QNNodeRef a = p->children()[0];
        p->removeChild(a);
        ChildrenCountPosts posts;
        a.reset();
        EXPECT_EQ(posts.posts(), std::vector<std::string>{"P"});
    }
    EXPECT_EQ(shape(p), "B");
}

// A chain of 300000 levels, each the only child of the one above.
TEST(QNNode, VeryDeepOutlinesAreDestroyedWithoutRecursion)
{
    QNNodeRef top = QNNode::create();
    QNNode *bottom = top.get();
    for (int i = 0; i < 300000; ++i) {
        QNNodeRef next = QNNode::create();
        // Only a raw pointer carries over between iterations. next's reference ends with each
        // pass, so each level is held only through its parent's child list.
        bottom->addChildQuietly(next);
        bottom = next.get();
    }
    top.reset(); // would overflow the stack if each level destroyed the next recursively
    SUCCEED();
}

// The stored expanded flag survives while there are no children; isExpanded reads it only once a
// child exists.
TEST(QNNode, ExpandedReadsNoWithoutChildrenButKeepsTheStoredFlag)
{
    QNNodeRef n = QNNode::create();
    n->setIsExpanded(true);
    EXPECT_FALSE(n->isExpanded());
    EXPECT_TRUE(n->storedIsExpanded());
    n->addChild(QNNode::create());
    EXPECT_TRUE(n->isExpanded());

    // As far as these checks go, the two pairs of names read and write one setting.
    n->setExpandWithOutlineStyle(true);
    EXPECT_TRUE(n->isOutlineStyle());
    n->setIsOutlineStyle(false);
    EXPECT_FALSE(n->isExpandWithOutlineStyle());
}

// The tree is P with children A (holding B, which holds C) and D. Containment is reflexive and
// reaches every ancestor up to P. A sibling's branch, a descendant and null all answer false.
TEST(QNNode, ContainmentIncludesTheNodeItselfAndEveryAncestor)
{
    QNNodeRef p = parentWith("A(B(C)) D");
    QNNodeRef a = outline::find(p, "A"), c = outline::find(p, "C"), d = outline::find(p, "D");
    EXPECT_TRUE(c->isContainedBy(c));
    EXPECT_TRUE(c->isContainedBy(a));
    EXPECT_TRUE(c->isContainedBy(p));
    EXPECT_FALSE(c->isContainedBy(d));
    EXPECT_FALSE(a->isContainedBy(c));
    EXPECT_FALSE(c->isContainedBy(QNNodeRef()));
}

// Any value can be stored under any key; only reading a title or note that is not a string raises
// QNException with reason "invocation". An empty note string is still a string and reads back as
// it is.
TEST(QNNode, DataForKeyChecksOnlyTitleAndNote)
{
    struct Case {
        QString key;
        QVariant value;
        bool raises;
    } cases[] = {
        {"title", QStringLiteral("t"), false},
        {"note", QStringLiteral(""), false},
        {"title", 5, true},
        {"note", QVariantList{}, true},
        {"title", QByteArray("x"), true},
        {"label", QStringLiteral("not a number"), false},
        {"label", 3, false},
        {"checkStatus", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        QNNodeRef n = QNNode::create();
        EXPECT_TRUE(n->setDataForKey(c.value, c.key));
        // The name and reason are checked, so a different exception type or reason fails here
        // rather than passing as a throw.
        if (c.raises) {
            try {
                n->dataForKey(c.key);
                ADD_FAILURE() << "did not raise";
            } catch (const platform::Exception &e) {
                EXPECT_EQ(e.name(), "QNException");
                EXPECT_EQ(e.reason(), "invocation");
            }
        } else {
            EXPECT_EQ(n->dataForKey(c.key), c.value);
        }
    }
}

// An empty key is refused, and setDataForKey returns false. A null value removes the key and
// returns true. Reading an empty or unknown key gives an invalid QVariant.
TEST(QNNode, SettingNoValueRemovesTheKeyAndNoKeyChangesNothing)
{
    QNNodeRef n = QNNode::create();
    n->setDataForKey(4, QStringLiteral("label"));
    EXPECT_FALSE(n->setDataForKey(5, QString()));
    EXPECT_TRUE(n->setDataForKey(QVariant(), QStringLiteral("label")));
    EXPECT_FALSE(n->data().contains(QStringLiteral("label")));
    EXPECT_FALSE(n->dataForKey(QString()).isValid());
    EXPECT_FALSE(n->dataForKey(QStringLiteral("missing")).isValid());
    n->setDataForKey(QStringLiteral("x"), QStringLiteral("note"));
    n->removeDataForKey(QStringLiteral("note"));
    EXPECT_TRUE(n->data().isEmpty());

    // Runtime attributes: removing from an item that never had one, then more than the
    // one kept in place, replaced, removed out of order.
    n->setRuntimeAttributeValueForKey(QVariant(), QStringLiteral("flag"));
    // Clearing an attribute the node never had leaves the map empty and findRuntimeAttribute null.
    EXPECT_TRUE(n->runtimeAttributes().isEmpty());
    EXPECT_EQ(n->findRuntimeAttribute(QStringLiteral("flag")), nullptr);
    n->setRuntimeAttributeValueForKey(true, QStringLiteral("flag"));
    EXPECT_EQ(n->runtimeAttributeValueForKey(QStringLiteral("flag")), QVariant(true));
    n->setRuntimeAttributeValueForKey(QStringLiteral("1.2"), QStringLiteral("label"));
    n->setRuntimeAttributeValueForKey(3, QStringLiteral("depth"));
    n->setRuntimeAttributeValueForKey(QStringLiteral("1.3"), QStringLiteral("label"));
    // Setting label again replaces its value and adds no second entry. QVariantMap is ordered by
    // key, so this compares contents, not storage order.
    EXPECT_EQ(n->runtimeAttributes(), (QVariantMap{{"flag", true}, {"label", QStringLiteral("1.3")}, {"depth", 3}}));
    n->setRuntimeAttributeValueForKey(QVariant(), QStringLiteral("flag"));
    // Flag was set first and is removed first, out of the order the others were added.
    EXPECT_EQ(n->runtimeAttributes(), (QVariantMap{{"label", QStringLiteral("1.3")}, {"depth", 3}}));
    n->setRuntimeAttributeValueForKey(QVariant(), QStringLiteral("depth"));
    n->setRuntimeAttributeValueForKey(QVariant(), QStringLiteral("label"));
    EXPECT_TRUE(n->runtimeAttributes().isEmpty());
    EXPECT_FALSE(n->runtimeAttributeValueForKey(QStringLiteral("label")).isValid());
    // Once everything is removed, setting a key again must work as it did on a fresh node.
    n->setRuntimeAttributeValueForKey(QStringLiteral("2"), QStringLiteral("label"));
    EXPECT_EQ(n->runtimeAttributeValueForKey(QStringLiteral("label")), QVariant(QStringLiteral("2")));
}

TEST(QNNode, ValuesAreReplacedInPlaceAndReadBackAsOneMap)
{
    QNNodeRef n = QNNode::create();
    n->setDataForKey(QStringLiteral("t"), QStringLiteral("title"));
    n->setDataForKey(1, QStringLiteral("label"));
    // QString::fromLatin1 gives a string equal by value, so it finds the existing label entry and
    // replaces it.
    n->setDataForKey(2, QString::fromLatin1("label")); // the same key in another string
    n->setDataForKey(QStringLiteral("n"), QStringLiteral("note"));
    EXPECT_EQ(n->data(), (QVariantMap{{"title", "t"}, {"label", 2}, {"note", "n"}}));
    ASSERT_NE(n->findData(QStringLiteral("label")), nullptr);
    EXPECT_EQ(*n->findData(QStringLiteral("label")), QVariant(2));
    EXPECT_EQ(n->findData(QStringLiteral("missing")), nullptr);

    // The raw lookup answers what is stored, where dataForKey refuses a title of the wrong kind.
    n->setDataForKey(5, QStringLiteral("title"));
    // findData returns a pointer to the stored value, or null when the key is absent, and does no
    // type check.
    EXPECT_EQ(*n->findData(QStringLiteral("title")), QVariant(5));
    EXPECT_THROW(n->dataForKey(QStringLiteral("title")), platform::Exception);

    // setData replaces the whole map, so title, label and note are gone; an empty map clears
    // everything.
    n->setData({{"only", true}});
    EXPECT_EQ(n->data(), (QVariantMap{{"only", true}}));
    n->setData({});
    EXPECT_TRUE(n->data().isEmpty());
}

// A tree is sound when each item is listed once, under the parent it names, with no loops. The
// base tree is A (holding A1, and A2 holding A21) and B. Each damage case uses addChildQuietly or
// setParent to break exactly one of these rules.
TEST(QNNode, SoundTreesListEachItemOnceUnderTheParentItNames)
{
    const struct {
        const char *name;
        std::function<void(const QNNodeRef &root)> damage;
        bool sound;
    } cases[] = {
        {"as built", [](const QNNodeRef &) {}, true},
        {"an item listed twice by its parent",
         [](const QNNodeRef &root) { root->childAtIndex(0)->addChildQuietly(root->childAtIndex(0)->childAtIndex(0)); }, false},
        {"an item listed by two parents",
         [](const QNNodeRef &root) { root->childAtIndex(1)->addChildQuietly(root->childAtIndex(0)->childAtIndex(0)); }, false},
        {"an item naming another parent",
         [](const QNNodeRef &root) { root->childAtIndex(0)->childAtIndex(0)->setParent(root->childAtIndex(1)); }, false},
        {"an item listing its own ancestor",
         [](const QNNodeRef &root) {
             // A1 now lists its own grandparent A. setParent(root) makes A name the root again, so
             // the loop is the fault the check must catch.
             const QNNodeRef a = root->childAtIndex(0);
             a->childAtIndex(0)->addChildQuietly(a);
             a->setParent(root);
         },
         false},
    };
    // Takes A back out of A1's list, so the tree has no cycle when it goes out of scope.
    const auto unloop = [](const QNNodeRef &root) {
        const QNNodeRef a = root->childAtIndex(0);
        a->childAtIndex(0)->removeChild(a);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QNNodeRef root = parentWith("A(A1 A2(A21)) B");
        c.damage(root);
        EXPECT_EQ(QNNode::isSoundTree(root.get()), c.sound);
        // The walk leaves no marks behind: the same answer again.
        EXPECT_EQ(QNNode::isSoundTree(root.get()), c.sound);
        // Only the last case built a loop, so only that one needs undoing.
        if (&c == &cases[std::size(cases) - 1])
            unloop(root);
    }
    // A null root is never sound.
    EXPECT_FALSE(QNNode::isSoundTree(nullptr));
}

// Hash numbers are nonzero, the same on every call, and not given again after their node dies,
// even if memory is reused.
TEST(QNNode, HashNumbersAreStableAndNeverReused)
{
    QNNodeRef a = QNNode::create();
    const std::uint64_t first = a->hashNumber();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(a->hashNumber(), first);
    std::uint64_t dead;
    {
        QNNodeRef b = QNNode::create();
        dead = b->hashNumber();
    }
    // A new node may take b's memory, but it must get a number different from both earlier ones.
    QNNodeRef c = QNNode::create(); // may well reuse b's memory, never its number
    EXPECT_NE(c->hashNumber(), dead);
    EXPECT_NE(c->hashNumber(), first);
}

// Replacement walks nested maps and lists and rewrites string values only. Each occurrence is
// replaced, so "$null$null" gets two backslashes. Keys, numbers, byte arrays and bools are left as
// they are.
TEST(QNNode, StringReplacementReachesNestedStringsOnly)
{
    QVariantMap inner{{"$null key", QStringLiteral("a $null b $null")}, {"n", 7}};
    QVariantMap dict{
        {"title", QStringLiteral("$null")},
        {"list", QVariantList{QStringLiteral("x$null"), QVariantMap{{"deep", QStringLiteral("$null$null")}}, 1.5}},
        {"inner", inner},
        {"data", QByteArray("$null")},
        {"flag", true},
    };
    QNNode::replaceOccurenceOfStringWithStringInDictionary(QStringLiteral("$null"), QStringLiteral("\\$null"), dict);

    EXPECT_EQ(dict.value("title"), QStringLiteral("\\$null"));
    const QVariantList list = dict.value("list").toList();
    EXPECT_EQ(list[0], QStringLiteral("x\\$null"));
    EXPECT_EQ(list[1].toMap().value("deep"), QStringLiteral("\\$null\\$null"));
    EXPECT_EQ(list[2], QVariant(1.5));
    const QVariantMap innerAfter = dict.value("inner").toMap();
    EXPECT_EQ(innerAfter.keys(), inner.keys()); // keys are never rewritten
    EXPECT_EQ(innerAfter.value("$null key"), QStringLiteral("a \\$null b \\$null"));
    EXPECT_EQ(innerAfter.value("n"), QVariant(7));
    EXPECT_EQ(dict.value("data"), QVariant(QByteArray("$null")));
    EXPECT_EQ(dict.value("flag"), QVariant(true));

    // And back: the reverse replacement restores every string.
    QNNode::replaceOccurenceOfStringWithStringInDictionary(QStringLiteral("\\$null"), QStringLiteral("$null"), dict);
    EXPECT_EQ(dict.value("inner").toMap().value("$null key"), QStringLiteral("a $null b $null"));
    EXPECT_EQ(dict.value("list").toList()[1].toMap().value("deep"), QStringLiteral("$null$null"));
}

// Font fixing renames the font of attributed text at any depth and keeps its point size of 13. A
// plain string with the same text as the font name is left alone.
TEST(QNNode, FontFixingReachesNestedAttributedTextOnly)
{
    using platform::AttributedString;
    // Each call builds a new attributed string, so every nested entry is a separate value to fix.
    const auto interfaceText = [] {
        return QVariant::fromValue(AttributedString(
            QStringLiteral("abc"),
            {{platform::FontAttributeName, QVariant::fromValue(platform::Font(QStringLiteral(".HelveticaNeueDeskUI"), 13))}}));
    };
    // Reads the font set on the first character, which here covers the whole text.
    const auto fontOf = [](const QVariant &v) {
        return v.value<AttributedString>().attributesAtIndex(0).value(platform::FontAttributeName).value<platform::Font>();
    };
    QVariantMap dict{
        {"title", interfaceText()},
        {"list", QVariantList{interfaceText(), QVariantMap{{"deep", interfaceText()}}}},
        {"plain", QStringLiteral(".HelveticaNeueDeskUI")},
    };
    QNNode::fixFontAttributesInDictionary(dict);
    EXPECT_EQ(fontOf(dict.value("title")).fontName(), "HelveticaNeue");
    EXPECT_EQ(fontOf(dict.value("list").toList()[0]).fontName(), "HelveticaNeue");
    EXPECT_EQ(fontOf(dict.value("list").toList()[1].toMap().value("deep")).fontName(), "HelveticaNeue");
    EXPECT_EQ(fontOf(dict.value("list").toList()[1].toMap().value("deep")).pointSize(), 13);
    EXPECT_EQ(dict.value("plain"), QStringLiteral(".HelveticaNeueDeskUI"));

    // String replacement leaves attributed text alone.
    QVariantMap withNull{{"title", QVariant::fromValue(AttributedString(QStringLiteral("$null")))}};
    QNNode::replaceOccurenceOfStringWithStringInDictionary(QStringLiteral("$null"), QStringLiteral("\\$null"), withNull);
    EXPECT_EQ(withNull.value("title").value<AttributedString>().string(), "$null");
}

namespace {

// What a subtree holds, worked out by walking all of it.
QNNode::SubtreeHolds walkedHolds(const QNNode &node)
{
    // Reference summary recomputed from scratch. A node holds a note if it has a valid note value.
    // It is a collapsed or an expanded parent if it has children and its stored flag is off or on.
    // Each field is then OR-ed with the results of all children.
    QNNode::SubtreeHolds holds;
    const QVariant *note = node.findData(QStringLiteral("note"));
    holds.note = note && note->isValid();
    holds.collapsedParent = node.countChildren() > 0 && !node.storedIsExpanded();
    holds.expandedParent = node.countChildren() > 0 && node.storedIsExpanded();
    for (const QNNodeRef &child : node.children()) {
        const QNNode::SubtreeHolds below = walkedHolds(*child);
        holds.note = holds.note || below.note;
        holds.collapsedParent = holds.collapsedParent || below.collapsedParent;
        holds.expandedParent = holds.expandedParent || below.expandedParent;
    }
    return holds;
}

// Adds the node and then each descendant, depth first, parent before children.
void collect(const QNNodeRef &node, QNNodeList &into)
{
    into.push_back(node);
    for (const QNNodeRef &child : node->children())
        collect(child, into);
}

} // namespace

// The holds are kept between questions; every kind of edit, deep in the tree or
// at its top, must show in the answer of every item above it.
TEST(QNNode, WhatASubtreeHoldsFollowsEveryEdit)
{
    // 3000 random edits, with seed 7 so failures repeat, on a root that starts with 30 children.
    // loose keeps detached nodes so later edits can put whole subtrees back.
    std::mt19937 rng(7);
    const QString note = QStringLiteral("note");
    QNNodeRef root = QNNode::create();
    QNNodeList loose; // taken out, to be put back
    for (int i = 0; i < 30; ++i)
        root->addChild(QNNode::create());
    for (int step = 0; step < 3000; ++step) {
        QNNodeList all;
        collect(root, all);
        const QNNodeRef at = all[rng() % all.size()];
        // all[0] is the root, since collect adds it first, so `some` is never the root and always
        // has a parent to leave.
        const QNNodeRef some = all[1 + rng() % (all.size() - 1)];
        // Reuses a detached node, with any subtree it carries, or makes a new one when none is
        // left.
        const auto takeLoose = [&] {
            if (loose.empty())
                return QNNode::create();
            const QNNodeRef node = loose.back();
            loose.pop_back();
            return node;
        };
        std::string what;
        switch (rng() % 11) {
        case 0: what = "add"; at->addChild(takeLoose()); break;
        case 1: what = "insert"; at->insertChildAtIndex(takeLoose(), rng() % (at->countChildren() + 1)); break;
        case 2:
            what = "insert by indexes";
            // Two nodes make the list count+2 long, so count+1 is its last slot. With three
            // children, one new node goes to 0 and the other to 4.
            at->insertChildrenAtIndexes({takeLoose(), takeLoose()}, {0, std::int64_t(at->countChildren() + 1)});
            break;
        case 3:
            what = "leave";
            loose.push_back(some);
            some->removeFromParent();
            break;
        case 4:
            what = "remove by indexes";
            if (at->countChildren() > 0) {
                for (const QNNodeRef &child : at->children())
                    loose.push_back(child);
                // Removes the first and last children, or the only one if there is just one. The
                // nodes that stayed still have a parent and are dropped from loose again.
                at->removeChildrenAtIndexes({0, std::int64_t(at->countChildren() - 1)});
                loose.erase(std::remove_if(loose.begin(), loose.end(), [](const QNNodeRef &n) { return n->parent(); }),
                            loose.end());
            }
            break;
        case 5:
            what = "remove the listed";
            if (at->countChildren() > 0) {
                // removeChildren clears the parent, as shown earlier, so the node sits in loose
                // truly detached.
                loose.push_back(at->children().front());
                at->removeChildren({loose.back().get()});
            }
            break;
        // Flips the stored flag, which counts even when the node has no children.
        case 6: what = "expand"; at->setIsExpanded(!at->storedIsExpanded()); break;
        case 7: what = "note"; at->setDataForKey(QStringLiteral("n"), note); break;
        case 8: what = "no note"; at->removeDataForKey(note); break;
        // A null value removes the note key, as shown earlier.
        case 9: what = "note as none"; at->setDataForKey(QVariant(), note); break;
        default:
            what = "all values";
            // Replaces every value, either with just a note or with a title of the wrong kind and
            // no note.
            at->setData(rng() % 2 ? QVariantMap{{note, QStringLiteral("n")}} : QVariantMap{{QStringLiteral("title"), 1}});
            break;
        }
        // Ask only some of the time, so that edits also land on answers kept from
        // several steps before.
        if (step % 3 != 0)
            continue;
        // The tree is rebuilt after the edit. Loose subtrees are included too, since detached
        // nodes must also keep correct summaries.
        all.clear();
        collect(root, all);
        for (const QNNodeRef &node : loose)
            collect(node, all);
        for (const QNNodeRef &node : all) {
            // The kept summary must agree with the full walk for every node, on each of the three
            // fields.
            const QNNode::SubtreeHolds kept = node->subtreeHolds(), walked = walkedHolds(*node);
            ASSERT_EQ(kept.note, walked.note) << "step " << step << " after " << what;
            ASSERT_EQ(kept.collapsedParent, walked.collapsedParent) << "step " << step << " after " << what;
            ASSERT_EQ(kept.expandedParent, walked.expandedParent) << "step " << step << " after " << what;
        }
    }
}
