// Drag and drop in the outline view over 10^6 items: a pointer move over the
// view (tree, list, and one branch of 10^6 children shown with outline
// style), the drag image of a select-all, and a drop that moves 100 items.
#include "bench/support/BenchOutline.h"
#include "model/QNDataSource.h"
#include "model/QNNode.h"
#include "model/QNTreeViewDataSource.h"
#include "outlineview/QNCellMeasuringAdapter.h"
#include "bench/support/BenchScrollHost.h"
#include "outlineview/QNTreeCell.h"
#include "outlineview/QNTreeView.h"
#include "outlineview/QNTreeViewAdapter.h"
#include "outlineview/QNTreeViewControllerCore.h"
#include "outlineview/QNTreeViewDelegate.h"
#include "platform/ui/DragSession.h"
#include "platform/ui/Event.h"
#include "platform/ui/Window.h"
#include "platform/undo/UndoManager.h"
#include "model/QNDataSourceDelegate.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>

#include <memory>

namespace {

using platform::IndexSet;

// Tree and List build the two-column outline with the bench helper; WideBranch adds one top-level
// item, expanded with outline style, and then children under it until the item count reaches
// count, so an Arg of 1000000 gives that branch 999,999 children.
enum class Shape { Tree, List, WideBranch };

using Host = bench::FixedScrollHost;

// Hands the data source the manager that Setup owns, so the undo work the data source asks for
// lands in the manager that BM_DropMove groups and undoes.
struct UndoDelegate : QNDataSourceDelegate {
    platform::UndoManager *manager = nullptr;
    platform::UndoManager *undoManagerForDataSource(QNDataSource *) override { return manager; }
};

// The controller as the view sees it: the display policy and one column of
// row cells per shown level.
class Controller : public QNTreeViewDelegate {
public:
    // The policy does the display work; most overrides below only forward to it, so the view and
    // the policy answer from the same settings.
    QNTreeViewControllerCore policy;
    QNTreeView *view = nullptr;
    bool list = false;

    // The policy gets this controller as its delegate, so the two call into each other from
    // construction on.
    Controller() { policy.setDelegate(this); }
    QNTreeViewControllerCore *core() override { return &policy; }
    bool showNumberLabel() override { return policy.isShowNumberLabel(); }
    std::int64_t indentLevelForItem(const QNNodeRef &item) override { return policy.indentLevelForItem(item); }
    QNTreeViewDataSource *dataSource() override { return policy.dataSource(); }
    bool isRootItem(const QNNodeRef &item) override { return policy.isRootItem(item); }
    void willCalculateGeometoryWithCellForColumnIndex(QNTableView *tableView, QNMeasuringCell *cell,
                                                      std::int64_t column, std::int64_t index) override
    {
        policy.willCalculateGeometoryWithCellForColumnIndex(tableView, cell, column, index);
    }
    void willDisplayCellForTableColumnIndex(QNTableView *tableView, platform::Cell *cell,
                                            QNTableColumnBase *tableColumn, std::int64_t index) override
    {
        policy.willDisplayCellForTableColumnIndex(tableView, cell, tableColumn, index);
    }
    // Brings the view's table columns to the count the layout needs. A tree wants n + 1 columns,
    // and a list always wants exactly 1, whatever n is. For example, a tree with n = 2 and 5
    // columns shown loses columns 4 and 3 from the end, while n = 6 appends columns 5 to 7. The
    // call does nothing until Setup has stored the view.
    void setNumberOfColumns(std::int64_t n) override
    {
        if (!view)
            return;
        const std::int64_t wanted = list ? 1 : n + 1;
        while (view->numberOfColumns() > wanted)
            view->removeTableColumn(view->tableColumnAtIndex(view->numberOfColumns() - 1));
        // One prototype cell per call: a list cell for the list, a tree cell otherwise, set up by
        // the policy. Every column appended in this call gets it as its data cell.
        const QNCellMeasuringAdapter prototype(list ? std::unique_ptr<platform::Cell>(new QNListCell)
                                                    : std::unique_ptr<platform::Cell>(new QNTreeCell));
        policy.setupDataCell(static_cast<QNTreeCellCore *>(prototype.cell()));
        while (view->numberOfColumns() < wanted) {
            auto column = std::make_shared<QNTableColumnBase>(QVariant(qlonglong(view->numberOfColumns())));
            column->setDataCell(&prototype);
            // The view is 600 wide: the list's single column fills it, and the tree shows two
            // 300-wide columns across it.
            column->setWidth(list ? 600 : 300);
            view->addTableColumn(column);
        }
    }
};

// A pointer over the view, from a drag that started elsewhere.
class PointerInfo : public QNTreeViewDraggingInfo {
public:
    QMimeData data;
    QPointF location;
    // The pasteboard carries a small text payload; with no dragging source and only copy in the
    // mask, the view sees a copy offered from outside.
    PointerInfo() { data.setText(QStringLiteral("x")); }
    const QMimeData *draggingPasteboard() const override { return &data; }
    bool hasDraggingSource() const override { return false; }
    QPointF draggingLocation() const override { return location; }
    int draggingSourceOperationMask() const override { return platform::ui::DragOperationCopy; }
};

// Members are built in declaration order: the turn exists before the undo manager that takes its
// address. The view is parented to top, which deletes it.
struct Setup {
    platform::ManualEventTurn turn;
    platform::UndoManager undo{&turn};
    UndoDelegate undoDelegate;
    QNDataSource ds;
    std::int64_t items = 0;
    Controller controller;
    std::shared_ptr<QNTreeViewAdapterAlgorithm> adapter;
    Host host;
    QWidget top;
    QNTreeView *view = new QNTreeView(&top);

    QNNodeRef add(const QNNodeRef &parent)
    {
        QNNodeRef item = QNNode::create();
        item->setDataForKey(bench::words(unsigned(items), 24), QStringLiteral("title"));
        parent->addChild(item);
        ++items;
        return item;
    }

    Setup(Shape shape, std::int64_t count)
    {
        // Undo groups open only where the caller opens them, so BM_DropMove's begin/end pair makes
        // each drop one group that a single undo() reverts.
        undo.setGroupsByEvent(false);
        undoDelegate.manager = &undo;
        ds.setDelegate(&undoDelegate);
        const QNNodeRef root = ds.rootItem();
        if (shape == Shape::WideBranch) {
            QNNodeRef branch = add(root);
            branch->setIsExpanded(true);
            branch->setIsOutlineStyle(true);
            while (items < count)
                add(branch);
        } else {
            bench::buildTwoColumnOutline(root, count, items, [this](const QNNodeRef &parent) { return add(parent); });
        }
        ds.treeUndoController()->buildRuntimeCheckState();
        // The list flag and view are set before the view is wired to the controller, so any
        // setNumberOfColumns call from then on finds them.
        controller.list = shape == Shape::List;
        controller.view = view;
        view->setDelegate(&controller);
        view->setController(&controller);
        if (shape == Shape::List) {
            auto screen = std::make_shared<QNListViewAdapter>();
            screen->setDataSourceWithTreeView(&ds, view);
            adapter = screen;
        } else {
            auto screen = std::make_shared<QNTreeViewAdapter>();
            screen->setDataSourceWithTreeView(&ds, view);
            adapter = screen;
        }
        adapter->setRootItem(root);
        adapter->setDelegate(&controller);
        controller.policy.setAdapterAlgo(adapter);
        controller.policy.setDataSource(&ds);
        view->setAdapterAlgo(adapter);
        // Row height comes from the policy, so the view's row layout matches what the policy
        // fills.
        view->setCellHeight(controller.policy.calcRowHeight());
        view->setScrollHost(&host);
        // Measuring stays deferred, as in the view at rest, so the drags below do not pay for a
        // full measuring pass.
        view->setDefersMeasuring(true);
        // The 600 x 800 view covers the grid of points dragUpdate uses (x below 600, y below 790).
        top.resize(600, 800);
        view->setGeometry(0, 0, 600, 800);
        platform::ui::Window::attach(&top);
        top.show();
        view->reloadData();
        // The view registers the types the data source gives, before any drag event reaches it.
        view->registerForDraggedTypes(ds.draggedTypesToRegister());
    }
};

// The grid runs y = 3, 10, …, 787 (113 rows) by x = 5, 42, …, 597 (17 columns): 1,921 points. The
// timed loop cycles through them in order.
void dragUpdate(benchmark::State &state, Shape shape)
{
    Setup s(shape, state.range(0));
    PointerInfo info;
    // The drag enters the view before any update, as a real drag would.
    s.view->draggingEntered(&info);
    // Points across the first screen: every band, column and level.
    std::vector<QPointF> points;
    for (int y = 3; y < 790; y += 7)
        for (int x = 5; x < 600; x += 37)
            points.emplace_back(x, y);
    // The first lookup after a layout makes the adapter's cell table once;
    // the moves after it are what is measured.
    for (const QPointF &p : points) {
        info.location = p;
        s.view->draggingUpdated(&info);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        info.location = points[i++ % points.size()];
        benchmark::DoNotOptimize(s.view->draggingUpdated(&info));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DragUpdate(benchmark::State &state) { dragUpdate(state, Shape::Tree); }
void BM_DragUpdateList(benchmark::State &state) { dragUpdate(state, Shape::List); }
void BM_DragUpdateWideBranch(benchmark::State &state) { dragUpdate(state, Shape::WideBranch); }

// Column 0 is selected first so that select-all selects its cells. The image covers every selected
// cell over all table columns. Clearing the drag source point after each image keeps each
// iteration from starting with the last one's point.
void BM_DragImage(benchmark::State &state)
{
    Setup s(Shape::List, state.range(0));
    s.view->selectColumnIndexesByExtendingSelection(IndexSet{0}, false);
    s.view->selectAll();
    const IndexSet all = s.view->selectedCellIndexes();
    for (auto _ : state) {
        QPointF location;
        const QImage image =
            s.view->dragImageForRowsWithIndexesTableColumnsEventOffset(all, s.view->tableColumns(), nullptr, &location);
        benchmark::DoNotOptimize(image.constBits());
        s.view->clearDragSourcePoint();
    }
}

// Plays the drop of a started drag onto the view and times it to the end of
// the drag.
struct DropRunner : platform::ui::DragRunner {
    QNTreeView *view = nullptr;
    QPointF point;
    QElapsedTimer timer;
    // Sends enter, move and drop straight to the view, one after another. The timer starts only
    // before the drop, so just the drop's handling is timed. An accepted drop reports its action
    // as a drag operation; a refused one reports none.
    int runDrag(platform::ui::DragRequest &request) override
    {
        const QPointF widget = view->convertPointToWidget(point);
        QDragEnterEvent enter(widget.toPoint(), Qt::CopyAction | Qt::MoveAction, request.data.get(), Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(view, &enter);
        QDragMoveEvent move(widget.toPoint(), Qt::CopyAction | Qt::MoveAction, request.data.get(), Qt::LeftButton,
                            Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        timer.start();
        QDropEvent drop(widget, Qt::CopyAction | Qt::MoveAction, request.data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &drop);
        return drop.isAccepted() ? platform::ui::operationForDropAction(drop.dropAction())
                                 : platform::ui::DragOperationNone;
    }
};

// Each of the three iterations selects rows 0 to 99 from a mouse-down on row 0 and drags 20 pixels
// down. The runner drops at x = 10, one pixel above the bottom of row 150. The group is then
// undone and the view reloaded, so the next iteration starts from the same outline.
void BM_DropMove(benchmark::State &state)
{
    Setup s(Shape::Tree, state.range(0));
    DropRunner runner;
    platform::ui::ScopedDragRunner installed(runner);
    runner.view = s.view;
    platform::ui::Window *window = platform::ui::Window::forWidget(s.view);
    for (auto _ : state) {
        // 100 top-level items from the top, dropped after the 150th.
        const QRectF target = s.view->frameOfCellAtColumnIndex(0, 150);
        runner.point = QPointF(10, target.bottom() - 1);
        const QPointF down = s.view->frameOfCellAtColumnIndex(0, 0).center();
        s.undo.beginUndoGrouping();
        window->sendEvent(platform::ui::Event::mouseEvent(platform::EventType::LeftMouseDown, down), s.view);
        s.view->selectColumnIndexesByExtendingSelection(IndexSet{0}, false);
        s.view->selectCellIndexesByExtendingSelection(IndexSet::indexSetWithIndexesInRange({0, 100}), false);
        // Invalidated so that a drag that never reaches runDrag leaves the timer invalid, which
        // the check below turns into an error.
        runner.timer.invalidate();
        const QNNodeRef first = s.ds.rootItem()->childAtIndex(0);
        // The timer check right after this send counts on the runner having played the whole drag
        // and drop before the send returns.
        window->sendEvent(platform::ui::Event::mouseEvent(platform::EventType::LeftMouseDragged, down + QPointF(0, 20)),
                          s.view);
        s.undo.endUndoGrouping();
        // An empty root is treated as a failed drag as well.
        if (!runner.timer.isValid() || s.ds.rootItem()->countChildren() == 0) {
            state.SkipWithError("the drag did not run");
            break;
        }
        state.SetIterationTime(double(runner.timer.nsecsElapsed()) / 1e9);
        // If the first top-level item is still first, the selected items were not moved.
        if (s.ds.rootItem()->childAtIndex(0) == first) {
            state.SkipWithError("the drop moved nothing");
            break;
        }
        s.undo.undo();
        s.view->reloadData();
    }
}

} // namespace

BENCHMARK(BM_DragUpdate)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragUpdateList)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragUpdateWideBranch)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragImage)->Arg(1000000)->Unit(benchmark::kMillisecond);
// Manual time reports only the drop, as timed by the runner. Three iterations bound the undo and
// reload work on 10^6 items.
BENCHMARK(BM_DropMove)->Arg(1000000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
