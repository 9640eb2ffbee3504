// What the benchmarks of editing in a window share: a document that the
// views ask for nothing, an undo manager the data source finds, and a tree
// view wired to its controller in a window with the field editor.
#pragma once

#include "editing/QNTreeViewController.h"
#include "editing/WLFieldEditorTextView.h"
#include "model/WLPrefDefaults.h"
#include "model/QNDataSource.h"
#include "model/QNDataSourceDelegate.h"
#include "outlineview/QNTreeView.h"
#include "platform/document/Document.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/AttributedString.h"
#include "platform/ui/Event.h"
#include "platform/ui/QtEventAdapter.h"
#include "platform/ui/Window.h"
#include "platform/undo/UndoManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWidget>

#include <memory>
#include <optional>

namespace bench {

// Lets events run for that long: what was put off runs now, not inside what is measured next.
inline void runEventsFor(int milliseconds)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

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

// What a window of an outline being edited stands on: settings of its own with the program's
// initial values, an undo manager the data source finds (each change its own group), the data
// source, its document and the window's controller. The window itself is `top`; wire() puts a
// tree view's controller, the window's field editor and the window over it.
struct OutlineGround {
    platform::TemporaryStandardUserDefaults defaults;
    platform::ManualEventTurn turn;
    platform::UndoManager undo{&turn};
    UndoDelegate undoDelegate;
    QNDataSource dataSource;
    BenchDocument document;
    platform::ui::Responder windowController;
    std::unique_ptr<QWidget> top;
    platform::ui::Window *window = nullptr;
    WLFieldEditorTextView *editor = nullptr;
    // Goes before the window it controls.
    std::unique_ptr<QNTreeViewController> controller;

    OutlineGround()
    {
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
        undo.setGroupsByEvent(false);
        undoDelegate.manager = &undo;
        dataSource.setDelegate(&undoDelegate);
    }

    // The window of `top` with its field editor, and a tree view controller for
    // view over the data source's whole outline, the view reloaded.
    void wire(QNTreeView *view)
    {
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
    }

    // A rich text outline of three items, the middle one's title `middle` and the others "Item",
    // shown in an 800 x 600 window by a tree view over it.
    QNTreeView *showThreeItems(const platform::AttributedString &middle)
    {
        dataSource.setIsDocumentRichText(true);
        for (int i = 0; i < 3; ++i) {
            QNNodeRef item = QNNode::create();
            item->setDataForKey(i == 1 ? QVariant::fromValue(middle)
                                       : QVariant::fromValue(platform::AttributedString(QStringLiteral("Item"))),
                                QStringLiteral("title"));
            dataSource.rootItem()->addChild(item);
        }
        top = std::make_unique<QWidget>();
        top->resize(800, 600);
        auto *view = new QNTreeView(top.get());
        view->setGeometry(0, 0, 800, 600);
        wire(view);
        top->show();
        return view;
    }

    // The middle title's editor begun on `view`, the caret at its end (place 0), in its middle
    // (1) or after its first character (2), and what the start of the edit put off (a reload
    // of the view after its fonts were set up) run for `settle` milliseconds. Whether the
    // editor opened is the view's current editor.
    void editMiddleTitle(std::int64_t place, int settle)
    {
        controller->editItemAtColumnIndex(0, 1);
        const std::int64_t caret = place == 0 ? editor->length() : place == 1 ? editor->length() / 2 : 1;
        editor->setSelectedRange(platform::Range(caret, 0));
        top->repaint();
        runEventsFor(settle);
        top->repaint();
    }

    // A key pressed as the window gets it, and the window painted after it.
    void press(int key, const QString &text = {})
    {
        QKeyEvent qt(QEvent::KeyPress, key, Qt::NoModifier, text);
        std::optional<platform::ui::Event> event = platform::ui::eventFromQt(&qt, editor);
        event->setQtEvent(nullptr);
        window->sendEvent(*event);
        top->repaint();
    }
};

} // namespace bench
