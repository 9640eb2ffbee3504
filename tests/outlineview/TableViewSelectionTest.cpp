#include "TableViewSupport.h"

#include "platform/core/Clock.h"
#include "platform/ui/Event.h"

#include <QStringList>

using namespace tabletest;
using platform::IndexSet;
using platform::Range;
using platform::ui::CurrentEventScope;
using platform::ui::Event;
using platform::EventType;
namespace Key = platform::Key;
namespace Modifier = platform::Modifier;

namespace {

// A clock whose wall time can jump while its monotonic time runs on.
class SplitClock : public platform::Clock {
public:
    double wall = 800000000, mono = 1000;
    double now() const override { return wall; }
    double monotonic() const override { return mono; }
};

class RecordingHost : public FakeScrollHost {
public:
    std::vector<QRectF> marked;
    void setNeedsDisplayInRect(const QRectF &rect) override
    {
        marked.push_back(rect);
        ++redisplays;
    }
};

class StubDelegate : public QNTableViewDelegate {
public:
    std::set<std::int64_t> refused;
    bool onlyCellsOfColumn = false; // as the outline controllers answer
    bool answersArrowKeys = false;
    bool arrowKeysAllowed = true;
    QStringList log;

    bool respondsTo(Optional message) const override
    {
        return message == Optional::ShouldSelectIndexAtArrowKeyEvent && answersArrowKeys;
    }
    bool shouldSelectRow(QNTableView *view, std::int64_t index) override
    {
        log << QStringLiteral("should %1").arg(index);
        if (onlyCellsOfColumn && (index < 0 || index >= view->numberOfIndexesInColumn(view->selectedColumn())))
            return false;
        return !refused.count(index);
    }
    bool shouldSelectIndexAtArrowKeyEvent(QNTableView *) override { return arrowKeysAllowed; }
};

// Takes what the view passes on.
class NextResponder : public platform::ui::Responder {
public:
    QStringList log;
    void keyDown(const Event &event) override { log << QStringLiteral("keyDown"); }
    void mouseUp(const Event &event) override { log << QStringLiteral("mouseUp"); }
};

QString titles(int n, const QString &suffix = {})
{
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << QStringLiteral("i%1").arg(i);
    return names.join(u',') + suffix;
}

// Column 0: cells 17 pt high, 5 pt apart, the first at y = 5 (cell i at 5 + 22 i).
class TableSelection : public ::testing::Test {
protected:
    explicit TableSelection(const QString &text = titles(100)) : outline(text), fixture(outline)
    {
        platform::Clock::setCurrent(&clock);
        view().setScrollHost(&host);
        host.content = QSizeF(300, 400);
        view().setDelegate(&delegate);
        view().setNextResponder(&next);
        view().reloadData();
        host.marked.clear();
    }
    ~TableSelection() override { platform::Clock::setCurrent(nullptr); }

    QNTableView &view() { return *fixture.view; }
    static double top(std::int64_t i) { return 5 + 22.0 * double(i); }
    QPointF pointOf(std::int64_t column, std::int64_t i) const
    {
        return QPointF(100.0 * double(column) + 10, top(i) + 5) - host.origin;
    }
    void click(QPointF at, platform::ModifierFlags flags = 0, int count = 1)
    {
        const Event event = Event::mouseEvent(EventType::LeftMouseUp, at, flags, count);
        CurrentEventScope scope(event);
        view().mouseUp(event);
    }
    void key(const QString &characters)
    {
        const Event event = Event::keyEvent(EventType::KeyDown, characters);
        CurrentEventScope scope(event);
        view().keyDown(event);
    }
    void select(std::int64_t column, IndexSet indexes)
    {
        view().selectColumnIndexesByExtendingSelection(IndexSet(column), false);
        view().selectCellIndexesByExtendingSelection(indexes, false);
    }
    std::vector<IndexSet> steps() const { return fixture.view->selectedRowsInOrder(); }
    static IndexSet range(std::int64_t from, std::int64_t to) { return IndexSet::indexSetWithIndexesInRange(Range(from, to - from + 1)); }

    SplitClock clock;
    Outline outline;
    Fixture fixture;
    RecordingHost host;
    StubDelegate delegate;
    NextResponder next;
};

TEST_F(TableSelection, ReplaceExtendRefuseAndSteps)
{
    view().selectColumnIndexesByExtendingSelection(IndexSet(0), false);
    view().selectCellIndexesByExtendingSelection(range(2, 5), false);
    EXPECT_EQ(view().selectedRowsStorage(), range(2, 5));
    EXPECT_EQ(view().selectedIndex(), 5);

    // Extending adds a step; refused indexes are skipped silently.
    delegate.refused = {8};
    view().selectCellIndexesByExtendingSelection(range(7, 8), true);
    IndexSet expected = range(2, 5);
    expected.addIndex(7);
    EXPECT_EQ(view().selectedRowsStorage(), expected);
    EXPECT_EQ(steps().size(), 2u);
    EXPECT_EQ(view().selectedIndex(), 7);

    // A Command toggle takes the newest index away: the walk falls back to the
    // previous step, highest index first.
    view().deselectIndex(7);
    EXPECT_EQ(steps().size(), 2u);
    EXPECT_EQ(view().selectedIndex(), 5);
    view().deselectIndex(5);
    EXPECT_EQ(view().selectedIndex(), 4);

    // All refused: an empty selection, and still a step.
    delegate.refused = {20, 21};
    view().selectCellIndexesByExtendingSelection(range(20, 21), false);
    EXPECT_TRUE(view().selectedRowsStorage().isEmpty());
    EXPECT_EQ(steps(), std::vector<IndexSet>{IndexSet()});
    EXPECT_EQ(view().selectedIndex(), -1);

    // An empty set changes nothing at all.
    view().selectCellIndexesByExtendingSelection(range(3, 3), false);
    const std::size_t before = host.marked.size();
    view().selectCellIndexesByExtendingSelection(IndexSet(), false);
    EXPECT_EQ(view().selectedRowsStorage(), IndexSet(3));
    EXPECT_EQ(host.marked.size(), before);

    // Deselecting all keeps the column.
    view().deselectAll();
    EXPECT_TRUE(view().selectedRowsInOrder().empty());
    EXPECT_EQ(view().selectedColumn(), 0);
    EXPECT_EQ(view().numberOfSelectedColumns(), 1);
    EXPECT_FALSE(view().isIndexSelected(-1));
}

TEST_F(TableSelection, SelectAllOfAMillionIsOneRange)
{
    Outline big(titles(1000));
    Fixture f(big);
    f.view->reloadData();
    f.view->selectColumnIndexesByExtendingSelection(IndexSet(0), false);
    f.view->selectAll();
    EXPECT_EQ(f.view->selectedRowsStorage().ranges(), (std::vector<Range>{{0, 1000}}));
    EXPECT_EQ(f.view->selectedIndex(), 999);
    // No column selected: nothing.
    f.view->selectColumnIndexesByExtendingSelection(IndexSet(), false);
    f.view->deselectAll();
    f.view->selectAll();
    EXPECT_TRUE(f.view->selectedRowsStorage().isEmpty());
}

// Replacing fewer than 64 cells redraws each old and new cell; 64 or more, what
// is shown once. Clearing: up to 50 cells one by one (those shown), more at once.
TEST_F(TableSelection, RedrawRules)
{
    const QRectF visible(0, 0, 300, 400);
    struct Case {
        int before;
        bool clear;
        std::vector<QRectF> expected;
    };
    auto cell = [](std::int64_t i) { return QRectF(0, top(i), 100, 17); };
    const Case cases[] = {
        {63, false, [&] {
             std::vector<QRectF> r;
             for (int i = 0; i < 63; ++i)
                 r.push_back(cell(i));
             r.push_back(cell(90));
             return r;
         }()},
        {64, false, {visible}},
        {50, true, [&] {
             std::vector<QRectF> r;
             for (int i = 0; i < 50; ++i)
                 if (cell(i).intersects(visible))
                     r.push_back(cell(i));
             return r;
         }()},
        {51, true, {visible}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << (c.clear ? " clear" : " replace"));
        select(0, range(0, c.before - 1));
        host.marked.clear();
        if (c.clear)
            view().deselectAll();
        else
            view().selectCellIndexesByExtendingSelection(IndexSet(90), false);
        EXPECT_EQ(host.marked, c.expected);
    }
}

TEST_F(TableSelection, PlainShiftAndCommandClicks)
{
    click(pointOf(0, 4));
    EXPECT_EQ(view().selectedColumn(), 0);
    EXPECT_EQ(view().selectedRowsStorage(), IndexSet(4));

    // Shift below the anchor: anchor … clicked, the clicked index in a step of its own.
    click(pointOf(0, 7), Modifier::Shift);
    EXPECT_EQ(view().selectedRowsStorage(), range(4, 7));
    EXPECT_EQ(steps(), (std::vector<IndexSet>{range(4, 6), IndexSet(7)}));
    EXPECT_EQ(view().selectedIndex(), 7);

    // Shift above: the anchor is the far end of the selection.
    click(pointOf(0, 1), Modifier::Shift);
    EXPECT_EQ(view().selectedRowsStorage(), range(1, 4));
    EXPECT_EQ(steps(), (std::vector<IndexSet>{range(2, 4), IndexSet(1)}));
    EXPECT_EQ(view().selectedIndex(), 1);

    // Command toggles.
    click(pointOf(0, 9), Modifier::Command);
    EXPECT_TRUE(view().isIndexSelected(9));
    EXPECT_EQ(view().selectedIndex(), 9);
    click(pointOf(0, 9), Modifier::Command);
    EXPECT_FALSE(view().isIndexSelected(9));
    EXPECT_EQ(view().selectedIndex(), 1);

    // A double click is not a selection click: passed on.
    click(pointOf(0, 20), 0, 2);
    EXPECT_EQ(next.log, QStringList{QStringLiteral("mouseUp")});
    EXPECT_FALSE(view().isIndexSelected(20));
}

TEST_F(TableSelection, ClickInAnotherColumn)
{
    Outline nested(QStringLiteral("A+{B,C,D},E"));
    Fixture f(nested);
    f.view->setScrollHost(&host);
    f.view->reloadData();
    auto clickAt = [&](QPointF at, platform::ModifierFlags flags = 0) {
        const Event event = Event::mouseEvent(EventType::LeftMouseUp, at, flags, 1);
        CurrentEventScope scope(event);
        f.view->mouseUp(event);
    };
    clickAt(QPointF(10, top(0) + 5));
    EXPECT_EQ(f.view->selectedColumn(), 0);
    clickAt(QPointF(110, top(2) + 5));
    EXPECT_EQ(f.view->selectedColumn(), 1);
    EXPECT_EQ(f.view->numberOfSelectedColumns(), 1);
    EXPECT_EQ(f.view->selectedRowsStorage(), IndexSet(2));

    // Empty space in a real column: that column, no cell.
    clickAt(QPointF(10, 300));
    EXPECT_EQ(f.view->selectedColumn(), 0);
    EXPECT_TRUE(f.view->selectedRowsStorage().isEmpty());
}

// A click where there is no cell never puts -1 into the selection: a plain
// click clears the cells, Shift and Command change nothing.
TEST_F(TableSelection, ClickOnNoCellSelectsNothingNegative)
{
    const QPointF rightOfColumns(450, top(3) + 5);
    const QPointF belowCells(10, top(99) + 40);
    struct Case {
        QPointF at;
        platform::ModifierFlags flags;
        IndexSet expected;
    };
    const Case cases[] = {
        {rightOfColumns, 0, IndexSet()},
        {rightOfColumns, Modifier::Shift, range(3, 5)},
        {rightOfColumns, Modifier::Command, range(3, 5)},
        {belowCells, 0, IndexSet()},
        {belowCells, Modifier::Shift, range(3, 5)},
        {belowCells, Modifier::Command, range(3, 5)},
    };
    for (const Case &c : cases) {
        select(0, range(3, 5));
        host.origin = QPointF(0, c.at == belowCells ? top(99) - 300 : 0);
        click(c.at - host.origin, c.flags);
        EXPECT_EQ(view().selectedColumn(), 0);
        EXPECT_EQ(view().selectedRowsStorage(), c.expected);
        EXPECT_FALSE(view().selectedColsStorage().containsIndex(-1));
        host.origin = QPointF(0, 0);
    }
}

TEST_F(TableSelection, ArrowKeysWalkPastRefusedCells)
{
    select(0, IndexSet(5));
    delegate.refused = {6, 7};
    delegate.log.clear();
    key(QString(QChar(Key::DownArrow)));
    EXPECT_EQ(view().selectedRowsStorage(), IndexSet(8));
    // Asked during the walk, once more for the target, and by the selecting.
    EXPECT_EQ(delegate.log, (QStringList{QStringLiteral("should 6"), QStringLiteral("should 7"), QStringLiteral("should 8"),
                                         QStringLiteral("should 8"), QStringLiteral("should 8")}));
    delegate.refused = {4, 5, 6, 7};
    key(QString(QChar(Key::UpArrow)));
    EXPECT_EQ(view().selectedRowsStorage(), IndexSet(3));
    // Every character of one event.
    key(QString(2, QChar(Key::DownArrow)) + QStringLiteral("x") + QChar(Key::UpArrow));
    EXPECT_EQ(view().selectedRowsStorage(), IndexSet(8));
    EXPECT_TRUE(next.log.isEmpty());

    // Other keys, and arrows the delegate does not want, go on.
    key(QStringLiteral("a"));
    delegate.answersArrowKeys = true;
    delegate.arrowKeysAllowed = false;
    key(QString(QChar(Key::DownArrow)));
    EXPECT_EQ(view().selectedRowsStorage(), IndexSet(8));
    EXPECT_EQ(next.log, (QStringList{QStringLiteral("keyDown"), QStringLiteral("keyDown")}));
}

// With a delegate that allows any index, Up on the first cell and Down on the
// last still only move to a cell of the column; the key goes on.
TEST_F(TableSelection, ArrowKeysStayInsideTheColumn)
{
    for (bool strict : {false, true}) {
        delegate.onlyCellsOfColumn = strict;
        next.log.clear();
        select(0, IndexSet(0));
        key(QString(QChar(Key::UpArrow)));
        EXPECT_EQ(view().selectedRowsStorage(), IndexSet(0));
        select(0, IndexSet(99));
        key(QString(QChar(Key::DownArrow)));
        EXPECT_EQ(view().selectedRowsStorage(), IndexSet(99));
        EXPECT_EQ(next.log.size(), 2);
    }
}

// Within 0.1 s of a scroll, a key whose target lies outside the rectangle then
// scrolled is dropped whole; later ones move and scroll.
TEST_F(TableSelection, KeyThrottleDropsAndAllows)
{
    struct Case {
        double after;
        std::int64_t from;
        std::int64_t expected;
    };
    const Case cases[] = {
        {0.05, 20, 21},  // target inside the last scrolled rectangle
        {0.05, 26, 26},  // outside it: dropped
        {0.11, 26, 27},  // after 0.1 s
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from);
        host.origin = QPointF(0, 0);
        select(0, IndexSet(18));
        view().setLastScrollTimeInterval(0);
        view().scrollIndexToVisibleInColumn(18, 0);
        ASSERT_EQ(host.origin, QPointF(0, top(18) - 200));
        ASSERT_EQ(view().lastScrollTimeInterval(), clock.mono);
        select(0, IndexSet(c.from));
        // Wall time set back changes nothing: the throttle runs on monotonic time.
        clock.wall -= 3600;
        clock.mono += c.after;
        key(QString(QChar(Key::DownArrow)));
        EXPECT_EQ(view().selectedRowsStorage(), IndexSet(c.expected));
    }
}

TEST_F(TableSelection, ScrollPermissionForArrowKeys)
{
    const QRectF last(0, 200, 300, 400);
    const QRectF inside(0, 500, 300, 17);
    const QRectF outside(0, 700, 300, 17);
    struct Case {
        const char *name;
        QString characters; // empty: no key event
        double after;
        QRectF rect;
        bool expected;
        bool lastKept;
    };
    const Case cases[] = {
        {"no key event", {}, 0.01, inside, true, true},
        {"key repeat inside the last scroll", QString(QChar(Key::DownArrow)), 0.1, inside, false, true},
        {"key repeat outside it", QString(QChar(Key::UpArrow)), 0.1, outside, true, true},
        {"after 0.12 s", QString(QChar(Key::DownArrow)), 0.13, inside, true, false},
        {"other key", QStringLiteral("a"), 0.01, inside, true, true},
        {"already shown", {}, 0.01, QRectF(0, 10, 300, 17), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view().setLastScrollTimeInterval(clock.mono);
        view().setLastScrollRectToVisible(last);
        clock.mono += c.after;
        std::optional<CurrentEventScope> scope;
        if (!c.characters.isEmpty())
            scope.emplace(Event::keyEvent(EventType::KeyUp, c.characters));
        EXPECT_EQ(view().shouldScrollRectToVisible(c.rect), c.expected);
        EXPECT_EQ(view().lastScrollRectToVisible(), c.lastKept ? last : QRectF());
    }
}

TEST_F(TableSelection, ScrollingACellAndAColumn)
{
    // A shown cell: nothing moves, nothing is recorded.
    view().scrollIndexToVisibleInColumn(3, 0);
    EXPECT_EQ(host.origin, QPointF(0, 0));
    EXPECT_EQ(view().lastScrollTimeInterval(), 0);

    // The cell's top comes to the middle.
    view().scrollIndexToVisibleInColumn(50, 0);
    EXPECT_EQ(host.origin, QPointF(0, top(50) - 200));
    EXPECT_EQ(view().lastScrollRectToVisible(), QRectF(0, top(50) - 200, 300, 400));
    EXPECT_EQ(host.marked.back(), QRectF(0, top(50) - 200, 300, 400));

    // Least amount; clamped at the end of the view.
    EXPECT_TRUE(view().scrollRectToVisible(QRectF(0, top(60), 10, 17)));
    EXPECT_EQ(host.origin, QPointF(0, top(60) + 17 - 400));
    view().scrollIndexToVisibleInColumn(99, 0);
    EXPECT_EQ(host.origin.y(), view().frame().height() - 400);

    // Negative arguments do nothing.
    const QPointF before = host.origin;
    view().scrollIndexToVisibleInColumn(-1, 0);
    view().scrollIndexToVisibleInColumn(5, -1);
    view().scrollColumnToVisible(-1);
    EXPECT_EQ(host.origin, before);
    EXPECT_EQ(view().indexRectToVisibleInColumn(-1, 0), QRectF());
}

TEST(TableSelectionWide, ColumnScrollInTenThousandColumns)
{
    // One chain ten thousand levels deep.
    Outline deep;
    QNNodeRef parent = deep.root;
    for (int level = 0; level < 10000; ++level) {
        parent = deep.add(parent, QStringLiteral("l%1").arg(level));
        parent->setIsExpanded(true);
    }
    Fixture f(deep, Layout::Tree, 10001, 100);
    FakeScrollHost host;
    host.content = QSizeF(800, 400);
    f.view->setScrollHost(&host);
    f.view->reloadData();
    f.view->scrollColumnToVisible(9999);
    EXPECT_EQ(host.origin, QPointF(999900 + 100 - 800, 0));
    const Event event = Event::mouseEvent(EventType::LeftMouseUp, QPointF(750, 10), 0, 1);
    CurrentEventScope scope(event);
    f.view->mouseUp(event);
    EXPECT_EQ(f.view->selectedColumn(), 9999);
    EXPECT_EQ(f.view->selectedRowsStorage(), IndexSet(0));
}

class EmptyTable : public TableSelection {
protected:
    EmptyTable() : TableSelection(QString()) {}
};

TEST_F(EmptyTable, EverythingIsQuiet)
{
    click(QPointF(10, 10));
    click(QPointF(10, 10), Modifier::Shift);
    key(QString(QChar(Key::DownArrow)) + QChar(Key::UpArrow));
    view().selectAll();
    view().scrollIndexToVisibleInColumn(0, 0);
    view().scrollColumnToVisible(0);
    EXPECT_TRUE(view().selectedRowsStorage().isEmpty());
    EXPECT_EQ(view().selectedIndex(), -1);
    EXPECT_EQ(host.origin, QPointF(0, 0));
}

} // namespace
