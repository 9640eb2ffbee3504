#pragma once

// A tab's outline view wired to its controller in a window, with a recording
// responder in the window controller's place and the editing field editor.

#include "EditingTestSupport.h"

#include "editing/QNListViewController.h"
#include "editing/QNTreeViewController.h"
#include "editing/WLFieldEditorTextView.h"
#include "outlineview/QNTreeView.h"
#include "outlineview/QNTreeViewAdapter.h"
#include "platform/core/Clock.h"
#include "platform/core/DelayedMessages.h"
#include "platform/ui/Event.h"
#include "platform/ui/QtEventAdapter.h"
#include "tests/support/OutlineNotation.h"
#include "platform/ui/Window.h"
#include "tests/outlineview/TreeViewSupport.h"

#include <QKeyEvent>
#include <QMenu>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace edittest {

using platform::ui::Event;

// Stands in for the window controller: records each action it receives
// ("addItem:" or "addItem: nil" for a nil sender).
class RecordingWindowController : public platform::ui::Responder, public WLLabelMenuSource {
public:
    QStringList actions;
    // The label menu's title; none: no menu.
    QString menuTitle;
    // Run after an action is recorded (a stand-in doing the action's work).
    std::function<void(const QString &)> onAction;
    RecordingWindowController()
    {
        for (const char *action : {"addItem:", "addAndInsertItem:", "addChildByOutlineStyle:", "indentItem:",
                                   "outdentItem:", "delete:", "toggleCheckState:", "expandItem:", "collapseItem:",
                                   "expandItemWithOutlineStyle:", "showNote:", "collapseNote:",
                                   "openItemInSeparateWidget:", "editNote:"}) {
            const QString name = QString::fromLatin1(action);
            addAction(name, [this, name](const platform::ui::Sender &sender) {
                actions.append(sender.isNull() ? name + QStringLiteral(" nil") : name);
                if (onAction)
                    onAction(name);
            });
        }
    }
    QMenu *labelMenuForContextMenu() const override { return menuTitle.isNull() ? nullptr : new QMenu(menuTitle); }
};

// A document the views can ask for label colours and spelling tags.
class OutlineDocument : public StubDocument, public QNTreeViewDocument {
public:
    platform::Color labelColorAtIndex(std::int64_t) const override { return {}; }
    bool drawTextWithLabelColor() const override { return false; }
};

// A key press or release as the event adapter makes it from a Qt key event.
inline Event keyEvent(bool press, int key, const QString &text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                      QWidget *receiver = nullptr)
{
    QKeyEvent qt(press ? QEvent::KeyPress : QEvent::KeyRelease, key, modifiers, text);
    std::optional<Event> event = platform::ui::eventFromQt(&qt, receiver);
    if (!event)
        return Event();
    if (receiver)
        event->setWindowWidget(receiver->window());
    event->setQtEvent(nullptr);
    return *event;
}

// The view's delegate and controller, which answers to the window controller
// and the document, over the whole outline of doc.
template <class Controller>
void wireController(QNTreeView *view, Controller &controller, RecordingWindowController &windowController,
                    OutlineDocument &document, treetest::Doc &doc)
{
    view->setDelegate(&controller);
    view->setController(&controller);
    controller.setTreeView(view);
    controller.setWindowControllerDocument(&windowController, &document);
    controller.setDataSource(&doc.ds);
    controller.setRootItem(doc.root());
}

template <class Controller = QNTreeViewController>
struct OutlineFixture {
    ScopedSettings settings;
    platform::ManualRunLoop runLoop;
    treetest::Doc doc;
    OutlineDocument document;
    RecordingWindowController windowController;
    std::unique_ptr<QWidget> top;
    QNTreeView *view = nullptr;
    platform::ui::Window *window = nullptr;
    WLFieldEditorTextView *editor = nullptr;
    std::unique_ptr<Controller> controller;

    explicit OutlineFixture(const QString &outline, QSizeF size = QSizeF(600, 400), bool rich = false)
        : doc(outline, rich)
    {
        celltest::ensureRowImages();
        top = std::make_unique<QWidget>();
        top->resize(size.toSize());
        view = new QNTreeView(top.get());
        view->setGeometry(0, 0, int(size.width()), int(size.height()));
        window = platform::ui::Window::attach(top.get());
        editor = new WLFieldEditorTextView(top.get());
        editor->setSpellDocument(&document);
        window->setFieldEditor(editor);
        controller = std::make_unique<Controller>();
        wireController(view, *controller, windowController, document, doc);
        view->reloadData();
        window->makeFirstResponder(view);
    }
    ~OutlineFixture()
    {
        controller.reset();
        top.reset();
    }

    std::pair<std::int64_t, std::int64_t> cellOf(const char *name)
    {
        std::int64_t column = -1, index = -1;
        controller->adapter()->columnIndexByItem(&column, &index, doc[name]);
        return {column, index};
    }
    void select(const char *name) { controller->selectItemByExtendingSelection(doc[name], false); }
    QString selectedName() const
    {
        QNNodeRef item = controller->selectedItem();
        return item ? item->dataForKey(QStringLiteral("title")).toString() : QString();
    }
    void send(const Event &event)
    {
        platform::ui::CurrentEventScope scope(event);
        window->sendEvent(event);
    }
    void press(int key, const QString &text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(keyEvent(true, key, text, modifiers, top.get()));
    }
    void release(int key, const QString &text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(keyEvent(false, key, text, modifiers, top.get()));
    }
    bool isEditing() const { return view->currentEditor() != nullptr; }
    // Replaces the outline and reloads: the view asks for its columns again.
    void setOutline(const QString &outline)
    {
        while (doc.root()->countChildren() > 0)
            doc.root()->childAtIndex(0)->removeFromParent();
        testsupport::parseOutlineNotation(outline, doc.root(),
                                          [this](const QNNodeRef &parent, const QString &name) { return doc.add(parent, name); });
        view->reloadData();
    }
    // A chain of expanded items, one per level (built without recursion).
    void setChain(int levels)
    {
        setOutline(QString());
        QNNodeRef parent = doc.root();
        for (int i = 0; i < levels; ++i) {
            QNNodeRef item = doc.add(parent, QStringLiteral("L%1").arg(i));
            item->setIsExpanded(i + 1 < levels);
            parent = item;
        }
        view->reloadData();
    }
};

} // namespace edittest
