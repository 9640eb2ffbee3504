// The table view engine over outlines of 10^4 to 10^6 visible items: reloads
// that measure only the first screens, layout passes from stored heights,
// measuring everything, and the memory the geometry takes.
#include "bench/support/BenchOutline.h"
#include "model/QNNode.h"
#include "model/QNTreeViewDataSource.h"
#include "outlineview/QNListViewAdapterAlgorithm.h"
#include "outlineview/QNMeasuringCell.h"
#include "outlineview/QNTableScrollHost.h"
#include "outlineview/QNTableView.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QTextLayout>

#include <memory>

namespace {

using bench::NodeDataSource;

// Lays its title out at the column's width, as a text cell does.
class LayoutCell : public QNMeasuringCell {
public:
    std::unique_ptr<QNMeasuringCell> copy() const override { return std::make_unique<LayoutCell>(*this); }
    void setObjectValue(const QVariant &value) override { m_text = value.toString(); }
    QSizeF cellSizeForBounds(const QRectF &bounds) override
    {
        QTextLayout layout(m_text, m_font);
        layout.beginLayout();
        double height = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(bounds.width());
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout.endLayout();
        return QSizeF(bounds.width(), height);
    }

private:
    QString m_text;
    QFont m_font{QStringLiteral("Sans"), 13};
};

class Host : public QNTableScrollHost {
public:
    QSizeF contentSize() const override { return QSizeF(1200, 800); }
    QRectF documentVisibleRect() const override { return QRectF(0, 0, 1200, 800); }
    void scrollToPoint(const QPointF &) override {}
    double lineScroll() const override { return 0; }
    void setLineScroll(double) override {}
    void setNeedsDisplayInRect(const QRectF &) override {}
};

enum Kind { Tree, List };

// Top-level items expanded normally, ten children each, every third child
// expanded with outline style over four grandchildren: two columns in the tree.
struct Setup {
    QNNodeRef root = QNNode::create();
    std::unique_ptr<NodeDataSource> dataSource = std::make_unique<NodeDataSource>(root);
    std::shared_ptr<QNTreeViewAdapterAlgorithm> adapter;
    Host host;
    std::unique_ptr<QNTableView> view = std::make_unique<QNTableView>();
    std::int64_t items = 0;

    Setup(Kind kind, std::int64_t count)
    {
        auto add = [&](const QNNodeRef &parent) {
            QNNodeRef item = QNNode::create();
            item->setDataForKey(QStringLiteral("Item %1 of the outline").arg(items++), QStringLiteral("title"));
            parent->addChild(item);
            return item;
        };
        while (items < count) {
            QNNodeRef top = add(root);
            top->setIsExpanded(true);
            for (int i = 0; i < 10 && items < count; ++i) {
                QNNodeRef child = add(top);
                if (i % 3 == 0) {
                    child->setIsExpanded(true);
                    child->setIsOutlineStyle(true);
                    for (int k = 0; k < 4 && items < count; ++k)
                        add(child);
                }
            }
        }
        if (kind == Tree)
            adapter = std::make_shared<QNTreeViewAdapterAlgorithm>();
        else
            adapter = std::make_shared<QNListViewAdapterAlgorithm>();
        adapter->setDataSource(dataSource.get());
        adapter->setRootItem(root);
        view->setAdapterAlgo(adapter);
        LayoutCell prototype;
        for (int c = 0; c < 2; ++c) {
            auto column = std::make_shared<QNTableColumnBase>(QVariant(qlonglong(c)));
            column->setDataCell(&prototype);
            column->setWidth(300);
            view->addTableColumn(column);
        }
        view->setScrollHost(&host);
        view->setCellHeight(17);
    }
};

double residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 : 0;
}

// A reload of an outline shown before (after an edit): the deferred pass
// measures the first two screens and queues the rest at their old heights.
template <Kind kind>
void BM_Reload(benchmark::State &state)
{
    Setup setup(kind, state.range(0));
    setup.view->setDefersMeasuring(true);
    setup.view->reloadData();
    for (auto _ : state)
        setup.view->reloadData();
    state.SetItemsProcessed(state.iterations() * setup.items);
}

// The first reload of a view (opening a document).
template <Kind kind>
void BM_FirstReload(benchmark::State &state)
{
    Setup setup(kind, state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<QNTableView>();
        view->setAdapterAlgo(setup.adapter);
        for (const auto &column : setup.view->tableColumns())
            view->addTableColumn(column);
        view->setScrollHost(&setup.host);
        view->setCellHeight(17);
        view->setDefersMeasuring(true);
        state.ResumeTiming();
        view->reloadData();
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * setup.items);
}

template <Kind kind>
void BM_LayoutPass(benchmark::State &state)
{
    Setup setup(kind, state.range(0));
    setup.view->reloadData();
    for (auto _ : state)
        setup.view->rebuildRegionRect();
    state.SetItemsProcessed(state.iterations() * setup.items);
}

// Measuring everything after a deferred reload, compared with measuring the
// same titles with the cell alone; and draining by main-loop turns, with the
// longest turn.
template <Kind kind>
void BM_FinishMeasuring(benchmark::State &state)
{
    Setup setup(kind, state.range(0));
    setup.view->setDefersMeasuring(true);
    LayoutCell cell;
    QElapsedTimer timer;
    timer.start();
    for (std::int64_t i = 0; i < setup.items; ++i) {
        cell.setObjectValue(QStringLiteral("Item %1 of the outline").arg(i));
        benchmark::DoNotOptimize(cell.cellSizeForBounds(QRectF(0, 0, 300, 1e300)));
    }
    const double cellAlone = timer.nsecsElapsed() / 1e9;
    double finishing = 0;
    double longestTurn = 0;
    for (auto _ : state) {
        setup.view->reloadData();
        timer.restart();
        setup.view->finishMeasuring();
        finishing += timer.nsecsElapsed() / 1e9;
        state.PauseTiming();
        setup.view->reloadData();
        while (setup.view->hasQueuedItems()) {
            timer.restart();
            QCoreApplication::processEvents();
            longestTurn = std::max(longestTurn, timer.nsecsElapsed() / 1e6);
        }
        state.ResumeTiming();
    }
    state.counters["cell_alone_s"] = cellAlone;
    state.counters["x_cell_cost"] = finishing / double(state.iterations()) / cellAlone;
    state.counters["longest_turn_ms"] = longestTurn;
    state.SetItemsProcessed(state.iterations() * setup.items);
}

template <Kind kind>
void BM_Memory(benchmark::State &state)
{
    const double before = residentBytes();
    Setup setup(kind, state.range(0));
    const double outline = residentBytes();
    for (auto _ : state) {
        setup.view->reloadData();
    }
    const double bytes = double(setup.view->geometryBytes());
    state.counters["view_bytes_per_item"] = bytes / double(setup.items);
    state.counters["outline_MB"] = (outline - before) / 1e6;
    state.counters["process_MB"] = residentBytes() / 1e6;
}

} // namespace

BENCHMARK(BM_Reload<Tree>)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reload<List>)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstReload<Tree>)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutPass<Tree>)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutPass<List>)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinishMeasuring<Tree>)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Memory<Tree>)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
