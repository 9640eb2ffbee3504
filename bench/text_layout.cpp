// Measuring and drawing what the outline's rows show: titles through the text layout stack, and row images.
#include "bench/support/BenchOutline.h"
#include "model/NSImagePrivateCategories.h"
#include "outlineview/QNTreeCellUIDrawing.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextLayoutEngine.h"
#include "platform/text/TextStorage.h"

#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace platform;

namespace {

using bench::words;

// Builds count titles of word text, characters long, all sharing one Helvetica 12 font attribute;
// the benchmarks cycle through them with i % 1000.
std::vector<AttributedString> titles(int count, int characters)
{
    std::vector<AttributedString> list;
    const QVariant font = QVariant::fromValue(Font(QStringLiteral("Helvetica"), 12));
    for (int i = 0; i < count; ++i)
        list.emplace_back(words(unsigned(i), characters), AttributedString::Attributes{{FontAttributeName, font}});
    return list;
}

// The stack a text cell keeps.
struct CellStack {
    // storage took ownership of the manager, and the manager of the container, through the
    // unique_ptrs passed in; these two pointers own nothing.
    TextStorage storage;
    LayoutManager *layoutManager;
    TextContainer *container;

    explicit CellStack(double width)
    {
        auto manager = std::make_unique<LayoutManager>();
        manager->setTypesetterBehavior(1);
        manager->setUsesFontLeading(false);
        // A height of LargestSize leaves only the width to wrap the text.
        auto box = std::make_unique<TextContainer>(QSizeF(width, TextContainer::LargestSize));
        // Padding of 2 on each side means a 300-wide container leaves 296 for text, which are the
        // line width and x offset of 2 that the bare QTextLayout benchmark uses.
        box->setLineFragmentPadding(2.0);
        container = manager->addTextContainer(std::move(box));
        layoutManager = storage.addLayoutManager(std::move(manager));
    }

    // What a cell does to measure a changed value.
    double measure(const AttributedString &title, double width)
    {
        storage.setAttributedString(title);
        layoutManager->removeTemporaryAttributeForCharacterRange(SpellingStateAttributeName, Range(0, storage.length()));
        if (container->containerSize().width() != width)
            container->setContainerSize(QSizeF(width, TextContainer::LargestSize));
        layoutManager->glyphRangeForTextContainer(container);
        return layoutManager->usedRectForTextContainer(container).height();
    }
};

// One million measures per iteration over 1000 titles of 30 characters, so the same stack measures
// each title 1000 times.
void BM_MeasureShortTitles(benchmark::State &state)
{
    const auto list = titles(1000, 30);
    CellStack stack(400);
    const auto count = state.range(0);
    for (auto _ : state) {
        double total = 0;
        for (std::int64_t i = 0; i < count; ++i)
            total += stack.measure(list[size_t(i % 1000)], 400);
        benchmark::DoNotOptimize(total);
    }
    // Items are measures: count per iteration.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_MeasureShortTitles)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Titles of about 200 characters that wrap onto three or four lines.
void BM_MeasureWrappingTitles(benchmark::State &state)
{
    const auto list = titles(1000, 200);
    CellStack stack(300);
    const auto count = state.range(0);
    for (auto _ : state) {
        double total = 0;
        for (std::int64_t i = 0; i < count; ++i)
            total += stack.measure(list[size_t(i % 1000)], 300);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_MeasureWrappingTitles)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same titles through a bare QTextLayout, the measure the stack is held to.
void BM_MeasureWrappingTitlesBareLayout(benchmark::State &state)
{
    const auto list = titles(1000, 200);
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    device.setDotsPerMeterX(2835);
    device.setDotsPerMeterY(2835);
    QFont font = Font(QStringLiteral("Helvetica"), 12).toQFontForDpi(72);
    font.setHintingPreference(QFont::PreferNoHinting);
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const auto count = state.range(0);
    for (auto _ : state) {
        double total = 0;
        for (std::int64_t i = 0; i < count; ++i) {
            // Only the string goes in; the title's attributes are not read, and the font comes
            // from font.
            QTextLayout layout(list[size_t(i % 1000)].string(), font, &device);
            layout.setTextOption(option);
            layout.beginLayout();
            double y = 0;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(296);
                line.setPosition(QPointF(2, y));
                y += line.ascent() + line.descent();
            }
            layout.endLayout();
            total += y;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_MeasureWrappingTitlesBareLayout)->Arg(100000)->Unit(benchmark::kMillisecond);

// A 1 MB title at 146 pt (about 50,000 lines), laid out once; each
// iteration draws one 20-pt band from its middle.
void BM_DrawHugeTitleBand(benchmark::State &state)
{
    const QVariant font = QVariant::fromValue(Font(QStringLiteral("Helvetica"), 146));
    const AttributedString title(words(7, 1 << 20), {{FontAttributeName, font}});
    CellStack stack(1500);
    stack.measure(title, 1500);
    // The full laid-out height, used both to aim at the middle and for the lines counter.
    const double height = stack.layoutManager->usedRectForTextContainer(stack.container).height();
    QImage band(1500, 20, QImage::Format_ARGB32_Premultiplied);
    const Range glyphs = stack.layoutManager->glyphRangeForTextContainer(stack.container);
    // The first drawing lays the text out fully; time the band alone.
    {
        QPainter painter(&band);
        stack.layoutManager->drawGlyphsForGlyphRangeAtPoint(glyphs, QPointF(0, 0), painter);
    }
    for (auto _ : state) {
        for (std::int64_t i = 0; i < state.range(0); ++i) {
            band.fill(Qt::white);
            QPainter painter(&band);
            // Drawing at y = -height/2 moves the text up by half its height, so the band's 20 rows
            // show the middle. With a height of 2,000,000 the band covers text from y 1,000,000 to
            // 1,000,020.
            stack.layoutManager->drawBackgroundForGlyphRangeAtPoint(glyphs, QPointF(0, -height / 2), painter);
            stack.layoutManager->drawGlyphsForGlyphRangeAtPoint(glyphs, QPointF(0, -height / 2), painter);
        }
    }
    // Lines are estimated as the used height over one line's default height.
    state.counters["lines"] = height / stack.layoutManager->defaultLineHeightForFont(Font(QStringLiteral("Helvetica"), 146));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DrawHugeTitleBand)->Arg(1)->Unit(benchmark::kMillisecond);

// One title of range(0) characters of words laid out at a row's width, its
// pieces laid out ahead in the thread pool (range(1) 1) or one after another (0).
void BM_LayOutLongTitle(benchmark::State &state)
{
    const QVariant font = QVariant::fromValue(Font(QStringLiteral("Helvetica"), 12));
    const AttributedString title(words(7, int(state.range(0))), {{FontAttributeName, font}});
    textlayout::LayoutOptions options;
    options.containerWidth = 575;
    options.lineFragmentPadding = 2;
    options.usesFontLeading = false;
    options.piecesAhead = state.range(1) != 0;
    std::size_t lines = 0;
    for (auto _ : state) {
        textlayout::TextLines laid;
        laid.layOut(title, options);
        // Only the last iteration's count reaches the counter.
        lines = laid.lines().size();
    }
    state.counters["lines"] = double(lines);
}
// Four runs: 2^20 and 2^24 characters, each serial and with pieces ahead. Real time is used
// because work laid ahead on the thread pool leaves the benchmark thread, whose CPU time alone
// would miss it.
BENCHMARK(BM_LayOutLongTitle)->ArgsProduct({{1 << 20, 1 << 24}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

namespace {

// What one screen of rows draws besides text: a cap, a check box, a note mark
// and a branch mark per row, each through the row cell's drawing protocol.
struct RowImagesScreen {
    // Parallel lists: images[i] is drawn in rects[i].
    std::vector<std::shared_ptr<NSImageQNTreeCellUIDrawing>> images;
    std::vector<QRectF> rects;

    // Item i goes in column i % 4 of row i / 4, and each column rotates through its three images
    // row by row. Example: i = 9 is column 1, row 2, so checkBoxMixAlt in the rect at x 17, y 34,
    // 14 wide, 17 high.
    explicit RowImagesScreen(int count)
    {
        const char *const columns[][3] = {
            {"itemCap", "branchCapOutlineStyle", "branchCapOutlineStyleExpandedAlt"},
            {"checkBox", "checkBoxChecked", "checkBoxMixAlt"},
            {"note", "noteShown", "noteAlt"},
            {"branch", "branchExpanded", "openInWindowAlt"},
        };
        const double x[] = {7, 17, 300, 314};
        const double width[] = {10, 14, 14, 14};
        for (int i = 0; i < count; ++i) {
            const int column = i % 4;
            const int row = i / 4;
            images.push_back(NSImageQNTreeCellUIDrawing::withImage(
                NSImagePrivateCategories::UIImageNamed(QString::fromLatin1(columns[column][row % 3]))));
            rects.emplace_back(x[column], row * 17.0, width[column], 17.0);
        }
    }
};

void BM_DrawRowImages(benchmark::State &state)
{
    const RowImagesScreen screen(int(state.range(0)));
    // A width of 330 holds the last column, which ends at 314 + 14 = 328; 240 images give (60 + 1)
    // × 17 = 1037 rows of pixels.
    QImage target(330, int(state.range(0) / 4 + 1) * 17, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    QPainter painter(&target);
    // drawOnTreeCellInRect is passed no painter and a null cell; this GraphicsContext over the
    // painter stays alive for the whole loop.
    platform::GraphicsContext context(painter);
    for (auto _ : state) {
        for (std::size_t i = 0; i < screen.images.size(); ++i)
            screen.images[i]->drawOnTreeCellInRect(nullptr, screen.rects[i]);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DrawRowImages)->Arg(240)->Unit(benchmark::kMicrosecond);

// The same images drawn from their vectors every time, as paper gets them.
void BM_DrawRowImageVectors(benchmark::State &state)
{
    const RowImagesScreen screen(int(state.range(0)));
    QImage target(330, int(state.range(0) / 4 + 1) * 17, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    QPainter painter(&target);
    for (auto _ : state) {
        for (std::size_t i = 0; i < screen.images.size(); ++i) {
            const platform::Image &image = screen.images[i]->image();
            image.drawVectorInRect(painter, NSImageQNTreeCellUIDrawing::imageRectInRect(image.size(), screen.rects[i]));
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DrawRowImageVectors)->Arg(240)->Unit(benchmark::kMicrosecond);

} // namespace
