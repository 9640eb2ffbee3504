/*
 * Tests the window controller that hosts a document's outline in tabs, and the per-tab widget
 * controller, against fake documents. The first fixture opens a window on a document whose root
 * holds items A and B. Tests then add tabs for items, close them one at a time or all at once, and
 * call flush() to let deferred work run: close reports, tab-count posts and the deferred deletion
 * of controllers. A second fixture installs a factory that makes every tab's outline controllers
 * RecordingController instances, so reloads, selections, scrolling and text styles can be read
 * back. Later tests cover notifications, context menus copied from a main menu, and undo of
 * field-editor typing.
 */
#include "tests/support/TestSupport.h"
#include "tests/windows/WindowSupport.h"

#include "outlineview/QNScrollView.h"
#include "outlineview/QNTreeView.h"
#include "platform/core/Exception.h"
#include "platform/core/Log.h"
#include "platform/ui/ResponderChain.h"

#include <QImage>
#include <QMenu>

using namespace windowtest;
using platform::ui::TabViewItem;

namespace {

// Each test starts with one window open on doc, showing only the root item's tab, which is titled
// after the document ("Untitled").
class WLWindowControllerTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        a = makeItem("A");
        b = makeItem("B");
        doc.ds->rootItem()->addChild(a);
        doc.ds->rootItem()->addChild(b);
        controller = openWindow(doc);
    }
    QStringList titles() { return tabTitles(controller); }
    QString selectedTitle()
    {
        WLWidgetController *widget = controller->selectedWidgetController();
        return widget ? widget->widgetTitleForDocumentDisplayName() : QStringLiteral("<none>");
    }

    FakeDocument doc;
    QNNodeRef a, b;
    // A QPointer clears itself when the controller is deleted, which lets tests check deferred
    // deletion with EXPECT_FALSE(controller).
    QPointer<WLWindowController> controller;
};

using lovotest::reasonOf;

} // namespace

TEST_F(WLWindowControllerTest, TabBarLiesAlongTheTopAndTheTabViewFillsTheRest)
{
    QMainWindow *window = controller->window();
    window->show();
    // Lets the pending show and layout events run before any geometry is read.
    QCoreApplication::processEvents();
    QWidget *content = window->centralWidget();
    VYRTabBarView *bar = controller->tabBarView();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->geometry(), QRect(0, 0, content->width(), 23));
    EXPECT_EQ(controller->tabView()->geometry(), QRect(0, 23, content->width(), content->height() - 23));
    ASSERT_TRUE(controller->toolbarController());

    const QImage shot = window->grab().toImage();
    shot.save(QStringLiteral("/tmp/g12-window.png"));
    // grab() images the whole window, so the content origin is mapped into window coordinates
    // before pixels are sampled.
    const QPoint barOrigin = content->mapTo(window, QPoint(0, 0));
    // The bar paints its own ground; the tab view under it does not look like it.
    const QColor inBar = shot.pixelColor(barOrigin + QPoint(content->width() - 60, 11));
    const QColor belowBar = shot.pixelColor(barOrigin + QPoint(content->width() / 2, 120));
    EXPECT_EQ(inBar.alpha(), 255);
    EXPECT_NE(inBar, belowBar);
    EXPECT_EQ(titles(), QStringList({"Untitled"}));
    // "[*]" is Qt's placeholder for the modified mark; it stays hidden while isWindowModified() is
    // false.
    EXPECT_EQ(window->windowTitle(), "Untitled[*]") << "with the place of the edited mark";
    EXPECT_FALSE(window->isWindowModified());

    // Each tab shows outline views in their scroll views, filling the tab view.
    WLWidgetController *widget = controller->selectedWidgetController();
    auto *shown = qobject_cast<QNTreeView *>(widget->mainView());
    ASSERT_TRUE(shown);
    ASSERT_TRUE(qobject_cast<QNTreeView *>(widget->treeView()));
    // The tree view may sit inside intermediate widgets, so the walk climbs parents until it
    // reaches the enclosing QNScrollView.
    QWidget *scroll = shown->parentWidget();
    while (scroll && !qobject_cast<QNScrollView *>(scroll))
        scroll = scroll->parentWidget();
    ASSERT_TRUE(scroll);
    EXPECT_EQ(QRect(scroll->mapTo(controller->tabView(), QPoint(0, 0)), scroll->size()),
              QRect(QPoint(0, 0), controller->tabView()->size()));
}

// Removing a builder makes that resource unavailable: no window builder makes window() raise with
// the given reason, and no view builder yields a tab that has no views.
TEST_F(WLWindowControllerTest, AMissingWindowResourceRaisesAndMissingViewsLeaveATabWithoutViews)
{
    WLWindowController bare;
    // Each builder is removed just before the call that needs it missing and re-registered just
    // after, so only that call sees the gap.
    platform::ui::WindowResources::removeBuilder(QStringLiteral("WLWindow"));
    EXPECT_EQ(reasonOf([&] { bare.window(); }), "WLWindow.nib NOT loaded");
    WLWindow::registerResources();

    platform::ui::WindowResources::removeBuilder(QStringLiteral("documentViews"));
    WLWidgetController *viewless = addTab(controller, doc, a);
    WLWindow::registerResources();
    EXPECT_FALSE(viewless->hasViews());
    EXPECT_EQ(viewless->selectedView(), WLWidgetController::NotFound);
    // The widget controller raises when asked for a main view it lacks, whereas the window
    // controller, checked next, answers nullptr and NotFound.
    EXPECT_EQ(reasonOf([&] { viewless->mainView(); }), "No main view");
    // The window controller answers nothing instead of raising, and the tab still closes.
    EXPECT_EQ(controller->mainView(), nullptr);
    EXPECT_EQ(controller->selectedView(), WLWindowController::NotFound);
    EXPECT_EQ(viewless->widgetTitleForDocumentDisplayName(), "A");
    controller->closeTabWithTabViewItemIfCan(controller->tabViewItemWithWidgetController(viewless));
    // Only the root tab remains after the viewless tab closes.
    EXPECT_EQ(controller->numberOfWidgets(), 1);
}

// Each case opens a fresh window with three tabs, Untitled at 0, A at 1 and B at 2. Example:
// selecting index 1 and removing A leaves B selected, the tab that slides into index 1.
TEST_F(WLWindowControllerTest, RemovingTabsKeepsASensibleSelection)
{
    struct Case {
        const char *name;
        int selectBefore;
        const char *remove;
        QStringList tabsAfter;
        QString selectedAfter;
    };
    const Case cases[] = {
        {"selected last goes: new last", 2, "B", {"Untitled", "A"}, "A"},
        {"unselected goes: selection stays", 0, "B", {"Untitled", "A"}, "Untitled"},
        {"selected middle goes: next takes its place", 1, "A", {"Untitled", "B"}, "B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeDocument other;
        QNNodeRef x = makeItem("A"), y = makeItem("B");
        other.ds->rootItem()->addChild(x);
        other.ds->rootItem()->addChild(y);
        WLWindowController *window = openWindow(other);
        WLWidgetController *tabA = addTab(window, other, x);
        WLWidgetController *tabB = addTab(window, other, y);
        window->selectWidgetAtIndex(quint64(c.selectBefore));
        window->closeWidgetWithController(QString(c.remove) == "A" ? tabA : tabB);
        QStringList expected = c.tabsAfter;
        // The root tab shows the other document's display name, so "Untitled" in each expectation
        // is replaced by that name.
        expected.replaceInStrings(QStringLiteral("Untitled"), other.displayName());
        EXPECT_EQ(tabTitles(window), expected);
        EXPECT_EQ(window->selectedWidgetController()->widgetTitleForDocumentDisplayName(),
                  QString(c.selectedAfter).replace(QStringLiteral("Untitled"), other.displayName()));
        delete window;
    }
}

// Closing the last tab marks the controller closed and detaches it from the document at once, but
// deletes the controller and the widget controller only after flush().
TEST_F(WLWindowControllerTest, RemovingTheOnlyTabClosesTheWindowAndDeletesItLater)
{
    QPointer<WLWidgetController> root = controller->selectedWidgetController();
    controller->closeWidgetWithController(root);
    // Still there for the code on the stack; gone once the loop has turned.
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller->isClosed());
    EXPECT_EQ(controller->document(), nullptr);
    EXPECT_TRUE(doc.windowControllers().empty());
    flush();
    EXPECT_FALSE(controller);
    EXPECT_FALSE(root);
}

TEST_F(WLWindowControllerTest, NumberOfTabsIsPostedOnceForABurstAndNeverForADeadController)
{
    // Posts made while the window was opening are flushed and the count reset, so only the tabs
    // added below are counted.
    int posts = 0;
    auto &center = platform::NotificationCenter::defaultCenter();
    // The observer passes nullptr as object, so it hears posts from any window controller,
    // including the doomed one.
    platform::ObserverHandle handle(center, center.addObserver(WLWinowControllerDidChangeNumberOfTabsNotification, nullptr,
                                                               [&](const platform::Notification &) { ++posts; }));
    flush();
    posts = 0;
    addTab(controller, doc, a);
    addTab(controller, doc, b);
    // Two tab additions post nothing synchronously; after flush they are counted as a single post.
    EXPECT_EQ(posts, 0);
    flush();
    EXPECT_EQ(posts, 1);

    // A change, then the controller dies before the post runs: nothing posts.
    FakeDocument other;
    WLWindowController *doomed = openWindow(other);
    addTab(doomed, other, makeItem("x"));
    delete doomed;
    posts = 0;
    flush();
    EXPECT_EQ(posts, 0);
}

// widgetControllerForItem matches by node identity, so a fresh node with the same title finds
// nothing; tabA is at index 1 because the root tab holds 0.
TEST_F(WLWindowControllerTest, LookupsGoByIdentityAndTheRootTabHasNoCloseBox)
{
    WLWidgetController *tabA = addTab(controller, doc, a);
    EXPECT_EQ(controller->widgetControllerForItem(a), tabA);
    QNNodeRef lookalike = makeItem("A");
    EXPECT_EQ(controller->widgetControllerForItem(lookalike), nullptr);
    EXPECT_EQ(controller->indexForWidgetController(tabA), 1u);
    EXPECT_EQ(controller->rootItems(), (QNNodeList{doc.ds->rootItem(), a}));

    TabViewItem *rootTab = controller->tabViewItemWithWidgetController(controller->widgetControllers().first());
    // The root tab never shows a close box, while an item tab does.
    EXPECT_FALSE(controller->showCloseboxForTabViewItem(controller->tabBarView(), rootTab));
    EXPECT_TRUE(controller->showCloseboxForTabViewItem(controller->tabBarView(),
                                                       controller->tabViewItemWithWidgetController(tabA)));
    EXPECT_FALSE(controller->isDocumentEdited());
    // A view index of 2 raises, since only the list view at 0 and the tree view at 1 exist.
    EXPECT_EQ(reasonOf([&] { controller->setSelectedView(2); }), "Unexpected situation");
}

// ---- Closing

TEST_F(WLWindowControllerTest, CloseAllAsksTheDocumentOnceAndReportsItsAnswer)
{
    struct Case {
        const char *name;
        FakeDocument::Answer answer;
        bool reported;
        int tabsLeft;
    };
    const Case cases[] = {
        {"agreed", FakeDocument::Answer::Yes, true, 0},
        {"cancelled", FakeDocument::Answer::No, false, 3},
    };
    // Each case has three tabs: root, x and y. A Yes answer reports true, closes the document once
    // and takes the window with it; a No answer reports false and keeps all three tabs with index
    // 0 still selected.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeDocument other;
        QNNodeRef x = makeItem("x"), y = makeItem("y");
        other.ds->rootItem()->addChild(x);
        other.ds->rootItem()->addChild(y);
        QPointer<WLWindowController> window = openWindow(other);
        addTab(window, other, x);
        addTab(window, other, y);
        window->selectWidgetAtIndex(0);
        other.answer = c.answer;
        std::vector<bool> reports;
        window->closeAllTabsWithCallback([&](WLWindowController *, bool all) { reports.push_back(all); });
        // The callback runs only after flush, never during the closeAllTabsWithCallback call
        // itself.
        EXPECT_TRUE(reports.empty()); // never inside the caller
        flush();
        EXPECT_EQ(reports, std::vector<bool>{c.reported});
        EXPECT_EQ(other.asked, 1);
        EXPECT_EQ(other.closed, c.reported ? 1 : 0);
        if (window) {
            EXPECT_EQ(window->numberOfWidgets(), c.tabsLeft);
            EXPECT_EQ(window->selectedWidgetIndex(), 0u);
        } else {
            EXPECT_EQ(c.tabsLeft, 0);
        }
        // When the window is already gone the QPointer is null, and deleting a null pointer does
        // nothing.
        delete window.data();
    }
}

// Fifty item tabs plus the root tab are closed together. Whether the document removes tabs, leaves
// them in place, or the root tab owns the document, the close must report exactly once, ask the
// document at most once and leave no window behind.
TEST_F(WLWindowControllerTest, CloseAllEndsUnderAStepBoundWhateverTheDocumentDoes)
{
    struct Case {
        const char *name;
        bool rootOwnsDocument;
        bool documentRemovesTabs;
        FakeDocument::Answer answer;
        bool reported;
    };
    const Case cases[] = {
        {"tabs owning no document close last first", false, true, FakeDocument::Answer::Yes, true},
        {"a document that leaves tabs in place", false, false, FakeDocument::Answer::Yes, true},
        {"a YES that left the root tab in place", true, false, FakeDocument::Answer::Yes, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeDocument other;
        std::vector<QNNodeRef> items;
        QPointer<WLWindowController> window = openWindow(other);
        // Marks whether closing the root tab also closes the document, the setting each case
        // varies.
        window->widgetControllers().first()->setIsShouldCloseDocument(c.rootOwnsDocument);
        for (int i = 0; i < 50; ++i) {
            items.push_back(makeItem(QString::number(i)));
            other.ds->rootItem()->addChild(items.back());
            addTab(window, other, items.back());
        }
        other.removes = c.documentRemovesTabs;
        other.answer = c.answer;
        int reports = 0;
        bool all = false;
        window->closeAllTabsWithCallback([&](WLWindowController *, bool closed) {
            ++reports;
            all = closed;
        });
        flush();
        EXPECT_EQ(reports, 1);
        EXPECT_EQ(all, c.reported);
        EXPECT_LE(other.asked, 1);
        EXPECT_FALSE(window); // the last tab took the window with it
    }
}

TEST_F(WLWindowControllerTest, EveryCloseRequestReports)
{
    WLWidgetController *tabA = addTab(controller, doc, a);
    TabViewItem *rootTab = controller->tabViewItemWithWidgetController(controller->widgetControllers().first());
    std::vector<std::pair<std::string, bool>> reports;
    auto note = [&](const char *what) {
        // The inner lambda copies what, because note's parameter is gone once note returns;
        // reports is captured by reference so every call appends to the same vector.
        return [&reports, what](WLWindowController *, bool closed) { reports.emplace_back(what, closed); };
    };

    // While the document is a version browser the root tab refuses to close, and the report is
    // false.
    doc.versionBrowser = true;
    controller->closeTabWithTabViewItem(rootTab, note("version browser"));
    doc.versionBrowser = false;
    controller->closeTabWithTabViewItem(nullptr, note("nothing"));

    // A tab whose identifier is no widget still goes.
    auto *stranger = new TabViewItem(QStringLiteral("stranger"));
    // The stranger tab is registered with both the bar and the tab view, as a real tab is, but its
    // identifier names no widget controller.
    stranger->setView(new QWidget);
    controller->tabBarView()->addTabWithTabViewItem(stranger);
    controller->tabView()->addTabViewItem(stranger);
    controller->closeTabWithTabViewItem(stranger, note("no widget"));
    controller->closeTabWithTabViewItem(controller->tabViewItemWithWidgetController(tabA), note("item tab"));
    EXPECT_TRUE(reports.empty());
    flush();
    // Reports arrive in call order: refused and null requests report false, while the stranger and
    // item tabs close and report true without asking the document.
    EXPECT_EQ(reports, (std::vector<std::pair<std::string, bool>>{
                           {"version browser", false}, {"nothing", false}, {"no widget", true}, {"item tab", true}}));
    EXPECT_EQ(controller->numberOfWidgets(), 1);
    EXPECT_EQ(doc.asked, 0);
}

TEST_F(WLWindowControllerTest, AnAnswerAfterTheWindowIsGoneStillReports)
{
    // A Later answer leaves the document's reply callback in doc.pending, so the controller can be
    // deleted before the reply is given.
    doc.answer = FakeDocument::Answer::Later;
    std::vector<bool> reports;
    controller->closeAllTabsWithCallback([&](WLWindowController *, bool all) { reports.push_back(all); });
    ASSERT_TRUE(doc.pending);
    delete controller.data();
    // The late reply still reaches the caller's callback and closes the document once.
    doc.pending(true);
    flush();
    EXPECT_EQ(reports, std::vector<bool>{true});
    EXPECT_EQ(doc.closed, 1);
}

TEST_F(WLWindowControllerTest, ClosingTheWindowClosesTheDocumentAndRemovesEveryTab)
{
    addTab(controller, doc, a);
    addTab(controller, doc, b);
    // close() closes the document synchronously and removes every tab itself, even when the
    // document leaves them; only the deletion waits for flush().
    doc.removes = false; // even a document that leaves tabs behind
    controller->close();
    EXPECT_EQ(doc.closed, 1);
    EXPECT_EQ(controller->numberOfWidgets(), 0);
    flush();
    EXPECT_FALSE(controller);
}

// ---- Widgets

namespace {

// Records what a tab asks of its controllers.
struct RecordingController : WLOutlineViewControlling {
    // Static, so the count is shared by every RecordingController; with two tabs one undo counts
    // two reloads.
    static inline int reloads = 0;
    QNNodeRef root;
    WLTextStyle style;
    // Starts below the top, so a scroll to the top by selectFirstCell can be told apart from a
    // restored position.
    QRectF visible{0, 40, 200, 100};
    QNNodeList selected;
    bool editing = false;
    bool firstCellSelected = false;
    QString columnTitle;
    void setDataSource(QNDataSource *) override {}
    void setRootItem(const QNNodeRef &item) override { root = item; }
    QNNodeRef rootItem() const override { return root; }
    QString titleStringValueByRootItem() const override { return {}; }
    void reloadData() override { ++reloads; }
    bool hasCurrentEditor() const override { return editing; }
    void selectItems(const QNNodeList &items) override { selected = items; }
    WLTextStyle textStyle() const override { return style; }
    void setTextStyle(const WLTextStyle &s) override { style = s; }
    QRectF visibleRect() const override { return visible; }
    void scrollRectToVisible(const QRectF &rect) override { visible = rect; }
    void selectFirstCell() override
    {
        firstCellSelected = true;
        // Moves the visible rect to the top, so the test can show the widget controller putting
        // the old scroll position back.
        visible.moveTop(0); // selecting scrolls to the top
    }
    void setColumnHeaderTitle(quint64, const QString &title) override { columnTitle = title; }
};

class WLWidgetControllerTest : public WLWindowControllerTest {
protected:
    void SetUp() override
    {
        // The factory is installed before the base SetUp, so the root tab opened there also gets
        // recording controllers; reloads made while opening are then zeroed.
        WLWidgetController::setControllerFactory(
            [](QWidget *, bool) { return std::make_unique<RecordingController>(); });
        WLWindowControllerTest::SetUp();
        RecordingController::reloads = 0;
    }
    void TearDown() override
    {
        WLWindowControllerTest::TearDown();
        // Cleared after the base teardown, so later test suites build real outline controllers.
        WLWidgetController::setControllerFactory(nullptr);
    }
    static RecordingController *recording(WLOutlineViewControlling *controller)
    {
        // The static_cast holds only while the recording factory is installed and made the
        // controller.
        return static_cast<RecordingController *>(controller);
    }
};

} // namespace

TEST_F(WLWidgetControllerTest, AfterSetUpTheListViewIsMainAndSwitchingCopiesTheTextStyle)
{
    // A fresh widget controller set up on a bare page starts with the list view, index 0, as its
    // main view.
    WLWidgetController fresh;
    QWidget page;
    fresh.setupWithViewWindowControllerDocument(&page, controller, &doc);
    EXPECT_EQ(fresh.selectedView(), 0u);
    EXPECT_EQ(fresh.mainView(), fresh.listView());

    recording(fresh.listViewController())->style.textFont = QStringLiteral("Helvetica 12");
    recording(fresh.treeViewController())->style.noteFont = QStringLiteral("Times 9");
    fresh.showTreeView();
    EXPECT_EQ(fresh.selectedView(), 1u);
    EXPECT_EQ(recording(fresh.treeViewController())->style.textFont, QStringLiteral("Helvetica 12"));
    // The tree's own noteFont is lost after switching, so the list's whole text style is copied
    // over rather than merged.
    EXPECT_FALSE(recording(fresh.treeViewController())->style.noteFont.isValid());
    // An out-of-range view index raises and leaves the tree view selected.
    EXPECT_EQ(reasonOf([&] { fresh.setSelectedView(7); }), "Unexpected situation");
    EXPECT_EQ(fresh.selectedView(), 1u);
}

TEST_F(WLWidgetControllerTest, SelectingTheFirstItemKeepsTheScrollPosition)
{
    WLWidgetController *widget = controller->selectedWidgetController();
    RecordingController *main = recording(widget->mainViewController());
    widget->selectFirstItem();
    EXPECT_TRUE(main->firstCellSelected);
    // selectFirstCell scrolled the recording view to the top, yet the rect is back at y 40, so
    // selectFirstItem restores the visible rect it had.
    EXPECT_EQ(main->visible, QRectF(0, 40, 200, 100));
}

TEST_F(WLWidgetControllerTest, UndoReloadsOncePerTabAndSelectsOnlyWhatTheTabShows)
{
    // root(A(A1 A2(A21)) B); tabs: root, A2.
    QNNodeRef a1 = makeItem("A1"), a2 = makeItem("A2"), a21 = makeItem("A21");
    a->addChild(a1);
    a->addChild(a2);
    a2->addChild(a21);
    WLWidgetController *rootTab = controller->widgetControllers().first();
    WLWidgetController *a2Tab = addTab(controller, doc, a2);
    rootTab->setDocument(&doc); // again: observers stay single
    doc.toSelect = {a1, a2, a21, b, doc.ds->rootItem()};

    // The posts are expected to give one reload per tab, two in all, even though setDocument ran
    // twice for the root tab. From doc.toSelect the root tab takes A1, A2 and B but not the root
    // node or A21, and the A2 tab takes only A21.
    RecordingController::reloads = 0;
    platform::NotificationCenter::defaultCenter().post(platform::UndoManagerDidUndoChangeNotification, doc.undoManager());
    EXPECT_EQ(RecordingController::reloads, 2);
    EXPECT_EQ(recording(rootTab->mainViewController())->selected, (QNNodeList{a1, a2, b}));
    EXPECT_EQ(recording(a2Tab->mainViewController())->selected, (QNNodeList{a21}));

    // Editing in place: no reload, no reselection.
    recording(rootTab->mainViewController())->editing = true;
    recording(rootTab->mainViewController())->selected.clear();
    RecordingController::reloads = 0;
    platform::NotificationCenter::defaultCenter().post(platform::UndoManagerDidRedoChangeNotification, doc.undoManager());
    EXPECT_EQ(RecordingController::reloads, 1);
    EXPECT_TRUE(recording(rootTab->mainViewController())->selected.empty());
}

TEST_F(WLWidgetControllerTest, ColumnTitleEditsRegisterUndoOnlyWhenTheTitleChanges)
{
    WLWidgetController *widget = controller->selectedWidgetController();
    // Each post is followed by endOfEventTurn, which closes the undo group so canUndo reflects the
    // post just made.
    auto post = [&](const QVariantMap &info) {
        platform::NotificationCenter::defaultCenter().post(kColumnHeaderTitleDidChangeNotification,
                                                           widget->treeViewController(), info);
        doc.undoManager()->endOfEventTurn();
    };
    // An unchanged title and a missing newTitle register no undo; a changed title registers one
    // that, when undone, sets the old title back on the tree controller's column.
    post({{"column", 1}, {"oldTitle", "Old"}, {"newTitle", "Old"}});
    post({{"column", 1}, {"oldTitle", "Old"}});
    EXPECT_FALSE(doc.undoManager()->canUndo());
    post({{"column", 1}, {"oldTitle", "Old"}, {"newTitle", "New"}});
    ASSERT_TRUE(doc.undoManager()->canUndo());
    doc.undoManager()->undo();
    EXPECT_EQ(recording(widget->treeViewController())->columnTitle, "Old");
    // A notification without a column raises.
    EXPECT_EQ(reasonOf([&] { post({{"oldTitle", "x"}}); }), "No column info from notification");
}

TEST_F(WLWidgetControllerTest, LongTitlesAreCutInTabsAndWindowTitles)
{
    const QString huge(1 << 20, QLatin1Char('x'));
    a->setDataForKey(huge, QStringLiteral("title"));
    // Cleared so the new tab gets real outline controllers, whose title comes from the item,
    // unlike RecordingController's empty one.
    WLWidgetController::setControllerFactory(nullptr);
    WLWidgetController *tabA = addTab(controller, doc, a);
    const QString shown = tabA->widgetTitleForDocumentDisplayName();
    // A title of 2^20 characters comes out MaximumTitleLength + 1 characters long, both in the tab
    // and in the window title.
    EXPECT_EQ(shown.size(), WLWidgetController::MaximumTitleLength + 1);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("xxxx")));
    EXPECT_EQ(controller->windowTitleForDocumentDisplayName(huge).size(), WLWidgetController::MaximumTitleLength + 1);
}

// ---- Menus

TEST_F(WLWindowControllerTest, LabelAndViewMenusAreCopiesOfTheMainMenu)
{
    using platform::ui::makeMenuItem;
    // Builds a main menu whose View submenu holds four items and whose Format menu holds a Label
    // submenu of nine items, each item with a shortcut.
    QMenu main;
    QMenu view, format, labels;
    for (int tag : {401, 402, 403, 404}) {
        QAction *item = makeMenuItem(QStringLiteral("v%1").arg(tag), QStringLiteral("view:"), tag, &view);
        item->setShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(tag % 10)));
        view.addAction(item);
    }
    for (int tag = 601; tag <= 609; ++tag) {
        QAction *item = makeMenuItem(QStringLiteral("l%1").arg(tag), QStringLiteral("label:"), tag, &labels);
        item->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+%1").arg(tag % 10)));
        labels.addAction(item);
    }
    QAction *labelItem = makeMenuItem(QStringLiteral("Label"), {}, 61, &format);
    labelItem->setMenu(&labels);
    format.addAction(labelItem);
    QAction *viewItem = makeMenuItem(QStringLiteral("View"), {}, 4, &main);
    viewItem->setMenu(&view);
    QAction *formatItem = makeMenuItem(QStringLiteral("Format"), {}, 6, &main);
    formatItem->setMenu(&format);
    main.addAction(viewItem);
    main.addAction(formatItem);

    // With no main menu set, asking for the label menu raises.
    WLWindowController::setMainMenu(nullptr);
    EXPECT_EQ(reasonOf([&] { delete controller->labelMenu(); }), "Can't retrieve menu items");
    WLWindowController::setMainMenu(&main);

    std::unique_ptr<QMenu> context(controller->labelMenuForContextMenu());
    QStringList shown;
    // The context copy keeps the first eight label items, each stripped of its shortcut.
    for (QAction *item : context->actions()) {
        shown << item->text();
        EXPECT_TRUE(item->shortcut().isEmpty());
    }
    EXPECT_EQ(shown.size(), 8);
    EXPECT_EQ(shown.last(), "l608");
    // setupLabelMenu leaves the first item's title, renames the following items "Label 1", "Label
    // 2" and so on, and gives them icons.
    controller->setupLabelMenu(context.get());
    EXPECT_EQ(context->actions().at(0)->text(), "l601");
    EXPECT_EQ(context->actions().at(1)->text(), "Label 1");
    EXPECT_EQ(context->actions().at(7)->text(), "Label 7");
    EXPECT_FALSE(context->actions().at(7)->icon().isNull());

    std::unique_ptr<QMenu> viewCopy(controller->viewMenuForContextMenu());
    // The view copy keeps three of the four view items, also without shortcuts.
    EXPECT_EQ(viewCopy->actions().size(), 3);
    EXPECT_TRUE(viewCopy->actions().at(0)->shortcut().isEmpty());

    // Without the item that ends the part kept, nothing is kept.
    labels.removeAction(labels.actions().at(7));
    std::unique_ptr<QMenu> none(controller->labelMenuForContextMenu());
    EXPECT_TRUE(none->actions().isEmpty());
    // The main menu is a local that dies when the test ends, so the class-wide setting is cleared
    // rather than left pointing at it.
    WLWindowController::setMainMenu(nullptr);
}

TEST_F(WLWidgetControllerTest, TypingUndoOfAnEndedEditIsDroppedWhenTheNextGroupOpens)
{
    // Each record registers one undo action and closes the group with endOfEventTurn, so each call
    // makes its own undo group.
    platform::ui::FieldEditor *editor = controller->fieldEditor(true);
    ASSERT_TRUE(editor);
    platform::UndoManager *undo = doc.undoManager();
    int typed = 0, other = 0;
    auto record = [&](const void *target, int *counter) {
        undo->registerUndoWithTarget(target, [counter] { ++*counter; });
        undo->endOfEventTurn();
    };
    // While the editor is first responder its typing undo stays.
    ASSERT_TRUE(controller->platformWindow()->makeFirstResponder(editor));
    record(editor, &typed);
    record(&doc, &other);
    // While the editor is first responder, its typing undo stays on the stack next to the
    // document's.
    EXPECT_EQ(undo->undoCount(), 2u);
    // Editing ended: the next group drops it.
    controller->platformWindow()->makeFirstResponder(nullptr);
    record(&doc, &other);
    // Undoing everything runs only the two document actions, so the typing group was dropped once
    // editing ended and the next group opened.
    while (undo->canUndo())
        undo->undo();
    EXPECT_EQ(typed, 0);
    EXPECT_EQ(other, 2);
}

TEST_F(WLWindowControllerTest, TabChangesArePostedWithTheControllerAsObject)
{
    WLWidgetController *tabA = addTab(controller, doc, a);
    addTab(controller, doc, b);
    // Flushed first so posts left over from adding tabs do not reach the observers below.
    flush();
    QStringList posted;
    QList<QVariant> views;
    auto &center = platform::NotificationCenter::defaultCenter();
    std::vector<platform::ObserverHandle> handles;
    for (const QString &name : {WLWinowControllerDidChangeSelectedTabNotification,
                                WLWinowControllerDidChangeTabsOrderNotification,
                                WLWindowControllerDidChangeSelectedViewNotification})
        handles.emplace_back(center, center.addObserver(name, controller.data(), [&](const platform::Notification &n) {
                                 posted << n.name;
                                 if (n.name == WLWindowControllerDidChangeSelectedViewNotification)
                                     views << n.userInfo.value(QStringLiteral("WLWindowControllerSelectedView"));
                             }));
    controller->selectWidgetAtIndex(1);
    EXPECT_TRUE(posted.contains(WLWinowControllerDidChangeSelectedTabNotification));
    posted.clear();
    views.clear();
    // Moving a tab posts only the order change, with no selection change.
    controller->moveWidgetWithControllerToIndex(tabA, 2);
    EXPECT_EQ(posted, QStringList{WLWinowControllerDidChangeTabsOrderNotification});
    EXPECT_EQ(controller->indexForWidgetController(tabA), 2u);
    posted.clear();
    tabA->showTreeView();
    tabA->showListView();
    // Each view switch posts the new view index in userInfo: 1 for the tree view, then 0 for the
    // list view.
    EXPECT_EQ(views, (QList<QVariant>{QVariant::fromValue(quint64(1)), QVariant::fromValue(quint64(0))}));
}
