#include "app/WLDocument.h"
#include "app/WLOutlineViewControllers.h"

#include "model/WLPrefDefaults.h"
#include "outlineview/QNTableView.h"
#include "platform/core/DelayedMessages.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/Window.h"
#include "tests/model/OutlineShape.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

class OutlineViewControllersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
        WLWindow::registerResources();
        WLInstallOutlineViewControllers();
    }
    void TearDown() override
    {
        WLWidgetController::setControllerFactory(nullptr);
        platform::ui::Window::setFieldEditorFactory(nullptr);
        for (int i = 0; i < 20 && runLoop.runDue() > 0; ++i) {
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    platform::ManualRunLoop runLoop;
    platform::TemporaryStandardUserDefaults settings;
};

} // namespace

// A column title changed in the tree view reaches its tab, which makes the
// change undoable, although the tab holds the controller through the
// application's wrapper.
TEST_F(OutlineViewControllersTest, ColumnTitleChangesReachTheTabAndUndo)
{
    WLDocument doc;
    doc.makeEmptyDataSource();
    outline::build(doc.dataSource()->rootItem(), "A(A1(A11))");
    doc.undoManager()->removeAllActions();
    doc.makeWindowControllers();
    WLWindowController *main = doc.windowController();
    ASSERT_TRUE(main);
    WLWidgetController *tab = main->widgetControllers().first();
    WLOutlineViewControlling *tree = tab->treeViewController();
    ASSERT_TRUE(tree);
    main->setupTreeViewColumnTitles({"One", "Two"});
    doc.undoManager()->endOfEventTurn();
    doc.undoManager()->removeAllActions();

    tree->setColumnHeaderTitle(1, QStringLiteral("Second"));
    doc.undoManager()->endOfEventTurn();
    ASSERT_EQ(tree->tableColumnTitlesToStore().value(1).toString(), "Second");
    ASSERT_TRUE(doc.undoManager()->canUndo());
    doc.undoManager()->undo();
    EXPECT_EQ(tree->tableColumnTitlesToStore().value(1).toString(), "Two");
    EXPECT_TRUE(doc.undoManager()->canRedo());
}

// A window shows its outline's rows as soon as it is shown; rows not yet on
// screen are measured in later turns. When the document closes while that
// is under way, the window lingers until the event loop deletes it: the
// turns left must not read the items of the freed document.
TEST_F(OutlineViewControllersTest, ShownRowsAndQueuedMeasuringEndWithTheDocument)
{
    std::string shape;
    for (int i = 0; i < 2000; ++i)
        shape += "I" + std::to_string(i) + " ";
    auto doc = std::make_unique<WLDocument>();
    doc->makeEmptyDataSource();
    outline::build(doc->dataSource()->rootItem(), shape);
    doc->undoManager()->removeAllActions();
    doc->makeWindowControllers();
    WLWindowController *main = doc->windowController();
    ASSERT_TRUE(main);
    main->showWindow();
    QCoreApplication::processEvents();
    QNTableView *shown = nullptr;
    for (QNTableView *view : main->window()->findChildren<QNTableView *>())
        if (view->isVisible())
            shown = view;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->numberOfColumns(), 1);
    EXPECT_EQ(shown->numberOfIndexesInColumn(0), 2000);
    EXPECT_FALSE(shown->rectOfIndexInColumn(0, 0).isEmpty());
    ASSERT_TRUE(shown->hasQueuedItems());

    doc->close();
    doc.reset();
    // The closed window's turns, before it is deleted.
    for (int i = 0; i < 100 && runLoop.runDue() > 0; ++i) {
    }
}

// The rows are measured when the window is built, before it shows. Measured
// at another width than the one the window shows at, a long title would be laid
// out twice while opening; each view's columns keep the width they were
// measured at, and the wrapped title its height.
TEST_F(OutlineViewControllersTest, RowsAreMeasuredAtTheWidthTheWindowShowsAt)
{
    WLDocument doc;
    doc.makeEmptyDataSource();
    outline::build(doc.dataSource()->rootItem(), "Long After");
    QString title;
    while (title.size() < 3000)
        title += QStringLiteral("wrapped words of a title ");
    doc.dataSource()->rootItem()->childAtIndex(0)->setDataForKey(title, QStringLiteral("title"));
    doc.undoManager()->removeAllActions();
    doc.makeWindowControllers();
    WLWindowController *main = doc.windowController();
    ASSERT_TRUE(main);
    ASSERT_FALSE(main->window()->isVisible());
    struct Measured {
        QNTableView *view;
        double right;
        QRectF row;
    };
    std::vector<Measured> before;
    for (QNTableView *view : main->window()->findChildren<QNTableView *>())
        if (view->numberOfColumns() > 0 && view->numberOfIndexesInColumn(0) > 0)
            before.push_back({view, view->rightEdgeOfColumn(view->numberOfColumns() - 1), view->rectOfIndexInColumn(0, 0)});
    ASSERT_FALSE(before.empty());

    main->showWindow();
    QCoreApplication::processEvents();
    bool shownWrapped = false;
    for (const Measured &m : before) {
        if (!m.view->isVisible())
            continue;
        EXPECT_EQ(m.view->rightEdgeOfColumn(m.view->numberOfColumns() - 1), m.right);
        EXPECT_EQ(m.view->rectOfIndexInColumn(0, 0), m.row);
        shownWrapped = shownWrapped || m.row.height() > 100;
    }
    EXPECT_TRUE(shownWrapped);
    doc.close();
}
