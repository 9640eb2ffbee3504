// Typing into an item's title edited in place in outlines of 10^5 and 10^6
// items, and at the end of titles of 10^5 to 2^20 characters: from the key
// event to the end of the repaint of the window. A step of the silent edit
// through 10^6 titles.
#include "bench/support/BenchEditing.h"
#include "bench/support/BenchOutline.h"
#include "editing/QNTreeViewController.h"
#include "editing/TextSubstitutions.h"
#include "editing/WLFieldEditorTextView.h"
#include "model/QNDataSource.h"
#include "model/QNDataSourceDelegate.h"
#include "outlineview/QNScrollView.h"
#include "outlineview/QNTreeView.h"
#include "platform/core/Clock.h"
#include "platform/core/DelayedMessages.h"
#include "platform/document/Document.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/Event.h"
#include "platform/ui/QtEventAdapter.h"
#include "platform/ui/Window.h"
#include "platform/undo/UndoManager.h"
#include "model/WLPrefDefaults.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <QKeyEvent>
#include <QWidget>

#include <memory>

namespace {

// A window with one tree view over `items` top-level items, the middle one's
// title being edited.
struct EditedOutline : bench::OutlineGround {
    QNTreeView *view = nullptr;
    QNScrollView *scroll = nullptr;

    // scrolled: the view in a scroll view, as in a window; else the view
    // alone, as tall as the window.
    EditedOutline(int items, int titleLength, bool scrolled = false)
    {
        if (scrolled)
            platform::UserDefaults::standardUserDefaults().setObjectForKey(
                true, QString(WLPrefKey::InteritemMovementInEditingByArrowKey));
        for (int i = 0; i < items; ++i) {
            QNNodeRef item = QNNode::create();
            item->setDataForKey(bench::words(unsigned(i), i == items / 2 ? titleLength : 24), QStringLiteral("title"));
            dataSource.rootItem()->addChild(item);
        }
        top = std::make_unique<QWidget>();
        top->resize(800, 600);
        if (scrolled) {
            scroll = new QNScrollView(top.get());
            scroll->setGeometry(0, 0, 800, 600);
            view = new QNTreeView;
            scroll->setDocumentView(view);
        } else {
            view = new QNTreeView(top.get());
            view->setGeometry(0, 0, 800, 600);
        }
        wire(view);
        top->show();
        if (scroll)
            scroll->tile();
        controller->editItemAtColumnIndex(0, items / 2);
        editor->setSelectedRange(platform::Range(editor->length(), 0));
        top->repaint();
    }

    // Whether the title is being edited; else the benchmark is skipped.
    bool editing(benchmark::State &state) const
    {
        if (view->currentEditor())
            return true;
        state.SkipWithError("no editor opened");
        return false;
    }

    void typeOneCharacter() { press(Qt::Key_A, QStringLiteral("a")); }
};

void runKeystrokes(benchmark::State &state, int titleLength)
{
    EditedOutline outline(int(state.range(0)), titleLength);
    if (!outline.editing(state))
        return;
    for (auto _ : state)
        outline.typeOneCharacter();
    state.counters["titleLength"] = double(outline.editor->length());
}

void BM_Keystroke(benchmark::State &state)
{
    runKeystrokes(state, 24);
}

// A key at the end of one long title (range(1) characters) among range(0) items.
void BM_KeystrokeLongTitle(benchmark::State &state)
{
    runKeystrokes(state, int(state.range(1)));
}

// A key in the middle of one long title (range(1) characters): what follows
// the key moves by a character.
void BM_KeystrokeMiddleOfLongTitle(benchmark::State &state)
{
    EditedOutline outline(int(state.range(0)), int(state.range(1)));
    if (!outline.editing(state))
        return;
    outline.editor->setSelectedRange(platform::Range(outline.editor->length() / 2, 0));
    for (auto _ : state)
        outline.typeOneCharacter();
    state.counters["inPieces"] = outline.editor->longParagraphLayout() ? 1 : 0;
}

// A key at the end of one long title (range(1) characters), then the first
// arrow key after it, Left, and Right back.
void BM_ArrowsAfterAKeyInALongTitle(benchmark::State &state)
{
    EditedOutline outline(int(state.range(0)), int(state.range(1)));
    if (!outline.editing(state))
        return;
    for (auto _ : state) {
        outline.typeOneCharacter();
        outline.press(Qt::Key_Left);
        outline.press(Qt::Key_Right);
    }
    state.counters["inPieces"] = outline.editor->longParagraphLayout() ? 1 : 0;
}

// A key at the end of one long title, then a window's height of the editor
// around the caret painted, as a window scrolled to the caret shows it:
// range(2) 1 lays a long paragraph out in pieces, 0 (the peer) lays it out
// with Qt's own document layout.
void BM_KeystrokeLongTitlePainted(benchmark::State &state)
{
    EditedOutline outline(int(state.range(0)), int(state.range(1)));
    if (!outline.editing(state))
        return;
    outline.editor->setLaysOutLongParagraphsInPieces(state.range(2) != 0);
    QWidget *viewport = outline.editor->viewport();
    QImage image(outline.top->size(), QImage::Format_ARGB32_Premultiplied);
    int painted = 0;
    for (auto _ : state) {
        outline.typeOneCharacter();
        // The offscreen platform paints nothing on repaint(), and render()
        // paints nothing of an editor outside the window: the editor's
        // document is drawn here as its paint event draws it.
        const platform::ui::DocumentLine caret = outline.editor->lineForPosition(outline.editor->textCursor().position());
        const int y = int(caret.origin.y() + caret.line.y());
        const QRect shown = QRect(0, y - image.height() / 2, viewport->width(), image.height()) & viewport->rect();
        if (!shown.isEmpty()) {
            QPainter painter(&image);
            painter.translate(0, -shown.top());
            QAbstractTextDocumentLayout::PaintContext context;
            context.cursorPosition = outline.editor->textCursor().position();
            context.palette = outline.editor->palette();
            context.clip = shown;
            outline.editor->document()->documentLayout()->draw(&painter, context);
        }
        painted = shown.height();
    }
    state.counters["paintedHeight"] = painted;
    state.counters["titleLength"] = double(outline.editor->length());
    state.counters["inPieces"] = outline.editor->longParagraphLayout() ? 1 : 0;
}

// Beginning to edit one long title (range(0) characters) among 1000 items,
// from the command to the editor's first paint, and ending the edit:
// range(1) 1 lays a long paragraph out in pieces, 0 with Qt's own layout.
void BM_BeginEditingLongTitle(benchmark::State &state)
{
    EditedOutline outline(1000, int(state.range(0)));
    if (!outline.editing(state))
        return;
    outline.editor->setLaysOutLongParagraphsInPieces(state.range(1) != 0);
    QImage image(outline.top->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        outline.view->endEditing();
        outline.controller->editItemAtColumnIndex(0, 500);
        QPainter painter(&image);
        QAbstractTextDocumentLayout::PaintContext context;
        context.cursorPosition = outline.editor->textCursor().position();
        context.palette = outline.editor->palette();
        context.clip = QRect(0, 0, outline.editor->viewport()->width(), image.height());
        outline.editor->document()->documentLayout()->draw(&painter, context);
    }
    state.counters["inPieces"] = outline.editor->longParagraphLayout() ? 1 : 0;
}

// Peer: the scan of the whole paragraph up to the caret that a key once
// made, alone.
void BM_WholeParagraphScanPeer(benchmark::State &state)
{
    const QString title = bench::words(0, int(state.range(0))) + QLatin1Char('a');
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::findSubstitutions(title, 0, platform::TextCheckingTypeReplacement));
}

platform::ui::Event downKey(QWidget *receiver, bool press)
{
    QKeyEvent qt(press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    std::optional<platform::ui::Event> event = platform::ui::eventFromQt(&qt, receiver);
    event->setWindowWidget(receiver->window());
    event->setQtEvent(nullptr);
    return *event;
}

// Holding Down in the silent edit: each repeat moves the fake caret a line
// or into the next title, selects it, scrolls when the caret nears the
// bottom and repaints. The clock moves on between repeats so that no move
// waits for a scroll to settle.
void BM_SilentEditStep(benchmark::State &state)
{
    platform::ManualClock clock(1000);
    platform::Clock::setCurrent(&clock);
    EditedOutline outline(int(state.range(0)), 24, true);
    const platform::ui::Event down = downKey(outline.top.get(), true);
    {
        platform::ui::CurrentEventScope scope(down);
        clock.advance(1);
        outline.controller->textViewDoCommandBySelector(outline.view, outline.editor, QStringLiteral("moveDown:"));
    }
    if (!outline.controller->isInSilentEdit()) {
        platform::Clock::setCurrent(nullptr);
        state.SkipWithError("the silent edit did not begin");
        return;
    }
    const std::int64_t first = outline.view->selectedIndex();
    for (auto _ : state) {
        state.PauseTiming();
        clock.advance(0.2);
        state.ResumeTiming();
        platform::ui::CurrentEventScope scope(down);
        outline.controller->keyDown(down);
        QCoreApplication::processEvents();
    }
    state.counters["items_moved"] = double(outline.view->selectedIndex() - first);
    state.counters["scrolled_to"] = outline.scroll->documentVisibleRect().y();
    outline.controller->keyUp(downKey(outline.top.get(), false));
    platform::Clock::setCurrent(nullptr);
}

} // namespace

BENCHMARK(BM_SilentEditStep)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Keystroke)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeystrokeLongTitle)
    ->Args({100000, 100000})
    ->Args({1000, 131072})
    ->Args({1000, 262144})
    ->Args({1000, 524288})
    ->Args({1000, 1048576})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_KeystrokeMiddleOfLongTitle)
    ->ArgsProduct({{1000}, {131072, 1048576}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ArrowsAfterAKeyInALongTitle)
    ->Args({1000, 131072})
    ->Args({1000, 1048576})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_KeystrokeLongTitlePainted)
    ->ArgsProduct({{1000}, {131072, 262144, 524288, 1048576}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BeginEditingLongTitle)
    ->ArgsProduct({{131072, 1048576}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WholeParagraphScanPeer)
    ->Arg(131072)
    ->Arg(262144)
    ->Arg(524288)
    ->Arg(1048576)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
