// Fonts, underline and colours of selected rich titles, each to the end of
// the repaint of the window: reading the selection's font after select all,
// bold and underline over every title and their undo, a colour for ten titles
// among a million; and the zoomed frame of a window over a million items.
#include "app/WLDocument.h"
#include "app/WLOutlineViewControllers.h"
#include "bench/support/BenchEditing.h"
#include "bench/support/BenchOutline.h"
#include "editing/QNTreeViewController.h"
#include "model/QNDataSource.h"
#include "model/WLPrefDefaults.h"
#include "outlineview/QNScrollView.h"
#include "outlineview/QNTreeView.h"
#include "platform/core/DelayedMessages.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/ui/FontManager.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/Window.h"
#include "platform/undo/UndoManager.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <memory>

namespace {

using platform::AttributedString;
using platform::Font;
using platform::ui::FontManager;

// A window with a tree view over `items` top-level rich titles of a few
// words, all in one font (the common case, and the longest walk for the
// selection's font), the view first responder of the key window.
struct RichOutline : bench::OutlineGround {
    // Raw pointers into the widget tree under top; scroll is a Qt child of top, so resetting top
    // in the destructor deletes it.
    QNScrollView *scroll = nullptr;
    QNTreeView *view = nullptr;

    // Fills the data source before any view exists, then builds an 800 by 600 window whose scroll
    // view holds the tree view. It hands the view to the base's wire, makes it first responder and
    // paints once, so every benchmark starts from a painted window.
    explicit RichOutline(std::int64_t items)
    {
        dataSource.setIsDocumentRichText(true);
        // One attributes map is shared by every title, so all titles carry the same 13 pt font;
        // BM_SelectionFontSync relies on this when it fails on a reading of several fonts.
        const AttributedString::Attributes attributes{
            {platform::FontAttributeName, QVariant::fromValue(Font(QStringLiteral("LiberationSans"), 13))}};
        for (std::int64_t i = 0; i < items; ++i) {
            QNNodeRef item = QNNode::create();
            item->setDataForKey(QVariant::fromValue(AttributedString(bench::words(unsigned(i), 24), attributes)),
                                QStringLiteral("title"));
            dataSource.rootItem()->addChild(item);
        }
        top = std::make_unique<QWidget>();
        top->resize(800, 600);
        scroll = new QNScrollView(top.get());
        scroll->setGeometry(0, 0, 800, 600);
        view = new QNTreeView;
        scroll->setDocumentView(view);
        wire(view);
        top->show();
        scroll->tile();
        // Key window first, then first responder; the underline and colour actions below are sent
        // with a null target.
        window->makeKeyAndOrderFront();
        window->makeFirstResponder(view);
        repaint();
    }
    ~RichOutline()
    {
        // The font manager is shared and outlives this outline, so the controller is dropped as
        // its selection source before the controller itself is reset.
        FontManager::sharedFontManager().clearSelectionSource(controller.get());
        controller.reset();
        top.reset();
    }

    void repaint()
    {
        // Posted events run first; QWidget::repaint then paints at once rather than scheduling, so
        // a timed section that ends here includes the paint.
        QCoreApplication::processEvents();
        top->repaint();
    }
    // One user action: one undo group, as the event loop makes it.
    template <class Fn>
    void act(Fn fn)
    {
        // Whatever fn registers with the undo manager falls in one group, so one undo reverses all
        // of it; runChangeAndUndo checks this with canUndo.
        undo.beginUndoGrouping();
        fn();
        undo.endUndoGrouping();
        repaint();
    }
    void undoOnce()
    {
        undo.undo();
        repaint();
    }
    std::int64_t selectedCount() const { return view->numberOfSelectedIndexes(); }
};

// Times a select all over every title, the controller's notice of it, the read of the font
// manager's selected font and the repaint. The deselect that resets each iteration is paused out
// of the time.
void BM_SelectionFontSync(benchmark::State &state)
{
    RichOutline outline(state.range(0));
    FontManager &manager = FontManager::sharedFontManager();
    bool multiple = true;
    for (auto _ : state) {
        state.PauseTiming();
        outline.view->deselectAll();
        outline.controller->selectionDidChangeInTreeView(outline.view);
        outline.repaint();
        state.ResumeTiming();
        outline.view->selectAll();
        outline.controller->selectionDidChangeInTreeView(outline.view);
        benchmark::DoNotOptimize(manager.selectedFont());
        // Overwritten each iteration, so only the last one decides the error below.
        multiple = manager.isMultiple() || manager.isAttributesMultiple();
        outline.repaint();
    }
    state.counters["selected"] = double(outline.selectedCount());
    if (multiple)
        state.SkipWithError("one font in every title read as several");
}

platform::ui::FontChange boldChange(bool add)
{
    // With add true the conditional picks addTraits, so the change asks for bold added; with false
    // it picks removeTraits.
    platform::ui::FontChange change;
    (add ? change.addTraits : change.removeTraits) = Font::BoldTrait;
    return change;
}

// A change over every title, or (undo) the Undo of one, timed by hand so the
// other half of the round trip stays out of the figure.
template <class Change>
void runChangeAndUndo(benchmark::State &state, bool timeUndo, Change change)
{
    RichOutline outline(state.range(0));
    // Select all once, outside the loop: every iteration changes all range(0) titles and its undo
    // restores them, so each iteration starts from the same titles.
    outline.view->selectAll();
    outline.controller->selectionDidChangeInTreeView(outline.view);
    outline.repaint();
    int turn = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Both halves run each iteration, but only the one picked by timeUndo goes to
        // SetIterationTime, which UseManualTime makes the reported time. Example: 0.8e9 ns for the
        // change and 0.5e9 for the undo report 0.8 s, or 0.5 s with timeUndo.
        outline.act([&] { change(outline, turn++); });
        const qint64 changed = timer.nsecsElapsed();
        timer.restart();
        outline.undoOnce();
        const qint64 undone = timer.nsecsElapsed();
        state.SetIterationTime(double(timeUndo ? undone : changed) / 1e9);
    }
    state.counters["selected"] = double(outline.selectedCount());
    // After one change and one undo the stack is empty only if the change was a single group. A
    // change split over two groups leaves one behind, canUndo turns true and the run fails.
    if (outline.undo.canUndo())
        state.SkipWithError("the change took more than one undo step");
}

void BM_ChangeFontRich(benchmark::State &state)
{
    runChangeAndUndo(state, false, [](RichOutline &, int) {
        FontManager::sharedFontManager().sendFontChange(boldChange(true));
    });
}

void BM_ChangeFontRichUndo(benchmark::State &state)
{
    runChangeAndUndo(state, true, [](RichOutline &, int) {
        FontManager::sharedFontManager().sendFontChange(boldChange(true));
    });
}

void sendUnderline(RichOutline &outline, int)
{
    platform::ui::sendAction(QStringLiteral("underline:"), nullptr, platform::ui::Sender(outline.view));
}

void BM_UnderlineRich(benchmark::State &state)
{
    runChangeAndUndo(state, false, sendUnderline);
}

void BM_UnderlineRichUndo(benchmark::State &state)
{
    runChangeAndUndo(state, true, sendUnderline);
}

void BM_ChangeColorRich(benchmark::State &state)
{
    RichOutline outline(state.range(0));
    QNNodeList ten;
    // Ten consecutive titles from the middle: at the registered million, indices 500,000 to
    // 500,009.
    const std::int64_t middle = state.range(0) / 2;
    for (std::int64_t i = 0; i < 10; ++i)
        ten.push_back(outline.dataSource.rootItem()->childAtIndex(std::uint64_t(middle + i)));
    outline.controller->selectItems(ten);
    outline.repaint();
    auto &panel = platform::ui::ColorPanel::sharedColorPanel();
    int turn = 0;
    for (auto _ : state) {
        // Hue steps by 37 degrees modulo 360, giving 0, 37, 74 and so on; 37 doesn't divide 360,
        // so each colour differs from the one before.
        panel.setColor(platform::Color::fromQColor(QColor::fromHsv((turn++ * 37) % 360, 200, 180)));
        // Each colour change is one undo group ending in a repaint; unlike runChangeAndUndo,
        // nothing is undone.
        outline.act([&] { platform::ui::sendAction(QStringLiteral("changeColor:"), nullptr, &panel); });
    }
    state.counters["selected"] = double(outline.selectedCount());
}

// The zoomed frame of a document window over a flat outline of n items.
void BM_ZoomFrame(benchmark::State &state)
{
    // The ManualRunLoop holds delayed messages until runDue is called, which the loops below do by
    // hand.
    platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
    platform::TemporaryStandardUserDefaults defaults;
    platform::ManualRunLoop loop;
    WLWindow::registerResources();
    WLInstallOutlineViewControllers();
    auto doc = std::make_unique<WLDocument>();
    doc->makeEmptyDataSource();
    const QNNodeRef root = doc->dataSource()->rootItem();
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        QNNodeRef node = QNNode::create();
        node->setDataForKey(bench::words(unsigned(i), 20), QStringLiteral("title"));
        root->addChild(node);
    }
    doc->makeWindowControllers();
    WLWindowController *controller = doc->windowController();
    doc->showWindows();
    // The window's first reload and layout are delayed messages.
    for (int i = 0; i < 20 && loop.runDue() > 0; ++i)
        QCoreApplication::processEvents();
    // One more round of events after the loop, which stops when runDue reports nothing run or
    // after 20 rounds.
    QCoreApplication::processEvents();
    // Computed once outside the loop; only zoomedFrame is timed, in CPU time since no UseRealTime
    // is set.
    const QRectF screen = controller->defaultZoomFrame();
    QRectF zoomed;
    for (auto _ : state) {
        zoomed = controller->zoomedFrame(screen);
        benchmark::DoNotOptimize(zoomed);
    }
    state.counters["height"] = zoomed.height();
    state.counters["screen"] = screen.height();
    state.counters["outline"] = controller->zoomMeasure().contentHeight;
    // qobject_cast gives null when the main view is not a QNTableView; rows is then 0 and the row
    // check fails.
    auto *view = qobject_cast<QNTableView *>(controller->mainView());
    const double rows = view ? double(view->numberOfIndexesInColumn(0)) : 0;
    state.counters["rows"] = rows;
    // The frame must be no taller than the screen frame and not empty. The table must then show
    // every item, at least 1,000,000 rows for the registered argument.
    if (zoomed.height() > screen.height() || zoomed.isEmpty())
        state.SkipWithError("the zoomed frame is not fitted to the screen");
    else if (rows < double(state.range(0)))
        state.SkipWithError("the window shows fewer rows than the outline has: not the zoom of the whole outline");
    doc->close();
    // runDue in the condition does the work, for up to 20 rounds or until nothing is due.
    for (int i = 0; i < 20 && loop.runDue() > 0; ++i) {
    }
    // Objects handed to deleteLater are deleted now, before doc is destroyed at the end of the
    // scope.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

BENCHMARK(BM_SelectionFontSync)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
// Fixed at three iterations, each a bold change and its undo over 100,000 titles; the reported
// time is the SetIterationTime figure.
BENCHMARK(BM_ChangeFontRich)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ChangeFontRichUndo)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_UnderlineRich)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_UnderlineRichUndo)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ChangeColorRich)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZoomFrame)->Arg(1000000)->Unit(benchmark::kMicrosecond);
