// Document windows: building a loaded document's window up to its first
// grabbed frame, opening, switching and closing tabs, and the reselection
// filter that runs in every tab after an undo.
#include "app/WLDocument.h"
#include "model/WLPrefDefaults.h"
#include "platform/archive/Coder.h"
#include "platform/core/DelayedMessages.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/undo/UndoManager.h"
#include "support/BenchOutline.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A document whose undo asks every tab to select `toSelect`.
class BenchDocument : public WLDocument {
public:
    // Returned by itemsToBeSelected(); BM_UndoReselect fills it with every item of the document.
    QNNodeList toSelect;
    QNNodeList itemsToBeSelected() const override { return toSelect; }
};

// Shared set-up built once per process: the preference defaults are installed before the window
// resources are registered, and the manual run loop and temporary user defaults live as long as
// the benchmarks do.
struct Environment {
    Environment()
    {
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
        WLWindow::registerResources();
    }
    platform::ManualRunLoop loop;
    platform::TemporaryStandardUserDefaults settings;
};

Environment &environment()
{
    // A function-local static, built on the first call, so every benchmark that makes a document
    // gets the same environment first.
    static Environment env;
    return env;
}

// count items: 100 top-level items, each with its share of children, the
// children again with ten of their own where there are enough.
std::unique_ptr<BenchDocument> documentWithItems(std::int64_t count)
{
    // Makes sure the defaults and resources exist before any document is built.
    environment();
    auto doc = std::make_unique<BenchDocument>();
    doc->makeEmptyDataSource();
    const QNNodeRef root = doc->dataSource()->rootItem();
    std::int64_t made = 0;
    // Items are added breadth first: up to 100 under the root, then ten under each earlier item in
    // turn until count is reached. With count 250, the first 15 top-level items get ten children
    // each and the rest get none.
    const std::int64_t top = std::min<std::int64_t>(100, count);
    QNNodeList parents;
    for (std::int64_t i = 0; i < top; ++i, ++made) {
        QNNodeRef node = QNNode::create();
        node->setDataForKey(bench::words(unsigned(made), 20), QStringLiteral("title"));
        root->addChild(node);
        parents.push_back(node);
    }
    std::size_t next = 0;
    while (made < count) {
        const QNNodeRef parent = parents[next++];
        for (int k = 0; k < 10 && made < count; ++k, ++made) {
            QNNodeRef node = QNNode::create();
            node->setDataForKey(bench::words(unsigned(made), 20), QStringLiteral("title"));
            parent->addChild(node);
            parents.push_back(node);
        }
    }
    // The build starts with an empty undo stack, so no timed step finds the insertions waiting
    // there.
    doc->undoManager()->removeAllActions();
    return doc;
}

void drain()
{
    // Runs due delayed messages for at most 20 rounds, stopping early once a round runs none, then
    // delivers pending deferred deletes so objects freed with deleteLater are gone before the next
    // document is built.
    for (int i = 0; i < 20 && environment().loop.runDue() > 0; ++i) {
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_MakeWindowControllers(benchmark::State &state)
{
    const std::int64_t count = state.range(0);
    auto doc = documentWithItems(count);
    for (auto _ : state) {
        // Timed by hand: building and freeing a million items around it
        // would otherwise show up in the figure.
        QElapsedTimer timer;
        timer.start();
        // Only making the window controllers and grabbing the first frame fall inside the
        // hand-kept timer.
        doc->makeWindowControllers();
        QImage frame = doc->windowController()->window()->grab().toImage();
        benchmark::DoNotOptimize(frame.constBits());
        // Converts nanoseconds to the seconds SetIterationTime expects.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // Closing, draining and rebuilding happen after the time is recorded, so they stay out of
        // the figure.
        doc->close();
        drain();
        doc = documentWithItems(count);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
// UseManualTime makes the reported time the SetIterationTime values alone, over three fixed
// iterations.
BENCHMARK(BM_MakeWindowControllers)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

void BM_OpenTab(benchmark::State &state)
{
    auto doc = documentWithItems(state.range(0));
    doc->makeWindowControllers();
    const QNNodeRef root = doc->dataSource()->rootItem();
    std::uint64_t i = 0;
    for (auto _ : state) {
        // Cycles through the top-level items; with 1,000,000 items there are 100 of them.
        const QNNodeRef item = root->childAtIndex(i++ % root->countChildren());
        benchmark::DoNotOptimize(doc->showItemSeparately(item));
        // Removing the tab, clearing undo and draining are paused, so each iteration times one
        // open and the next one starts from the same state.
        state.PauseTiming();
        doc->removeWidgetController(doc->widgetControllerForItem(item));
        doc->undoManager()->removeAllActions();
        drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenTab)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_SwitchTab(benchmark::State &state)
{
    auto doc = documentWithItems(state.range(0));
    doc->makeWindowControllers();
    const QNNodeRef root = doc->dataSource()->rootItem();
    // Nine extra tabs; with the main one that makes the ten that the loop below cycles through
    // with i % 10.
    for (std::uint64_t i = 0; i < 9; ++i)
        doc->showItemSeparately(root->childAtIndex(i));
    WLWindowController *main = doc->windowController();
    std::uint64_t i = 0;
    for (auto _ : state)
        main->selectWidgetAtIndex(i++ % 10);
}
BENCHMARK(BM_SwitchTab)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_CloseAllTabs(benchmark::State &state)
{
    const std::int64_t tabs = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        // The whole document set-up stays outside the timed part.
        auto doc = documentWithItems(tabs);
        QVariantList listed;
        // Records every item below the root once, in depth-first order, and stores the list under
        // "rootItems" in the data source before the window is made.
        std::vector<QNNodeRef> stack{doc->dataSource()->rootItem()};
        while (!stack.empty()) {
            QNNodeRef node = stack.back();
            stack.pop_back();
            for (const QNNodeRef &child : node->children()) {
                listed << platform::codingVariant(child);
                stack.push_back(child);
            }
        }
        doc->dataSource()->setObjectValueForKey(listed, QStringLiteral("rootItems"));
        doc->makeWindowControllers();
        // The event loop has run by the time the user closes the window.
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
        // Only the close is timed; draining the loop and freeing the document are paused.
        doc->close();
        state.PauseTiming();
        drain();
        doc.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CloseAllTabs)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UndoReselect(benchmark::State &state)
{
    auto doc = documentWithItems(state.range(0));
    doc->makeWindowControllers();
    const QNNodeRef root = doc->dataSource()->rootItem();
    for (std::uint64_t i = 0; i < 9; ++i)
        doc->showItemSeparately(root->childAtIndex(i));
    // Every item wants to be selected.
    std::vector<QNNodeRef> stack{root};
    // Every item below the root is collected once, depth first.
    while (!stack.empty()) {
        QNNodeRef node = stack.back();
        stack.pop_back();
        for (const QNNodeRef &child : node->children()) {
            doc->toSelect.push_back(child);
            stack.push_back(child);
        }
    }
    // Each iteration posts one undo notification with the document's undo manager as its object,
    // and so runs the reselection in every open tab.
    for (auto _ : state)
        platform::NotificationCenter::defaultCenter().post(platform::UndoManagerDidUndoChangeNotification,
                                                           doc->undoManager());
    // Counts each wanted item once per tab: ten tabs, the main one and the nine opened above.
    state.SetItemsProcessed(state.iterations() * std::int64_t(doc->toSelect.size()) * 10);
}
BENCHMARK(BM_UndoReselect)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
