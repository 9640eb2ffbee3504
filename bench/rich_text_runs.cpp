// Rich text of many formatting runs: one paragraph of `{\b x}y ` repeated, as a converted
// page may have. Opening a file of range(0) repeats to the first paint of its window, with
// the most memory the opening made resident; and a key typed at the end, in the middle or at the start of
// the title of range(0) repeats, from the key event to the end of the repaint of the window (also
// in a 1600 x 1000 window of that one row, spelling as you type on and off in alternation).
#include "app/WLAppController.h"
#include "app/WLDocument.h"
#include "app/WLDocumentController.h"
#include "app/WLOutlineViewControllers.h"
#include "app/WLPrefController.h"
#include "bench/support/BenchEditing.h"
#include "bench/support/BenchNativeFile.h"
#include "bench/support/BenchProgram.h"
#include "model/QNDataSource.h"
#include "model/WLPrefDefaults.h"
#include "outlineview/QNTreeView.h"
#include "platform/core/DelayedMessages.h"
#include "platform/graphics/Color.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/RTFReader.h"
#include "platform/ui/LongParagraphLayout.h"
#include "platform/ui/Window.h"
#include "platform/undo/UndoManager.h"
#include "windows/WLWindowController.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <vector>

#include <malloc.h>

namespace {

using bench::resetPeak;
using bench::statusKb;

QByteArray manyRuns(std::int64_t repeats)
{
    return "{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}\\f0 " + QByteArray("{\\b x}y ").repeated(qsizetype(repeats)) + "}";
}

// Opened as File ▸ Open does, to the first paint of the window with its one title laid out.
void BM_OpenManyRunsRTF(benchmark::State &state)
{
    const std::int64_t repeats = state.range(0);
    const QUrl url = QUrl::fromLocalFile(
        bench::fileWrittenOnce(QStringLiteral("runs-%1.rtf").arg(repeats), [&] { return manyRuns(repeats); }));
    bench::openToFirstPaintWithPeak(state, url, bench::Refusal::Skips);
    state.counters["file_MB"] = double(QFileInfo(url.toLocalFile()).size()) / 1e6;
}

// A window with one tree view over three items, the middle one's title the paragraph of
// many runs, being edited with the caret at its end (range(1) 0), in its middle (1) or
// after its first character (2): the lines after the key are laid out again.
struct EditedRuns : bench::OutlineGround {
    QNTreeView *view = nullptr;

    EditedRuns(std::int64_t repeats, std::int64_t place)
        : EditedRuns(platform::RTFReader::read(manyRuns(repeats)), place)
    {
    }

    EditedRuns(const std::optional<platform::AttributedString> &runs, std::int64_t place)
    {
        view = showThreeItems(runs.value_or(platform::AttributedString(QStringLiteral("Item"))));
        editMiddleTitle(place, 2000);
    }
};

void BM_KeyInManyRunsTitle(benchmark::State &state)
{
    EditedRuns edited(state.range(0), state.range(1));
    if (!edited.view->currentEditor()) {
        state.SkipWithError("no editor opened");
        return;
    }
    malloc_trim(0);
    resetPeak();
    const long before = statusKb("VmRSS:");
    for (auto _ : state)
        edited.press(Qt::Key_A, QStringLiteral("a"));
    state.counters["titleLength"] = double(edited.editor->length());
    state.counters["peak_extra_MB"] = double(statusKb("VmHWM:") - before) / 1024.0;
}

// One paragraph of range(0) "xy " runs, each in a colour of its own, a key typed at the
// end (range(1) 0), in the middle (1) or at the start (2).
platform::AttributedString colouredRuns(std::int64_t runs)
{
    QList<QPair<qsizetype, platform::AttributedString::Attributes>> pieces;
    for (std::int64_t i = 0; i < runs; ++i) {
        const QColor colour = QColor::fromRgb(QRgb(0x10000 + i * 7));
        pieces.append({3, {{platform::ForegroundColorAttributeName, QVariant::fromValue(platform::Color::fromQColor(colour))}}});
    }
    return platform::AttributedString::fromRuns(QStringLiteral("xy ").repeated(qsizetype(runs)), pieces);
}

void BM_KeyInManyColoursTitle(benchmark::State &state)
{
    EditedRuns edited(colouredRuns(state.range(0)), state.range(1));
    if (!edited.view->currentEditor()) {
        state.SkipWithError("no editor opened");
        return;
    }
    for (auto _ : state)
        edited.press(Qt::Key_A, QStringLiteral("a"));
    state.counters["titleLength"] = double(edited.editor->length());
}

// The editor's typing undo goes to the outline's undo manager, as the document's assistant has it.
struct TypingUndoHooked {
    explicit TypingUndoHooked(platform::UndoManager *undo)
    {
        WLFieldEditorTextView::setUndoManagerHook([undo](const WLFieldEditorTextView &) { return undo; });
    }
    ~TypingUndoHooked() { WLFieldEditorTextView::setUndoManagerHook(nullptr); }
};

// Three keys typed in the middle of the title of range(0) `{\b x}y ` repeats, then one undo
// of them, timed from the undo to the end of the repaint of the window.
void BM_UndoInManyRunsTitle(benchmark::State &state)
{
    EditedRuns edited(state.range(0), 1);
    if (!edited.view->currentEditor()) {
        state.SkipWithError("no editor opened");
        return;
    }
    TypingUndoHooked hooked(&edited.undo);
    for (auto _ : state) {
        state.PauseTiming();
        for (const char *key : {"a", "b", "c"}) {
            edited.undo.beginUndoGrouping();
            edited.press(Qt::Key_A, QString::fromLatin1(key));
            edited.undo.endUndoGrouping();
        }
        state.ResumeTiming();
        edited.undo.undo();
        edited.top->repaint();
    }
    state.counters["titleLength"] = double(edited.editor->length());
}

// Keys in the title of range(0) `{\b x}y ` repeats at range(1) (as BM_KeyInManyRunsTitle),
// spaced past the spelling delay with spelling as you type on. Each key's time is its event
// and repaint and the turn of the event loop that checked its spelling; the longest turn in
// the second after it (the longest a next key could wait) is a counter.
void BM_SpacedKeysInManyRunsTitle(benchmark::State &state)
{
    EditedRuns edited(state.range(0), state.range(1));
    if (!edited.view->currentEditor()) {
        state.SkipWithError("no editor opened");
        return;
    }
    edited.editor->setContinuousSpellCheckingEnabled(true);
    // The marks of the whole title, as at the start of the edit.
    bench::runEventsFor(1000);
    double longest = 0, spelling = 0;
    for (auto _ : state) {
        QElapsedTimer key;
        key.start();
        edited.press(Qt::Key_A, QStringLiteral("a"));
        double busy = double(key.nsecsElapsed());
        QElapsedTimer spaced;
        spaced.start();
        while (spaced.elapsed() < 1000) {
            const qsizetype checked = edited.editor->spellingCharactersChecked();
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            const double took = double(turn.nsecsElapsed());
            longest = std::max(longest, took / 1e6);
            if (edited.editor->spellingCharactersChecked() != checked) {
                busy += took;
                spelling = std::max(spelling, took / 1e6);
            }
            QThread::msleep(2);
        }
        state.SetIterationTime(busy / 1e9);
    }
    state.counters["marks"] = double(edited.editor->misspelledRanges().size());
    state.counters["spelling_turn_ms"] = spelling;
    state.counters["longest_turn_ms"] = longest;
}

// A 1600 x 1000 window whose one row is the title of `repeats` `{\b x}y ` runs, being
// edited with the caret after its first character, spelling as you type on or off.
struct OneRunsTitle : bench::OutlineGround {
    QNTreeView *view = nullptr;

    OneRunsTitle(std::int64_t repeats, bool spelling)
    {
        dataSource.setIsDocumentRichText(true);
        QNNodeRef item = QNNode::create();
        item->setDataForKey(QVariant::fromValue(platform::RTFReader::read(manyRuns(repeats))
                                                    .value_or(platform::AttributedString(QStringLiteral("Item")))),
                            QStringLiteral("title"));
        dataSource.rootItem()->addChild(item);
        top = std::make_unique<QWidget>();
        top->resize(1600, 1000);
        view = new QNTreeView(top.get());
        view->setGeometry(0, 0, 1600, 1000);
        wire(view);
        top->show();
        controller->editItemAtColumnIndex(0, 0);
        if (!editor->isEditing())
            return;
        editor->setContinuousSpellCheckingEnabled(spelling);
        editor->setSelectedRange(platform::Range(1, 0));
        top->repaint();
        bench::runEventsFor(2000);
        top->repaint();
    }

    // A key from its event to the repaint of the window, and the turn that checks its
    // spelling after the pause with a repaint of the whole window after it (more than the
    // lines of the marks it changed, which the turn asks to be painted).
    double key()
    {
        QElapsedTimer timer;
        timer.start();
        press(Qt::Key_A, QStringLiteral("a"));
        lastKeyMs = double(timer.nsecsElapsed()) / 1e6;
        lastSpellingMs = 0;
        lastPauseMs = 0;
        QElapsedTimer spaced;
        spaced.start();
        while (spaced.elapsed() < 400) {
            const qsizetype checked = editor->spellingCharactersChecked();
            timer.restart();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (editor->spellingCharactersChecked() != checked) {
                top->repaint();
                lastSpellingMs += double(timer.nsecsElapsed()) / 1e6;
            }
            lastPauseMs += double(timer.nsecsElapsed()) / 1e6;
            QThread::msleep(2);
        }
        return lastKeyMs + lastSpellingMs;
    }

    double lastKeyMs = 0;
    double lastSpellingMs = 0;
    // Every turn of the pause: the layout of the text after the key going on between
    // events, with its repaints, in spelling on's and off's alike, and the spelling turn.
    double lastPauseMs = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A key at the start of the title of range(0) runs in a window of that one row, spelling
// as you type on in one window and off in another, measured in alternation so that the
// machine's load falls on both alike. The time is spelling on's (the key and its spelling
// turn); the medians of both, and of on's key and spelling turn apart, are counters.
void BM_KeyAtStartOfOnlyRowSpellingOnAndOff(benchmark::State &state)
{
    OneRunsTitle on(state.range(0), true), off(state.range(0), false);
    if (!on.editor->isEditing() || !off.editor->isEditing()) {
        state.SkipWithError("no editor opened");
        return;
    }
    // The layout one window's key leaves waiting goes on in the event loop of the other's
    // pause: each key waits until both are laid out, so that its pause holds its own work.
    auto settle = [&] {
        QElapsedTimer waited;
        waited.start();
        auto settled = [](const OneRunsTitle &t) {
            return !t.editor->longParagraphLayout() || t.editor->longParagraphLayout()->isSettled();
        };
        while ((!settled(on) || !settled(off)) && waited.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::msleep(1);
        }
    };
    std::vector<double> onTimes, offTimes, onKeys, onSpelling, onWhole, offWhole;
    for (auto _ : state) {
        state.PauseTiming();
        settle();
        state.ResumeTiming();
        onTimes.push_back(on.key());
        onKeys.push_back(on.lastKeyMs);
        onSpelling.push_back(on.lastSpellingMs);
        onWhole.push_back(on.lastKeyMs + on.lastPauseMs);
        state.PauseTiming();
        settle();
        state.ResumeTiming();
        offTimes.push_back(off.key());
        offWhole.push_back(off.lastKeyMs + off.lastPauseMs);
        state.SetIterationTime(onTimes.back() / 1e3);
    }
    state.counters["marks"] = double(on.editor->misspelledRanges().size());
    state.counters["on_median_ms"] = median(onTimes);
    state.counters["off_median_ms"] = median(offTimes);
    // Of spelling on's: the key with its repaint, and the spelling turn.
    state.counters["on_key_median_ms"] = median(onKeys);
    state.counters["on_spelling_median_ms"] = median(onSpelling);
    // The key and every turn of the pause after it, on and off.
    state.counters["on_whole_median_ms"] = median(onWhole);
    state.counters["off_whole_median_ms"] = median(offWhole);
    state.counters["on_over_off"] = median(onTimes) / std::max(median(offTimes), 1e-9);
}

} // namespace

BENCHMARK(BM_KeyAtStartOfOnlyRowSpellingOnAndOff)->Arg(50000)->Iterations(15)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_KeyInManyColoursTitle)->Args({40000, 0})->Args({40000, 1})->Args({40000, 2})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UndoInManyRunsTitle)->Arg(50000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpacedKeysInManyRunsTitle)->Args({50000, 2})->Args({50000, 1})->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_OpenManyRunsRTF)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeyInManyRunsTitle)->Args({50000, 0})->Args({50000, 1})->Args({50000, 2})->Unit(benchmark::kMillisecond)->UseRealTime();
