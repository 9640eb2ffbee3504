// Reverting to the saved file and to kept saves, under open windows.
#include "tests/app/OpenDocumentsFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/FileSystems.h"

#include "app/WLDocument.h"
#include "model/WLPrefDefaults.h"
#include "platform/core/DelayedMessages.h"
#include "platform/document/SavedVersions.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/undo/UndoManager.h"
#include "tests/model/OutlineShape.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QCoreApplication>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

namespace {

QStringList titlesOf(WLWindowController *controller)
{
    QStringList titles;
    for (WLWidgetController *widget : controller->widgetControllers())
        titles << widget->widgetTitleForDocumentDisplayName();
    return titles;
}

class RevertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
        WLWindow::registerResources();
        platform::Document::setAlertPresenter(&errors);
        platform::versions::setFolder(dir.filePath("Versions"));
    }
    void TearDown() override
    {
        platform::Document::setAlertPresenter(nullptr);
        platform::versions::setFolder(QString());
        flush();
    }
    void flush()
    {
        for (int i = 0; i < 20 && runLoop.runDue() > 0; ++i) {
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(dir.filePath(name)); }
    void writeNative(const QString &name, const std::string &shape) { lovotest::writeOutlineFile(url(name).toLocalFile(), shape); }
    std::unique_ptr<WLDocument> open(const QString &name)
    {
        auto doc = std::make_unique<WLDocument>();
        platform::Error error;
        EXPECT_TRUE(doc->initWithContentsOfURL(url(name), WLDocument::PlainNativeType, &error)) << error.code;
        doc->makeWindowControllers();
        return doc;
    }
    // An edit the document counts, as an editing action makes it.
    static void addTopItem(WLDocument &doc, const QString &title)
    {
        doc.dataSource()->addChildrenToItem(QNNodeList{outline::item(title)}, doc.dataSource()->rootItem());
        doc.updateChangeCount(platform::DocumentChange::Done);
    }
    static std::string shapeOf(WLDocument &doc) { return outline::shape(doc.dataSource()->rootItem()); }

    platform::ManualRunLoop runLoop;
    platform::TemporaryStandardUserDefaults settings;
    QTemporaryDir dir;
    lovotest::RecordedDocumentAlerts errors;
    lovotest::ScriptedModals modals;
};

} // namespace

TEST_F(RevertTest, RevertingTheOnlyDocumentKeepsItsWindowShownWithItsTabsAndFrame)
{
    writeNative("one.plovo", "A(A1) B C");
    auto doc = open("one.plovo");
    WLWindowController *window = doc->windowController();
    ASSERT_TRUE(window);
    ASSERT_TRUE(doc->showItemSeparately(outline::find(doc->dataSource()->rootItem(), "B")));
    ASSERT_TRUE(doc->showItemSeparately(outline::find(doc->dataSource()->rootItem(), "A")));
    platform::Error error;
    ASSERT_TRUE(doc->saveToURL(doc->fileURL(), doc->fileType(), platform::SaveOperation::Save, &error));
    const QStringList before = titlesOf(window);
    const QRectF frame = WLWindowFrames::normalFrameOfWindow(window->window());
    addTopItem(*doc, "typed");
    ASSERT_TRUE(doc->isDocumentEdited());

    ASSERT_TRUE(doc->revertToContentsOfURL(doc->fileURL(), doc->fileType(), &error)) << error.code;
    // Seen before the next turn: the last-window rule finds a window to keep.
    ASSERT_EQ(doc->windowController(), window);
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(titlesOf(window), before);
    EXPECT_EQ(WLWindowFrames::normalFrameOfWindow(window->window()), frame);
    EXPECT_EQ(shapeOf(*doc), "A(A1) B C");
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_FALSE(doc->undoManager()->canUndo()) << "reverting leaves nothing to undo";
    flush();
    EXPECT_TRUE(window->window()->isVisible());
}

TEST_F(RevertTest, ARevertWhoseReadFailsLeavesTheDocumentAndItsWindowsAsTheyWere)
{
    struct Case {
        const char *name;
        std::function<void(const QString &path)> spoil;
    };
    const Case cases[] = {
        {"file deleted", [](const QString &path) { QFile::remove(path); }},
        {"file damaged",
         [](const QString &path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write("bplist00 damaged beyond reading");
         }},
        {"file unreadable", [](const QString &path) { QFile::setPermissions(path, QFileDevice::WriteOwner); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeNative("kept.plovo", "A B");
        auto doc = open("kept.plovo");
        ASSERT_TRUE(doc->showItemSeparately(outline::find(doc->dataSource()->rootItem(), "A")));
        WLWindowController *window = doc->windowController();
        QNDataSource *model = doc->dataSource();
        addTopItem(*doc, "typed");
        c.spoil(doc->fileURL().toLocalFile());
        if (::geteuid() == 0 && QString(c.name) == "file unreadable")
            continue; // root reads anything
        modals.answerAlertWithButton("Revert");
        EXPECT_FALSE(doc->revertDocumentToSaved());
        EXPECT_EQ(errors.shown.size(), 1);
        errors.shown.clear();
        EXPECT_EQ(doc->dataSource(), model);
        EXPECT_EQ(shapeOf(*doc), "A B typed");
        EXPECT_TRUE(doc->isDocumentEdited());
        EXPECT_EQ(doc->windowController(), window);
        EXPECT_EQ(titlesOf(window), QStringList({doc->displayName(), "A"}));
        EXPECT_TRUE(window->window()->isVisible());
        QFile::setPermissions(doc->fileURL().toLocalFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(doc->fileURL().toLocalFile());
    }
}

TEST_F(RevertTest, RevertToSavedAfterAnAutosaveReturnsToTheExplicitSave)
{
    writeNative("saved.plovo", "A B");
    auto doc = open("saved.plovo");
    const QString path = doc->fileURL().toLocalFile();
    addTopItem(*doc, "first");
    platform::Error error;
    ASSERT_TRUE(doc->autosaveWithImplicitCancellability(false, &error)) << error.code;
    ASSERT_TRUE(platform::versions::holdsAutosave(path));

    // Asked first: Cancel changes nothing.
    modals.answerAlertWithButton("Cancel");
    EXPECT_FALSE(doc->revertDocumentToSaved());
    EXPECT_EQ(shapeOf(*doc), "A B first");

    modals.answerAlertWithButton("Revert");
    ASSERT_TRUE(doc->revertDocumentToSaved());
    EXPECT_EQ(shapeOf(*doc), "A B");
    EXPECT_EQ(doc->fileURL().toLocalFile(), path);
    EXPECT_TRUE(doc->isDocumentEdited()) << "the file still holds the autosave";

    // Autosaving the reverted outline keeps no autosave as a save of the user's.
    ASSERT_TRUE(doc->autosaveWithImplicitCancellability(false, &error));
    EXPECT_EQ(platform::versions::versionsOfFile(path).size(), 1);

    // A second explicit save, then an autosave over it: Revert To still reaches the first.
    addTopItem(*doc, "second");
    ASSERT_TRUE(doc->saveToURL(doc->fileURL(), doc->fileType(), platform::SaveOperation::Save, &error));
    addTopItem(*doc, "third");
    ASSERT_TRUE(doc->autosaveWithImplicitCancellability(false, &error));
    const QList<platform::versions::Version> kept = platform::versions::versionsOfFile(path);
    ASSERT_EQ(kept.size(), 2);
    modals.answerAlertWithButton("Revert");
    ASSERT_TRUE(doc->revertDocumentToSaved());
    EXPECT_EQ(shapeOf(*doc), "A B second");
    ASSERT_TRUE(doc->revertToSavedPath(kept.last().path));
    EXPECT_EQ(shapeOf(*doc), "A B");
}

TEST_F(RevertTest, RevertToSavedReturnsWhatAnotherProcessAutosavedIntoTheFile)
{
    writeNative("shared.plovo", "A B");
    const QString path = dir.filePath("shared.plovo");
    struct utimbuf old {1500000000, 1500000000};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &old), 0);
    // Two runs of Lovo have the file open; the other one autosaves its edit into it.
    auto mine = open("shared.plovo");
    auto theirs = open("shared.plovo");
    addTopItem(*theirs, "theirs");
    platform::Error error;
    ASSERT_TRUE(theirs->autosaveWithImplicitCancellability(false, &error)) << error.code;
    ASSERT_TRUE(platform::versions::holdsAutosave(path));
    addTopItem(*mine, "mine");

    modals.answerAlertWithButton("Revert");
    ASSERT_TRUE(mine->revertDocumentToSaved());
    EXPECT_EQ(shapeOf(*mine), "A B theirs") << "what the file holds now: the other run's mark is not this one's autosave";
    EXPECT_FALSE(mine->isDocumentEdited());

    // The run that autosaved goes back to the explicit save before it.
    modals.answerAlertWithButton("Revert");
    ASSERT_TRUE(theirs->revertDocumentToSaved());
    EXPECT_EQ(shapeOf(*theirs), "A B");
}

TEST_F(RevertTest, ACleanUpWhileTheFileIsOpenAndAutosavedKeepsItsSave)
{
    // The document stands for another running instance: it has the file open with its
    // edits autosaved in place. A launch's clean-up two months later keeps the save.
    writeNative("open.plovo", "A B");
    auto doc = open("open.plovo");
    const QString path = doc->fileURL().toLocalFile();
    addTopItem(*doc, "edit");
    platform::Error error;
    ASSERT_TRUE(doc->autosaveWithImplicitCancellability(false, &error)) << error.code;
    ASSERT_EQ(platform::versions::versionsOfFile(path).size(), 1);

    platform::versions::prune(QDateTime::currentDateTimeUtc().addDays(60));

    ASSERT_EQ(platform::versions::versionsOfFile(path).size(), 1);
    EXPECT_TRUE(platform::versions::holdsAutosave(path));
    EXPECT_TRUE(doc->canRevertDocumentToSaved());
    modals.answerAlertWithButton("Revert");
    ASSERT_TRUE(doc->revertDocumentToSaved());
    EXPECT_EQ(shapeOf(*doc), "A B");
}

// Edits undone back to the first save and saved again: that save is the last one, though
// an older kept save holds the same bytes.
TEST_F(RevertTest, RevertToSavedAfterUndoingBackToAnEarlierSaveReturnsThatSave)
{
    writeNative("trip.plovo", "Start");
    auto doc = open("trip.plovo");
    const QString path = doc->fileURL().toLocalFile();
    QNTreeUndoController *tree = doc->dataSource()->treeUndoController();
    platform::UndoManager *undo = doc->undoManager();
    auto add = [&](const QString &title) {
        tree->addChildToItem(outline::item(title), doc->dataSource()->rootItem());
        undo->endOfEventTurn();
    };
    platform::Error error;
    auto save = [&] {
        ASSERT_TRUE(doc->saveToURL(doc->fileURL(), doc->fileType(), platform::SaveOperation::Save, &error)) << error.code;
    };
    auto autosave = [&] { ASSERT_TRUE(doc->autosaveWithImplicitCancellability(false, &error)) << error.code; };
    add("a");
    save(); // "Start a"
    add("b");
    autosave();
    save(); // "Start a b"
    add("c");
    autosave();
    undo->undo();
    undo->undo();
    ASSERT_EQ(shapeOf(*doc), "Start a");
    save(); // the bytes of the first save
    add("d");
    autosave();

    modals.answerAlertWithButton("Revert");
    ASSERT_TRUE(doc->revertDocumentToSaved());
    EXPECT_EQ(shapeOf(*doc), "Start a") << "the last save";
    const QList<platform::versions::Version> kept = platform::versions::versionsOfFile(path);
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_EQ(kept.first().path, doc->lastExplicitSavePath());
}

// Reverted to what its file holds, the document is unedited, and so is its window.
TEST_F(RevertTest, AWindowShowsNoEditOnceRevertedToWhatItsFileHolds)
{
    writeNative("rv.plovo", "A B");
    auto doc = open("rv.plovo");
    doc->showWindows();
    flush();
    WLWindowController *window = doc->windowController();
    ASSERT_TRUE(window && window->isWindowLoaded());
    addTopItem(*doc, "edit");
    flush();
    ASSERT_TRUE(window->window()->isWindowModified());
    modals.answerAlertWithButton("Revert");
    ASSERT_TRUE(doc->revertDocumentToSaved());
    flush();
    EXPECT_EQ(shapeOf(*doc), "A B");
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_FALSE(window->window()->isWindowModified()) << "the window still shows an edit";
}

// A saved document's file deleted, and another file made at its freed inode with its size and
// time (by the user, or by another user who opens it to all): that file is not the document's.
// Nothing is written into it, it is never kept as the document's save, and Revert To Last
// Saved Version never offers its bytes.
TEST_F(RevertTest, AFileMadeAtTheDocumentsFreedInodeIsNeitherWrittenNorKeptAsItsSave)
{
    const bool root = ::geteuid() == 0;
    int n = 0;
    for (const uid_t owner : {::geteuid(), uid_t(65534)}) {
        if (owner != ::geteuid() && !root)
            continue;
        SCOPED_TRACE(owner == ::geteuid() ? "made by the same user" : "made by another user");
        const QString folder = QStringLiteral("f%1").arg(++n);
        QDir(dir.path()).mkpath(folder);
        writeNative(folder + "/F.plovo", "A B");
        auto doc = open(folder + "/F.plovo");
        const QString path = doc->fileURL().toLocalFile();
        platform::Error error;
        // A save kept (by an autosave over it), then the user's own save again: the file last holds a save.
        addTopItem(*doc, "c");
        ASSERT_TRUE(doc->autosaveWithImplicitCancellability(false, &error)) << error.code;
        addTopItem(*doc, "d");
        ASSERT_TRUE(doc->saveToURL(doc->fileURL(), doc->fileType(), platform::SaveOperation::Save, &error));
        flush();
        struct stat was = {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &was), 0);
        ASSERT_TRUE(QFile::remove(path));
        // The document sees it gone (as at a key or its window's return): a file held is let go.
        EXPECT_EQ(int(doc->followFile()), int(platform::Document::FileState::Deleted));
        // Files made beside it until one takes its inode.
        const QString made = lovotest::fileAtFreedInode(dir.filePath(folder), was.st_ino);
        if (made.isEmpty()) {
            std::cout << "[  NOTE    ] no file was given the freed inode here" << std::endl;
            continue;
        }
        ASSERT_EQ(::truncate(QFile::encodeName(made).constData(), was.st_size), 0);
        QByteArray theirs;
        {
            QFile file(made);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            theirs = file.readAll();
        }
        ASSERT_EQ(::chown(QFile::encodeName(made).constData(), owner, owner), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(made).constData(), 0666), 0);
        const struct timespec times[2] = {was.st_mtim, was.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(made).constData(), times, 0), 0);

        addTopItem(*doc, "typed");
        doc->autosaveWithImplicitCancellability(true, &error);
        flush();
        EXPECT_EQ(doc->fileURL().toLocalFile().toStdString(), path.toStdString()) << "the document followed a file not its own";
        QFile file(made);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == theirs) << "the other file keeps its bytes";
        struct stat now = {};
        ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &now), 0);
        EXPECT_EQ(now.st_mode & 07777, 0666u) << "and its mode";
        EXPECT_EQ(now.st_ino, was.st_ino);
        for (const QString &of : {path, made}) {
            for (const platform::versions::Version &version : platform::versions::listedVersionsOfFile(of)) {
                struct stat kept = {};
                ASSERT_EQ(::stat(QFile::encodeName(version.path).constData(), &kept), 0);
                EXPECT_FALSE(kept.st_ino == now.st_ino && kept.st_dev == now.st_dev) << "a kept save is the other file";
                QFile keptFile(version.path);
                ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
                EXPECT_FALSE(keptFile.readAll() == theirs) << "a kept save holds the other file's bytes";
            }
        }
        // Revert To Last Saved Version: never the other file's bytes.
        const QString last = doc->lastExplicitSavePath();
        if (QFileInfo(last).isFile()) {
            QFile lastFile(last);
            ASSERT_TRUE(lastFile.open(QIODevice::ReadOnly));
            EXPECT_FALSE(lastFile.readAll() == theirs) << "Revert offers the other file as the user's save";
        }
        doc->close();
    }
}
