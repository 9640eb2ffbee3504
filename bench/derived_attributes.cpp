// Derived check states and number labels: whole rebuilds, and the partial
// recomputation after one edit in a large outline.

#include "model/QNDataSource.h"
#include "model/QNTreeRuntimeAttributesController.h"
#include "model/QNTreeUndoController.h"
#include "platform/undo/UndoManager.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <cstring>
#include <deque>
#include <malloc.h>

namespace {

using RAC = QNTreeRuntimeAttributesController;

// An outline of `count` items, ten children per item filled level by level
// (10^6 items reach depth 6); every 7th item checked, every 23rd without a box.
std::unique_ptr<RAC> makeOutline(int count)
{
    auto c = std::make_unique<RAC>();
    auto legal = QNNumberLabelFormat::initWithNumberType(1);
    legal->setSeparator(".");
    c->setNumberLabelFormat(legal);
    std::deque<QNNode *> parents{c->tree()->rootNode().get()};
    int made = 0;
    while (made < count) {
        QNNode *parent = parents.front();
        parents.pop_front();
        for (int k = 0; k < 10 && made < count; ++k, ++made) {
            QNNodeRef item = QNNode::create();
            if (made % 7 == 3)
                item->setDataForKey(true, "checkStatus");
            if (made % 23 == 5)
                item->setDataForKey(false, "showCheckState");
            parent->addChild(item);
            parents.push_back(item.get());
        }
    }
    return c;
}

// The last item of the outline: a leaf at the deepest level.
QNNodeRef deepItem(const RAC &c) { return c.tree()->lastItemByItem(nullptr); }

// The first rebuild of a freshly read outline, whose items hold no derived
// values yet (what loading a document costs).
void BM_FullRebuildFromEmpty(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto c = makeOutline(int(state.range(0)));
        state.ResumeTiming();
        c->buildRuntimeCheckState();
        c->buildRuntimeNumberLabel();
        state.PauseTiming();
        c.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FullRebuildFromEmpty)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_FullRebuild(benchmark::State &state)
{
    auto c = makeOutline(int(state.range(0)));
    c->buildRuntimeCheckState();
    c->buildRuntimeNumberLabel();
    for (auto _ : state) {
        c->buildRuntimeCheckState();
        c->buildRuntimeNumberLabel();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FullRebuild)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_BuildCheckStatesFromEmpty(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto c = makeOutline(int(state.range(0)));
        state.ResumeTiming();
        c->buildRuntimeCheckState();
        state.PauseTiming();
        c.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildCheckStatesFromEmpty)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_BuildNumberLabelsFromEmpty(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto c = makeOutline(int(state.range(0)));
        state.ResumeTiming();
        c->buildRuntimeNumberLabel();
        state.PauseTiming();
        c.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildNumberLabelsFromEmpty)->Arg(1000000)->Unit(benchmark::kMillisecond);

// One edit per iteration in a rebuilt outline; edits alternate with their
// reverse so the outline stays the same size.
enum Edit {
    RetitleDeepItem,
    CheckDeepItem,
    CheckTopLevelItem,
    AddAndDeleteDeepItem,
    IndentAndOutdentDeepItem,
    MoveDeepItemAcross,
    AddAndDeleteFirstTopLevelItem,
};

void BM_PartialAfterOneEdit(benchmark::State &state, Edit edit)
{
    const int count = int(state.range(0));
    auto c = makeOutline(count);
    c->buildRuntimeCheckState();
    c->buildRuntimeNumberLabel();
    const QNNodeRef deep = deepItem(*c);
    const QNNodeRef deepParent = deep->parent();
    const QNNodeRef first = c->tree()->firstItem();
    const QNNodeRef otherParent = c->tree()->prevItemByItem(c->tree()->prevItemByItem(deepParent));
    QNNodeRef made;
    bool odd = false;
    for (auto _ : state) {
        odd = !odd;
        switch (edit) {
        case RetitleDeepItem:
            c->setObjectValueForKeyByItem(odd ? "a" : "b", "title", deep);
            break;
        case CheckDeepItem:
            c->setObjectValueForKeyByItem(odd, "checkStatus", deep);
            break;
        case CheckTopLevelItem:
            c->setObjectValueForKeyByItem(odd, "checkStatus", first);
            break;
        case AddAndDeleteDeepItem:
            if (odd)
                made = c->insertSiblingWithSelected(deep);
            else
                c->deleteItem(made);
            break;
        case IndentAndOutdentDeepItem:
            if (odd)
                c->makeItemChild(deep);
            else
                c->makeItemParent(deep);
            break;
        case MoveDeepItemAcross:
            c->moveItemToParentAtIndex(deep, odd ? otherParent : deepParent, -1);
            break;
        case AddAndDeleteFirstTopLevelItem:
            if (odd)
                made = c->insertSiblingWithSelected(first);
            else
                c->deleteItem(made);
            break;
        }
    }
}
BENCHMARK_CAPTURE(BM_PartialAfterOneEdit, RetitleDeepItem, RetitleDeepItem)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PartialAfterOneEdit, CheckDeepItem, CheckDeepItem)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PartialAfterOneEdit, AddAndDeleteDeepItem, AddAndDeleteDeepItem)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PartialAfterOneEdit, IndentAndOutdentDeepItem, IndentAndOutdentDeepItem)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PartialAfterOneEdit, MoveDeepItemAcross, MoveDeepItemAcross)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PartialAfterOneEdit, CheckTopLevelItem, CheckTopLevelItem)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PartialAfterOneEdit, AddAndDeleteFirstTopLevelItem, AddAndDeleteFirstTopLevelItem)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);

// Checking one item among many siblings without a check box: every boxless
// leaf under the item's parent is brought up to date once.
void BM_CheckAmongBoxlessSiblings(benchmark::State &state)
{
    RAC c;
    QNNodeRef parent = QNNode::create();
    c.tree()->rootNode()->addChild(parent);
    for (int i = 0; i < state.range(0); ++i) {
        QNNodeRef leaf = QNNode::create();
        leaf->setDataForKey(false, "showCheckState");
        parent->addChild(leaf);
    }
    QNNodeRef item = QNNode::create();
    parent->addChild(item);
    c.buildRuntimeCheckState();
    bool odd = false;
    for (auto _ : state) {
        odd = !odd;
        c.setObjectValueForKeyByItem(odd, "checkStatus", item);
    }
}
BENCHMARK(BM_CheckAmongBoxlessSiblings)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

struct UndoSource : QNTreeUndoControllerDataSource {
    platform::UndoManager *manager = nullptr;
    platform::UndoManager *undoManager() override { return manager; }
    QNDataSourceDelegate *delegate() const override { return nullptr; }
};

// Select all and Delete among range(0) siblings under the root, then Undo; every
// other sibling when range(1) is 1 (the undo then puts items between others back).
void BM_DeleteAndUndoSiblings(benchmark::State &state)
{
    platform::ManualEventTurn turn;
    platform::UndoManager undo(&turn);
    undo.setGroupsByEvent(false);
    UndoSource source;
    source.manager = &undo;
    QNTreeUndoController c(&source);
    const QNNodeRef root = c.tree()->rootNode();
    QNNodeList chosen;
    for (int i = 0; i < state.range(0); ++i) {
        QNNodeRef item = QNNode::create();
        root->addChild(item);
        if (state.range(1) == 0 || i % 2 == 0)
            chosen.push_back(std::move(item));
    }
    c.buildRuntimeCheckState();
    c.buildRuntimeNumberLabel();
    for (auto _ : state) {
        undo.beginUndoGrouping();
        c.deleteItems(chosen);
        undo.endUndoGrouping();
        undo.undo();
        state.PauseTiming();
        if (root->countChildren() != std::uint64_t(state.range(0)))
            state.SkipWithError("undo did not restore the siblings");
        undo.removeAllActions();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(chosen.size()));
}

} // namespace

BENCHMARK(BM_DeleteAndUndoSiblings)
    ->Args({100000, 0})->Args({1000000, 0})->Args({100000, 1})->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);

namespace {

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// A chain of range(0) items, each the only child of the one before, loaded as a
// document loads one: check states and labels rebuilt, then the numbering of
// the settings set (shown or not, the document always sets it). Reports the
// resident bytes the loaded chain takes per item, and times the loading.
void BM_DeepChainLoad(benchmark::State &state)
{
    const int depth = int(state.range(0));
    auto legal = QNNumberLabelFormat::initWithNumberType(1);
    legal->setSeparator(".");
    double perItem = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        const long before = residentKb();
        auto ds = std::make_unique<QNDataSource>();
        QNNode *parent = ds->rootItem().get();
        for (int i = 0; i < depth; ++i) {
            QNNodeRef item = QNNode::create();
            item->setDataForKey(QStringLiteral("item"), QStringLiteral("title"));
            parent->addChildQuietly(item);
            parent = item.get();
        }
        state.ResumeTiming();
        ds->treeUndoController()->buildRuntimeCheckState();
        ds->treeUndoController()->buildRuntimeNumberLabel();
        ds->setNumberLabelFormat(legal);
        state.PauseTiming();
        perItem = double(residentKb() - before) * 1024.0 / depth;
        ds.reset();
        state.ResumeTiming();
    }
    state.counters["bytes_per_item"] = perItem;
}

} // namespace

// 10^5 only with labels that cost O(1) per item: stored whole, they take ~20 GB.
BENCHMARK(BM_DeepChainLoad)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
