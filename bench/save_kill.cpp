// Kills a saver of a 10^5-item document with SIGKILL at random moments, round after round:
// each round must leave the old or the new document, whole, and nothing else after the next
// save. Reports the time a round takes and how often a kill left a temporary for the next
// save to clear. Fails (skips with the fault) at the first round that does not hold.
#include "tools/saveloop/KillRound.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_KillSave(benchmark::State &state)
{
    QTemporaryDir documents;
    QTemporaryDir instances;
    const QString path = documents.filePath(QStringLiteral("outline.plovo"));
    const int items = int(state.range(0));
    saveloop::SaverTimes times;
    if (saveloop::saveOnce(LOVO_SAVE_LOOP_PATH, path,
                           {QStringLiteral("--items"), QString::number(items), QStringLiteral("--instances"),
                            instances.path()},
                           times) != 0) {
        state.SkipWithError("the first save failed");
        return;
    }
    QRandomGenerator random(quint32(qEnvironmentVariableIntValue("LOVO_BENCH_SEED")) + 1);
    int round = 0;
    int leftTemporaries = 0;
    int midWrite = 0;
    for (auto _ : state) {
        const bool named = round % 2 == 1;
        const bool duringWrite = round % 4 < 2;
        ++round;
        const saveloop::KillRoundOutcome outcome =
            saveloop::runKillRound(LOVO_SAVE_LOOP_PATH, path, instances.path(), items, named, duringWrite, random, times);
        if (!outcome.fault.isEmpty()) {
            state.SkipWithError(qPrintable(QStringLiteral("round %1: %2").arg(round).arg(outcome.fault)));
            break;
        }
        leftTemporaries += outcome.leftTemporary;
        midWrite += outcome.killedMidWrite;
    }
    state.counters["rounds"] = round;
    state.counters["mid_write"] = midWrite;
    state.counters["left_temporary"] = leftTemporaries;
}

} // namespace

BENCHMARK(BM_KillSave)->Arg(100000)->Iterations(60)->Unit(benchmark::kMillisecond);
