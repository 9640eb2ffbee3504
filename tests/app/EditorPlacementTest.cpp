// Where the window's field editor sits while an item of a real document window
// (tab bar, both views) is edited.
#include "tests/app/DocumentSupport.h"
#include "app/WLDocument.h"
#include "app/WLOutlineViewControllers.h"

#include "model/WLPrefDefaults.h"
#include "outlineview/QNTreeView.h"
#include "platform/core/DelayedMessages.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/Window.h"
#include "platform/undo/UndoManager.h"
#include "tests/model/OutlineShape.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

class EditorPlacementTest : public ::testing::Test {
protected:
    // Builds an outline whose shape string names a Tabbed item and sixty items I0 to I59, gives I1
    // and I45 a note, and clears the undo actions that setup recorded. It then shows the window,
    // opens Tabbed in its own tab and selects the first tab again.
    void SetUp() override
    {
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
        WLWindow::registerResources();
        WLInstallOutlineViewControllers();
        doc.makeEmptyDataSource();
        std::string shape = "Tabbed(Inside)";
        // Sixty items give the view room to scroll, so I45 can serve the scrolled cases while I1
        // stays near the top.
        for (int i = 0; i < 60; ++i)
            shape += " I" + std::to_string(i);
        outline::build(root(), shape);
        for (const char *title : {"I1", "I45"})
            outline::find(root(), title)->setDataForKey(QStringLiteral("a note"), QStringLiteral("note"));
        doc.undoManager()->removeAllActions();
        window = lovotest::shownWindowOf(doc);
        ASSERT_TRUE(window);
        // A second tab: the tab bar shows above the views.
        doc.showItemSeparately(outline::find(root(), "Tabbed"));
        window->selectWidgetAtIndex(0);
        // The reload and the turn after it let the views settle on the first tab before any test
        // reads the geometry.
        window->reloadData();
        turn();
    }
    void TearDown() override
    {
        // Closing the document and running one more turn lets the deferred deletions it causes run
        // while the factories installed in SetUp are still in place. The factories are then reset
        // so they don't carry into other tests.
        doc.close();
        turn();
        WLWidgetController::setControllerFactory(nullptr);
        platform::ui::Window::setFieldEditorFactory(nullptr);
    }
    QNNodeRef root() const { return doc.dataSource()->rootItem(); }
    void turn()
    {
        // Ends the undo event turn, then runs due delayed messages up to 20 passes, stopping early
        // once a pass runs nothing. The cap bounds messages that keep scheduling more. Posted
        // deferred deletions are delivered last, so widgets scheduled for deletion are gone.
        doc.undoManager()->endOfEventTurn();
        for (int i = 0; i < 20 && runLoop.runDue() > 0; ++i) {
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QNTableView *view() const { return qobject_cast<QNTableView *>(window->mainView()); }
    platform::ui::FieldEditor *editor() const
    {
        // The result can be null, which is why the tests check it before use.
        return window->platformWindow()->fieldEditorForObject(false, nullptr);
    }
    // The editor's rectangle in the coordinates of the view's widget.
    QRectF editorRect() const
    {
        // Both origins are mapped to global coordinates and subtracted, so the offset holds
        // however many widgets, such as the tab bar, sit between them.
        const QPoint at = editor()->mapToGlobal(QPoint(0, 0)) - view()->mapToGlobal(QPoint(0, 0));
        return QRectF(at, QSizeF(editor()->size()));
    }
    // The selected cell's frame in the coordinates of the view's widget.
    QRectF selectedCellRect() const
    {
        // The cell frame is in the view's own coordinates; converting it puts it in the same
        // widget space as editorRect.
        return view()->convertRectToWidget(view()->frameOfCellAtColumnIndex(view()->selectedColumn(), view()->selectedIndex()));
    }

    platform::ManualRunLoop runLoop;
    platform::TemporaryStandardUserDefaults settings;
    WLDocument doc;
    WLWindowController *window = nullptr;
};

bool inside(const QRectF &inner, const QRectF &outer)
{
    // Grows the outer rectangle by one pixel on every side to absorb rounding between fractional
    // frames and integer widget geometry. Example: with a cell at y 100, height 40, an editor
    // starting at y 99 still counts as inside.
    return outer.adjusted(-1, -1, 1, 1).contains(inner);
}

} // namespace

// The note editor lies on the note of its own item, under the title, in both
// views, near the top or scrolled far down, and follows the view as it scrolls.
TEST_F(EditorPlacementTest, TheNoteEditorSitsOnItsOwnNote)
{
    // The visible tab bar shifts the views down, so a placement that ignores that offset would
    // fail the checks below.
    ASSERT_FALSE(window->tabBarView()->isHidden());
    struct Case {
        const char *name;
        // Index passed to setSelectedView: the table uses 1 for the columns view and 0 for the
        // list.
        quint64 view;
        const char *item;
    };
    const Case cases[] = {
        {"columns, top", 1, "I1"},
        {"columns, scrolled", 1, "I45"},
        {"list, top", 0, "I1"},
        {"list, scrolled", 0, "I45"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window->setSelectedView(c.view);
        window->reloadData();
        turn();
        window->selectItems({outline::find(root(), c.item)});
        // Scrolling the item into view first is what lets the assertion on the cell centre hold.
        window->mainViewController()->scrollItemToVisible(outline::find(root(), c.item));
        turn();
        ASSERT_TRUE(platform::ui::sendAction(QStringLiteral("editNote:"), window, platform::ui::Sender()));
        turn();
        ASSERT_TRUE(editor() && editor()->isVisible());
        const QRectF cell = selectedCellRect();
        ASSERT_TRUE(view()->rect().contains(cell.center().toPoint())) << "the item is in sight";
        EXPECT_TRUE(inside(editorRect(), cell)) << "editor " << editorRect().y() << "+" << editorRect().height()
                                                << ", cell " << cell.y() << "+" << cell.height();
        // Example: with a cell height of 40 and a cell top of 100, the editor's top must be at 120
        // or lower.
        EXPECT_GE(editorRect().top(), cell.top() + view()->cellHeight() / 2) << "below the title";

        // Scrolling while the note is edited takes the editor along.
        const QRectF visible = view()->visibleRect();
        // I1 sits at the top, so the view scrolls down by one cell; I45 scrolls up by three cells.
        // With a cell height of 20, that is +20 or -60.
        const double by = std::string(c.item) == "I1" ? view()->cellHeight() : -3 * view()->cellHeight();
        view()->scrollRectToVisible(visible.translated(0, by));
        turn();
        EXPECT_TRUE(inside(editorRect(), selectedCellRect()))
            << "editor " << editorRect().y() << ", cell " << selectedCellRect().y();
        // Ends the edit so the next case starts with no open editor.
        window->endEditingForMainView();
        turn();
    }
}
