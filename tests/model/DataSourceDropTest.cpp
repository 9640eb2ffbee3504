// The tree-view data source: queries, drag writing, drop validation and drops of the
// four kinds of data, copy and paste of items, and archives from outside.

#include "DataSourceSupport.h"

#include "platform/core/NotificationCenter.h"
#include "platform/text/AttributedString.h"
#include "platform/archive/ArchiveValues.h"
#include "platform/archive/KeyedArchiver.h"

#include <QLine>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

using dstest::Doc;

namespace {

// The values the drop validator returns: None refuses the drop, Copy copies the dragged data, and
// Generic is what drags of this document's own items get.
constexpr int None = QNTreeViewDataSource::DragOperationNone;
constexpr int Copy = QNTreeViewDataSource::DragOperationCopy;
constexpr int Generic = QNTreeViewDataSource::DragOperationGeneric;

// A fake drag whose pasteboard, source, modifier keys and window root the test sets; it counts how
// often the destination view is reloaded.
struct Drag : QNTreeViewDraggingInfo {
    QMimeData data;
    // By default the drag comes from this program but from no data source, so it counts as foreign
    // to any document until a source is set.
    bool fromThisProgram = true;
    QNTreeViewDataSource *source = nullptr;
    QNNodeRef windowRoot;
    quint64 flags = 0;
    int reloads = 0;

    const QMimeData *draggingPasteboard() const override { return &data; }
    bool hasDraggingSource() const override { return fromThisProgram; }
    quint64 modifierFlags() const override { return flags; }
    QNTreeViewDataSource *draggingSourceDataSource() const override { return source; }
    QNNodeRef destinationWindowRootItem() const override { return windowRoot; }
    void reloadDestinationView() override { ++reloads; }
};

// A drag that started in one of the document's own views.
void startDrag(Doc &d, Drag &drag, const QNNodeList &items)
{
    // Setting the document's own data source as source and writing the items makes the drag look
    // like one from the document's view; the write also remembers the items as dragging items.
    drag.source = &d.ds;
    d.ds.writeItemsToPasteboard(nullptr, items, &drag.data);
}

TEST(DataSourceTreeView, Queries)
{
    // "A(B C) D" means A holding B and C, then D at the top level.
    Doc d("A(B C) D");
    d["A"]->setIsExpanded(true);
    d["A"]->setIsOutlineStyle(true);
    d["D"]->setDataForKey(4, QStringLiteral("label"));
    // A null item means the top level; the top level and A each have two children.
    EXPECT_EQ(d.ds.numberOfChildrenOfItem(nullptr, nullptr), 2);
    EXPECT_EQ(d.ds.numberOfChildrenOfItem(nullptr, d["A"]), 2);
    EXPECT_EQ(d.ds.childOfItem(nullptr, 1, d["A"]), d["C"]);
    EXPECT_EQ(d.ds.childOfItem(nullptr, 1, nullptr), d["D"]);
    EXPECT_EQ(d.ds.childrenOfItem(nullptr, nullptr).size(), 2u);
    EXPECT_EQ(d.ds.indexOfItem(nullptr, d["C"]), 1);
    // Neither the root nor a null item has an index, so both give -1.
    EXPECT_EQ(d.ds.indexOfItem(nullptr, d.ds.rootItem()), -1);
    EXPECT_EQ(d.ds.indexOfItem(nullptr, nullptr), -1);
    EXPECT_EQ(d.ds.parentOfItem(nullptr, d["B"]), d["A"]);
    EXPECT_EQ(d.ds.treeViewFirstItem(nullptr), d["A"]);
    EXPECT_EQ(d.ds.lastItemByItem(nullptr, nullptr), d["D"]);
    EXPECT_EQ(d.ds.nextItemByItem(nullptr, d["C"]), d["D"]);
    EXPECT_EQ(d.ds.prevItemByItem(nullptr, d["D"]), d["C"]);
    // The next sibling skips A's children and goes straight to D.
    EXPECT_EQ(d.ds.nextSiblingByItem(nullptr, d["A"]), d["D"]);
    EXPECT_TRUE(d.ds.isItemExpandable(nullptr, d["A"]));
    // Only an item with children is expandable, so the leaf B is not.
    EXPECT_FALSE(d.ds.isItemExpandable(nullptr, d["B"]));
    EXPECT_TRUE(d.ds.isItemExpanded(nullptr, d["A"]));
    EXPECT_TRUE(d.ds.isItemExpandedWithOutlineStyle(nullptr, d["A"]));
    EXPECT_EQ(d.ds.objectValueByItem(nullptr, d["B"]), QVariant(QStringLiteral("B")));
    EXPECT_FALSE(d.ds.objectValueByItem(nullptr, nullptr).isValid());
    EXPECT_EQ(d.ds.labelByItem(nullptr, d["D"]), QVariant(4));
    // D never had a check state set, so it reads as unchecked.
    EXPECT_EQ(d.ds.checkStateByItem(nullptr, d["D"]), QNTreeRuntimeAttributesController::CheckStateUnchecked);
    EXPECT_FALSE(d.ds.treeViewIsRichText(nullptr));

    // A tab's root item reads as collapsed whatever its flags.
    d.ds.addRootItem(d["A"]);
    EXPECT_TRUE(d.ds.isItemOpenSeparately(nullptr, d["A"]));
    EXPECT_FALSE(d.ds.isItemExpanded(nullptr, d["A"]));
    EXPECT_FALSE(d.ds.isItemExpandedWithOutlineStyle(nullptr, d["A"]));
}

TEST(DataSourceTreeView, DraggedTypes)
{
    Doc d("A");
    // RTF is always among the possible types but is registered only once the document is rich
    // text.
    const QStringList all{"MavysDragType", "text/uri-list", "text/rtf", "text/plain"};
    EXPECT_EQ(QNDataSource::possibleDraggedTypesOfClass(), all);
    EXPECT_EQ(d.ds.possibleDraggedTypes(), all);
    EXPECT_EQ(d.ds.draggedTypesToRegister(), (QStringList{"MavysDragType", "text/uri-list", "text/plain"}));
    d.ds.setIsDocumentRichText(true);
    EXPECT_EQ(d.ds.draggedTypesToRegister(), all);
    EXPECT_EQ(d.ds.possibleDraggedTypes(), all);
}

TEST(DataSourceTreeView, WritingADrag)
{
    // Each pass builds a fresh document, plain and then rich; only the RTF flavour depends on
    // that.
    for (bool rich : {false, true}) {
        Doc d("A(B) C");
        d.ds.setIsDocumentRichText(rich);
        if (rich)
            d.ds.convertItemsToRichText(true, false);
        QMimeData data;
        EXPECT_TRUE(d.ds.writeItemsToPasteboard(nullptr, d.items({"A", "B"}), &data));
        ASSERT_TRUE(d.ds.draggingItems().has_value());
        EXPECT_EQ(*d.ds.draggingItems(), d.items({"A"})); // B lies inside A
        EXPECT_TRUE(data.hasFormat("MavysDragType"));
        EXPECT_EQ(data.hasFormat("text/rtf"), rich) << rich;
        // A drag writes the drag type, not the copy format used by copy and paste.
        EXPECT_FALSE(data.hasFormat("WLItemPboardType"));
        // The plain-text flavour gives one line per item, with one tab for each level of nesting.
        EXPECT_EQ(data.text(), "A\n\tB");
        // Ending the drag forgets the remembered dragging items.
        d.ds.endedDraggingOperation(nullptr, Generic);
        EXPECT_FALSE(d.ds.draggingItems().has_value());
    }
}

TEST(DataSourceTreeView, AFailedDragWriteRemembersNothing)
{
    Doc d("A B");
    d["A"]->setDataForKey(QVariant::fromValue(QLine(1, 2, 3, 4)), QStringLiteral("odd")); // no archive form
    QMimeData data;
    // Archiving fails, so the write returns false and remembers no dragging items; writing to a
    // null pasteboard fails the same way.
    EXPECT_FALSE(d.ds.writeItemsToPasteboard(nullptr, d.items({"A"}), &data));
    EXPECT_FALSE(d.ds.draggingItems().has_value());
    EXPECT_FALSE(d.ds.writeItemsToPasteboard(nullptr, d.items({"A"}), nullptr));
    EXPECT_FALSE(d.ds.draggingItems().has_value());
}

TEST(DataSourceTreeView, DropValidation)
{
    // The drag carries B and C of A(B C D E F); X is another tab's root item.
    struct Case {
        const char *what;
        std::function<void(Drag &, Doc &)> setup;
        const char *item; // null: none
        std::int64_t index;
        int expected;
    };
    QNDataSource otherDocument;
    // Index -1 means onto the item rather than between its children. A has B, C, D, E and F, so
    // index 0 is where B already is and is refused, while 5 appends after F. Drags from another
    // program or document copy instead of moving.
    const std::vector<Case> cases = {
        {"from another program", [](Drag &g, Doc &) { g.fromThisProgram = false; }, "B", -1, Copy},
        {"from another document", [&](Drag &g, Doc &) { g.source = &otherDocument; }, "B", -1, Copy},
        {"no item", nullptr, nullptr, 0, None},
        {"onto a dragged item", nullptr, "B", -1, None},
        {"into a dragged item", nullptr, "G", 0, None},
        {"onto another tab's root", nullptr, "X", -1, None},
        {"onto this window's tab root", [](Drag &g, Doc &d) { g.windowRoot = d["X"]; }, "X", -1, Generic},
        {"with Option", [](Drag &g, Doc &) { g.flags = platform::AlternateKeyMask; }, "A", 0, Copy},
        {"onto an item", nullptr, "D", -1, Generic},
        {"back onto their own place", nullptr, "A", 0, None},
        {"right after their place", nullptr, "A", 2, Generic},
        {"between their own", nullptr, "A", 1, Generic},
        {"further down", nullptr, "A", 3, Generic},
        {"past the end", nullptr, "A", 5, Generic},
        {"another parent", nullptr, "X", 0, None},
        {"top level", nullptr, "Y", 0, Generic},
    };
    for (const Case &c : cases) {
        Doc d("A(B(G) C D E F) X(H) Y(I J)");
        // Both the document root and X are tab roots; the window shows the document root, so X
        // counts as another tab unless a case makes X the window's root.
        d.ds.addRootItem(d.ds.rootItem());
        d.ds.addRootItem(d["X"]);
        Drag drag;
        startDrag(d, drag, d.items({"B", "C"}));
        // The window root is set before setup runs, so a case's setup can replace it.
        drag.windowRoot = d.ds.rootItem();
        if (c.setup)
            c.setup(drag, d);
        const QNNodeRef item = c.item ? d[c.item] : nullptr;
        // Only validation runs here; nothing is dropped, so the tree is left as built.
        EXPECT_EQ(d.ds.validateDropProposedItemProposedChildIndex(nullptr, &drag, item, c.index), c.expected) << c.what;
    }
}

TEST(DataSourceTreeView, MoveDrops)
{
    struct Case {
        const char *what;
        std::initializer_list<const char *> dragged;
        const char *item;
        std::int64_t index;
        bool accepted;
        const char *after;
    };
    // The index counts positions among the original children, and the items go in before the first
    // undragged child at or after it: dragging B and D to index 2 lands before E, giving A(C B D
    // E).
    const Case cases[] = {
        {"down within the parent", {"B", "C"}, "A", 3, true, "A(D B C E) F"},
        {"anchor skips the moved ones", {"B", "D"}, "A", 2, true, "A(C B D E) F"},
        {"to the end", {"B"}, "A", 4, true, "A(C D E B) F"},
        {"up", {"D", "E"}, "A", 0, true, "A(D E B C) F"},
        {"onto an item", {"B", "F"}, "D", -1, true, "A(C D(B F) E)"},
        {"into another parent", {"F"}, "A", 1, true, "A(B F C D E)"},
        {"onto a dragged item", {"B"}, "B", -1, false, "A(B C D E) F"},
        {"onto nothing", {"B"}, nullptr, -1, false, "A(B C D E) F"},
    };
    for (const Case &c : cases) {
        Doc d("A(B C D E) F");
        const std::string before = d.snapshot();
        Drag drag;
        startDrag(d, drag, d.items(c.dragged));
        const QNNodeRef item = c.item ? d[c.item] : nullptr;
        bool accepted = false;
        // The drop runs inside d.edit, and the test later expects a single undo to reverse it.
        d.edit([&] { accepted = d.ds.acceptDropItemChildIndex(nullptr, &drag, item, c.index); });
        EXPECT_EQ(accepted, c.accepted) << c.what;
        EXPECT_EQ(d.shape(), c.after) << c.what;
        // The destination view is reloaded exactly once, whether or not the drop is accepted.
        EXPECT_EQ(drag.reloads, 1) << c.what;
        if (!c.accepted) {
            // A refused drop tells the delegate nothing; an accepted one makes one call that
            // starts with "drop", the item and the index.
            EXPECT_TRUE(d.delegate.calls.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(d.delegate.calls.size(), 1u);
        EXPECT_EQ(d.delegate.calls[0].rfind("drop " + std::string(c.item) + " " + std::to_string(c.index), 0), 0u)
            << d.delegate.calls[0];
        // Moved, not copied: the same items, put back exactly by one undo.
        EXPECT_EQ(d[c.dragged.begin()[0]], d.ds.draggingItems()->front());
        d.undo.undo();
        EXPECT_EQ(d.snapshot(), before) << c.what;
    }
}

// A move drop puts its items in as one block: the new parent's children change
// once (so its views and labels follow once, not once per item), and one undo
// puts everything back, one redo makes the drop again.
TEST(DataSourceTreeView, AMoveDropInsertsItsItemsAsOneBlock)
{
    struct Case {
        const char *what;
        const char *item;
        std::int64_t index;
        const char *after;
    };
    // Index 1 of F falls before H, so C, E and X go between G and H; index 2 equals F's child
    // count, so it appends like a drop onto F.
    const Case cases[] = {
        {"onto an item", "F", -1, "A(B D) F(G H C E X)"},
        {"before a child", "F", 1, "A(B D) F(G C E X H)"},
        {"after the last child", "F", 2, "A(B D) F(G H C E X)"},
        {"at the top level", nullptr, 1, "A(B D) C E X F(G H)"},
    };
    for (const Case &c : cases) {
        Doc d("A(B C D E X) F(G H)");
        d["A"]->setIsExpanded(true);
        const std::string before = d.snapshot();
        Drag drag;
        startDrag(d, drag, d.items({"C", "E", "X"}));
        // The observer watches the parent that receives the items: the named item, or the root for
        // a top-level drop, where the drop itself is still given a null item.
        const QNNodeRef target = c.item ? d[c.item] : d.ds.rootItem();
        int changes = 0;
        platform::ObserverHandle observer(platform::NotificationCenter::defaultCenter(),
                                          platform::NotificationCenter::defaultCenter().addObserver(
                                              QNNodeDidChangeChildrenCountNotification, target.get(),
                                              [&](const platform::Notification &) { ++changes; }));
        bool accepted = false;
        d.edit([&] { accepted = d.ds.acceptDropItemChildIndex(nullptr, &drag, c.item ? target : nullptr, c.index); });
        // The observer is removed before undo and redo, so only changes made by the drop are
        // counted.
        observer.reset();
        ASSERT_TRUE(accepted) << c.what;
        EXPECT_EQ(d.shape(), c.after) << c.what;
        // Three items arrive but the children count changes once, because they go in as one block.
        EXPECT_EQ(changes, 1) << c.what;
        const std::string dropped = d.snapshot();
        d.undo.undo();
        EXPECT_EQ(d.snapshot(), before) << c.what;
        d.undo.redo();
        EXPECT_EQ(d.snapshot(), dropped) << c.what;
        d.undo.undo();
        EXPECT_EQ(d.snapshot(), before) << c.what;
    }
}

TEST(DataSourceTreeView, PlainTextFromAnotherProgramInARichDocument)
{
    Doc d("A B");
    d.ds.setIsDocumentRichText(true);
    // Titles are converted to rich text first, so the document is rich throughout.
    d.ds.convertItemsToRichText(true, false);
    Drag drag;
    drag.fromThisProgram = false;
    // Each line of text becomes an item and each leading tab nests it one level deeper, so "x",
    // "\ty", "z" gives x holding y, then z; index 1 under the root puts them after A.
    drag.data.setText(QStringLiteral("x\n\ty\nz"));
    EXPECT_EQ(d.ds.validateDropProposedItemProposedChildIndex(nullptr, &drag, d.ds.rootItem(), 1), Copy);
    d.edit([&] { EXPECT_TRUE(d.ds.acceptDropItemChildIndex(nullptr, &drag, d.ds.rootItem(), 1)); });
    EXPECT_EQ(d.shape(), "A x(y) z B");
    EXPECT_TRUE(QNNode::isAttributedStringValue(d["x"]->dataForKey("title")));
    EXPECT_TRUE(QNNode::isAttributedStringValue(d["y"]->dataForKey("title")));
    d.undo.undo();
    EXPECT_EQ(d.shape(), "A B");
}

TEST(DataSourceTreeView, FileNamesBecomeItems)
{
    Doc d("A");
    Drag drag;
    drag.fromThisProgram = false;
    // File URLs become items titled with the file name followed by the URL in parentheses; the
    // second item is checked only up to the space in its name.
    drag.data.setUrls({QUrl::fromLocalFile("/tmp/notes.txt"), QUrl::fromLocalFile("/tmp/b c.plovo")});
    d.edit([&] { EXPECT_TRUE(d.ds.acceptDropItemChildIndex(nullptr, &drag, d["A"], -1)); });
    ASSERT_EQ(d["A"]->countChildren(), 2u);
    EXPECT_EQ(outline::name(d["A"]->childAtIndex(0)), "notes.txt (file:///tmp/notes.txt)");
    EXPECT_TRUE(outline::name(d["A"]->childAtIndex(1)).startsWith("b c.plovo (file:///tmp/b"));
}

TEST(DataSourceTreeView, OtherURLsAreNotFileNames)
{
    // Only file URLs are file names; a drag with other URLs is read as the next
    // type it offers, and a drop that inserts nothing says no and tells nobody.
    const struct {
        const char *what;
        QList<QUrl> urls;
        QString text; // none when null
        bool accepted;
        std::string shape;
    } rows[] = {
        {"a web link alone", {QUrl("https://example.org/x")}, QString(), false, "A"},
        {"a web link with its text", {QUrl("https://example.org/x")}, "example", true, "A(example)"},
        {"files and a web link with text", {QUrl::fromLocalFile("/tmp/n.txt"), QUrl("https://example.org/x")}, "both",
         true, "A(both)"},
        {"a mail link and empty text", {QUrl("mailto:a@example.org")}, "", false, "A"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Doc d("A");
        Drag drag;
        drag.fromThisProgram = false;
        drag.data.setUrls(row.urls);
        if (!row.text.isNull())
            drag.data.setText(row.text);
        // accepted starts opposite to the expected answer, so the check fails if the drop never
        // sets it.
        bool accepted = !row.accepted;
        d.edit([&] { accepted = d.ds.acceptDropItemChildIndex(nullptr, &drag, d["A"], -1); });
        EXPECT_EQ(accepted, row.accepted);
        EXPECT_EQ(d.shape(), row.shape);
        // Only an accepted drop leaves an undo step; a refused one leaves none and makes no
        // delegate call.
        EXPECT_EQ(d.undo.canUndo(), row.accepted);
        if (!row.accepted)
            EXPECT_TRUE(d.delegate.calls.empty());
    }
}

TEST(DataSourceTreeView, StaleDraggingItemsNeverMove)
{
    // A drag of this document ended without telling it; then text comes from elsewhere.
    Doc d("A B C");
    Drag own;
    // This drag is never ended, so A stays remembered as a dragging item during the drops below.
    startDrag(d, own, d.items({"A"}));
    Drag foreign;
    foreign.fromThisProgram = false;
    foreign.data.setText(QStringLiteral("x"));
    // The foreign text is inserted as a new item at index 3, after C, and A does not move.
    d.edit([&] { EXPECT_TRUE(d.ds.acceptDropItemChildIndex(nullptr, &foreign, d.ds.rootItem(), 3)); });
    EXPECT_EQ(d.shape(), "A B C x");

    // The same from another document's view.
    QNDataSource other;
    Drag fromOther;
    fromOther.source = &other;
    fromOther.data.setText(QStringLiteral("y"));
    // A drag whose source is another data source carries only text, so y becomes a new child of B.
    d.edit([&] { EXPECT_TRUE(d.ds.acceptDropItemChildIndex(nullptr, &fromOther, d["B"], -1)); });
    EXPECT_EQ(d.shape(), "A B(y) C x");
}

TEST(DataSourceTreeView, NoAcceptableType)
{
    Doc d("A");
    Drag drag;
    drag.fromThisProgram = false;
    drag.data.setData("application/x-other", "zz");
    // A drag offering only an unknown type is refused.
    EXPECT_FALSE(d.ds.acceptDropItemChildIndex(nullptr, &drag, d["A"], -1));
    // RTF is not taken in a plain document.
    drag.data.setData("text/rtf", "{\\rtf1 x}");
    EXPECT_FALSE(d.ds.acceptDropItemChildIndex(nullptr, &drag, d["A"], -1));
    // Neither refused drop changes the tree.
    EXPECT_EQ(d.shape(), "A");
}

TEST(DataSourceTreeView, RTFDropInARichDocument)
{
    Doc d("A");
    d.ds.setIsDocumentRichText(true);
    Drag drag;
    drag.fromThisProgram = false;
    // Each RTF paragraph becomes an item, and the RTF is read instead of the plain text offered
    // beside it.
    drag.data.setData("text/rtf", "{\\rtf1\\ansi {\\b bold}\\par plain\\par}");
    drag.data.setText("ignored");
    d.edit([&] { EXPECT_TRUE(d.ds.acceptDropItemChildIndex(nullptr, &drag, d["A"], -1)); });
    EXPECT_EQ(d.shape(), "A(bold plain)");
}

// Copies of archived items: everything below needs the item archive.

TEST(DataSourceTreeView, OptionDragCopiesAndLeavesTheOriginals)
{
    Doc d("A(B) C");
    d["B"]->setDataForKey(QStringLiteral("note"), QStringLiteral("note"));
    Drag drag;
    startDrag(d, drag, d.items({"A"}));
    drag.flags = platform::AlternateKeyMask;
    // With the Option key held, a drag of this document's own items validates as a copy.
    EXPECT_EQ(d.ds.validateDropProposedItemProposedChildIndex(nullptr, &drag, d["C"], -1), Copy);
    d.edit([&] { EXPECT_TRUE(d.ds.acceptDropItemChildIndex(nullptr, &drag, d["C"], -1)); });
    // A copy of A with its child B goes under C and the originals stay where they were; the copy
    // carries B's note.
    EXPECT_EQ(d.shape(), "A(B) C(A(B))");
    const QNNodeRef copy = d["C"]->childAtIndex(0);
    EXPECT_NE(copy, d["A"]);
    EXPECT_EQ(copy->childAtIndex(0)->dataForKey("note"), QVariant(QStringLiteral("note")));
    d.undo.undo();
    EXPECT_EQ(d.shape(), "A(B) C");
}

TEST(DataSourceTreeView, CopyAndPasteRoundTrip)
{
    Doc d("A(B) C");
    d["A"]->setDataForKey(QStringLiteral("n"), QStringLiteral("note"));
    d["A"]->setDataForKey(5, QStringLiteral("label"));
    d["A"]->setDataForKey(false, QStringLiteral("showNote"));
    d["B"]->setDataForKey(true, QStringLiteral("checkStatus"));
    d["A"]->setIsExpanded(true);
    QMimeData board;
    // Writing without a view is a copy: it uses the copy format, not the drag type, and remembers
    // no dragging items.
    ASSERT_TRUE(d.ds.writeItemsToPasteboard(d.items({"A", "B", "C"}), &board));
    EXPECT_TRUE(board.hasFormat("WLItemPboardType"));
    EXPECT_FALSE(board.hasFormat("MavysDragType"));
    EXPECT_FALSE(d.ds.draggingItems().has_value());
    EXPECT_TRUE(board.text().startsWith("A\n") && board.text().endsWith("\tB\nC")) << board.text().toStdString();

    // Reading back gives two top-level items without parents, A holding B and then C; B is not
    // listed apart because it lies inside A.
    const auto items = d.ds.itemsFromPasteboard(&board);
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 2u);
    const QNNodeRef a = items->at(0);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(items->at(1)->parent(), nullptr);
    // Pasted items are new objects with equal data, the stored expansion flag and a correct parent
    // link for the child.
    EXPECT_NE(a, d["A"]);
    EXPECT_EQ(a->data(), d["A"]->data());
    EXPECT_TRUE(a->storedIsExpanded());
    ASSERT_EQ(a->countChildren(), 1u);
    EXPECT_EQ(a->childAtIndex(0)->data(), d["B"]->data());
    EXPECT_EQ(a->childAtIndex(0)->parent(), a);

    // Pasted into a rich document, the titles become attributed.
    Doc rich("R");
    rich.ds.setIsDocumentRichText(true);
    // Pasting into a rich document turns the pasted title and note into attributed strings.
    const auto richItems = rich.ds.itemsFromPasteboard(&board);
    ASSERT_TRUE(richItems.has_value());
    EXPECT_TRUE(QNNode::isAttributedStringValue(richItems->at(0)->dataForKey("title")));
    EXPECT_TRUE(QNNode::isAttributedStringValue(richItems->at(0)->dataForKey("note")));
}

// A value of a class this version does not know (written by a newer one) is kept
// as it was read; it travels through copy and paste and drags like any other value.
TEST(DataSourceTreeView, ValuesKeptOpaqueSurviveCopyAndPaste)
{
    // A value recorded under a class name this program does not register, with its class chain and
    // a raw value "size" of 3.
    auto future = std::make_shared<platform::ArchivedObject>(QStringLiteral("QNFutureThing"),
                                                             QStringList{"QNFutureThing", "NSObject"});
    future->appendRawValue(QStringLiteral("size"), 3);
    Doc d("A B");
    d["A"]->setDataForKey(platform::codingVariant(future), QStringLiteral("future"));

    QMimeData board;
    ASSERT_TRUE(d.ds.writeItemsToPasteboard(d.items({"A"}), &board));
    const auto items = d.ds.itemsFromPasteboard(&board);
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 1u);
    // After copy and paste the value is still an ArchivedObject with the same class name and
    // value.
    const auto pasted = platform::codingCast<platform::ArchivedObject>(items->at(0)->dataForKey("future"));
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->className(), "QNFutureThing");
    EXPECT_EQ(pasted->value(QStringLiteral("size")), 3);

    Drag drag;
    drag.fromThisProgram = false;
    // Putting the copy archive under the drag type lets a drop from another program insert it as
    // items, here a copy of A under B.
    drag.data.setData("MavysDragType", board.data("WLItemPboardType"));
    d.edit([&] { EXPECT_TRUE(d.ds.acceptDropItemChildIndex(nullptr, &drag, d["B"], -1)); });
    EXPECT_EQ(d.shape(), "A B(A)");

    // Only classes nobody registered pass so: a value recorded under the name of a
    // class the list leaves out (an outline) is refused as before.
    auto carrier = std::make_shared<platform::ArchivedObject>(QStringLiteral("QNTree"),
                                                              QStringList{"QNTree", "NSObject"});
    Doc e("X");
    e["X"]->setDataForKey(platform::codingVariant(carrier), QStringLiteral("future"));
    QMimeData hostile;
    ASSERT_TRUE(e.ds.writeItemsToPasteboard(e.items({"X"}), &hostile));
    EXPECT_FALSE(d.ds.itemsFromPasteboard(&hostile).has_value());
}

TEST(DataSourceTreeView, ArchivesFromOutsideAreRefusedWithoutHarm)
{
    Doc d("A B");
    QByteArray truncated;
    {
        Doc other("x");
        QMimeData board;
        // A real item archive from another document, cut in half, serves as the truncated case.
        other.ds.writeItemsToPasteboard(other.items({"x"}), &board);
        truncated = board.data("WLItemPboardType");
        truncated.chop(truncated.size() / 2);
    }
    // Bytes that are not an archive, the truncated archive, empty data, and well-formed archives
    // whose roots are a string, a list or a map rather than items.
    const QByteArray archives[] = {
        "bplist00garbage",
        truncated,
        QByteArray(),
        platform::KeyedArchiver::archivedDataWithRootObject(QStringLiteral("x")),
        platform::KeyedArchiver::archivedDataWithRootObject(QVariantList{QStringLiteral("x"), 2}),
        platform::KeyedArchiver::archivedDataWithRootObject(QVariantMap{{QStringLiteral("title"), 1}}),
    };
    for (const QByteArray &data : archives) {
        QMimeData board;
        board.setData("WLItemPboardType", data);
        // Each of them is refused as a paste.
        EXPECT_FALSE(d.ds.itemsFromPasteboard(&board).has_value());

        Drag drag;
        drag.fromThisProgram = false;
        drag.data.setData("MavysDragType", data);
        drag.data.setText("fallback is not used");
        // As drag data it is refused too, and the plain text offered beside it is not used
        // instead; the tree stays unchanged.
        EXPECT_FALSE(d.ds.acceptDropItemChildIndex(nullptr, &drag, d["A"], -1));
        EXPECT_EQ(d.shape(), "A B");
    }
}

} // namespace
