// The outline views' context menu in a real document window: the view, its
// controller and the window controller that makes the label menu, joined as
// the program joins them, driven by Qt's own context-menu and key events.
#include "MenuDocumentWindow.h"

#include "model/WLUIString.h"
#include "platform/ui/Beep.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/ResponderChain.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QTest>

namespace {

class OutlineContextMenuTest : public ::testing::TestWithParam<bool>, protected MenuDocumentWindow {
protected:
    void SetUp() override { open(GetParam()); }
    void TearDown() override { close(); }
    // The middle of a top-level row's title cell, in the view's widget coordinates
    // (A is collapsed: the rows are A, B, C in either view).
    QPoint rowPoint(int row) const
    {
        return view()->convertPointToWidget(view()->frameOfCellAtColumnIndex(0, row).center()).toPoint();
    }
    void contextMenuAt(QContextMenuEvent::Reason reason, QPoint point)
    {
        QContextMenuEvent event(reason, point, view()->mapToGlobal(point));
        QCoreApplication::sendEvent(view(), &event);
    }
    QMenu *popup() const { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }
    QStringList titles(QMenu *menu) const
    {
        QStringList shown;
        for (QAction *action : menu->actions())
            if (!action->isSeparator())
                shown << action->text();
        return shown;
    }
    QStringList labelMenuTitles() const
    {
        QStringList expected{QStringLiteral("None")};
        for (int i = 0; i < 7; ++i)
            expected << doc.labelNameAtIndex(i);
        return expected;
    }
    void closePopup()
    {
        while (QWidget *open = QApplication::activePopupWidget())
            open->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace

// A right click on a row that is not selected selects it alone and shows the
// label menu; a label chosen there applies as the Label menu's does, with undo.
TEST_P(OutlineContextMenuTest, RightClickSelectsTheRowAndItsLabelMenuLabelsItWithUndo)
{
    window->selectItems({item("A")});
    contextMenuAt(QContextMenuEvent::Mouse, rowPoint(2));
    EXPECT_EQ(selected(), "C");
    QMenu *menu = popup();
    ASSERT_NE(menu, nullptr) << "no menu shown";
    EXPECT_EQ(titles(menu), labelMenuTitles());

    QAction *second = menu->actions().value(2);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isEnabled());
    second->trigger();
    closePopup();
    turn();
    EXPECT_EQ(doc.dataSource()->labelByItem(item("C")), 2);
    EXPECT_EQ(doc.undoManager()->undoActionName(), WLUIString::label());
    doc.undoManager()->undo();
    turn();
    EXPECT_EQ(doc.dataSource()->labelByItem(item("C")), 0);

    // Over a selected row of several, the selection stays as it is.
    window->selectItems({item("B"), item("C")});
    contextMenuAt(QContextMenuEvent::Mouse, rowPoint(1));
    EXPECT_EQ(selected(), "B,C");
    EXPECT_NE(popup(), nullptr);
}

TEST_P(OutlineContextMenuTest, NoMenuBesideTheRows)
{
    window->selectItems({item("B")});
    const QPoint below(rowPoint(2).x(), view()->height() - 5);
    contextMenuAt(QContextMenuEvent::Mouse, below);
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(selected(), "B");
}

// The Menu key and Shift+F10 name no row: the menu is the selected row's,
// wherever the pointer or the middle of the view is.
TEST_P(OutlineContextMenuTest, TheKeyboardOpensTheSelectedRowsMenu)
{
    struct Case {
        const char *name;
        std::function<void()> open;
    };
    const Case cases[] = {
        // As Qt makes it for the Menu key: at the focus widget's cursor rectangle,
        // with the key press itself, which asks for nothing more.
        {"the Menu key",
         [&] {
             const int beeps = platform::ui::beepCount();
             QTest::keyPress(view(), Qt::Key_Menu);
             EXPECT_EQ(platform::ui::beepCount(), beeps) << "the key press beeps";
             contextMenuAt(QContextMenuEvent::Keyboard,
                           view()->inputMethodQuery(Qt::ImCursorRectangle).toRect().center());
             QTest::keyRelease(view(), Qt::Key_Menu);
         }},
        {"Shift+F10", [&] { QTest::keyClick(view(), Qt::Key_F10, Qt::ShiftModifier); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window->selectItems({item("B")});
        c.open();
        EXPECT_EQ(selected(), "B");
        QMenu *menu = popup();
        ASSERT_NE(menu, nullptr) << "no menu shown";
        EXPECT_EQ(titles(menu), labelMenuTitles());
        // It opens at the selected row.
        const QRect row(view()->mapToGlobal(view()->convertPointToWidget(
                            view()->frameOfCellAtColumnIndex(0, 1).topLeft()).toPoint()),
                        view()->frameOfCellAtColumnIndex(0, 1).size().toSize());
        EXPECT_TRUE(row.contains(menu->geometry().topLeft()))
            << "menu at " << menu->geometry().x() << "," << menu->geometry().y();
        closePopup();
    }
    // A keyboard request placed over another row still names the selected one.
    contextMenuAt(QContextMenuEvent::Keyboard, rowPoint(0));
    EXPECT_EQ(selected(), "B");
    EXPECT_NE(popup(), nullptr);
    closePopup();

    // Nothing selected: nothing to label.
    window->mainViewController()->deselectAll();
    QTest::keyClick(view(), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(popup(), nullptr);
}

// In a title being edited the editor's own text menu shows, not the labels.
TEST_P(OutlineContextMenuTest, TheTitleEditorKeepsItsTextMenu)
{
    window->selectItems({item("B")});
    window->editSelectedItem(platform::ui::Sender());
    turn();
    platform::ui::FieldEditor *editor = window->currentEditorOfMainView();
    ASSERT_TRUE(editor);
    // A click reaches the text area; the Menu key and Shift+F10 the editor, which has the focus.
    struct Case {
        const char *name;
        QWidget *receiver;
        QContextMenuEvent::Reason reason;
    };
    const Case cases[] = {{"a right click", editor->viewport(), QContextMenuEvent::Mouse},
                          {"the keyboard", editor, QContextMenuEvent::Keyboard}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint inside = c.receiver->rect().center();
        QContextMenuEvent event(c.reason, inside, c.receiver->mapToGlobal(inside));
        QCoreApplication::sendEvent(c.receiver, &event);
        QMenu *menu = popup();
        ASSERT_NE(menu, nullptr);
        EXPECT_NE(titles(menu), labelMenuTitles());
        closePopup();
        EXPECT_TRUE(window->currentEditorOfMainView()) << "still editing";
    }
}

INSTANTIATE_TEST_SUITE_P(Views, OutlineContextMenuTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Columns" : "List";
                         });
