// The tab bar: adding many tabs, relaying out on a width change, and one
// drag step with its animated relayout and a repaint of the bar.
#include "platform/core/Clock.h"
#include "platform/core/DelayedMessages.h"
#include "platform/ui/Pointer.h"
#include "windows/VYRTabBarView.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

struct Bar {
    Bar(int width)
    {
        window = std::make_unique<QWidget>();
        window->resize(width, 23);
        bar = new VYRTabBarView(window.get());
        bar->setGeometry(0, 0, width, 23);
    }
    std::unique_ptr<QWidget> window;
    VYRTabBarView *bar;
};

void BM_AddTabs(benchmark::State &state)
{
    const int count = int(state.range(0));
    platform::ManualRunLoop loop;
    for (auto _ : state) {
        state.PauseTiming();
        auto bar = std::make_unique<Bar>(1200);
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) {
            VYRTabViewBase *tab = bar->bar->addTab();
            if (i == 0)
                bar->bar->selectTab(tab);
        }
        benchmark::DoNotOptimize(bar->bar->numberOfTabs());
        state.PauseTiming();
        // Qt's queued polish requests make deleting many unpolished widgets slow.
        QCoreApplication::sendPostedEvents();
        bar.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
// Several rounds: the first grows the heap, which costs page faults here.
BENCHMARK(BM_AddTabs)->Arg(100)->Arg(10000)->MinTime(2.0)->Unit(benchmark::kMillisecond);

void BM_Relayout(benchmark::State &state)
{
    const int count = int(state.range(0));
    platform::ManualRunLoop loop;
    Bar bar(1200);
    for (int i = 0; i < count; ++i)
        bar.bar->addTab()->setTitle(QStringLiteral("Tab %1").arg(i));
    bar.bar->selectTab(bar.bar->tabAtIndex(count / 2));
    QCoreApplication::sendPostedEvents();
    // Shown, so that a resize reaches the bar at once.
    bar.window->show();
    int width = 1200;
    for (auto _ : state) {
        // A width change relays out (pinned tab, slots, edge modes).
        width = width == 1200 ? 1000 : 1200;
        bar.bar->resize(width, 23);
    }
}
BENCHMARK(BM_Relayout)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_DragStep(benchmark::State &state)
{
    const int count = int(state.range(0));
    platform::ManualRunLoop loop;
    platform::ui::ManualPointer pointer;
    platform::ui::ScopedPointer installed(pointer);
    // Wide enough for every tab to have a slot of its own.
    Bar bar(count * 120 + 100);
    for (int i = 0; i < count; ++i)
        bar.bar->addTab()->setTitle(QStringLiteral("Tab %1").arg(i));
    bar.bar->selectTab(bar.bar->tabAtIndex(0));
    QImage image(bar.bar->size(), QImage::Format_ARGB32_Premultiplied);
    auto send = [&](QEvent::Type type, double x) {
        const QPointF local(x, 12);
        pointer.setLocation(bar.bar->mapToGlobal(local));
        QMouseEvent event(type, local, local, bar.bar->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar.bar, &event);
    };
    const double start = bar.bar->tabFrameAtIndexWithCount(0, count).center().x();
    send(QEvent::MouseButtonPress, start);
    send(QEvent::MouseMove, start + 2);
    const double slot = bar.bar->tabFrameAtIndexWithCount(0, count).width();
    int step = 0;
    for (auto _ : state) {
        // Back and forth over the first slots: each step moves the tab and starts glides.
        const double x = start + slot * (1 + step % 3) + (step % 2);
        ++step;
        send(QEvent::MouseMove, x);
        bar.bar->render(&image);
        loop.advance(VYRViewAnimation::frameInterval);
    }
    send(QEvent::MouseButtonRelease, start);
    loop.advance(1);
}
BENCHMARK(BM_DragStep)->Arg(20)->Unit(benchmark::kMicrosecond);

} // namespace
