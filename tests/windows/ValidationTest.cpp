/*
 * Checks how the document window decides whether each command is available: by numeric tag through
 * validateAction, and by action name through validateMenuItem and validateToolbarItem. The fixture
 * builds a document with A, B (children B1 and B2, expanded) and C (with a note), then opens its
 * window on the tree view with a fake outline controller whose selection and editing flags cases
 * set directly. Rows that mutate the document call TearDown and SetUp to start from fresh items
 * and a fresh window. The later cases open a ValidationPass and require every tag to come out
 * exactly as it does without one, both at once and after edits, undo and redo, while the selection
 * is read only once per pass.
 */
#include "tests/windows/FakeOutlineController.h"
#include "tests/windows/WindowSupport.h"

#include "model/WLUIString.h"
#include "platform/ui/ResponderChain.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include "platform/ui/Beep.h"
#include "platform/undo/UndoManager.h"
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <functional>
#include <set>

using namespace windowtest;

namespace {

// A document whose display and text-checking switches are plain fields, so cases flip them
// directly and the window reads them through the overrides.
struct ValidationDocument : FakeDocument {
    bool viewing = false;
    bool spellingPanel = false;
    bool checkBoxes = false;
    bool numbering = false;
    std::set<QString> switchesOn;
    bool showCheckBox() const override { return checkBoxes; }
    bool showNumberLabel() const override { return numbering; }
    bool isInViewingMode() const override { return viewing; }
    // A switch is on exactly when its key is in switchesOn; any other key reads as off.
    bool textCheckingSwitchForKey(const QString &key) const override { return switchesOn.count(key) > 0; }
    bool isSpellingPanelVisible() const override { return spellingPanel; }
};

class ValidationTest : public WindowTest {
public:
    using WindowTest::addTab;

    // Builds a fresh document and window on each call, so table rows can call TearDown and SetUp
    // between them.
    void SetUp() override
    {
        WindowTest::SetUp();
        docHolder = std::make_unique<ValidationDocument>();
        doc = docHolder.get();
        // The factory is installed before openWindow, so the window's main view controller is a
        // FakeOutlineController, which main() relies on.
        WLWidgetController::setControllerFactory([](QWidget *, bool) -> std::unique_ptr<WLOutlineViewControlling> {
            return std::make_unique<FakeOutlineController>();
        });
        // root: A, B (children B1, B2, expanded), C (note, hidden)
        a = makeItem("A");
        // Item names are used as given: a, b, c top-level; b1, b2 under b.
        b = makeItem("B");
        c = makeItem("C");
        b1 = makeItem("B1");
        b2 = makeItem("B2");
        doc->ds->rootItem()->addChild(a);
        doc->ds->rootItem()->addChild(b);
        doc->ds->rootItem()->addChild(c);
        b->addChild(b1);
        b->addChild(b2);
        // b starts expanded; the expand and collapse rows collapse it themselves where they need
        // that.
        b->setIsExpanded(true);
        // Only c has a note at first, which the note-toggling rows count on.
        c->setDataForKey(QStringLiteral("note"), QStringLiteral("note"));
        controller = openWindow(*doc);
        // View 1 is the tree view, so the list-view tag 401 is available and the tree-view tag 402
        // is not.
        controller->setSelectedView(1);
        // The first-view acceptance is switched off so tags 401 and 402 answer by the view
        // actually shown; one case turns it on.
        controller->setIsAcceptFirstViewSelectionAfterDidLoad(false);
        // Paste rows expect an empty clipboard, and copy checks must see only what the case itself
        // copies.
        QGuiApplication::clipboard()->clear();
    }
    // Undoes SetUp so it can run again in the same case; the factory is cleared last so no later
    // window picks up the fake controller.
    void TearDown() override
    {
        WindowTest::TearDown();
        controllers.clear();
        docHolder.reset();
        WLWidgetController::setControllerFactory(nullptr);
    }
    // The cast holds only while SetUp's factory is installed.
    FakeOutlineController &main() { return *dynamic_cast<FakeOutlineController *>(controller->mainViewController()); }
    // Sets the fake controller's selection list directly, in the order given.
    void select(const QNNodeList &items) { main().selection = items; }
    // Gives a, b and c the labels in order, then selects all three; for example {0, 2, 2} leaves a
    // with label 0 and b and c with label 2. Items beyond the given count keep their labels.
    void setLabels(const std::vector<int> &labels)
    {
        QNNodeList items{a, b, c};
        for (std::size_t i = 0; i < labels.size(); ++i)
            doc->ds->setLabelByItems(labels[i], {items[i]});
        select(items);
    }

    // The tags a pass answers from what it gathers of the selection.
    static constexpr int passTags[] = {101, 102, 501, 502, 503, 504, 506, 507, 508, 509, 510, 511,
                                       513, 514, 515, 516, 517, 518, 519, 522, 523, 524, 601, 602,
                                       603, 604, 605, 606, 607, 608, 611, 614, 615, 616};
    // One pass, in the order given, answers every tag as the predicates do one by one.
    void expectPassAnswersAsOneByOne(const std::string &when, bool reversed = false)
    {
        // Answers taken first outside any pass serve as the reference.
        std::vector<bool> oneByOne;
        for (int tag : passTags)
            oneByOne.push_back(controller->validateAction(tag));
        // While pass lives, validateAction calls share what was gathered from the selection; it
        // ends when this function returns.
        platform::ui::ValidationPass pass;
        for (std::size_t k = 0; k < std::size(passTags); ++k) {
            // Reversed runs the 34 tags from last to first (k = 0 gives i = 33), so a different
            // predicate is the one that does the gathering.
            const std::size_t i = reversed ? std::size(passTags) - 1 - k : k;
            EXPECT_EQ(controller->validateAction(passTags[i]), oneByOne[i]) << "tag " << passTags[i] << ", " << when;
        }
    }

    // Hands the window's undo manager to the data source once set as its delegate; manager stays
    // null until a row sets it.
    struct UndoDelegate : QNDataSourceDelegate {
        platform::UndoManager *manager = nullptr;
        platform::UndoManager *undoManagerForDataSource(QNDataSource *) override { return manager; }
    } undoDelegate;
    std::unique_ptr<ValidationDocument> docHolder;
    ValidationDocument *doc = nullptr;
    QNNodeRef a, b, c, b1, b2;
    WLWindowController *controller = nullptr;
};

// setup runs after a fresh SetUp, and expected is the answer validateAction must give for tag.
struct TagCase {
    const char *name;
    int tag;
    std::function<void(ValidationTest &)> setup;
    bool expected;
};

} // namespace

TEST_F(ValidationTest, EachTagIsJudgedByItsPredicate)
{
    using T = ValidationTest;
    // The items are computed when the row runs, because every SetUp makes new a, b and c and an
    // earlier capture would point at dropped items.
    auto sel = [](std::function<QNNodeList(T &)> items) {
        return [items](T &t) { t.select(items(t)); };
    };
    // B1 is selected and the fake reports a title being edited; several rows start from this
    // state.
    auto editTitle = [](T &t) {
        t.select({t.b1});
        t.main().editing = true;
    };
    // Unknown tags are answered as available. Merge is available only with an item shown before
    // the edited one: b2 follows b1, but a is first. Tags 405/406 and 609/610 depend on viewing
    // mode as shown.
    const TagCase cases[] = {
        {"unknown tag 0", 0, [](T &) {}, true},
        {"unknown tag 9999", 9999, [](T &) {}, true},
        {"duplicate with a selection", 101, sel([](T &t) { return QNNodeList{t.a}; }), true},
        {"duplicate without one", 101, [](T &) {}, false},
        {"duplicate while editing", 101, editTitle, false},
        {"delete with a selection", 102, sel([](T &t) { return QNNodeList{t.a, t.b}; }), true},
        {"delete while editing", 102, editTitle, false},
        {"split while a title is edited", 103, editTitle, true},
        {"split without an editor", 103, sel([](T &t) { return QNNodeList{t.a}; }), false},
        {"split while a note is edited", 103, [editTitle](T &t) { editTitle(t); t.main().noteEditing = true; }, false},
        {"merge with an item shown before", 104, [editTitle](T &t) { editTitle(t); t.select({t.b2}); }, true},
        {"merge on the first item", 104, [](T &t) { t.select({t.a}); t.main().editing = true; }, false},
        {"list view from the tree view", 401, [](T &) {}, true},
        {"tree view from the tree view", 402, [](T &) {}, false},
        {"405 outside viewing mode", 405, [](T &) {}, true},
        {"406 in viewing mode", 406, [](T &t) { t.doc->viewing = true; }, false},
        {"609 in viewing mode", 609, [](T &t) { t.doc->viewing = true; }, false},
        {"610 outside viewing mode", 610, [](T &) {}, true},
        {"edit one item", 501, sel([](T &t) { return QNNodeList{t.a}; }), true},
        {"edit two items", 501, sel([](T &t) { return QNNodeList{t.a, t.b}; }), false},
        {"add with nothing selected", 502, [](T &) {}, true},
        {"add with two selected", 502, sel([](T &t) { return QNNodeList{t.a, t.b}; }), false},
        {"insert with nothing selected", 503, [](T &) {}, false},
        {"insert with one", 503, sel([](T &t) { return QNNodeList{t.a}; }), true},
        {"child of one item", 504, sel([](T &t) { return QNNodeList{t.a}; }), true},
        {"child of an item in its own tab", 505,
         [](T &t) {
             // addRootItem gives b a root of its own, the case the rows call its own tab; adding a
             // child to it is then unavailable.
             t.doc->ds->addRootItem(t.b);
             t.select({t.b});
         },
         false},
        {"sibling of parent for a top-level item", 506, sel([](T &t) { return QNNodeList{t.a}; }), false},
        {"sibling of parent for a child", 506, sel([](T &t) { return QNNodeList{t.b2}; }), true},
        {"indent a first child", 507, sel([](T &t) { return QNNodeList{t.b1}; }), false},
        {"indent a second child", 521, sel([](T &t) { return QNNodeList{t.b2}; }), true},
        {"indent after an item in its own tab", 507,
         [](T &t) {
             // With a in a tab of its own, b may not be indented under it.
             t.doc->ds->addRootItem(t.a);
             t.select({t.b});
         },
         false},
        {"outdent a child", 508, sel([](T &t) { return QNNodeList{t.b1}; }), true},
        {"outdent a top-level item", 520, sel([](T &t) { return QNNodeList{t.a}; }), false},
        {"expand a collapsed parent", 509, [](T &t) { t.b->setIsExpanded(false); t.select({t.b}); }, true},
        {"expand a leaf", 509, sel([](T &t) { return QNNodeList{t.a}; }), false},
        {"collapse an expanded parent", 510, sel([](T &t) { return QNNodeList{t.a, t.b}; }), true},
        {"collapse an item in its own tab", 510,
         [](T &t) {
             t.doc->ds->addRootItem(t.b);
             t.select({t.b});
         },
         false},
        {"outline-expand a parent", 511, sel([](T &t) { return QNNodeList{t.b}; }), true},
        {"add and open with nothing selected", 512, [](T &) {}, true},
        {"open one separately", 513, sel([](T &t) { return QNNodeList{t.a}; }), true},
        {"open nothing separately", 513, [](T &) {}, false},
        {"expand the parent of a child", 514, [](T &t) { t.b->setIsExpanded(false); t.select({t.b1}); }, true},
        {"collapse the parent of a child", 515, sel([](T &t) { return QNNodeList{t.b1}; }), true},
        {"collapse the parent of a top-level item", 515, sel([](T &t) { return QNNodeList{t.a}; }), false},
        {"outline-expand the parent", 516, sel([](T &t) { return QNNodeList{t.b2}; }), true},
        {"move up the first item", 518, sel([](T &t) { return QNNodeList{t.a}; }), false},
        {"move down the first item", 519, sel([](T &t) { return QNNodeList{t.a}; }), true},
        {"collapse all descendants of an expanded item", 522, sel([](T &t) { return QNNodeList{t.b}; }), true},
        {"collapse all items", 524, [](T &) {}, true},
        {"toggle note of several, first with note hidden", 611, sel([](T &t) { return QNNodeList{t.a, t.c}; }), true},
        {"toggle note of several without notes", 611, sel([](T &t) { return QNNodeList{t.a, t.b}; }), false},
        {"toggle note with nothing selected", 611, [](T &) {}, false},
        {"toggle check state without check boxes", 614, sel([](T &t) { return QNNodeList{t.a}; }), false},
        {"toggle all notes", 615, [](T &) {}, true},
        {"toggle all notes without any", 615, [](T &t) { t.c->setDataForKey(QVariant(), QStringLiteral("note")); },
         false},
        {"show check state when the document shows boxes", 616,
         [](T &t) {
             t.doc->ds->setIsShowCheckBox(true);
             t.select({t.a});
         },
         true},
        {"show check state without boxes", 616, sel([](T &t) { return QNNodeList{t.a}; }), false},
        {"next tab with one tab", 701, [](T &) {}, false},
        {"previous tab with a second, hidden tab", 702,
         [](T &t) {
             // A second tab, even hidden, makes the previous-tab command available.
             WLWidgetController *tab = t.addTab(t.controller, *t.doc, t.b);
             t.controller->setIsHiddenForWidgetController(true, tab);
         },
         true},
        {"copy a selection", 1001, sel([](T &t) { return QNNodeList{t.a}; }), true},
        {"copy while editing", 1001, editTitle, false},
        {"cut while editing", 1002, editTitle, false},
        {"cut nothing", 1002, [](T &) {}, false},
        {"paste an empty clipboard", 1003, [](T &) {}, false},
        {"paste text", 1003, [](T &) { QGuiApplication::clipboard()->setText(QStringLiteral("x")); }, true},
        {"paste while editing", 1003,
         [editTitle](T &t) {
             // Paste stays unavailable while a title is edited, even with text on the clipboard.
             editTitle(t);
             QGuiApplication::clipboard()->setText(QStringLiteral("x"));
         },
         false},
    };
    // Each row starts from a fresh document and window, since setups change the document, the
    // items and the clipboard.
    for (const TagCase &row : cases) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        row.setup(*this);
        // The answer starts opposite to the expected one, so if validateAction throws, the row
        // fails on the value as well.
        bool answer = !row.expected;
        EXPECT_NO_THROW(answer = controller->validateAction(row.tag));
        EXPECT_EQ(answer, row.expected);
    }
}

TEST_F(ValidationTest, TheFirstViewCheckAfterLoadingIsAnsweredOnceForBothSwitches)
{
    // With the acceptance on, the first view check answers yes even for the view already shown,
    // then clears the flag; after that 402 and 401 answer by the tree view shown.
    controller->setIsAcceptFirstViewSelectionAfterDidLoad(true);
    EXPECT_TRUE(controller->validateAction(402)); // the tree view shows, yet the first check says YES
    EXPECT_FALSE(controller->isAcceptFirstViewSelectionAfterDidLoad());
    EXPECT_FALSE(controller->validateAction(402));
    EXPECT_TRUE(controller->validateAction(401));

    // The same holds from the list view: the first 401 check answers yes once.
    controller->setSelectedView(0);
    controller->setIsAcceptFirstViewSelectionAfterDidLoad(true);
    EXPECT_TRUE(controller->validateAction(401));
    EXPECT_FALSE(controller->validateAction(401));
    EXPECT_TRUE(controller->validateAction(402));
}

TEST_F(ValidationTest, LabelItemsByTheLabelsOfTheSelection)
{
    struct Row {
        std::vector<int> labels;
        std::set<int> unavailable;
    };
    // The tag 600 + label is unavailable when every selected item already has that label: all 2
    // disables 603, all 0 disables 601, all 7 disables 608. Mixed labels leave all eight
    // available.
    const Row rows[] = {
        {{0, 2, 2}, {}},
        {{2, 2, 2}, {603}},
        {{0, 0, 0}, {601}},
        {{7, 7, 7}, {608}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.labels));
        setLabels(row.labels);
        for (int tag = 601; tag <= 608; ++tag)
            EXPECT_EQ(controller->validateAction(tag), row.unavailable.count(tag) == 0) << tag;
    }
    // With nothing selected, no label can be set.
    select({});
    for (int tag = 601; tag <= 608; ++tag)
        EXPECT_FALSE(controller->validateAction(tag)) << tag;
    select({a});
    // A tag below the label range raises rather than answering.
    EXPECT_THROW(controller->canSetLabelWithTag(600), platform::Exception);
}

TEST_F(ValidationTest, MenuItemsRecognisedByTheirActionComeFirst)
{
    // Builds a menu item with an action name and tag; the unique_ptr owns it, so nothing is
    // parented.
    auto item = [](const char *action, int tag = 0) {
        auto *menuItem = new QAction;
        platform::ui::setItemAction(menuItem, QString::fromLatin1(action));
        platform::ui::setItemTag(menuItem, tag);
        return std::unique_ptr<QAction>(menuItem);
    };

    auto rich = item("toggleRich:");
    EXPECT_TRUE(controller->validateMenuItem(rich.get()));
    // The rich-text item's title names the change it would make, so it flips with the document's
    // rich-text flag.
    EXPECT_EQ(rich->text(), WLUIString::makeRichText());
    doc->ds->setIsDocumentRichText(true);
    controller->validateMenuItem(rich.get());
    EXPECT_EQ(rich->text(), WLUIString::makePlainText());

    auto guess = item("showGuessPanel:");
    // The spelling-panel titles follow whether the panel is shown; the substitutions panel title
    // is checked only in its shown-panel form.
    controller->validateMenuItem(guess.get());
    EXPECT_EQ(guess->text(), WLUIString::showSpellingPanel());
    doc->spellingPanel = true;
    controller->validateMenuItem(guess.get());
    EXPECT_EQ(guess->text(), WLUIString::hideSpellingPanel());
    auto substitutions = item("orderFrontSubstitutionsPanel:");
    controller->validateMenuItem(substitutions.get());
    EXPECT_EQ(substitutions->text(), WLUIString::showSubstitutionsPanel());

    // The spelling switches show the document's state and stay available;
    // grammar, with no engine to check it, shows its state only.
    doc->switchesOn = {QStringLiteral("isContinuousSpellCheckingEnabled")};
    // Only continuous spell checking is on in this step.
    auto continuous = item("toggleContinuousSpellChecking:");
    auto grammar = item("toggleGrammarChecking:");
    EXPECT_TRUE(controller->validateMenuItem(continuous.get()));
    EXPECT_TRUE(continuous->isChecked());
    EXPECT_FALSE(controller->validateMenuItem(grammar.get()));
    EXPECT_FALSE(grammar->isChecked());

    // The six substitution toggles show their state and are never available.
    doc->switchesOn = {QStringLiteral("isSmartInsertDeleteEnabled"), QStringLiteral("isAutomaticTextReplacementEnabled")};
    // Only smart insert-delete and text replacement are on, so only those two carry a check mark.
    const std::pair<const char *, bool> toggles[] = {
        {"toggleSmartInsertDelete:", true},          {"toggleAutomaticQuoteSubstitution:", false},
        {"toggleAutomaticDashSubstitution:", false}, {"toggleAutomaticLinkDetection:", false},
        {"toggleAutomaticDataDetection:", false},    {"toggleAutomaticTextReplacement:", true},
    };
    for (const auto &[action, on] : toggles) {
        auto toggle = item(action, 0);
        // Tag 0 is given so no tag rule could make these available.
        EXPECT_FALSE(controller->validateMenuItem(toggle.get())) << action;
        EXPECT_EQ(toggle->isChecked(), on) << action;
    }

    // Any other action: the tag decides.
    auto editItem = item("editSelectedItem:", 501);
    // For an action not handled by name, tag 501 decides: edit needs exactly one selected item.
    EXPECT_FALSE(controller->validateMenuItem(editItem.get()));
    select({a});
    EXPECT_TRUE(controller->validateMenuItem(editItem.get()));
    // Toolbar items are judged by the same rule.
    EXPECT_TRUE(controller->validateToolbarItem(editItem.get()));
}

// Every command that changes the document's numbering or labels is unavailable
// while the document is shown read-only, tag or no tag.
TEST_F(ValidationTest, NumberingAndLabelCommandsWaitOutViewingMode)
{
    // usePrefNumbering: carries tag 0, so the viewing-mode rule must come from the action name
    // alone.
    const std::pair<const char *, int> commands[] = {{"showNumberingSheet:", 406},
                                                     {"usePrefNumbering:", 0},
                                                     {"showLabelPanel:", 609},
                                                     {"usePrefLabel:", 610}};
    for (const auto &[action, tag] : commands) {
        auto *menuItem = new QAction;
        // The unique_ptr owns the action so each loop pass frees its item.
        std::unique_ptr<QAction> owner(menuItem);
        platform::ui::setItemAction(menuItem, QString::fromLatin1(action));
        platform::ui::setItemTag(menuItem, tag);
        doc->viewing = false;
        EXPECT_TRUE(controller->validateMenuItem(menuItem)) << action;
        doc->viewing = true;
        EXPECT_FALSE(controller->validateMenuItem(menuItem)) << action;
    }
}

// The display switches of the View menu carry a check mark that follows the
// document's switch; their availability stays with their tags.
TEST_F(ValidationTest, DisplaySwitchesShowTheDocumentsStateAsACheckMark)
{
    // flag points at the document switch the item mirrors; availableWhileViewing is whether the
    // item stays enabled in viewing mode.
    struct Case {
        const char *action;
        int tag;
        bool ValidationDocument::*flag;
        bool availableWhileViewing;
    };
    const Case cases[] = {
        {"toggleShowNumbering:", 403, &ValidationDocument::numbering, true},
        {"toggleShowCheckBox:", 405, &ValidationDocument::checkBoxes, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        QAction menuItem;
        platform::ui::setItemAction(&menuItem, QString::fromLatin1(c.action));
        platform::ui::setItemTag(&menuItem, c.tag);
        // Each row switches its own document field through the pointer to member.
        doc->*c.flag = false;
        EXPECT_TRUE(controller->validateMenuItem(&menuItem));
        EXPECT_TRUE(menuItem.isCheckable());
        EXPECT_FALSE(menuItem.isChecked());
        doc->*c.flag = true;
        EXPECT_TRUE(controller->validateMenuItem(&menuItem));
        EXPECT_TRUE(menuItem.isChecked());
        doc->viewing = true;
        EXPECT_EQ(controller->validateMenuItem(&menuItem), c.availableWhileViewing);
        EXPECT_TRUE(menuItem.isChecked()) << "the state shows also while unavailable";
        doc->viewing = false;
        doc->*c.flag = false;
        // The flag is set back off and the item checked again, so the row ends with the mark
        // cleared.
        controller->validateMenuItem(&menuItem);
        EXPECT_FALSE(menuItem.isChecked());
    }
}

TEST_F(ValidationTest, CollapsingAnEmptyNoteBeingTypedIsNotOffered)
{
    // c's note is set to an empty string and shown, so the case concerns an empty note being
    // typed.
    c->setDataForKey(QStringLiteral(""), QStringLiteral("note"));
    doc->ds->setShowNoteByItem(true, c);
    select({c});
    main().editing = true;
    main().noteEditing = true;
    // One item selected, its note being edited and the editor empty: collapsing is not offered
    // until the editor holds text.
    EXPECT_FALSE(controller->canCollapseNote());
    main().editorText = QStringLiteral("x");
    EXPECT_TRUE(controller->canCollapseNote());
    // Several selected: the rule does not apply.
    main().editorText.clear();
    select({c, a});
    // With two items selected the empty-editor rule no longer applies.
    EXPECT_TRUE(controller->canCollapseNote());
    // A hidden note is shown, not collapsed.
    doc->ds->setShowNoteByItem(false, c);
    // Once the note is hidden, showing it is offered instead of collapsing.
    EXPECT_FALSE(controller->canCollapseNote());
    EXPECT_TRUE(controller->canShowNote());
}

TEST_F(ValidationTest, ParentsAreListedOncePerItemAndIndentingUsesTheTakenSet)
{
    // One entry per item that has a parent, repeats kept and top-level items skipped: {b1, b2, a}
    // gives {b, b}.
    EXPECT_EQ(controller->parentsWithItems({b1, b2, a}), QNNodeList({b, b}));
    EXPECT_TRUE(controller->parentsWithItems({b}).empty());

    // A sibling shown in a tab of its own blocks indenting, unless it was taken already.
    doc->ds->addRootItem(a);
    // a, the sibling before b, now shows in a tab of its own, which blocks indenting b under it.
    EXPECT_FALSE(controller->isItemIndentableWithItems(b, static_cast<const QNNodeList *>(nullptr)));
    const std::unordered_set<const QNNode *> taken{a.get()};
    // A taken set holding a lifts the block, so b becomes indentable.
    EXPECT_TRUE(controller->isItemIndentableWithItems(b, &taken));
    // a is the first item and has no sibling before it to go under.
    EXPECT_FALSE(controller->isItemIndentableWithItems(a, &taken));
}

TEST_F(ValidationTest, ACorruptChildListDisablesInsteadOfRaising)
{
    // The item claims b as parent but b does not list it.
    QNNodeRef stray = makeItem("stray");
    // stray claims b as parent, but b's child list does not contain it.
    stray->setParent(b);
    select({stray});
    // The indent check must return no rather than throw on this inconsistency.
    EXPECT_NO_THROW(EXPECT_FALSE(controller->validateAction(507)));
}

TEST_F(ValidationTest, AValidationPassTakesTheSelectionOnce)
{
    select({a, b});
    // The fake counts how often the selection is read; the count is reset after selecting.
    main().selectionRequests = 0;
    {
        platform::ui::ValidationPass pass;
        // The block's braces end the pass, so the count below covers exactly these fifteen calls.
        for (int tag : {101, 102, 501, 507, 508, 509, 510, 514, 518, 519, 602, 603, 611, 614, 1001})
            controller->validateAction(tag);
    }
    EXPECT_EQ(main().selectionRequests, 1);
    // Outside a pass the selection is asked again, so a change shows at once.
    select({a});
    // Outside a pass each call reads the selection again: a is first and cannot move up, while b
    // right after can.
    EXPECT_FALSE(controller->canMoveUp());
    select({b});
    EXPECT_TRUE(controller->canMoveUp());
}

// A pass gathers what it asks of the selection in one walk; every tag must
// come out as the predicates answer item by item outside a pass.
TEST_F(ValidationTest, APassAnswersEveryTagAsThePredicatesDoOneByOne)
{
    using T = ValidationTest;
    struct Row {
        const char *name;
        std::function<void(T &)> setup;
    };
    // As in the tag table, items are looked up when the row runs, after SetUp made them.
    auto sel = [](std::function<QNNodeList(T &)> items) {
        return [items](T &t) { t.select(items(t)); };
    };
    const QString note = QStringLiteral("note"), showNote = QStringLiteral("showNote");
    // The rows cover empty, single, contiguous, gapped and unordered selections, several parents,
    // parents with children, labels, notes and check boxes.
    const Row rows[] = {
        {"nothing", [](T &) {}},
        {"one leaf", sel([](T &t) { return QNNodeList{t.a}; })},
        {"all top-level items", sel([](T &t) { return QNNodeList{t.a, t.b, t.c}; })},
        {"a run not at the top", sel([](T &t) { return QNNodeList{t.b, t.c}; })},
        {"a run of children", sel([](T &t) { return QNNodeList{t.b1, t.b2}; })},
        {"the last child alone", sel([](T &t) { return QNNodeList{t.b2}; })},
        {"siblings with a gap", sel([](T &t) { return QNNodeList{t.a, t.c}; })},
        {"siblings out of order", sel([](T &t) { return QNNodeList{t.c, t.a}; })},
        {"items of two parents", sel([](T &t) { return QNNodeList{t.a, t.b1}; })},
        {"a parent with its child", sel([](T &t) { return QNNodeList{t.b, t.b1}; })},
        {"a collapsed parent in a run",
         [](T &t) {
             t.b->setIsExpanded(false);
             t.select({t.a, t.b});
         }},
        {"an outline-style parent",
         [](T &t) {
             t.b->setIsOutlineStyle(true);
             t.select({t.b, t.c});
         }},
        {"a parent in its own tab",
         [](T &t) {
             t.doc->ds->addRootItem(t.b);
             t.select({t.a, t.b});
         }},
        {"mixed labels", [](T &t) { t.setLabels({1, 2, 2}); }},
        {"one label throughout", [](T &t) { t.setLabels({3, 3, 3}); }},
        {"no labels but one", [](T &t) { t.setLabels({0, 0, 7}); }},
        {"notes shown and hidden",
         [note, showNote](T &t) {
             t.a->setDataForKey(QStringLiteral("shown"), note);
             // c's note is hidden by setting showNote to false, so the selection mixes shown and
             // hidden notes.
             t.c->setDataForKey(false, showNote);
             t.select({t.a, t.b, t.c});
         }},
        {"the first note hidden, a later one shown",
         [note, showNote](T &t) {
             t.a->setDataForKey(QStringLiteral("hidden"), note);
             t.a->setDataForKey(false, showNote);
             t.select({t.a, t.b, t.c});
         }},
        {"a note that is not text",
         [note](T &t) {
             // A number as note data covers a note that is not text.
             t.a->setDataForKey(12, note);
             t.select({t.a, t.b, t.c});
         }},
        {"check boxes, one hidden",
         [](T &t) {
             t.doc->checkBoxes = true;
             // Only a's check box is hidden; b's remains.
             t.a->setDataForKey(false, QStringLiteral("showCheckState"));
             t.select({t.a, t.b});
         }},
        {"check boxes all hidden",
         [](T &t) {
             t.doc->checkBoxes = true;
             for (const QNNodeRef &item : {t.b1, t.b2})
                 item->setDataForKey(false, QStringLiteral("showCheckState"));
             t.select({t.b1, t.b2});
         }},
    };
    // Each row starts from a fresh window so no summary kept from an earlier row carries over.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        row.setup(*this);
        // Twice, in both orders: whichever predicate comes first gathers the walk.
        expectPassAnswersAsOneByOne("in order");
        expectPassAnswersAsOneByOne("reversed", true);
    }
}

// What a pass gathered is kept for the next one; after any change to the
// items, their labels, notes, check boxes, tabs or the selection, undone and
// redone too, every tag still comes out as the predicates answer one by one.
TEST_F(ValidationTest, ASummaryKeptBetweenPassesFollowsEveryChange)
{
    using T = ValidationTest;
    using Step = std::function<void(T &)>;
    // Each step changes one thing, and after it two passes must agree with the one-by-one answers.
    struct Row {
        const char *name;
        std::vector<Step> steps; // a pass follows each step
    };
    const QString note = QStringLiteral("note"), showNote = QStringLiteral("showNote"),
                  showCheckState = QStringLiteral("showCheckState"), label = QStringLiteral("label");
    // Each helper asserts the manager can undo or redo before doing so, so a missing registration
    // fails there.
    auto undo = [](T &t) {
        platform::UndoManager *manager = t.controller->docUndoManager();
        ASSERT_TRUE(manager && manager->canUndo());
        manager->undo();
    };
    auto redo = [](T &t) {
        platform::UndoManager *manager = t.controller->docUndoManager();
        ASSERT_TRUE(manager && manager->canRedo());
        manager->redo();
    };
    const Row rows[] = {
        {"labels made alike, then mixed",
         {[](T &t) { t.doc->ds->setLabelByItems(1, {t.a}); }, [](T &t) { t.doc->ds->setLabelByItems(1, {t.c}); },
          [label](T &t) { t.b->setDataForKey(5, label); }, [label](T &t) { t.b->removeDataForKey(label); }}},
        {"a label set, undone and redone",
         {[](T &t) {
              platform::UndoManager *manager = t.controller->docUndoManager();
              ASSERT_TRUE(manager);
              // The data source registers its changes with the window's manager.
              t.undoDelegate.manager = manager;
              // The data source is given the delegate only in this row, so only here are label
              // changes recorded for undo.
              t.doc->ds->setDelegate(&t.undoDelegate);
              // The group makes one undo reverse the labels of all three items.
              manager->beginUndoGrouping();
              t.doc->ds->setLabelByItems(6, {t.a, t.b, t.c});
              manager->endUndoGrouping();
              // Label checks on b confirm that the change, its undo and its redo took effect
              // before the pass compares answers.
              ASSERT_EQ(t.doc->ds->labelByItem(t.b), 6);
          },
          [undo](T &t) {
              undo(t);
              ASSERT_EQ(t.doc->ds->labelByItem(t.b), 0);
          },
          [redo](T &t) {
              redo(t);
              ASSERT_EQ(t.doc->ds->labelByItem(t.b), 6);
          }}},
        {"check boxes hidden one by one and shown again",
         {[](T &t) { t.doc->checkBoxes = true; },
          [showCheckState](T &t) {
              // Check boxes are hidden on a and b first, then on c, then b's is shown again by
              // removing its key.
              for (const QNNodeRef &item : {t.a, t.b})
                  item->setDataForKey(false, showCheckState);
          },
          [showCheckState](T &t) { t.c->setDataForKey(false, showCheckState); },
          [showCheckState](T &t) { t.b->removeDataForKey(showCheckState); },
          [](T &t) { t.doc->ds->setCheckStateByItem(true, t.b); }}},
        {"notes added, hidden, shown and taken away",
         {[note](T &t) { t.a->setDataForKey(QStringLiteral("new"), note); },
          [showNote](T &t) { t.a->setDataForKey(false, showNote); },
          [showNote](T &t) { t.c->setDataForKey(false, showNote); },
          [showNote](T &t) { t.a->setDataForKey(true, showNote); },
          [note](T &t) { t.a->removeDataForKey(note); }, [note](T &t) { t.c->setData({}); }}},
        {"a parent collapsed, outline-styled, opened in a tab and back",
         {[](T &t) { t.b->setIsExpanded(false); }, [](T &t) { t.b->setIsOutlineStyle(true); },
          [](T &t) { t.b->setIsExpanded(true); }, [](T &t) { t.doc->ds->addRootItem(t.b); },
          [](T &t) { t.doc->ds->removeRootItem(t.b); }}},
        {"the selection changed in size, order and items",
         {[](T &t) { t.select({t.a, t.b}); }, [](T &t) { t.select({t.b, t.a}); },
          [](T &t) { t.select({t.b1, t.b2}); }, [](T &t) { t.select({t.b2, t.c}); }, [](T &t) { t.select({}); },
          [](T &t) { t.select({t.b}); }}},
        {"the selected items moved, given children and taken out",
         {[](T &t) {
              // c is taken out and put back at index 0, so its place among its siblings changes.
              t.c->removeFromParent();
              t.doc->ds->rootItem()->insertChildAtIndex(t.c, 0);
          },
          [](T &t) { t.a->addChild(makeItem("A1")); }, [](T &t) { t.a->setIsExpanded(true); },
          [](T &t) { t.b->removeChild(t.b1); }, [](T &t) { t.b2->removeFromParent(); },
          [](T &t) { t.doc->ds->rootItem()->removeChild(t.a); }}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        // All three top-level items are selected before the first pass so the summary starts from
        // a full selection.
        select({a, b, c});
        expectPassAnswersAsOneByOne("at first");
        for (std::size_t k = 0; k < row.steps.size(); ++k) {
            row.steps[k](*this);
            const std::string when = "after step " + std::to_string(k + 1);
            expectPassAnswersAsOneByOne(when);
            // The second pass may answer from what the first kept, so it checks the kept summary
            // rather than a new walk.
            expectPassAnswersAsOneByOne(when + ", again");
        }
    }
}

TEST_F(ValidationTest, AShortcutIsJudgedWhenPressedAndAMenuDisablesItsItemsOnlyWhileShown)
{
    // Beeps are recorded, not played, for as long as scopedBeep lives.
    platform::ui::RecordingBeep beeps;
    platform::ui::ScopedBeep scopedBeep(beeps);
    QMainWindow *window = controller->window();
    auto *menu = new QMenu(QStringLiteral("Edit"), window);
    // Tag 1001 is copy, available only with a selection and no editor.
    QAction *copyItem = platform::ui::makeMenuItem(QStringLiteral("Copy"), QStringLiteral("copy:"), 1001, menu);
    copyItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    menu->addAction(copyItem);
    window->menuBar()->addMenu(menu);
    // Validation runs as the menu shows, and items are enabled again when it hides, so a shortcut
    // is never blocked by a state seen while the menu was open.
    platform::ui::validateMenuBeforeShowing(menu);
    controller->showWindow();
    QApplication::setActiveWindow(window);
    // The key clicks below reach the shortcut only in the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto clipboardHasItems = [] {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasFormat(QStringLiteral("WLItemPboardType"));
    };

    // Nothing selected when the menu shows: Copy is disabled there...
    QMetaObject::invokeMethod(menu, "aboutToShow");
    // The signals are invoked directly: with nothing selected Copy is disabled while the menu
    // shows and enabled again once it hides.
    EXPECT_FALSE(copyItem->isEnabled());
    QMetaObject::invokeMethod(menu, "aboutToHide");
    EXPECT_TRUE(copyItem->isEnabled());

    // ...and its shortcut works later, once something is selected.
    select({a});
    QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);
    // The clipboard holds the item type only if the copy was actually sent.
    EXPECT_TRUE(clipboardHasItems());
    EXPECT_EQ(beeps.count(), 0);

    // Unavailable when pressed: a beep, nothing sent.
    QGuiApplication::clipboard()->clear();
    select({});
    // The shortcut is judged as it is pressed: with nothing selected it beeps once and sends
    // nothing, while the menu item itself stays enabled.
    QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(clipboardHasItems());
    EXPECT_EQ(beeps.count(), 1);
    EXPECT_TRUE(copyItem->isEnabled());
}

TEST_F(ValidationTest, UndoAndRedoItemsCarryTheActionNamesOfTheDocumentsUndoManager)
{
    auto item = [](const char *action) {
        auto *menuItem = new QAction;
        platform::ui::setItemAction(menuItem, QString::fromLatin1(action));
        return std::unique_ptr<QAction>(menuItem);
    };
    auto undoItem = item("undo:");
    auto redoItem = item("redo:");
    // With nothing to undo, the item is off and carries the plain title.
    EXPECT_FALSE(controller->validateMenuItem(undoItem.get()));
    EXPECT_EQ(undoItem->text(), QStringLiteral("Undo"));

    platform::UndoManager *undo = controller->docUndoManager();
    ASSERT_TRUE(undo);
    int undone = 0;
    // A named group, Paste, gives the undo and redo items their titles.
    undo->beginUndoGrouping();
    // The inverse registers its own inverse, as model changes do.
    undo->registerUndoWithTarget(this, [this, undo, &undone] {
        ++undone;
        undo->registerUndoWithTarget(this, [] {});
    });
    undo->setActionName(QStringLiteral("Paste"));
    undo->endUndoGrouping();

    // The action name is added to both titles: Undo Paste, and after undoing, Redo Paste.
    EXPECT_TRUE(controller->validateMenuItem(undoItem.get()));
    EXPECT_EQ(undoItem->text(), QStringLiteral("Undo Paste"));
    EXPECT_FALSE(controller->validateMenuItem(redoItem.get()));
    // Undoing runs the registered block once, and the inverse it registers is what makes redo
    // available afterwards.
    EXPECT_TRUE(controller->performAction(QStringLiteral("undo:"), nullptr));
    EXPECT_EQ(undone, 1);
    EXPECT_FALSE(controller->validateMenuItem(undoItem.get()));
    EXPECT_TRUE(controller->validateMenuItem(redoItem.get()));
    EXPECT_EQ(redoItem->text(), QStringLiteral("Redo Paste"));
}
