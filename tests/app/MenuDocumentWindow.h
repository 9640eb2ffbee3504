#pragma once
// A document window as the program makes it, with the application's main
// menu in its menu bar (so the menu's shortcuts act on it), over the outline
// A(A1 A2) B C, showing the column view or the list view.
#include "tests/app/DocumentSupport.h"
#include "app/WLAppController.h"
#include "app/WLDocument.h"
#include "app/WLOutlineViewControllers.h"

#include "model/QNDataSource.h"
#include "model/WLPrefDefaults.h"
#include "outlineview/QNTreeView.h"
#include "platform/core/DelayedMessages.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/Window.h"
#include "platform/undo/UndoManager.h"
#include "tests/model/OutlineShape.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

struct MenuDocumentWindow {
    QMenu mainMenu;
    platform::ManualRunLoop runLoop;
    platform::TemporaryStandardUserDefaults settings;
    WLDocument doc;
    WLWindowController *window = nullptr;

    void open(bool columns)
    {
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
        WLWindow::registerResources();
        WLInstallOutlineViewControllers();
        WLAppController::populateMainMenu(&mainMenu);
        WLWindowController::setMainMenu(&mainMenu);
        doc.makeEmptyDataSource();
        outline::build(root(), "A(A1 A2) B C");
        window = lovotest::shownWindowOf(doc);
        ASSERT_TRUE(window);
        if (columns)
            window->showTreeViewWithUndo(false);
        else
            window->showListViewWithUndo(false);
        turn();
        doc.undoManager()->removeAllActions();
    }
    void close()
    {
        while (QWidget *open = QApplication::activePopupWidget())
            open->close();
        doc.close();
        turn();
        WLWindowController::setMainMenu(nullptr);
        WLWidgetController::setControllerFactory(nullptr);
        platform::ui::Window::setFieldEditorFactory(nullptr);
    }
    QNNodeRef root() const { return doc.dataSource()->rootItem(); }
    QNNodeRef item(const char *title) const { return outline::find(root(), QString::fromUtf8(title)); }
    std::string shape() const { return outline::shape(root()); }
    QNTreeView *view() const { return static_cast<QNTreeView *>(window->mainView()); }
    // The titles of the selected items, joined by commas.
    std::string selected() const
    {
        QStringList titles;
        for (const QNNodeRef &node : window->mainViewController()->selectedItems())
            titles << outline::name(node);
        return titles.join(',').toStdString();
    }
    // The end of an event-loop turn.
    void turn()
    {
        doc.undoManager()->endOfEventTurn();
        for (int i = 0; i < 20 && runLoop.runDue() > 0; ++i) {
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};
