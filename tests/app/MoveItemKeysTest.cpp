// Move Up and Move Down from the keyboard, through the main menu's shortcuts
// of a real document window, with rows selected or a title being edited.
#include "MenuDocumentWindow.h"

#include "platform/ui/FieldEditor.h"
#include "platform/ui/ResponderChain.h"

#include <QAction>
#include <QKeySequence>
#include <QMenuBar>
#include <QTest>

namespace {

// Fixture parameterized by view: true opens the column view and false the list view, as open()
// takes it, with A(A1 A2) B C loaded and the undo stack emptied.
class MoveItemKeysTest : public ::testing::TestWithParam<bool>, protected MenuDocumentWindow {
protected:
    void SetUp() override
    {
        open(GetParam());
        // The moves arrive through the main menu's shortcuts, and Qt delivers a window-context
        // shortcut only within the active window, so the document's window is made active before
        // any key is sent.
        QApplication::setActiveWindow(window->window());
    }
    void TearDown() override { close(); }
};

} // namespace

TEST_P(MoveItemKeysTest, CtrlShiftArrowsMoveTheSelectedItems)
{
    struct Case {
        const char *name;
        bool editing;
        Qt::Key key;
        const char *shape;
    };
    // B is the middle top-level item, so Up swaps it with A, which carries A1 and A2 along, giving
    // "B A(A1 A2) C", and Down swaps it with C, giving "A(A1 A2) C B"; edited or not, the same
    // shape is expected.
    const Case cases[] = {
        {"Up on a selected row", false, Qt::Key_Up, "B A(A1 A2) C"},
        {"Down on a selected row", false, Qt::Key_Down, "A(A1 A2) C B"},
        {"Up while its title is edited", true, Qt::Key_Up, "B A(A1 A2) C"},
        {"Down while its title is edited", true, Qt::Key_Down, "A(A1 A2) C B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case undoes its move at the end, so every case starts from A(A1 A2) B C; selecting
        // B again restores the selection too.
        window->selectItems({item("B")});
        QWidget *target = view();
        if (c.editing) {
            window->editSelectedItem(platform::ui::Sender());
            turn();
            platform::ui::FieldEditor *editor = window->currentEditorOfMainView();
            ASSERT_TRUE(editor);
            // Selecting the title's first character gives a selection the checks below can prove
            // the move left untouched.
            editor->setSelectedRange(platform::Range(0, 1));
            target = editor;
        }
        // When editing, the key goes to the field editor, not the view, so the shortcut must still
        // reach the menu while the editor has the focus.
        QTest::keyClick(target, c.key, Qt::ControlModifier | Qt::ShiftModifier);
        turn();
        EXPECT_EQ(shape(), c.shape);
        EXPECT_EQ(selected(), "B");
        if (c.editing) {
            // The title stays in the editor with its selection, and nothing else was selected in it.
            platform::ui::FieldEditor *editor = window->currentEditorOfMainView();
            ASSERT_TRUE(editor) << "the edit goes on";
            EXPECT_EQ(editor->string(), "B");
            EXPECT_EQ(editor->selectedRange(), platform::Range(0, 1));
            // The edit ends before the undo so the next case starts without an open editor.
            window->endEditingForMainView();
            turn();
        }
        // A single undo must restore the original shape, so the move has to be recorded as one
        // undoable action.
        doc.undoManager()->undo();
        turn();
        EXPECT_EQ(shape(), "A(A1 A2) B C");
    }
}

// The shortcuts are the menu's and no other item's, and none is one that
// desktops keep for switching workspaces.
TEST(MainMenuKeys, EveryShortcutIsGivenOnceAndNoneIsTheDesktopsOwn)
{
    QMenu mainMenu;
    WLAppController::populateMainMenu(&mainMenu);
    QHash<QKeySequence, QString> owners;
    // Recursive: an action that opens a submenu is walked into, not checked, so only leaf actions'
    // shortcuts are counted.
    std::function<void(QMenu *)> walk = [&](QMenu *menu) {
        for (QAction *action : menu->actions()) {
            if (QMenu *sub = action->menu()) {
                walk(sub);
                continue;
            }
            for (const QKeySequence &keys : action->shortcuts()) {
                const std::string shown = keys.toString().toStdString() + " on " + action->text().toStdString();
                // A sequence already in owners means two items share it; the message names both
                // items' texts.
                EXPECT_FALSE(owners.contains(keys)) << shown << ", and on " << owners.value(keys).toStdString();
                owners.insert(keys, action->text());
                // Ctrl+Alt+arrow sequences are the workspace-switching keys the test keeps free.
                for (Qt::Key arrow : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right})
                    EXPECT_FALSE(keys == QKeySequence(Qt::CTRL | Qt::ALT | arrow)) << shown;
            }
        }
    };
    walk(&mainMenu);
}

INSTANTIATE_TEST_SUITE_P(Views, MoveItemKeysTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // Names the instances Columns and List, matching the parameter open()
                             // receives.
                             return info.param ? "Columns" : "List";
                         });
