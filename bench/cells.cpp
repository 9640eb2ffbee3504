// The outline's row cells: copying the prototype, measuring rows as a reload does, drawing a screen of rows.
#include "bench/support/BenchOutline.h"
#include "outlineview/QNTreeCell.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/RowImages.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <vector>

using namespace platform;

namespace {

// A bare cell view whose row height is fixed at 18, the same per-row figure the drawing benchmark
// uses to size its image.
class BenchView : public QNTreeCellView {
public:
    double cellHeight() const override { return 18; }
};

using bench::words;

// Builds count strings from words(i, characters), each cut to at most characters with left();
// titles(97, 60), for instance, gives 97 strings of up to 60 characters.
std::vector<QString> titles(int count, int characters)
{
    std::vector<QString> list;
    for (int i = 0; i < count; ++i)
        list.push_back(words(unsigned(i), characters).left(characters));
    return list;
}

// The table view's prototype cell, as the display policy sets it up.
std::unique_ptr<QNTreeCell> prototype(BenchView &view)
{
    registerRowImages();
    auto cell = std::make_unique<QNTreeCell>();
    cell->setFont(Font(QStringLiteral("Helvetica"), 12));
    cell->setTextColor(Color::blackColor());
    cell->setNoteFont(Font(QStringLiteral("Helvetica"), 10));
    cell->setNoteColor(Color::grayColor());
    // The view is passed by address, so each benchmark declares its BenchView before the cell and
    // keeps it alive while the cell and its copies are in use.
    cell->setAssociatedView(&view);
    return cell;
}

std::unique_ptr<QNTreeCell> copyOf(const QNTreeCell &cell)
{
    // copy() hands back a pointer to the base type; it is released and cast back, relying on a
    // copy of a QNTreeCell being a QNTreeCell.
    return std::unique_ptr<QNTreeCell>(static_cast<QNTreeCell *>(cell.copy().release()));
}

// Fills the cell for row i as the display policy does; a document may
// show check boxes and number labels.
void fill(QNTreeCell &cell, const QString &title, int i, const QVariant &note, bool boxesAndNumbers = true)
{
    cell.setStringValue(title);
    // Every third row (i % 3 == 0) is a branch and the rest are leaves; since 6 is a multiple of
    // 3, only branch rows come out expanded.
    cell.setIsLeaf(i % 3 != 0);
    cell.setIsBranch(i % 3 == 0);
    cell.setIsExpanded(i % 6 == 0);
    cell.setIsShowCheckBox(boxesAndNumbers);
    // The check state cycles 1 to 4 and the tag 1 to 5; the number label runs 1 to 100, so row 205
    // shows "6.".
    cell.setCheckState(1 + i % 4);
    cell.setIsDrawNumberLabel(boxesAndNumbers);
    cell.setNumberLabel(QStringLiteral("%1.").arg(i % 100 + 1));
    cell.setTag(1 + i % 5);
    // An invalid QVariant means no note, so both note flags are off and the note is cleared.
    cell.setIsHaveNote(note.isValid());
    cell.setIsNoteShown(note.isValid());
    cell.setNote(note);
}

void BM_CopyCell(benchmark::State &state)
{
    BenchView view;
    auto cell = prototype(view);
    cell->setStringValue(QStringLiteral("A title"));
    cell->setNote(QStringLiteral("A note"));
    const int count = int(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            // Each copy is freed at the end of its loop turn, so the timing includes both making
            // and freeing it.
            auto copy = cell->copy();
            benchmark::DoNotOptimize(copy.get());
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CopyCell)->Arg(1000000)->Unit(benchmark::kMillisecond);

void measureRows(benchmark::State &state, bool withNotes)
{
    BenchView view;
    const auto proto = prototype(view);
    // One-line titles at 160 pt: a column without check boxes and number labels.
    const std::vector<QString> list = titles(1000, 12);
    const std::vector<QString> notes = titles(97, 60);
    const int count = int(state.range(0));
    const QRectF frame(0, 0, 160, 1e6);
    for (auto _ : state) {
        // One copy per iteration is refilled for every row, so the copy cost stays outside the
        // per-row loop.
        auto cell = copyOf(*proto);
        double height = 0;
        for (int i = 0; i < count; ++i) {
            // Titles and notes cycle by index: row 1003 gets title 3 and note 33 (1003 mod 97).
            fill(*cell, list[size_t(i) % list.size()], i, withNotes ? QVariant(notes[size_t(i) % notes.size()]) : QVariant(),
                 false);
            height += cell->cellSizeForBounds(frame).height();
        }
        benchmark::DoNotOptimize(height);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_MeasureRows(benchmark::State &state)
{
    measureRows(state, false);
}
BENCHMARK(BM_MeasureRows)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_MeasureRowsWithNotes(benchmark::State &state)
{
    measureRows(state, true);
}
BENCHMARK(BM_MeasureRowsWithNotes)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DrawVisibleRows(benchmark::State &state)
{
    BenchView view;
    const auto proto = prototype(view);
    const int count = int(state.range(0));
    const std::vector<QString> list = titles(count, 20);
    // The height allows twice the nominal 18 per row, giving room for rows with notes that measure
    // taller; with 60 rows that is 2160 pixels.
    QImage image(400, 18 * count * 2, QImage::Format_ARGB32_Premultiplied);
    auto cell = copyOf(*proto);
    for (auto _ : state) {
        // The image is cleared and a new painter opened each iteration; the painter ends when the
        // iteration's scope ends.
        image.fill(Qt::white);
        QPainter painter(&image);
        GraphicsContext context(painter);
        double y = 0;
        for (int i = 0; i < count; ++i) {
            fill(*cell, list[size_t(i)], i, i % 4 == 0 ? QVariant(QStringLiteral("A short note")) : QVariant());
            // Only row 3 is drawn selected, and the expanded flag set by fill is overridden here
            // so that every third row is expanded.
            cell->setIsSelected(i == 3);
            cell->setIsExpanded(i % 3 == 0);
            cell->setIsOpenedInSeparateWindow(i % 7 == 0);
            // Each row is measured at the running y, its frame built from that height, and y
            // advanced by it, so rows stack without gaps.
            const double h = cell->cellSizeForBounds(QRectF(0, y, 400, 1e6)).height();
            const QRectF frame(0, y, 400, h);
            cell->drawWithFrame(frame, &view);
            y += h;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DrawVisibleRows)->Arg(60)->Unit(benchmark::kMillisecond);

void BM_DrawHugeTitleRow(benchmark::State &state)
{
    // Laid out once when the row is filled and measured; each draw shows what the clip lets through.
    BenchView view;
    auto cell = prototype(view);
    // The title is 1 << 20 (1,048,576) characters; the cell is filled and measured once, outside
    // the timed loop.
    fill(*cell, words(7, 1 << 20), 0, QVariant());
    cell->setIsExpanded(true);
    const QRectF frame(0, 0, 400, cell->cellSizeForBounds(QRectF(0, 0, 400, 1e6)).height());
    QImage image(400, 600, QImage::Format_ARGB32_Premultiplied);
    const int count = int(state.range(0));
    for (auto _ : state) {
        QPainter painter(&image);
        GraphicsContext context(painter);
        // The clip matches the 400 by 600 image, so each draw covers only that part of the tall
        // frame.
        painter.setClipRect(QRectF(0, 0, 400, 600));
        for (int i = 0; i < count; ++i)
            cell->drawWithFrame(frame, &view);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DrawHugeTitleRow)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
