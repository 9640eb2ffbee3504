// The find panel over the real windows, views and controllers of a document:
// typing into its fields, pressing its buttons, counting beeps.
#include "app/QNFindPanelController.h"
#include "app/WLDocument.h"
#include "app/WLOutlineViewControllers.h"

#include "editing/QNTreeViewController.h"
#include "model/QNDataSource.h"
#include "model/QNExceptionController.h"
#include "model/WLPrefDefaults.h"
#include "outlineview/QNColumnHeaderEditor.h"
#include "outlineview/QNTableColumn.h"
#include "outlineview/QNTreeView.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"
#include "platform/core/IndexSet.h"
#include "platform/core/DelayedMessages.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/AttributedString.h"
#include "platform/ui/Beep.h"
#include "platform/ui/Cell.h"
#include "platform/ui/QtEventAdapter.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/FontManager.h"
#include "platform/ui/WindowResources.h"
#include "platform/undo/UndoManager.h"
#include "tests/model/OutlineShape.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

using platform::NotFound;
using platform::Range;

namespace {

class FindPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
        WLWindow::registerResources();
        WLInstallOutlineViewControllers();
        QNFindPanelController::registerResources();
        makeDocument("A(A1 A2) B C D", false);
    }
    // The outline of shape; titles and notes from the table below.
    void makeDocument(const std::string &shape, bool rich)
    {
        if (doc) {
            QNFindPanelController::resetSharedFindPanelController();
            doc->close();
            turn();
        }
        doc = std::make_unique<WLDocument>();
        doc->makeEmptyDataSource();
        outline::build(root(), shape);
        setTitle("A", "Alpha");
        setTitle("A1", "apple pie");
        setTitle("A2", "banana");
        setTitle("B", "cherry apple");
        setTitle("C", "date");
        setTitle("D", "elder APPLE");
        if (QNNodeRef b = item("cherry apple"))
            b->setDataForKey(QStringLiteral("an apple note"), QStringLiteral("note"));
        if (rich) {
            doc->dataSource()->setIsDocumentRichText(true);
            doc->dataSource()->convertItemsToRichText(true, false);
        }
        doc->undoManager()->removeAllActions();
        doc->makeWindowControllers();
        window = doc->windowController();
        ASSERT_TRUE(window);
        window->window()->resize(640, 480);
        window->showWindow();
        window->setIsAcceptFirstViewSelectionAfterDidLoad(false);
        if (window->selectedView() != 1)
            window->showTreeViewWithUndo(false);
        window->platformWindow()->makeKeyAndOrderFront();
        window->platformWindow()->makeMainWindow();
        turn();
        doc->undoManager()->removeAllActions();
        find = QNFindPanelController::sharedFindPanelController();
        find->searchTextField()->clear();
        find->replaceTextField()->clear();
        find->ignoreCaseCheckbox()->setChecked(false);
        find->wrapCheckbox()->setChecked(true);
    }
    void TearDown() override
    {
        QNFindPanelController::resetSharedFindPanelController();
        doc->close();
        turn();
        doc.reset();
        turn();
        WLWidgetController::setControllerFactory(nullptr);
        platform::ui::Window::setFieldEditorFactory(nullptr);
    }
    QNNodeRef root() const { return doc->dataSource()->rootItem(); }
    // The first item with the title, in a plain or rich document.
    QNNodeRef item(const char *title) const
    {
        const QString wanted = QString::fromUtf8(title);
        for (QNNodeRef at = doc->dataSource()->firstItem(); at; at = doc->dataSource()->nextItemByItem(at))
            if (QNNode::textOfValue(at->dataForKey(QStringLiteral("title"))) == wanted)
                return at;
        return nullptr;
    }
    // The outline as outline::shape writes it, with rich titles as their text.
    std::string shape() const { return shapeOf(root()); }
    static std::string shapeOf(const QNNodeRef &parent)
    {
        std::string out;
        for (const QNNodeRef &child : parent->children()) {
            if (!out.empty())
                out += ' ';
            out += QNNode::textOfValue(child->dataForKey(QStringLiteral("title"))).toStdString();
            if (child->countChildren() > 0)
                out += '(' + shapeOf(child) + ')';
        }
        return out;
    }
    void setTitle(const char *name, const char *title)
    {
        if (QNNodeRef node = item(name))
            node->setDataForKey(QString::fromUtf8(title), QStringLiteral("title"));
    }
    void turn()
    {
        if (doc)
            doc->undoManager()->endOfEventTurn();
        for (int i = 0; i < 20 && runLoop.runDue() > 0; ++i) {
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void typeSearch(const QString &text)
    {
        find->searchTextField()->clear();
        QTest::keyClicks(find->searchTextField(), text);
    }
    void press(const char *button)
    {
        QPushButton *b = find->window()->findChild<QPushButton *>(QString::fromLatin1(button));
        ASSERT_TRUE(b) << button;
        b->click();
        turn();
    }
    platform::ui::FieldEditor *editor() const
    {
        return dynamic_cast<platform::ui::FieldEditor *>(window->platformWindow()->firstResponder());
    }
    QNTreeView *view() const { return qobject_cast<QNTreeView *>(window->mainView()); }
    QNTreeViewController *viewController() const { return dynamic_cast<QNTreeViewController *>(view()->controller()); }
    // Where the shown match is: "title of the item|selected text" or "note of the item|selected text".
    std::string shown() const
    {
        platform::ui::FieldEditor *e = editor();
        if (!e)
            return "no editor";
        const QNNodeRef edited = viewController()->editedItemOfNote();
        const bool note = edited && viewController()->isNoteInEditingByItem(edited);
        const QNNodeRef at = note ? edited : window->mainViewController()->selectedItem();
        const Range r = e->selectedRange();
        return ((note ? QStringLiteral("note of ") : QString()) + (at ? QNNode::textOfValue(at->dataForKey(QStringLiteral("title"))) : QStringLiteral("<none>"))
                + QStringLiteral("|")
                + e->string().mid(r.location, r.length))
            .toStdString();
    }
    void selectAndEdit(const char *title, bool note, Range caret)
    {
        window->selectItems({item(title)});
        turn();
        if (note)
            viewController()->editNoteByItem(item(title));
        else
            viewController()->editItem(item(title));
        turn();
        ASSERT_TRUE(editor());
        editor()->setSelectedRange(caret);
    }

    platform::ManualRunLoop runLoop;
    platform::TemporaryStandardUserDefaults settings;
    platform::ui::RecordingBeep beeps;
    platform::ui::ScopedBeep beepScope{beeps};
    std::unique_ptr<WLDocument> doc;
    WLWindowController *window = nullptr;
    QNFindPanelController *find = nullptr;
};

} // namespace

TEST_F(FindPanelTest, ThePanelComesFromItsResourceAndIsShared)
{
    EXPECT_EQ(QNFindPanelController::sharedFindPanelController(), find);
    EXPECT_EQ(find->copyWithZone(), find);
    ASSERT_TRUE(find->window());
    EXPECT_TRUE(find->nextButton()->isDefault());
    EXPECT_TRUE(find->messageTextField()->isHidden());
    EXPECT_FALSE(find->panel()->canBecomeMainWindow());
    // Fields take texts far longer than a line edit's usual limit.
    const QString longText(100000, QLatin1Char('x'));
    find->searchTextField()->setText(longText);
    EXPECT_EQ(find->searchString().size(), longText.size());

    // Showing the panel leaves the document window main.
    find->showFindPanel({});
    turn();
    EXPECT_TRUE(find->panel()->isKeyWindow());
    EXPECT_EQ(platform::ui::Window::mainWindow(), window->platformWindow());

    // Without its resource the controller cannot be made.
    QNFindPanelController::resetSharedFindPanelController();
    platform::ui::WindowResources::removeBuilder(QStringLiteral("QNFindPanel"));
    try {
        QNFindPanelController::sharedFindPanelController();
        ADD_FAILURE() << "no raise";
    } catch (const QNException &e) {
        EXPECT_EQ(e.reason(), QStringLiteral("QNFindPanel.nib NOT loaded"));
    }
    QNFindPanelController::registerResources();
    find = QNFindPanelController::sharedFindPanelController();
}

// Without an edit Find Next starts at the selected title's beginning; with the
// editor open it goes on after the selection, into the note, then later items,
// and around to the start.
TEST_F(FindPanelTest, FindNextWalksOnFromTheSelectionOrTheEdit)
{
    window->selectItems({item("apple pie")});
    turn();
    typeSearch(QStringLiteral("apple"));
    QTest::keyClick(find->searchTextField(), Qt::Key_Return);
    turn();
    EXPECT_EQ(shown(), "apple pie|apple");
    EXPECT_EQ(editor()->selectedRange(), Range(0, 5));
    EXPECT_TRUE(find->messageTextField()->isHidden());

    const char *expected[] = {"cherry apple|apple", "note of cherry apple|apple", "apple pie|apple"};
    for (const char *next : expected) {
        press("nextButton");
        EXPECT_EQ(shown(), next);
    }
    // The case differs in "elder APPLE": found once case is ignored.
    find->ignoreCaseCheckbox()->setChecked(true);
    const char *ignoring[] = {"cherry apple|apple", "note of cherry apple|apple", "elder APPLE|APPLE",
                              "apple pie|apple"};
    for (const char *next : ignoring) {
        press("nextButton");
        EXPECT_EQ(shown(), next);
    }
    EXPECT_EQ(beeps.count(), 0);
}

// Find Previous without an edit starts at the end of the selected item's shown
// note, else at the end of its title.
TEST_F(FindPanelTest, FindPreviousStartsAtTheEndOfAShownNote)
{
    typeSearch(QStringLiteral("apple"));
    struct Case {
        bool noteShown;
        const char *expected;
    };
    const Case cases[] = {{true, "note of cherry apple|apple"}, {false, "cherry apple|apple"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        window->endEditingForMainView();
        doc->dataSource()->setShowNoteByItem(c.noteShown, item("cherry apple"));
        window->reloadData();
        window->selectItems({item("cherry apple")});
        turn();
        press("previousButton");
        EXPECT_EQ(shown(), c.expected);
    }
}

// Wrap on: a match before the caret is found after all the others. Wrap off:
// past the last match Find beeps, shows the message and leaves the edit alone.
TEST_F(FindPanelTest, WrappingDecidesWhetherTheSearchComesRoundAgain)
{
    typeSearch(QStringLiteral("date"));
    selectAndEdit("date", false, Range(2, 0));
    press("nextButton");
    EXPECT_EQ(shown(), "date|date");
    EXPECT_EQ(beeps.count(), 0);

    find->wrapCheckbox()->setChecked(false);
    selectAndEdit("date", false, Range(2, 0));
    press("nextButton");
    EXPECT_EQ(beeps.count(), 1);
    EXPECT_FALSE(find->messageTextField()->isHidden());
    EXPECT_EQ(window->mainViewController()->selectedItem(), item("date"));

    // A search that finds nothing anywhere beeps either way.
    find->wrapCheckbox()->setChecked(true);
    typeSearch(QStringLiteral("zebra"));
    press("previousButton");
    EXPECT_EQ(beeps.count(), 2);
    EXPECT_FALSE(find->messageTextField()->isHidden());
    // An empty search beeps.
    find->searchTextField()->clear();
    press("nextButton");
    EXPECT_EQ(beeps.count(), 3);
}

// A match in a collapsed branch expands it (one undo step collapses it again);
// a match in a hidden note shows the note.
TEST_F(FindPanelTest, AMatchIsRevealedWithUndo)
{
    item("Alpha")->setIsExpanded(false);
    doc->dataSource()->setShowNoteByItem(false, item("cherry apple"));
    window->reloadData();
    window->selectItems({item("Alpha")});
    turn();
    doc->undoManager()->removeAllActions();
    typeSearch(QStringLiteral("banana"));
    press("nextButton");
    EXPECT_TRUE(item("Alpha")->isExpanded());
    EXPECT_EQ(shown(), "banana|banana");

    typeSearch(QStringLiteral("note"));
    press("nextButton");
    EXPECT_TRUE(doc->dataSource()->showNoteByItem(item("cherry apple")));
    EXPECT_EQ(shown(), "note of cherry apple|note");

    window->endEditingForMainView();
    turn();
    while (doc->undoManager()->canUndo()) {
        doc->undoManager()->undo();
        turn();
    }
    EXPECT_FALSE(item("Alpha")->isExpanded());
    EXPECT_FALSE(doc->dataSource()->showNoteByItem(item("cherry apple")));
}

// A match under an item opened in a tab of its own is shown in that tab.
TEST_F(FindPanelTest, AMatchInAnotherTabsSubtreeIsShownThere)
{
    doc->showItemSeparately(item("Alpha"));
    window->selectWidgetAtIndex(0);
    window->reloadData();
    window->selectItems({item("cherry apple")});
    turn();
    typeSearch(QStringLiteral("banana"));
    press("previousButton");
    EXPECT_EQ(window->selectedWidgetController()->rootItem(), item("Alpha"));
    EXPECT_EQ(shown(), "banana|banana");
}

// Replace types the replacement over the selection (undone as typing);
// an empty replacement deletes; Replace & Find moves on.
TEST_F(FindPanelTest, ReplaceTypesOverTheMatch)
{
    window->selectItems({item("Alpha")});
    turn();
    typeSearch(QStringLiteral("apple"));
    press("nextButton");
    ASSERT_EQ(shown(), "apple pie|apple");
    QTest::keyClicks(find->replaceTextField(), QStringLiteral("cherry"));
    press("replaceAndFindButton");
    EXPECT_EQ(outline::name(root()->childAtIndex(0)->childAtIndex(0)), "cherry pie");
    EXPECT_EQ(shown(), "cherry apple|apple");

    find->replaceTextField()->clear();
    press("replaceButton");
    EXPECT_EQ(editor()->string(), QStringLiteral("cherry "));
    window->endEditingForMainView();
    turn();
    EXPECT_TRUE(item("cherry "));
    doc->undoManager()->undo();
    turn();
    EXPECT_TRUE(item("cherry apple"));

    // Nothing selected in the editor: nothing replaced, no beep.
    selectAndEdit("date", false, Range(1, 0));
    press("replaceButton");
    EXPECT_EQ(editor()->string(), QStringLiteral("date"));
    EXPECT_EQ(beeps.count(), 0);
}

// Replace All changes every title and note in one undo step and keeps the
// selection; titles without an occurrence register nothing.
TEST_F(FindPanelTest, ReplaceAllIsOneUndoStep)
{
    window->selectItems({item("date")});
    turn();
    find->ignoreCaseCheckbox()->setChecked(true);
    typeSearch(QStringLiteral("apple"));
    QTest::keyClicks(find->replaceTextField(), QStringLiteral("pear"));
    press("replaceAllButton");
    EXPECT_EQ(shape(), "Alpha(pear pie banana) cherry pear date elder pear");
    EXPECT_EQ(doc->dataSource()->noteByItem(item("cherry pear")).toString(), QStringLiteral("an pear note"));
    EXPECT_EQ(window->mainViewController()->selectedItem(), item("date"));
    EXPECT_EQ(beeps.count(), 0);
    EXPECT_TRUE(doc->isDocumentEdited());

    doc->undoManager()->undo();
    turn();
    EXPECT_EQ(shape(), "Alpha(apple pie banana) cherry apple date elder APPLE");
    EXPECT_EQ(doc->dataSource()->noteByItem(item("cherry apple")).toString(), QStringLiteral("an apple note"));
    EXPECT_FALSE(doc->undoManager()->canUndo());

    // Nothing to replace: nothing registered.
    typeSearch(QStringLiteral("zebra"));
    press("replaceAllButton");
    EXPECT_FALSE(doc->undoManager()->canUndo());
}

// In a rich document each replaced occurrence takes the attributes of the
// text it replaces; the rest of the title keeps its own.
TEST_F(FindPanelTest, RichReplaceAllKeepsAttributes)
{
    makeDocument("A(A1 A2) B C D", true);
    QNNodeRef cherry = item("cherry apple");
    platform::AttributedString title = cherry->dataForKey(QStringLiteral("title")).value<platform::AttributedString>();
    title.addAttribute(QStringLiteral("NSUnderline"), 1, Range(7, 5));
    cherry->setDataForKey(QVariant::fromValue(title), QStringLiteral("title"));
    typeSearch(QStringLiteral("apple"));
    QTest::keyClicks(find->replaceTextField(), QStringLiteral("plum"));
    press("replaceAllButton");
    const auto after = cherry->dataForKey(QStringLiteral("title")).value<platform::AttributedString>();
    EXPECT_EQ(after.string(), QStringLiteral("cherry plum"));
    EXPECT_FALSE(after.attributesAtIndex(2).contains(QStringLiteral("NSUnderline")));
    EXPECT_TRUE(after.attributesAtIndex(8).contains(QStringLiteral("NSUnderline")));
    EXPECT_TRUE(after.attributesAtIndex(8).contains(QStringLiteral("NSFont")));
}

// On random outlines a search that matches every title and note once visits
// them in list order, both ways, each exactly once per round.
TEST_F(FindPanelTest, EveryTitleAndNoteIsVisitedOncePerRound)
{
    QRandomGenerator random(44);
    for (int round = 0; round < 4; ++round) {
        const std::string shape = outline::randomShape(40, [&](int n) { return int(random.bounded(n)); });
        makeDocument(shape, false);
        std::vector<std::pair<QNNodeRef, bool>> list;
        for (QNNodeRef at = doc->dataSource()->firstItem(); at; at = doc->dataSource()->nextItemByItem(at)) {
            at->setDataForKey(QStringLiteral("x") + outline::name(at), QStringLiteral("title"));
            list.emplace_back(at, false);
            if (random.bounded(3) == 0) {
                at->setDataForKey(QStringLiteral("note x"), QStringLiteral("note"));
                list.emplace_back(at, true);
            }
        }
        for (bool forwards : {true, false}) {
            SCOPED_TRACE(forwards ? "forwards" : "backwards");
            QNNodeRef at = list.front().first;
            bool note = false;
            std::int64_t index = forwards ? 0 : -1;
            std::vector<std::pair<QNNodeRef, bool>> visited;
            for (std::size_t i = 0; i < 2 * list.size(); ++i) {
                const Range r = forwards ? find->searchNextStringFromItemInNoteIndex(QStringLiteral("x"), &at, &note, index)
                                         : find->searchPrevStringFromItemInNoteIndex(QStringLiteral("x"), &at, &note, index);
                ASSERT_NE(r.location, NotFound);
                visited.emplace_back(at, note);
                index = forwards ? r.location + r.length : r.location;
            }
            std::vector<std::pair<QNNodeRef, bool>> expected;
            const std::size_t n = list.size();
            for (std::size_t i = 0; i < 2 * n; ++i)
                expected.push_back(forwards ? list[i % n] : list[(n - i % n) % n]);
            EXPECT_TRUE(visited == expected) << shape;
        }
    }
}

namespace {

// Lets the outline's controller judge and hear of column title edits.
class HeaderToController : public QNColumnHeaderEditorDelegate {
public:
    explicit HeaderToController(QNTreeViewController *controller) : m_controller(controller) {}
    bool respondsTo(Optional) const override { return true; }
    bool shouldEditColumnHeader(std::uint64_t column) override { return m_controller->shouldEditColumnHeader(column); }
    void columnHeaderTitleDidChange(std::int64_t column, const QString &title, const QString &old) override
    {
        m_controller->columnHeaderTitleDidChange(std::uint64_t(column), title, old);
    }

private:
    QNTreeViewController *m_controller;
};

void clickHeader(QWidget *header, double x)
{
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const QPointF local(x, 8);
        QMouseEvent event(type, local, header->mapToGlobal(local), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(header, &event);
    }
}

} // namespace

// A column title being typed in the window's field editor is no edit of an
// item: Find starts from the selection and the title is committed, undoably.
TEST_F(FindPanelTest, FindWhileAColumnTitleIsEditedStartsFromTheSelection)
{
    // Document windows show no column header yet; this one gets one.
    view()->setupHeaderViewCornerView();
    QNColumnHeaderEditor headerEditor(view());
    HeaderToController headerDelegate(viewController());
    headerEditor.setDelegate(&headerDelegate);
    window->selectItems({item("cherry apple")});
    turn();
    platform::ui::ClickCounter::shared().reset();
    ASSERT_TRUE(view()->headerView());
    clickHeader(view()->headerView(), 20);
    clickHeader(view()->headerView(), 20);
    ASSERT_EQ(headerEditor.column(), 0);
    ASSERT_TRUE(editor());
    editor()->selectAll();
    QTest::keyClicks(editor(), QStringLiteral("Fruit"));
    turn();

    typeSearch(QStringLiteral("apple"));
    try {
        press("nextButton");
    } catch (const std::exception &e) {
        FAIL() << "raised: " << e.what();
    }
    EXPECT_EQ(shown(), "cherry apple|apple");
    EXPECT_EQ(view()->tableColumnAtIndex(0)->headerCell()->stringValue(), QStringLiteral("Fruit"));
    window->endEditingForMainView();
    turn();
    doc->undoManager()->undo();
    turn();
    EXPECT_NE(view()->tableColumnAtIndex(0)->headerCell()->stringValue(), QStringLiteral("Fruit"));
}

// The caret was past what the committed text keeps: the start is clamped to it.
TEST_F(FindPanelTest, TheStartIsClampedToTheCommittedText)
{
    selectAndEdit("cherry apple", true, Range(0, 0));
    editor()->selectAll();
    QTest::keyClick(editor(), Qt::Key_Delete);
    editor()->setSelectedRange(Range(0, 0));
    // The note had 13 characters; the search goes backwards from its old end.
    typeSearch(QStringLiteral("apple"));
    QNNodeRef at = item("cherry apple");
    bool note = true;
    window->endEditingForMainView();
    turn();
    EXPECT_FALSE(doc->dataSource()->noteByItem(at).isValid());
    const Range r = find->searchPrevStringFromItemInNoteIndex(QStringLiteral("apple"), &at, &note, 13);
    EXPECT_EQ(r, Range(7, 5));
    EXPECT_EQ(at, item("cherry apple"));
    EXPECT_FALSE(note);
    const Range forward = find->searchNextStringFromItemInNoteIndex(QStringLiteral("pie"), &at, &note, 40);
    EXPECT_EQ(forward, Range(6, 3));
}

// A tab whose root has no children and is the last item, nothing selected:
// with wrap on the search starts at the first item.
TEST_F(FindPanelTest, AnEmptyLastTabFindsFromTheFirstItem)
{
    doc->showItemSeparately(item("elder APPLE"));
    turn();
    ASSERT_EQ(window->selectedWidgetController()->rootItem(), item("elder APPLE"));
    window->mainViewController()->deselectAll();
    turn();
    typeSearch(QStringLiteral("banana"));
    press("nextButton");
    EXPECT_EQ(beeps.count(), 0);
    EXPECT_EQ(shown(), "banana|banana");

    // An empty outline finds nothing and registers nothing.
    makeDocument("", false);
    typeSearch(QStringLiteral("a"));
    press("nextButton");
    EXPECT_EQ(beeps.count(), 1);
    press("replaceAllButton");
    EXPECT_FALSE(doc->undoManager()->canUndo());
}

// A rich document may hold plain notes (files carry them): Replace All
// converts each replaced text to the document's kind and does the whole pass.
TEST_F(FindPanelTest, ReplaceAllConvertsTextsToTheDocumentsKind)
{
    makeDocument("A(A1 A2) B C D", true);
    item("cherry apple")->setDataForKey(QStringLiteral("plain apple note"), QStringLiteral("note"));
    item("elder APPLE")->setDataForKey(QStringLiteral("apple"), QStringLiteral("title"));
    find->ignoreCaseCheckbox()->setChecked(true);
    typeSearch(QStringLiteral("apple"));
    QTest::keyClicks(find->replaceTextField(), QStringLiteral("kiwi"));
    try {
        press("replaceAllButton");
    } catch (const std::exception &e) {
        ADD_FAILURE() << "raised: " << e.what();
    }
    EXPECT_EQ(shape(), "Alpha(kiwi pie banana) cherry kiwi date kiwi");
    const QVariant note = item("cherry kiwi")->dataForKey(QStringLiteral("note"));
    EXPECT_TRUE(QNNode::isAttributedStringValue(note));
    EXPECT_EQ(QNNode::textOfValue(note), QStringLiteral("plain kiwi note"));
    EXPECT_TRUE(QNNode::isAttributedStringValue(item("kiwi")->dataForKey(QStringLiteral("title"))));
    doc->undoManager()->undo();
    turn();
    EXPECT_EQ(shape(), "Alpha(apple pie banana) cherry apple date apple");
}

// A replacement that would grow the texts beyond the limit changes nothing.
TEST_F(FindPanelTest, ReplaceAllRefusesToGrowBeyondTheLimit)
{
    // 64 Ki titles of 2 Ki letters; each letter to 4 Ki: 512 Gi units asked.
    makeDocument("", false);
    const QString big(2048, QLatin1Char('a'));
    QNNodeRef top = root();
    window->endEditingForMainView();
    for (int i = 0; i < 64; ++i) {
        QNNodeRef node = outline::item(big);
        top->addChild(node);
    }
    window->reloadData();
    turn();
    typeSearch(QStringLiteral("a"));
    find->replaceTextField()->setText(QString(4096 * 1024, QLatin1Char('b')));
    press("replaceAllButton");
    EXPECT_EQ(beeps.count(), 1);
    EXPECT_FALSE(find->messageTextField()->isHidden());
    EXPECT_FALSE(doc->undoManager()->canUndo());
    EXPECT_EQ(outline::name(root()->childAtIndex(0)), big);
}

// Ranges count UTF-16 units of the stored text, and the editor holds exactly
// those units: the selected match is the match whatever precedes it.
TEST_F(FindPanelTest, TheEditorSelectsTheMatchAfterLineBreaksAndPairs)
{
    struct Case {
        const char *name;
        QString title;
    };
    const Case cases[] = {
        {"carriage return and line feed", QStringLiteral("one\r\ntwo kiwi")},
        {"line separator", QStringLiteral("one\u2028two kiwi")},
        {"no-break space", QStringLiteral("one\u00A0two kiwi")},
        {"surrogate pair", QStringLiteral("one \U0001F600 two kiwi")},
        {"paragraph separator", QStringLiteral("one\u2029two kiwi")},
    };
    typeSearch(QStringLiteral("kiwi"));
    const QNNodeRef target = item("date");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window->endEditingForMainView();
        turn();
        target->setDataForKey(c.title, QStringLiteral("title"));
        window->reloadData();
        window->selectItems({item("cherry apple")});
        turn();
        press("nextButton");
        ASSERT_TRUE(editor());
        const Range r = editor()->selectedRange();
        EXPECT_EQ(editor()->string().mid(r.location, r.length), QStringLiteral("kiwi"));
        EXPECT_EQ(editor()->string().left(r.location).size() + 4, editor()->string().size());
    }
}

// Without a document window in front the menu commands stay available: Find
// beeps and shows the message, Replace All changes nothing.
TEST_F(FindPanelTest, WithoutADocumentWindowFindBeeps)
{
    window->platformWindow()->orderOut();
    turn();
    ASSERT_EQ(find->mainTreeView(), nullptr);
    typeSearch(QStringLiteral("apple"));
    QTest::keyClicks(find->replaceTextField(), QStringLiteral("pear"));
    ASSERT_TRUE(platform::ui::sendAction(QStringLiteral("findNext:"), QNFindPanelController::menuTarget(), {}));
    EXPECT_EQ(beeps.count(), 1);
    EXPECT_FALSE(find->messageTextField()->isHidden());
    press("replaceAllButton");
    press("replaceButton");
    EXPECT_EQ(shape(), "Alpha(apple pie banana) cherry apple date elder APPLE");
    EXPECT_FALSE(doc->undoManager()->canUndo());
}
