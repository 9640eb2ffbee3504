// The document-wide spelling search reaches a document window through its
// window controller.

#include "app/WLOutlineViewControllers.h"

#include "editing/WLFieldEditorTextView.h"
#include "editing/WLSpellCheckManager.h"
#include "editing/WLSpellingPanel.h"
#include "model/QNDataSource.h"
#include "platform/ui/Window.h"
#include "windows/WLWindowController.h"

#include <QPointer>

namespace {

// Wraps one window controller for the spelling search. The QPointer turns null when that
// controller is destroyed, so every method first checks it and answers null rather than reaching a
// gone window.
class WindowSpellingHost : public WLSpellingWalkHost {
public:
    explicit WindowSpellingHost(WLWindowController *controller) : m_controller(controller) {}

    QNDataSource *dataSource() override { return m_controller ? m_controller->docDataSource() : nullptr; }

    // noteInEditing is set to false first so it is defined on every return. It becomes true only
    // when an item is selected and the view is editing that item's note.
    QNNodeRef selectedItem(bool *noteInEditing) override
    {
        *noteInEditing = false;
        WLOutlineViewControlling *view = m_controller ? m_controller->mainViewController() : nullptr;
        const QNNodeRef item = view ? view->selectedItem() : QNNodeRef();
        *noteInEditing = item && view->isNoteInEditingByItem(item);
        return item;
    }

    // Reveals the item in whichever window shows its parent most nearly: it brings that tab
    // forward, scrolls to the item, makes the window main and starts editing. The result is null
    // when no cell is found for the item or the current editor is not a field editor.
    WLFieldEditorTextView *revealAndEdit(const QNNodeRef &item, bool note) override
    {
        WLTabDocument *doc = m_controller ? m_controller->tabDocument() : nullptr;
        if (!doc || !item)
            return nullptr;
        // The tab nearest the item, in whichever window shows it.
        WLWidgetController *widget = doc->mostNearWidgetControllerForItem(item->parent());
        // Falls back to this host's own controller when no tab is found or the tab has no window
        // controller.
        WLWindowController *controller = widget && widget->windowController() ? widget->windowController()
                                                                              : m_controller.data();
        if (widget)
            controller->showWidgetWithController(widget);
        controller->showItem(item);
        if (platform::ui::Window *window = controller->platformWindow())
            window->makeMainWindow();
        WLOutlineViewControlling *view = controller->mainViewController();
        if (!view)
            return nullptr;
        // Both the column and the index must be found; an item the view does not lay out as a cell
        // gets no editor.
        qint64 column = WLOutlineViewControlling::NoCell, index = WLOutlineViewControlling::NoCell;
        view->columnIndexByItem(&column, &index, item);
        if (column == WLOutlineViewControlling::NoCell || index == WLOutlineViewControlling::NoCell)
            return nullptr;
        if (note)
            controller->showNoteByItem(item);
        // Editing starts with an empty selection at position 0, so the search continues from the
        // start of the field.
        view->editItemWithInfo({{QStringLiteral("item"), QVariant::fromValue(item)},
                                {QStringLiteral("isNote"), note},
                                {QStringLiteral("selection"), QVariant::fromValue(platform::Range(0, 0))}});
        return dynamic_cast<WLFieldEditorTextView *>(view->currentEditor());
    }

private:
    QPointer<WLWindowController> m_controller;
};

} // namespace

void WLInstallSpellingWalkHost()
{
    // A host is made per editor, asked for when the search needs one.
    WLSpellCheckManager::spellCheckManager().setHostHook(
        [](WLFieldEditorTextView *editor) -> std::unique_ptr<WLSpellingWalkHost> {
            platform::ui::Window *window = platform::ui::Window::forWidget(editor);
            auto *controller = window ? dynamic_cast<WLWindowController *>(window->windowController()) : nullptr;
            // Editors outside a window whose controller is a WLWindowController get no host, so
            // the search has nothing to walk for them.
            if (!controller)
                return nullptr;
            return std::make_unique<WindowSpellingHost>(controller);
        });
    // The panel shows what the search finds, once it exists.
    WLSpellCheckManager::spellCheckManager().setPanelHook([](const QString &word) {
        if (WLSpellingPanel *panel = WLSpellingPanel::sharedPanel(false))
            panel->updateSpellingPanelWithMisspelledWord(word);
    });
}
