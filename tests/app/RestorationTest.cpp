// What a quit records and what the next launch reopens from it: documents,
// windows, tabs, frames and untitled work; damaged records never cost a document.
#include "app/VYRApplication.h"
#include "app/WLAppController.h"
#include "app/WLDocumentController.h"

#include "model/WLPrefDefaults.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/Instance.h"
#include "platform/document/SavedVersions.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/StateRestoration.h"
#include "platform/text/AttributedString.h"
#include "platform/undo/UndoManager.h"
#include "tests/model/OutlineShape.h"
#include "tests/support/ScriptedModals.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using platform::Error;

QStringList titlesOf(WLWindowController *controller)
{
    QStringList titles;
    for (WLWidgetController *widget : controller->widgetControllers())
        titles << widget->widgetTitleForDocumentDisplayName();
    return titles;
}

// The top items' titles, plain or rich.
QStringList topTitles(WLDocument *document)
{
    QStringList titles;
    for (const QNNodeRef &child : document->dataSource()->rootItem()->children()) {
        const QVariant title = child->data().value(QStringLiteral("title"));
        titles << (title.canConvert<platform::AttributedString>() && title.typeId() != QMetaType::QString
                       ? title.value<platform::AttributedString>().string()
                       : title.toString());
    }
    return titles;
}

WLDocument *outlineOf(const std::shared_ptr<platform::Document> &document)
{
    return dynamic_cast<WLDocument *>(document.get());
}

// Two screens side by side, so that frames are fitted the same way on any machine.
struct TwoScreens : WLScreens {
    QList<WLScreen> screens() const override
    {
        return {{QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 778)}, {QRectF(1280, 0, 1024, 768), QRectF(1280, 0, 1024, 768)}};
    }
};

class RestorationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        WLAppController::registerResources();
        WLAppController::initialize();
        platform::Document::setAlertPresenter(&panels);
        platform::ui::StateRestoration::setRecordPath(dir.filePath("data/RestorableState.plist"));
        platform::Document::setAutosaveDirectory(dir.filePath("data/Autosave Information"));
        platform::versions::setFolder(dir.filePath("data/Versions"));
        WLDocumentController::setReopeningMarkPath(dir.filePath("data/Reopening"));
        WLScreens::setCurrent(&screens);
        QDir().mkpath(dir.filePath("files"));
    }
    void TearDown() override
    {
        platform::Document::setAlertPresenter(nullptr);
        platform::ui::StateRestoration::setRecordPath(QString());
        platform::Document::setAutosaveDirectory(QString());
        platform::versions::setFolder(QString());
        WLDocumentController::setReopeningMarkPath(QString());
        WLScreens::setCurrent(nullptr);
        platform::uncaughtExceptionHandler() = nullptr;
    }
    QString path(const QString &name) const { return dir.filePath("files/" + name); }
    void writeNative(const QString &name, const std::string &shape)
    {
        WLDocument doc;
        doc.makeEmptyDataSource();
        outline::build(doc.dataSource()->rootItem(), shape);
        Error error;
        ASSERT_TRUE(doc.saveToURL(QUrl::fromLocalFile(path(name)), WLDocument::PlainNativeType,
                                  platform::SaveOperation::SaveAs, &error));
    }
    // Quits the delegate's run as Ctrl+Q does; answers whether the quit went ahead.
    bool quit(WLAppController &delegate)
    {
        int quits = 0;
        const bool done = VYRApplication::runTermination(delegate.documentController(), [&] { ++quits; });
        flush();
        return done && quits == 1;
    }
    void flush()
    {
        for (int i = 0; i < 20 && runLoop.runDue() > 0; ++i) {
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    WLDocument *documentNamed(WLAppController &delegate, const QString &name)
    {
        for (const auto &document : delegate.documentController()->documents())
            if (document->displayName() == name)
                return outlineOf(document);
        return nullptr;
    }
    // The record as written by the last quit, and a record written in its place.
    QVariantMap recordedState()
    {
        QString why;
        const auto record = platform::ui::StateRestoration::read(&why);
        EXPECT_TRUE(record) << why.toStdString();
        return record ? record->application.value(WLDocumentController::RestorableStateKey).toMap() : QVariantMap();
    }
    void replaceRecordedState(const QVariantMap &state)
    {
        QString why;
        auto record = platform::ui::StateRestoration::read(&why);
        ASSERT_TRUE(record);
        record->application.insert(WLDocumentController::RestorableStateKey, state);
        ASSERT_TRUE(platform::ui::StateRestoration::write(*record, nullptr));
    }
    // A first run: "one" with tabs B and A (in that order, B selected) and a chosen frame,
    // "two" alone, and an untitled document with an item typed. Then Quit.
    void firstRun()
    {
        writeNative("one.plovo", "A(A1(A11)) B C");
        writeNative("two.plovo", "X Y");
        WLAppController delegate;
        ASSERT_EQ(delegate.launch({path("one.plovo"), path("two.plovo")}, dir.path()), 2);
        WLDocument *one = documentNamed(delegate, "one");
        ASSERT_TRUE(one);
        const QNNodeRef root = one->dataSource()->rootItem();
        WLWindowController *window = one->windowController();
        ASSERT_TRUE(one->showItemSeparately(outline::find(root, "A11")));
        ASSERT_TRUE(one->showItemSeparately(outline::find(root, "B")));
        window->moveWidgetWithControllerToIndex(one->widgetControllerForItem(outline::find(root, "B")), 1);
        window->selectWidgetAtIndex(1);
        ASSERT_TRUE(WLWindowFrames::applyFrame(window->window(), QRectF(1400, 100, 640, 480)));
        expectedTitles = titlesOf(window);
        expectedFrame = WLWindowFrames::normalFrameOfWindow(window->window());
        Error error;
        auto *untitled = dynamic_cast<WLDocument *>(delegate.documentController()->openUntitledDocumentAndDisplay(true, &error));
        ASSERT_TRUE(untitled);
        untitled->dataSource()->addChildrenToItem(QNNodeList{outline::item("typed text")}, untitled->dataSource()->rootItem());
        untitled->updateChangeCount(platform::DocumentChange::Done);
        expectedUntitled = topTitles(untitled);
        ASSERT_TRUE(expectedUntitled.contains("typed text"));
        ASSERT_TRUE(quit(delegate));
        EXPECT_EQ(modals.shown().size(), 0u) << "quitting asks nothing while every autosave works";
    }

    platform::ManualRunLoop runLoop;
    platform::TemporaryStandardUserDefaults defaults;
    QTemporaryDir dir;
    WLDocumentPanels panels;
    lovotest::ScriptedModals modals;
    TwoScreens screens;
    QStringList expectedTitles;
    QStringList expectedUntitled;
    QRectF expectedFrame;
};

} // namespace

TEST_F(RestorationTest, ALaunchAfterQuitReopensTheDocumentsWindowsTabsFramesAndUntitledWork)
{
    firstRun();
    const QVariantMap state = recordedState();
    EXPECT_EQ(state.value("documentsInfo").toList().size(), 3);
    EXPECT_EQ(state.value("windowsInfo").toList().size(), 3);

    WLAppController delegate;
    EXPECT_EQ(delegate.launch({}, dir.path()), 0);
    ASSERT_EQ(delegate.documentController()->documents().size(), 3u) << "no new untitled document beside them";
    WLDocument *one = documentNamed(delegate, "one");
    ASSERT_TRUE(one && documentNamed(delegate, "two"));
    WLWindowController *window = one->windowController();
    EXPECT_EQ(titlesOf(window), expectedTitles);
    EXPECT_EQ(window->selectedWidgetIndex(), 1u);
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(WLWindowFrames::normalFrameOfWindow(window->window()), expectedFrame);
    EXPECT_FALSE(one->undoManager()->canUndo()) << "reopening leaves nothing to undo";

    WLDocument *untitled = nullptr;
    for (const auto &document : delegate.documentController()->documents())
        if (document->fileURL().isEmpty())
            untitled = outlineOf(document);
    ASSERT_TRUE(untitled);
    EXPECT_EQ(topTitles(untitled), expectedUntitled);
    EXPECT_TRUE(untitled->isDocumentEdited());
    EXPECT_TRUE(untitled->windowController()->window()->isVisible());
    EXPECT_TRUE(QFileInfo::exists(untitled->autosavedContentsFileURL().toLocalFile()));

    // Closing it as the user does (Don't Save) lets its autosave go for good.
    const QString autosave = untitled->autosavedContentsFileURL().toLocalFile();
    untitled->close();
    EXPECT_FALSE(QFileInfo::exists(autosave));
    ASSERT_TRUE(quit(delegate));
}
