// The find panel over a document window of a large outline: titles of 20 to
// 40 characters, a note on every fifth item, 100 top-level items with ten
// children to a parent, all collapsed.
#include "app/QNFindPanelController.h"
#include "app/WLDocument.h"
#include "app/WLOutlineViewControllers.h"
#include "editing/QNTreeViewController.h"
#include "model/QNDataSource.h"
#include "model/WLPrefDefaults.h"
#include "outlineview/QNTreeView.h"
#include "platform/core/Clock.h"
#include "platform/core/DelayedMessages.h"
#include "platform/text/AttributedString.h"
#include "platform/text/StringSearch.h"
#include "platform/ui/ResponderChain.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/Beep.h"
#include "platform/ui/Window.h"
#include "platform/undo/UndoManager.h"
#include "support/BenchDocument.h"
#include "support/BenchOutline.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Process-wide setup shared by every find benchmark: initial preference values, registered
// resources and outline view controllers, a manual run loop, a real clock, temporary user
// defaults, and a recording beep in scope for as long as the environment lives.
struct FindEnvironment {
    FindEnvironment()
    {
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
        WLWindow::registerResources();
        WLInstallOutlineViewControllers();
        QNFindPanelController::registerResources();
        // realTime is a member and is already constructed when this body runs; the destructor
        // clears the current clock before realTime is destroyed.
        platform::Clock::setCurrent(&realTime);
    }
    ~FindEnvironment() { platform::Clock::setCurrent(nullptr); }
    platform::ManualRunLoop loop;
    platform::SystemClock realTime;
    platform::TemporaryStandardUserDefaults settings;
    platform::ui::RecordingBeep beeps;
    // beepScope is initialised from beeps, so beeps must stay declared above it.
    platform::ui::ScopedBeep beepScope{beeps};
};

// A function-local static is built on the first call and then shared by every benchmark in the
// process, so setup is paid once.
FindEnvironment &environment()
{
    static FindEnvironment env;
    return env;
}

void runPending()
{
    // Benchmarks call this after each step, so work a step leaves on the manual loop runs inside
    // the span it belongs to.
    environment().loop.runDue();
}

// Every tenth title ends in " zq" (the Replace All cases change those).
QNNodeRef makeItem(std::int64_t n)
{
    QNNodeRef node = QNNode::create();
    // The second argument runs from 20 to 37 as n % 18 goes from 0 to 17; for example, n = 21
    // gives 23.
    QString title = bench::words(unsigned(n), 20 + int(n % 18));
    // Items 3, 13, 23 and so on get the suffix, one item in ten.
    if (n % 10 == 3)
        title += QStringLiteral(" zq");
    node->setDataForKey(title, QStringLiteral("title"));
    // Items 0, 5, 10 and so on get a note, and seeding it with n + 7 keeps the note's words apart
    // from the title's.
    if (n % 5 == 0)
        node->setDataForKey(bench::words(unsigned(n) + 7, 30), QStringLiteral("note"));
    return node;
}

std::unique_ptr<WLDocument> findDocument(std::int64_t count)
{
    // Called first so preferences and resources are in place before the document and its window
    // are built.
    environment();
    auto doc = bench::documentWithWindow(count, makeItem, runPending);
    doc->windowController()->platformWindow()->makeKeyAndOrderFront();
    doc->windowController()->platformWindow()->makeMainWindow();
    // The window is made key and main, and the queued work is drained before anything is timed.
    runPending();
    return doc;
}

// The panel is a shared instance reused by every benchmark, which is why each benchmark ends by
// resetting it. The wrap box is checked every time.
QNFindPanelController *panel(const QString &search, bool ignoreCase, const QString &replacement = {})
{
    QNFindPanelController *find = QNFindPanelController::sharedFindPanelController();
    find->searchTextField()->setText(search);
    find->replaceTextField()->setText(replacement);
    find->ignoreCaseCheckbox()->setChecked(ignoreCase);
    find->wrapCheckbox()->setChecked(true);
    return find;
}

// Nothing matches: every title and note is searched once, round to the start.
void BM_FindNoMatch(benchmark::State &state)
{
    auto doc = findDocument(state.range(0));
    // Selecting the first item gives each search the same starting point.
    doc->windowController()->selectItems({doc->dataSource()->firstItem()});
    QNFindPanelController *find = panel(QStringLiteral("xylophone"), state.range(1) != 0);
    for (auto _ : state) {
        // A match would mean the generated words contain the search text, so the run is flagged
        // instead of measured.
        if (find->findWithDirection(QNFindPanelController::DirectionNext))
            state.SkipWithError("found something");
    }
    state.SetLabel(state.range(1) ? "ignoring case" : "literal");
    QNFindPanelController::resetSharedFindPanelController();
}
// The second argument picks ignoring case (1) or a literal search (0), which is also used for the
// label.
BENCHMARK(BM_FindNoMatch)->Args({1000000, 0})->Args({1000000, 1})->Unit(benchmark::kMillisecond);

// From an edit to a match 100 items on (already in sight), to the repaint.
void BM_FindNextNearby(benchmark::State &state)
{
    auto doc = findDocument(state.range(0));
    WLWindowController *window = doc->windowController();
    QNDataSource *ds = doc->dataSource();
    // The first top-level items expanded down to the match.
    QNNodeRef start = ds->firstItem();
    QNNodeRef target = start;
    for (int i = 0; i < 100; ++i)
        target = ds->nextItemByItem(target);
    // Every ancestor is expanded, up to but not including the root, so that the target is in
    // sight.
    for (QNNodeRef up = target->parent(); up && up != ds->rootItem(); up = up->parent())
        up->setIsExpanded(true);
    target->setDataForKey(QStringLiteral("the kumquat is here"), QStringLiteral("title"));
    // Reloading and draining the loop here keeps the cost of the title change and the expansion
    // out of the timed span.
    window->reloadData();
    runPending();
    QNFindPanelController *find = panel(QStringLiteral("kumquat"), false);
    // The tree view's controller is needed to open an edit on the first item; dynamic_cast yields
    // null if it is of another type.
    auto *controller = dynamic_cast<QNTreeViewController *>(qobject_cast<QNTreeView *>(window->mainView())->controller());
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration opens an edit on the first item again, untimed, so every find starts from
        // an open edit at the same place.
        controller->editItem(start);
        runPending();
        state.ResumeTiming();
        if (!find->findWithDirection(QNFindPanelController::DirectionNext))
            state.SkipWithError("not found");
        runPending();
        bench::repaintMainView(window);
    }
    // Closes the edit the last iteration left open before the shared panel is reset.
    window->endEditingForMainView();
    QNFindPanelController::resetSharedFindPanelController();
}
BENCHMARK(BM_FindNextNearby)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A match deep in a collapsed branch: revealed with undo, reloaded, edited.
void BM_FindRevealCollapsed(benchmark::State &state)
{
    auto doc = findDocument(state.range(0));
    WLWindowController *window = doc->windowController();
    QNDataSource *ds = doc->dataSource();
    // Start at top-level item 50 and take the last child at each level down to a leaf, which is
    // the last item of that branch.
    QNNodeRef target = ds->rootItem()->childAtIndex(50);
    while (target->countChildren() > 0)
        target = target->children().back();
    target->setDataForKey(QStringLiteral("the kumquat is here"), QStringLiteral("title"));
    QNFindPanelController *find = panel(QStringLiteral("kumquat"), false);
    for (auto _ : state) {
        state.PauseTiming();
        // The open edit is ended and everything the previous find registered is undone, then the
        // stack is cleared, so each timed find starts from the collapsed branch again.
        window->endEditingForMainView();
        while (doc->undoManager()->canUndo())
            doc->undoManager()->undo();
        doc->undoManager()->removeAllActions();
        // Selecting the branch's top item places the match after the selection.
        window->selectItems({ds->rootItem()->childAtIndex(50)});
        runPending();
        state.ResumeTiming();
        if (!find->findWithDirection(QNFindPanelController::DirectionNext))
            state.SkipWithError("not found");
        runPending();
        bench::repaintMainView(window);
        state.PauseTiming();
        // Ending the event turn untimed closes what the find registered, so the next iteration's
        // undo loop can take it back.
        doc->undoManager()->endOfEventTurn();
        state.ResumeTiming();
    }
    window->endEditingForMainView();
    QNFindPanelController::resetSharedFindPanelController();
}
BENCHMARK(BM_FindRevealCollapsed)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A tenth of the titles change, to the repaint; the undo timed beside it.
void BM_ReplaceAll(benchmark::State &state)
{
    auto doc = findDocument(state.range(0));
    WLWindowController *window = doc->windowController();
    QNFindPanelController *find = panel(QStringLiteral(" zq"), false, QStringLiteral(" qz"));
    // The undo below runs inside the timed span as well; this separate sum lets undo_ms report it
    // alone.
    double undoSeconds = 0;
    for (auto _ : state) {
        find->replaceAll();
        runPending();
        bench::repaintMainView(window);
        // The turn is closed before undoing, so a single undo takes back the whole Replace All.
        doc->undoManager()->endOfEventTurn();
        QElapsedTimer timer;
        timer.start();
        doc->undoManager()->undo();
        runPending();
        bench::repaintMainView(window);
        undoSeconds += double(timer.nsecsElapsed()) / 1e9;
        state.PauseTiming();
        // Clearing the stacks untimed keeps them from growing over the iterations.
        doc->undoManager()->removeAllActions();
        state.ResumeTiming();
    }
    // The mean per iteration; for example, 0.9 s of undo over 3 iterations gives 300 ms.
    state.counters["undo_ms"] = benchmark::Counter(undoSeconds * 1000 / double(state.iterations()));
    QNFindPanelController::resetSharedFindPanelController();
}
// Iterations are fixed at 3 because each one rewrites a tenth of the titles, up to 100,000 of
// them.
BENCHMARK(BM_ReplaceAll)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReplaceAllNoMatch(benchmark::State &state)
{
    auto doc = findDocument(state.range(0));
    WLWindowController *window = doc->windowController();
    QNFindPanelController *find = panel(QStringLiteral("xylophone"), false, QStringLiteral("flute"));
    for (auto _ : state) {
        find->replaceAll();
        runPending();
        bench::repaintMainView(window);
    }
    // After the loop: a Replace All that matched nothing must leave nothing to undo.
    doc->undoManager()->endOfEventTurn();
    if (doc->undoManager()->canUndo())
        state.SkipWithError("something was registered");
    QNFindPanelController::resetSharedFindPanelController();
}
BENCHMARK(BM_ReplaceAllNoMatch)->Arg(1000000)->Unit(benchmark::kMillisecond);

// One title of `length` characters among 100 short items: words with " zq"
// every tenth word, and, when `links`, a link every fifth word and a word in
// typewriter quotes every seventh.
QString longTitle(int length, bool links)
{
    QString title;
    title.reserve(length + 64);
    // The last word can carry the title past length, so truncate cuts it back, and the extra 64 in
    // the reserve covers that overshoot.
    for (unsigned n = 0; title.size() < length; ++n) {
        if (!title.isEmpty())
            title += QLatin1Char(' ');
        // The link and quote tests come before the zq test. For example, n = 19 (19 % 5 = 4, 19 %
        // 7 = 5) gets zq, but n = 59 (59 % 7 = 3) gets a quoted word instead.
        if (links && n % 5 == 2)
            title += QStringLiteral("https://example.org/p%1").arg(n);
        else if (links && n % 7 == 3)
            title += QStringLiteral("\"%1\"").arg(bench::words(n, 4));
        else if (n % 10 == 9)
            title += QStringLiteral("zq");
        else
            title += bench::words(n, 3);
    }
    // Truncation can cut the last word, link or " zq" partway through.
    title.truncate(length);
    return title;
}

std::unique_ptr<WLDocument> longTitleDocument(int length, bool links, bool rich)
{
    environment();
    auto doc = bench::documentWithWindow(
        100,
        [&](std::int64_t n) {
            QNNodeRef node = QNNode::create();
            // Only item 0 carries the long title; the other 99 items get short titles.
            node->setDataForKey(n == 0 ? longTitle(length, links) : bench::words(unsigned(n), 24),
                                QStringLiteral("title"));
            return node;
        },
        runPending);
    if (rich) {
        doc->dataSource()->setIsDocumentRichText(true);
        // Rich documents convert their items to rich text before the window is shown, so the
        // conversion falls outside every measurement.
        doc->dataSource()->convertItemsToRichText(true, false);
    }
    doc->windowController()->platformWindow()->makeKeyAndOrderFront();
    doc->windowController()->platformWindow()->makeMainWindow();
    runPending();
    return doc;
}

// Replace All in one long title, rich or plain (range(1)), by a longer
// text: the rest of the title moves; undone untimed.
void BM_ReplaceAllLongTitle(benchmark::State &state)
{
    auto doc = longTitleDocument(int(state.range(0)), false, state.range(1) != 0);
    WLWindowController *window = doc->windowController();
    // The replacement is one character longer than the match, so each replacement shifts the rest
    // of the title.
    QNFindPanelController *find = panel(QStringLiteral(" zq"), false, QStringLiteral(" qzx"));
    for (auto _ : state) {
        find->replaceAll();
        runPending();
        bench::repaintMainView(window);
        state.PauseTiming();
        // Undoing and clearing the stacks untimed gives every iteration the same original title.
        doc->undoManager()->endOfEventTurn();
        doc->undoManager()->undo();
        runPending();
        doc->undoManager()->removeAllActions();
        state.ResumeTiming();
    }
    state.SetLabel(state.range(1) ? "rich" : "plain");
    QNFindPanelController::resetSharedFindPanelController();
}
// Four lengths times plain and rich make eight runs, two iterations each.
BENCHMARK(BM_ReplaceAllLongTitle)
    ->ArgsProduct({{131072, 262144, 524288, 1048576}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Replace in Document (smart quotes, links) over one long rich title of
// words, links and quoted words; undone untimed.
void BM_ReplaceInDocumentLongTitle(benchmark::State &state)
{
    auto doc = longTitleDocument(int(state.range(0)), true, true);
    WLWindowController *window = doc->windowController();
    // Both switches are turned on so that checking the document has quotes and links to replace.
    doc->setTextCheckingSwitchForKey(true, QStringLiteral("isAutomaticQuoteSubstitutionEnabled"));
    doc->setTextCheckingSwitchForKey(true, QStringLiteral("isAutomaticLinkDetectionEnabled"));
    // The plain string before any replacement is kept, so each iteration can check, untimed, that
    // something changed.
    const QString before = doc->dataSource()->rootItem()->childAtIndex(0)->dataForKey(QStringLiteral("title"))
                               .value<platform::AttributedString>().string();
    for (auto _ : state) {
        // The action is sent to the window, and a send that finds no handler is flagged.
        if (!platform::ui::sendAction(QStringLiteral("checkTextInDocument:"), window, platform::ui::Sender()))
            state.SkipWithError("not sent");
        doc->undoManager()->endOfEventTurn();
        runPending();
        bench::repaintMainView(window);
        state.PauseTiming();
        if (doc->dataSource()->rootItem()->childAtIndex(0)->dataForKey(QStringLiteral("title"))
                .value<platform::AttributedString>().string() == before)
            state.SkipWithError("nothing replaced");
        doc->undoManager()->undo();
        runPending();
        doc->undoManager()->removeAllActions();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReplaceInDocumentLongTitle)
    ->Arg(131072)->Arg(262144)->Arg(524288)->Arg(1048576)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Peer for the rich case: the same replacement made match by match with
// replaceCharactersInRange on the title alone, from the last match back.
void BM_ReplaceMatchByMatchPeer(benchmark::State &state)
{
    const platform::AttributedString title(longTitle(int(state.range(0)), false));
    for (auto _ : state) {
        platform::AttributedString result = title;
        platform::Range remaining = title.fullRange();
        while (remaining.length > 0) {
            // The search runs on the unchanged title, whose positions still hold in result,
            // because replacing from the end leaves every earlier range where it was.
            const platform::Range found = platform::rangeOfString(title.string(), QStringLiteral(" zq"),
                                                                  platform::BackwardsSearch, remaining);
            if (found.isNotFound())
                break;
            result.replaceCharactersInRange(found, QStringLiteral(" qzx"));
            // remaining is made to end at the match's start; for example, a range of {0, 1000}
            // with a match at 900 becomes {0, 900}.
            remaining.length = found.location - remaining.location;
        }
        benchmark::DoNotOptimize(result);
    }
}
// One iteration per length is enough for this peer.
BENCHMARK(BM_ReplaceMatchByMatchPeer)
    ->Arg(131072)->Arg(262144)->Arg(524288)->Arg(1048576)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
