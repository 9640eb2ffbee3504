// Building the column matrix and walking its cells, for outlines of 10^5 and 10^6
// visible items.
#include "bench/support/BenchOutline.h"
#include "model/QNNode.h"
#include "model/QNTreeViewDataSource.h"
#include "outlineview/QNListViewAdapterAlgorithm.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using bench::NodeDataSource;

enum Shape {
    // Top-level items, each expanded normally with 99 leaf children: two long columns.
    Wide,
    // Chains 1000 items deep, each link expanded normally: 1000 columns.
    Deep,
    // Groups of 10 expanded with outline style inside items expanded normally,
    // three levels: columns mixing both styles.
    Mixed,
};

struct Outline {
    QNNodeRef root = QNNode::create();
    std::unique_ptr<NodeDataSource> dataSource = std::make_unique<NodeDataSource>(root);
};

// Adds up to `budget` visible items below the parent; answers how many it added.
std::int64_t addMixed(const QNNodeRef &parent, std::int64_t budget, int level)
{
    std::int64_t added = 0;
    while (added < budget) {
        const QNNodeRef item = QNNode::create();
        parent->addChild(item);
        ++added;
        if (level < 3 && added < budget) {
            item->setIsExpanded(true);
            item->setIsOutlineStyle(level % 2 == 1);
            added += addMixed(item, std::min<std::int64_t>(budget - added, level % 2 == 1 ? 10 : 30), level + 1);
        }
    }
    return added;
}

std::unique_ptr<Outline> makeOutline(Shape shape, std::int64_t items)
{
    auto outline = std::make_unique<Outline>();
    std::int64_t made = 0;
    while (made < items) {
        QNNodeRef top = QNNode::create();
        outline->root->addChild(top);
        ++made;
        switch (shape) {
        case Wide:
            for (int i = 0; i < 99 && made < items; ++i, ++made) {
                top->setIsExpanded(true);
                top->addChild(QNNode::create());
            }
            break;
        case Deep:
            for (int i = 1; i < 1000 && made < items; ++i, ++made) {
                top->setIsExpanded(true);
                QNNodeRef child = QNNode::create();
                top->addChild(child);
                top = child;
            }
            break;
        case Mixed:
            top->setIsExpanded(true);
            made += addMixed(top, std::min<std::int64_t>(items - made, 999), 1);
            break;
        }
    }
    return outline;
}

template <typename Algorithm>
std::unique_ptr<Algorithm> builtOver(const Outline &outline)
{
    auto algorithm = std::make_unique<Algorithm>();
    algorithm->setDataSource(outline.dataSource.get());
    algorithm->setRootItem(outline.root);
    algorithm->buildMatrix();
    return algorithm;
}

std::int64_t cellCount(const QNTreeViewAdapterAlgorithm &algorithm)
{
    std::int64_t cells = 0;
    for (std::uint64_t c = 0; c < algorithm.numberOfColumns(); ++c)
        cells += static_cast<std::int64_t>(algorithm.columnAtIndex(static_cast<std::int64_t>(c))->size());
    return cells;
}

template <typename Algorithm, Shape shape>
void BM_Build(benchmark::State &state)
{
    const std::int64_t items = state.range(0);
    const auto outline = makeOutline(shape, items);
    Algorithm algorithm;
    algorithm.setDataSource(outline->dataSource.get());
    algorithm.setRootItem(outline->root);
    for (auto _ : state)
        benchmark::DoNotOptimize(algorithm.buildMatrix());
    if (cellCount(algorithm) != items)
        state.SkipWithError("not every item was laid out");
    state.counters["columns"] = static_cast<double>(algorithm.numberOfColumns());
    state.SetItemsProcessed(state.iterations() * items);
}

// The first build of a new algorithm, whose columns grow from nothing.
template <typename Algorithm, Shape shape>
void BM_FirstBuild(benchmark::State &state)
{
    const std::int64_t items = state.range(0);
    const auto outline = makeOutline(shape, items);
    std::unique_ptr<Algorithm> algorithm;
    for (auto _ : state) {
        state.PauseTiming();
        algorithm.reset();
        algorithm = std::make_unique<Algorithm>();
        algorithm->setDataSource(outline->dataSource.get());
        algorithm->setRootItem(outline->root);
        state.ResumeTiming();
        benchmark::DoNotOptimize(algorithm->buildMatrix());
    }
    state.SetItemsProcessed(state.iterations() * items);
}

// Column by column, row by row: the order in which the table view measures cells.
template <typename Algorithm>
bool walkCells(Algorithm &algorithm)
{
    bool right = true;
    for (std::int64_t c = 0; c < static_cast<std::int64_t>(algorithm.numberOfColumns()); ++c) {
        const std::int64_t rows = static_cast<std::int64_t>(algorithm.columnAtIndex(c)->size());
        for (std::int64_t r = 0; r < rows; ++r) {
            std::int64_t column = 0, index = 0;
            algorithm.columnIndexByItem(&column, &index, algorithm.itemAtColumnIndex(c, r));
            right &= column == c && index == r;
        }
    }
    return right;
}

// In display order, as selection and find go through the outline; in the tree layout
// this hops between columns.
template <typename Algorithm>
bool walkDisplayOrder(Algorithm &algorithm, const QNNodeRef &root)
{
    bool right = true;
    for (const QNNodeRef &item : algorithm.visibleDescendentsOfItem(root)) {
        std::int64_t column = 0, index = 0;
        algorithm.columnIndexByItem(&column, &index, item);
        right &= algorithm.itemAtColumnIndex(column, index) == item;
    }
    return right;
}

// A view keeps its adapter and walks it after every reload: one algorithm for the
// whole run that has walked once before, every pass starting from a fresh build.
template <typename Algorithm, Shape shape, bool displayOrder>
void BM_Walk(benchmark::State &state)
{
    const std::int64_t items = state.range(0);
    const auto outline = makeOutline(shape, items);
    const auto algorithm = builtOver<Algorithm>(*outline);
    displayOrder ? walkDisplayOrder(*algorithm, outline->root) : walkCells(*algorithm);
    for (auto _ : state) {
        state.PauseTiming();
        algorithm->buildMatrix();
        state.ResumeTiming();
        if (!(displayOrder ? walkDisplayOrder(*algorithm, outline->root) : walkCells(*algorithm)))
            state.SkipWithError("wrong cell");
    }
    state.SetItemsProcessed(state.iterations() * items);
}

// The first walk of a new algorithm, which also makes its lookup tables.
template <typename Algorithm, Shape shape>
void BM_FirstWalkCells(benchmark::State &state)
{
    const std::int64_t items = state.range(0);
    const auto outline = makeOutline(shape, items);
    std::unique_ptr<Algorithm> algorithm;
    for (auto _ : state) {
        state.PauseTiming();
        algorithm.reset();
        algorithm = builtOver<Algorithm>(*outline);
        state.ResumeTiming();
        if (!walkCells(*algorithm))
            state.SkipWithError("wrong cell");
    }
    state.SetItemsProcessed(state.iterations() * items);
}

template <typename Algorithm, Shape shape>
void BM_WalkCells(benchmark::State &state)
{
    BM_Walk<Algorithm, shape, false>(state);
}

template <typename Algorithm, Shape shape>
void BM_WalkDisplayOrder(benchmark::State &state)
{
    BM_Walk<Algorithm, shape, true>(state);
}

using Tree = QNTreeViewAdapterAlgorithm;
using List = QNListViewAdapterAlgorithm;

#define LAYOUT_BENCH(fn, algorithm, shape)                                                                             \
    BENCHMARK_TEMPLATE(fn, algorithm, shape)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)

LAYOUT_BENCH(BM_Build, Tree, Wide);
LAYOUT_BENCH(BM_Build, Tree, Deep);
LAYOUT_BENCH(BM_Build, Tree, Mixed);
LAYOUT_BENCH(BM_Build, List, Wide);
LAYOUT_BENCH(BM_Build, List, Deep);
LAYOUT_BENCH(BM_Build, List, Mixed);
LAYOUT_BENCH(BM_FirstBuild, Tree, Wide);
LAYOUT_BENCH(BM_FirstBuild, List, Deep);
LAYOUT_BENCH(BM_WalkCells, Tree, Wide);
LAYOUT_BENCH(BM_WalkCells, Tree, Deep);
LAYOUT_BENCH(BM_WalkCells, Tree, Mixed);
LAYOUT_BENCH(BM_WalkCells, List, Mixed);
LAYOUT_BENCH(BM_FirstWalkCells, Tree, Wide);
LAYOUT_BENCH(BM_FirstWalkCells, Tree, Deep);
LAYOUT_BENCH(BM_WalkDisplayOrder, Tree, Wide);
LAYOUT_BENCH(BM_WalkDisplayOrder, Tree, Deep);
LAYOUT_BENCH(BM_WalkDisplayOrder, Tree, Mixed);
LAYOUT_BENCH(BM_WalkDisplayOrder, List, Mixed);

} // namespace
