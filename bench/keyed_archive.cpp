// Writing and reading a keyed archive of many small dictionaries of strings and numbers.

#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

#include <benchmark/benchmark.h>

#include <QFile>

namespace {

// count dictionaries with five keys each; nine notes in ten are the same string. For example, item
// 10 gets "note 10" and item 11 gets "same note".
QVariant makeRoot(int count)
{
    QVariantList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        QVariantMap item;
        item.insert(QStringLiteral("title"), QStringLiteral("Item %1").arg(i));
        item.insert(QStringLiteral("note"), (i % 10) ? QStringLiteral("same note") : QStringLiteral("note %1").arg(i));
        item.insert(QStringLiteral("level"), qlonglong(i % 7));
        // A double that is not whole for two values of i in three, so the archive stores real
        // floating-point numbers.
        item.insert(QStringLiteral("ratio"), i / 3.0);
        item.insert(QStringLiteral("done"), (i % 2) == 0);
        list.append(item);
    }
    return list;
}

void BM_WriteKeyedArchive(benchmark::State &state)
{
    const QVariant root = makeRoot(int(state.range(0)));
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray data = platform::KeyedArchiver::archivedDataWithRootObject(root);
        // The size from the last iteration is reported, since every pass archives the same root.
        bytes = data.size();
        benchmark::DoNotOptimize(data.constData());
    }
    state.counters["archive_bytes"] = double(bytes);
    // Keep a copy for comparing with other readers (LOVO_BENCH_ARCHIVE=path).
    if (const QByteArray path = qgetenv("LOVO_BENCH_ARCHIVE"); !path.isEmpty()) {
        QFile f(QString::fromLocal8Bit(path));
        if (f.open(QIODevice::WriteOnly))
            f.write(platform::KeyedArchiver::archivedDataWithRootObject(root));
    }
}

void BM_ReadKeyedArchive(benchmark::State &state)
{
    // The data is archived once, outside the loop, so only reading is timed.
    const QByteArray data = platform::KeyedArchiver::archivedDataWithRootObject(makeRoot(int(state.range(0))));
    for (auto _ : state) {
        const QVariant root = platform::KeyedUnarchiver::unarchiveObjectWithData(data);
        // The item count is checked on every read, so a short read is flagged instead of timed.
        if (root.toList().size() != state.range(0))
            state.SkipWithError("wrong item count");
        benchmark::DoNotOptimize(root.constData());
    }
}

} // namespace

// Iterations are fixed at 3 because a single pass over a million items takes long.
BENCHMARK(BM_WriteKeyedArchive)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadKeyedArchive)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
