// Printing an outline: building the job (off-screen layout with the print
// cells), counting pages with every page rectangle, a deep chain, PDF output
// and one page into an image. Titles are distinct one-line word runs, every
// twentieth item has a note (half of them shown); the tree is wide and four
// levels deep.
#include "bench/support/BenchOutline.h"
#include "model/QNDataSource.h"
#include "model/QNNode.h"
#include "outlineview/QNPrintAssistant.h"
#include "outlineview/QNPrintableTableView.h"
#include "outlineview/QNPrintableView.h"
#include "outlineview/QNPrintableViewManager.h"
#include "platform/graphics/RowImages.h"
#include "platform/print/PrintOperation.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>

#include <memory>

namespace {

using platform::PrintInfo;

using bench::addItem;
using bench::fillWideTree;

void fillChain(const QNNodeRef &root, std::int64_t n)
{
    unsigned seed = 1;
    QNNodeRef parent = root;
    for (std::int64_t i = 0; i < n; ++i) {
        addItem(parent, seed);
        parent = parent->children().back();
        parent->setIsExpanded(true);
    }
}

// A staircase: each step has a leaf and then the next step as children, all
// expanded, so the outline grows one column and two rows per two items.
void fillStaircase(const QNNodeRef &root, std::int64_t n)
{
    unsigned seed = 1;
    QNNodeRef step = root;
    for (std::int64_t i = 0; i + 1 < n; i += 2) {
        addItem(step, seed);
        addItem(step, seed);
        step = step->children().back();
        step->setIsExpanded(true);
    }
}

PrintInfo letter()
{
    PrintInfo info;
    info.setPaperSize(QSizeF(612, 792));
    return info;
}

struct Job {
    QNDataSource dataSource;
    std::shared_ptr<QNPrintAssistant> assistant = std::make_shared<QNPrintAssistant>();
    std::unique_ptr<QNPrintableViewManager> manager;
    PrintInfo info;

    enum Shape { Wide, Chain, Staircase };
    Job(std::int64_t n, bool tree, bool chain = false) : Job(n, tree, chain ? Chain : Wide) {}
    Job(std::int64_t n, bool tree, Shape shape)
    {
        static const bool images = [] {
            platform::registerRowImages();
            return true;
        }();
        (void)images;
        if (shape == Chain)
            fillChain(dataSource.rootItem(), n);
        else if (shape == Staircase)
            fillStaircase(dataSource.rootItem(), n);
        else
            fillWideTree(dataSource.rootItem(), n);
        assistant->setDataSource(&dataSource);
        assistant->setRootItem(dataSource.rootItem());
        assistant->setTreeViewSelected(tree);
        for (double *m : {&top, &bottom, &left, &right})
            *m = 1.27;
        assistant->setTopMargin(top);
        assistant->setBottomMargin(bottom);
        assistant->setLeftMargin(left);
        assistant->setRightMargin(right);
        assistant->setPrintHeaderFooter(true);
        assistant->setPrintHeaderFooterDateAndTime(true);
        assistant->setPrintHeaderFooterPageNumber(true);
        assistant->setTreeViewColumnWidthes(QVariantList{300.0, 300.0, 300.0, 300.0});
    }
    void build()
    {
        manager = std::make_unique<QNPrintableViewManager>(letter(), assistant);
        assistant->setContentView(manager->contentView());
        info = assistant->printInfoReflectedOptions(letter());
    }
    double top, bottom, left, right;
};

// Answers for the paginating view outside a print run.
struct Delegate : QNPrintableViewDelegate {
    QNPrintableViewManager *manager = nullptr;
    PrintInfo info;
    std::int64_t page = 1;
    std::optional<PrintInfo> currentPrintInfoForPrintableView(QNPrintableView *) override { return info; }
    std::int64_t currentPrintPageNumberForPrintableView(QNPrintableView *) override { return page; }
    void updateForPrintWithPrintInfo(QNPrintableView *view, const PrintInfo &printInfo) override
    {
        manager->updateForPrintWithPrintInfo(view, printInfo);
    }
};

void layOut(benchmark::State &state, bool tree)
{
    const std::int64_t n = state.range(0);
    Job job(n, tree);
    std::size_t bytes = 0;
    for (auto _ : state) {
        job.build();
        bytes = job.manager->viewToPrint()->geometryBytes();
        benchmark::DoNotOptimize(job.manager.get());
    }
    state.counters["geometry_bytes_per_item"] = double(bytes) / double(n);
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_PrintLayoutList(benchmark::State &state)
{
    layOut(state, false);
}
BENCHMARK(BM_PrintLayoutList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PrintLayoutTree(benchmark::State &state)
{
    layOut(state, true);
}
BENCHMARK(BM_PrintLayoutTree)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Counts the pages; with rects, also asks where each page lies.
void paginate(benchmark::State &state, Job &job, bool rects = true)
{
    job.build();
    Delegate delegate;
    delegate.manager = job.manager.get();
    delegate.info = job.info;
    QNPrintableView &view = *job.manager->printableView();
    view.setDelegate(&delegate);
    std::int64_t pages = 0;
    for (auto _ : state) {
        platform::Range range;
        view.knowsPageRange(range);
        pages = range.length;
        for (std::int64_t p = 1; rects && p <= pages; ++p)
            benchmark::DoNotOptimize(view.rectForPage(p));
    }
    view.setDelegate(job.manager.get());
    state.counters["pages"] = double(pages);
    state.counters["pages_down"] = double(view.verticalSeparationes().size());
}

void BM_Paginate(benchmark::State &state)
{
    Job job(state.range(0), true);
    paginate(state, job);
}
BENCHMARK(BM_Paginate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PaginateDeep(benchmark::State &state)
{
    Job job(state.range(0), true, true);
    paginate(state, job);
}
BENCHMARK(BM_PaginateDeep)->Arg(10000)->Unit(benchmark::kMillisecond);

// Counting the pages of a staircase: as many columns as rows, so every cut
// down the page meets a different few columns.
void BM_PaginateStaircase(benchmark::State &state)
{
    Job job(state.range(0), true, Job::Staircase);
    paginate(state, job, false);
}
BENCHMARK(BM_PaginateStaircase)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RenderPDF(benchmark::State &state)
{
    Job job(state.range(0), true);
    job.build();
    qint64 size = 0;
    for (auto _ : state) {
        QBuffer buffer;
        platform::PrintOperation operation(*job.manager->viewInPrinting(), job.info);
        operation.runWithPdfDevice(&buffer);
        size = buffer.size();
    }
    state.counters["pdf_bytes"] = double(size);
}
BENCHMARK(BM_RenderPDF)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One page from the middle of the job, pagination included.
void BM_RenderPageImage(benchmark::State &state)
{
    Job job(state.range(0), true);
    job.build();
    platform::PrintOperation operation(*job.manager->viewInPrinting(), job.info);
    const qint64 middle = std::max<qint64>(1, operation.pageCount() / 2);
    QImage image(612, 792, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        operation.runWithPaintDevices([&](qint64 page) -> QPaintDevice * {
            if (page != middle)
                return nullptr;
            image.fill(Qt::white);
            return &image;
        });
    }
}
BENCHMARK(BM_RenderPageImage)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
