// Editing commands on a document window: each case runs the command as the
// user gives it and ends with the main view's repaint.
#include "app/WLDocument.h"
#include "app/WLOutlineViewControllers.h"
#include "model/WLPrefDefaults.h"
#include "platform/core/Clock.h"
#include "platform/core/DelayedMessages.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/ResponderChain.h"
#include "platform/undo/UndoManager.h"
#include "support/BenchDocument.h"
#include "support/BenchOutline.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct ActionsEnvironment {
    ActionsEnvironment()
    {
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
        WLWindow::registerResources();
        WLInstallOutlineViewControllers();
        // Work split into turns (deferred measuring) times itself on the real
        // clock, as in the program: a turn stops after its few milliseconds and
        // the rest waits for later turns, which the user does not wait for.
        platform::Clock::setCurrent(&realTime);
    }
    ~ActionsEnvironment() { platform::Clock::setCurrent(nullptr); }
    platform::ManualRunLoop loop;
    platform::SystemClock realTime;
    platform::TemporaryStandardUserDefaults settings;
};

ActionsEnvironment &actionsEnvironment()
{
    static ActionsEnvironment env;
    return env;
}

// The rest of the event-loop turn: what was scheduled for it (the delayed
// edit, one measuring turn), not the measuring turns that follow it.
void runPending()
{
    actionsEnvironment().loop.runDue();
}

// count items under 100 top-level items, ten children to a parent, all
// collapsed; the window shows the tree view.
std::unique_ptr<WLDocument> actionsDocument(std::int64_t count)
{
    actionsEnvironment();
    return bench::documentWithWindow(
        count,
        [](std::int64_t n) {
            QNNodeRef node = QNNode::create();
            node->setDataForKey(bench::words(unsigned(n), 20), QStringLiteral("title"));
            return node;
        },
        runPending);
}

// Return in a title: the edit commits, a sibling is added after it, the view
// reloads and the new item is edited.
void BM_AddItem(benchmark::State &state)
{
    auto doc = actionsDocument(state.range(0));
    WLWindowController *window = doc->windowController();
    const QNNodeRef root = doc->dataSource()->rootItem();
    window->selectItems({root->childAtIndex(50)});
    window->editSelectedItem(platform::ui::Sender());
    runPending();
    for (auto _ : state) {
        window->addItem(platform::ui::Sender());
        runPending();
        bench::repaintMainView(window);
        doc->undoManager()->endOfEventTurn();
    }
    if (!window->isInEditing())
        state.SkipWithError("the new item is not being edited");
    window->endEditingForMainView();
    doc->undoManager()->removeAllActions();
}
BENCHMARK(BM_AddItem)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Every item shown, then that undone.
void BM_ShowAllItems(benchmark::State &state)
{
    auto doc = actionsDocument(state.range(0));
    WLWindowController *window = doc->windowController();
    window->selectItems({doc->dataSource()->rootItem()->childAtIndex(0)});
    for (auto _ : state) {
        window->showAllItems(platform::ui::Sender());
        runPending();
        bench::repaintMainView(window);
        state.PauseTiming();
        doc->undoManager()->endOfEventTurn();
        doc->undoManager()->undo();
        runPending();
        doc->undoManager()->removeAllActions();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShowAllItems)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ShowAllItemsUndo(benchmark::State &state)
{
    auto doc = actionsDocument(state.range(0));
    WLWindowController *window = doc->windowController();
    window->selectItems({doc->dataSource()->rootItem()->childAtIndex(0)});
    for (auto _ : state) {
        state.PauseTiming();
        window->showAllItems(platform::ui::Sender());
        runPending();
        doc->undoManager()->endOfEventTurn();
        state.ResumeTiming();
        doc->undoManager()->undo();
        runPending();
        bench::repaintMainView(window);
        state.PauseTiming();
        doc->undoManager()->removeAllActions();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShowAllItemsUndo)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// count selected siblings deleted, then the delete undone; each half timed.
void BM_DeleteSelected(benchmark::State &state)
{
    const std::int64_t count = state.range(0);
    auto doc = actionsDocument(100);
    WLWindowController *window = doc->windowController();
    const QNNodeRef parent = doc->dataSource()->rootItem()->childAtIndex(0);
    QNNodeList selected;
    for (std::int64_t i = 0; i < count; ++i) {
        QNNodeRef node = QNNode::create();
        node->setDataForKey(bench::words(unsigned(i), 20), QStringLiteral("title"));
        parent->addChild(node);
        selected.push_back(node);
    }
    parent->setIsExpanded(true);
    window->reloadData();
    runPending();
    double deleteSeconds = 0;
    double undoSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window->selectItems(selected);
        if (window->selectedItems().size() != selected.size()) {
            state.SkipWithError("the items are not all selected");
            break;
        }
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        window->delete_(platform::ui::Sender());
        runPending();
        bench::repaintMainView(window);
        deleteSeconds += double(timer.nsecsElapsed()) / 1e9;
        doc->undoManager()->endOfEventTurn();
        timer.restart();
        doc->undoManager()->undo();
        runPending();
        bench::repaintMainView(window);
        undoSeconds += double(timer.nsecsElapsed()) / 1e9;
        state.PauseTiming();
        doc->undoManager()->removeAllActions();
        state.ResumeTiming();
    }
    state.counters["delete_s"] = benchmark::Counter(deleteSeconds / double(state.iterations()));
    state.counters["undo_s"] = benchmark::Counter(undoSeconds / double(state.iterations()));
}
BENCHMARK(BM_DeleteSelected)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The tags of the menus and the toolbar, judged in one validation pass with
// count siblings selected, as a menu shows.
void BM_Validate(benchmark::State &state)
{
    const std::int64_t count = state.range(0);
    auto doc = actionsDocument(100);
    WLWindowController *window = doc->windowController();
    const QNNodeRef parent = doc->dataSource()->rootItem()->childAtIndex(1);
    QNNodeList selected;
    for (std::int64_t i = 0; i < count; ++i) {
        QNNodeRef node = QNNode::create();
        node->setDataForKey(bench::words(unsigned(i), 20), QStringLiteral("title"));
        node->setDataForKey(2, QStringLiteral("label"));
        parent->addChild(node);
        selected.push_back(node);
    }
    parent->setIsExpanded(true);
    window->reloadData();
    runPending();
    window->selectItems(selected);
    if (window->selectedItems().size() != selected.size()) {
        state.SkipWithError("the items are not all selected");
        return;
    }
    static const int tags[] = {0,   101, 102, 103, 104, 401, 402, 405, 406, 501, 502, 503, 504, 505, 506,
                               507, 508, 509, 510, 511, 512, 513, 514, 515, 516, 517, 518, 519, 520, 521,
                               522, 523, 524, 601, 602, 603, 604, 605, 606, 607, 608, 609, 610, 611, 614,
                               615, 616, 701, 702, 1001, 1002, 1003};
    int available = 0;
    for (auto _ : state) {
        platform::ui::ValidationPass pass;
        for (int tag : tags)
            available += window->validateAction(tag) ? 1 : 0;
    }
    benchmark::DoNotOptimize(available);
}
BENCHMARK(BM_Validate)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
