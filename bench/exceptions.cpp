// The cost of an exception's stack: the model throws on hostile input, so
// every throw keeps its stack and must stay cheap.
#include "platform/core/Exception.h"
#include "platform/core/ExceptionHandling.h"

#include <benchmark/benchmark.h>

namespace {

__attribute__((noinline)) int throwAtDepth(int depth)
{
    if (depth <= 0)
        throw platform::Exception(QStringLiteral("QNException"), QStringLiteral("hostile input"));
    return throwAtDepth(depth - 1) + 1;
}

__attribute__((noinline)) std::shared_ptr<const platform::StackFrames> captureAtDepth(int depth)
{
    if (depth <= 0)
        return platform::captureStack();
    auto stack = captureAtDepth(depth - 1);
    benchmark::DoNotOptimize(stack);
    return stack;
}

} // namespace

// A throw through frames and its catch: what a damaged file costs the model
// each time, the capture of the throw's stack included.
void BM_ThrowCatch(benchmark::State &state)
{
    const int depth = int(state.range(0));
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(throwAtDepth(depth));
        } catch (const platform::Exception &e) {
            benchmark::DoNotOptimize(platform::raiseStackOf(&e, typeid(e)));
        }
    }
}
BENCHMARK(BM_ThrowCatch)->Arg(20);

void BM_CaptureStack(benchmark::State &state)
{
    const int depth = int(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(captureAtDepth(depth));
}
BENCHMARK(BM_CaptureStack)->Arg(20);

// Names for the frames: paid only when a report is written.
void BM_SymbolizeStack(benchmark::State &state)
{
    const auto stack = captureAtDepth(20);
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::symbolizeStack(*stack));
}
BENCHMARK(BM_SymbolizeStack);
