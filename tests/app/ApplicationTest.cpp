/*
 * Google Test cases for the application layer: launching, opening files by name, through the open
 * panel and through the text import preview, menus and shortcuts, event delivery with undo
 * grouping, toolbar checks, exception logging, window tags, reopening and quitting. Before each
 * test the fixture registers the window resources, initializes the app controller and makes the
 * document panels the alert presenter. ScriptedModals answers alerts and panels from queued
 * answers and records what was shown. Test doubles subclass the document and app controllers to
 * make chosen files fail, count window orderings and clean-ups, record launch steps and supply
 * open panels that show no dialog. Files are written into a temporary directory, most of them as
 * native outlines through writeNative.
 */
#include "app/VYRApplication.h"
#include "app/WLAppController.h"
#include "app/WLDocumentPanels.h"
#include "app/WLDocumentController.h"

#include "model/QNExceptionController.h"
#include "model/QNNativeArchive.h"
#include "model/WLPrefDefaults.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/Log.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/WindowResources.h"
#include "windows/WLWindowController.h"
#include "tests/model/OutlineShape.h"
#include "model/WLUIString.h"
#include <QFileDialog>
#include "platform/text/TextEncodings.h"
#include "app/WLTextImportPreview.h"
#include "tests/support/ScriptedModals.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::Error;

// A failed open stops only this helper, because gtest fatal assertions return from the function
// they are in; the calling test goes on.
void put(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// A document whose reading throws: of every file, or of the one named.
struct ThrowingDocument : WLDocument {
    QString only;
    bool outOfMemory = false;
    bool windowsFail = false; // the read succeeds, making the windows raises
    // Falls back to the real read when only the windows should fail, or when a file other than
    // only is read. With only empty, every file's read fails: with std::bad_alloc when outOfMemory
    // is set, otherwise with a raise.
    bool readFromURL(const QUrl &url, const QString &type, Error *error) override
    {
        if (windowsFail || (!only.isEmpty() && url.fileName() != only))
            return WLDocument::readFromURL(url, type, error);
        if (outOfMemory)
            throw std::bad_alloc();
        QNExceptionController::raiseWithString(QStringLiteral("reader failed"));
    }
    void makeWindowControllers() override
    {
        // The read has already succeeded by now, so this failure comes after the document has its
        // contents.
        if (windowsFail && fileURL().fileName() == only)
            QNExceptionController::raiseWithString(QStringLiteral("windows failed"));
        WLDocument::makeWindowControllers();
    }
};

struct TestController : WLDocumentController {
    bool throwOnRead = false;
    QString throwingFile; // only this file's read throws
    bool outOfMemory = false;
    bool windowsFail = false;
    int orderings = 0;
    int didEnd = 0;
    std::shared_ptr<platform::Document> makeDocumentOfType(const QString &type) override
    {
        // With neither setting on, documents are the real type. Otherwise every document made is a
        // ThrowingDocument carrying the settings, and only decides which file fails.
        if (!throwOnRead && throwingFile.isEmpty())
            return WLDocumentController::makeDocumentOfType(type);
        auto document = std::make_shared<ThrowingDocument>();
        document->only = throwingFile;
        document->outOfMemory = outOfMemory;
        document->windowsFail = windowsFail;
        return document;
    }
    // Counted instead of ordering windows, so tests can see how often ordering ran.
    void orderWindowsAndTabs() override { ++orderings; }
    void didEndTerminate() override
    {
        ++didEnd;
        WLDocumentController::didEndTerminate();
    }
};

struct PanelDouble : platform::OpenPanel {
    QList<QUrl> chosen;
    QStringList typesShown;
    // Shows no dialog: it records the types offered and answers 1 when files were chosen, 0
    // otherwise.
    int runModalForTypes(const QStringList &types) override
    {
        typesShown = types;
        return chosen.isEmpty() ? 0 : 1;
    }
    QList<QUrl> URLs() const override { return chosen; }
};

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The temporary directory must exist for every path() and url() below.
        ASSERT_TRUE(dir.isValid());
        WLAppController::registerResources();
        WLAppController::initialize();
        platform::Document::setAlertPresenter(&panels);
    }
    void TearDown() override
    {
        // Undone after every test, so neither the panels as presenter nor a handler installed by
        // installExceptionHandling carries into the next test.
        platform::Document::setAlertPresenter(nullptr);
        platform::uncaughtExceptionHandler() = nullptr;
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(path(name)); }
    // A native document holding the outline.
    void writeNative(const QString &name, const std::string &shape)
    {
        WLDocument doc;
        doc.makeEmptyDataSource();
        outline::build(doc.dataSource()->rootItem(), shape);
        Error error;
        ASSERT_TRUE(doc.saveToURL(url(name), WLDocument::PlainNativeType, platform::SaveOperation::SaveAs, &error))
            << error.code;
    }

    // Declared first, so it is built before the other members and destroyed after them.
    platform::TemporaryStandardUserDefaults defaults;
    QTemporaryDir dir;
    WLDocumentPanels panels;
    lovotest::ScriptedModals modals;
};

TEST_F(ApplicationTest, LaunchWithoutFilesOpensOneUntitledDocument)
{
    // Settings are registered before the delegate exists.
    EXPECT_TRUE(platform::DefaultsController::sharedUserDefaultsController()
                    .valueForKey(QString(WLPrefKey::UseEncodingAutoDetectionAtOpenTextFile))
                    .isValid());
    // The delegate starts with no document controller; launch makes one and, with no file names,
    // opens one untitled document. The 0 it returns is the count of files opened.
    WLAppController delegate;
    EXPECT_FALSE(delegate.didOpenDocumentsAtLaunching());
    EXPECT_EQ(delegate.documentController(), nullptr);
    EXPECT_EQ(delegate.launch({}, dir.path()), 0);
    ASSERT_NE(delegate.documentController(), nullptr);
    EXPECT_EQ(WLDocumentController::shared(), delegate.documentController()) << "the first controller is shared";
    EXPECT_EQ(platform::ui::ResponderChain::documentController(), delegate.documentController());
    EXPECT_TRUE(delegate.didOpenDocumentsAtLaunching());
    EXPECT_TRUE(delegate.applicationShouldOpenUntitledFile());
    ASSERT_EQ(delegate.documentController()->documents().size(), 1u);
    const auto &doc = delegate.documentController()->documents().front();
    EXPECT_TRUE(doc->fileURL().isEmpty());
    EXPECT_TRUE(doc->displayName().startsWith(QStringLiteral("Untitled")));
    auto *outline = dynamic_cast<WLDocument *>(doc.get());
    ASSERT_TRUE(outline && outline->dataSource());
    EXPECT_EQ(outline->dataSource()->rootItem()->children().size(), 1u) << "a new outline starts with one item";
    ASSERT_NE(outline->windowController(), nullptr);
    // The first window controller of the session gets tag 1.
    EXPECT_EQ(outline->windowController()->tag(), 1);
}

// Records the launch steps as they run.
struct RecordingController : TestController {
    // Points at the recording delegate's steps, set in makeDocumentController, so the controller's
    // steps and the delegate's interleave in one list.
    std::vector<QString> *steps = nullptr;
    void openDocumentsAtLauchingIfNeeded() override
    {
        steps->push_back("reopen");
        TestController::openDocumentsAtLauchingIfNeeded();
    }
    platform::Document *openDocumentWithContentsOfURL(const QUrl &url, bool display, Error *error) override
    {
        steps->push_back("open " + url.fileName());
        return TestController::openDocumentWithContentsOfURL(url, display, error);
    }
    platform::Document *openUntitledDocumentAndDisplay(bool display, Error *error) override
    {
        steps->push_back("untitled");
        return TestController::openUntitledDocumentAndDisplay(display, error);
    }
};

struct RecordingDelegate : WLAppController {
    // Mutable because applicationShouldOpenUntitledFile is const and still records its answer.
    mutable std::vector<QString> steps;
    bool withoutDefaults = false;
    void awakeFromNib() override
    {
        steps.push_back("awakeFromNib");
        WLAppController::awakeFromNib();
    }
    void applicationWillFinishLaunching() override
    {
        steps.push_back("willFinish");
        WLAppController::applicationWillFinishLaunching();
        steps.push_back("willFinish done");
    }
    void applicationDidFinishLaunching() override
    {
        steps.push_back("didFinish");
        WLAppController::applicationDidFinishLaunching();
    }
    bool applicationShouldOpenUntitledFile() const override
    {
        const bool answer = WLAppController::applicationShouldOpenUntitledFile();
        steps.push_back(answer ? "untitled? yes" : "untitled? no");
        return answer;
    }
    std::unique_ptr<WLDocumentController> makeDocumentController() override
    {
        steps.push_back("controller");
        auto controller = std::make_unique<RecordingController>();
        controller->steps = &steps;
        return controller;
    }
    std::shared_ptr<platform::DefaultsController> userDefaultsController() const override
    {
        // A null defaults controller is what makes the launch raise in the third case below.
        return withoutDefaults ? nullptr : WLAppController::userDefaultsController();
    }
};

TEST_F(ApplicationTest, LaunchRunsItsStepsInOrder)
{
    writeNative("a.plovo", "A");
    // Installed so that the raise during launch is reported with an alert instead of escaping
    // launch.
    VYRApplication::installExceptionHandling();
    struct Case {
        QStringList files;
        bool withoutDefaults;
        std::vector<QString> steps;
        bool didOpenDocumentsAtLaunching;
    };
    // The controller is made, and reopening runs, inside applicationWillFinishLaunching. Named
    // files open after it and before didFinish, and only a launch without files asks about an
    // untitled document. launch returns how many files opened, one per name here.
    const Case cases[] = {
        {{},
         false,
         {"awakeFromNib", "willFinish", "controller", "reopen", "willFinish done", "didFinish", "untitled? yes",
          "untitled"},
         true},
        {{"a.plovo"},
         false,
         {"awakeFromNib", "willFinish", "controller", "reopen", "willFinish done", "open a.plovo", "didFinish"},
         true},
        // The raise leaves the step before reopening; launching goes on and
        // the untitled answer comes from the list of files to reopen (empty).
        {{}, true, {"awakeFromNib", "willFinish", "controller", "didFinish", "untitled? yes", "untitled"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.files.join(' ').toStdString() + (c.withoutDefaults ? " without defaults" : ""));
        platform::LogCapture log;
        RecordingDelegate delegate;
        delegate.withoutDefaults = c.withoutDefaults;
        // The raise is reported: its alert names it.
        const std::size_t shownBefore = modals.shown().size();
        // An answer for the alert is queued only in the case that raises.
        if (c.withoutDefaults)
            modals.answerAlert(platform::ui::AlertFirstButtonReturn);
        EXPECT_EQ(delegate.launch(c.files, dir.path()), c.files.size());
        EXPECT_EQ(modals.shown().size() - shownBefore, c.withoutDefaults ? 1u : 0u);
        if (c.withoutDefaults && modals.shown().size() > shownBefore) {
            EXPECT_TRUE(modals.shown().back().informativeText.startsWith(
                QStringLiteral("Situation:QNException\nCan not get sharedUserDefaultsController\n")))
                << modals.shown().back().informativeText.toStdString();
        }
        EXPECT_EQ(delegate.steps, c.steps);
        EXPECT_EQ(delegate.didOpenDocumentsAtLaunching(), c.didOpenDocumentsAtLaunching);
        ASSERT_NE(delegate.documentController(), nullptr);
        EXPECT_EQ(delegate.documentController()->documents().size(), 1u);
        // Exactly one logged line names the raise, and only in the case without defaults.
        const bool raised = log.messages().filter("QNException: Can not get sharedUserDefaultsController").size() == 1;
        EXPECT_EQ(raised, c.withoutDefaults);
        // Each case makes its own delegate and controller; closing the document leaves no window
        // behind for the next case.
        delegate.documentController()->closeAllDocuments();
    }
}

TEST_F(ApplicationTest, LaunchOpensNamedFilesRelativeToTheWorkingDirectory)
{
    writeNative("a.plovo", "A B");
    QDir(dir.path()).mkdir("sub");
    WLAppController delegate;
    // A bad name among good ones: its alert, and the others still open; no untitled document.
    modals.answerAlert(platform::ui::AlertFirstButtonReturn);
    // Names resolve against the working directory, so sub/../missing.plovo names a missing file
    // and ./a.plovo is a.plovo again. Both a.plovo names count as opened, giving 2, while the
    // controller holds one document.
    EXPECT_EQ(delegate.launch({"a.plovo", "sub/../missing.plovo", "./a.plovo"}, dir.path()), 2);
    EXPECT_EQ(delegate.documentController()->documents().size(), 1u) << "one file by two paths is one document";
    ASSERT_EQ(modals.shown().size(), 1u);
    EXPECT_TRUE(modals.shown()[0].messageText.contains("missing.plovo"));
}

// The launch controller whose reading of one file throws.
struct ThrowingLaunchDelegate : WLAppController {
    QString throwingFile;
    bool outOfMemory = false;
    bool windowsFail = false;
    // Every controller this delegate makes carries the failure settings, and only the file named
    // by throwingFile fails.
    std::unique_ptr<WLDocumentController> makeDocumentController() override
    {
        auto controller = std::make_unique<TestController>();
        controller->throwingFile = throwingFile;
        controller->outOfMemory = outOfMemory;
        controller->windowsFail = windowsFail;
        return controller;
    }
};

TEST_F(ApplicationTest, AFileThatFailsToOpenNeverStopsTheFilesAfterIt)
{
    writeNative("a.plovo", "A");
    writeNative("throws.plovo", "T");
    put(path("b.opml"), "<?xml version=\"1.0\"?><opml version=\"2.0\"><body><outline text=\"B\"/></body></opml>");
    {
        // A sound archive whose item title is a number.
        auto controller = std::make_shared<QNTreeController>();
        // A number where a title is expected: the archive reads, and the document is rejected as
        // inconsistent without any throwing double.
        QNNodeRef item = QNNode::create();
        item->setDataForKey(42, QStringLiteral("title"));
        controller->tree()->rootNode()->addChildQuietly(item);
        put(path("number.plovo"), QNNativeArchive::archivedDataWithTreeController(controller));
    }
    struct Case {
        const char *bad;
        bool throws, outOfMemory, windowsFail;
        const char *reason;
    };
    // The reason is matched as a case-insensitive substring of the alert's informative text, so
    // "inconsisten" matches both inconsistent and inconsistency.
    const Case cases[] = {
        {"throws.plovo", true, false, false, "damaged"},
        {"throws.plovo", true, true, false, "memory"},
        {"throws.plovo", true, false, true, "windows"},
        {"number.plovo", false, false, false, "inconsisten"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.bad) + (c.throws ? " raising" : "") + (c.outOfMemory ? " out of memory" : "")
                     + (c.windowsFail ? " making windows" : ""));
        // Each case has its own scripted modals with one answer, for the alert about the bad file.
        lovotest::ScriptedModals alerts;
        alerts.answerAlert(platform::ui::AlertFirstButtonReturn);
        ThrowingLaunchDelegate delegate;
        // The number case needs no throwing double, so throwingFile stays empty and documents are
        // the real type.
        delegate.throwingFile = c.throws ? QString::fromLatin1(c.bad) : QString();
        delegate.outOfMemory = c.outOfMemory;
        delegate.windowsFail = c.windowsFail;
        int opened = -1;
        // The bad file sits between two good ones. Both good files open, so the failure neither
        // escapes launch nor stops the file after it.
        EXPECT_NO_THROW(opened = delegate.launch({"a.plovo", QString::fromLatin1(c.bad), "b.opml"}, dir.path()));
        EXPECT_EQ(opened, 2);
        ASSERT_NE(delegate.documentController(), nullptr);
        EXPECT_EQ(delegate.documentController()->documents().size(), 2u);
        ASSERT_EQ(alerts.shown().size(), 1u);
        EXPECT_TRUE(alerts.shown()[0].messageText.contains(QString::fromLatin1(c.bad)))
            << alerts.shown()[0].messageText.toStdString();
        EXPECT_TRUE(alerts.shown()[0].informativeText.contains(QString::fromLatin1(c.reason), Qt::CaseInsensitive))
            << alerts.shown()[0].informativeText.toStdString();
        // The windows of the files that opened carry the main menu.
        const auto windows = delegate.documentController()->documentWindowControllers();
        EXPECT_EQ(windows.size(), 2u);
        // Windows of files opened during launch show a non-empty menu bar, even after another file
        // failed.
        for (WLWindowController *window : windows)
            EXPECT_FALSE(window->window()->menuBar()->actions().isEmpty()) << window->window()->windowTitle().toStdString();
        delegate.documentController()->closeAllDocuments();
    }
}

TEST_F(ApplicationTest, TheOpenPanelOpensTheOtherChosenFilesAfterOneFails)
{
    writeNative("a.plovo", "A");
    writeNative("throws.plovo", "T");
    writeNative("c.plovo", "C");
    // Each open panel it makes is a fresh PanelDouble holding the chosen URLs, so openDocument
    // shows no dialog.
    struct PanelController : TestController {
        QList<QUrl> chosen;
        std::unique_ptr<platform::OpenPanel> makeOpenPanel() override
        {
            auto panel = std::make_unique<PanelDouble>();
            panel->chosen = chosen;
            return panel;
        }
    } controller;
    controller.throwingFile = "throws.plovo";
    controller.chosen = {url("a.plovo"), url("throws.plovo"), url("c.plovo")};
    modals.answerAlert(platform::ui::AlertFirstButtonReturn);
    // Three files are chosen and the middle one throws: the other two open, and one alert names
    // the failure.
    EXPECT_NO_THROW(controller.openDocument());
    EXPECT_EQ(controller.documents().size(), 2u);
    ASSERT_EQ(modals.shown().size(), 1u);
    EXPECT_TRUE(modals.shown()[0].messageText.contains("throws.plovo"));
    EXPECT_FALSE(modals.shown()[0].informativeText.isEmpty());
    controller.closeAllDocuments();
}

TEST_F(ApplicationTest, MainMenuCarriesTagsAndKeyEquivalents)
{
    WLAppController delegate;
    delegate.loadMainMenu();
    ASSERT_NE(delegate.mainMenu(), nullptr);
    ASSERT_TRUE(delegate.addAndInsertItemMenu() && delegate.selectNextTabViewItemMenu()
                && delegate.selectPrevTabViewItemMenu() && delegate.fullScreenMenu() && delegate.separatorAboveFSMenu());
    EXPECT_EQ(delegate.addAndInsertItemMenu()->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_Return));
    EXPECT_EQ(delegate.selectNextTabViewItemMenu()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_BraceRight));
    EXPECT_EQ(delegate.selectPrevTabViewItemMenu()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_BraceLeft));
    EXPECT_TRUE(delegate.fullScreenMenu()->isVisible());
    EXPECT_TRUE(delegate.separatorAboveFSMenu()->isVisible());

    // Finds a top-level menu by the tag of its menu bar item; returns nullptr when no item has
    // that tag.
    auto topMenu = [&](int tag) -> QMenu * {
        for (QAction *action : delegate.mainMenu()->actions())
            if (platform::ui::itemTag(action) == tag)
                return action->menu();
        return nullptr;
    };
    // The tags of the menu's items in order, with separators skipped, so indices count only real
    // items.
    auto tags = [](QMenu *menu) {
        std::vector<int> result;
        for (QAction *action : menu->actions())
            if (!action->isSeparator())
                result.push_back(platform::ui::itemTag(action));
        return result;
    };
    QMenu *view = topMenu(4);
    ASSERT_NE(view, nullptr);
    // The third non-separator item of the menu tagged 4.
    EXPECT_EQ(tags(view)[2], 403);
    QMenu *format = topMenu(6);
    ASSERT_NE(format, nullptr);
    QMenu *labels = nullptr;
    for (QAction *action : format->actions())
        if (platform::ui::itemTag(action) == 61)
            labels = action->menu();
    ASSERT_NE(labels, nullptr);
    // Eight items tagged 601 to 608, each sending setLabel:.
    EXPECT_EQ(tags(labels), (std::vector<int>{601, 602, 603, 604, 605, 606, 607, 608}));
    for (QAction *action : labels->actions())
        EXPECT_EQ(platform::ui::itemAction(action), QStringLiteral("setLabel:"));

    // Without its resource the main menu does not load.
    platform::ui::WindowResources::removeBuilder(WLAppController::MainMenuResource);
    WLAppController other;
    EXPECT_THROW(other.loadMainMenu(), QNException);
    WLAppController::registerResources();
}

// However a document window is made, it shows the main menu in its own menu
// bar, and the menu's shortcuts act on it while it is the active window.
TEST_F(ApplicationTest, EveryDocumentWindowShowsTheMainMenuAndAnswersItsShortcuts)
{
    writeNative("a.plovo", "A");
    writeNative("b.plovo", "B");
    WLAppController delegate;
    // A launch where another file failed.
    modals.answerAlert(platform::ui::AlertFirstButtonReturn);
    // One file is missing and one opens, so launch returns 1 once the missing file's alert is
    // answered.
    ASSERT_EQ(delegate.launch({"missing.plovo", "a.plovo"}, dir.path()), 1);
    WLDocumentController *controller = delegate.documentController();
    Error error;
    ASSERT_TRUE(controller->openDocumentWithContentsOfURL(url("b.plovo"), true, &error)) << "Open";
    ASSERT_TRUE(controller->openUntitledDocumentAndDisplay(true, &error)) << "New";
    // Lets queued work from opening the windows run before the menus and shortcuts are checked.
    QCoreApplication::processEvents();

    QStringList menus;
    for (QAction *item : delegate.mainMenu()->actions())
        menus << item->text();
    // Taken once, before the shortcuts below add documents, so only the three windows opened here
    // are checked.
    const std::vector<WLWindowController *> windows = controller->documentWindowControllers();
    ASSERT_EQ(windows.size(), 3u);
    for (WLWindowController *window : windows) {
        SCOPED_TRACE(window->window()->windowTitle().toStdString());
        QStringList shown;
        for (QAction *item : window->window()->menuBar()->actions())
            shown << item->text();
        // Compared by item titles joined with spaces, so a missing, extra or reordered menu fails
        // with a readable message.
        EXPECT_EQ(shown.join(' ').toStdString(), menus.join(' ').toStdString());
        // New from the keyboard, in this window.
        window->showWindow();
        // The shortcut acts only on the active window, so each window is shown and made active
        // first.
        QApplication::setActiveWindow(window->window());
        const size_t before = controller->documents().size();
        QTest::keySequence(window->window(), QKeySequence::New);
        EXPECT_EQ(controller->documents().size(), before + 1) << "Ctrl+N acts in this window";
    }
    controller->closeAllDocuments();
}

TEST_F(ApplicationTest, AccessoryResourceIsRequired)
{
    platform::ui::WindowResources::removeBuilder(WLDocumentController::OpenPanelAccessoryViewResource);
    // Constructing the controller loads the accessory view, so without its resource construction
    // raises with the reason checked below; if nothing raises, a failure is recorded.
    try {
        WLDocumentController controller;
        ADD_FAILURE() << "no raise";
    } catch (const QNException &e) {
        EXPECT_EQ(e.reason(), QStringLiteral("openPanelAccessoryView.nib Not loaded"));
    }
    WLAppController::registerResources();
    WLDocumentController controller;
    ASSERT_NE(controller.popUpButton(), nullptr);
    EXPECT_TRUE(controller.isAuto()) << "the popup starts on its automatic item";
    EXPECT_GT(controller.popUpButton()->numberOfItems(), 2);
    EXPECT_EQ(controller.popUpButton()->titleOfSelectedItem(), WLUIString::autoDetectCharacterEncoding());
}

// Key presses that each register an undo action.
struct UndoingWidget : QWidget {
    platform::UndoManager *undo = nullptr;
    // Every key press registers one empty closure, with the widget as target.
    void keyPressEvent(QKeyEvent *) override { undo->registerUndoWithTarget(this, [] {}); }
};

TEST_F(ApplicationTest, EachOutermostEventIsOneUndoGroup)
{
    // Made with no scheduler, so it uses the shared Qt scheduler. A grouping level of 0 right
    // after deliverEvent returns shows the group closed without the event loop running.
    platform::UndoManager undo;
    UndoingWidget widget;
    widget.undo = &undo;
    for (int i = 0; i < 2; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        // The qualified call skips any override of notify, so the event is dispatched once, inside
        // deliverEvent.
        VYRApplication::deliverEvent(&widget, &press, [&] { return qApp->QApplication::notify(&widget, &press); });
        EXPECT_EQ(undo.groupingLevel(), 0) << "the event's group is closed when it returns";
    }
    // Two undos empty the stack, because each key press was its own group.
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_TRUE(undo.canUndo()) << "two events make two groups";
    undo.undo();
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(ApplicationTest, ToolbarItemsAreCheckedAfterInputAndWhenAWindowShows)
{
    // An item no responder takes: checking it disables it.
    QWidget window;
    // Owned by window through its parent, as child is, so both go when window is destroyed.
    auto *bar = new QToolBar(&window);
    QAction *item = bar->addAction(QStringLiteral("Orphan"));
    // No responder handles this selector, so any check disables the item, and the item's enabled
    // state shows whether a check ran.
    platform::ui::setItemAction(item, QStringLiteral("noReceiverForThis:"));
    auto *child = new QWidget(&window);
    window.show();
    struct Case {
        const char *name;
        QObject *receiver;
        QEvent::Type type;
        bool checks;
    };
    const Case cases[] = {
        {"a key press", &window, QEvent::KeyPress, true},
        {"the window showing", &window, QEvent::Show, true},
        {"the window becoming active", &window, QEvent::WindowActivate, true},
        {"a child showing", child, QEvent::Show, false},
        {"a paint", &window, QEvent::UpdateRequest, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Enabled again before each case, so an item found disabled after the case was checked by
        // this case.
        item->setEnabled(true);
        std::unique_ptr<QEvent> event = c.type == QEvent::KeyPress
                                            ? std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier)
                                            : std::make_unique<QEvent>(c.type);
        // The dispatch lambda does nothing and returns true, so only deliverEvent's own work
        // before and after dispatch can change the item.
        VYRApplication::deliverEvent(c.receiver, event.get(), [] { return true; });
        // Lets any check queued by deliverEvent run before the item is read.
        QApplication::processEvents();
        EXPECT_EQ(item->isEnabled(), !c.checks);
    }
}

struct ThrowingObject : QObject {
    int handled = 0;
    // User raises a platform exception, User + 1 throws a standard one, and any other type is
    // counted as handled.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User)
            throw platform::Exception(platform::InvalidArgumentException, QStringLiteral("boom"));
        if (event->type() == QEvent::Type(QEvent::User + 1))
            throw std::runtime_error("plain failure");
        ++handled;
        return true;
    }
};

TEST_F(ApplicationTest, ExceptionsAreLoggedAndTheNextEventIsHandled)
{
    platform::LogCapture log;
    ThrowingObject receiver;
    auto send = [&](QEvent::Type type) {
        QEvent event(type);
        return VYRApplication::deliverEvent(&receiver, &event, [&] { return qApp->QApplication::notify(&receiver, &event); });
    };
    // deliverEvent catches both throws, returns false and logs them; the third event is still
    // delivered and handled.
    EXPECT_FALSE(send(QEvent::User));
    EXPECT_FALSE(send(QEvent::Type(QEvent::User + 1)));
    EXPECT_TRUE(send(QEvent::Type(QEvent::User + 2)));
    EXPECT_EQ(receiver.handled, 1);
    ASSERT_EQ(log.messages().size(), 2);
    // The first line names the exception and its reason, the receiver's class and the event type.
    EXPECT_TRUE(log.messages()[0].contains("NSInvalidArgumentException: boom")) << log.messages()[0].toStdString();
    EXPECT_TRUE(log.messages()[0].contains("ThrowingObject") || log.messages()[0].contains("QObject"));
    EXPECT_TRUE(log.messages()[0].contains("event User"));
    EXPECT_TRUE(log.messages()[1].contains("plain failure"));

    // Delayed messages and action sends catch too, once the handler is installed.
    VYRApplication::installExceptionHandling();
    platform::ManualRunLoop loop;
    int ran = 0;
    // Two messages with zero delay. runDue runs both, in order, and the raise in the first does
    // not stop the second.
    platform::perform(platform::MessageTarget::application(), QStringLiteral("explode"), {}, 0,
                      [] { QNExceptionController::raiseWithString(QStringLiteral("late failure")); });
    platform::perform(platform::MessageTarget::application(), QStringLiteral("next"), {}, 0, [&] { ++ran; });
    EXPECT_EQ(loop.runDue(), 2);
    EXPECT_EQ(ran, 1);
    // The log line names the message's selector in parentheses after the reason.
    EXPECT_TRUE(log.messages().last().contains("QNException: late failure (explode)")) << log.messages().last().toStdString();

    struct Thrower : platform::ui::Responder {
        Thrower()
        {
            addAction(QStringLiteral("fail:"), [](const platform::ui::Sender &) {
                QNExceptionController::raiseWithString(QStringLiteral("action failure"));
            });
        }
    } thrower;
    // sendAction still returns true when the action raises; the raise is logged instead of
    // escaping.
    EXPECT_TRUE(platform::ui::sendAction(QStringLiteral("fail:"), &thrower, nullptr));
    EXPECT_TRUE(log.messages().last().contains("action failure"));
}

TEST_F(ApplicationTest, OpeningErrorsNameTheFileAndOpenNothing)
{
    writeNative("good.plovo", "A");
    // The first 40 bytes of a valid native file: a real header with the contents cut off.
    put(path("truncated.plovo"), [&] {
        QFile f(path("good.plovo"));
        f.open(QIODevice::ReadOnly);
        return f.readAll().left(40);
    }());
    put(path("garbage.plovo"), "not an archive");
    {
        WLDocument doc;
        doc.makeEmptyDataSource();
        // A data source marked with file version 21, which the case below expects to be refused
        // with a formatting error.
        doc.dataSource()->setObjectValueForKey(21u, QStringLiteral("documentFileVersion"));
        put(path("v21.plovo"), doc.dataSource()->dataRepresentationByItemAsRoot(doc.dataSource()->rootItem()));
    }
    // A named pipe, which is not a regular file; its case expects an unknown read error.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo.plovo")).constData(), 0600), 0);
    QDir(dir.path()).mkdir("folder.plovo");
    QDir(dir.path()).mkdir("folder");
    put(path("locked.plovo"), "x");
    // No permissions at all. Its case is added below only for a non-root user, since root reads
    // regardless of permission bits.
    QFile::setPermissions(path("locked.plovo"), QFileDevice::Permissions());
    put(path("notes.xyz"), "x");
    // Sparse: a terabyte that takes no room. One begins as a native file and is too large
    // for any memory; the other is refused by its first bytes before its size matters.
    auto sparse = [&](const char *name, const QByteArray &head) {
        put(path(name), head);
        // Truncating to 10^12 bytes extends the file with a hole, so its size reads as about 1.0
        // TB.
        ASSERT_EQ(::truncate(QFile::encodeName(path(name)).constData(), 1000000000000), 0);
    };
    sparse("huge.plovo", "bplist00");
    sparse("huge-zeros.plovo", "");

    struct Case {
        const char *file;
        qint64 code;
        const char *reason = nullptr;
    };
    std::vector<Case> cases = {
        {"huge.plovo", platform::FileReadTooLargeError, "1.0 TB"},
        {"huge-zeros.plovo", platform::FileReadCorruptFileError},
        {"missing.plovo", platform::FileReadNoSuchFileError},
        {"fifo.plovo", platform::FileReadUnknownError},
        {"folder.plovo", platform::FileReadUnknownError},
        {"truncated.plovo", platform::FileReadCorruptFileError},
        {"garbage.plovo", platform::FileReadCorruptFileError},
        {"v21.plovo", platform::FormattingError},
        {"notes.xyz", platform::FileReadCorruptFileError},
        // Without an extension the file is looked at before its type.
        {"missing", platform::FileReadNoSuchFileError},
        {"folder", platform::FileReadUnknownError},
    };
    if (::geteuid() != 0)
        cases.push_back({"locked.plovo", platform::FileReadNoPermissionError});
    // Counts visible top-level windows, so a failed open that still showed a window is caught.
    auto visibleWindows = [] {
        int count = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            count += widget->isVisible() && widget->isWindow() ? 1 : 0;
        return count;
    };
    const int windowsBefore = visibleWindows();
    WLDocumentController controller;
    for (const Case &c : cases) {
        Error error;
        // Each failure returns nullptr, opens no window, sets the expected code and names the file
        // in its description.
        EXPECT_EQ(controller.openDocumentWithContentsOfURL(url(c.file), true, &error), nullptr) << c.file;
        EXPECT_EQ(visibleWindows(), windowsBefore) << c.file << ": no window";
        EXPECT_EQ(error.code, c.code) << c.file;
        EXPECT_TRUE(error.localizedDescription().contains(QString::fromLatin1(c.file))) << c.file;
        if (c.reason)
            EXPECT_TRUE(error.userInfo.value(platform::LocalizedFailureReasonErrorKey).toString().contains(c.reason))
                << c.file << ": " << error.userInfo.value(platform::LocalizedFailureReasonErrorKey).toString().toStdString();
        // The in-progress flag comes down after every failure, not only after successes.
        EXPECT_FALSE(controller.isInOpenDocument()) << c.file;
    }
    EXPECT_TRUE(controller.documents().empty());
    Error error;
    // A good file still opens after all the failures, so they left the controller usable.
    EXPECT_NE(controller.openDocumentWithContentsOfURL(url("good.plovo"), false, &error), nullptr);
}

// The preview answers what the user accepted: the proposal on OK, nothing on any other end.
TEST_F(ApplicationTest, TheImportPreviewAnswersWhatTheUserAccepted)
{
    put(path("notes.txt"), "notes");
    WLDocumentController controller;
    const struct {
        int response;
        std::optional<platform::StringEncoding> answer;
    } cases[] = {
        {platform::ui::ModalResponseStop, platform::ISOLatin1StringEncoding},
        {platform::ui::ModalResponseCancel, std::nullopt},
        {platform::ui::ModalResponseAbort, std::nullopt},
        {platform::ui::ModalResponseOK, std::nullopt},
    };
    // Each response is queued before previewFileURL shows the preview. The preview answers the
    // proposed encoding only for ModalResponseStop, and nothing for the other three.
    for (const auto &c : cases) {
        modals.answerPanel(c.response);
        EXPECT_EQ(controller.previewFileURL(url("notes.txt"), platform::ISOLatin1StringEncoding), c.answer)
            << c.response;
    }
    // The dialog shown is the preview itself, found by its object name.
    EXPECT_EQ(modals.shown().back().objectName, QStringLiteral("textImportPreview"));
}

TEST_F(ApplicationTest, DeepAndLargeDocumentsOpenInAWindow)
{
    // 10^4 levels, every level expanded; and one title of a megabyte.
    auto deep = std::make_shared<QNTreeController>();
    QNNodeRef parent = deep->tree()->rootNode();
    // Each item becomes the only child of the previous one and is expanded, giving a chain 10000
    // levels deep.
    for (int level = 0; level < 10000; ++level) {
        QNNodeRef item = QNNode::create();
        item->setDataForKey(QStringLiteral("Level %1").arg(level), QStringLiteral("title"));
        item->setIsExpanded(true);
        parent->addChildQuietly(item);
        parent = item;
    }
    put(path("deep.plovo"), QNNativeArchive::archivedDataWithTreeController(deep));
    auto wide = std::make_shared<QNTreeController>();
    QNNodeRef big = QNNode::create();
    // 1 << 20 is 1048576 characters in a single title.
    big->setDataForKey(QString(1 << 20, QLatin1Char('w')), QStringLiteral("title"));
    wide->tree()->rootNode()->addChildQuietly(big);
    put(path("big.plovo"), QNNativeArchive::archivedDataWithTreeController(wide));
    // An outline document with an empty body, which must still open in a window.
    put(path("empty.opml"), "<?xml version=\"1.0\"?><opml version=\"1.0\"><head/><body/></opml>");

    WLDocumentController controller;
    for (const char *name : {"deep.plovo", "big.plovo", "empty.opml"}) {
        Error error;
        auto *doc = dynamic_cast<WLDocument *>(controller.openDocumentWithContentsOfURL(url(name), true, &error));
        ASSERT_NE(doc, nullptr) << name << " " << error.code;
        WLWindowController *window = doc->windowController();
        ASSERT_NE(window, nullptr) << name;
        EXPECT_TRUE(window->window()->isVisible()) << name;
        // Both views lay out and paint: the list indents 10^4 levels, the tree shows 10^4 columns.
        for (quint64 view : {0u, 1u}) {
            window->setSelectedView(view);
            EXPECT_EQ(window->selectedView(), view) << name;
            EXPECT_FALSE(window->window()->grab().isNull()) << name << " view " << view;
        }
    }
    controller.closeAllDocuments();
}

TEST_F(ApplicationTest, OneFileByManyPathsIsOneDocument)
{
    writeNative("a.plovo", "A");
    QDir(dir.path()).mkdir("sub");
    // A symbolic link in a subdirectory, pointing at a.plovo.
    ASSERT_TRUE(QFile::link(path("a.plovo"), path("sub/link.plovo")));
    WLDocumentController controller;
    Error error;
    platform::Document *first = controller.openDocumentWithContentsOfURL(url("a.plovo"), false, &error);
    ASSERT_NE(first, nullptr);
    for (const char *other : {"sub/link.plovo", "sub/../a.plovo", "./a.plovo"}) {
        // The link, a path through .. and a path through . all resolve to the document already
        // open, both by lookup and by opening again.
        EXPECT_EQ(controller.documentForURL(url(other)), first) << other;
        EXPECT_EQ(controller.openDocumentWithContentsOfURL(url(other), false, &error), first) << other;
    }
    EXPECT_EQ(controller.documents().size(), 1u);
}

TEST_F(ApplicationTest, FlagsAreClearedWhenReadingThrows)
{
    writeNative("a.plovo", "A");
    TestController controller;
    // With throwingFile empty, every read throws, whatever file is opened.
    controller.throwOnRead = true;
    Error error;
    EXPECT_EQ(controller.openDocumentWithContentsOfURL(url("a.plovo"), true, &error), nullptr);
    EXPECT_TRUE(error.localizedDescription().contains("a.plovo"));
    EXPECT_TRUE(controller.documents().empty());
    // Both in-progress flags must come down even though the read threw.
    EXPECT_FALSE(controller.isInOpenDocumentWithContentsOfURL());
    EXPECT_FALSE(controller.isInOpenDocument());
    PanelDouble panel;
    panel.chosen = {url("a.plovo")};
    struct PanelController : TestController {
        PanelDouble *panel;
        std::unique_ptr<platform::OpenPanel> makeOpenPanel() override
        {
            // Each panel it makes is a copy holding the outer panel's chosen URLs.
            auto copy = std::make_unique<PanelDouble>();
            copy->chosen = panel->chosen;
            return copy;
        }
    };
    // Not shared: the first controller is. Both flags come down after the throw.
    PanelController other;
    other.throwOnRead = true;
    other.panel = &panel;
    // Answers the alert that reports the failed read during openDocument.
    modals.answerAlert(platform::ui::AlertFirstButtonReturn);
    EXPECT_NO_THROW(other.openDocument());
    EXPECT_FALSE(other.isInOpenDocumentFlag());
    EXPECT_FALSE(other.isInOpenDocument());
}

TEST_F(ApplicationTest, OpeningAnOpenFileBringsItsRootTabForward)
{
    writeNative("a.plovo", "A(B) C");
    writeNative("b.plovo", "D");
    WLDocumentController controller;
    Error error;
    auto *a = dynamic_cast<WLDocument *>(controller.openDocumentWithContentsOfURL(url("a.plovo"), true, &error));
    ASSERT_NE(a, nullptr);
    WLWindowController *window = a->windowController();
    ASSERT_NE(window, nullptr);
    // A second tab, selected, and another document's window in front.
    ASSERT_NE(a->showItemSeparately(a->dataSource()->rootItem()->childAtIndex(0)), nullptr);
    ASSERT_EQ(window->numberOfWidgets(), 2);
    window->selectWidgetAtIndex(1);
    auto *b = dynamic_cast<WLDocument *>(controller.openDocumentWithContentsOfURL(url("b.plovo"), true, &error));
    ASSERT_NE(b, nullptr);
    b->windowController()->makeKeyAndOrderFront();
    // A restore tag set before reopening, so the test can show that opening clears it.
    window->setTagForRestore(7);

    // Without display the same document comes back, and its window keeps the second tab selected.
    EXPECT_EQ(controller.openDocumentWithContentsOfURL(url("a.plovo"), false, &error), a);
    EXPECT_EQ(window->selectedWidgetIndex(), 1u) << "without display nothing is brought forward";
    // With display the window returns to its first tab, the root one, becomes the main window and
    // moves to the front of the window list.
    EXPECT_EQ(controller.openDocumentWithContentsOfURL(url("a.plovo"), true, &error), a);
    EXPECT_EQ(window->selectedWidgetIndex(), 0u);
    EXPECT_TRUE(window->isMainWindow());
    ASSERT_FALSE(controller.documentWindowControllers().empty());
    EXPECT_EQ(controller.documentWindowControllers().front(), window) << "front to back";
    EXPECT_EQ(window->tagForRestore(), 0) << "any opening clears restore tags";
    controller.closeAllDocuments();
}

TEST_F(ApplicationTest, WindowTagsAreNeverReused)
{
    for (const char *name : {"a.plovo", "b.plovo", "c.plovo", "d.plovo"})
        writeNative(name, "A");
    WLDocumentController controller;
    Error error;
    std::vector<WLDocument *> docs;
    // Opened in order, so their windows get tags 1, 2 and 3.
    for (const char *name : {"a.plovo", "b.plovo", "c.plovo"})
        docs.push_back(dynamic_cast<WLDocument *>(controller.openDocumentWithContentsOfURL(url(name), true, &error)));
    std::vector<qint64> tags;
    for (WLDocument *doc : docs) {
        ASSERT_TRUE(doc && doc->windowController());
        tags.push_back(doc->windowController()->tag());
    }
    EXPECT_EQ(tags, (std::vector<qint64>{1, 2, 3}));
    docs[0]->close();
    EXPECT_EQ(controller.documents().size(), 2u) << "a closed document leaves the controller";
    // Tag 4, not the freed 1: tags only grow during a session.
    auto *d = dynamic_cast<WLDocument *>(controller.openDocumentWithContentsOfURL(url("d.plovo"), true, &error));
    ASSERT_TRUE(d && d->windowController());
    EXPECT_EQ(d->windowController()->tag(), 4);
    EXPECT_EQ(controller.documentWindowControllers().size(), 3u);

    // The last tag below the limit is still given, then the raise follows.
    controller.setLargestTagForWindowController(WLDocumentController::WindowTagLimit - 1);
    WLWindowController last;
    try {
        controller.assignTagForWindowController(&last);
        ADD_FAILURE() << "no raise";
    } catch (const QNException &e) {
        EXPECT_EQ(e.reason(), QStringLiteral("Too many windows were allocated in this session."));
    }
    // The tag is set even though the assignment then raised.
    EXPECT_EQ(last.tag(), qint64(WLDocumentController::WindowTagLimit - 1));
    controller.closeAllDocuments();
}

TEST_F(ApplicationTest, ReopeningsCloseTogetherOrderWindowsOnce)
{
    writeNative("a.plovo", "A");
    writeNative("b.plovo", "B");
    writeNative("c.plovo", "C");
    // A manual run loop, so time passes only through advance and runDue.
    platform::ManualRunLoop loop;
    TestController controller;
    std::vector<QString> completed;
    for (const char *name : {"a.plovo", "b.plovo", "c.plovo"}) {
        // The completions have all run by the end of the loop, each recording its name when a
        // document came back.
        controller.reopenDocumentForURL(url(name), {}, false, [&, name](platform::Document *doc, bool, const Error &) {
            completed.push_back(doc ? QString::fromLatin1(name) : QString());
        });
        // Reopenings happen at 0, 0.05 and 0.1 s; the clock stands at 0.15 s after the loop.
        loop.advance(0.05);
    }
    EXPECT_EQ(completed, (std::vector<QString>{"a.plovo", "b.plovo", "c.plovo"}));
    EXPECT_EQ(controller.orderings, 0);
    // At 0.19 s, still less than 0.1 s after the last reopening at 0.1 s, so no ordering has run.
    loop.advance(0.04);
    EXPECT_EQ(controller.orderings, 0) << "0.1 s after the last reopening, not before";
    // At 0.21 s, past 0.2 s, the one ordering for all three reopenings has run.
    loop.advance(0.02);
    EXPECT_EQ(controller.orderings, 1);
    // A full second more brings no second ordering.
    loop.advance(1.0);
    EXPECT_EQ(controller.orderings, 1);

    // A controller gone before the ordering is due: nothing runs.
    auto gone = std::make_unique<TestController>();
    // An empty completion handler is accepted.
    gone->reopenDocumentForURL(url("a.plovo"), {}, false, {});
    // Runs what is due now and leaves the later ordering pending when the controller is destroyed.
    loop.runDue();
    gone.reset();
    // Advancing past the ordering's due time must not touch the destroyed controller.
    EXPECT_NO_THROW(loop.advance(0.5));
}

// Plain text opened through Open with automatic detection: the preview shows the file in the
// encoding found, OK makes the outline, Cancel makes nothing and says nothing.
TEST_F(ApplicationTest, TextFilesOpenThroughThePreviewWithTheDetectedEncoding)
{
    put(path("utf8.txt"), QStringLiteral("Caf\u00e9\n\tcr\u00e8me\n").toUtf8());
    put(path("sjis.txt"), lovotest::readFixture(QStringLiteral("text/shift-jis.txt")));
    // Automatic detection is on, so opening a text file goes through the preview.
    platform::DefaultsController::sharedUserDefaultsController().setValueForKey(
        true, QString(WLPrefKey::UseEncodingAutoDetectionAtOpenTextFile));
    WLDocumentController controller;
    const struct {
        const char *file;
        platform::StringEncoding detected;
        int response;
        QString firstItem; // empty: no document
    } cases[] = {
        {"utf8.txt", platform::UTF8StringEncoding, platform::ui::ModalResponseStop, QStringLiteral("Caf\u00e9")},
        {"sjis.txt", 0x80000A01, platform::ui::ModalResponseStop, QStringLiteral("\u65e5\u672c\u8a9e\u306e\u30e1\u30e2\u3067\u3059\u3002")},
        {"utf8.txt", platform::UTF8StringEncoding, platform::ui::ModalResponseCancel, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // Closed at the start of each case, so the document counts below belong to this case
        // alone.
        controller.closeAllDocuments();
        const QString file = path(c.file);
        // The first answer is for the open panel: OK, with the case's file selected in the dialog.
        modals.answerPanel(platform::ui::ModalResponseOK, [file](QDialog *dialog) {
            auto *panel = qobject_cast<QFileDialog *>(dialog);
            ASSERT_NE(panel, nullptr);
            panel->selectFile(file);
        });
        QString shownEncoding, shownTitle;
        // The second answer is for the preview. Its title, and the encoding its popup shows, are
        // captured while it is up; then the case's response ends it.
        modals.answerPanel(c.response, [&](QDialog *dialog) {
            shownTitle = dialog->windowTitle();
            shownEncoding = controller.textImportPreview().popupButton()->titleOfSelectedItem();
        });
        const std::size_t before = modals.shown().size();
        controller.openDocument();
        ASSERT_EQ(modals.shown().size(), before + 2) << "the open panel, then the preview";
        EXPECT_EQ(modals.shown()[before + 1].objectName, QStringLiteral("textImportPreview"));
        EXPECT_EQ(shownTitle, QString::fromLatin1(c.file));
        EXPECT_EQ(shownEncoding, platform::TextEncodings::localizedNameOfStringEncoding(c.detected));
        // A case with an empty first item expects no document; the count check above already
        // showed that no alert followed the cancel.
        if (c.firstItem.isEmpty()) {
            EXPECT_TRUE(controller.documents().empty());
            continue;
        }
        ASSERT_EQ(controller.documents().size(), 1u);
        auto *document = dynamic_cast<WLDocument *>(controller.documents().front().get());
        ASSERT_NE(document, nullptr);
        const QNNodeRef root = document->dataSource()->rootItem();
        ASSERT_GT(root->countChildren(), 0u);
        // The first child of the root holds the file's first line as its title.
        EXPECT_EQ(QNNode::textOfValue(root->children().front()->data().value(QStringLiteral("title"))), c.firstItem);
    }
    controller.closeAllDocuments();
}

// A file name holding a direction override and a line break: the preview's title shows them
// escaped, on one line read left to right.
TEST_F(ApplicationTest, ThePreviewTitleShowsTheHiddenCharactersOfTheFileNameEscaped)
{
    const QString name = QStringLiteral("\u202Etxt.exe\nfake line.txt");
    put(path(name), "plain words\n");
    platform::DefaultsController::sharedUserDefaultsController().setValueForKey(
        true, QString(WLPrefKey::UseEncodingAutoDetectionAtOpenTextFile));
    WLDocumentController controller;
    QString shownTitle;
    // Cancel closes the preview, so no document is made and the open returns nullptr.
    modals.answerPanel(platform::ui::ModalResponseCancel, [&](QDialog *dialog) { shownTitle = dialog->windowTitle(); });
    Error error;
    EXPECT_EQ(controller.openDocumentWithContentsOfURL(QUrl::fromLocalFile(path(name)), true, &error), nullptr);
    ASSERT_FALSE(modals.shown().empty());
    EXPECT_EQ(modals.shown().back().objectName, QStringLiteral("textImportPreview"));
    // Every hidden character appears as a backslash escape, so the title holds neither the
    // override nor the line break.
    EXPECT_EQ(shownTitle.toStdString(), "\\u202Etxt.exe\\nfake line.txt");
}

TEST_F(ApplicationTest, OpenPanelSavesRecentEncodingsOnlyForText)
{
    writeNative("a.plovo", "A");
    put(path("t.txt"), "plain");
    auto &values = platform::DefaultsController::sharedUserDefaultsController();
    const QString recentKey(WLPrefKey::RecentlyUsedCharacterEncodings);
    // Automatic detection starts off, and the export encoding is set; the controller selects that
    // encoding when it is not detecting.
    values.setValueForKey(false, QString(WLPrefKey::UseEncodingAutoDetectionAtOpenTextFile));
    values.setValueForKey(QVariant::fromValue<qulonglong>(platform::ISOLatin1StringEncoding),
                          QString(WLPrefKey::ExportTextEncoding));
    // The recent list starts with UTF-8 at its front.
    platform::UserDefaults::standardUserDefaults().setObjectForKey(
        QVariantList{QVariant::fromValue<qulonglong>(platform::UTF8StringEncoding)}, recentKey);
    WLDocumentController controller;
    auto recentFront = [&] {
        return platform::UserDefaults::standardUserDefaults().objectForKey(recentKey).toList().value(0).toULongLong();
    };

    struct Case {
        std::vector<const char *> files;
        bool autoDetect;
        platform::StringEncoding front;
    };
    // Only the last case, a text file chosen with detection off, puts the selected encoding, ISO
    // Latin 1, at the front of the recent list. A native file alone, no file at all, or detection
    // on leave UTF-8 there.
    const Case cases[] = {
        {{"a.plovo"}, false, platform::UTF8StringEncoding},
        {{}, false, platform::UTF8StringEncoding},
        {{"t.txt"}, true, platform::UTF8StringEncoding},
        {{"a.plovo", "t.txt"}, false, platform::ISOLatin1StringEncoding},
    };
    for (const Case &c : cases) {
        values.setValueForKey(c.autoDetect, QString(WLPrefKey::UseEncodingAutoDetectionAtOpenTextFile));
        PanelDouble panel;
        for (const char *file : c.files)
            panel.chosen << url(file);
        // The double shows no dialog; runModalOpenPanel reads its answer and its URLs.
        controller.runModalOpenPanel(panel, controller.typeTable().readableTypes());
        EXPECT_EQ(controller.isAuto(), c.autoDetect);
        if (!c.autoDetect)
            EXPECT_EQ(controller.selectedEncoding(), platform::ISOLatin1StringEncoding);
        EXPECT_EQ(recentFront(), c.front) << c.files.size();
        // Plain text is among the types offered in every case.
        EXPECT_TRUE(panel.typesShown.contains(WLDocument::PlainTextType));
    }
}

TEST_F(ApplicationTest, QuitReviewsEditedDocumentsAndCancelRunsTheCleanUp)
{
    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    TestController controller;
    Error error;
    platform::Document *doc = controller.openUntitledDocumentAndDisplay(false, &error);
    ASSERT_NE(doc, nullptr);
    int willSave = 0;
    platform::ObserverHandle observer(center, center.addObserver(WLDocument::WillSaveDocumentNotification, doc,
                                                                 [&](const platform::Notification &) { ++willSave; }));
    // Marks the untitled document as edited, so quitting must deal with it.
    doc->updateChangeCount(platform::DocumentChange::Done);
    // An untitled document is kept as its autosave at quit; the question comes only
    // when that fails: here the autosave folder cannot be made (a file is in its way).
    put(path("in-the-way"), "x");
    // A regular file stands where the autosave folder's parent would be, so making the folder
    // fails.
    platform::Document::setAutosaveDirectory(path("in-the-way/Autosave"));
    struct Reset {
        // Restores the default directory at scope exit, even when an assertion stops the test
        // early.
        ~Reset() { platform::Document::setAutosaveDirectory(QString()); }
    } reset;

    struct Case {
        const char *answer;
        bool quits;
    };
    // Cancel comes first: after Don't Save the document is gone, and there would be nothing left
    // to ask about.
    const Case cases[] = {{"Cancel", false}, {"Don\u2019t Save", true}};
    for (const Case &c : cases) {
        int quits = 0;
        // Each quit first shows the autosave error, answered OK, then the save question, answered
        // with the case's button.
        modals.answerAlertWithButton("OK"); // the autosave's error
        modals.answerAlertWithButton(QString::fromUtf8(c.answer));
        // runTermination returns whether the application quits, and calls the quit callback only
        // then.
        EXPECT_EQ(VYRApplication::runTermination(&controller, [&] { ++quits; }), c.quits) << c.answer;
        EXPECT_EQ(quits, c.quits ? 1 : 0);
        // The cancelled quit runs the clean-up once; the Don't Save quit does not run it again, so
        // the count stays at 1.
        EXPECT_EQ(controller.didEnd, 1) << "only the cancelled quit cleans up";
        EXPECT_EQ(controller.isInTerminate(), c.quits);
    }
    EXPECT_EQ(willSave, 4) << "each quit has the documents commit their text, and its autosave announces itself";
    // Quitting without saving closes the document.
    EXPECT_TRUE(controller.documents().empty());
}

TEST_F(ApplicationTest, TabChangesAreRelayedAsOneNotification)
{
    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    WLAppController delegate;
    delegate.launch({}, dir.path());
    WLDocumentController *controller = delegate.documentController();
    int relayed = 0;
    // Observes the relayed notification, with the controller as sender.
    platform::ObserverHandle observer(center, center.addObserver(WLDocumentController::DidChangeRestorableStateNotification,
                                                                 controller, [&](const platform::Notification &) { ++relayed; }));
    int sender = 0;
    // Posted with an unrelated sender. Each of the three names is relayed as one restorable-state
    // change of the controller, giving 3.
    for (const QString &name : {WLDocumentController::WindowControllerDidChangeNumberOfTabsNotification,
                                WLDocumentController::WindowControllerDidChangeSelectedTabNotification,
                                WLDocumentController::WindowControllerDidChangeTabsOrderNotification})
        center.post(name, &sender);
    EXPECT_EQ(relayed, 3);

    // The home page opens through the seam.
    QList<QUrl> opened;
    // Replaces the URL opener with one that records what it is given; it is reset right after the
    // call.
    WLAppController::setURLOpener([&](const QUrl &u) {
        opened << u;
        return true;
    });
    delegate.openHomeWebSite();
    WLAppController::setURLOpener({});
    ASSERT_EQ(opened.size(), 1);
    // Either http or https.
    EXPECT_TRUE(opened[0].scheme().startsWith("http"));
    // The tests run on the main thread.
    EXPECT_TRUE(WLAppController::inMainThread());
}

} // namespace

namespace {

TEST_F(ApplicationTest, AHomePageNoBrowserOpensIsNamedInAnAlert)
{
    WLAppController delegate;
    const QString address = WLUIString::homeWebSiteURL();
    // The opener is asked once either way. Only a refusal shows an alert, which names the address
    // and has a single OK button.
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "a browser opens it" : "no browser is found");
        int asked = 0;
        WLAppController::setURLOpener([&](const QUrl &) {
            ++asked;
            return opens;
        });
        const std::size_t before = modals.shown().size();
        if (!opens)
            modals.answerAlert(platform::ui::AlertFirstButtonReturn);
        delegate.openHomeWebSite();
        WLAppController::setURLOpener({});
        EXPECT_EQ(asked, 1);
        ASSERT_EQ(modals.shown().size(), before + (opens ? 0 : 1));
        if (!opens) {
            const auto &alert = modals.shown().back();
            EXPECT_TRUE((alert.messageText + alert.informativeText).contains(address))
                << (alert.messageText + " / " + alert.informativeText).toStdString();
            EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
        }
    }
    // Every queued answer was used, so no expected alert failed to appear.
    EXPECT_EQ(modals.unusedAnswers(), 0u);
}

} // namespace
