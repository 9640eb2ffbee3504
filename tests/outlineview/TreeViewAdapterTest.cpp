/*
 * Tests the tree and list adapters through the shared fixture: the column count reported to the
 * controller before layout, the refusal of notes whose type does not match the document, and drop
 * requests forwarded with the adapter's own view. Each test builds a Doc from an outline string
 * and wraps it in a ViewFixture of the chosen kind. It then reads back the controller's recorded
 * column counts, the item's stored note and the undo state, or a recording data source. reasonOf
 * turns a thrown platform::Exception into its reason text, so refusals and successes compare as
 * plain strings.
 */
#include "TreeViewSupport.h"

#include "platform/core/Exception.h"
#include "platform/text/AttributedString.h"

#include <QMimeData>

#include <gtest/gtest.h>

using namespace treetest;

namespace {

// Runs fn and returns the reason of a platform::Exception it throws; any other exception type
// propagates and fails the test.
std::string reasonOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const platform::Exception &e) {
        return e.reason().toStdString();
    }
    // The empty string is what a Case with a stored note expects, so both outcomes are checked by
    // one EXPECT_EQ.
    return "";
}

} // namespace

// Every build tells the controller the column count before the view lays
// the columns out: a reload that adds a level lays out the new column too.
// The list adapter reports its single column the same way.
TEST(TreeViewAdapter, TheColumnCountReachesTheControllerBeforeLayout)
{
    for (const Kind kind : {Kind::Tree, Kind::List}) {
        SCOPED_TRACE(kind == Kind::Tree ? "tree" : "list");
        Doc doc(QStringLiteral("A+{B+{C},D}"));
        ViewFixture f(doc, kind);
        f.view->reloadData();
        // Outline A, B under A, C under B and D under A has three levels, so the tree reports 3
        // and lays out levels + 1 columns, while the list reports and lays out one.
        const std::int64_t levels = kind == Kind::Tree ? 3 : 1;
        // Exactly one count is recorded for the first reload, paired with 0 as its second element.
        ASSERT_EQ(f.controller.columnCounts.size(), 1u);
        EXPECT_EQ(f.controller.columnCounts[0], std::make_pair(levels, std::int64_t(0)));
        EXPECT_EQ(f.view->numberOfColumns(), kind == Kind::Tree ? levels + 1 : 1);

        // One more level.
        doc["C"]->addChild(QNNode::create());
        doc["C"]->setIsExpanded(true);
        f.view->reloadData();
        const std::int64_t more = kind == Kind::Tree ? 4 : 1;
        EXPECT_EQ(f.controller.columnCounts.back().first, more);
        EXPECT_EQ(f.view->numberOfColumns(), kind == Kind::Tree ? more + 1 : 1);
        // The new cell was laid out in the column made for it.
        const std::int64_t last = kind == Kind::Tree ? 3 : 0;
        // The tree's column 3 holds only the new node, the list's single column holds all five
        // rows, so cells - 1 is the new node's row in both, and a stored height above zero shows
        // it was measured.
        const std::int64_t cells = kind == Kind::Tree ? 1 : 5;
        EXPECT_EQ(f.view->numberOfIndexesInColumn(last), cells);
        EXPECT_GT(f.view->storedHeightAtColumnIndex(last, cells - 1), 0);
    }
}

// A note of the wrong kind for the document raises and leaves the item's
// note as it was; one of the right kind is stored with undo.
TEST(TreeViewAdapter, NotesOfTheWrongKindAreRefused)
{
    const QVariant plain(QStringLiteral("plain"));
    const QVariant attributed = QVariant::fromValue(platform::AttributedString(QStringLiteral("attributed")));
    struct Case {
        bool rich;
        QVariant note;
        const char *reason; // "" when stored
    };
    // Plain-text documents accept only a plain string and rich ones only an AttributedString; an
    // empty QVariant is refused by both, and an int by the plain-text one.
    const Case cases[] = {
        {false, plain, ""},
        {false, attributed, "corrupted plainText note object"},
        {false, QVariant(), "corrupted plainText note object"},
        {false, QVariant(42), "corrupted plainText note object"},
        {true, attributed, ""},
        {true, plain, "corrupted note object"},
        {true, QVariant(), "corrupted note object"},
    };
    for (const Kind kind : {Kind::Tree, Kind::List}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << (kind == Kind::Tree ? "tree " : "list ") << c.rich << " "
                                            << c.note.typeName() << " " << c.reason);
            Doc doc(QStringLiteral("A"), c.rich);
            // A distinct starting note lets the refused cases prove the stored value was left
            // untouched.
            const QVariant before = QStringLiteral("before");
            doc["A"]->setDataForKey(before, QStringLiteral("note"));
            ViewFixture f(doc, kind);
            // The two adapter types differ, so the lambda casts algo() to the one the fixture
            // built for this kind.
            auto set = [&] {
                if (kind == Kind::Tree)
                    static_cast<QNTreeViewAdapter &>(f.algo()).setNoteByItem(c.note, doc["A"]);
                else
                    static_cast<QNListViewAdapter &>(f.algo()).setNoteByItem(c.note, doc["A"]);
            };
            // The grouping brackets only setNoteByItem, so canUndo afterwards shows whether that
            // call registered an undo.
            doc.undo.beginUndoGrouping();
            EXPECT_EQ(reasonOf(set), c.reason);
            doc.undo.endUndoGrouping();
            const QVariant after = doc["A"]->dataForKey(QStringLiteral("note"));
            // A non-empty reason means the case expects a refusal.
            if (*c.reason) {
                EXPECT_EQ(after, before);
                EXPECT_FALSE(doc.undo.canUndo());
            } else {
                // Comparing through textOfValue lets a stored AttributedString match its input by
                // text.
                EXPECT_EQ(QNNode::textOfValue(after), QNNode::textOfValue(c.note));
                EXPECT_TRUE(doc.undo.canUndo());
            }
        }
    }
}

// Drop requests reach the data source naming the adapter's own view, not
// the one passed in.
TEST(TreeViewAdapter, DropsNameTheAdaptersOwnView)
{
    // Records the view each drop call receives and accepts only child index 2, so the adapter's
    // answers can be told apart from the view it forwards.
    struct Recorder : QNTreeViewDataSource {
        std::vector<QNTreeView *> views;
        int validateDropProposedItemProposedChildIndex(QNTreeView *view, QNTreeViewDraggingInfo *, const QNNodeRef &,
                                                       std::int64_t childIndex) override
        {
            views.push_back(view);
            return childIndex == 2 ? DragOperationGeneric : DragOperationNone;
        }
        bool acceptDropItemChildIndex(QNTreeView *view, QNTreeViewDraggingInfo *, const QNNodeRef &,
                                      std::int64_t childIndex) override
        {
            views.push_back(view);
            return childIndex == 2;
        }
    } recorder;
    QNTreeView own, other;
    QNTreeViewAdapter adapter;
    // Binds the adapter to own; every forwarded call is expected to name this view.
    adapter.setDataSourceWithTreeView(&recorder, &own);
    EXPECT_EQ(adapter.validateDropProposedItemProposedChildIndex(&other, nullptr, nullptr, 2),
              QNTreeViewDataSource::DragOperationGeneric);
    EXPECT_EQ(adapter.validateDropProposedItemProposedChildIndex(&other, nullptr, nullptr, 1),
              QNTreeViewDataSource::DragOperationNone);
    EXPECT_TRUE(adapter.acceptDropItemChildIndex(&other, nullptr, nullptr, 2));
    // Even with a null view passed in, the data source still receives own.
    EXPECT_FALSE(adapter.acceptDropItemChildIndex(nullptr, nullptr, nullptr, 0));
    // Four calls were made, each recording own rather than other or null.
    EXPECT_EQ(recorder.views, (std::vector<QNTreeView *>{&own, &own, &own, &own}));
}
