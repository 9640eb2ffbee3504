// Measuring and drawing what the outline's rows show.
#include "model/NSImagePrivateCategories.h"
#include "outlineview/QNTreeCellUIDrawing.h"
#include "platform/graphics/GraphicsContext.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// What one screen of rows draws besides text: a cap, a check box, a note mark
// and a branch mark per row, each through the row cell's drawing protocol.
struct RowImagesScreen {
    std::vector<std::shared_ptr<NSImageQNTreeCellUIDrawing>> images;
    std::vector<QRectF> rects;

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
    QImage target(330, int(state.range(0) / 4 + 1) * 17, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    QPainter painter(&target);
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
