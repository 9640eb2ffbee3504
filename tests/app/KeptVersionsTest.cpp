// Kept versions of a document however its file is reached: autosave in place, Save and
// Restore keep every state, with the real document, window and version browser joined.
#include "tests/app/OpenDocumentsFixture.h"
#include "tests/support/TestSupport.h"

#include "platform/document/SavedVersions.h"
#include "platform/ui/VersionBrowser.h"
#include "platform/undo/UndoManager.h"
#include "tests/model/OutlineShape.h"
#include "windows/WLWindowController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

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
             EXPECT_EQ(listed(doc), std::vector<std::string>{"Saved second"}) << "the explicit save is listed";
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
            EXPECT_TRUE(errors.shown.isEmpty());
            errors.shown.clear();
            doc.close();
            flush();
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
        addTopItem(doc, QStringLiteral("s%1").arg(i));
        ASSERT_TRUE(doc.saveDocument());
        // A minute apart, as saves of a working day are.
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
