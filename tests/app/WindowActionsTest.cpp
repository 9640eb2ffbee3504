// The window controller's editing commands over the real outline view
// controllers of a document window.
#include "app/WLDocument.h"
#include "app/WLOutlineViewControllers.h"

#include "model/WLPrefDefaults.h"
#include "model/WLUIString.h"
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

class WindowActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
        WLWindow::registerResources();
        WLInstallOutlineViewControllers();
        doc.makeEmptyDataSource();
        outline::build(root(), "A(A1 A2) B C");
        doc.undoManager()->removeAllActions();
        doc.makeWindowControllers();
        window = doc.windowController();
        ASSERT_TRUE(window);
        window->window()->resize(640, 480);
        window->showWindow();
        window->setIsAcceptFirstViewSelectionAfterDidLoad(false);
        if (window->selectedView() != 1)
            window->showTreeViewWithUndo(false);
        turn();
        doc.undoManager()->removeAllActions();
    }
    void TearDown() override
    {
        doc.close();
        turn();
        WLWidgetController::setControllerFactory(nullptr);
        platform::ui::Window::setFieldEditorFactory(nullptr);
    }
    QNNodeRef root() const { return doc.dataSource()->rootItem(); }
    QNNodeRef item(const char *title) const { return outline::find(root(), QString::fromUtf8(title)); }
    std::string shape() const { return outline::shape(root()); }
    // The end of an event-loop turn.
    void turn()
    {
        doc.undoManager()->endOfEventTurn();
        for (int i = 0; i < 20 && runLoop.runDue() > 0; ++i) {
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    platform::ManualRunLoop runLoop;
    platform::TemporaryStandardUserDefaults settings;
    WLDocument doc;
    WLWindowController *window = nullptr;
};

} // namespace

// Return in a title: the typed text is kept, a sibling follows and its title
// is being edited once the turn ends.
TEST_F(WindowActionsTest, AddingWhileEditingCommitsTheTitleAndEditsTheNewItem)
{
    window->selectItems({item("B")});
    window->editSelectedItem(platform::ui::Sender());
    turn();
    platform::ui::FieldEditor *editor = window->currentEditorOfMainView();
    ASSERT_TRUE(editor);
    editor->setString(QStringLiteral("Bee"));

    ASSERT_TRUE(platform::ui::sendAction(QStringLiteral("addItem:"), window, platform::ui::Sender()));
    EXPECT_EQ(outline::name(root()->childAtIndex(1)), "Bee");
    const QNNodeRef added = root()->childAtIndex(2);
    EXPECT_EQ(root()->countChildren(), 4u);
    EXPECT_EQ(window->selectedItem(), added);
    turn();
    ASSERT_TRUE(window->currentEditorOfMainView());
    EXPECT_EQ(window->mainViewController()->selectedItem(), added);
    EXPECT_EQ(doc.undoManager()->undoActionName(), WLUIString::add());
}

// Deleting in the tree view: the only child shown in the next column gives
// the selection to its parent; a top-level item to the one above it.
TEST_F(WindowActionsTest, DeletingInTheTreeViewReselectsByColumn)
{
    item("A")->setIsExpanded(true);
    window->reloadData();
    window->selectItems({item("A2")});
    platform::ui::sendAction(QStringLiteral("delete:"), window, platform::ui::Sender());
    EXPECT_EQ(window->selectedItem(), item("A1"));
    platform::ui::sendAction(QStringLiteral("delete:"), window, platform::ui::Sender());
    EXPECT_EQ(window->selectedItem(), item("A"));
    window->selectItems({item("C")});
    platform::ui::sendAction(QStringLiteral("delete:"), window, platform::ui::Sender());
    EXPECT_EQ(window->selectedItem(), item("B"));
    EXPECT_EQ(shape(), "A B");
    turn();
    EXPECT_EQ(doc.undoManager()->undoActionName(), WLUIString::delete_());
}
