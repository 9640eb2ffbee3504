// Typing into an item's title edited in place in outlines of 10^5 and 10^6
// items, and in a title of 10^5 characters: from the key event to the end of
// the repaint of the window.
#include "bench/support/BenchOutline.h"
#include "editing/QNTreeViewController.h"
#include "editing/WLFieldEditorTextView.h"
#include "model/QNDataSource.h"
#include "model/QNDataSourceDelegate.h"
#include "outlineview/QNTreeView.h"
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

#include <QKeyEvent>
#include <QWidget>

#include <memory>

namespace {

class BenchDocument : public platform::Document {
public:
    const platform::DocumentTypeTable &typeTable() const override
    {
        static platform::DocumentTypeTable table;
        return table;
    }
};

struct UndoDelegate : QNDataSourceDelegate {
    platform::UndoManager *manager = nullptr;
    platform::UndoManager *undoManagerForDataSource(QNDataSource *) override { return manager; }
};

// A window with one tree view over `items` top-level items, the middle one's
// title being edited.
struct EditedOutline {
    platform::TemporaryStandardUserDefaults defaults;
    platform::ManualEventTurn turn;
    platform::UndoManager undo{&turn};
    UndoDelegate undoDelegate;
    QNDataSource dataSource;
    BenchDocument document;
    platform::ui::Responder windowController;
    std::unique_ptr<QWidget> top;
    QNTreeView *view = nullptr;
    WLFieldEditorTextView *editor = nullptr;
    platform::ui::Window *window = nullptr;
    std::unique_ptr<QNTreeViewController> controller;

    EditedOutline(int items, int titleLength)
    {
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
        undo.setGroupsByEvent(false);
        undoDelegate.manager = &undo;
        dataSource.setDelegate(&undoDelegate);
        for (int i = 0; i < items; ++i) {
            QNNodeRef item = QNNode::create();
            item->setDataForKey(bench::words(unsigned(i), i == items / 2 ? titleLength : 24), QStringLiteral("title"));
            dataSource.rootItem()->addChild(item);
        }
        top = std::make_unique<QWidget>();
        top->resize(800, 600);
        view = new QNTreeView(top.get());
        view->setGeometry(0, 0, 800, 600);
        window = platform::ui::Window::attach(top.get());
        editor = new WLFieldEditorTextView(top.get());
        editor->setSpellDocument(&document);
        window->setFieldEditor(editor);
        controller = std::make_unique<QNTreeViewController>();
        view->setDelegate(controller.get());
        view->setController(controller.get());
        controller->setTreeView(view);
        controller->setWindowControllerDocument(&windowController, &document);
        controller->setDataSource(&dataSource);
        controller->setRootItem(dataSource.rootItem());
        view->reloadData();
        top->show();
        controller->editItemAtColumnIndex(0, items / 2);
        editor->setSelectedRange(platform::Range(editor->length(), 0));
        top->repaint();
    }

    void typeOneCharacter()
    {
        QKeyEvent qt(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        std::optional<platform::ui::Event> event = platform::ui::eventFromQt(&qt, editor);
        event->setQtEvent(nullptr);
        window->sendEvent(*event);
        top->repaint();
    }
};

void runKeystrokes(benchmark::State &state, int titleLength)
{
    EditedOutline outline(int(state.range(0)), titleLength);
    if (!outline.view->currentEditor()) {
        state.SkipWithError("no editor opened");
        return;
    }
    for (auto _ : state)
        outline.typeOneCharacter();
    state.counters["titleLength"] = double(outline.editor->length());
}

void BM_Keystroke(benchmark::State &state)
{
    runKeystrokes(state, 24);
}

void BM_KeystrokeLongTitle(benchmark::State &state)
{
    runKeystrokes(state, 100000);
}

} // namespace

BENCHMARK(BM_Keystroke)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeystrokeLongTitle)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
