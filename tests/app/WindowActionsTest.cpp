// The window controller's editing commands over the real outline view
// controllers of a document window.
#include "tests/app/DocumentSupport.h"
#include "app/WLDocument.h"
#include "app/WLOutlineViewControllers.h"

#include "model/WLPrefDefaults.h"
#include "model/WLUIString.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/Error.h"
#include "platform/core/NotificationCenter.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/Window.h"
#include "platform/undo/UndoManager.h"
#include "tests/model/OutlineShape.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QUrl>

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
        window = lovotest::shownWindowOf(doc);
        ASSERT_TRUE(window);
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

    // The committed title is an undo step of its own, before the add.
    window->endEditingForMainView();
    turn();
    doc.undoManager()->undo();
    turn();
    EXPECT_EQ(root()->countChildren(), 3u);
    EXPECT_EQ(outline::name(root()->childAtIndex(1)), "Bee");
    EXPECT_EQ(doc.undoManager()->undoActionName(), WLUIString::edit());
    doc.undoManager()->undo();
    turn();
    EXPECT_EQ(outline::name(root()->childAtIndex(1)), "B");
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

// ---- In-place editing in a window with both outline views

namespace {

platform::ui::FieldEditor *fieldEditorOf(WLWindowController *window)
{
    platform::ui::Window *w = window->platformWindow();
    return w ? w->fieldEditorForObject(false, nullptr) : nullptr;
}

std::string noteOf(const QNNodeRef &item)
{
    return item ? item->dataForKey(QStringLiteral("note")).toString().toStdString() : "<none>";
}

std::string textOf(const QNNodeRef &item, bool note)
{
    return note ? noteOf(item) : outline::name(item).toStdString();
}

// The title or note of the item named `name` in a file, read back as a new document.
std::string savedText(const QString &path, const std::string &name, bool note)
{
    WLDocument copy;
    platform::Error error;
    if (!copy.initWithContentsOfURL(QUrl::fromLocalFile(path), WLDocument::PlainNativeType, &error))
        return "<unreadable>";
    // Takes the document's settings off its root item, as opening does (the
    // list of tab roots there holds the root itself).
    copy.restoreDocumentInfo();
    copy.clearDocumentInfoByItem(copy.dataSource()->rootItem());
    const QNNodeRef item = outline::find(copy.dataSource()->rootItem(), QString::fromStdString(name));
    return item ? textOf(item, note) : "<missing>";
}

void sendKey(QWidget *target, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// Restores the autosave folder a test chose.
struct AutosaveFolder {
    explicit AutosaveFolder(const QString &path) { platform::Document::setAutosaveDirectory(path); }
    ~AutosaveFolder() { platform::Document::setAutosaveDirectory(QString()); }
};

} // namespace

// A save, automatic or chosen, in the middle of typing: the file holds what
// was typed so far; the editor, its text, its caret and the focus stay; the
// typing goes on and ends in one undo step from the text the edit began with.
TEST_F(WindowActionsTest, SavingWhileTypingKeepsTheEditorOpenInEitherView)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    AutosaveFolder folder(dir.path());
    const QString file = dir.filePath(QStringLiteral("typed.plovo"));
    item("B")->setDataForKey(QStringLiteral("bnote"), QStringLiteral("note"));
    item("C")->setDataForKey(QStringLiteral("cnote"), QStringLiteral("note"));
    window->reloadData();
    struct Case {
        const char *item;
        bool note;
        bool listView;
        bool explicitSave; // else the autosave after its delay
    } cases[] = {
        {"B", false, false, false}, {"C", true, false, false}, {"A", false, true, false},
        {"C", true, true, true},    {"C", false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.item) + (c.note ? " note" : " title") + (c.listView ? " list" : " tree")
                     + (c.explicitSave ? " save" : " autosave"));
        if (c.explicitSave && doc.fileURL().isEmpty()) {
            doc.setFileURL(QUrl::fromLocalFile(file));
            doc.setFileType(WLDocument::PlainNativeType);
        }
        if (c.listView)
            window->showListViewWithUndo(false);
        else
            window->showTreeViewWithUndo(false);
        turn();
        window->platformWindow()->makeKeyWindow();
        const QNNodeRef edited = item(c.item);
        const std::string before = textOf(edited, c.note);
        window->selectItems({edited});
        platform::ui::sendAction(c.note ? QStringLiteral("editNote:") : QStringLiteral("editSelectedItem:"), window,
                                 platform::ui::Sender());
        turn();
        platform::ui::FieldEditor *editor = fieldEditorOf(window);
        ASSERT_TRUE(editor && editor->isEditing());
        editor->setSelectedRange(platform::Range(std::int64_t(before.size()), 0));
        editor->insertText(QStringLiteral("Typed"));
        turn();

        if (c.explicitSave)
            EXPECT_TRUE(doc.saveDocument());
        else
            runLoop.advance(platform::Document::autosaveDelay() + 1);
        turn();

        EXPECT_TRUE(editor->isEditing());
        EXPECT_EQ(editor->string().toStdString(), before + "Typed");
        EXPECT_EQ(editor->selectedRange(), platform::Range(std::int64_t(before.size()) + 5, 0));
        EXPECT_EQ(window->platformWindow()->firstResponder(), editor);
        EXPECT_EQ(window->currentEditorOfMainView(), editor);
        const QString written = c.explicitSave ? file : doc.autosavedContentsFileURL().toLocalFile();
        // A title is found by what it became, a note by its item's title.
        const std::string typed = before + "Typed";
        EXPECT_EQ(savedText(written, c.note ? c.item : typed, c.note), typed) << written.toStdString();

        // Typing after the save is a change again.
        editor->insertText(QStringLiteral("More"));
        turn();
        EXPECT_TRUE(doc.isDocumentEdited());
        window->endEditingForMainView();
        turn();
        EXPECT_EQ(textOf(edited, c.note), before + "TypedMore");
        doc.undoManager()->undo();
        turn();
        EXPECT_EQ(textOf(edited, c.note), before);
        doc.undoManager()->redo();
        turn();
        EXPECT_EQ(textOf(edited, c.note), before + "TypedMore");
    }
}

// An autosave that comes while another save is under way (its panel open)
// leaves the text the outer save is to write in the item until that save is
// over.
TEST_F(WindowActionsTest, AnAutosaveInsideASaveLeavesTheTextForTheOuterSave)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    AutosaveFolder folder(dir.path());
    const QNNodeRef b = item("B");
    window->selectItems({b});
    platform::ui::sendAction(QStringLiteral("editSelectedItem:"), window, platform::ui::Sender());
    turn();
    platform::ui::FieldEditor *editor = fieldEditorOf(window);
    ASSERT_TRUE(editor && editor->isEditing());
    editor->setSelectedRange(platform::Range(1, 0));
    editor->insertText(QStringLiteral("ee"));
    turn();

    auto &center = platform::NotificationCenter::defaultCenter();
    center.post(WLDocument::WillSaveDocumentNotification, &doc);
    EXPECT_EQ(outline::name(b).toStdString(), "Bee");
    platform::Error error;
    EXPECT_TRUE(doc.autosaveWithImplicitCancellability(true, &error));
    EXPECT_EQ(outline::name(b).toStdString(), "Bee") << "the outer save has not written yet";
    center.post(WLDocument::DidSaveDocumentNotification, &doc);
    EXPECT_TRUE(editor->isEditing());
    window->endEditingForMainView();
    turn();
    EXPECT_EQ(outline::name(b).toStdString(), "Bee");
    doc.undoManager()->undo();
    EXPECT_EQ(outline::name(b).toStdString(), "B");
}

// Escape in a title or note editor ends the edit and keeps the text; what is
// typed next no longer goes into it.
TEST_F(WindowActionsTest, EscapeEndsTheEditKeepingTheText)
{
    const QNNodeRef b = item("B");
    b->setDataForKey(QStringLiteral("n"), QStringLiteral("note"));
    window->reloadData();
    for (const bool note : {false, true}) {
        SCOPED_TRACE(note ? "note" : "title");
        window->platformWindow()->makeKeyWindow();
        window->selectItems({b});
        platform::ui::sendAction(note ? QStringLiteral("editNote:") : QStringLiteral("editSelectedItem:"), window,
                                 platform::ui::Sender());
        turn();
        platform::ui::FieldEditor *editor = fieldEditorOf(window);
        ASSERT_TRUE(editor && editor->isEditing());
        editor->setSelectedRange(platform::Range(editor->string().size(), 0));
        editor->insertText(QStringLiteral("one"));
        sendKey(editor, Qt::Key_Escape, QStringLiteral("\x1b"));
        turn();
        EXPECT_FALSE(editor->isEditing());
        EXPECT_EQ(window->platformWindow()->firstResponder(),
                  dynamic_cast<platform::ui::Responder *>(window->mainView()));
        sendKey(window->mainView(), Qt::Key_X, QStringLiteral("X"));
        turn();
        EXPECT_EQ(textOf(b, note), note ? "none" : "Bone");
    }
}

// A note being typed is an edit for the window's commands as a title is:
// Delete and Duplicate wait, an empty note cannot be collapsed under the
// caret, and a command that restores the edit brings the note editor back.
TEST_F(WindowActionsTest, ANoteBeingTypedIsAnEditForTheWindowsCommands)
{
    item("B")->setDataForKey(QString(), QStringLiteral("note"));
    item("B")->setDataForKey(true, QStringLiteral("showNote"));
    window->reloadData();
    window->platformWindow()->makeKeyWindow();
    window->selectItems({item("B")});
    platform::ui::sendAction(QStringLiteral("editNote:"), window, platform::ui::Sender());
    turn();
    platform::ui::FieldEditor *editor = fieldEditorOf(window);
    ASSERT_TRUE(editor && editor->isEditing());
    EXPECT_EQ(window->currentEditorOfMainView(), editor);
    struct Row {
        int tag;
        const char *what;
    } disabled[] = {{102, "delete"}, {101, "duplicate"}};
    for (const Row &row : disabled)
        EXPECT_FALSE(window->validateAction(row.tag)) << row.what;
    platform::ui::sendAction(QStringLiteral("collapseNote:"), window, platform::ui::Sender());
    turn();
    EXPECT_TRUE(doc.dataSource()->showNoteByItem(item("B"))) << "the empty note under the caret stays";
    ASSERT_TRUE(editor->isEditing());

    editor->insertText(QStringLiteral("typed"));
    platform::ui::sendAction(QStringLiteral("indentItem:"), window, platform::ui::Sender());
    turn();
    EXPECT_EQ(shape(), "A(A1 A2 B) C");
    EXPECT_EQ(noteOf(item("B")), "typed");
    ASSERT_TRUE(editor->isEditing()) << "the note editor comes back after the command";
    EXPECT_EQ(window->currentEditorOfMainView(), editor);
    EXPECT_EQ(editor->string().toStdString(), "typed");
    EXPECT_EQ(editor->selectedRange(), platform::Range(5, 0));
}

// Select All: the editor's whole text while an edit is open; with the
// outline focused, every item of the selected column.
TEST_F(WindowActionsTest, SelectAllTakesTheEditorsTextOrTheItems)
{
    window->platformWindow()->makeKeyWindow();
    std::unique_ptr<QAction> selectAll(platform::ui::makeMenuItem(QStringLiteral("Select All"),
                                                                  QStringLiteral("selectAll:")));
    window->selectItems({item("B")});
    platform::ui::sendAction(QStringLiteral("editSelectedItem:"), window, platform::ui::Sender());
    turn();
    platform::ui::FieldEditor *editor = fieldEditorOf(window);
    ASSERT_TRUE(editor && editor->isEditing());
    editor->insertText(QStringLiteral("Bee"));
    editor->setSelectedRange(platform::Range(1, 0));
    EXPECT_TRUE(platform::ui::validateMenuItem(selectAll.get()));
    selectAll->trigger();
    EXPECT_TRUE(editor->isEditing());
    EXPECT_EQ(editor->selectedRange(), platform::Range(0, 4));

    window->endEditingForMainView();
    turn();
    ASSERT_EQ(window->platformWindow()->firstResponder(), dynamic_cast<platform::ui::Responder *>(window->mainView()));
    EXPECT_TRUE(platform::ui::validateMenuItem(selectAll.get()));
    selectAll->trigger();
    turn();
    std::string selected;
    for (const QNNodeRef &chosen : window->selectedItems())
        selected += outline::name(chosen).toStdString() + " ";
    EXPECT_EQ(selected, "A BeeB C ");
}

// Deleting the item at the top of the list view leaves nothing above it to
// select: nothing is selected. The tree view gives the selection to the
// first item left in the deleted one's column.
TEST_F(WindowActionsTest, DeletingTheTopItemSelectsWhatEachViewAsks)
{
    struct Case {
        bool list;
        const char *selected;
    } cases[] = {{true, ""}, {false, "C"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list ? "list view" : "tree view");
        if (c.list)
            window->showListViewWithUndo(false);
        else
            window->showTreeViewWithUndo(false);
        turn();
        const QNNodeRef top = root()->childAtIndex(0);
        window->selectItems({top});
        platform::ui::sendAction(QStringLiteral("delete:"), window, platform::ui::Sender());
        turn();
        EXPECT_FALSE(top->isContainedBy(root()));
        std::string selected;
        for (const QNNodeRef &chosen : window->selectedItems())
            selected += outline::name(chosen).toStdString();
        EXPECT_EQ(selected, c.selected);
    }
}
