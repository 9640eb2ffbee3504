#include "TreeViewSupport.h"

#include "platform/ui/FieldEditor.h"

#include <QMenu>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace treetest;
using platform::EventType;
using platform::IndexSet;
using platform::ui::Event;
namespace Modifier = platform::Modifier;

namespace {

std::string indexes(QNTreeView &view)
{
    std::string s;
    view.selectedCellIndexes().enumerateIndexes([&](std::int64_t i) {
        s += (s.empty() ? "" : " ") + std::to_string(i);
        return true;
    });
    return s;
}

QString listOf(int n)
{
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << QStringLiteral("i%1").arg(i);
    return names.join(u',');
}

void select(QNTreeView &view, std::int64_t column, std::int64_t index)
{
    view.selectColumnIndexesByExtendingSelection(IndexSet(column), false);
    view.selectCellIndexesByExtendingSelection(IndexSet(index), false);
}

class NextResponder : public platform::ui::Responder {
public:
    int keys = 0;
    void keyDown(const Event &) override { ++keys; }
};

} // namespace

// The one constructor gives the loaded state: no cell under a mouse-down,
// none kept for a resize, no moving end.
TEST(TreeViewState, ANewViewStartsWithNothingChosen)
{
    QNTreeView view;
    EXPECT_EQ(view.selectedColumn(), -1);
    EXPECT_TRUE(view.selectedColumnIndexes().isEmpty());
    EXPECT_EQ(view.lastSelectedRow(), -1);
    EXPECT_EQ(view.mouseDownColumn(), -1);
    EXPECT_EQ(view.mouseDownRow(), -1);
    EXPECT_EQ(view.rowToVisibleAfterResize(), -1);
    EXPECT_EQ(view.columnToVisibleAfterResize(), -1);
    EXPECT_EQ(view.positionToVisibleAfterResize(), 0);
    EXPECT_FALSE(view.isNeedsVisibleRectToRestore());
    EXPECT_FALSE(view.isInTextDidEndEditing());
}

// Shift+Up and Shift+Down grow the selection from the moving end, shrink it
// when they turn back, and stop at the ends of the column.
TEST(TreeViewKeys, ShiftArrowsGrowShrinkAndStopAtTheEnds)
{
    struct Case {
        std::int64_t start;
        std::vector<int> keys; // -1 up, +1 down
        std::string after;
    };
    const Case cases[] = {
        {2, {1, 1}, "2 3 4"},
        {2, {1, 1, -1}, "2 3"},
        {2, {1, -1}, "2"},
        {2, {-1, -1}, "0 1 2"},
        {2, {-1, 1, 1}, "2 3"},
        {4, {1}, "4 5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.start << " keys " << c.keys.size());
        Doc doc(listOf(6));
        ViewFixture f(doc, Kind::List);
        Windowed w(f);
        select(*f.view, 0, c.start);
        for (const int key : c.keys) {
            const QChar arrow(key < 0 ? platform::Key::UpArrow : platform::Key::DownArrow);
            w.window->sendEvent(Event::keyEvent(EventType::KeyDown, QString(arrow), Modifier::Shift));
        }
        EXPECT_EQ(indexes(*f.view), c.after);
    }

    // At the last row: nothing changes, the moving end rests on it and the
    // key is not taken.
    Doc doc(listOf(6));
    ViewFixture f(doc, Kind::List);
    Windowed w(f);
    select(*f.view, 0, 4);
    EXPECT_TRUE(f.view->selectRowsWithShiftArrowKeyWithDirection(1));
    EXPECT_FALSE(f.view->selectRowsWithShiftArrowKeyWithDirection(1));
    EXPECT_EQ(indexes(*f.view), "4 5");
    EXPECT_EQ(f.view->lastSelectedRow(), 5);
    // At the top likewise.
    select(*f.view, 0, 0);
    EXPECT_FALSE(f.view->selectRowsWithShiftArrowKeyWithDirection(-1));
    EXPECT_EQ(indexes(*f.view), "0");
    EXPECT_EQ(f.view->lastSelectedRow(), 0);
    // A plain selection forgets the moving end.
    select(*f.view, 0, 3);
    EXPECT_EQ(f.view->lastSelectedRow(), -1);
}

// Tab and Backtab go to the next responder; an empty outline takes clicks
// and keys without a change or a failure.
TEST(TreeViewKeys, TabGoesOnAndAnEmptyOutlineDoesNothing)
{
    Doc doc(listOf(3));
    ViewFixture f(doc, Kind::List);
    Windowed w(f);
    NextResponder next;
    f.view->setNextResponder(&next);
    select(*f.view, 0, 1);
    w.window->sendEvent(Event::keyEvent(EventType::KeyDown, QString(QChar(platform::Key::Tab))));
    w.window->sendEvent(Event::keyEvent(EventType::KeyDown, QString(QChar(platform::Key::Backtab)), Modifier::Shift));
    EXPECT_EQ(next.keys, 2);
    EXPECT_EQ(indexes(*f.view), "1");

    Doc empty;
    ViewFixture e(empty);
    Windowed we(e);
    EXPECT_EQ(e.view->numberOfColumns(), 1); // the filler
    EXPECT_NO_THROW(we.click(QPointF(20, 10)));
    EXPECT_NO_THROW(we.click(QPointF(20, 10), Modifier::Shift, 2));
    EXPECT_NO_THROW(we.window->sendEvent(
        Event::keyEvent(EventType::KeyDown, QString(QChar(platform::Key::DownArrow)), Modifier::Shift)));
    EXPECT_EQ(e.view->selectedCellIndexes().count(), 0);
}

// The delegate's menu, else the view's own.
TEST(TreeViewKeys, TheContextMenuIsTheDelegatesOrTheViewsOwn)
{
    Doc doc(listOf(2));
    ViewFixture f(doc, Kind::List);
    QMenu own, delegates;
    f.view->setMenu(&own);
    const Event event = Event::mouseEvent(EventType::RightMouseDown, QPointF(10, 10));
    EXPECT_EQ(f.view->menuForEvent(event), &own);
    f.controller.menu = &delegates;
    EXPECT_EQ(f.view->menuForEvent(event), &delegates);
}

// A click on the title of the only selected cell puts the caret at the
// character under the mouse-down point.
TEST(TreeViewEditing, TheCaretGoesWhereTheMouseWentDown)
{
    Doc doc(QStringLiteral("abcdefghijklmnop"));
    ViewFixture f(doc, Kind::List, 400);
    Windowed w(f);
    select(*f.view, 0, 0);
    QNTreeCell probe;
    f.controller.policy.setupDataCell(&probe);
    probe.setAssociatedView(f.view.get());
    f.controller.policy.prepareCellForMeasuring(&probe, 0, 0);
    const QRectF title = probe.titleRectForBounds(f.view->frameOfCellAtColumnIndex(0, 0));
    std::vector<int> positions;
    for (const double x : {title.left() + 1, title.left() + 40, title.right() - 2}) {
        w.click(QPointF(x, title.center().y()));
        auto *editor = f.view->currentEditor();
        ASSERT_NE(editor, nullptr);
        const QPoint at = editor->viewport()->mapFrom(f.view.get(), QPointF(x, title.center().y()).toPoint());
        EXPECT_EQ(editor->textCursor().position(), editor->cursorForPosition(at).position());
        EXPECT_FALSE(editor->textCursor().hasSelection());
        positions.push_back(editor->textCursor().position());
        f.view->endEditing();
        select(*f.view, 0, 0);
    }
    EXPECT_EQ(positions[0], 0);
    EXPECT_GT(positions[1], 0);
    EXPECT_LT(positions[1], 16);
    EXPECT_EQ(positions[2], 16);
}

// While a title is edited its cell is as tall as the editor plus the note
// block, at least a row; a note edited in the editor replaces the note's
// own height.
TEST(TreeViewEditing, EditedCellsTakeTheirEditorsHeight)
{
    Doc doc(QStringLiteral("Plain,Noted"));
    doc["Noted"]->setDataForKey(QStringLiteral("a note that is shown"), QStringLiteral("note"));
    doc["Noted"]->setDataForKey(true, QStringLiteral("showNote"));
    ViewFixture f(doc, Kind::List, 300);
    Windowed w(f);
    const double rowHeight = f.view->cellHeight();

    f.view->editColumnIndexWithEventSelect(0, 0, nullptr, false);
    ASSERT_NE(f.view->currentEditor(), nullptr);
    const double base = f.view->QNTableView::calcLengthAtIndexColumn(0, 0);
    EXPECT_EQ(f.view->cellAdditionalSizeAtColumnRow(0, 0).height(), 0);
    EXPECT_EQ(f.view->calcLengthAtIndexColumn(0, 0), std::max(base + 2, rowHeight));

    const double noteBlock = f.view->cellAdditionalSizeAtColumnRow(0, 1).height();
    EXPECT_GT(noteBlock, 5);
    const double plain = f.view->QNTableView::calcLengthAtIndexColumn(1, 0);
    EXPECT_EQ(f.view->calcLengthAtIndexColumn(1, 0), plain); // not edited
    f.controller.noteEditedItem = doc["Noted"];
    const double editorHeight = f.view->currentEditor()->frameInHost().height();
    EXPECT_DOUBLE_EQ(f.view->calcLengthAtIndexColumn(1, 0), plain - noteBlock + editorHeight + 1);
}

// Across a live resize the selected cell keeps its fraction of the visible
// height; without one the row after the top one keeps its points; a
// selection changed meanwhile does not turn one into the other; an empty
// visible area keeps nothing.
TEST(TreeViewResize, TheChosenCellStaysInPlace)
{
    for (const int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        Doc doc;
        for (int i = 0; i < 60; ++i)
            doc.add(doc.root(), QStringLiteral("item%1 with a title long enough to wrap when narrow").arg(i));
        ViewFixture f(doc, Kind::List, 600);
        Windowed w(f);
        w.host.origin = QPointF(0, f.view->frameOfCellAtColumnIndex(0, 20).y() - 100);
        if (mode != 1)
            select(*f.view, 0, 24);
        if (mode == 3)
            w.host.content = QSizeF(600, 0);
        const QRectF before = f.view->visibleRect();
        const std::int64_t row = mode == 1 ? f.view->indexAtPoint(before.topLeft()) + 1 : 24;
        const double offset = f.view->frameOfCellAtColumnIndex(0, row).y() - before.y();
        f.view->viewWillStartLiveResize();
        if (mode == 3) {
            // No fraction of an empty height: the position, if any, is in points.
            EXPECT_TRUE(std::isfinite(f.view->positionToVisibleAfterResize()));
            f.view->viewDidEndLiveResize();
            EXPECT_TRUE(std::isfinite(w.host.origin.y()));
            continue;
        }
        EXPECT_EQ(f.view->rowToVisibleAfterResize(), row);
        if (mode == 2)
            select(*f.view, 0, 3); // a selection change while resizing
        w.host.content = QSizeF(300, 250);
        f.view->viewDidEndLiveResize();
        const QRectF after = f.view->visibleRect();
        const double top = f.view->frameOfCellAtColumnIndex(0, row).y() - after.y();
        if (mode == 1)
            EXPECT_NEAR(top, offset, 1);
        else
            EXPECT_NEAR(top / after.height(), offset / before.height(), 0.01);
        EXPECT_EQ(f.view->rowToVisibleAfterResize(), -1);
        EXPECT_EQ(f.view->positionToVisibleAfterResize(), 0);
    }
}

// A stored rectangle is applied once; one that is not finite is ignored and
// a huge one brought inside the content.
TEST(TreeViewResize, StoredVisibleRectanglesAreCheckedBeforeUse)
{
    Doc doc(listOf(80));
    ViewFixture f(doc, Kind::List);
    Windowed w(f);
    const double inf = std::numeric_limits<double>::infinity();
    f.view->setVisibleRectToRestore(QRectF(0, std::nan(""), 600, 400));
    f.view->restoreVisibleRect();
    EXPECT_EQ(w.host.origin, QPointF(0, 0));
    EXPECT_FALSE(f.view->isNeedsVisibleRectToRestore());
    f.view->setVisibleRectToRestore(QRectF(0, inf, 600, 400));
    f.view->restoreVisibleRect();
    EXPECT_EQ(w.host.origin, QPointF(0, 0));

    f.view->setVisibleRectToRestore(QRectF(0, 1e12, 600, 400));
    f.view->restoreVisibleRect();
    const double bottom = f.view->bounds().height();
    EXPECT_NEAR(w.host.origin.y() + 400, bottom, 1);

    f.view->setVisibleRectToRestore(QRectF(0, 300, 600, 400));
    f.view->restoreVisibleRect();
    EXPECT_EQ(w.host.origin.y(), 300);
    // Once only.
    w.host.origin = QPointF(0, 0);
    f.view->restoreVisibleRect();
    EXPECT_EQ(w.host.origin.y(), 0);
}

// With a title that wraps, the note lies under all of it: a click on the
// title's second line starts editing the title, one on the note edits the
// note.
TEST(TreeViewClicksMended, TheNoteLiesUnderAWrappedTitle)
{
    Doc doc;
    const QNNodeRef item =
        doc.add(doc.root(), QStringLiteral("A title long enough to wrap over two or three lines in a narrow column"));
    item->setDataForKey(QStringLiteral("the note"), QStringLiteral("note"));
    item->setDataForKey(true, QStringLiteral("showNote"));
    ViewFixture f(doc, Kind::List, 180);
    Windowed w(f);
    w.host.content = QSizeF(180, 400);
    f.view->reloadData();
    QNTreeCell probe;
    f.controller.policy.setupDataCell(&probe);
    probe.setAssociatedView(f.view.get());
    probe.setObjectValue(f.algo().textByItem(item));
    f.controller.policy.prepareCellForMeasuring(&probe, 0, 0);
    const QRectF frame = f.view->frameOfCellAtColumnIndex(0, 0);
    const QRectF title = probe.textRectWithFrame(frame);
    const QRectF note = probe.noteRectWithFrame(frame);
    ASSERT_GT(title.height(), 2 * f.view->cellHeight() - 4);
    ASSERT_GE(note.top(), title.bottom() - 1);

    select(*f.view, 0, 0);
    f.controller.allowEditing = false;
    f.controller.calls.clear();
    w.click(QPointF(title.left() + 5, title.bottom() - 4)); // the title's last line
    w.click(QPointF(note.left() + 5, note.top() + 3));
    std::vector<std::string> messages;
    for (const std::string &call : f.controller.calls)
        if (call.rfind("shouldEdit", 0) == 0 || call.rfind("editNote", 0) == 0)
            messages.push_back(call);
    EXPECT_EQ(messages, (std::vector<std::string>{"shouldEdit 0,0", "editNote 0,0"}));
}

// A title of a megabyte: a mouse-up fills one hit-test cell however many
// targets it tries, a click on the title edits it with the caret at the
// clicked character, and the edit commits whole.
TEST(TreeViewLongTitles, ClicksAndEditingWorkWithAMegabyteTitle)
{
    QString title;
    while (title.size() < (1 << 20))
        title += QStringLiteral("word ");
    Doc doc;
    const QNNodeRef item = doc.add(doc.root(), title);
    item->setDataForKey(QStringLiteral("the note"), QStringLiteral("note"));
    item->setDataForKey(true, QStringLiteral("showNote"));
    doc.add(doc.root(), QStringLiteral("next"));
    ViewFixture f(doc, Kind::List, 300);
    Windowed w(f);
    select(*f.view, 0, 0);
    const QRectF frame = f.view->frameOfCellAtColumnIndex(0, 0);
    ASSERT_GT(frame.height(), 1000);

    // Neither the title nor the note: every target is tried on one cell.
    const QPointF blank(frame.right() - 40, frame.top() + 30);
    const QPointF inWindow = blank - w.host.origin;
    w.window->sendEvent(Event::mouseEvent(EventType::LeftMouseDown, inWindow, 0, 1), f.view.get());
    f.controller.geometryFills = 0;
    f.controller.calls.clear();
    w.window->sendEvent(Event::mouseEvent(EventType::LeftMouseUp, inWindow, 0, 1), f.view.get());
    EXPECT_EQ(f.controller.geometryFills, 1);

    select(*f.view, 0, 0);
    f.controller.calls.clear();
    const QPointF onTitle(frame.left() + 60, frame.top() + 8);
    w.click(onTitle);
    EXPECT_EQ(std::count(f.controller.calls.begin(), f.controller.calls.end(), "shouldEdit 0,0"), 1);
    auto *editor = f.view->currentEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_GT(editor->textCursor().position(), 0);
    EXPECT_LT(editor->textCursor().position(), 40);
    QTextCursor cursor = editor->textCursor();
    cursor.insertText(QStringLiteral("X"));
    editor->setTextCursor(cursor);
    f.view->endEditing();
    const QString stored = QNNode::textOfValue(item->dataForKey(QStringLiteral("title")));
    EXPECT_EQ(stored.size(), title.size() + 1);
    EXPECT_EQ(stored.indexOf(u'X'), editor->textCursor().position() - 1);
}

// Every selection change reaches the delegate between a will and a did;
// selecting cells with no column selects column 0; selectAll selects
// column 0 first.
TEST(TreeViewSelection, ChangesAreBracketedAndColumnZeroIsTheDefault)
{
    Doc doc(listOf(4));
    ViewFixture f(doc, Kind::List);
    Windowed w(f);
    f.controller.calls.clear();
    f.view->selectCellIndexesByExtendingSelection(IndexSet(2), false);
    EXPECT_EQ(f.view->selectedColumn(), 0);
    std::erase(f.controller.calls, std::string("becameFirstResponder"));
    EXPECT_EQ(f.controller.calls, (std::vector<std::string>{"willChange", "didChange"}));
    f.view->deselectAll({});
    EXPECT_EQ(f.view->selectedColumn(), -1);
    f.view->selectAll({});
    EXPECT_EQ(f.view->selectedColumn(), 0);
    EXPECT_EQ(indexes(*f.view), "0 1 2 3");
    f.view->deselectColumn(0);
    EXPECT_EQ(f.view->selectedColumn(), -1);
    int depth = 0, deepest = 0;
    for (const std::string &call : f.controller.calls) {
        depth += call == "willChange" ? 1 : call == "didChange" ? -1 : 0;
        deepest = std::max(deepest, depth);
        EXPECT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
}
