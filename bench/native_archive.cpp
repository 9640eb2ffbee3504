// Writing and reading plain native archives of 10^4, 10^5 and 10^6 items with short
// titles and a few notes. Besides the time, each read reports the file size, the peak
// memory the read needed beyond what was there before (resident high-water mark), and the
// heap the loaded outline keeps per item.

#include "bench/support/BenchOutline.h"
#include "model/QNNativeArchive.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <malloc.h>

#include <map>

namespace {

const QByteArray &archiveOf(std::int64_t count)
{
    static std::map<std::int64_t, QByteArray> cache;
    auto it = cache.find(count);
    if (it == cache.end())
        it = cache.emplace(count, QNNativeArchive::archivedDataWithTreeController(bench::breadthFirstOutline(count))).first;
    return it->second;
}

long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ').first().toLong();
    }
    return 0;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void BM_WriteNative(benchmark::State &state)
{
    const QNTreeControllerRef controller = bench::breadthFirstOutline(state.range(0));
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray data = QNNativeArchive::archivedDataWithTreeController(controller);
        bytes = data.size();
        benchmark::DoNotOptimize(data.constData());
    }
    state.counters["file_MB"] = double(bytes) / 1e6;
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Keep a copy for comparing with other writers and readers (LOVO_BENCH_ARCHIVE=path).
    if (const QByteArray path = qgetenv("LOVO_BENCH_ARCHIVE"); !path.isEmpty()) {
        QFile f(QString::fromLocal8Bit(path) + QStringLiteral(".%1").arg(state.range(0)));
        if (f.open(QIODevice::WriteOnly))
            f.write(QNNativeArchive::archivedDataWithTreeController(controller));
    }
}

void BM_ReadNative(benchmark::State &state)
{
    const QByteArray &data = archiveOf(state.range(0));
    double peakMB = 0, heapPerItem = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const std::size_t heapBefore = mallinfo2().uordblks;
        resetPeak();
        const long rssBefore = statusKb("VmRSS:");
        QNTreeControllerRef read =
            QNNativeArchive::treeControllerWithData(data, QNNativeArchive::ReadAs::Recorded);
        state.PauseTiming();
        peakMB = double(statusKb("VmHWM:") - rssBefore) / 1024.0;
        heapPerItem = double(mallinfo2().uordblks - heapBefore) / double(state.range(0));
        if (!read || read->tree()->rootNode()->countChildren() == 0)
            state.SkipWithError("nothing read");
        read.reset();
        state.ResumeTiming();
    }
    state.counters["file_MB"] = double(data.size()) / 1e6;
    state.counters["peak_extra_MB"] = peakMB;
    state.counters["loaded_B_per_item"] = heapPerItem;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The work runs on a helper thread with a large stack: CPU time is the whole process's.
BENCHMARK(BM_WriteNative)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ReadNative)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace
