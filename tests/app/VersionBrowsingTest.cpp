// A document in the version browser: its tabs around the browser, the older version shown
// in viewing mode and the commands it refuses, Restore, Done, and closing while browsing.
#include "tests/support/ScriptedModals.h"
#include "tests/support/TestSupport.h"

#include "app/VYRApplication.h"
#include "app/WLAppController.h"
#include "app/WLDocument.h"
#include "app/WLDocumentController.h"
#include "app/WLOutlineViewControllers.h"
#include "app/WLPropertyController.h"
#include "model/WLPrefDefaults.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/NotificationCenter.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/Beep.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/VersionBrowser.h"
#include "platform/ui/Window.h"
#include "tests/model/OutlineShape.h"
#include "windows/VYRTabBarView.h"
#include "windows/VYRTabViewBase.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using platform::ui::VersionBrowser;

struct Errors : platform::DocumentAlertPresenter {
    QList<platform::Error> shown;
    int asked = 0;
    CloseChoice askToSaveChanges(const QString &) override
    {
        ++asked;
        return CloseChoice::Cancel;
    }
    bool askToOverwriteChangedFile(const QString &) override { return true; }
    void presentError(const platform::Error &error) override { shown << error; }
};

class VersionBrowsingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
        WLWindow::registerResources();
        WLInstallOutlineViewControllers();
        platform::Document::setAlertPresenter(&errors);
        VersionBrowser::setDocumentFactory([](const platform::Document &) { return std::make_shared<WLDocument>(); });
        auto &center = platform::NotificationCenter::defaultCenter();
        for (const QString &name : {platform::ui::WindowWillEnterVersionBrowserNotification,
                                    platform::ui::WindowDidEnterVersionBrowserNotification,
                                    platform::ui::WindowWillExitVersionBrowserNotification,
                                    platform::ui::WindowDidExitVersionBrowserNotification})
            observers.emplace_back(center, center.addObserver(name, nullptr, [this](const platform::Notification &n) {
                                       events << n.name;
                                   }));
    }
    void TearDown() override
    {
        VersionBrowser::exitAll();
        for (auto &doc : docs)
            doc->close();
        docs.clear();
        flush();
        VersionBrowser::setDocumentFactory(nullptr);
        platform::Document::setAlertPresenter(nullptr);
        WLWidgetController::setControllerFactory(nullptr);
    }
    void flush()
    {
        for (int i = 0; i < 20 && runLoop.runDue() > 0; ++i) {
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    void writeNative(const QString &name, const std::string &shape)
    {
        WLDocument doc;
        doc.makeEmptyDataSource();
        outline::build(doc.dataSource()->rootItem(), shape);
        platform::Error error;
        ASSERT_TRUE(doc.saveToURL(QUrl::fromLocalFile(path(name)), WLDocument::PlainNativeType,
                                  platform::SaveOperation::SaveAs, &error));
    }
    WLDocument &open(const QString &name)
    {
        docs.push_back(std::make_unique<WLDocument>());
        WLDocument &doc = *docs.back();
        platform::Error error;
        EXPECT_TRUE(doc.initWithContentsOfURL(QUrl::fromLocalFile(path(name)), WLDocument::PlainNativeType, &error));
        doc.makeWindowControllers();
        return doc;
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
    static std::string shapeOf(WLDocument &doc) { return outline::shape(doc.dataSource()->rootItem()); }
    static WLDocument *viewedOf(VersionBrowser *browser)
    {
        return browser ? dynamic_cast<WLDocument *>(browser->viewedDocument()) : nullptr;
    }

    platform::ManualRunLoop runLoop;
    platform::TemporaryStandardUserDefaults settings;
    QTemporaryDir dir;
    Errors errors;
    lovotest::ScriptedModals modals;
    std::vector<std::unique_ptr<WLDocument>> docs;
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
        EXPECT_FALSE(responder->validateUserInterfaceItem(&item)) << action;
    }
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
