/*
 * Drives in-place title editing of a QNTableView through a real window and field editor, and
 * records what reaches the data source and the delegate. The fixture builds a flat outline of 30
 * items titled t0 to t29. It swaps in a data source that logs every store and a delegate that logs
 * each callback it answers and keeps the last notification's object and user info. Each test
 * starts an edit with editColumnIndexWithEventSelect, types into the editor with QTest, and ends
 * the edit by a key, by endEditing, by a selection or by a click. It then checks the stores, the
 * log, the edited column and index, and the first responder.
 */
#include "TableViewSupport.h"

#include "platform/text/AttributedString.h"
#include "platform/ui/Event.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/Window.h"

#include <QTest>

using namespace tabletest;
using platform::AttributedString;
using platform::IndexSet;
using platform::Notification;
using platform::ui::Event;
using platform::ui::FieldEditor;
using platform::ui::Window;
using platform::EventType;

namespace {

// Stores titles into the items and counts the stores.
class StoringDataSource : public NodeDataSource {
public:
    using NodeDataSource::NodeDataSource;
    // Returned by treeViewIsRichText; the commit test flips it to check that a rich view stores an
    // AttributedString and a plain one a QString.
    bool rich = false;
    // Every commit in order, as item and value. The fixture never clears it, so counts within one
    // test add up across that test's edits.
    std::vector<std::pair<QNNodeRef, QVariant>> stores;
    bool treeViewIsRichText(QNTreeView *) override { return rich; }
    // Writes the value into the item's title key as well as recording it, so a later reload shows
    // the committed title.
    void setObjectValueByItem(QNTreeView *, const QVariant &value, const QNNodeRef &item) override
    {
        stores.emplace_back(item, value);
        item->setDataForKey(value, QStringLiteral("title"));
    }
};

// Logs each callback as a short line in call order. respondsTo reports only the messages in
// answered, so erasing one makes the table view treat that optional callback as absent.
class EditingDelegate : public QNTableViewDelegate {
public:
    QStringList log;
    // All four text callbacks start answered.
    std::set<Optional> answered{Optional::ControlTextDidBeginEditing, Optional::ControlTextDidChange,
                                Optional::ControlTextDidEndEditing, Optional::ControlTextShouldEndEditing};
    // What controlTextShouldEndEditing returns; false holds the edit open on Return.
    bool shouldEnd = true;
    // The event passed to didEdit, compared by address with the caller's event.
    const Event *editEvent = nullptr;
    bool editSelect = false;
    QVariantMap lastUserInfo;
    // The notification's object, compared with the view's address to check that the view posts the
    // text notifications.
    const void *lastObject = nullptr;

    bool respondsTo(Optional message) const override { return answered.count(message); }
    void willDisplayCellForTableColumnIndex(QNTableView *, platform::Cell *cell, QNTableColumnBase *column,
                                            std::int64_t index) override
    {
        // Logged as column identifier, row index and the cell's string, for example willDisplay
        // 0,10 t10 before row 10 is edited.
        log << QStringLiteral("willDisplay %1,%2 %3").arg(column->identifier().toLongLong()).arg(index).arg(cell->stringValue());
    }
    void didEditColumnIndexWithEventSelect(QNTableView *, std::int64_t column, std::int64_t index, const Event *event,
                                           bool select) override
    {
        log << QStringLiteral("didEdit %1,%2").arg(column).arg(index);
        editEvent = event;
        editSelect = select;
    }
    bool controlTextShouldEndEditing(QNTableView *, FieldEditor *) override
    {
        log << QStringLiteral("shouldEnd");
        return shouldEnd;
    }
    void controlTextDidBeginEditing(const Notification &) override { log << QStringLiteral("didBegin"); }
    void controlTextDidChange(const Notification &n) override
    {
        log << QStringLiteral("didChange");
        lastUserInfo = n.userInfo;
        lastObject = n.object;
    }
    void controlTextDidEndEditing(const Notification &n) override
    {
        log << QStringLiteral("didEnd");
        lastUserInfo = n.userInfo;
        lastObject = n.object;
    }
};

// A table view in a window, cell i of column 0 at y = 5 + 22 i, 100 pt wide.
class TableEditing : public ::testing::Test {
protected:
    TableEditing()
    {
        // The downcast in data() relies on this data source being a StoringDataSource.
        outline.dataSource = std::make_unique<StoringDataSource>(outline.root);
        for (int i = 0; i < 30; ++i)
            outline.add(outline.root, QStringLiteral("t%1").arg(i));
        fixture = std::make_unique<Fixture>(outline);
        top.resize(300, 400);
        view().setParent(&top);
        view().setGeometry(0, 0, 300, 400);
        // The attached window supplies the field editor that editor() fetches; a view without a
        // window gets none, as NothingStartsWithoutACell checks.
        window = Window::attach(&top);
        top.show();
        host.content = QSizeF(300, 400);
        view().setScrollHost(&host);
        view().setDelegate(&delegate);
        view().reloadData();
    }
    ~TableEditing() override
    {
        // Qt deletes a widget's children with it, and members are destroyed in reverse order, so
        // top goes before fixture; detaching first keeps top from deleting the view that the
        // fixture holds.
        view().setParent(nullptr);
    }
    QNTableView &view() { return *fixture->view; }
    StoringDataSource &data() { return static_cast<StoringDataSource &>(*outline.dataSource); }
    // Looked up on each call rather than stored, so it reflects the window's current field editor.
    FieldEditor *editor() { return window->fieldEditorForObject(false, nullptr); }
    QNNodeRef item(int i) { return outline.root->childAtIndex(std::uint64_t(i)); }
    // Edits column 0 with no event and select true, the path most tests use.
    void edit(std::int64_t index) { view().editColumnIndexWithEventSelect(0, index, nullptr, true); }

    Outline outline;
    std::unique_ptr<Fixture> fixture;
    QWidget top;
    Window *window = nullptr;
    FakeScrollHost host;
    EditingDelegate delegate;
};

TEST_F(TableEditing, EditorSitsOverTheCellLessTheScrollOffset)
{
    // Scrolled down 100 points before the edit starts.
    host.origin = QPointF(0, 100);
    const Event event = Event::keyEvent(EventType::KeyDown, QStringLiteral("\r"));
    view().editColumnIndexWithEventSelect(0, 10, &event, false);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->parentWidget(), &view());
    // Row 10's cell top is 5 + 22 × 10 = 225. With the origin at y 100 the editor sits at 125, 100
    // wide and 17 tall like the cell.
    EXPECT_EQ(editor()->geometry(), QRect(0, 225 - 100, 100, 17));
    EXPECT_EQ(editor()->string(), QStringLiteral("t10"));
    // The cell is prepared for display, with its title, before the delegate hears of the edit.
    EXPECT_EQ(delegate.log, (QStringList{QStringLiteral("willDisplay 0,10 t10"), QStringLiteral("didEdit 0,10")}));
    EXPECT_EQ(delegate.editEvent, &event);
    EXPECT_FALSE(delegate.editSelect);
    EXPECT_EQ(view().editedColumn(), 0);
    EXPECT_EQ(view().editedIndex(), 10);
    EXPECT_NE(view().cellForEditing(), nullptr);
    EXPECT_EQ(window->firstResponder(), editor());

    // It follows a scroll.
    host.origin = QPointF(0, 150);
    // After the origin moves to 150, visibleRectDidChange moves the editor to 225 − 150 = 75.
    view().visibleRectDidChange();
    EXPECT_EQ(editor()->geometry(), QRect(0, 75, 100, 17));

    // The edited cell is as tall as the editor.
    editor()->setFrameInHost(QRectF(0, 225, 100, 40));
    // Growing the editor's frame to 40 tall makes row 10 measure 40 in column 0.
    EXPECT_EQ(view().calcLengthAtIndexColumn(10, 0), 40);
}

TEST_F(TableEditing, NothingStartsWithoutACell)
{
    // Column −1, row −1, row 30 (past t29) and column 7 each name no cell, so no callback fires
    // and no edit begins.
    for (auto [column, index] : {std::pair{-1, 0}, {0, -1}, {0, 30}, {7, 0}})
        view().editColumnIndexWithEventSelect(column, index, nullptr, true);
    EXPECT_TRUE(delegate.log.isEmpty());
    EXPECT_EQ(view().editedColumn(), -1);

    // Without a window there is no field editor.
    QNTableView alone;
    // Shares the fixture's adapter but is never placed in a window.
    alone.setAdapterAlgo(fixture->adapter);
    alone.setDelegate(&delegate);
    alone.editColumnIndexWithEventSelect(0, 0, nullptr, true);
    EXPECT_TRUE(delegate.log.isEmpty());
}

TEST_F(TableEditing, CommitStoresTheTypedTitleAndRemeasuresOnlyThatItem)
{
    // Runs the same edit twice, first with a plain data source and then with a rich one.
    for (bool rich : {false, true}) {
        SCOPED_TRACE(rich ? "rich" : "plain");
        data().rich = rich;
        data().stores.clear();
        delegate.log.clear();
        edit(3);
        // Zeroed after the edit begins, so the count checked below covers only the commit.
        fixture->script.measures = 0;
        // Three typed characters post three didChange notifications; their object is the view and
        // their user info holds the editor under FieldEditorKey.
        QTest::keyClicks(editor(), QStringLiteral("new"));
        EXPECT_EQ(delegate.lastObject, &view());
        EXPECT_EQ(delegate.lastUserInfo.value(platform::ui::FieldEditorKey).value<QObject *>(), editor());
        QTest::keyClick(editor(), Qt::Key_Return);

        ASSERT_EQ(data().stores.size(), 1u);
        EXPECT_EQ(data().stores[0].first, item(3));
        const QVariant stored = data().stores[0].second;
        if (rich) {
            ASSERT_EQ(stored.metaType(), QMetaType::fromType<AttributedString>());
            EXPECT_EQ(stored.value<AttributedString>().string(), QStringLiteral("new"));
        } else {
            ASSERT_EQ(stored.metaType(), QMetaType::fromType<QString>());
            EXPECT_EQ(stored.toString(), QStringLiteral("new"));
        }
        // Only entries starting with did are compared, because willDisplay and shouldEnd lines
        // also land in the log.
        EXPECT_EQ(delegate.log.filter(QRegularExpression(QStringLiteral("^did"))),
                  (QStringList{QStringLiteral("didEdit 0,3"), QStringLiteral("didBegin"), QStringLiteral("didChange"),
                               QStringLiteral("didChange"), QStringLiteral("didChange"), QStringLiteral("didEnd")}));
        EXPECT_EQ(delegate.lastObject, &view());
        EXPECT_EQ(view().editedColumn(), -1);
        EXPECT_EQ(view().editedIndex(), -1);
        EXPECT_EQ(view().cellForEditing(), nullptr);
        EXPECT_FALSE(editor()->isVisible());
        // The commit hides the editor, clears the edited column and index, and hands first
        // responder back to the view.
        EXPECT_EQ(window->firstResponder(), &view());
        EXPECT_EQ(fixture->script.measures, 1);
        // Restores t3 so the second round edits the same starting title.
        item(3)->setDataForKey(QStringLiteral("t3"), QStringLiteral("title"));
    }
}

// Leaving a title as it was stores nothing, whatever it holds.
TEST_F(TableEditing, UntouchedTitlesStoreNothing)
{
    // 209,715 copies of a five-character word make a title of about a million characters; the
    // others mix no-break, line and paragraph separators and CR and CRLF endings. Each must come
    // back from the editor unchanged, so nothing is stored.
    const QString titles[] = {
        QStringLiteral("word ").repeated((1 << 20) / 5),
        QStringLiteral("a\u00A0b\u2028c"),
        QStringLiteral("a\rb\r\nc\u2029d"),
    };
    for (const QString &title : titles) {
        item(2)->setDataForKey(title, QStringLiteral("title"));
        // Reloaded so the cell shows the new title before the edit.
        view().reloadData();
        edit(2);
        QTest::keyClick(editor(), Qt::Key_Return);
        EXPECT_TRUE(data().stores.empty());
        EXPECT_EQ(item(2)->dataForKey(QStringLiteral("title")).toString(), title);
    }
    // Typed and typed back: the same text, nothing stored.
    item(2)->setDataForKey(QStringLiteral("ab"), QStringLiteral("title"));
    edit(2);
    // End, typing c and then Backspace leave ab again, so the commit compares equal and stores
    // nothing.
    QTest::keyClick(editor(), Qt::Key_End);
    QTest::keyClick(editor(), Qt::Key_C);
    QTest::keyClick(editor(), Qt::Key_Backspace);
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_TRUE(data().stores.empty());
}

// A reload while editing may put another item into the edited cell: the typed
// title goes into the edited item, or nowhere when it left the outline.
TEST_F(TableEditing, CommitAfterAReloadStoresIntoTheEditedItem)
{
    const QNNodeRef edited = item(5);
    edit(5);
    QTest::keyClicks(editor(), QStringLiteral("typed"));
    const QNNodeRef inserted = QNNode::create();
    inserted->setDataForKey(QStringLiteral("other"), QStringLiteral("title"));
    // Inserting at 0 moves the edited item from row 5 to row 6 before the reload.
    outline.root->insertChildAtIndex(inserted, 0);
    view().reloadData();
    QTest::keyClick(editor(), Qt::Key_Return);
    ASSERT_EQ(data().stores.size(), 1u);
    EXPECT_EQ(data().stores[0].first, edited);
    // The item now at row 5 keeps its own title.
    EXPECT_EQ(inserted->dataForKey(QStringLiteral("title")).toString(), QStringLiteral("other"));

    // Gone from the outline: nothing stored, nothing reloaded, no failure.
    edit(7);
    const QNNodeRef leaving = item(7);
    QTest::keyClicks(editor(), QStringLiteral("lost"));
    // Item 7 leaves the outline while its edit is open.
    outline.root->removeChild(leaving);
    view().reloadData();
    fixture->script.measures = 0;
    QTest::keyClick(editor(), Qt::Key_Return);
    // Still one store, the one from the first half of this test; the removed item receives none,
    // and no measure runs.
    EXPECT_EQ(data().stores.size(), 1u);
    EXPECT_EQ(fixture->script.measures, 0);
    EXPECT_EQ(view().editedIndex(), -1);
}

TEST_F(TableEditing, OneCommitPerEditAndEndingPaths)
{
    // Focus taken away alone does not end editing; a new first responder does, once.
    edit(1);
    QTest::keyClicks(editor(), QStringLiteral("x"));
    // Losing focus alone leaves row 1 in edit.
    editor()->clearFocus();
    EXPECT_EQ(view().editedIndex(), 1);
    // Commits x once, posts didEnd once and returns first responder to the view; the second call
    // finds no edit and posts nothing.
    view().endEditing();
    EXPECT_EQ(delegate.log.count(QStringLiteral("didEnd")), 1);
    EXPECT_EQ(data().stores.size(), 1u);
    EXPECT_EQ(window->firstResponder(), &view());
    view().endEditing();
    EXPECT_EQ(delegate.log.count(QStringLiteral("didEnd")), 1);

    // A delegate refusing the end holds the editor until a forced end.
    delegate.shouldEnd = false;
    edit(2);
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_EQ(view().editedIndex(), 2);
    view().endEditing();
    EXPECT_EQ(view().editedIndex(), -1);
    EXPECT_EQ(window->firstResponder(), &view());

    // A delegate that does not answer never blocks.
    delegate.answered.erase(QNTableViewDelegate::Optional::ControlTextShouldEndEditing);
    edit(3);
    QTest::keyClick(editor(), Qt::Key_Tab);
    EXPECT_EQ(view().editedIndex(), -1);

    // Selecting ends editing.
    edit(4);
    // Selecting column 0 ends the open edit on row 4.
    view().selectColumnIndexesByExtendingSelection(IndexSet(0), false);
    EXPECT_EQ(view().editedIndex(), -1);
}

TEST_F(TableEditing, ClickWhileEditingCommitsFirst)
{
    edit(1);
    QTest::keyClicks(editor(), QStringLiteral("changed"));
    // Mouse-up at y 5 + 22 × 6 + 5 = 142, inside row 6 (137 to 154); the scope makes it the
    // current event while mouseUp runs.
    const Event up = Event::mouseEvent(EventType::LeftMouseUp, QPointF(10, 5 + 22 * 6 + 5), 0, 1);
    {
        platform::ui::CurrentEventScope scope(up);
        view().mouseUp(up);
    }
    // The typed title reaches item 1 before the click selects row 6.
    ASSERT_EQ(data().stores.size(), 1u);
    EXPECT_EQ(data().stores[0].second.toString(), QStringLiteral("changed"));
    EXPECT_EQ(view().selectedRowsStorage(), IndexSet(6));
}

} // namespace
