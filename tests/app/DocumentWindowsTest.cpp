/*
 * Tests how WLDocument builds its window and tabs: opening items in separate tabs, saving and
 * restoring each tab's settings, closing tabs and windows with undo and the save prompt, and
 * showing the edited state. The fixture sets default preferences and window resources, and
 * installs stub presenters so that save prompts and save panels answer without a user. Between
 * steps it drains a manual run loop and deferred deletions, so delayed work has run before the
 * checks. Documents are built from an outline shape string with no undo history. Items are found
 * by slash-separated title paths.
 */
#include "tests/support/TestSupport.h"
#include "app/WLDocument.h"
#include "app/WLOutlineViewControllers.h"

#include "model/QNExceptionController.h"
#include "model/WLPrefDefaults.h"
#include "model/WLUIString.h"
#include "platform/archive/Coder.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/Exception.h"
#include "platform/core/Log.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowResources.h"
#include "platform/undo/UndoManager.h"
#include "tests/model/OutlineShape.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

#include <limits>

namespace {

using platform::DocumentAlertPresenter;

// Lists each tab's title in the order widgetControllers returns them; the first entry is the root
// tab, which the tests expect to carry the document's display name.
QStringList titlesOf(WLWindowController *controller)
{
    QStringList titles;
    for (WLWidgetController *widget : controller->widgetControllers())
        titles << widget->widgetTitleForDocumentDisplayName();
    return titles;
}

// Linear search over the direct children only; the first child with that title wins, and a parent
// without one gives null.
QNNodeRef childNamed(const QNNodeRef &parent, const QString &title)
{
    for (const QNNodeRef &child : parent->children())
        if (outline::name(child) == title)
            return child;
    return nullptr;
}

// Stub save prompt: it returns the preset choice and counts the calls, so tests can check the
// prompt appeared exactly once; overwrite prompts always answer yes and errors are dropped.
struct Answers : DocumentAlertPresenter {
    CloseChoice choice = CloseChoice::Cancel;
    int asked = 0;
    CloseChoice askToSaveChanges(const QString &) override
    {
        ++asked;
        return choice;
    }
    bool askToOverwriteChangedFile(const QString &) override { return true; }
    void presentError(const platform::Error &) override {}
};

// An empty path answers with a false first field, so the panel reports that nothing was chosen and
// no file is written; otherwise it confirms the path with the requested type.
struct SavePanel : platform::SavePanelPresenter {
    QString path;
    platform::SavePanelAnswer runSavePanel(const platform::SavePanelRequest &request) override
    {
        return {!path.isEmpty(), path, request.type};
    }
};

class WLDocumentWindowsTest : public ::testing::Test {
protected:
    // Defaults are set before any document reads its preferences, and resources are registered so
    // windows can be built; the presenters are global and point at fixture members.
    void SetUp() override
    {
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
        WLWindow::registerResources();
        platform::Document::setAlertPresenter(&answers);
        platform::Document::setSavePanelPresenter(&panel);
    }
    void TearDown() override
    {
        // The global presenters are cleared before the fixture members they point at are
        // destroyed.
        platform::Document::setAlertPresenter(nullptr);
        platform::Document::setSavePanelPresenter(nullptr);
        flush();
    }
    void flush()
    {
        // Runs due delayed messages in rounds until a round runs none, capped at 20 so messages
        // that keep scheduling more cannot loop forever; then deferred deletions run, which tests
        // watching a QPointer rely on.
        for (int i = 0; i < 20 && runLoop.runDue() > 0; ++i) {
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A document holding the outline, as one just read would (settings restored).
    std::unique_ptr<WLDocument> documentWith(const std::string &shape)
    {
        auto doc = std::make_unique<WLDocument>();
        doc->makeEmptyDataSource();
        outline::build(doc->dataSource()->rootItem(), shape);
        // The text format is set with registration off so it leaves no undo action, and
        // removeAllActions clears anything recorded while the outline was built.
        doc->undoManager()->disableUndoRegistration();
        doc->setIsDocumentRichText(false, WLDocument::PlainNativeType);
        doc->undoManager()->enableUndoRegistration();
        doc->undoManager()->removeAllActions();
        return doc;
    }
    QNNodeRef item(WLDocument &doc, const QString &path)
    {
        // Each path segment narrows to the child with that title, e.g. "A/A2/X" goes root, then A,
        // then A2, then X.
        QNNodeRef node = doc.dataSource()->rootItem();
        for (const QString &title : path.split('/'))
            node = childNamed(node, title);
        return node;
    }
    void setting(const QString &key, const QVariant &value)
    {
        platform::UserDefaults::standardUserDefaults().setObjectForKey(value, key);
    }

    // Drained by flush; delayed messages raised during a test wait here until then.
    platform::ManualRunLoop runLoop;
    platform::TemporaryStandardUserDefaults settings;
    // Holds every saved file; QTemporaryDir removes it along with the fixture.
    QTemporaryDir dir;
    Answers answers;
    SavePanel panel;
};

using lovotest::reasonOf;

} // namespace

TEST_F(WLDocumentWindowsTest, ANewDocumentShowsOneItemInTheChosenViewWithAnEmptyUndoMenu)
{
    struct Case {
        const char *name;
        QVariant view;
        QVariant format;
        quint64 shownView;
        bool rich;
    };
    // shownView 0 is the list and 1 the tree: a stored view of 7 or a string falls back to the
    // tree; a format of 1 gives plain text and 0 gives rich text.
    const Case cases[] = {
        {"initial settings", {}, {}, 1, true},
        {"list view, plain", 0, 1, 0, false},
        {"a stored view that is neither falls back to the tree", 7, 0, 1, true},
        {"not a number either", QStringLiteral("list"), 0, 1, true},
    };
    // The real outline view controllers: they select and edit.
    WLInstallOutlineViewControllers();
    // Each case builds, closes and flushes its own document, so no window from one case is still
    // there in the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setting(QString(WLPrefKey::NewDocumentViewDisplayed), c.view);
        setting(QString(WLPrefKey::NewDocumentTextFormat), c.format);
        WLDocument doc;
        doc.setFileType(WLDocument::PlainNativeType);
        doc.makeWindowControllers();
        WLWindowController *main = doc.windowController();
        ASSERT_TRUE(main);
        EXPECT_EQ(main->numberOfWidgets(), 1);
        // A new document starts with a single empty item under the root.
        EXPECT_EQ(doc.dataSource()->rootItem()->countChildren(), 1u);
        EXPECT_EQ(main->selectedView(), c.shownView);
        EXPECT_EQ(doc.isDocumentRichText(), c.rich);
        EXPECT_FALSE(doc.undoManager()->canUndo());
        EXPECT_TRUE(doc.undoManager()->isUndoRegistrationEnabled());
        EXPECT_FALSE(doc.isInMakeWindowControllers());
        EXPECT_TRUE(main->widgetControllers().first()->isShouldCloseDocument());
        EXPECT_EQ(doc.rootItems(), QNNodeList{doc.dataSource()->rootItem()});
        // What is typed first goes into that item's title.
        EXPECT_EQ(main->selectedItem(), doc.dataSource()->rootItem()->children().front());
        // Editing begins only once delayed messages run, and starting it must still leave the undo
        // stack empty.
        flush();
        EXPECT_TRUE(main->isInEditing());
        EXPECT_FALSE(doc.undoManager()->canUndo());
        doc.close();
        flush();
    }
    // The installed factories are global; resetting them keeps the real controllers out of later
    // tests.
    WLWidgetController::setControllerFactory(nullptr);
    platform::ui::Window::setFieldEditorFactory(nullptr);
}

TEST_F(WLDocumentWindowsTest, AFileWithThreeTabsReopensThemInOrderWithTheirState)
{
    // The main window gets three tabs: the root tab, A and B. showItemSeparately returns the same
    // main window controller for both.
    auto doc = documentWith("A(A1 A2) B(B1)");
    doc->makeWindowControllers();
    const QNNodeRef a = item(*doc, "A"), b = item(*doc, "B");
    WLWindowController *main = doc->showItemSeparately(a);
    ASSERT_EQ(main, doc->windowController());
    ASSERT_EQ(doc->showItemSeparately(b), main);
    EXPECT_EQ(titlesOf(main), QStringList({doc->displayName(), "A", "B"}));

    WLWidgetController *tabA = doc->widgetControllerForItem(a);
    main->showWidgetWithController(tabA);
    // These settings go to tab A, which showWidgetWithController has just made current.
    main->setupTreeViewColumnWidthes({120.0, 80.0, 60.0});
    main->setupTreeViewColumnTitles({"One", "Two"});
    main->setSelectedView(0);
    tabA->listViewController()->scrollRectToVisible({0, 300, 200, 100});
    tabA->treeViewController()->scrollRectToVisible({10, 20, 30, 40});
    WLWidgetController *tabB = doc->widgetControllerForItem(b);
    main->showWidgetWithController(tabB);
    main->setSelectedView(1);
    // The root tab is selected before saving, so what A and B restore must come from their own
    // stored state, not from the visible tab.
    main->selectWidgetAtIndex(0);

    const QUrl url = QUrl::fromLocalFile(dir.filePath("three.plovo"));
    platform::Error error;
    ASSERT_TRUE(doc->saveToURL(url, WLDocument::PlainNativeType, platform::SaveOperation::SaveAs, &error)) << error.code;

    // A fresh document reads the file; its window must rebuild the same tab order and each tab's
    // widths, titles, view and scroll rectangle.
    WLDocument back;
    ASSERT_TRUE(back.initWithContentsOfURL(url, WLDocument::PlainNativeType, &error)) << error.code;
    back.makeWindowControllers();
    WLWindowController *reopened = back.windowController();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(back.windowControllers().size(), 1u);
    EXPECT_EQ(titlesOf(reopened), QStringList({back.displayName(), "A", "B"}));
    const QNNodeRef backA = item(back, "A");
    WLWidgetController *againA = back.widgetControllerForItem(backA);
    ASSERT_TRUE(againA);
    EXPECT_EQ(againA->treeViewColumnWidthesToStore(), (QVariantList{120.0, 80.0, 60.0}));
    EXPECT_EQ(againA->treeViewColumnTitlesToStore(), (QVariantList{"One", "Two"}));
    EXPECT_EQ(againA->selectedView(), 0u);
    EXPECT_EQ(againA->listViewVisibleRect(), QRectF(0, 300, 200, 100));
    EXPECT_EQ(back.widgetControllerForItem(item(back, "B"))->selectedView(), 1u);
    // The document keys are gone from the root once the windows are built.
    EXPECT_FALSE(back.dataSource()->rootItem()->data().contains(QStringLiteral("rootItems")));
    // Reading and building windows, including removing the stored keys, leaves no undo action.
    EXPECT_FALSE(back.undoManager()->canUndo());
}

TEST_F(WLDocumentWindowsTest, TheListedTabsAreCheckedAndTheRootTabAlwaysComesFirst)
{
    auto doc = documentWith("A B C");
    auto other = documentWith("X");
    const QNNodeRef a = item(*doc, "A"), b = item(*doc, "B");
    // The list holds B, A, B again, an item of another document, an empty value and a plain
    // string; only the first B and A should survive, in that order.
    const QVariantList listed{platform::codingVariant(b),
                              platform::codingVariant(a),
                              platform::codingVariant(b),
                              platform::codingVariant(item(*other, "X")),
                              QVariant(),
                              QStringLiteral("not an item")};
    doc->dataSource()->setObjectValueForKey(listed, QStringLiteral("rootItems"));
    // Captures the warnings about the rejected entries, which must not be empty.
    platform::LogCapture log;
    doc->makeWindowControllers();
    // The root tab comes first even though it is not listed.
    EXPECT_EQ(titlesOf(doc->windowController()), QStringList({doc->displayName(), "B", "A"}));
    EXPECT_EQ(doc->rootItems(), (QNNodeList{doc->dataSource()->rootItem(), b, a}));
    EXPECT_FALSE(log.messages().isEmpty());
}

TEST_F(WLDocumentWindowsTest, AtMostAThousandTabsOpenAndAllOfThemClose)
{
    auto doc = documentWith("");
    QVariantList listed;
    // Lists 1200 items, more than MaximumTabs, so the count of opened tabs is capped at
    // MaximumTabs.
    for (int i = 0; i < 1200; ++i) {
        QNNodeRef child = outline::item(QString::number(i));
        doc->dataSource()->rootItem()->addChild(child);
        listed << platform::codingVariant(child);
    }
    doc->dataSource()->setObjectValueForKey(listed, QStringLiteral("rootItems"));
    doc->makeWindowControllers();
    QPointer<WLWindowController> main = doc->windowController();
    EXPECT_EQ(main->numberOfWidgets(), WLDocument::MaximumTabs);
    EXPECT_EQ(doc->rootItems().size(), std::size_t(WLDocument::MaximumTabs));
    // close empties the tab and open-item lists at once; the window controller itself goes only
    // once deferred deletions run, so the QPointer is checked after flush.
    doc->close();
    EXPECT_TRUE(doc->widgetControllers().isEmpty());
    EXPECT_TRUE(doc->dataSource()->rootItems().empty());
    flush();
    EXPECT_FALSE(main);
}

TEST_F(WLDocumentWindowsTest, UnusableTabKeysAreSkippedWithoutRaising)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QVariantList manyWidths;
    for (int i = 0; i < 10000; ++i)
        manyWidths << 20.0;
    struct Case {
        const char *name;
        QString key;
        QVariant value;
        std::function<void(WLWidgetController *)> check;
    };
    // Each case stores one bad value under a tab key of A1; opening A1 must neither raise nor drop
    // the tab, and must log something.
    const Case cases[] = {
        {"selected view neither list nor tree: the parent tab's view", "selectedView", 5,
         [](WLWidgetController *tab) { EXPECT_EQ(tab->selectedView(), 0u); }},
        {"a width that is no number leaves its column as it was, the others keep their places", "columWidthes",
         QVariantList{nan, 70.0, 100.0, "wide", 50.0},
         [](WLWidgetController *tab) {
             // NaN and "wide" at positions 0 and 3 are skipped in place: the list stays five long
             // and positions 1 and 2 still hold 70 and 100.
             const QVariantList widths = tab->treeViewColumnWidthesToStore();
             ASSERT_EQ(widths.size(), 5);
             EXPECT_EQ(widths.mid(1, 2), (QVariantList{70.0, 100.0}));
         }},
        {"too many widths are cut", "columWidthes", manyWidths,
         [](WLWidgetController *tab) {
             EXPECT_EQ(tab->treeViewColumnWidthesToStore().size(), WLDocument::MaximumColumns);
         }},
        {"titles that are no strings are dropped", "columnTitles", QVariantList{1, "Kept", QVariantMap{}},
         [](WLWidgetController *tab) { EXPECT_EQ(tab->treeViewColumnTitlesToStore(), QVariantList{"Kept"}); }},
        {"a rectangle that is no string is ignored", "listViewVisibleRect", 5,
         [](WLWidgetController *tab) {
             tab->showListView();
             tab->restoreVisibleRect();
             EXPECT_EQ(tab->listViewVisibleRect(), QRectF());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = documentWith("A(A1)");
        doc->makeWindowControllers();
        // The parent tab is put in the list view, so the first case's fallback shows as 0 rather
        // than the tree default.
        doc->windowController()->setSelectedView(0);
        const QNNodeRef a1 = item(*doc, "A/A1");
        doc->dataSource()->setObjectValueForKeyByItem(c.value, c.key, a1);
        platform::LogCapture log;
        WLWindowController *main = nullptr;
        // reasonOf yields "<no raise>" when the call raised nothing; otherwise it yields the
        // raised reason.
        EXPECT_EQ(reasonOf([&] { main = doc->showItemSeparately(a1); }), "<no raise>");
        ASSERT_TRUE(main);
        c.check(doc->widgetControllerForItem(a1));
        EXPECT_FALSE(log.messages().isEmpty());
    }
}

TEST_F(WLDocumentWindowsTest, StoredWidthsReopenWhereTheExtrasMakeThemNegative)
{
    // Check boxes and numbers widen the level columns; the widths kept leave the extras
    // out, so a narrow filler is kept below zero.
    WLInstallOutlineViewControllers();
    // Five levels deep with check boxes and numbers on, so the tree view has several level columns
    // plus a trailing filler.
    auto doc = documentWith("A(A1(A2(A3(A4))))");
    doc->makeWindowControllers();
    doc->toggleShowCheckBox();
    doc->toggleShowNumberLabel();
    const QNNodeRef a = item(*doc, "A");
    WLWindowController *main = doc->showItemSeparately(a);
    main->showWidgetWithController(doc->widgetControllerForItem(a));
    // The last width of 0 is the filler, which is stored as a negative number once the extras are
    // left out.
    main->setupTreeViewColumnWidthes({160.0, 150.0, 140.0, 130.0, 120.0, 0.0});
    const QVariantList saved = doc->widgetControllerForItem(a)->treeViewColumnWidthesToStore();
    ASSERT_GE(saved.size(), 6);
    ASSERT_LT(saved.last().toDouble(), 0) << "the filler is kept below zero";

    const QUrl url = QUrl::fromLocalFile(dir.filePath("numbered.plovo"));
    platform::Error error;
    ASSERT_TRUE(doc->saveToURL(url, WLDocument::PlainNativeType, platform::SaveOperation::SaveAs, &error)) << error.code;
    WLDocument back;
    ASSERT_TRUE(back.initWithContentsOfURL(url, WLDocument::PlainNativeType, &error)) << error.code;
    platform::LogCapture log;
    back.makeWindowControllers();
    WLWidgetController *reopened = back.widgetControllerForItem(item(back, "A"));
    ASSERT_TRUE(reopened);
    const QVariantList widths = reopened->treeViewColumnWidthesToStore();
    // Every width except the last is compared as a joined string, so a mismatch prints readably;
    // the log must stay empty, so a negative stored width is not reported as unusable.
    EXPECT_EQ(QVariant(widths.mid(0, saved.size() - 1)).toStringList().join(QLatin1Char(' ')).toStdString(),
              QVariant(saved.mid(0, saved.size() - 1)).toStringList().join(QLatin1Char(' ')).toStdString())
        << "every level column as it was saved";
    EXPECT_EQ(log.messages().join(QLatin1Char('|')).toStdString(), "");
    back.close();
    doc->close();
    flush();
    WLWidgetController::setControllerFactory(nullptr);
    platform::ui::Window::setFieldEditorFactory(nullptr);
}

TEST_F(WLDocumentWindowsTest, ClosingATabStoresItsStateAndUndoReopensIt)
{
    auto doc = documentWith("A(A1) B");
    doc->makeWindowControllers();
    const QNNodeRef a = item(*doc, "A");
    WLWindowController *main = doc->showItemSeparately(a);
    // endOfEventTurn closes the open undo group so its action name can be read.
    doc->undoManager()->endOfEventTurn();
    EXPECT_EQ(doc->undoManager()->undoActionName(), WLUIString::openItemInSeparateTab());
    main->setSelectedView(0);
    main->setupTreeViewColumnWidthes({90.0, 70.0});

    WLWidgetController *tabA = doc->widgetControllerForItem(a);
    // Closing the tab writes its state into item A's data (selectedView 0 here), and the close is
    // a discardable undo action.
    main->closeTabWithTabViewItemIfCan(main->tabViewItemWithWidgetController(tabA));
    doc->undoManager()->endOfEventTurn();
    EXPECT_EQ(titlesOf(main), QStringList({doc->displayName()}));
    EXPECT_EQ(a->data().value(QStringLiteral("selectedView")).toULongLong(), 0u);
    EXPECT_EQ(doc->undoManager()->undoActionName(), WLUIString::closeItemInSeparateTab());
    EXPECT_TRUE(doc->undoManager()->undoActionIsDiscardable());

    // Undo reopens the tab from the stored state, with the same view and widths; redo closes it
    // again, leaving only the root tab open.
    doc->undoManager()->undo();
    EXPECT_EQ(titlesOf(main), QStringList({doc->displayName(), "A"}));
    WLWidgetController *again = doc->widgetControllerForItem(a);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->selectedView(), 0u);
    EXPECT_EQ(again->treeViewColumnWidthesToStore(), (QVariantList{90.0, 70.0}));
    doc->undoManager()->redo();
    EXPECT_EQ(titlesOf(main), QStringList({doc->displayName()}));
    EXPECT_EQ(doc->rootItems(), QNNodeList{doc->dataSource()->rootItem()});
}

TEST_F(WLDocumentWindowsTest, ATabWithoutViewsIsStillRemoved)
{
    auto doc = documentWith("A");
    doc->makeWindowControllers();
    // Without the "documentViews" builder the new tab gets no views; the builder is registered
    // again right away so later steps can build windows.
    platform::ui::WindowResources::removeBuilder(QStringLiteral("documentViews"));
    WLWindowController *main = doc->showItemSeparately(item(*doc, "A"));
    WLWindow::registerResources();
    WLWidgetController *viewless = main->widgetControllers().last();
    EXPECT_FALSE(viewless->hasViews());
    // Removing a tab that has no views must still succeed without raising and leave only the root
    // tab.
    EXPECT_EQ(reasonOf([&] { doc->removeWidgetController(viewless); }), "<no raise>");
    EXPECT_EQ(main->numberOfWidgets(), 1);
    EXPECT_EQ(doc->rootItems(), QNNodeList{doc->dataSource()->rootItem()});
}

TEST_F(WLDocumentWindowsTest, OpeningAnItemTwiceOrAStrangerMakesNoTab)
{
    auto doc = documentWith("A");
    auto other = documentWith("X");
    doc->makeWindowControllers();
    // Opening A again, an item of another document, or null gives null, so only the root tab and A
    // exist.
    EXPECT_TRUE(doc->showItemSeparately(item(*doc, "A")));
    EXPECT_EQ(doc->showItemSeparately(item(*doc, "A")), nullptr);
    EXPECT_EQ(doc->showItemSeparately(item(*other, "X")), nullptr);
    EXPECT_EQ(doc->showItemSeparately(nullptr), nullptr);
    EXPECT_EQ(doc->windowController()->numberOfWidgets(), 2);
}

TEST_F(WLDocumentWindowsTest, AFailureWhileBuildingLeavesUndoAndTheFlagAsTheyWere)
{
    // The hook raises while the windows are being built; the reason passes through to the caller.
    struct Failing : WLDocumentControllerHooks {
        void assignTagForWindowController(WLWindowController *) override
        {
            QNExceptionController::raiseWithString(QStringLiteral("tag failed"));
        }
    } hooks;
    WLDocument::setDocumentControllerHooks(&hooks);
    auto doc = documentWith("A");
    EXPECT_EQ(reasonOf([&] { doc->makeWindowControllers(); }), "tag failed");
    // Hooks are global, so they are cleared before the checks; undo registration must be back on
    // and the building flag cleared.
    WLDocument::setDocumentControllerHooks(nullptr);
    EXPECT_TRUE(doc->undoManager()->isUndoRegistrationEnabled());
    EXPECT_FALSE(doc->isInMakeWindowControllers());
}

TEST_F(WLDocumentWindowsTest, IndexPathsRoundTripEvenVeryDeep)
{
    auto doc = documentWith("A(A1 A2(X)) B");
    const QNNodeRef x = item(*doc, "A/A2/X");
    // Paths start with 0 for the root: X is at A (index 0), then A2 (index 1), then X (index 0),
    // giving {0, 0, 1, 0}.
    EXPECT_EQ(doc->indexPathForItem(x), (QList<quint64>{0, 0, 1, 0}));
    EXPECT_EQ(doc->itemForIndexPath({0, 0, 1, 0}), x);
    EXPECT_EQ(doc->indexPathForItem(doc->dataSource()->rootItem()), QList<quint64>{0});
    // A has no child at index 5, so the path finds nothing; an item outside the document has no
    // path at all.
    EXPECT_EQ(doc->itemForIndexPath({0, 0, 5}), nullptr);
    EXPECT_FALSE(doc->indexPathForItem(outline::item("stray")));

    QNNodeRef deep = item(*doc, "B");
    // A chain 10000 levels below B, which is at {0, 1}, gives a path of 2 + 10000 = 10002 entries.
    for (int level = 0; level < 10000; ++level) {
        QNNodeRef child = outline::item(QStringLiteral("d"));
        deep->addChild(child);
        deep = child;
    }
    const std::optional<QList<quint64>> path = doc->indexPathForItem(deep);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->size(), 10002);
    EXPECT_EQ(doc->itemForIndexPath(*path), deep);
    doc->makeWindowControllers();
    EXPECT_TRUE(doc->showItemSeparately(deep));
    // When the item has its own tab, the nearest tab found from it is that tab.
    EXPECT_EQ(doc->mostNearWidgetControllerFromItem(deep), doc->widgetControllerForItem(deep));
}

TEST_F(WLDocumentWindowsTest, ClosingTheWindowOfAnEditedDocumentAsksOnce)
{
    struct Case {
        const char *name;
        DocumentAlertPresenter::CloseChoice choice;
        bool savePath;
        bool closed;
    };
    // savePath decides whether the panel confirms a file; closed is the outcome expected from the
    // single report.
    const Case cases[] = {
        {"Don't Save", DocumentAlertPresenter::CloseChoice::DontSave, false, true},
        {"Cancel", DocumentAlertPresenter::CloseChoice::Cancel, false, false},
        {"Save", DocumentAlertPresenter::CloseChoice::Save, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = documentWith("A B");
        doc->makeWindowControllers();
        // A second tab and a change count of Done, so closing the window has to ask about saving.
        doc->showItemSeparately(item(*doc, "B"));
        doc->updateChangeCount(platform::DocumentChange::Done);
        answers.choice = c.choice;
        answers.asked = 0;
        panel.path = c.savePath ? dir.filePath(QStringLiteral("saved.plovo")) : QString();
        QPointer<WLWindowController> main = doc->windowController();
        std::vector<bool> reports;
        // The callback must be called exactly once, with whether the document closed.
        doc->shouldCloseWindowController(main, [&](bool closed) { reports.push_back(closed); });
        flush();
        EXPECT_EQ(answers.asked, 1);
        EXPECT_EQ(reports, std::vector<bool>{c.closed});
        EXPECT_EQ(doc->isClosed(), c.closed);
        if (c.closed) {
            EXPECT_FALSE(main);
        } else {
            ASSERT_TRUE(main);
            EXPECT_EQ(main->numberOfWidgets(), 2);
            // After Cancel, both tabs are still there and the first tab is selected.
            EXPECT_EQ(main->selectedWidgetIndex(), 0u);
        }
        if (c.savePath)
            EXPECT_TRUE(QFile::exists(panel.path));
    }
}

namespace {

// Counts the reloads each outline view controller is asked for.
struct CountingController : WLOutlineViewControlling {
    // Every live controller: added when built and removed when destroyed, so the test can reset
    // and inspect all of them, shown or not.
    static inline std::vector<CountingController *> made;
    QNNodeRef root;
    int reloads = 0;
    CountingController() { made.push_back(this); }
    ~CountingController() override { std::erase(made, this); }
    void setDataSource(QNDataSource *) override {}
    // Keeps the root so a failing count can name its tab.
    void setRootItem(const QNNodeRef &item) override { root = item; }
    QNNodeRef rootItem() const override { return root; }
    QString titleStringValueByRootItem() const override { return outline::name(root); }
    void reloadData() override { ++reloads; }
};

} // namespace

TEST_F(WLDocumentWindowsTest, BuildingTheWindowsReloadsEachShownViewOnceAndSwitchingTabsReloadsNothing)
{
    // Every outline view built from here on is a counting controller.
    WLWidgetController::setControllerFactory([](QWidget *, bool) { return std::make_unique<CountingController>(); });
    auto doc = documentWith("A(A1) B C");
    // Lists A and C, so the window opens with three tabs: root, A and C.
    doc->dataSource()->setObjectValueForKey(QVariantList{platform::codingVariant(item(*doc, "A")),
                                                         platform::codingVariant(item(*doc, "C"))},
                                            QStringLiteral("rootItems"));
    doc->makeWindowControllers();
    WLWindowController *main = doc->windowController();
    ASSERT_EQ(main->numberOfWidgets(), 3);
    int total = 0;
    // After the build, each tab's main view has been reloaded exactly once.
    for (WLWidgetController *widget : main->widgetControllers()) {
        auto *shown = static_cast<CountingController *>(widget->mainViewController());
        EXPECT_EQ(shown->reloads, 1) << outline::name(shown->root).toStdString();
        total += shown->reloads;
    }
    for (CountingController *controller : CountingController::made)
        controller->reloads = 0;
    // After the counts are zeroed, switching to the first and then the third tab must not reload
    // any controller.
    main->selectWidgetAtIndex(0);
    main->selectWidgetAtIndex(2);
    for (CountingController *controller : CountingController::made)
        EXPECT_EQ(controller->reloads, 0);
    doc.reset();
    WLWidgetController::setControllerFactory(nullptr);
}

TEST_F(WLDocumentWindowsTest, EveryTabHearsWhenTheEditedStateFlips)
{
    // Records every edited flag passed to the delegate, in order.
    struct Recorder : WLWidgetControllerDelegate {
        std::vector<bool> heard;
        void widgetControllerDidChangeDocumentEdited(WLWidgetController *, bool edited) override
        {
            heard.push_back(edited);
        }
    };
    auto doc = documentWith("A");
    doc->makeWindowControllers();
    doc->showItemSeparately(item(*doc, "A"));
    Recorder root, a;
    doc->widgetControllers().at(0)->setDelegate(&root);
    doc->widgetControllers().at(1)->setDelegate(&a);
    // The second Done does not flip the state, so each tab hears only true and then false.
    doc->updateChangeCount(platform::DocumentChange::Done);
    doc->updateChangeCount(platform::DocumentChange::Done);
    doc->updateChangeCount(platform::DocumentChange::Saved);
    EXPECT_EQ(root.heard, (std::vector<bool>{true, false}));
    EXPECT_EQ(a.heard, (std::vector<bool>{true, false}));
    // The recorders were declared after the document and are destroyed before it, so the tabs must
    // drop their pointers to them first.
    for (WLWidgetController *widget : doc->widgetControllers())
        widget->setDelegate(nullptr);
}

TEST_F(WLDocumentWindowsTest, ATabTheWindowDroppedOnItsOwnNoLongerCountsAsOpen)
{
    auto doc = documentWith("A B");
    doc->makeWindowControllers();
    WLWindowController *main = doc->showItemSeparately(item(*doc, "A"));
    // The tab is closed through the window rather than the document; after flush, the document
    // must no longer count A as open and must be able to open it again.
    main->closeWidgetWithController(doc->widgetControllerForItem(item(*doc, "A")));
    flush();
    EXPECT_EQ(reasonOf([&] { doc->rootItems(); }), "<no raise>");
    EXPECT_EQ(doc->rootItems(), QNNodeList{doc->dataSource()->rootItem()});
    EXPECT_FALSE(doc->isItemOpenSeparately(item(*doc, "A")));
    EXPECT_TRUE(doc->showItemSeparately(item(*doc, "A")));
}

TEST_F(WLDocumentWindowsTest, TheFileMenusDocumentCommandsReachTheDocumentThroughItsWindow)
{
    auto doc = documentWith("A B");
    doc->makeWindowControllers();
    WLWindowController *main = doc->windowController();
    ASSERT_TRUE(main && main->platformWindow());
    // The window passes File menu actions to the document's responder.
    platform::ui::Responder *responder = main->platformWindow()->document();
    ASSERT_TRUE(responder);
    for (const char *action : {"saveDocument:", "saveDocumentAs:", "saveDocumentTo:", "printDocument:"})
        EXPECT_TRUE(responder->respondsToAction(QString::fromLatin1(action))) << action;

    const QUrl url = QUrl::fromLocalFile(dir.filePath("menu.plovo"));
    platform::Error error;
    ASSERT_TRUE(doc->saveToURL(url, WLDocument::PlainNativeType, platform::SaveOperation::SaveAs, &error)) << error.code;
    // The file is removed after the first save, so its reappearance shows that saveDocument: wrote
    // to the same URL.
    ASSERT_TRUE(QFile::remove(url.toLocalFile()));
    EXPECT_TRUE(responder->performAction(QStringLiteral("saveDocument:"), nullptr));
    EXPECT_TRUE(QFile::exists(url.toLocalFile()));
}

// What a tab writes, it reads back: a saved document reopens with every tab
// setting and nothing skipped, whatever the window showed when it was saved.
TEST_F(WLDocumentWindowsTest, EverySavedTabSettingIsReadBack)
{
    // Each case sets up a window state, saves, records each tab's view, then reopens and expects
    // the same views with nothing logged.
    struct Case {
        const char *name;
        std::function<void(WLDocument &)> setup;
    };
    const Case cases[] = {
        {"a new window", [](WLDocument &) {}},
        {"a shown window", [](WLDocument &doc) { doc.windowController()->showWindow(); }},
        {"the list view", [](WLDocument &doc) { doc.windowController()->setSelectedView(0); }},
        {"check boxes and numbering",
         [](WLDocument &doc) {
             doc.windowController()->showWindow();
             doc.toggleShowCheckBox();
             doc.toggleShowNumberLabel();
         }},
        {"a second tab in the list view",
         [this](WLDocument &doc) {
             doc.windowController()->showWindow();
             WLWindowController *main = doc.showItemSeparately(item(doc, "A"));
             main->setSelectedView(0);
         }},
    };
    // The real outline view controllers: they store the columns.
    WLInstallOutlineViewControllers();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = documentWith("A(A1 A2) B");
        doc->makeWindowControllers();
        c.setup(*doc);
        // Each case saves to the same file name, overwriting the previous case's file.
        const QUrl url = QUrl::fromLocalFile(dir.filePath("saved.plovo"));
        platform::Error error;
        ASSERT_TRUE(doc->saveToURL(url, WLDocument::PlainNativeType, platform::SaveOperation::SaveAs, &error));
        QList<quint64> views;
        for (WLWidgetController *tab : doc->windowController()->widgetControllers())
            views << tab->selectedView();

        platform::LogCapture log;
        WLDocument back;
        ASSERT_TRUE(back.initWithContentsOfURL(url, WLDocument::PlainNativeType, &error));
        back.makeWindowControllers();
        EXPECT_EQ(log.messages(), QStringList());
        QList<quint64> reopened;
        for (WLWidgetController *tab : back.windowController()->widgetControllers())
            reopened << tab->selectedView();
        EXPECT_EQ(reopened, views);
        back.close();
        doc->close();
        flush();
    }
    WLWidgetController::setControllerFactory(nullptr);
    platform::ui::Window::setFieldEditorFactory(nullptr);
}

// File > Close and Close Tab act on the key window, as its close button and
// the selected tab's close box do: the tab goes, then the window, asking to
// save; the other window stays.
TEST_F(WLDocumentWindowsTest, CloseAndCloseTabActOnTheKeyWindowAsItsButtonsDo)
{
    // Two documents, each with its own window; the second gets tab D and is shown last, so it
    // becomes the key window.
    auto first = documentWith("A B");
    auto second = documentWith("C D");
    first->makeWindowControllers();
    second->makeWindowControllers();
    QPointer<WLWindowController> one = first->windowController();
    QPointer<WLWindowController> two = second->windowController();
    ASSERT_TRUE(one && two);
    one->showWindow();
    second->showItemSeparately(item(*second, "D"));
    two->showWindow();
    flush();
    ASSERT_EQ(two->numberOfWidgets(), 2);
    ASSERT_EQ(platform::ui::Window::keyWindow(), two->platformWindow());

    QObject owner;
    // The menu items carry only an action name; validation and triggering follow the key window.
    QAction *close = platform::ui::makeMenuItem("Close", "performClose:", 0, &owner);
    QAction *closeTab = platform::ui::makeMenuItem("Close Tab", "performCloseSelectedWidget:", 0, &owner);
    EXPECT_TRUE(platform::ui::validateMenuItem(close));
    EXPECT_TRUE(platform::ui::validateMenuItem(closeTab)) << "the item's tab has a close box";
    // Close Tab removes the selected D tab; afterwards the item is disabled because only the root
    // tab remains.
    closeTab->trigger();
    flush();
    ASSERT_TRUE(two);
    EXPECT_EQ(two->numberOfWidgets(), 1);
    EXPECT_FALSE(platform::ui::validateMenuItem(closeTab)) << "the document's own tab has no close box";

    // The edit makes Close ask once; Don't Save closes only the second document.
    second->updateChangeCount(platform::DocumentChange::Done);
    answers.choice = DocumentAlertPresenter::CloseChoice::DontSave;
    answers.asked = 0;
    close->trigger();
    flush();
    EXPECT_EQ(answers.asked, 1);
    EXPECT_FALSE(two);
    EXPECT_TRUE(second->isClosed());
    ASSERT_TRUE(one);
    EXPECT_FALSE(first->isClosed());
    first->close();
    flush();
}

// The window shows whether its document has unsaved changes: the flag and
// the title's placeholder follow an edit, a save, and undo back to the saved state.
TEST_F(WLDocumentWindowsTest, TheWindowShowsWhetherItsDocumentIsEdited)
{
    auto doc = documentWith("A B");
    doc->makeWindowControllers();
    QPointer<WLWindowController> main = doc->windowController();
    ASSERT_TRUE(main);
    QWidget *window = main->window();
    const QUrl url = QUrl::fromLocalFile(dir.filePath("edited.plovo"));
    platform::Error error;
    // The first save gives the document a file name, which the window title then uses as "edited"
    // plus Qt's "[*]" modified placeholder.
    ASSERT_TRUE(doc->saveToURL(url, WLDocument::PlainNativeType, platform::SaveOperation::SaveAs, &error)) << error.code;
    platform::UndoManager *undo = doc->undoManager();
    auto edit = [&] {
        // endOfEventTurn closes the group, so a single undo reverts exactly this edit.
        doc->dataSource()->addItemWithSelected(item(*doc, "B"));
        undo->endOfEventTurn();
    };
    auto save = [&] {
        ASSERT_TRUE(doc->saveToURL(url, WLDocument::PlainNativeType, platform::SaveOperation::Save, &error));
    };
    struct Step {
        const char *what;
        std::function<void()> run;
        bool edited;
    };
    // The second edit and its undo return to the saved state, which must read as unedited; redo
    // makes it edited again.
    const Step steps[] = {
        {"opened", [] {}, false},
        {"an edit", edit, true},
        {"a save", save, false},
        {"another edit", edit, true},
        {"undo to the saved state", [&] { undo->undo(); }, false},
        {"redo", [&] { undo->redo(); }, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        flush();
        EXPECT_EQ(doc->isDocumentEdited(), step.edited);
        EXPECT_EQ(window->isWindowModified(), step.edited);
        EXPECT_EQ(main->isDocumentEdited(), step.edited);
        EXPECT_EQ(window->windowTitle().toStdString(), "edited[*]");
        // A printed header names the document, never its edited state.
        EXPECT_EQ(main->titleForPrint().toStdString(), "edited");
    }
    doc->close();
    flush();
}
