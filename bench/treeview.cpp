// The outline view over 10^4 to 10^6 items: what the display policy adds to
// each cell it fills, in a wide outline and down a deep chain.
#include "bench/support/BenchOutline.h"
#include "model/QNDataSource.h"
#include "model/QNNode.h"
#include "outlineview/QNTreeCell.h"
#include "outlineview/QNTreeViewAdapter.h"
#include "outlineview/QNTreeViewControllerCore.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

enum Kind { Tree, List };

// Top-level items expanded normally, ten children each, every third child
// expanded with outline style over four grandchildren, some with labels and
// notes; or one chain of items each expanded with outline style.
struct Outline {
    QNDataSource ds;
    std::shared_ptr<QNTreeViewAdapterAlgorithm> adapter;
    QNTreeViewControllerCore policy;
    std::int64_t items = 0;

    QNNodeRef add(const QNNodeRef &parent)
    {
        QNNodeRef item = QNNode::create();
        item->setDataForKey(QStringLiteral("Item %1 of the outline").arg(items), QStringLiteral("title"));
        if (items % 7 == 0)
            item->setDataForKey(int(items % 8), QStringLiteral("label"));
        if (items % 11 == 0) {
            item->setDataForKey(QStringLiteral("A note"), QStringLiteral("note"));
            item->setDataForKey(true, QStringLiteral("showNote"));
        }
        ++items;
        parent->addChild(item);
        return item;
    }

    Outline(Kind kind, std::int64_t count, bool chain)
    {
        const QNNodeRef root = ds.rootItem();
        if (chain) {
            QNNodeRef parent = root;
            while (items < count) {
                parent = add(parent);
                parent->setIsExpanded(true);
                parent->setIsOutlineStyle(true);
            }
        } else {
            bench::buildTwoColumnOutline(root, count, items, [this](const QNNodeRef &parent) { return add(parent); });
        }
        ds.treeUndoController()->buildRuntimeCheckState();
        if (kind == Tree)
            adapter = std::make_shared<QNTreeViewAdapter>();
        else
            adapter = std::make_shared<QNListViewAdapter>();
        adapter->setDataSource(&ds);
        adapter->setRootItem(root);
        policy.setAdapterAlgo(adapter);
        policy.setDataSource(&ds);
        policy.setIsShowCheckBox(true);
        policy.setIsShowNumberLabel(true);
        policy.setLabelColors({platform::Color::grayColor(), platform::Color::grayColor(),
                               platform::Color::grayColor(), platform::Color::grayColor(),
                               platform::Color::grayColor(), platform::Color::grayColor(),
                               platform::Color::grayColor()});
        policy.setIsDrawTextWithLabelColor(true);
        adapter->buildMatrix();
    }

    // The measuring fill of every cell, as a full measuring pass asks for it.
    void fillAll(QNTreeCell &cell)
    {
        for (std::uint64_t c = 0; c < adapter->numberOfColumns(); ++c) {
            const std::int64_t n = static_cast<std::int64_t>(adapter->columnAtIndex(std::int64_t(c))->size());
            for (std::int64_t i = 0; i < n; ++i) {
                policy.prepareCellForMeasuring(&cell, std::int64_t(c), i);
                benchmark::DoNotOptimize(cell.indentLevel());
            }
        }
    }
};

// Every cell's measuring fill: the policy's share of a measuring pass.
template <Kind kind>
void BM_PolicyFill(benchmark::State &state)
{
    Outline outline(kind, state.range(0), false);
    QNTreeCell cell;
    for (auto _ : state) {
        // A fresh build each time: nothing remembered from the last pass.
        state.PauseTiming();
        outline.adapter->buildMatrix();
        state.ResumeTiming();
        outline.fillAll(cell);
    }
    state.SetItemsProcessed(state.iterations() * outline.items);
}

// A chain expanded with outline style: every cell sits in one column of the
// tree (the list alike) at the depth of its item; filling stays linear.
template <Kind kind>
void BM_PolicyFillDeepChain(benchmark::State &state)
{
    Outline outline(kind, state.range(0), true);
    QNTreeCell cell;
    for (auto _ : state) {
        state.PauseTiming();
        outline.adapter->buildMatrix();
        state.ResumeTiming();
        outline.fillAll(cell);
    }
    state.SetItemsProcessed(state.iterations() * outline.items);
}

} // namespace

BENCHMARK_TEMPLATE(BM_PolicyFill, Tree)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PolicyFill, List)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PolicyFillDeepChain, Tree)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PolicyFillDeepChain, List)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
