// The table view engine over outlines of 10^4 to 10^6 visible items: reloads
// that measure only the first screens, layout passes from stored heights,
// measuring everything, the memory the geometry takes; painting, scrolling
// and hit-testing a 1200 x 800 viewport.
#include "bench/support/BenchOutline.h"
#include "model/QNNode.h"
#include "model/QNTreeViewDataSource.h"
#include "outlineview/QNListViewAdapterAlgorithm.h"
#include "outlineview/QNMeasuringCell.h"
#include "bench/support/BenchScrollHost.h"
#include "outlineview/QNTableView.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"
#include "platform/ui/Cell.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <cstring>
#include <memory>
#include <random>

namespace {

using bench::NodeDataSource;

// Lays its title out at the column's width, as a text cell does, and draws
// it through a text cell.
class LayoutCell : public QNMeasuringCell {
public:
    LayoutCell() = default;
    // Copies text and font and sets the drawing cell from the copied text, so the copy draws its
    // own title; copy() goes through this constructor.
    LayoutCell(const LayoutCell &other) : m_text(other.m_text), m_font(other.m_font)
    {
        m_drawing.setObjectValue(m_text);
    }
    std::unique_ptr<QNMeasuringCell> copy() const override { return std::make_unique<LayoutCell>(*this); }
    // Keeps the measured text and the drawing cell's value in step.
    void setObjectValue(const QVariant &value) override
    {
        m_text = value.toString();
        m_drawing.setObjectValue(m_text);
    }
    // m_drawing is mutable so that this const method can hand out a non-const pointer.
    platform::Cell *cell() const override { return &m_drawing; }
    // Wraps the title into lines of the bounds' width and stacks them, so the height is the sum of
    // the line heights and the width is always the bounds' width; the bounds' height is ignored,
    // which lets BM_FinishMeasuring pass 1e300.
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
    mutable platform::TextFieldCell m_drawing;
};

class Host : public bench::FixedScrollHost {
public:
    Host() : FixedScrollHost(QSizeF(1200, 800)) {}
};

enum Kind { Tree, List };

// The two-column outline of bench::buildTwoColumnOutline.
struct Setup {
    // Members are built in declaration order (the data source from root) and destroyed in reverse,
    // so the view goes before the host, adapter and data source it points to.
    QNNodeRef root = QNNode::create();
    std::unique_ptr<NodeDataSource> dataSource = std::make_unique<NodeDataSource>(root);
    std::shared_ptr<QNTreeViewAdapterAlgorithm> adapter;
    Host host;
    std::unique_ptr<QNTableView> view = std::make_unique<QNTableView>();
    // Counts the nodes add creates and numbers their titles.
    std::int64_t items = 0;

    Setup(Kind kind, std::int64_t count)
    {
        auto add = [&](const QNNodeRef &parent) {
            QNNodeRef item = QNNode::create();
            item->setDataForKey(QStringLiteral("Item %1 of the outline").arg(items++), QStringLiteral("title"));
            parent->addChild(item);
            return item;
        };
        bench::buildTwoColumnOutline(root, count, items, add);
        if (kind == Tree)
            adapter = std::make_shared<QNTreeViewAdapterAlgorithm>();
        else
            adapter = std::make_shared<QNListViewAdapterAlgorithm>();
        adapter->setDataSource(dataSource.get());
        adapter->setRootItem(root);
        view->setAdapterAlgo(adapter);
        LayoutCell prototype;
        for (int c = 0; c < 2; ++c) {
            // Each column's identifier is its index, 0 or 1, and each is 300 wide, so the two
            // columns span 600 of the 1200 wide viewport.
            auto column = std::make_shared<QNTableColumnBase>(QVariant(qlonglong(c)));
            column->setDataCell(&prototype);
            column->setWidth(300);
            view->addTableColumn(column);
        }
        view->setScrollHost(&host);
        view->setCellHeight(17);
    }
};

// Resident size from the second field of statm, counted as 4096-byte pages; 0 if the file cannot
// be read or has fewer than two fields.
double residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // A resident count of 1000 pages gives 4096000 bytes.
    return fields.size() > 1 ? fields[1].toDouble() * 4096 : 0;
}

// A reload of an outline shown before (after an edit): the deferred pass
// measures the first two screens and queues the rest at their old heights.
template <Kind kind>
void BM_Reload(benchmark::State &state)
{
    Setup setup(kind, state.range(0));
    setup.view->setDefersMeasuring(true);
    // The reload before the loop makes each timed reload one of an outline already shown.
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
    // A fresh view each iteration shares the setup's adapter, columns and host; only the reload of
    // a view never loaded is timed, its building and destruction paused.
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
    // A full reload, without deferred measuring, stores every height, so the timed
    // rebuildRegionRect only lays out from stored heights.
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
    // Same titles as the setup and the column's width of 300, measured once outside the loop as
    // the baseline.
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
        // A second reload queues the items again so the drain by main-loop turns can be timed turn
        // by turn, outside the measured time.
        setup.view->reloadData();
        while (setup.view->hasQueuedItems()) {
            timer.restart();
            QCoreApplication::processEvents();
            longestTurn = std::max(longestTurn, timer.nsecsElapsed() / 1e6);
        }
        state.ResumeTiming();
    }
    state.counters["cell_alone_s"] = cellAlone;
    // Mean finishing time over the cell-alone time: 2.0 s per finish against 1.0 s alone gives
    // 2.0.
    state.counters["x_cell_cost"] = finishing / double(state.iterations()) / cellAlone;
    state.counters["longest_turn_ms"] = longestTurn;
    state.SetItemsProcessed(state.iterations() * setup.items);
}

template <Kind kind>
void BM_Memory(benchmark::State &state)
{
    // Readings before and after Setup bracket building the outline and its view; process_MB is the
    // whole process after the reloads.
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

// What the viewport shows, painted into an image as a paint event would.
void paintViewport(QNTableView &view, QImage &image)
{
    QPainter painter(&image);
    // visibleRect follows the host's origin, so what is painted moves with the host.
    view.renderRect(painter, view.visibleRect());
}

// Reload, then the first paint of the viewport (opening a document).
template <Kind kind>
void BM_FirstPaint(benchmark::State &state)
{
    Setup setup(kind, state.range(0));
    // One image is reused by every iteration; only reload and paint are timed.
    QImage image(1200, 800, QImage::Format_RGB32);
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
        paintViewport(*view, image);
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * setup.items);
}

// Everything measured, the viewport in the middle of the outline.
struct MidSetup : Setup {
    MidSetup(Kind kind, std::int64_t count) : Setup(kind, count)
    {
        view->reloadData();
        // With every height known, the viewport's top is placed at half the outline's height,
        // floored to a whole point.
        host.origin = QPointF(0, std::floor(view->frame().height() / 2));
    }
};

// One line down from the middle: the image moves up, the strip that comes in is painted.
void BM_ScrollStep(benchmark::State &state)
{
    MidSetup setup(Tree, state.range(0));
    QImage image(1200, 800, QImage::Format_RGB32);
    paintViewport(*setup.view, image);
    // With a cell height of 17, one line is round(23.8) = 24 points.
    const double line = std::round(1.4 * setup.view->cellHeight());
    const double start = setup.host.origin.y();
    const int dy = int(line);
    for (auto _ : state) {
        // Going back to the start after 2000 points keeps every step in the middle of the outline.
        if (setup.host.origin.y() > start + 2000)
            setup.host.origin.setY(start);
        setup.host.origin.ry() += line;
        const qsizetype bpl = image.bytesPerLine();
        // Moves rows 24 to 799 to rows 0 to 775, as a scroll of one line moves the image up; the
        // image height matches the host's 800.
        std::memmove(image.bits(), image.bits() + dy * bpl, std::size_t((800 - dy) * bpl));
        const QRectF shown = setup.view->visibleRect();
        QPainter painter(&image);
        // Only the strip of one line at the bottom of the new visible rectangle is painted.
        setup.view->renderRect(painter, QRectF(shown.x(), shown.bottom() - line, shown.width(), line));
    }
    state.SetItemsProcessed(state.iterations());
}

template <Kind kind>
void BM_RepaintViewport(benchmark::State &state)
{
    MidSetup setup(kind, state.range(0));
    QImage image(1200, 800, QImage::Format_RGB32);
    paintViewport(*setup.view, image);
    for (auto _ : state)
        paintViewport(*setup.view, image);
    state.SetItemsProcessed(state.iterations());
}

template <Kind kind>
void BM_HitTest(benchmark::State &state)
{
    Setup setup(kind, state.range(0));
    setup.view->reloadData();
    // A fixed seed gives the same 4096 points each run; x spans both 300 wide columns, y the whole
    // outline.
    std::mt19937 random(11);
    const QRectF frame = setup.view->frame();
    std::vector<QPointF> points(4096);
    for (QPointF &p : points)
        p = QPointF(std::uniform_real_distribution<double>(0, 600)(random),
                    std::uniform_real_distribution<double>(0, frame.height())(random));
    std::size_t k = 0;
    std::int64_t hits = 0;
    for (auto _ : state) {
        // Masking with 4095 cycles through the 4096 points; a negative index counts as a miss.
        hits += setup.view->indexAtPoint(points[k++ & 4095]) >= 0;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hit_fraction"] = double(hits) / double(state.iterations());
}

template <Kind kind>
void BM_IndexesInRect(benchmark::State &state)
{
    Setup setup(kind, state.range(0));
    setup.view->reloadData();
    std::mt19937 random(13);
    const QRectF frame = setup.view->frame();
    std::vector<QRectF> rects(4096);
    // Each rectangle is a viewport's size, 600 by 800, at a random height in the outline.
    for (QRectF &r : rects)
        r = QRectF(0, std::uniform_real_distribution<double>(0, frame.height())(random), 600, 800);
    std::size_t k = 0;
    for (auto _ : state) {
        const QRectF &r = rects[k++ & 4095];
        benchmark::DoNotOptimize(setup.view->indexesInRectInColumn(r, 0));
        benchmark::DoNotOptimize(setup.view->indexesInRectInColumn(r, 1));
    }
    // Two queries, one per column, each iteration.
    state.SetItemsProcessed(state.iterations() * 2);
}

// A chain of levels, each expanded normally: one column per level. The
// viewport at the far right.
void BM_PaintDeep(benchmark::State &state)
{
    const std::int64_t levels = state.range(0);
    QNNodeRef root = QNNode::create();
    auto dataSource = std::make_unique<NodeDataSource>(root);
    QNNodeRef parent = root;
    for (std::int64_t i = 0; i < levels; ++i) {
        QNNodeRef item = QNNode::create();
        item->setDataForKey(QStringLiteral("Level %1").arg(i), QStringLiteral("title"));
        // Each level expanded and nested under the last, so every level is visible and has a
        // column of its own.
        item->setIsExpanded(true);
        parent->addChild(item);
        parent = item;
    }
    auto adapter = std::make_shared<QNTreeViewAdapterAlgorithm>();
    adapter->setDataSource(dataSource.get());
    adapter->setRootItem(root);
    Host host;
    QNTableView view;
    view.setAdapterAlgo(adapter);
    LayoutCell prototype;
    std::vector<std::shared_ptr<QNTableColumnBase>> columns;
    for (std::int64_t c = 0; c < levels; ++c) {
        auto column = std::make_shared<QNTableColumnBase>(QVariant(qlonglong(c)));
        column->setDataCell(&prototype);
        column->setWidth(150);
        view.addTableColumn(column);
    }
    view.setScrollHost(&host);
    view.setCellHeight(17);
    view.reloadData();
    // Puts the viewport's left edge 1200 points before the frame's right end.
    host.origin = QPointF(view.frame().width() - 1200, 0);
    QImage image(1200, 800, QImage::Format_RGB32);
    paintViewport(view, image);
    for (auto _ : state)
        paintViewport(view, image);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_Reload<Tree>)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reload<List>)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstReload<Tree>)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutPass<Tree>)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutPass<List>)->Arg(1000000)->Unit(benchmark::kMillisecond);
// One iteration: each runs whole-outline work, and the counters are read once.
BENCHMARK(BM_FinishMeasuring<Tree>)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Memory<Tree>)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FirstPaint<Tree>)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPaint<List>)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
// A step repaints one strip, so its time is reported in microseconds.
BENCHMARK(BM_ScrollStep)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintViewport<Tree>)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintViewport<List>)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitTest<Tree>)->Arg(1000000);
BENCHMARK(BM_HitTest<List>)->Arg(1000000);
BENCHMARK(BM_IndexesInRect<Tree>)->Arg(1000000);
BENCHMARK(BM_IndexesInRect<List>)->Arg(1000000);
BENCHMARK(BM_PaintDeep)->Arg(10000)->Unit(benchmark::kMillisecond);
