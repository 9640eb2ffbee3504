// Selection, arrow keys and committing an in-place edit in a table view over
// a flat outline of up to 10^6 items (one column).
#include "bench/support/BenchOutline.h"
#include "model/QNNode.h"
#include "outlineview/QNCellMeasuringAdapter.h"
#include "outlineview/QNListViewAdapterAlgorithm.h"
#include "bench/support/BenchScrollHost.h"
#include "outlineview/QNTableView.h"
#include "platform/core/EventConstants.h"
#include "platform/ui/Cell.h"
#include "platform/ui/Event.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/Window.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <memory>

namespace {

using platform::IndexSet;
using platform::Range;
using platform::ui::CurrentEventScope;
using platform::ui::Event;

class TitleDataSource : public bench::NodeDataSource {
public:
    using NodeDataSource::NodeDataSource;
    void setObjectValueByItem(QNTreeView *, const QVariant &value, const QNNodeRef &item) override
    {
        item->setDataForKey(value, QStringLiteral("title"));
    }
};

using Host = bench::FixedScrollHost;

// As the outline controllers answer: a cell of the selected column is selectable.
class CellsDelegate : public QNTableViewDelegate {
public:
    bool shouldSelectRow(QNTableView *view, std::int64_t index) override
    {
        return index >= 0 && index < view->numberOfIndexesInColumn(view->selectedColumn());
    }
    IndexSet selectableRowsOfIndexes(QNTableView *view, const IndexSet &indexes) override
    {
        IndexSet allowed = indexes;
        allowed.removeIndexesInRange(Range(view->numberOfIndexesInColumn(view->selectedColumn()), platform::NotFound / 2));
        return allowed;
    }
};

// A flat outline in a window; text cells, measured down to the first screens.
struct Setup {
    QNNodeRef root = QNNode::create();
    std::unique_ptr<TitleDataSource> dataSource = std::make_unique<TitleDataSource>(root);
    std::shared_ptr<QNTreeViewAdapterAlgorithm> adapter = std::make_shared<QNListViewAdapterAlgorithm>();
    Host host;
    CellsDelegate delegate;
    QWidget top;
    QNTableView *view = new QNTableView(&top);
    std::shared_ptr<QNTableColumnBase> column = std::make_shared<QNTableColumnBase>(QVariant(qlonglong(0)));
    std::int64_t count;

    explicit Setup(std::int64_t count) : count(count)
    {
        for (std::int64_t i = 0; i < count; ++i) {
            QNNodeRef item = QNNode::create();
            item->setDataForKey(bench::words(unsigned(i), 24), QStringLiteral("title"));
            root->addChild(item);
        }
        adapter->setDataSource(dataSource.get());
        adapter->setRootItem(root);
        view->setAdapterAlgo(adapter);
        QNCellMeasuringAdapter prototype(std::make_unique<platform::TextFieldCell>());
        column->setDataCell(&prototype);
        column->setWidth(600);
        view->addTableColumn(column);
        view->setScrollHost(&host);
        view->setDelegate(&delegate);
        view->setCellHeight(17);
        view->setDefersMeasuring(true);
        top.resize(600, 800);
        view->setGeometry(0, 0, 600, 800);
        platform::ui::Window::attach(&top);
        view->reloadData();
        view->selectColumnIndexesByExtendingSelection(IndexSet(0), false);
    }
    QPointF pointOfIndex(std::int64_t index)
    {
        const QRectF cell = view->rectOfIndexInColumn(index, 0);
        return QPointF(10, cell.y() + 2) - host.origin;
    }
};

void BM_SelectAll(benchmark::State &state)
{
    Setup setup(state.range(0));
    for (auto _ : state) {
        setup.view->selectAll();
        benchmark::DoNotOptimize(setup.view->selectedRowsStorage().count());
    }
    state.counters["ranges"] = double(setup.view->selectedRowsStorage().ranges().size());
    state.counters["steps"] = double(setup.view->selectedRowsInOrder().size());
}
BENCHMARK(BM_SelectAll)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// Click on the first cell, Shift-click on the last.
void BM_ShiftClickRange(benchmark::State &state)
{
    Setup setup(state.range(0));
    const std::int64_t last = setup.count - 1;
    setup.view->scrollIndexToVisibleInColumn(last, 0);
    const QPointF lastPoint = setup.pointOfIndex(last);
    for (auto _ : state) {
        setup.view->selectCellIndexesByExtendingSelection(IndexSet(0), false);
        const Event click = Event::mouseEvent(platform::EventType::LeftMouseUp, lastPoint, platform::Modifier::Shift, 1);
        CurrentEventScope scope(click);
        setup.view->mouseUp(click);
    }
    if (setup.view->numberOfSelectedIndexes() != setup.count)
        state.SkipWithError("the range was not selected");
}
BENCHMARK(BM_ShiftClickRange)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_DeselectAll(benchmark::State &state)
{
    Setup setup(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        setup.view->selectAll();
        state.ResumeTiming();
        setup.view->deselectAll();
    }
}
BENCHMARK(BM_DeselectAll)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// A range of cells with its highest one toggled off by Command: the most
// recent index still selected is the next lower one of the same step.
void BM_SelectedIndexAfterSteps(benchmark::State &state)
{
    Setup setup(state.range(0));
    setup.view->selectAll();
    setup.view->deselectIndex(setup.count - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(setup.view->selectedIndex());
    if (setup.view->selectedIndex() != setup.count - 2)
        state.SkipWithError("wrong index");
}
BENCHMARK(BM_SelectedIndexAfterSteps)->Arg(10000)->Unit(benchmark::kNanosecond);

// Down and Up in the middle of a million cells; the repaint of what is shown
// is measured beside it.
void BM_ArrowKey(benchmark::State &state)
{
    Setup setup(state.range(0));
    const std::int64_t middle = setup.count / 2;
    setup.view->selectCellIndexesByExtendingSelection(IndexSet(middle), false);
    setup.view->scrollIndexToVisibleInColumn(middle, 0);
    const Event down = Event::keyEvent(platform::EventType::KeyDown, QString(QChar(platform::Key::DownArrow)));
    const Event up = Event::keyEvent(platform::EventType::KeyDown, QString(QChar(platform::Key::UpArrow)));
    bool goDown = true;
    for (auto _ : state) {
        const Event &key = goDown ? down : up;
        CurrentEventScope scope(key);
        setup.view->keyDown(key);
        goDown = !goDown;
    }
    QImage image(600, 800, QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer timer;
    constexpr int repaints = 20;
    timer.start();
    for (int k = 0; k < repaints; ++k) {
        QPainter painter(&image);
        setup.view->renderRect(painter, setup.view->visibleRect());
    }
    state.counters["repaint_ms"] = double(timer.nsecsElapsed()) / 1e6 / repaints;
    if (setup.view->selectedIndex() < middle || setup.view->selectedIndex() > middle + 1)
        state.SkipWithError("the selection did not move");
}
BENCHMARK(BM_ArrowKey)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// Start editing a title, type a character, press Return: the commit stores
// the title and re-lays the outline out with the item re-measured.
void BM_EditCommit(benchmark::State &state)
{
    Setup setup(state.range(0));
    const std::int64_t index = 10;
    bool flip = false;
    for (auto _ : state) {
        setup.view->editColumnIndexWithEventSelect(0, index, nullptr, true);
        platform::ui::FieldEditor *editor = setup.view->currentEditor();
        if (!editor) {
            state.SkipWithError("no field editor");
            break;
        }
        // A title that differs from the one before, so every commit stores.
        editor->insertText((flip = !flip) ? QStringLiteral("x") : QStringLiteral("y"));
        editor->endEditingWithMovement(platform::ui::TextMovement::Return);
    }
}
BENCHMARK(BM_EditCommit)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace
