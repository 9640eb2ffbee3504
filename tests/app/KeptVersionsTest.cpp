// Kept versions of a document however its file is reached: autosave in place, Save and
// Restore keep every state, with the real document, window and version browser joined.
#include "tests/support/QuietFork.h"
#include "tests/support/FileSystems.h"
#include "tests/support/UnprivilegedChild.h"
#include "tests/app/OpenDocumentsFixture.h"
#include "tests/support/TestSupport.h"

#include "platform/document/SavedVersions.h"
#include "platform/ui/VersionBrowser.h"
#include "model/QNTreeUndoController.h"
#include "platform/undo/UndoManager.h"
#include "tests/model/OutlineShape.h"
#include "windows/WLWindowController.h"

#include "platform/archive/BinaryPropertyList.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using platform::ui::VersionBrowser;

class KeptVersionsTest : public lovotest::OpenDocumentsFixture {
public: // the tables below reach the fixture through a reference
    static std::string shapeOfFile(const QString &path)
    {
        WLDocument doc;
        platform::Error error;
        if (!doc.initWithContentsOfURL(QUrl::fromLocalFile(path), WLDocument::PlainNativeType, &error))
            return "(unreadable)";
        return outline::shape(doc.dataSource()->rootItem());
    }
    static void addTopItem(WLDocument &doc, const QString &title)
    {
        doc.dataSource()->addChildrenToItem(QNNodeList{outline::item(title)}, doc.dataSource()->rootItem());
        doc.updateChangeCount(platform::DocumentChange::Done);
    }
    static void autosave(WLDocument &doc)
    {
        platform::Error error;
        ASSERT_TRUE(doc.autosaveWithImplicitCancellability(false, &error)) << error.code;
    }
    // What Browse All Versions lists for the document, as outlines, newest first.
    static std::vector<std::string> listed(WLDocument &doc)
    {
        std::vector<std::string> shapes;
        for (const VersionBrowser::Version &version : VersionBrowser::versionsOfFile(doc.fileURL().toLocalFile()))
            shapes.push_back(shapeOfFile(version.path));
        return shapes;
    }
    static bool lists(WLDocument &doc, const std::string &shape)
    {
        const auto shapes = listed(doc);
        return std::find(shapes.begin(), shapes.end(), shape) != shapes.end();
    }
    // Browse All Versions, choose the version holding that outline, Restore.
    bool restore(WLDocument &doc, const std::string &shape)
    {
        if (!doc.browseDocumentVersions())
            return false;
        VersionBrowser *browser = VersionBrowser::forDocument(&doc);
        if (!browser)
            return false;
        for (int i = 0; i < browser->versions().size(); ++i)
            if (shapeOfFile(browser->versions().at(i).path) == shape) {
                const bool done = browser->selectVersion(i) && browser->restore();
                flush();
                return done;
            }
        browser->done();
        flush();
        return false;
    }
    QString link(const QString &target, const QString &name)
    {
        EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(dir.filePath(name)).constData()), 0);
        return dir.filePath(name);
    }
    static void setFileTime(const QString &path, const QDateTime &time)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }
    static std::vector<std::string> sorted(std::vector<std::string> shapes)
    {
        std::sort(shapes.begin(), shapes.end());
        return shapes;
    }
    // The kept saves of the file, as outlines, the one kept last first.
    static std::vector<std::string> keptSaves(const QString &path)
    {
        std::vector<std::string> shapes;
        for (const platform::versions::Version &version : platform::versions::versionsOfFile(path))
            shapes.push_back(shapeOfFile(version.path));
        return shapes;
    }
    // What the version browser lists beside the file, as outlines.
    static std::vector<std::string> listedShapes(const QString &path)
    {
        std::vector<std::string> shapes;
        for (const platform::versions::Version &version : platform::versions::listedVersionsOfFile(path))
            shapes.push_back(shapeOfFile(version.path));
        return shapes;
    }
    // The date the fixture's clock stands at, moved on by so many days.
    QDateTime dateIn(double days) { return platform::dateFromPlistSeconds(runLoop.clock().now() + days * 24 * 3600); }
    // The end of a row: nothing was shown as an error, and the document is closed.
    void closeWithNoErrorShown(WLDocument &doc)
    {
        EXPECT_TRUE(errors.shown.isEmpty());
        errors.shown.clear();
        doc.close();
        flush();
    }
};

} // namespace

TEST_F(KeptVersionsTest, EveryWayToADocumentKeepsItsSavesAndTheStatesRestoreReplaces)
{
    struct Way {
        const char *name;
        // Makes a way to the real file and answers the path the document is opened by.
        std::function<QString(KeptVersionsTest &, const QString &real, const QString &tag)> reach;
    };
    const Way ways[] = {
        {"a plain path", [](KeptVersionsTest &, const QString &real, const QString &) { return real; }},
        {"an absolute link",
         [](KeptVersionsTest &t, const QString &real, const QString &tag) { return t.link(real, tag + ".plovo"); }},
        {"a relative link",
         [](KeptVersionsTest &t, const QString &real, const QString &tag) {
             return t.link(QDir(t.dir.path()).relativeFilePath(real), tag + ".plovo");
         }},
        {"a link to a link",
         [](KeptVersionsTest &t, const QString &real, const QString &tag) {
             t.link(QDir(t.dir.path()).relativeFilePath(real), tag + "-first.plovo");
             return t.link(tag + "-first.plovo", tag + ".plovo");
         }},
        {"a path through a linked folder",
         [](KeptVersionsTest &t, const QString &real, const QString &tag) {
             return t.link(QFileInfo(real).absolutePath(), tag) + "/" + QFileInfo(real).fileName();
         }},
    };
    struct Action {
        const char *name;
        std::function<void(KeptVersionsTest &, WLDocument &)> run;
    };
    const Action actions[] = {
        {"autosave in place",
         [](KeptVersionsTest &t, WLDocument &doc) {
             addTopItem(doc, "edit");
             autosave(doc);
             EXPECT_EQ(listed(doc), std::vector<std::string>{"Saved"}) << "the explicit save is listed";
             ASSERT_TRUE(t.restore(doc, "Saved"));
             EXPECT_EQ(shapeOf(doc), "Saved");
         }},
        {"Save",
         [](KeptVersionsTest &t, WLDocument &doc) {
             addTopItem(doc, "second");
             ASSERT_TRUE(doc.saveDocument());
             addTopItem(doc, "third");
             autosave(doc);
             EXPECT_EQ(listed(doc), (std::vector<std::string>{"Saved second", "Saved"}))
                 << "the explicit save and the file as opened are listed";
             ASSERT_TRUE(t.restore(doc, "Saved second"));
             EXPECT_EQ(shapeOf(doc), "Saved second");
         }},
        {"Restore",
         [](KeptVersionsTest &t, WLDocument &doc) {
             addTopItem(doc, "edit");
             autosave(doc);
             ASSERT_TRUE(t.restore(doc, "Saved"));
             EXPECT_EQ(shapeOf(doc), "Saved");
             EXPECT_TRUE(lists(doc, "Saved edit")) << "the autosaved state Restore replaced is listed";
             EXPECT_FALSE(doc.undoManager()->canUndo());
             autosave(doc);
             EXPECT_TRUE(lists(doc, "Saved edit")) << "and stays listed after the next autosave";
             // Unsaved, not even autosaved: replaced by Restore, listed all the same.
             addTopItem(doc, "typed");
             ASSERT_TRUE(t.restore(doc, "Saved"));
             EXPECT_TRUE(lists(doc, "Saved typed"));
             autosave(doc);
             // The states Restore kept are not the user's saves.
             EXPECT_EQ(shapeOfFile(doc.lastExplicitSavePath()), "Saved");
             t.modals.answerAlertWithButton("Revert");
             ASSERT_TRUE(doc.revertDocumentToSaved());
             EXPECT_EQ(shapeOf(doc), "Saved");
             // Restoring a kept state brings everything back.
             ASSERT_TRUE(t.restore(doc, "Saved edit"));
             EXPECT_EQ(shapeOf(doc), "Saved edit");
         }},
    };
    int n = 0;
    for (const Way &way : ways) {
        for (const Action &action : actions) {
            SCOPED_TRACE(std::string(way.name) + ", " + action.name);
            const QString tag = QString::number(++n);
            ASSERT_TRUE(QDir().mkpath(dir.filePath("real" + tag)));
            const QString real = dir.filePath("real" + tag + "/doc.plovo");
            writeNative(real, "Saved");
            const QString path = way.reach(*this, real, tag);
            const bool wasLink = QFileInfo(path).isSymLink();
            WLDocument &doc = open(path);

            action.run(*this, doc);

            EXPECT_EQ(QFileInfo(path).isSymLink(), wasLink) << "a link stays a link";
            closeWithNoErrorShown(doc);
        }
    }
}

TEST_F(KeptVersionsTest, ARestoreThatCannotKeepTheStateItReplacesReplacesNothing)
{
    const QString path = dir.filePath("doc.plovo");
    writeNative(path, "Saved");
    WLDocument &doc = open(path);
    addTopItem(doc, "typed");
    // The folder of kept saves cannot be made: a file has its name.
    const QString folder = platform::versions::folderForFile(path);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).absolutePath()));
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // The file's own save is listed; Restore it.
    ASSERT_TRUE(doc.browseDocumentVersions());
    VersionBrowser *browser = VersionBrowser::forDocument(&doc);
    ASSERT_TRUE(browser);
    ASSERT_EQ(browser->versions().size(), 1);

    EXPECT_FALSE(browser->restore());
    flush();
    EXPECT_EQ(errors.shown.size(), 1) << "the user is told";
    EXPECT_EQ(shapeOf(doc), "Saved typed") << "the document keeps what it holds";
    EXPECT_TRUE(doc.isDocumentEdited());
}

TEST_F(KeptVersionsTest, ARunningLovoKeepsTheNewestSavesOfADocumentUpToItsBound)
{
    const QString path = dir.filePath("often.plovo");
    writeNative(path, "Start");
    WLDocument &doc = open(path);
    const QDateTime first = QDateTime::currentDateTimeUtc().addDays(-1);
    const int saves = platform::versions::MaximumKept + 3;
    std::vector<std::string> saved;
    for (int i = 0; i < saves; ++i) {
        // A minute apart, as saves of a working day are.
        runLoop.clock().advance(60);
        addTopItem(doc, QStringLiteral("s%1").arg(i));
        ASSERT_TRUE(doc.saveDocument());
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(first.addSecs(60 * i), QFileDevice::FileModificationTime));
        }
        doc.setFileModificationDate(QFileInfo(path).lastModified());
        saved.push_back(shapeOf(doc));
        // The autosave in place over it keeps it.
        addTopItem(doc, QStringLiteral("e%1").arg(i));
        autosave(doc);
    }
    const QList<VersionBrowser::Version> listed = VersionBrowser::versionsOfFile(path);
    ASSERT_EQ(listed.size(), platform::versions::MaximumKept) << "the file holds an autosave: only kept saves are listed";
    for (int i = 0; i < listed.size(); ++i) {
        const int save = saves - 1 - i;
        EXPECT_EQ(listed.at(i).date, first.addSecs(60 * save)) << i;
        EXPECT_EQ(shapeOfFile(listed.at(i).path), saved.at(size_t(save))) << i;
    }
}

// A file unpacked from a backup with its times kept, opened where ten saves of its path are
// kept: the first autosave in place keeps it although its time is older than all of theirs;
// it is listed, and after one more edit Revert To ▸ Last Saved Version returns it.
TEST_F(KeptVersionsTest, AFileOlderThanTheSavesKeptOfItsPathIsKeptListedAndTheLastSave)
{
    const QString path = dir.filePath("backup.plovo");
    const QDateTime first = QDateTime::currentDateTimeUtc().addDays(-5);
    for (int i = 0; i < platform::versions::MaximumKept; ++i) {
        writeNative(path, QStringLiteral("Save%1").arg(i).toStdString());
        setFileTime(path, first.addSecs(60 * i));
        runLoop.clock().advance(60);
        platform::Error error;
        ASSERT_TRUE(platform::versions::keep(path, &error));
    }
    writeNative(path, "Backup");
    setFileTime(path, first.addDays(-30));
    runLoop.clock().advance(60);
    WLDocument &doc = open(path);
    addTopItem(doc, "edit");
    autosave(doc);
    ASSERT_EQ(shapeOfFile(path), "Backup edit");

    EXPECT_TRUE(lists(doc, "Backup")) << "Browse All Versions lists the file as it was opened";
    EXPECT_EQ(listed(doc).size(), size_t(platform::versions::MaximumKept));
    EXPECT_FALSE(lists(doc, "Save0")) << "the save kept first made room for it";

    addTopItem(doc, "more");
    modals.answerAlertWithButton("Revert");
    ASSERT_TRUE(doc.revertDocumentToSaved());
    EXPECT_EQ(shapeOf(doc), "Backup");
    EXPECT_TRUE(errors.shown.isEmpty());
}

// Every save the user makes stays findable once the next save replaces it, and so does the
// file as it was opened: Browse All Versions lists each, up to the bound of ten, and
// Revert To ▸ Last Saved Version returns the last. A save over an autosave keeps nothing
// (the save it replaced was kept by that autosave), and a launch's clean-up leaves a file
// holding an autosave its last save.
TEST_F(KeptVersionsTest, EachSaveAndTheFileAsOpenedStayFindableWhenTheNextSaveReplacesThem)
{
    struct Row {
        const char *what;
        // "+x" adds a top item x (undoable), "save" is Ctrl+S, "autosave" the autosave in
        // place, "undo" Ctrl+Z.
        std::vector<std::string> steps;
        std::vector<std::string> listed; // what Browse All Versions lists, in any order
        std::string lastSave;
    };
    std::vector<std::string> many;
    std::vector<std::string> manyListed;
    std::string shape = "Opened";
    for (int i = 0; i < platform::versions::MaximumKept + 2; ++i) {
        many.insert(many.end(), {"+s" + std::to_string(i), "save"});
        shape += " s" + std::to_string(i);
        manyListed.push_back(shape); // the file and the ten saves before it; the file as opened and the first save go
    }
    manyListed.erase(manyListed.begin());
    const Row rows[] = {
        {"saves in a row, the first before any autosave",
         {"+a", "save", "+b", "save", "+c", "save"},
         {"Opened a b c", "Opened a b", "Opened a", "Opened"},
         "Opened a b c"},
        {"an autosave between the saves",
         {"+a", "save", "+b", "autosave", "+c", "save", "+d", "autosave", "+e", "save"},
         {"Opened a b c d e", "Opened a b c", "Opened a", "Opened"},
         "Opened a b c d e"},
        {"a save undone back to the first and saved again, then autosaved",
         {"+a", "save", "+b", "autosave", "save", "undo", "save", "+c", "autosave"},
         {"Opened a", "Opened a b", "Opened a", "Opened"},
         "Opened a"},
        {"more saves than the bound", many, manyListed, shape},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString path = dir.filePath(QStringLiteral("saved%1.plovo").arg(++n));
        writeNative(path, "Opened");
        setFileTime(path, QDateTime(QDate(2015, 6, 1), QTime(9, 0), Qt::UTC));
        WLDocument &doc = open(path);
        platform::UndoManager *undo = doc.undoManager();
        for (const std::string &step : row.steps) {
            runLoop.clock().advance(60);
            if (step == "save") {
                ASSERT_TRUE(doc.saveDocument());
            } else if (step == "autosave") {
                autosave(doc);
            } else if (step == "undo") {
                undo->undo();
            } else {
                doc.dataSource()->treeUndoController()->addChildToItem(
                    outline::item(QString::fromStdString(step.substr(1))), doc.dataSource()->rootItem());
                undo->endOfEventTurn();
            }
        }
        EXPECT_EQ(sorted(listed(doc)), sorted(row.listed)) << "Browse All Versions";
        EXPECT_EQ(shapeOfFile(doc.lastExplicitSavePath()), row.lastSave);
        // Edited again, then Revert To ▸ Last Saved Version.
        addTopItem(doc, "typed");
        modals.answerAlertWithButton("Revert");
        ASSERT_TRUE(doc.revertDocumentToSaved());
        flush(); // the tabs the revert closed go
        EXPECT_EQ(shapeOf(doc), row.lastSave) << "Revert To ▸ Last Saved Version";

        // The file holding an autosave, a launch's clean-up forty days on keeps its last save.
        addTopItem(doc, "autosaved");
        autosave(doc);
        platform::versions::prune(dateIn(40));
        EXPECT_EQ(keptSaves(path), std::vector<std::string>{row.lastSave}) << "after a launch's clean-up";
        modals.answerAlertWithButton("Revert");
        ASSERT_TRUE(doc.revertDocumentToSaved());
        flush();
        EXPECT_EQ(shapeOf(doc), row.lastSave) << "Revert To ▸ Last Saved Version after the clean-up";

        closeWithNoErrorShown(doc);
    }
}

// A run killed after its autosave in place wrote the file, before it noted so: the file may
// hold that autosave. A save over it keeps it as a state replaced, never as the user's save.
TEST_F(KeptVersionsTest, ASaveOverWhatMayBeAnAutosaveKeepsItOnlyAsAStateReplaced)
{
    const QString path = dir.filePath("killed.plovo");
    writeNative(path, "Saved");
    platform::Error error;
    // The killed run's autosave: the save kept, the autosave noted as begun, the file written.
    ASSERT_TRUE(platform::versions::keepBeforeAutosave(path, &error));
    lovotest::writeOutlineFile(path, "Saved autosaved", false, platform::SaveOperation::SaveTo);
    ASSERT_TRUE(platform::versions::holdsAutosave(path));

    WLDocument &doc = open(path);
    addTopItem(doc, "typed");
    ASSERT_TRUE(doc.saveDocument());
    EXPECT_EQ(keptSaves(path), std::vector<std::string>{"Saved"}) << "no autosave kept as a save";
    EXPECT_EQ(sorted(listedShapes(path)), sorted({"Saved autosaved", "Saved"})) << "kept as a state replaced";
    EXPECT_EQ(doc.lastExplicitSavePath(), path) << "the file holds the user's save";
    EXPECT_TRUE(errors.shown.isEmpty());
}

// On a drive that refuses hard links and file times, a save is kept as a copy whose time
// cannot be set: autosaves that fail one after another keep it once, and the older saves
// stay.
TEST_F(KeptVersionsTest, FailedAutosavesWhereTimesCannotBeSetKeepTheSaveOnce)
{
    const platform::versions::KeepSeam refusing{true, true};
    platform::versions::setKeepSeam(&refusing);
    platform::Document::setAutosaveDirectory(dir.filePath("Autosave Information"));
    struct Reset {
        ~Reset()
        {
            platform::Document::setWriteFaults(nullptr);
            platform::Document::setAutosaveDirectory(QString());
            platform::versions::setKeepSeam(nullptr);
        }
    } reset;
    const QString path = dir.filePath("drive.plovo");
    writeNative(path, "Start");
    WLDocument &doc = open(path);
    std::vector<std::string> saves{"Start"};
    for (int i = 0; i < 3; ++i) {
        addTopItem(doc, QStringLiteral("e%1").arg(i));
        autosave(doc);
        addTopItem(doc, QStringLiteral("s%1").arg(i));
        ASSERT_TRUE(doc.saveDocument());
        saves.insert(saves.begin(), shapeOf(doc));
        runLoop.clock().advance(60);
    }
    ASSERT_EQ(keptSaves(path).size(), 3u);

    const platform::AtomicWriteFaults diskFull{0, 28, false, 0};
    platform::Document::setWriteFaults(&diskFull);
    for (int i = 0; i < 10; ++i) {
        addTopItem(doc, QStringLiteral("f%1").arg(i));
        runLoop.clock().advance(60);
        platform::Error error;
        EXPECT_FALSE(doc.autosaveWithImplicitCancellability(true, &error));
    }
    EXPECT_EQ(keptSaves(path), saves) << "each save kept once, the last one too";
}

// The states Restore replaces have a bound of their own, in a run and at a launch, however
// they are kept: from the document's contents (edited) or from its file (unedited, the file
// holding an autosave). The user's kept saves are no part of it.
TEST_F(KeptVersionsTest, TheStatesRestoreReplacesHaveTheirOwnBoundInARunAndAtALaunch)
{
    struct Branch {
        const char *name;
        bool autosavedBeforeRestore;
    };
    const Branch branches[] = {{"an edited document", false},
                               {"an unedited document whose file holds an autosave", true}};
    constexpr double Day = 24 * 3600;
    int n = 0;
    for (const Branch &b : branches) {
        SCOPED_TRACE(b.name);
        const QString path = dir.filePath(QStringLiteral("restored%1.plovo").arg(++n));
        writeNative(path, "Saved");
        WLDocument &doc = open(path);
        // Two saves of the user's, each kept by the autosave over it.
        addTopItem(doc, "first");
        autosave(doc);
        addTopItem(doc, "second");
        ASSERT_TRUE(doc.saveDocument());
        addTopItem(doc, "third");
        autosave(doc);
        const std::vector<std::string> saves{"Saved first second", "Saved"};
        ASSERT_EQ(keptSaves(path), saves);

        const int restores = platform::versions::MaximumKept + 3;
        std::vector<std::string> replaced;
        for (int i = 0; i < restores; ++i) {
            runLoop.clock().advance(Day);
            addTopItem(doc, QStringLiteral("r%1").arg(i));
            if (b.autosavedBeforeRestore)
                autosave(doc);
            ASSERT_EQ(doc.isDocumentEdited(), !b.autosavedBeforeRestore);
            replaced.push_back(shapeOf(doc));
            ASSERT_TRUE(restore(doc, "Saved"));
            ASSERT_EQ(shapeOf(doc), "Saved");
        }
        std::vector<std::string> expected = saves;
        expected.insert(expected.end(), replaced.end() - platform::versions::MaximumKept, replaced.end());
        EXPECT_EQ(sorted(listed(doc)), sorted(expected)) << "the ten states replaced last and every kept save";
        EXPECT_EQ(keptSaves(path), saves);

        // A launch 25 days on: the states replaced more than 30 days before it go.
        platform::versions::prune(dateIn(25.5));
        expected = {"Saved first second"}; // the last save, which the file's autosave replaced
        expected.insert(expected.end(), replaced.end() - 5, replaced.end());
        EXPECT_EQ(sorted(listed(doc)), sorted(expected));

        closeWithNoErrorShown(doc);
    }
}

namespace {

// A document whose process is killed as it writes the state a Restore replaces: as the
// write begins, or once it is written.
class KilledWhileKeeping : public WLDocument {
public:
    bool killBeforeWriting = false;
    bool writeToURL(const QUrl &url, const QString &type, platform::SaveOperation operation, const QUrl &original,
                    platform::Error *error) override
    {
        if (killBeforeWriting)
            ::kill(::getpid(), SIGKILL);
        WLDocument::writeToURL(url, type, operation, original, error);
        ::kill(::getpid(), SIGKILL);
        return false;
    }
};

} // namespace

// Lovo killed while browsing and in the middle of a Restore leaves nothing of the document in
// the temporary folder: what it kept whole is in its own folder, listed.
TEST_F(KeptVersionsTest, AKillWhileBrowsingOrDuringRestoreLeavesNothingInTheTemporaryFolder)
{
    struct Case {
        const char *name;
        bool killBeforeWriting;
    };
    const Case cases[] = {{"killed as the replaced state is written", true},
                          {"killed once it is written", false}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString temporary = dir.filePath(QStringLiteral("tmp%1").arg(++n));
        ASSERT_TRUE(QDir().mkpath(temporary));
        const QString path = dir.filePath(QStringLiteral("killed%1.plovo").arg(n));
        writeNative(path, "Saved");
        const pid_t child = lovotest::forkAlone();
        if (child == 0) {
            qputenv("TMPDIR", QFile::encodeName(temporary));
            KilledWhileKeeping doc;
            doc.killBeforeWriting = c.killBeforeWriting;
            platform::Error error;
            if (!doc.initWithContentsOfURL(QUrl::fromLocalFile(path), WLDocument::PlainNativeType, &error))
                ::_exit(2);
            doc.makeWindowControllers();
            addTopItem(doc, "typed");
            // The file's own save is listed: Browse, then Restore it over the edit.
            if (!doc.browseDocumentVersions())
                ::_exit(3);
            VersionBrowser *browser = VersionBrowser::forDocument(&doc);
            if (!browser || browser->versions().size() != 1)
                ::_exit(4);
            browser->restore();
            ::_exit(5);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child did not get as far as the kill: status " << status;
        const QStringList left =
            QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
        EXPECT_EQ(shapeOfFile(path), "Saved");
        if (!c.killBeforeWriting)
            EXPECT_EQ(sorted(listedShapes(path)), sorted({"Saved typed"})) << "the state written whole is listed";
    }
}

// A document another may write (another user's, or the user's own open to a group) keeps the
// saves a save and an autosave replace as the user's own copies: a write through the other's
// name for the file afterwards changes nothing of what Restore brings back.
TEST_F(KeptVersionsTest, ASaveOfAFileAnotherMayWriteIsKeptAsTheUsersOwnCopy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's file needs root";
    const QString shared = lovotest::sharedFolder(dir.path());
    ASSERT_FALSE(shared.isEmpty());
    // The bytes of an outline of the other's, written through their name.
    writeNative("theirs-source.plovo", "Theirs");
    QFile source(path("theirs-source.plovo"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray theirBytes = source.readAll();
    const lovotest::FileOwner owners[] = {
        {"another user's document", lovotest::NobodyId, lovotest::NobodyId, 0666},
        {"the user's own document open to the other's group", 0, lovotest::NobodyId, 0664},
    };
    struct Action {
        const char *what;
        std::function<void(WLDocument &)> run;
    };
    const Action actions[] = {
        {"autosave in place", [](WLDocument &doc) { autosave(doc); }},
        {"Save", [](WLDocument &doc) { ASSERT_TRUE(doc.saveDocument()); }},
    };
    int n = 0;
    for (const lovotest::FileOwner &owner : owners) {
        for (const Action &action : actions) {
            SCOPED_TRACE(std::string(owner.what) + ", " + action.what);
            const QString file = shared + QStringLiteral("/doc%1.plovo").arg(++n);
            const QString theirs = shared + QStringLiteral("/theirs%1.plovo").arg(n);
            writeNative(file, "Saved");
            ASSERT_TRUE(lovotest::shareWith(file, owner, theirs));
            WLDocument &doc = open(file);
            addTopItem(doc, "edit");
            action.run(doc);

            const QList<platform::versions::Version> kept = platform::versions::versionsOfFile(file);
            ASSERT_EQ(kept.size(), 1);
            struct stat status = {};
            ASSERT_EQ(::lstat(QFile::encodeName(kept.first().path).constData(), &status), 0);
            EXPECT_EQ(status.st_uid, ::geteuid()) << "the kept save is the user's own file";
            EXPECT_EQ(status.st_mode & 077, 0u) << "closed to others";
            ASSERT_EQ(lovotest::runWithoutRoot([&] {
                          QFile out(theirs);
                          return out.open(QIODevice::WriteOnly | QIODevice::Truncate)
                                         && out.write(theirBytes) == theirBytes.size()
                                     ? 0
                                     : 1;
                      }),
                      0);
            EXPECT_EQ(shapeOfFile(kept.first().path), "Saved");
            ASSERT_TRUE(restore(doc, "Saved"));
            EXPECT_EQ(shapeOf(doc), "Saved") << "Restore brings back the save the user saw";
            closeWithNoErrorShown(doc);
        }
    }
}
