// Spelling and text checking commands of a document window: Check Document
// Now from the outline, and the substitutions applied to the document or the
// selection as one undo step.
#include "tests/app/DocumentSupport.h"
#include "app/WLDocument.h"
#include "app/WLOutlineViewControllers.h"

#include "editing/WLFieldEditorTextView.h"
#include "editing/WLSpellingPanel.h"
#include "model/QNDataSource.h"
#include "model/WLPrefDefaults.h"
#include "model/WLUIString.h"
#include "platform/core/DelayedMessages.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/AttributedString.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/Window.h"
#include "platform/undo/UndoManager.h"
#include "tests/editing/SpellingTestSupport.h"
#include "tests/model/OutlineShape.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

// QuotesKey and DashesKey are the document switch keys given to setTextCheckingSwitchForKey; with
// them on, the replace actions turn straight quotes, apostrophes and hyphens into typographic
// ones, as the expectations below show.
const QString QuotesKey = QStringLiteral("isAutomaticQuoteSubstitutionEnabled");
const QString DashesKey = QStringLiteral("isAutomaticDashSubstitutionEnabled");

// Each test gets its own run loop, temporary user defaults, small dictionary and document; open()
// must be called before anything that uses window.
class SpellingActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The initial preference values are set before any window exists, so the document and
        // window read the defaults from them; TearDown clears the two factories installed here.
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
        WLWindow::registerResources();
        WLInstallOutlineViewControllers();
    }
    // Builds the outline from a shape string, shows its window and clears the undo stack twice:
    // once after building, so building is not an undoable step, and again after the window's first
    // turn, so a test's first undo reaches only what the test did.
    void open(const char *outline, bool rich = false)
    {
        doc.makeEmptyDataSource();
        doc.dataSource()->setIsDocumentRichText(rich);
        // In a shape such as "hello(the wrld) fox", the parenthesised names are children of the
        // name before them, so hello holds the and wrld, and fox is hello's sibling.
        outline::build(root(), outline);
        doc.undoManager()->removeAllActions();
        window = lovotest::shownWindowOf(doc);
        ASSERT_TRUE(window);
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
    QString title(const QNNodeRef &node) const { return doc.dataSource()->stringWithItemNote(node, false); }
    QString note(const QNNodeRef &node) const { return doc.dataSource()->stringWithItemNote(node, true); }
    // Ends the undo manager's event turn, which closes the open group, then runs due delayed
    // messages until a pass runs none; the cap of 20 passes stops messages that keep scheduling
    // more from looping forever. Deferred deletes are delivered last, so closed editors are gone
    // before the test looks.
    void turn()
    {
        doc.undoManager()->endOfEventTurn();
        for (int i = 0; i < 20 && runLoop.runDue() > 0; ++i) {
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Stores the title in the document's kind: an AttributedString in a rich document, a plain
    // QString otherwise.
    void setTitle(const QNNodeRef &node, const QString &text)
    {
        node->setDataForKey(doc.dataSource()->isDocumentRichText()
                                ? QVariant::fromValue(platform::AttributedString(text))
                                : QVariant(text),
                            QStringLiteral("title"));
    }

    // Members are destroyed in reverse order, so the document goes before the dictionary, the
    // temporary defaults and the run loop it may still use while closing.
    platform::ManualRunLoop runLoop;
    platform::TemporaryStandardUserDefaults settings;
    spelltest::TinyDictionary tiny;
    WLDocument doc;
    // Null until open() shows the document's window.
    WLWindowController *window = nullptr;
};

} // namespace

TEST_F(SpellingActionsTest, CheckDocumentNowFromTheOutlineFindsTheFirstMisspelling)
{
    open("hello(the wrld) fox");
    // With no selection and no field editor, the check has to start from the outline rather than
    // from an edited title.
    window->deselectAllItems();
    ASSERT_FALSE(window->currentEditorOfMainView());
    // Nothing edited: the menu item is there for the outline.
    QAction menuItem;
    platform::ui::setItemAction(&menuItem, QStringLiteral("checkSpelling:"));
    EXPECT_TRUE(window->validateMenuItem(&menuItem));

    // The command goes through the responder chain; the editor for the found item only exists
    // after the turn that follows.
    ASSERT_TRUE(platform::ui::sendAction(QStringLiteral("checkSpelling:"), window, platform::ui::Sender()));
    turn();
    platform::ui::FieldEditor *editor = window->currentEditorOfMainView();
    ASSERT_TRUE(editor);
    // The collapsed parent was expanded to reveal it, as an undoable step.
    EXPECT_TRUE(item("hello")->isExpanded());
    EXPECT_EQ(window->mainViewController()->selectedItem(), item("wrld"));
    EXPECT_EQ(editor->string(), QStringLiteral("wrld"));
    // Start 0, length 4: the whole of "wrld" is selected, so the spelling panel works on that
    // word.
    EXPECT_EQ(editor->selectedRange(), platform::Range(0, 4));
}

TEST_F(SpellingActionsTest, ReplaceInDocumentAndInSelectionAreOneUndoStepEach)
{
    open("A B C");
    // Each title holds one kind of text the switches act on: quotes and a double hyphen in A, an
    // apostrophe in B, a single hyphen in C.
    setTitle(item("A"), QStringLiteral("\"yes\" -- she said"));
    setTitle(item("B"), QStringLiteral("it's"));
    setTitle(item("C"), QStringLiteral("one - two"));
    doc.setTextCheckingSwitchForKey(true, QuotesKey);
    doc.setTextCheckingSwitchForKey(true, DashesKey);
    const QNNodeRef a = root()->childAtIndex(0), b = root()->childAtIndex(1), c = root()->childAtIndex(2);

    // In the selection: only B.
    window->selectItems({b});
    ASSERT_TRUE(platform::ui::sendAction(QStringLiteral("checkTextInSelection:"), window, platform::ui::Sender()));
    turn();
    EXPECT_EQ(title(b), QStringLiteral("it\u2019s"));
    EXPECT_EQ(title(a), QStringLiteral("\"yes\" -- she said"));
    EXPECT_EQ(doc.undoManager()->undoActionName(), QStringLiteral("Replace Text"));
    doc.undoManager()->undo();
    turn();
    EXPECT_EQ(title(b), QStringLiteral("it's"));

    // The whole document, one step.
    ASSERT_TRUE(platform::ui::sendAction(QStringLiteral("checkTextInDocument:"), window, platform::ui::Sender()));
    turn();
    // The double hyphen becomes an em dash and the quotes curly; in C the single hyphen becomes an
    // en dash.
    EXPECT_EQ(title(a), QStringLiteral("\u201Cyes\u201D \u2014 she said"));
    EXPECT_EQ(title(b), QStringLiteral("it\u2019s"));
    EXPECT_EQ(title(c), QStringLiteral("one \u2013 two"));
    EXPECT_EQ(doc.undoManager()->undoActionName(), QStringLiteral("Replace Text"));
    doc.undoManager()->undo();
    turn();
    EXPECT_EQ(title(a), QStringLiteral("\"yes\" -- she said"));
    EXPECT_EQ(title(b), QStringLiteral("it's"));
    EXPECT_EQ(title(c), QStringLiteral("one - two"));
    // No undo left after one undo shows that the document-wide replacement across three items was
    // a single step.
    EXPECT_FALSE(doc.undoManager()->canUndo());
}

// Files carry plain notes in rich documents: the replacement still reaches
// every item, and the one undo step takes it all back.
TEST_F(SpellingActionsTest, ReplaceInDocumentTakesTextsOfTheOtherKind)
{
    // A rich document in which A's title and note are set straight as plain strings, while B gets
    // an attributed title through setTitle.
    open("A B", true);
    doc.setTextCheckingSwitchForKey(true, DashesKey);
    const QNNodeRef a = root()->childAtIndex(0), b = root()->childAtIndex(1);
    a->setDataForKey(QStringLiteral("plain -- note"), QStringLiteral("note"));
    a->setDataForKey(QStringLiteral("plain -- title"), QStringLiteral("title"));
    setTitle(b, QStringLiteral("rich -- title"));

    // Called directly rather than through the responder chain; a failed conversion between plain
    // and attributed text must not throw.
    ASSERT_NO_THROW(window->checkTextInDocument(platform::ui::Sender()));
    turn();
    EXPECT_EQ(note(a), QStringLiteral("plain \u2014 note"));
    EXPECT_EQ(title(a), QStringLiteral("plain \u2014 title"));
    EXPECT_EQ(title(b), QStringLiteral("rich \u2014 title"));
    // Both of A's values come back as attributed strings, the kind of the rich document.
    EXPECT_TRUE(QNNode::isAttributedStringValue(a->dataForKey(QStringLiteral("note"))));
    EXPECT_TRUE(QNNode::isAttributedStringValue(a->dataForKey(QStringLiteral("title"))));
    doc.undoManager()->undo();
    turn();
    EXPECT_EQ(title(b), QStringLiteral("rich -- title"));
    EXPECT_EQ(note(a), QStringLiteral("plain -- note"));
}

// Replace All while an item's title is edited: the editor hands the request
// to the window, which checks the whole document once the editor has returned.
TEST_F(SpellingActionsTest, ReplaceFromTheFieldEditorChecksTheWholeDocument)
{
    open("A B");
    doc.setTextCheckingSwitchForKey(true, DashesKey);
    setTitle(root()->childAtIndex(1), QStringLiteral("x -- y"));
    // A's title is edited, so the command starts in the field editor while the change it makes
    // falls on B.
    window->selectItems({root()->childAtIndex(0)});
    window->editSelectedItem(platform::ui::Sender());
    turn();
    platform::ui::FieldEditor *editor = window->currentEditorOfMainView();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->performAction(QStringLiteral("checkTextInDocument:"), platform::ui::Sender()));
    // Before the turn B is unchanged: the editor has only passed the request on.
    EXPECT_EQ(title(root()->childAtIndex(1)), QStringLiteral("x -- y"));
    turn();
    EXPECT_EQ(title(root()->childAtIndex(1)), QStringLiteral("x \u2014 y"));
    EXPECT_EQ(doc.undoManager()->undoActionName(), QStringLiteral("Replace Text"));
}

TEST_F(SpellingActionsTest, SwitchesOfTheWindowReadStoreAndFlipPerDocument)
{
    open("A");
    // Read first, since the test asserts only that the switch flips, whatever the defaults set it
    // to.
    const bool before = window->isContinuousSpellCheckingEnabled();
    ASSERT_TRUE(platform::ui::sendAction(QStringLiteral("toggleContinuousSpellChecking:"), window,
                                         platform::ui::Sender()));
    EXPECT_EQ(window->isContinuousSpellCheckingEnabled(), !before);
    // The flip is stored in the document under the same key the window reads.
    EXPECT_EQ(doc.textCheckingSwitchForKey(QStringLiteral("isContinuousSpellCheckingEnabled")), !before);
    // Grammar: stored and shown, with nothing for it to find.
    window->setGrammarCheckingEnabled(true);
    EXPECT_TRUE(window->isGrammarCheckingEnabled());
    QAction grammar;
    platform::ui::setItemAction(&grammar, QStringLiteral("toggleGrammarChecking:"));
    // The grammar item is shown checked but disabled.
    EXPECT_FALSE(window->validateMenuItem(&grammar));
    EXPECT_TRUE(grammar.isChecked());
    // With the types the manager derives for the window's tag, no misspelling is reported in
    // "hello the fox", even with grammar checking on.
    EXPECT_FALSE(WLSpellCheckManager::spellCheckManager().isThereMisspellingWithStringTypesInSpellDocumentWithTag(
        QStringLiteral("hello the fox"),
        WLSpellCheckManager::spellCheckManager().textCheckingTypesToSpellCheckiingWithSpellDocumentTag(
            window->spellCheckerDocumentTag()),
        window->spellCheckerDocumentTag()));
}

// The substitutions panel shows the document's switches when no title is
// edited, as the Edit menu does; automatic correction, with no engine here,
// keeps its stored value (on at first) and is shown, never changed.
TEST_F(SpellingActionsTest, TheSubstitutionsPanelShowsTheDocumentsSwitches)
{
    open("A B");
    doc.setTextCheckingSwitchForKey(true, QuotesKey);
    doc.setTextCheckingSwitchForKey(false, DashesKey);
    const QString correctionKey = QStringLiteral("isAutomaticSpellingCorrectionEnabled");
    // The correction switch is read from the settings' initial values, so the last checks can show
    // that triggering its item does not turn it off.
    ASSERT_TRUE(doc.textCheckingSwitchForKey(correctionKey)) << "on at first, as the settings have it";
    WLSubstitutionsPanel *panel = WLSubstitutionsPanel::sharedPanel(true);
    const QString quotes = QStringLiteral("toggleAutomaticQuoteSubstitution:");
    const QString dashes = QStringLiteral("toggleAutomaticDashSubstitution:");
    const QString correction = QStringLiteral("toggleAutomaticSpellingCorrection:");

    struct Case {
        const char *name;
        bool editing;
    };
    // The nothing-edited case must run first: the editing case leaves its editor open when its
    // pass ends.
    for (const Case c : {Case{"nothing edited", false}, Case{"a title edited", true}}) {
        SCOPED_TRACE(c.name);
        if (c.editing) {
            window->selectItems({root()->childAtIndex(0)});
            window->editSelectedItem(platform::ui::Sender());
            turn();
            ASSERT_TRUE(window->currentEditorOfMainView());
        }
        panel->updatePanels();
        EXPECT_TRUE(panel->checkBox(quotes)->isChecked());
        EXPECT_FALSE(panel->checkBox(dashes)->isChecked());
        // Quotes checkbox is disabled with nothing edited and enabled while a title is edited,
        // though it shows the same stored value either way.
        EXPECT_EQ(panel->checkBox(quotes)->isEnabled(), c.editing) << "changed only while a title is edited";
        EXPECT_TRUE(panel->checkBox(correction)->isChecked());
        EXPECT_FALSE(panel->checkBox(correction)->isEnabled());

        std::unique_ptr<QAction> item(platform::ui::makeMenuItem(QStringLiteral("Correct"), correction));
        EXPECT_FALSE(platform::ui::validateMenuItem(item.get())) << "shown disabled, as grammar is";
        EXPECT_TRUE(item->isChecked());
        // The item is forced enabled so that trigger() reaches the action, as a keyboard shortcut
        // would.
        item->setEnabled(true);
        item->trigger();
        EXPECT_TRUE(doc.textCheckingSwitchForKey(correctionKey)) << "its shortcut changes nothing";
    }
    // The test deletes the panel it got from sharedPanel(true) itself.
    delete panel;
}
