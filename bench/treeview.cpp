// The outline view over 10^4 to 10^6 items: what the display policy adds to
// each cell it fills, in a wide outline and down a deep chain; the view on
// screen with its controller: reload and first paint, a scroll step, a click.
#include "bench/support/BenchOutline.h"
#include "editing/QNListViewController.h"
#include "editing/QNTreeViewController.h"
#include "model/QNDataSource.h"
#include "model/QNNode.h"
#include "model/WLPrefDefaults.h"
#include "outlineview/QNScrollView.h"
#include "outlineview/QNTreeCell.h"
#include "outlineview/QNTreeView.h"
#include "outlineview/QNTreeViewAdapter.h"
#include "outlineview/QNTreeViewControllerCore.h"
#include "platform/document/Document.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/Event.h"
#include "platform/ui/Window.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QWidget>

#include <cmath>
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

// ---------------------------------------------------------------------------
// On screen: a window of 800 x 600 with a scroll view, the outline view and
// its controller, as a document window's tab has them.

class BenchDocument : public platform::Document {
public:
    const platform::DocumentTypeTable &typeTable() const override
    {
        static platform::DocumentTypeTable table;
        return table;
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

struct Screen {
    platform::TemporaryStandardUserDefaults defaults;
    QNDataSource ds;
    BenchDocument document;
    platform::ui::Responder windowController;
    std::int64_t items = 0;
    std::unique_ptr<QWidget> top;
    QNScrollView *scroll = nullptr;
    QNTreeView *view = nullptr;
    platform::ui::Window *window = nullptr;
    std::unique_ptr<QNTreeViewController> controller;
    Kind kind;
    bool oneParent = false;

    QNTreeViewControllerCore &policy() { return *controller->core(); }

    // flat: every item a child of the root (one column of siblings);
    // oneParent: one top-level item expanded over all the others.
    Screen(Kind kind, std::int64_t count, bool flat, bool oneParent = false) : kind(kind), oneParent(oneParent)
    {
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
        auto add = [this](const QNNodeRef &parent) {
            QNNodeRef item = QNNode::create();
            item->setDataForKey(bench::words(unsigned(items), 24), QStringLiteral("title"));
            ++items;
            parent->addChild(item);
            return item;
        };
        if (flat) {
            while (items < count)
                add(ds.rootItem());
        } else if (oneParent) {
            const QNNodeRef parent = add(ds.rootItem());
            parent->setIsExpanded(true);
            while (items < count)
                add(parent);
        } else {
            bench::buildTwoColumnOutline(ds.rootItem(), count, items, add);
        }
        ds.treeUndoController()->buildRuntimeCheckState();
    }

    // The window, the views and the controller, without the outline yet.
    void build()
    {
        top = std::make_unique<QWidget>();
        top->resize(800, 600);
        scroll = new QNScrollView(top.get());
        scroll->setGeometry(0, 0, 800, 600);
        view = new QNTreeView;
        scroll->setDocumentView(view);
        window = platform::ui::Window::attach(top.get());
        if (kind == Tree)
            controller = std::make_unique<QNTreeViewController>();
        else
            controller = std::make_unique<QNListViewController>();
        view->setDelegate(controller.get());
        view->setController(controller.get());
        controller->setTreeView(view);
        controller->setWindowControllerDocument(&windowController, &document);
        if (oneParent)
            controller->setShowNumberLabel(false);
        top->show();
        scroll->tile();
    }
    // Reload with the outline, then paint what the window shows.
    void showOutline()
    {
        controller->setDataSource(&ds);
        controller->setRootItem(ds.rootItem());
        view->reloadData();
        // Rendered whether or not the platform has exposed the window yet.
        top->grab();
    }
    void tearDown()
    {
        controller.reset();
        top.reset();
        view = nullptr;
        scroll = nullptr;
    }
    void flushPaint() { QCoreApplication::processEvents(); }
    // What a reload left to measure in later turns, measured now: the steps
    // below time the view at rest.
    void finishMeasuring()
    {
        view->setDefersMeasuring(false);
        view->setDefersMeasuring(true);
        flushPaint();
    }
};

// Opening: reload and the first paint of the window; the bytes the view and
// its controller keep per shown item.
template <Kind kind, bool oneParent = false>
void BM_FirstPaint(benchmark::State &state)
{
    Screen screen(kind, state.range(0), false, oneParent);
    double perItem = -1;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = residentBytes();
        screen.build();
        state.ResumeTiming();
        screen.showOutline();
        state.PauseTiming();
        if (perItem < 0) {
            std::int64_t shown = 0;
            for (std::int64_t c = 0; c < screen.view->numberOfColumns(); ++c)
                shown += screen.view->numberOfIndexesInColumn(c);
            perItem = (residentBytes() - before) / double(std::max<std::int64_t>(shown, 1));
        }
        screen.tearDown();
        state.ResumeTiming();
    }
    state.counters["bytes_per_shown_item"] = perItem;
    state.SetItemsProcessed(state.iterations() * screen.items);
}

// One line down from the middle of the outline (or of one column of
// siblings), painted as the window flushes it.
template <Kind kind, bool flat>
void BM_ScrollStep(benchmark::State &state)
{
    Screen screen(kind, state.range(0), flat);
    screen.build();
    screen.showOutline();
    screen.finishMeasuring();
    const double line = std::round(1.4 * screen.view->cellHeight());
    const double start = std::floor(screen.view->frame().height() / 2);
    screen.scroll->scrollToPoint(QPointF(0, start));
    screen.flushPaint();
    double y = start;
    for (auto _ : state) {
        if (y > start + 2000)
            y = start;
        y += line;
        screen.scroll->scrollToPoint(QPointF(0, y));
        screen.flushPaint();
    }
    state.SetItemsProcessed(state.iterations());
}

// A click on a title selects its cell: mouse-down and mouse-up through the
// window, then the window's repaint of what changed.
template <Kind kind>
void BM_ClickSelect(benchmark::State &state)
{
    Screen screen(kind, state.range(0), false);
    screen.build();
    screen.showOutline();
    screen.finishMeasuring();
    screen.window->makeFirstResponder(screen.view);
    QPointF points[2];
    for (int i = 0; i < 2; ++i) {
        // Two cells near the top: children of the first item in the tree.
        const QRectF frame = screen.view->frameOfCellAtColumnIndex(kind == Tree ? 1 : 0, 1 + 2 * i);
        const QPointF inView = screen.view->convertPointToWidget(QPointF(frame.x() + frame.width() / 2, frame.y() + 5));
        points[i] = QPointF(screen.view->mapTo(screen.top.get(), inView.toPoint()));
    }
    int which = 0;
    for (auto _ : state) {
        const QPointF at = points[which];
        which ^= 1;
        screen.window->sendEvent(platform::ui::Event::mouseEvent(platform::EventType::LeftMouseDown, at, 0, 1),
                                 screen.view);
        screen.window->sendEvent(platform::ui::Event::mouseEvent(platform::EventType::LeftMouseUp, at, 0, 1),
                                 screen.view);
        screen.flushPaint();
    }
    if (screen.view->selectedIndex() < 0)
        state.SkipWithError("the clicks selected nothing");
    state.counters["selected"] = double(screen.view->selectedIndex());
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK_TEMPLATE(BM_FirstPaint, Tree)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_FirstPaint, List)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
// One parent with 20,000 children, without number labels (the lines between
// siblings run down to the last child).
BENCHMARK_TEMPLATE2(BM_FirstPaint, Tree, true)->Arg(20001)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE2(BM_ScrollStep, Tree, false)->Arg(1000000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_TEMPLATE2(BM_ScrollStep, List, false)->Arg(1000000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_TEMPLATE2(BM_ScrollStep, Tree, true)->Arg(1000000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_ClickSelect, Tree)->Arg(1000000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_ClickSelect, List)->Arg(1000000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_PolicyFill, Tree)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PolicyFill, List)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PolicyFillDeepChain, Tree)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PolicyFillDeepChain, List)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
