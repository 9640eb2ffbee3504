// Whether what the rich-text reader admits fits: paragraphs whose format changes from one to
// the next (range(0): 0 one of 5,000 formats in turn, 1 no format met twice, 2 all of one
// format, 3 no format met twice and eight tab stops of its own in each, 4 one of 2 formats in
// turn), range(1) paragraphs of `x{\b y}`, opened as File ▸ Open does to the first paint of
// the window. With range(2) at 0 the memory taken as free is what the system reports;
// otherwise it is that percentage of the reader's estimate, as on a machine with only
// somewhat more free than the file needs. Counters: the estimate, the most the opening made
// resident beyond what was before it, and whether it was refused.
#include "bench/support/BenchProgram.h"
#include "platform/core/RegularFile.h"
#include "platform/text/RTFReader.h"
#include "tests/support/ManyFormatsRtf.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>

namespace {

QByteArray paragraphsOfOneFormat(int paragraphs)
{
    QByteArray text;
    for (int i = 0; i < paragraphs; ++i)
        text += lovotest::rtfParagraphFormat(0) + " x{\\b y}\\par ";
    return "{\\rtf1\\ansi\\deff0" + lovotest::rtfFontTable(1) + text + "}";
}

QByteArray paragraphsOfShape(std::int64_t shape, int paragraphs)
{
    switch (shape) {
    case 0:
        return lovotest::manyFormatsRtf(lovotest::FormatShape::ParagraphsInTurn, 2 * paragraphs);
    case 1:
        return lovotest::manyFormatsRtf(lovotest::FormatShape::ParagraphsNeverRepeating, 2 * paragraphs);
    case 2:
        return paragraphsOfOneFormat(paragraphs);
    case 4:
        return lovotest::manyFormatsRtf(lovotest::FormatShape::ParagraphsInTwo, 2 * paragraphs);
    default:
        return lovotest::manyFormatsRtf(lovotest::FormatShape::TabStopsPerParagraph, 2 * paragraphs);
    }
}

void BM_OpenChangingParagraphs(benchmark::State &state)
{
    const std::int64_t shape = state.range(0);
    const int paragraphs = int(state.range(1));
    const QString path = bench::fileWrittenOnce(QStringLiteral("paragraphs-%1-%2.rtf").arg(shape).arg(paragraphs),
                                                [&] { return paragraphsOfShape(shape, paragraphs); });
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no file");
        return;
    }
    const double estimate = platform::RTFReader::memoryToOpen(file.readAll());
    // In MiB, as the peak counter is.
    state.counters["estimate_MiB"] = estimate / 1048576.0;
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
    platform::FileReadSeam seam;
    if (state.range(2) > 0)
        seam.freeMemory = qint64(estimate * double(state.range(2)) / 100.0);
    platform::setFileReadSeam(&seam);
    bench::openToFirstPaintWithPeak(state, QUrl::fromLocalFile(path), bench::Refusal::Counted);
    platform::setFileReadSeam(nullptr);
}

} // namespace

BENCHMARK(BM_OpenChangingParagraphs)
    ->ArgsProduct({{0, 1, 2, 3}, {100000}, {0, 110}})
    ->Args({0, 500000, 0})
    ->Args({0, 500000, 110})
    ->Args({4, 500000, 0})
    ->Args({4, 500000, 110})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
