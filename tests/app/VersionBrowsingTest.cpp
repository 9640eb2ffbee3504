// A document in the version browser: its tabs around the browser, the older version shown
// in viewing mode and the commands it refuses, Restore, Done, and closing while browsing.
#include "tests/app/OpenDocumentsFixture.h"
#include "tests/support/TestSupport.h"

#include "app/VYRApplication.h"
#include "app/WLAppController.h"
#include "app/WLDocument.h"
#include "app/WLDocumentController.h"
#include "app/WLOutlineViewControllers.h"
#include "app/WLPropertyController.h"
#include "app/QNFindPanelController.h"
#include "editing/QNTreeViewController.h"
#include "model/WLPrefDefaults.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RegularFile.h"
#include "platform/document/SavedVersions.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/Beep.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/QtEventAdapter.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/VersionBrowser.h"
#include "platform/ui/Window.h"
#include "tests/model/OutlineShape.h"
#include "windows/VYRTabBarView.h"
#include "windows/VYRTabViewBase.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"
#include "outlineview/QNColumnHeaderEditor.h"
#include "outlineview/QNTableHeaderView.h"
#include "outlineview/QNTreeView.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using platform::ui::VersionBrowser;

class VersionBrowsingTest : public lovotest::OpenDocumentsFixture {
protected:
    void SetUp() override
    {
        OpenDocumentsFixture::SetUp();
        auto &center = platform::NotificationCenter::defaultCenter();
        for (const QString &name : {platform::ui::WindowWillEnterVersionBrowserNotification,
                                    platform::ui::WindowDidEnterVersionBrowserNotification,
                                    platform::ui::WindowWillExitVersionBrowserNotification,
                                    platform::ui::WindowDidExitVersionBrowserNotification})
            observers.emplace_back(center, center.addObserver(name, nullptr, [this](const platform::Notification &n) {
                                       events << n.name;
                                   }));
    }
    // The file "plans.plovo" ("A B", a tab for B) and two older saves of it, newest first.
    WLDocument &openWithVersions()
    {
        writeNative("older.v", "A B(B1)");
        writeNative("oldest.v", "Z");
        writeNative("plans.plovo", "A B");
        versions = {{path("older.v"), QDateTime::currentDateTime().addDays(-1)},
                    {path("oldest.v"), QDateTime::currentDateTime().addDays(-2)}};
        WLDocument &doc = open("plans.plovo");
        doc.showItemSeparately(outline::find(doc.dataSource()->rootItem(), "B"));
        return doc;
    }
    VersionBrowser *browse(WLDocument &doc)
    {
        doc.showRootWidget();
        return VersionBrowser::browse(&doc, doc.windowController(), versions);
    }
    static WLDocument *viewedOf(VersionBrowser *browser)
    {
        return browser ? dynamic_cast<WLDocument *>(browser->viewedDocument()) : nullptr;
    }
    // Browses the document's versions and answers the version shown, its window key and main
    // as when the user works in it, with one item selected; null when none shows.
    WLDocument *browseAndWorkIn(WLDocument &doc, const char *selected, WLWindowController **window)
    {
        WLDocument *viewed = viewedOf(browse(doc));
        *window = viewed ? viewed->windowController() : nullptr;
        if (!*window)
            return nullptr;
        (*window)->platformWindow()->makeKeyAndOrderFront();
        (*window)->platformWindow()->makeMainWindow();
        (*window)->selectItems({outline::find(viewed->dataSource()->rootItem(), selected)});
        flush();
        return viewed;
    }
    // Every item of a menu bar's menus, submenus included.
    static QList<QAction *> menuItems(const QList<QAction *> &actions)
    {
        QList<QAction *> items;
        for (QAction *action : actions) {
            if (QMenu *menu = action->menu())
                items += menuItems(menu->actions());
            else if (!action->isSeparator())
                items << action;
        }
        return items;
    }

    QList<VersionBrowser::Version> versions;
    QStringList events;
    std::vector<platform::ObserverHandle> observers;
};

} // namespace

TEST_F(VersionBrowsingTest, BrowsingHidesAnotherDocumentsTabsInTheWindowAndDoneShowsThemAgain)
{
    WLDocument &doc = openWithVersions();
    WLWindowController *main = doc.windowController();
    ASSERT_TRUE(main);
    // Another document's tab in the same window, selected.
    writeNative("other.plovo", "O");
    WLDocument &other = open("other.plovo");
    WLWidgetController *stranger = main->addWidgetWithDocument(&other);
    ASSERT_TRUE(stranger);
    stranger->setDataSource(other.dataSource());
    stranger->setRootItem(other.dataSource()->rootItem());
    main->showWidgetWithController(stranger);
    auto hidden = [main](WLWidgetController *widget) {
        VYRTabViewBase *tab = main->tabBarView()->tabForTabViewItem(main->tabViewItemWithWidgetController(widget));
        return tab && tab->isTabHidden();
    };
    WLWidgetController *rootTab = doc.widgetControllerForItem(doc.dataSource()->rootItem());
    WLWidgetController *tabOfB = doc.widgetControllerForItem(outline::find(doc.dataSource()->rootItem(), "B"));
    ASSERT_TRUE(rootTab && tabOfB);
    ASSERT_EQ(main->numberOfWidgets(), 3);

    VersionBrowser *browser = browse(doc);
    ASSERT_TRUE(browser);
    EXPECT_TRUE(doc.isInVersionBrowser());
    EXPECT_FALSE(other.isInVersionBrowser());
    EXPECT_TRUE(hidden(stranger)) << "the other document's tab is hidden";
    EXPECT_FALSE(hidden(rootTab));
    EXPECT_FALSE(hidden(tabOfB)) << "the document's own tabs stay";
    EXPECT_EQ(main->selectedWidgetController(), rootTab);

    browser->done();
    EXPECT_FALSE(doc.isInVersionBrowser());
    EXPECT_FALSE(hidden(stranger)) << "every tab shows again";
    EXPECT_EQ(shapeOf(doc), "A B");
    EXPECT_FALSE(doc.isDocumentEdited());
    EXPECT_EQ(events, (QStringList{platform::ui::WindowWillEnterVersionBrowserNotification,
                                   platform::ui::WindowDidEnterVersionBrowserNotification,
                                   platform::ui::WindowWillExitVersionBrowserNotification,
                                   platform::ui::WindowDidExitVersionBrowserNotification}));
    main->closeWidgetWithController(stranger);
}

TEST_F(VersionBrowsingTest, TheWindowSwitchesSnapshotRestorationOffWhileBrowsingAndAsksForItsSize)
{
    WLDocument &doc = openWithVersions();
    WLWindowController *main = doc.windowController();
    platform::ui::Window *window = main->platformWindow();
    ASSERT_TRUE(window);
    const QSizeF current = WLWindowFrames::frameOfWindow(main->window()).size();
    const QSizeF zoomed = main->zoomedFrame(WLWindowFrames::frameOfWindow(main->window())).size();
    const QSizeF small(100, 100), large(5000, 5000);
    // The answer lies between what is preferred and what is allowed.
    EXPECT_EQ(main->windowWillResizeForVersionBrowser(window, small, large),
              WLWindowFrames::versionBrowserSize(current, zoomed, small, large));
    EXPECT_EQ(main->windowWillResizeForVersionBrowser(window, small, small), small);

    VersionBrowser *browser = browse(doc);
    ASSERT_TRUE(browser);
    EXPECT_FALSE(window->isSnapshotRestorationEnabled());
    browser->done();
    EXPECT_TRUE(window->isSnapshotRestorationEnabled());
}

TEST_F(VersionBrowsingTest, TheOlderVersionIsInViewingModeAndItsDocumentChangingCommandsAreDisabled)
{
    WLDocument &doc = openWithVersions();
    VersionBrowser *browser = browse(doc);
    ASSERT_TRUE(browser);
    WLDocument *viewed = viewedOf(browser);
    ASSERT_TRUE(viewed);
    EXPECT_TRUE(viewed->isInViewingMode());
    EXPECT_FALSE(doc.isInViewingMode());
    EXPECT_EQ(shapeOf(*viewed), "A B(B1)");
    WLWindowController *shown = viewed->windowController();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->window(), browser->viewingWindow());
    for (int tag : {405, 406, 609, 610}) {
        EXPECT_FALSE(shown->validateAction(tag)) << tag << " in the version's window";
        EXPECT_TRUE(doc.windowController()->validateAction(tag)) << tag << " in the document's window";
    }
    // Its File commands that write are off; browsing again is off.
    platform::ui::Responder *responder = shown->platformWindow()->document();
    ASSERT_TRUE(responder);
    for (const char *action : {"saveDocument:", "saveDocumentAs:", "saveDocumentTo:", "revertDocumentToSaved:",
                               "browseDocumentVersions:"}) {
        QAction item;
        platform::ui::setItemAction(&item, QString::fromLatin1(action));
        platform::ui::setItemTarget(&item, responder);
        EXPECT_FALSE(platform::ui::validateMenuItem(&item)) << action;
    }
    EXPECT_FALSE(viewed->canBrowseDocumentVersions());
    // The root tab of the version does not close, nor does the document's own while browsing.
    std::vector<bool> reports;
    auto record = [&](WLWindowController *, bool closed) { reports.push_back(closed); };
    shown->closeTabWithTabViewItem(shown->tabViewItemWithWidgetController(shown->selectedWidgetController()), record);
    WLWindowController *main = doc.windowController();
    main->closeTabWithTabViewItem(
        main->tabViewItemWithWidgetController(doc.widgetControllerForItem(doc.dataSource()->rootItem())), record);
    flush();
    EXPECT_EQ(reports, (std::vector<bool>{false, false}));
    EXPECT_EQ(errors.asked, 0);
    EXPECT_FALSE(doc.isClosed());
}

TEST_F(VersionBrowsingTest, OKOnThePropertiesSheetOfTheOlderVersionBeepsAndChangesNothing)
{
    WLDocument &doc = openWithVersions();
    VersionBrowser *browser = browse(doc);
    WLDocument *viewed = viewedOf(browser);
    ASSERT_TRUE(viewed);
    platform::ui::RecordingBeep beep;
    platform::ui::ScopedBeep scope(beep);
    modals.answerSheet(platform::ui::ModalResponseOK, [](QDialog *sheet) {
        if (auto *title = sheet->findChild<QLineEdit *>(QStringLiteral("title"))) {
            title->selectAll();
            title->insert(QStringLiteral("Typed"));
        }
    });
    viewed->showDocumentPropertySheet();
    flush();
    ASSERT_EQ(modals.shown().size(), 1u);
    EXPECT_EQ(beep.count(), 1);
    EXPECT_EQ(viewed->propertyController().title(), std::nullopt);
    EXPECT_FALSE(viewed->isDocumentEdited());
    EXPECT_FALSE(doc.isDocumentEdited());
}

TEST_F(VersionBrowsingTest, RestoreReadsTheChosenVersionKeepingTabsAndFrameAndSavingWritesIt)
{
    WLDocument &doc = openWithVersions();
    WLWindowController *main = doc.windowController();
    const QRectF frame = WLWindowFrames::normalFrameOfWindow(main->window());
    VersionBrowser *browser = browse(doc);
    ASSERT_TRUE(browser);
    ASSERT_TRUE(browser->selectVersion(0));
    ASSERT_TRUE(browser->restore());
    EXPECT_FALSE(doc.isInVersionBrowser());
    EXPECT_EQ(shapeOf(doc), "A B(B1)");
    EXPECT_TRUE(doc.isDocumentEdited());
    EXPECT_EQ(doc.windowController(), main);
    EXPECT_EQ(WLWindowFrames::normalFrameOfWindow(main->window()), frame);
    flush();

    ASSERT_TRUE(doc.saveDocument());
    EXPECT_EQ(shapeOf(open("plans.plovo")), "A B(B1)");
}

TEST_F(VersionBrowsingTest, ClosingTheWindowLeavesTheBrowserBeforeTheCloseChecksRun)
{
    WLDocument &doc = openWithVersions();
    WLWindowController *main = doc.windowController();
    VersionBrowser *browser = browse(doc);
    ASSERT_TRUE(browser);
    bool closedWhenLeft = true;
    platform::ObserverHandle left(platform::NotificationCenter::defaultCenter(),
                                  platform::NotificationCenter::defaultCenter().addObserver(
                                      platform::ui::WindowDidExitVersionBrowserNotification, nullptr,
                                      [&](const platform::Notification &) { closedWhenLeft = doc.isClosed(); }));
    main->performClose();
    flush();
    EXPECT_EQ(events.mid(2), (QStringList{platform::ui::WindowWillExitVersionBrowserNotification,
                                          platform::ui::WindowDidExitVersionBrowserNotification}));
    EXPECT_FALSE(closedWhenLeft) << "the browser was left before the document was asked to close";
    EXPECT_TRUE(doc.isClosed()) << "then the close went ahead";
}

TEST_F(VersionBrowsingTest, QuitLeavesTheBrowserBeforeTheDocumentsAreReviewed)
{
    openWithVersions();
    // The program's own way: the document controller opens the file and makes the version's document.
    VersionBrowser::setDocumentFactory(nullptr);
    WLAppController::registerResources();
    WLDocumentController controller;
    platform::Error error;
    auto *doc = dynamic_cast<WLDocument *>(
        controller.openDocumentWithContentsOfURL(QUrl::fromLocalFile(path("plans.plovo")), true, &error));
    ASSERT_TRUE(doc);
    VersionBrowser *browser = browse(*doc);
    ASSERT_TRUE(browser);
    ASSERT_TRUE(viewedOf(browser));
    EXPECT_EQ(controller.documents().size(), 1u) << "the version's document is not one of the open documents";
    bool closedWhenLeft = true;
    platform::ObserverHandle left(platform::NotificationCenter::defaultCenter(),
                                  platform::NotificationCenter::defaultCenter().addObserver(
                                      platform::ui::WindowWillExitVersionBrowserNotification, nullptr,
                                      [&](const platform::Notification &) { closedWhenLeft = doc->isClosed(); }));
    int quits = 0;
    EXPECT_TRUE(VYRApplication::runTermination(&controller, [&] { ++quits; }));
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(closedWhenLeft);
    EXPECT_EQ(events.mid(2), (QStringList{platform::ui::WindowWillExitVersionBrowserNotification,
                                          platform::ui::WindowDidExitVersionBrowserNotification}));
    flush();
}

namespace {

// Commands that change a document, as the main menu carries them (action, tag).
struct MenuCommand {
    const char *action;
    int tag;
};
const MenuCommand ChangingCommands[] = {
    {"undo:", 0}, {"redo:", 0}, {"cut:", 1002}, {"paste:", 1003}, {"delete:", 102}, {"duplicateItem:", 101},
    {"editSelectedItem:", 501}, {"addItem:", 502}, {"addAndInsertItem:", 503}, {"addChild:", 504},
    {"addChildByOutlineStyle:", 505}, {"addSiblingOfParent:", 506}, {"indentItem:", 507}, {"outdentItem:", 508},
    {"moveUpItem:", 518}, {"moveDownItem:", 519}, {"addItemAndOpenInATab:", 512}, {"split:", 103}, {"merge:", 104},
    {"setLabel:", 601}, {"setLabel:", 602}, {"setLabel:", 608}, {"toggleNote:", 611}, {"editNote:", 0},
    {"toggleCheckState:", 614}, {"toggleShowCheckState:", 616}, {"toggleRich:", 0}, {"underline:", 0},
    {"addFontTrait:", 0}, {"modifyFont:", 0}, {"showLabelPanel:", 609}, {"usePrefLabel:", 610},
    {"toggleShowNumbering:", 403}, {"toggleShowCheckBox:", 405}, {"showNumberingSheet:", 406},
    {"usePrefNumbering:", 0}, {"runPageLayout:", 0}, {"checkTextInDocument:", 0}, {"checkTextInSelection:", 0},
    {"saveDocument:", 0}, {"saveDocumentAs:", 0}, {"revertDocumentToSaved:", 0},
};

} // namespace

// In the older version's window every command that would change it is refused, however it
// is given: menus (by tag), the toolbar's buttons, keys (in the outline and in a title being
// read), a drop and a paste. Its titles, its edited state and its window's title stay.
TEST_F(VersionBrowsingTest, TheVersionWindowRefusesEveryCommandThatWouldChangeTheVersion)
{
    WLAppController::registerResources();
    WLAppController app;
    app.loadMainMenu();
    WLDocument &doc = openWithVersions();
    writeNative("older.v", "A(A1 A2) B(B1) C", true);
    WLWindowController *shown = nullptr;
    WLDocument *viewed = browseAndWorkIn(doc, "B", &shown);
    ASSERT_TRUE(viewed);
    platform::ui::RecordingBeep beeps;
    platform::ui::ScopedBeep beepScope(beeps);
    const std::string before = shapeOf(*viewed);
    const QString title = platform::ui::shownTitle(shown->window());
    // The clipboard holds items of its own, as after a copy in it.
    ASSERT_TRUE(platform::ui::sendAction(QStringLiteral("copy:"), nullptr, platform::ui::Sender()));
    ASSERT_FALSE(QApplication::clipboard()->text().isEmpty());
    auto *view = qobject_cast<QNTreeView *>(shown->mainView());
    ASSERT_TRUE(view);

    auto unchanged = [&](const std::string &what) {
        flush();
        EXPECT_EQ(shapeOf(*viewed), before) << what;
        EXPECT_FALSE(viewed->isDocumentEdited()) << what;
        EXPECT_EQ(platform::ui::shownTitle(shown->window()), title) << what;
        EXPECT_EQ(shapeOf(doc), "A B") << what;
        // Each command starts from the same selection.
        shown->selectItems({outline::find(viewed->dataSource()->rootItem(), "B")});
    };

    // The menus.
    const QList<QAction *> items = menuItems(shown->window()->menuBar()->actions());
    for (const MenuCommand &command : ChangingCommands) {
        const QString action = QString::fromLatin1(command.action);
        const auto found = std::find_if(items.begin(), items.end(), [&](QAction *item) {
            return platform::ui::itemAction(item) == action && (!command.tag || platform::ui::itemTag(item) == command.tag);
        });
        ASSERT_NE(found, items.end()) << command.action << " " << command.tag;
        const std::string what = std::string("menu ") + command.action + " " + std::to_string(command.tag);
        EXPECT_FALSE(platform::ui::validateMenuItem(*found)) << what << " is enabled";
        // Its shortcut, once the menu is closed (items are enabled again then): judged anew.
        (*found)->setEnabled(true);
        (*found)->trigger();
        unchanged(what);
    }

    // The toolbar's buttons.
    QToolBar *toolbar = shown->window()->findChild<QToolBar *>();
    ASSERT_TRUE(toolbar);
    int buttons = 0;
    for (QAction *button : toolbar->actions()) {
        const QString action = platform::ui::itemAction(button);
        if (!std::any_of(std::begin(ChangingCommands), std::end(ChangingCommands),
                         [&](const MenuCommand &c) { return action == QLatin1String(c.action); }))
            continue;
        ++buttons;
        const std::string what = "toolbar " + action.toStdString();
        EXPECT_FALSE(platform::ui::validateToolbarItem(button)) << what << " is enabled";
        button->setEnabled(true);
        button->trigger();
        unchanged(what);
    }
    EXPECT_GE(buttons, 5);

    // Keys in the outline, then in a title shown in its editor.
    struct Key {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Key keys[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier}, {"Enter", Qt::Key_Enter, Qt::KeypadModifier},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier}, {"Tab", Qt::Key_Tab, Qt::NoModifier},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier}, {"Delete", Qt::Key_Delete, Qt::NoModifier},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier}, {"x", Qt::Key_X, Qt::NoModifier},
        {"space", Qt::Key_Space, Qt::NoModifier}, {"Ctrl+V", Qt::Key_V, Qt::ControlModifier},
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier}, {"Ctrl+D", Qt::Key_D, Qt::ControlModifier},
        {"Ctrl+]", Qt::Key_BracketRight, Qt::ControlModifier}, {"Ctrl+[", Qt::Key_BracketLeft, Qt::ControlModifier},
        {"Ctrl+Alt+Up", Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier},
        {"Ctrl+1", Qt::Key_1, Qt::ControlModifier}, {"Ctrl+K", Qt::Key_K, Qt::ControlModifier},
        {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier},
    };
    for (const Key &key : keys) {
        QTest::keyClick(view, key.key, key.modifiers);
        unchanged(std::string("key ") + key.name + " in the outline");
    }
    auto *controller = dynamic_cast<QNTreeViewController *>(view->controller());
    ASSERT_TRUE(controller);
    for (const Key &key : keys) {
        controller->editItem(outline::find(viewed->dataSource()->rootItem(), "B"));
        flush();
        auto *editor = dynamic_cast<platform::ui::FieldEditor *>(shown->platformWindow()->firstResponder());
        ASSERT_TRUE(editor) << key.name;
        editor->selectAll();
        QTest::keyClick(editor, key.key, key.modifiers);
        shown->endEditingForMainView();
        unchanged(std::string("key ") + key.name + " in a title");
    }

    // A double click on a column's title, which would open the title's editor.
    {
        view->setupHeaderViewCornerView();
        QNColumnHeaderEditor titleEditor(view);
        QNTableHeaderViewBase *header = view->headerView();
        ASSERT_TRUE(header);
        ASSERT_EQ(view->doubleActionTarget(), &titleEditor);
        const int refusedBefore = beeps.count();
        platform::ui::ClickCounter::shared().reset();
        quint64 time = 1000;
        for (int click = 0; click < 2; ++click)
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                const QPointF local(20, header->height() / 2.0);
                QMouseEvent event(type, local, header->mapToGlobal(local), Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                event.setTimestamp(time += 10);
                QCoreApplication::sendEvent(header, &event);
            }
        flush();
        EXPECT_GT(beeps.count(), refusedBefore) << "a double click on a column's title is refused";
        const auto editors = header->findChildren<platform::ui::FieldEditor *>();
        EXPECT_TRUE(std::none_of(editors.begin(), editors.end(), [](QWidget *e) { return e->isVisible(); }))
            << "no title editor opens over the column";
        unchanged("a double click on a column's title");
    }

    // A drop of text, and a paste sent along the chain.
    {
        QMimeData data;
        data.setText(QStringLiteral("Dropped"));
        const QPoint at(20, 10);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &drop);
        unchanged("a drop");
    }
    platform::ui::sendAction(QStringLiteral("paste:"), nullptr, platform::ui::Sender());
    unchanged("a paste");

    // The find panel's replacing buttons, the version's window being the one searched.
    QNFindPanelController *find = QNFindPanelController::sharedFindPanelController();
    find->searchTextField()->setText(QStringLiteral("B"));
    find->replaceTextField()->setText(QStringLiteral("Replaced"));
    for (const char *button : {"replaceAllButton", "replaceButton", "replaceAndFindButton"}) {
        ASSERT_TRUE(platform::ui::sendAction(QStringLiteral("findNext:"), QNFindPanelController::menuTarget(),
                                             platform::ui::Sender()));
        flush();
        QPushButton *pressed = find->window()->findChild<QPushButton *>(QString::fromLatin1(button));
        ASSERT_TRUE(pressed) << button;
        pressed->click();
        shown->endEditingForMainView();
        unchanged(std::string("the find panel's ") + button);
    }
    QNFindPanelController::resetSharedFindPanelController();
    EXPECT_GT(beeps.count(), 0);
}

// What only reads the version still works in its window: copy, find, expanding and
// collapsing, scrolling.
TEST_F(VersionBrowsingTest, ReadingCommandsStillWorkInTheVersionWindow)
{
    WLAppController::registerResources();
    WLAppController app;
    app.loadMainMenu();
    WLDocument &doc = openWithVersions();
    std::string many = "A B(B1 B2) Needle";
    for (int i = 0; i < 120; ++i)
        many += " I" + std::to_string(i);
    writeNative("older.v", many);
    WLWindowController *shown = nullptr;
    WLDocument *viewed = browseAndWorkIn(doc, "B", &shown);
    ASSERT_TRUE(viewed);
    const QNNodeRef b = outline::find(viewed->dataSource()->rootItem(), "B");

    // Copy.
    QApplication::clipboard()->clear();
    QAction copy;
    platform::ui::setItemAction(&copy, QStringLiteral("copy:"));
    EXPECT_TRUE(platform::ui::validateMenuItem(&copy));
    ASSERT_TRUE(platform::ui::sendAction(QStringLiteral("copy:"), nullptr, platform::ui::Sender()));
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("B1"))) << QApplication::clipboard()->text().toStdString();

    // Expand, then collapse (or the other way round).
    const bool expanded = b->isExpanded();
    for (const bool wanted : {!expanded, expanded}) {
        const QString action = wanted ? QStringLiteral("expandItem:") : QStringLiteral("collapseItem:");
        QAction item;
        platform::ui::setItemAction(&item, action);
        platform::ui::setItemTag(&item, wanted ? 509 : 510);
        EXPECT_TRUE(platform::ui::validateMenuItem(&item)) << action.toStdString();
        ASSERT_TRUE(platform::ui::sendAction(action, nullptr, platform::ui::Sender()));
        flush();
        EXPECT_EQ(b->isExpanded(), wanted) << action.toStdString();
    }

    // Find: the match shows selected in the version's title.
    QNFindPanelController *find = QNFindPanelController::sharedFindPanelController();
    find->searchTextField()->setText(QStringLiteral("Needle"));
    ASSERT_TRUE(platform::ui::sendAction(QStringLiteral("findNext:"), QNFindPanelController::menuTarget(),
                                         platform::ui::Sender()));
    flush();
    auto *editor = dynamic_cast<platform::ui::FieldEditor *>(shown->platformWindow()->firstResponder());
    ASSERT_TRUE(editor) << "no match shown";
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("Needle"));
    shown->endEditingForMainView();
    QNFindPanelController::resetSharedFindPanelController();

    // Scrolling by keys.
    auto *view = qobject_cast<QNTreeView *>(shown->mainView());
    ASSERT_TRUE(view);
    const double top = view->visibleRect().y();
    QTest::keyClick(view, Qt::Key_PageDown);
    QTest::keyClick(view, Qt::Key_End);
    flush();
    EXPECT_GT(view->visibleRect().y(), top) << "the outline did not scroll";
    EXPECT_FALSE(viewed->isDocumentEdited());
    EXPECT_EQ(shapeOf(doc), "A B");
}

// An autosave while browsing replaces the file the first entry stands for (the user's own
// save): choosing that entry and Restore bring back that save, not the autosave.
TEST_F(VersionBrowsingTest, AnAutosaveWhileBrowsingLeavesTheFilesEntryAsItWasListed)
{
    QTemporaryDir kept;
    ASSERT_TRUE(kept.isValid());
    platform::versions::setFolder(kept.path());
    struct ResetFolder {
        ~ResetFolder() { platform::versions::setFolder(QString()); }
    } resetFolder;
    WLDocument &doc = openWithVersions();
    const QString file = path("plans.plovo");
    versions = VersionBrowser::versionsOfFile(file) + versions;
    ASSERT_EQ(versions.first().path, file);
    // An edit not yet autosaved, as when the user opens the browser right after typing.
    outline::build(doc.dataSource()->rootItem(), "Typed");
    doc.updateChangeCount(platform::DocumentChange::Done);
    VersionBrowser *browser = browse(doc);
    ASSERT_TRUE(browser);
    ASSERT_EQ(shapeOf(*viewedOf(browser)), "A B");

    platform::Error error;
    ASSERT_TRUE(doc.autosaveWithImplicitCancellability(false, &error)) << error.localizedDescription().toStdString();
    ASSERT_TRUE(platform::versions::holdsAutosave(file)) << "the autosave went in place";

    ASSERT_TRUE(browser->selectVersion(1));
    ASSERT_TRUE(browser->selectVersion(0));
    EXPECT_EQ(shapeOf(*viewedOf(browser)), "A B");
    ASSERT_TRUE(browser->restore());
    EXPECT_EQ(shapeOf(doc), "A B");
    flush();
}

// A newest kept save cut in half, or one far too large to read, does not keep the browser
// shut: it is listed with why it cannot be shown, the next one shows, and Restore brings
// that one back.
TEST_F(VersionBrowsingTest, ANewestVersionThatCannotBeReadIsListedWithItsReasonAndAnOlderOneRestores)
{
    struct Case {
        const char *name;
        std::function<void(const QString &)> spoil;
        const char *reason;
    };
    const Case cases[] = {
        {"cut in half", [](const QString &file) {
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.resize(f.size() / 2));
         }, "damaged"},
        {"a sparse 6 GiB file", [](const QString &file) {
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.resize(qint64(6) << 30));
         }, "6.4 GB"},
    };
    // Memory the reads take as free: a machine with little of it.
    platform::FileReadSeam seam;
    seam.freeMemory = qint64(1) << 30;
    platform::setFileReadSeam(&seam);
    struct ResetSeam {
        ~ResetSeam() { platform::setFileReadSeam(nullptr); }
    } resetSeam;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WLDocument &doc = openWithVersions();
        c.spoil(path("older.v"));
        errors.shown.clear();
        VersionBrowser *browser = browse(doc);
        ASSERT_TRUE(browser) << "the browser stays shut";
        EXPECT_TRUE(errors.shown.isEmpty()) << "no alert: the reason shows in the list";
        EXPECT_EQ(browser->selectedIndex(), 1);
        EXPECT_EQ(shapeOf(*viewedOf(browser)), "Z");
        QListWidget *list = browser->versionList();
        ASSERT_TRUE(list);
        EXPECT_TRUE(list->item(0)->text().contains(QString::fromLatin1(c.reason))) << list->item(0)->text().toStdString();
        ASSERT_TRUE(browser->restore());
        EXPECT_EQ(shapeOf(doc), "Z");
        EXPECT_TRUE(doc.isDocumentEdited());
        doc.close();
        flush();
    }
}
