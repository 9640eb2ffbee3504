/*
 * Exercises the document layer: untitled naming, type choice per save operation, undo-driven
 * edited state, the save, save-as and autosave paths with their panels, alerts and kept versions,
 * closing and window controllers, and reading files whole either by copying or through a mapping.
 * Each DocumentTest installs a scripted save panel, scripted alerts and a temporary autosave
 * folder as process-wide presenters, and removes them in TearDown. NoteDocument is the document
 * under test: its whole contents are one byte string. FileReadTest drives
 * platform::readRegularFile and readRegularFileThrough through a seam whose hooks change the file
 * mid-read, fake free memory or watch how many bytes were read. Several tests fork children, so a
 * fault or truncation can happen in another process.
 */
#include "tests/support/QuietFork.h"
#include "platform/document/Document.h"

#include "platform/core/AtomicFile.h"
#include "platform/core/ExceptionHandling.h"
#include "platform/core/FileFacts.h"
#include "platform/core/TypeIdentifiers.h"
#include "platform/archive/BinaryPropertyList.h"
#include "platform/document/SavedVersions.h"
#include "tests/support/MeasuredChild.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace {

using platform::Document;
using platform::DocumentChange;
using platform::SaveOperation;

// The native type, which is readable and written by Save, Save As and Save To, and an export type
// written only by Save To, as TypesPerOperation checks against the table below.
const QString NoteType = QStringLiteral("org.lovo.test-note");
const QString ExportType = QStringLiteral("org.lovo.test-export");

// A document whose contents are one string.
class NoteDocument : public Document {
public:
    // Declares both types with their extensions once per process, so "export" saved as ExportType
    // becomes "export.exp"; the static flag keeps later documents from declaring them again.
    NoteDocument()
    {
        static bool declared = false;
        if (!declared) {
            platform::TypeIdentifiers::declareType({NoteType, {"note"}, {}});
            platform::TypeIdentifiers::declareType({ExportType, {"exp"}, {}});
            declared = true;
        }
    }
    // Built once and shared by every NoteDocument; the export row is what removes ExportType from
    // the readable list and from Save and Save As.
    const platform::DocumentTypeTable &typeTable() const override
    {
        static const platform::DocumentTypeTable table = [] {
            platform::DocumentTypeTable t;
            t.add({NoteType, true, true, true, "Note"});
            t.add({ExportType, false, false, true, "Export"});
            return t;
        }();
        return table;
    }
    // The undo tests set this to false for a titled document whose autosave should go to the
    // autosave folder rather than over its file.
    bool autosavesInPlace() const override { return inPlace; }
    // Accepts any bytes and never fails, so every read failure these tests see comes from the file
    // layer.
    bool readFromData(const QByteArray &data, const QString &, platform::Error *) override
    {
        text = data;
        return true;
    }
    // The prefix lets a test tell which type was written: text "hello" saved as ExportType gives
    // "exported:hello".
    QByteArray dataOfType(const QString &type, platform::Error *) override
    {
        return type == ExportType ? "exported:" + text : text;
    }
    // The registered undo calls edit again, and that call registers its own inverse as the redo.
    // For example, with text "a", edit("b") registers a return to "a"; undoing it runs edit("a"),
    // which registers a return to "b".
    void edit(const QByteArray &newText)
    {
        const QByteArray old = text;
        undoManager()->registerUndoWithTarget(this, [this, old] { edit(old); });
        text = newText;
    }

    // Public so tests can set contents directly, without an undo step, when only the change count
    // matters.
    QByteArray text;
    bool inPlace = true;
};

// Records every request it is shown and returns the scripted answer; tests read requests.back()
// for the suggested name, start folder and format popup.
struct ScriptedPanel : platform::SavePanelPresenter {
    platform::SavePanelAnswer answer;
    std::vector<platform::SavePanelRequest> requests;
    platform::SavePanelAnswer runSavePanel(const platform::SavePanelRequest &request) override
    {
        requests.push_back(request);
        return answer;
    }
};

// Answers each question with its scripted field and counts how often it was asked; presented
// errors are collected instead of shown.
struct ScriptedAlerts : platform::DocumentAlertPresenter {
    CloseChoice choice = CloseChoice::Cancel;
    bool overwrite = false;
    int asked = 0, overwriteAsked = 0;
    std::vector<platform::Error> errors;
    CloseChoice askToSaveChanges(const QString &) override
    {
        ++asked;
        return choice;
    }
    bool askToOverwriteChangedFile(const QString &) override
    {
        ++overwriteAsked;
        return overwrite;
    }
    // A file at the name a panel answered: the user's Replace.
    bool askToReplaceFile(const QString &) override { return true; }
    void presentError(const platform::Error &error) override { errors.push_back(error); }
};

// A missing or unreadable file reads as empty bytes, so an empty result does not tell the two
// apart.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The presenters are members of this fixture, so TearDown must clear the process-wide pointers
// before they are destroyed; otherwise a later test would reach the destroyed objects.
class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Document::setSavePanelPresenter(&panel);
        Document::setAlertPresenter(&alerts);
        Document::setAutosaveDirectory(dir.filePath("autosave"));
    }
    void TearDown() override
    {
        Document::setSavePanelPresenter(nullptr);
        Document::setAlertPresenter(nullptr);
        Document::setAutosaveDirectory({});
        Document::setWriteFaults(nullptr);
    }
    // File names only, and an empty list when the folder does not exist yet.
    QStringList autosaved() const { return QDir(dir.filePath("autosave")).entryList(QDir::Files); }

    QTemporaryDir dir;
    ScriptedPanel panel;
    ScriptedAlerts alerts;
    // Passed to each ManualRunLoop the tests build, whose advance moves time forward by hand.
    platform::ManualEventTurn turn;
};

} // namespace

// Untitled numbers go to the lowest free one: a takes "Untitled", b "Untitled 2"; once a is gone,
// c gets "Untitled" back. A file URL then names the document by its base name without the
// extension.
TEST_F(DocumentTest, UntitledNamesAreNumberedAndGivenBack)
{
    auto a = std::make_unique<NoteDocument>();
    NoteDocument b;
    EXPECT_EQ(a->displayName(), "Untitled");
    EXPECT_EQ(b.displayName(), "Untitled 2");
    a.reset();
    NoteDocument c;
    EXPECT_EQ(c.displayName(), "Untitled");
    c.setFileURL(QUrl::fromLocalFile("/tmp/My outline.note"));
    EXPECT_EQ(c.displayName(), "My outline");
}

TEST_F(DocumentTest, TypesPerOperation)
{
    NoteDocument doc;
    EXPECT_EQ(doc.writableTypesForSaveOperation(SaveOperation::Save), QStringList({NoteType}));
    EXPECT_EQ(doc.writableTypesForSaveOperation(SaveOperation::SaveAs), QStringList({NoteType}));
    EXPECT_EQ(doc.writableTypesForSaveOperation(SaveOperation::SaveTo), QStringList({NoteType, ExportType}));
    EXPECT_EQ(doc.readableTypes(), QStringList({NoteType}));
    EXPECT_TRUE(doc.isNativeType(NoteType));
    EXPECT_FALSE(doc.isNativeType(ExportType));
}

// Only the text after the last dot of the last path component counts, compared without case.
// "archive.opml.v3" has "v3" as its extension and names no type, and a trailing dot names none.
TEST_F(DocumentTest, ATypedNameChoosesItsTypeByItsLastExtension)
{
    const QStringList offered{platform::TypeIdentifiers::PlainNativeDocument, platform::TypeIdentifiers::OPML};
    const struct {
        const char *typed;
        QString chosen; // empty: no type named
    } cases[] = {
        {"Trip v1.2.opml", platform::TypeIdentifiers::OPML},
        {"Report 1.5.plovo", platform::TypeIdentifiers::PlainNativeDocument},
        {"notes.v2.OPML", platform::TypeIdentifiers::OPML},
        {"/tmp/a.b/plain", {}}, // a dot in a folder's name is no extension
        {"Draft 2.", {}},
        {"archive.opml.v3", {}},
        {"trip.rtf", {}}, // a type, but not one offered
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(Document::typeNamedByExtension(QString::fromUtf8(c.typed), offered).toStdString(),
                  c.chosen.toStdString());
    }
}

// The edited state follows where the undo position stands relative to the position last marked
// saved, not whether any change was ever made.
TEST_F(DocumentTest, UndoDrivesTheEditedState)
{
    NoteDocument doc;
    auto *undo = doc.undoManager();
    // Groups are opened and closed by hand here, so each step is exactly one undo action and no
    // event turn is needed to close a group.
    undo->setGroupsByEvent(false);
    auto step = [&](const QByteArray &text) {
        undo->beginUndoGrouping();
        doc.edit(text);
        undo->endUndoGrouping();
    };
    EXPECT_FALSE(doc.isDocumentEdited());
    step("one");
    EXPECT_TRUE(doc.isDocumentEdited());
    undo->undo();
    EXPECT_FALSE(doc.isDocumentEdited());
    undo->redo();
    EXPECT_TRUE(doc.isDocumentEdited());
    // Marks the current undo position as saved: moving away from it in either direction makes the
    // document edited again.
    doc.updateChangeCount(DocumentChange::Saved);
    EXPECT_FALSE(doc.isDocumentEdited());
    undo->undo();
    EXPECT_TRUE(doc.isDocumentEdited()) << "undoing past the saved state edits";
    undo->redo();
    EXPECT_FALSE(doc.isDocumentEdited());

    // Clearing the history keeps the edited state: there is no way back.
    step("two");
    // With the history cleared, the saved position can no longer be reached by undo, so the
    // document must stay edited and its changes are not discardable.
    undo->removeAllActions();
    EXPECT_TRUE(doc.isDocumentEdited());
    EXPECT_FALSE(doc.hasOnlyDiscardableChanges());
}

TEST_F(DocumentTest, OnlyDiscardableChangesCloseWithoutAsking)
{
    NoteDocument doc;
    auto *undo = doc.undoManager();
    undo->setGroupsByEvent(false);
    undo->beginUndoGrouping();
    doc.edit("selection moved");
    // Marks this group as one that may be dropped, so closing does not ask the user about it.
    undo->setActionIsDiscardable(true);
    undo->endUndoGrouping();
    EXPECT_TRUE(doc.isDocumentEdited());
    EXPECT_TRUE(doc.hasOnlyDiscardableChanges());
    EXPECT_TRUE(doc.canCloseDocument());
    EXPECT_EQ(alerts.asked, 0);
}

TEST_F(DocumentTest, SaveAsSetsURLAndTypeAndSaveToNeither)
{
    NoteDocument doc;
    doc.text = "hello";
    doc.updateChangeCount(DocumentChange::Done);

    // Answer fields: accepted, chosen path and chosen type. The path has no extension, so the
    // type's extension is appended to it.
    panel.answer = {true, dir.filePath("export"), ExportType};
    ASSERT_TRUE(doc.saveDocumentTo());
    EXPECT_EQ(contents(dir.filePath("export.exp")), "exported:hello") << "the extension follows the type";
    EXPECT_TRUE(doc.fileURL().isEmpty());
    EXPECT_TRUE(doc.isDocumentEdited());
    // Save To offers two writable types, so the panel shows a format popup.
    EXPECT_TRUE(panel.requests.back().showsFormatPopup);

    panel.answer = {true, dir.filePath("saved.note"), NoteType};
    ASSERT_TRUE(doc.saveDocumentAs());
    EXPECT_EQ(doc.fileURL(), QUrl::fromLocalFile(dir.filePath("saved.note")));
    EXPECT_EQ(doc.fileType(), NoteType);
    EXPECT_FALSE(doc.isDocumentEdited());
    EXPECT_FALSE(panel.requests.back().showsFormatPopup) << "one type: no popup";
    // An untitled document suggests its display name with the native extension.
    EXPECT_EQ(panel.requests.back().name, "Untitled.note");

    // A titled document saves in place; the panel starts in its folder.
    doc.text = "again";
    doc.updateChangeCount(DocumentChange::Done);
    const auto asked = panel.requests.size();
    ASSERT_TRUE(doc.saveDocument());
    EXPECT_EQ(panel.requests.size(), asked);
    EXPECT_EQ(contents(dir.filePath("saved.note")), "again");
    // For a titled document the panel opens in the folder of its file.
    doc.saveDocumentAs();
    EXPECT_EQ(panel.requests.back().directory, dir.path());

    // A cancelled panel writes nothing.
    panel.answer = {false, {}, {}};
    EXPECT_FALSE(doc.saveDocumentTo());
}

TEST_F(DocumentTest, AFailedSaveKeepsTheOldFileAndTheEditedState)
{
    NoteDocument doc;
    const QString path = dir.filePath("kept.note");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();
    ASSERT_TRUE(doc.initWithContentsOfURL(QUrl::fromLocalFile(path), NoteType, nullptr));
    doc.text = "new";
    doc.updateChangeCount(DocumentChange::Done);
    // The injected faults make the atomic write fail; the error presented must be the out-of-space
    // code and the old bytes must survive.
    const platform::AtomicWriteFaults faults{1, 28, false, 0};
    Document::setWriteFaults(&faults);
    EXPECT_FALSE(doc.saveDocument());
    ASSERT_EQ(alerts.errors.size(), 1u);
    EXPECT_EQ(alerts.errors[0].code, platform::FileWriteOutOfSpaceError);
    EXPECT_EQ(contents(path), "old");
    EXPECT_TRUE(doc.isDocumentEdited());
}

// An autosave in place that failed leaves the file the user's save: changed by another
// program after it, that change is kept as a save before the next autosave replaces it.
TEST_F(DocumentTest, AFailedAutosaveInPlaceLeavesTheFileTheUsersSave)
{
    // Kept versions go to a folder inside the temporary directory; the setting is cleared at the
    // end so later tests keep none.
    platform::versions::setFolder(dir.filePath("versions"));
    NoteDocument doc;
    const QString path = dir.filePath("plan.note");
    // Written as a program that saves safely writes: a new file in its place.
    auto put = [&](const QByteArray &bytes) { ASSERT_TRUE(platform::writeFileAtomically(path, bytes, nullptr)); };
    put("saved");
    ASSERT_TRUE(doc.initWithContentsOfURL(QUrl::fromLocalFile(path), NoteType, nullptr));
    doc.text = "edited";
    doc.updateChangeCount(DocumentChange::Done);
    const platform::AtomicWriteFaults faults{1, 28, false, 0};
    Document::setWriteFaults(&faults);
    platform::Error error;
    EXPECT_FALSE(doc.saveToURL(QUrl::fromLocalFile(path), NoteType, SaveOperation::AutosaveInPlace, &error));
    Document::setWriteFaults(nullptr);
    EXPECT_EQ(contents(path), "saved");
    // The failed autosave neither changed the file nor left a version behind.
    EXPECT_FALSE(platform::versions::holdsAutosave(path));

    // The other program's bytes must be kept as a version before the successful autosave replaces
    // them.
    put("theirs, a second later");
    EXPECT_TRUE(doc.saveToURL(QUrl::fromLocalFile(path), NoteType, SaveOperation::AutosaveInPlace, &error));
    const QList<platform::versions::Version> saves = platform::versions::versionsOfFile(path);
    ASSERT_FALSE(saves.isEmpty());
    EXPECT_EQ(contents(saves.first().path).toStdString(), "theirs, a second later") << "the last save, kept as one";
    platform::versions::setFolder(QString());
}

// A save keeps what it replaces only from the document's own file: the one it read or wrote
// last, or what another program of the user's saved at its path meanwhile (the user was asked
// before it was overwritten). Another user's file at its path is not the user's save, nor is a
// file Save As replaces under another name.
TEST_F(DocumentTest, ASaveKeepsWhatItReplacesOnlyFromTheDocumentsOwnFile)
{
    platform::versions::setFolder(dir.filePath("versions"));
    struct Case {
        const char *what;
        std::function<void(const QString &path)> meanwhile;
        QByteArray kept; // what is kept of the file, empty for nothing
    };
    // Each case describes what happens to the file between reading it and saving, and what should
    // be kept: the file as read, another program's save by the same user, or nothing for another
    // user's file.
    const Case cases[] = {
        {"the file as read", [](const QString &) {}, "as read"},
        {"what another program of the user's saved at its path",
         [](const QString &path) { ASSERT_TRUE(platform::writeFileAtomically(path, "theirs", nullptr)); }, "theirs"},
        {"another user's file put at its path",
         [](const QString &path) {
             ASSERT_TRUE(platform::writeFileAtomically(path, "another user's", nullptr));
             // Gives the file to another user id, which only root may do; hence the skip below.
             ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
         },
         {}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // n still advances on a skipped case, so file names stay numbered by case position.
        if (c.kept.isEmpty() && ::geteuid() != 0) {
            ++n;
            continue; // only root can give a file to another user
        }
        const QString path = dir.filePath(QStringLiteral("kept%1.note").arg(++n));
        ASSERT_TRUE(platform::writeFileAtomically(path, "as read", nullptr));
        NoteDocument doc;
        ASSERT_TRUE(doc.initWithContentsOfURL(QUrl::fromLocalFile(path), NoteType, nullptr));
        doc.edit("mine");
        doc.updateChangeCount(DocumentChange::Done);
        c.meanwhile(path);
        // Facts of the file about to be replaced, taken before the save so the kept version can be
        // shown to be that same file object.
        const auto replaced = platform::FileFacts::at(path);
        ASSERT_TRUE(replaced);
        // When the file was changed meanwhile the save asks before overwriting; answering yes lets
        // every case reach the write.
        alerts.overwrite = true;
        ASSERT_TRUE(doc.saveDocument());
        EXPECT_EQ(contents(path), "mine");
        const QList<platform::versions::Version> kept = platform::versions::listedVersionsOfFile(path);
        EXPECT_EQ(kept.size(), c.kept.isEmpty() ? 0 : 1);
        if (!kept.isEmpty()) {
            EXPECT_EQ(contents(kept.first().path), c.kept);
            const auto keptFacts = platform::FileFacts::at(kept.first().path);
            EXPECT_TRUE(keptFacts && keptFacts->isSameObject(*replaced)) << "kept by a hard link";
        }

        const QString other = dir.filePath(QStringLiteral("other%1.note").arg(n));
        ASSERT_TRUE(platform::writeFileAtomically(other, "another file", nullptr));
        platform::Error error;
        // Save As onto a different existing file must keep no version of it.
        ASSERT_TRUE(doc.saveToURL(QUrl::fromLocalFile(other), NoteType, SaveOperation::SaveAs, &error));
        EXPECT_TRUE(platform::versions::listedVersionsOfFile(other).isEmpty()) << "Save As over another file";
    }
    platform::versions::setFolder(QString());
}

TEST_F(DocumentTest, SavingOverAFileChangedElsewhereAsksFirst)
{
    NoteDocument doc;
    const QString path = dir.filePath("shared.note");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    ASSERT_TRUE(doc.initWithContentsOfURL(QUrl::fromLocalFile(path), NoteType, nullptr));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("theirs");
    }
    // Sets the file's times to a fixed value, so they differ from what the document saw when it
    // read the file, even if both writes fall within one clock tick.
    struct utimbuf times {1000000000, 1000000000};
    ::utime(QFile::encodeName(path).constData(), &times);
    doc.updateChangeCount(DocumentChange::Done);
    alerts.overwrite = false;
    EXPECT_FALSE(doc.saveDocument());
    EXPECT_EQ(alerts.overwriteAsked, 1);
    EXPECT_EQ(contents(path), "theirs");
    alerts.overwrite = true;
    EXPECT_TRUE(doc.saveDocument());
    EXPECT_EQ(contents(path), "mine");
}

// Each non-regular target must fail with its own code: a directory gives the unknown read error,
// and a missing file gives no-such-file.
TEST_F(DocumentTest, ReadingRefusesWhatIsNotARegularFile)
{
    NoteDocument doc;
    platform::Error error;
    EXPECT_FALSE(doc.readFromURL(QUrl::fromLocalFile(dir.path()), NoteType, &error));
    EXPECT_EQ(error.code, platform::FileReadUnknownError);
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for reading with no writer would wait, so the reader must refuse it without
    // opening it for a blocking read.
    EXPECT_FALSE(doc.readFromURL(QUrl::fromLocalFile(fifo), NoteType, &error)) << "must not block";
    EXPECT_FALSE(doc.readFromURL(QUrl::fromLocalFile(dir.filePath("none")), NoteType, &error));
    EXPECT_EQ(error.code, platform::FileReadNoSuchFileError);
}

// Each change restarts the autosave timer. First change at 0, wait delay-1, second change, wait
// delay-1: nothing yet. Two more ticks put time at delay+1 after the last change, and the autosave
// runs.
TEST_F(DocumentTest, AutosaveIsCoalescedAndGoesAwayAfterARealSave)
{
    platform::ManualRunLoop loop(nullptr, &turn);
    NoteDocument doc;
    doc.text = "draft";
    doc.updateChangeCount(DocumentChange::Done);
    loop.advance(Document::autosaveDelay() - 1);
    doc.updateChangeCount(DocumentChange::Done);
    loop.advance(Document::autosaveDelay() - 1);
    EXPECT_TRUE(autosaved().isEmpty()) << "each change postpones the autosave";
    loop.advance(2);
    ASSERT_EQ(autosaved().size(), 1);
    EXPECT_TRUE(autosaved()[0].startsWith("Untitled"));
    EXPECT_FALSE(doc.hasUnautosavedChanges());
    EXPECT_TRUE(doc.isDocumentEdited()) << "an autosave elsewhere is not a save";

    panel.answer = {true, dir.filePath("real.note"), NoteType};
    // An untitled document's first save goes through the panel, and the real save removes its
    // autosave from the folder.
    ASSERT_TRUE(doc.saveDocument());
    EXPECT_TRUE(autosaved().isEmpty());

    // Titled: autosave writes in place.
    doc.text = "later";
    doc.updateChangeCount(DocumentChange::Done);
    // Once titled and autosaving in place, the autosave writes the file itself and so clears the
    // edited state.
    loop.advance(Document::autosaveDelay() + 1);
    EXPECT_EQ(contents(dir.filePath("real.note")), "later");
    EXPECT_FALSE(doc.isDocumentEdited());
}

TEST_F(DocumentTest, ClosingAnEditedDocument)
{
    struct Case {
        const char *name;
        bool titled;
        platform::DocumentAlertPresenter::CloseChoice choice;
        bool panelAccepts;
        bool closes;
        int asked;
    };
    using C = platform::DocumentAlertPresenter::CloseChoice;
    const Case cases[] = {
        {"untitled, cancel", false, C::Cancel, false, false, 1},
        {"untitled, don't save", false, C::DontSave, false, true, 1},
        {"untitled, save, panel cancelled", false, C::Save, false, false, 1},
        {"untitled, save", false, C::Save, true, true, 1},
        {"titled autosaves without asking", true, C::Cancel, false, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NoteDocument doc;
        alerts.asked = 0;
        alerts.choice = c.choice;
        // Each case saves to its own path, named after the case; for untitled cases that path is
        // what the panel answers.
        const QString path = dir.filePath(QString("%1.note").arg(c.name));
        if (c.titled) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.close();
            ASSERT_TRUE(doc.initWithContentsOfURL(QUrl::fromLocalFile(path), NoteType, nullptr));
        }
        doc.text = "changed";
        doc.updateChangeCount(DocumentChange::Done);
        panel.answer = {c.panelAccepts, path, NoteType};
        EXPECT_EQ(doc.canCloseDocument(), c.closes);
        EXPECT_EQ(alerts.asked, c.asked);
        // Only cases that saved are checked for contents; Don't Save closes without writing.
        if (c.closes && c.choice != C::DontSave) {
            EXPECT_EQ(contents(path), "changed");
        }
    }
}

// Adding a controller twice keeps one entry. showWindows shows each controller once, a new file
// URL retitles each once, and close closes each and empties the list.
TEST_F(DocumentTest, WindowControllersAreShownAndClosedWithTheDocument)
{
    struct Controller : platform::DocumentWindowController {
        int shown = 0, closed = 0, titled = 0;
        void showWindow() override { ++shown; }
        void close() override { ++closed; }
        void synchronizeWindowTitleWithDocumentName() override { ++titled; }
    } a, b;
    NoteDocument doc;
    doc.addWindowController(&a);
    doc.addWindowController(&b);
    doc.addWindowController(&a);
    EXPECT_EQ(doc.windowControllers().size(), 2u);
    doc.showWindows();
    doc.setFileURL(QUrl::fromLocalFile("/tmp/x.note"));
    doc.close();
    EXPECT_EQ(a.shown + b.shown, 2);
    EXPECT_EQ(a.titled, 1);
    EXPECT_EQ(a.closed + b.closed, 2);
    EXPECT_TRUE(doc.windowControllers().empty());
}

namespace {

// Reading a file whole: what is checked before the bytes are read, and a file that
// changes under the reader.
class FileReadTest : public ::testing::Test {
protected:
    // The seam is process-wide, so it is cleared even when a test fails midway.
    void TearDown() override { platform::setFileReadSeam(nullptr); }
    QString write(const char *name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Appends letters cycling a to z by position after the head, so each offset has a known byte:
    // pattern(3, "x") is "xbc".
    static QByteArray pattern(qsizetype size, const QByteArray &head = {})
    {
        QByteArray bytes = head;
        while (bytes.size() < size)
            bytes.append(char('a' + bytes.size() % 26));
        return bytes;
    }
    QTemporaryDir dir;
    platform::FileReadSeam seam;
};

} // namespace

// The read goes in 64 KiB steps; after the first step the file is changed through a second handle,
// and the read must fail as changed without touching the caller's buffer.
TEST_F(FileReadTest, AFileThatChangesWhileItIsReadFails)
{
    struct Case {
        const char *name;
        std::function<void(QFile &)> change;
    };
    const Case cases[] = {
        {"shrinks", [](QFile &f) { f.resize(100000); }},
        {"is emptied", [](QFile &f) { f.resize(0); }},
        {"grows", [](QFile &f) {
             f.seek(f.size());
             f.write(QByteArray(300000, 'x'));
         }},
    };
    for (const Case &c : cases) {
        const QByteArray original = pattern(1000000);
        const QString path = write("changing", original);
        QFile other(path);
        ASSERT_TRUE(other.open(QIODevice::ReadWrite));
        bool changed = false;
        seam.stepBytes = 65536;
        seam.afterStep = [&](qint64) {
            // std::exchange returns the old flag, so the change runs on the first step only.
            if (!std::exchange(changed, true)) {
                c.change(other);
                other.flush();
            }
        };
        platform::setFileReadSeam(&seam);
        QByteArray data = "untouched";
        platform::Error error;
        EXPECT_FALSE(platform::readRegularFile(path, &data, &error)) << c.name;
        EXPECT_TRUE(changed) << c.name;
        EXPECT_EQ(error.code, platform::FileReadUnknownError) << c.name;
        EXPECT_TRUE(error.userInfo.value(platform::LocalizedFailureReasonErrorKey).toString().contains("changed"))
            << c.name;
        EXPECT_EQ(data, "untouched") << c.name;
    }
}

// With a header prefix given, a file that does not begin with it must be refused after at most
// eight bytes, however long the file is; "short" is shorter than the prefix and "empty" has no
// bytes at all.
TEST_F(FileReadTest, TheHeaderIsCheckedBeforeTheRestIsRead)
{
    qint64 mostRead = 0;
    seam.stepBytes = 65536;
    seam.afterStep = [&](qint64 read) { mostRead = std::max(mostRead, read); };
    platform::setFileReadSeam(&seam);
    const platform::FileReadLimits limits{"bplist0", 3};
    struct Case {
        const char *name;
        QByteArray bytes;
        bool readable;
    };
    const Case cases[] = {
        {"foreign", pattern(4000000, "{\\rtf1 "), false},
        {"short", "bplist", false},
        {"empty", "", false},
        {"native", pattern(4000000, "bplist00"), true},
    };
    for (const Case &c : cases) {
        mostRead = 0;
        QByteArray data;
        platform::Error error;
        const bool read = platform::readRegularFile(write(c.name, c.bytes), &data, &error, limits);
        EXPECT_EQ(read, c.readable) << c.name;
        if (c.readable) {
            EXPECT_EQ(data, c.bytes) << c.name;
        } else {
            EXPECT_EQ(error.code, platform::FileReadCorruptFileError) << c.name;
            EXPECT_LE(mostRead, 8) << c.name << ": only the header is read";
        }
    }
}

// The second limit is what memory a read needs per file byte: 10,000,000 bytes times 3 needs
// 30,000,000, above the 20,000,000 free, so the read is refused; at 1.5 it needs 15,000,000 and
// fits.
TEST_F(FileReadTest, AFileTooLargeForFreeMemoryIsRefusedNamingItsSize)
{
    const QString path = write("big", pattern(10000000));
    seam.freeMemory = 20000000;
    platform::setFileReadSeam(&seam);
    QByteArray data;
    platform::Error error;
    EXPECT_FALSE(platform::readRegularFile(path, &data, &error, {{}, 3}));
    EXPECT_EQ(error.code, platform::FileReadTooLargeError);
    EXPECT_TRUE(error.userInfo.value(platform::LocalizedFailureReasonErrorKey).toString().contains("10.0 MB"))
        << error.userInfo.value(platform::LocalizedFailureReasonErrorKey).toString().toStdString();
    EXPECT_TRUE(data.isEmpty());

    // The same file fits when it needs less per byte.
    EXPECT_TRUE(platform::readRegularFile(path, &data, &error, {{}, 1.5}));
    EXPECT_EQ(data.size(), 10000000);
}

// The third limit is a largest size, and it is inclusive: 99,999 refuses the 100,000-byte file
// before any byte is read, while 100,000 accepts it.
TEST_F(FileReadTest, AFileAboveTheReadersLimitIsRefusedBeforeAnyIsRead)
{
    const QString path = write("limited", pattern(100000, "bplist00"));
    qint64 mostRead = 0;
    seam.afterStep = [&](qint64 read) { mostRead = std::max(mostRead, read); };
    platform::setFileReadSeam(&seam);
    QByteArray data;
    platform::Error error;
    EXPECT_FALSE(platform::readRegularFile(path, &data, &error, {{}, 3, 99999}));
    EXPECT_EQ(error.code, platform::FileReadTooLargeError);
    EXPECT_EQ(mostRead, 0);
    EXPECT_TRUE(data.isEmpty());
    EXPECT_TRUE(platform::readRegularFile(path, &data, &error, {{}, 3, 100000})) << "a file of the limit's size";
    EXPECT_EQ(data.size(), 100000);
}

// An undo or redo made after the last autosave is autosaved in its turn: after
// a crash the autosave holds what the user last saw, not what was undone.
TEST_F(DocumentTest, UndoAndRedoAfterAnAutosaveAreAutosavedToo)
{
    enum class Kind { Untitled, TitledInPlace, TitledElsewhere };
    struct Case {
        const char *name;
        Kind kind;
        bool redo;
    };
    const Case cases[] = {
        {"untitled, undo", Kind::Untitled, false},
        {"untitled, redo", Kind::Untitled, true},
        {"titled in place, undo", Kind::TitledInPlace, false},
        {"titled in place, redo", Kind::TitledInPlace, true},
        {"titled, autosaved aside, undo", Kind::TitledElsewhere, false},
        {"titled, autosaved aside, redo", Kind::TitledElsewhere, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::ManualRunLoop loop(nullptr, &turn);
        // Emptying the folder per case lets autosave() find this case's file as the only entry.
        QDir(dir.filePath("autosave")).removeRecursively();
        // The index of the case in the array gives each case its own titled file.
        const QString file = dir.filePath(QStringLiteral("titled-%1.note").arg(int(&c - cases)));
        NoteDocument doc;
        doc.inPlace = c.kind != Kind::TitledElsewhere;
        doc.undoManager()->setGroupsByEvent(false);
        doc.text = "before";
        if (c.kind != Kind::Untitled) {
            panel.answer = {true, file, NoteType};
            ASSERT_TRUE(doc.saveDocument());
        }
        // Where the autosave of this document goes.
        auto autosave = [&] {
            if (c.kind == Kind::TitledInPlace)
                return contents(file);
            const QStringList names = autosaved();
            // The marker string stands for no autosave or more than one, and it never equals
            // expected contents.
            return names.size() == 1 ? contents(dir.filePath("autosave/" + names[0])) : QByteArray("<no autosave>");
        };
        auto step = [&](const QByteArray &text) {
            doc.undoManager()->beginUndoGrouping();
            doc.edit(text);
            doc.undoManager()->endUndoGrouping();
        };
        step("typed");
        loop.advance(Document::autosaveDelay() + 1);
        ASSERT_EQ(autosave(), "typed");
        if (c.redo) {
            doc.undoManager()->undo();
            loop.advance(Document::autosaveDelay() + 1);
            // The undo was autosaved first, so the redo below is a change away from a saved
            // autosave.
            ASSERT_NE(autosave(), "typed");
            doc.undoManager()->redo();
        } else {
            doc.undoManager()->undo();
        }
        // Undo and redo are changes like any edit, so they leave unautosaved changes for the next
        // autosave to pick up.
        EXPECT_TRUE(doc.hasUnautosavedChanges());
        loop.advance(Document::autosaveDelay() + 1);
        const QByteArray expected = c.redo ? "typed" : "before";
        EXPECT_EQ(autosave(), expected);
        EXPECT_FALSE(doc.hasUnautosavedChanges());
        doc.close();
    }
}

namespace {

// Mappings of the file at `path` the process still has.
int mappingsOf(const QString &path)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    return int(maps.readAll().count(QFile::encodeName(QFileInfo(path).canonicalFilePath())));
}

} // namespace

// A 3,000,000-byte file with a valid header is read through a mapping and cut short by a thread or
// another process, before use or halfway through; the read must fail as changed, the callback
// still sees the size at open, and no mapping may remain.
TEST_F(FileReadTest, ALargeFileCutShortWhileItIsReadFailsAsChangedAndLeavesNoMapping)
{
    constexpr qsizetype Size = 3000000;
    // By another thread or another process, before the first byte is used or halfway.
    auto byThread = [](const QString &path, qint64 size) {
        // Joined at once, so the truncation is done before the lambda returns.
        std::thread([&] { QFile(path).resize(size); }).join();
    };
    auto byProcess = [](const QString &path, qint64 size) {
        const QByteArray name = QFile::encodeName(path);
        const pid_t child = lovotest::forkAlone();
        // The child leaves with _exit so none of the parent's test state is torn down in it, and
        // it reports whether truncate worked.
        if (child == 0)
            ::_exit(::truncate(name.constData(), off_t(size)) == 0 ? 0 : 1);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    };
    struct Case {
        const char *name;
        std::function<void(const QString &, qint64)> cut;
        qint64 cutTo;  // -1: the file keeps its size
        bool halfway;  // cut once half of the bytes were used, else before any is
        bool grows;
    };
    const Case cases[] = {
        {"untouched", nullptr, -1, false, false},
        {"cut short by a thread", byThread, 100000, false, false},
        {"emptied by another process", byProcess, 0, false, false},
        {"cut short halfway by another process", byProcess, 1000000, true, false},
        {"grows", nullptr, -1, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray original = pattern(Size, "bplist00");
        const QString path = write("mapped", original);
        auto change = [&] {
            if (c.cut)
                c.cut(path, c.cutTo);
            if (c.grows) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::Append));
                f.write(QByteArray(300000, 'x'));
            }
        };
        // A cut before use runs from the seam right after mapping; a halfway cut runs inside the
        // callback once half the bytes were copied.
        if (!c.halfway) {
            seam.whileMapped = change;
            platform::setFileReadSeam(&seam);
        }
        QByteArray seen;
        int calls = 0;
        platform::Error error;
        const bool read = platform::readRegularFileThrough(path, &error, {"bplist0", 3}, [&](const QByteArray &data) {
            ++calls;
            EXPECT_EQ(data.size(), Size) << "the size the file had when it was opened";
            EXPECT_EQ(mappingsOf(path), 1) << "read through a mapping, not a copy";
            seen.reserve(data.size());
            for (qsizetype i = 0; i < data.size(); ++i) {
                if (c.halfway && i == data.size() / 2)
                    change();
                seen.append(data.at(i));
            }
        });
        platform::setFileReadSeam(nullptr);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(mappingsOf(path), 0) << "the mapping is gone once the read ends";
        if (!c.cut && !c.grows) {
            EXPECT_TRUE(read);
            EXPECT_EQ(seen, original);
            continue;
        }
        EXPECT_FALSE(read);
        EXPECT_EQ(error.code, platform::FileReadUnknownError);
        EXPECT_TRUE(error.userInfo.value(platform::LocalizedFailureReasonErrorKey).toString().contains("changed"));
        if (c.cutTo >= 0) {
            // What was used before the cut or is left reads as it was; what was lost, as zeros.
            const qsizetype kept = std::max(qsizetype(c.cutTo), c.halfway ? Size / 2 : 0);
            EXPECT_EQ(seen.left(kept), original.left(kept));
            EXPECT_EQ(seen.count('\0'), Size - kept);
        }
    }
}

// A large file is mapped without being made resident: the property list reader makes it
// resident at once when its trailer and offset table hold, and a file they refuse stays out.
TEST_F(FileReadTest, AMappedFileIsMadeResidentOnlyOnceItsReaderTrustsIt)
{
    // 32 MiB of payload inside a property list. Zeroing its last 32 bytes spoils the trailer,
    // which the reader must refuse by throwing.
    constexpr qsizetype Size = qsizetype(32) << 20;
    const QByteArray valid = platform::BinaryPropertyList::write(QVariantList{QByteArray(Size, 'x')});
    QByteArray zeroTrailer = valid;
    std::fill(zeroTrailer.end() - 32, zeroTrailer.end(), '\0');
    const struct {
        const char *name;
        QByteArray bytes;
        bool trusted;
    } cases[] = {
        {"a valid property list", valid, true},
        {"a trailer of zeros", zeroTrailer, false},
    };
    // Resident memory of this process as reported by the status file, so growth shows which pages
    // were touched.
    auto resident = [] { return lovotest::measured::statusBytes("VmRSS:"); };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write("resident", c.bytes);
        qint64 whenMapped = 0, whenChecked = 0;
        bool refused = false;
        platform::Error error;
        const qint64 before = resident();
        EXPECT_TRUE(platform::readRegularFileThrough(path, &error, {"bplist0", 3}, [&](const QByteArray &data) {
            whenMapped = resident() - before;
            try {
                const platform::BinaryPlistReader reader(data);
            } catch (const platform::KeyedArchiveException &) {
                refused = true;
            }
            whenChecked = resident() - before;
        }));
        EXPECT_EQ(refused, !c.trusted);
        // Mapping alone must bring in under an eighth of the file; a trusted file must then grow
        // past three quarters of it, and a refused one must stay under an eighth.
        EXPECT_LT(whenMapped, Size / 8) << "mapped, not yet resident";
        if (c.trusted) {
            EXPECT_GT(whenChecked, Size / 4 * 3) << "resident once the reader trusts it";
        } else {
            EXPECT_LT(whenChecked, Size / 8) << "a refused file stays out";
        }
    }
}

// A 100,000-byte file is read by copying, with no mapping while the callback runs; a file whose
// header does not match fails as corrupt before the callback is ever called.
TEST_F(FileReadTest, SmallFilesAndFailuresGoTheCopyingWay)
{
    const QByteArray small = pattern(100000, "bplist00");
    const QString path = write("small", small);
    QByteArray seen;
    platform::Error error;
    EXPECT_TRUE(platform::readRegularFileThrough(path, &error, {"bplist0", 3}, [&](const QByteArray &data) {
        seen = data;
        EXPECT_EQ(mappingsOf(path), 0);
    }));
    EXPECT_EQ(seen, small);
    bool used = false;
    EXPECT_FALSE(platform::readRegularFileThrough(write("foreign", pattern(3000000, "{\\rtf1")), &error, {"bplist0", 3},
                                                  [&](const QByteArray &) { used = true; }));
    EXPECT_EQ(error.code, platform::FileReadCorruptFileError);
    EXPECT_FALSE(used) << "a file of another kind is refused before it is mapped";
}

// A bus error that is not a page of a file being read ends the process as it would have:
// by the default action or a sanitizer's report, or through the crash reporter's marker
// when the reporter was there first.
TEST_F(FileReadTest, OtherBusErrorsEndTheProcessAsTheyWouldHave)
{
    const QString path = write("other", pattern(3000000, "bplist00"));
    const QString markers = dir.filePath(QStringLiteral("markers"));
    const QByteArray name = QFile::encodeName(path);
    for (const bool reporter : {false, true}) {
        SCOPED_TRACE(reporter ? "with the crash reporter" : "as the process was");
        const pid_t child = lovotest::forkAlone();
        if (child == 0) {
            // The child's standard error goes nowhere, since a sanitizer may print its report
            // there.
            const int quiet = ::open("/dev/null", O_WRONLY);
            if (quiet >= 0)
                ::dup2(quiet, STDERR_FILENO); // the sanitizer's report is expected
            if (reporter && !platform::crash::installFatalSignalHandlers(markers))
                ::_exit(6);
            platform::Error error;
            // The mapped read runs and ends first, so the fault below happens outside any read.
            if (!platform::readRegularFileThrough(path, &error, {"bplist0", 3}, [](const QByteArray &) {}))
                ::_exit(7);
            const int fd = ::open(name.constData(), O_RDWR);
            // A separate shared mapping of the file, truncated to zero; touching offset 2,000,000
            // then falls past the end and must fault.
            auto *bytes = static_cast<volatile const char *>(::mmap(nullptr, 3000000, PROT_READ, MAP_SHARED, fd, 0));
            if (fd < 0 || bytes == MAP_FAILED || ::ftruncate(fd, 0) != 0)
                ::_exit(3);
            const char lost = bytes[2000000];
            ::_exit(lost == 0 ? 4 : 5); // survived the fault
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const bool diedOfIt = WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
        // A sanitizer's own handler reports the fault and exits instead.
        const bool reportedIt = !reporter && WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) < 3;
        EXPECT_TRUE(diedOfIt || reportedIt) << "status " << status;
        if (reporter) {
            const QStringList left = QDir(markers).entryList(QDir::Files);
            ASSERT_EQ(left.size(), 1);
            QFile marker(QDir(markers).filePath(left.first()));
            ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
            const QByteArray text = marker.readAll();
            // With the reporter, exactly one marker file is left, naming the signal once.
            EXPECT_EQ(text.count("signal 7\n"), 1) << text.left(200).constData();
        }
        ::unlink(name.constData());
        write("other", pattern(3000000, "bplist00"));
    }
}

// Reads on several threads at once: a file cut short spoils its own read alone.
TEST_F(FileReadTest, ConcurrentMappedReadsFailOnlyForTheFileCutShort)
{
    constexpr qsizetype Size = 2000000;
    const QByteArray original = pattern(Size, "bplist00");
    const QString kept = write("kept", original), cut = write("cut", original);
    struct Result {
        bool read = false;
        QByteArray seen;
    };
    Result results[2];
    std::atomic<int> mapped{0};
    auto readOn = [&](const QString &path, Result &result, bool cutIt) {
        platform::Error error;
        result.read = platform::readRegularFileThrough(path, &error, {"bplist0", 3}, [&](const QByteArray &data) {
            // Both files are mapped before either is looked at.
            mapped.fetch_add(1);
            // Spins until both callbacks have started, so both files are mapped before either is
            // cut or copied.
            while (mapped.load() < 2)
                std::this_thread::yield();
            if (cutIt)
                EXPECT_TRUE(QFile(path).resize(Size / 4));
            // Built from pointer and size, so the bytes are copied out and remain after the
            // mapping is removed when the read ends.
            result.seen = QByteArray(data.constData(), data.size());
        });
    };
    std::thread first(readOn, kept, std::ref(results[0]), false);
    std::thread second(readOn, cut, std::ref(results[1]), true);
    first.join();
    second.join();
    EXPECT_TRUE(results[0].read);
    EXPECT_EQ(results[0].seen, original);
    EXPECT_FALSE(results[1].read);
    EXPECT_EQ(results[1].seen.left(Size / 4), original.left(Size / 4));
    EXPECT_EQ(results[1].seen.count('\0'), Size - Size / 4);
}
