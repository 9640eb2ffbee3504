// An autosave that cannot be written in place (its folder refuses files or is gone, or
// another program changed the file): the edits go to Lovo's autosave folder, the window
// says so without an alert, a crash brings them back, and Save, Close and Quit say why.
#include "app/WLAppController.h"
#include "app/WLDocumentController.h"
#include "app/WLOutlineViewControllers.h"

#include "editing/QNTreeViewController.h"
#include "editing/WLFieldEditorTextView.h"
#include "outlineview/QNTreeView.h"
#include "platform/archive/BinaryPropertyList.h"
#include "platform/core/Instance.h"
#include "platform/document/SavedVersions.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/StateRestoration.h"
#include "platform/ui/Window.h"
#include "tests/app/LaunchFixture.h"
#include "tests/model/OutlineShape.h"
#include "tests/support/DeathTestFolder.h"
#include "tests/support/ScriptedModals.h"
#include "tests/support/UnprivilegedChild.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

// The tests match button titles as exact strings, so these need the curly apostrophe and the
// single ellipsis character that the alerts use. They serve both as scripted answers and in
// buttons.contains checks.
const QString DontSave = QStringLiteral("Don\u2019t Save");
const QString SaveAs = QStringLiteral("Save As\u2026");

// A folder that refuses new files while this lives: no write permission for a user, the
// immutable flag for root (whom permissions do not stop).
class UnwritableFolder {
public:
    // A user without root drops the write bits with chmod. Root instead opens the folder itself
    // and sets the immutable flag through ioctl. m_changed is set only when that change took
    // effect, so release undoes only what was done here.
    explicit UnwritableFolder(const QString &path) : m_path(QFile::encodeName(path))
    {
        // The effective user decides the method, because permission bits do not stop root.
        if (::geteuid() != 0) {
            m_changed = ::chmod(m_path.constData(), 0555) == 0;
            return;
        }
        // O_DIRECTORY makes the open fail unless the path is a folder; the flags are then left
        // unchanged and m_changed stays false.
        const int fd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        // The current flags are read first so that OR-ing in the immutable bit keeps every other
        // attribute the folder already had.
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            m_changed = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        // The descriptor is only needed for the ioctl calls. It is closed whether or not they
        // worked.
        if (fd >= 0)
            ::close(fd);
    }
    // Resetting the unique_ptr that holds this object is how a test makes the folder take files
    // again.
    ~UnwritableFolder() { release(); }
    // m_changed is cleared before anything else, so a second call (for example release and then
    // the destructor) does nothing. For a user the mode goes to 0755, whatever mode the folder had
    // before.
    void release()
    {
        if (!m_changed)
            return;
        m_changed = false;
        // The branch is chosen by the effective user again, which is expected to match the one the
        // constructor saw.
        if (::geteuid() != 0) {
            ::chmod(m_path.constData(), 0755);
            return;
        }
        const int fd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            // Only the immutable bit is cleared; the other attribute flags read just above are
            // written back as they were.
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close(fd);
    }
    // Whether a new file there is refused now.
    bool refuses() const
    {
        // The test is empirical: it tries to create a hidden file there instead of trusting
        // m_changed, because a chmod or ioctl that succeeds may still leave the folder open to
        // this process.
        const QByteArray probe = m_path + "/.probe";
        // O_CREAT | O_EXCL asks for a new file. Any failure, including one already at that name,
        // counts as the folder refusing.
        const int fd = ::open(probe.constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd < 0)
            return true;
        ::close(fd);
        ::unlink(probe.constData());
        // The probe is removed again, so a folder that takes files is left with the same entries
        // it had.
        return false;
    }

private:
    // Kept as encoded bytes, ready for the POSIX calls, which take C strings.
    QByteArray m_path;
    // True only between a change that worked and its release.
    bool m_changed = false;
};

// How the file came to be out of reach.
enum class Cause { UnwritableFolder, DeletedFolder, ChangedElsewhere };

// Gathers the helpers that every test below uses. The one member, unwritable, keeps a folder
// refusing files across the steps of a test until a test resets it or TearDown runs.
class AutosaveElsewhereTest : public LaunchFixture {
protected:
    // unwritable is reset before the base TearDown, so the base TearDown finds the test folders
    // writable again. The two factories go back to empty so the next test does not inherit them.
    void TearDown() override
    {
        unwritable.reset();
        WLWidgetController::setControllerFactory(nullptr);
        platform::ui::Window::setFieldEditorFactory({});
        LaunchFixture::TearDown();
    }
    // Lists only regular files in the autosave folder, with full paths. A folder that does not
    // exist gives an empty list, so size() is the number of autosaves present.
    QStringList autosaves() const
    {
        QStringList paths;
        const QDir folder(platform::Document::autosaveDirectory());
        for (const QString &name : folder.entryList(QDir::Files))
            paths << folder.filePath(name);
        return paths;
    }
    // Only the direct children of root are listed, in order; deeper items are left out. The shape
    // "A B" gives {"A", "B"}.
    static QStringList topTitles(const QNNodeRef &root)
    {
        QStringList titles;
        for (const QNNodeRef &child : root->children())
            titles << outline::name(child);
        return titles;
    }
    // The top titles of the outline in a native file.
    static QStringList titlesInFile(const QString &path)
    {
        // The file is read into a separate WLDocument that no controller knows about, so this does
        // not disturb the document under test.
        WLDocument doc;
        platform::Error error;
        // A file that cannot be read gives a one-entry marker list instead of an empty one, so the
        // failure message shows the cause instead of looking like an empty outline.
        if (!doc.initWithContentsOfURL(QUrl::fromLocalFile(path), WLDocument::PlainNativeType, &error))
            return {QStringLiteral("<unreadable>")};
        return topTitles(doc.dataSource()->rootItem());
    }
    // Adds one top-level item after the existing ones.
    static void addItem(WLDocument *document, const QString &title)
    {
        document->dataSource()->addChildrenToItem(QNNodeList{outline::item(title)}, document->dataSource()->rootItem());
        // The change count, not the edit to the data source, is what the tests rely on to make the
        // document edited and due an autosave.
        document->updateChangeCount(platform::DocumentChange::Done);
    }
    // The notice a document window shows along its edge; empty when none shows.
    static QString notice(WLDocument *document)
    {
        // The label is found by its object name. The window controller must exist, which holds for
        // documents opened through the app controller.
        QWidget *window = document->windowController()->window();
        auto *text = window->findChild<QLabel *>(QStringLiteral("noticeText"));
        // A hidden label counts as no notice even if it still has text. This is how a dismissed
        // notice reads as empty.
        return text && text->isVisible() ? text->text() : QString();
    }
    // Another program writes the file: other contents, another time.
    void writeElsewhere(const QString &file, const std::string &shape)
    {
        // The write goes through the test helper with SaveTo, outside the document under test, as
        // another program would write it.
        lovotest::writeOutlineFile(file, shape, false, platform::SaveOperation::SaveTo);
        // A fatal assertion inside the helper only returns from the helper, so this check stops
        // here before the time is set on a file that may not exist.
        if (::testing::Test::HasFatalFailure())
            return;
        // A fixed time of 1500000000 seconds after the epoch, so the file's modification time as
        // well as its contents differ from what the document last wrote.
        struct utimbuf times {1500000000, 1500000000};
        ASSERT_EQ(::utime(QFile::encodeName(file).constData(), &times), 0);
    }
    // Puts the file out of reach as cause says; false (with the test skipped) when this
    // machine cannot make a folder refuse files.
    bool cut(Cause cause, const QString &folder, const QString &file)
    {
        switch (cause) {
        case Cause::UnwritableFolder:
            unwritable = std::make_unique<UnwritableFolder>(folder);
            // The result is the probe's answer, not whether chmod or ioctl returned success.
            return unwritable->refuses();
        case Cause::DeletedFolder:
            return QDir(folder).removeRecursively();
        case Cause::ChangedElsewhere:
            writeElsewhere(file, "Theirs");
            return true;
        }
        // Reached only for a value outside the three enumerators.
        return false;
    }
    // The record's document entry that names both the file and an autosave.
    QVariantMap recordedEntryWithBoth()
    {
        QString why;
        const auto record = platform::ui::StateRestoration::read(&why);
        if (!record)
            return {};
        const QVariantList entries = record->application.value(WLDocumentController::RestorableStateKey)
                                         .toMap()
                                         .value(QStringLiteral("documentsInfo"))
                                         .toList();
        for (const QVariant &entry : entries)
            if (entry.toMap().contains(QStringLiteral("bookmark"))
                && entry.toMap().contains(QStringLiteral("autosavedContentsFileURL_bookmark")))
                return entry.toMap();
        return {};
    }

    // What a kill leaves for the next launch: its autosaves belong to an instance that is gone
    // (a launch takes them as abandoned before it reads the record), and the record names them
    // by those names.
    void takeOverAsAKilledRun()
    {
        QHash<QString, QString> renamed;
        for (const QString &path : autosaves()) {
            QString other = path;
            // The whole path is searched, so the id is replaced wherever it appears in it.
            other.replace(platform::instance::currentId(), QStringLiteral("00000000000000ab"));
            // The canonical path is taken before the rename, because QFileInfo gives an empty
            // canonical path for a file that no longer exists.
            const QString was = QFileInfo(path).canonicalFilePath();
            // A failed assertion returns from this helper only, and the renames done so far are
            // kept.
            ASSERT_TRUE(QFile::rename(path, other));
            renamed.insert(was, other);
        }
        QString why;
        auto record = platform::ui::StateRestoration::read(&why);
        // With no record there are no bookmarks to rewrite; the renamed files stay as they are.
        if (!record)
            return;
        QVariantMap state = record->application.value(WLDocumentController::RestorableStateKey).toMap();
        QVariantList entries = state.value(QStringLiteral("documentsInfo")).toList();
        for (QVariant &value : entries) {
            QVariantMap entry = value.toMap();
            const QString key = QStringLiteral("autosavedContentsFileURL_bookmark");
            // Each autosave bookmark is a binary property list whose "path" key holds the
            // canonical path that the lookup below matches.
            QVariantMap bookmark = platform::BinaryPropertyList::read(entry.value(key).toByteArray()).toMap();
            const QString was = bookmark.value(QStringLiteral("path")).toString();
            // An entry whose autosave was not renamed here keeps its bookmark unchanged.
            if (!renamed.contains(was))
                continue;
            // The new path exists now, so its canonical form can be taken.
            bookmark.insert(QStringLiteral("path"), QFileInfo(renamed.value(was)).canonicalFilePath());
            entry.insert(key, platform::BinaryPropertyList::write(bookmark));
            // entry is a copy, so it has to be stored back into the list, and the list into the
            // state, for the change to reach the record.
            value = entry;
        }
        state.insert(QStringLiteral("documentsInfo"), entries);
        record->application.insert(WLDocumentController::RestorableStateKey, state);
        // nullptr: the test only needs to know whether the write succeeded.
        ASSERT_TRUE(platform::ui::StateRestoration::write(*record, nullptr));
    }

    // Set by cut for Cause::UnwritableFolder, and by KilledAutosaveTest. Reset it to make the
    // folder take files again.
    std::unique_ptr<UnwritableFolder> unwritable;
};

} // namespace

// Each case runs twice. The first run ends at the closing brace, with no quit, as a kill would end
// it. The second launch must rebuild the document from what the first left on disk and in the
// record.
TEST_F(AutosaveElsewhereTest, AnAutosaveThatCannotBeWrittenInPlaceIsKeptAsideSaidOnceAndComesBackAfterACrash)
{
    // One way for the file to be out of reach, with what the notice and the file must show for it.
    struct Case {
        const char *name;
        Cause cause;
        const char *reason;      // the notice says why
        QStringList fileAfter;   // what the file holds throughout
    };
    // fileAfter is empty for the deleted folder because that case never reads the file.
    const Case cases[] = {
        {"folder refuses files", Cause::UnwritableFolder, "Operation not permitted", {"A", "B"}},
        {"folder deleted", Cause::DeletedFolder, "no longer exists", {}},
        {"changed by another program", Cause::ChangedElsewhere, "changed by another program", {"Theirs"}},
    };
    // Numbers the folders case1, case2 and case3, so no case finds another case's file.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scripted presenter for each case, so shown() counts only this case's alerts.
        lovotest::ScriptedModals modals; // an alert nothing scripted fails the test
        // The record and the autosaves of the previous case are removed, so its document does not
        // come back here and autosave counts start at zero.
        QFile::remove(platform::ui::StateRestoration::recordPath());
        QDir(platform::Document::autosaveDirectory()).removeRecursively();
        const QString folder = path(QStringLiteral("case%1").arg(++n));
        QDir().mkpath(folder);
        // "A B" gives the top titles A and B, which the checks below extend with "edited" and
        // "more".
        writeNative(QStringLiteral("case%1/plans.plovo").arg(n), "A B");
        const QString file = folder + "/plans.plovo";
        {
            WLAppController delegate;
            // One file is passed, so one document is expected.
            ASSERT_EQ(delegate.launch({file}, dir.path()), 1);
            WLDocument *doc = documentNamed(delegate, "plans");
            ASSERT_TRUE(doc);
            // The file is put out of reach only after it has opened normally, so the failure
            // happens at the autosave, not at the open.
            if (!cut(c.cause, folder, file))
                GTEST_SKIP() << "this machine cannot make a folder refuse new files";
            addItem(doc, "edited");
            // One autosave delay plus one unit lets exactly the autosave due from this edit fire.
            runLoop.advance(platform::Document::autosaveDelay() + 1);

            // The message reads front() only when the expectation fails, that is when the list is
            // not empty.
            EXPECT_TRUE(modals.shown().empty()) << "an alert opened under the typing: "
                                                << modals.shown().front().messageText.toStdString();
            ASSERT_EQ(autosaves().size(), 1) << "the edits are kept in Lovo's autosave folder";
            // The autosave holds the file's A and B plus the edit: {"A", "B", "edited"}.
            EXPECT_EQ(titlesInFile(autosaves().first()), QStringList({"A", "B", "edited"}));
            EXPECT_EQ(doc->fileURL(), QUrl::fromLocalFile(file)) << "the document keeps its file";
            EXPECT_TRUE(doc->isDocumentEdited());
            // A deleted folder leaves no file to read, so only the other causes check that it is
            // unchanged.
            if (c.cause != Cause::DeletedFolder) {
                EXPECT_EQ(titlesInFile(file), c.fileAfter) << "the file is left as it was";
            }
            const QString said = notice(doc);
            EXPECT_TRUE(said.contains(QStringLiteral("\u201Cplans\u201D"))) << said.toStdString();
            EXPECT_TRUE(said.contains(folder)) << said.toStdString();
            EXPECT_TRUE(said.contains(QString::fromUtf8(c.reason))) << said.toStdString();
            // An entry naming both the file and the autosave is what the relaunch below uses to
            // bring the edits back under the file's name.
            EXPECT_FALSE(recordedEntryWithBoth().isEmpty()) << "a crash now must not lose the edits";

            // Dismissed, the notice stays away while the same trouble goes on.
            QWidget *window = doc->windowController()->window();
            // The close button is found by object name, like the label in notice().
            auto *close = window->findChild<QAbstractButton *>(QStringLiteral("noticeClose"));
            ASSERT_TRUE(close);
            close->click();
            EXPECT_EQ(notice(doc), QString());
            addItem(doc, "more");
            runLoop.advance(platform::Document::autosaveDelay() + 1);
            EXPECT_TRUE(modals.shown().empty());
            EXPECT_EQ(notice(doc), QString()) << "told once";
            // Still one file: the second autosave replaced the first rather than adding another.
            ASSERT_EQ(autosaves().size(), 1);
            EXPECT_EQ(titlesInFile(autosaves().first()), QStringList({"A", "B", "edited", "more"}));
            // The run ends here as a kill ends it: no quit, nothing closed.
        }
        // Runs after the scope has destroyed the first app controller, so only its files and
        // record are left.
        takeOverAsAKilledRun();

        // No files are passed, so any document that opens came from the record and the kept
        // autosave.
        WLAppController delegate;
        delegate.launch({}, dir.path());
        WLDocument *doc = documentNamed(delegate, "plans");
        ASSERT_TRUE(doc) << "the edits come back under the document's name";
        EXPECT_EQ(doc->fileURL(), QUrl::fromLocalFile(file));
        EXPECT_EQ(topTitles(doc->dataSource()->rootItem()), QStringList({"A", "B", "edited", "more"}));
        EXPECT_TRUE(doc->isDocumentEdited());
        // The trailing asterisk is how the shown title marks unsaved edits.
        EXPECT_EQ(platform::ui::shownTitle(doc->windowController()->window()), "plans*");
        EXPECT_TRUE(notice(doc).contains(QStringLiteral("\u201Cplans\u201D"))) << "the notice comes back with the edits";
        // One document, even though both the file and the autosave name it.
        EXPECT_EQ(delegate.documentController()->documents().size(), 1u) << "not twice";
        EXPECT_TRUE(modals.shown().empty());

        // The kept edits start from the file as it was: over a file nobody changed, Save
        // writes without a question once the folder takes files again; over another
        // program's change it still asks (Cancel writes nothing).
        if (c.cause == Cause::UnwritableFolder) {
            // The folder takes files again before the save. The autosave was never written over
            // the file, so the document does not see it as changed on disk.
            unwritable.reset();
            EXPECT_FALSE(doc->fileChangedOnDisk());
            EXPECT_TRUE(doc->saveDocument()); // Ctrl+S
            EXPECT_TRUE(modals.shown().empty()) << modals.shown().front().messageText.toStdString();
            EXPECT_EQ(titlesInFile(file), QStringList({"A", "B", "edited", "more"}));
            EXPECT_FALSE(doc->isDocumentEdited());
            // Once the edits are in the file, the autosave kept aside is gone.
            EXPECT_TRUE(autosaves().isEmpty());
            // This case has nothing more to close; the next case starts.
            ASSERT_TRUE(quit(delegate));
            continue;
        }
        if (c.cause == Cause::ChangedElsewhere) {
            EXPECT_TRUE(doc->fileChangedOnDisk());
            // The answer is queued before the call, because the alert runs inside saveDocument.
            modals.answerAlertWithButton("Cancel");
            EXPECT_FALSE(doc->saveDocument());
            // Exactly one alert: the one about the other program's change.
            ASSERT_EQ(modals.shown().size(), 1u);
            EXPECT_TRUE(modals.shown().back().messageText.contains("changed by another application"))
                << modals.shown().back().messageText.toStdString();
            EXPECT_EQ(titlesInFile(file), c.fileAfter);
        }

        // Closing asks, and Don't Save closes without writing anything anywhere.
        const std::size_t asked = modals.shown().size();
        modals.answerAlertWithButton(DontSave);
        std::optional<bool> closes;
        // closes is checked right after the call, so the callback has to run before
        // canCloseDocumentWithCallback returns.
        doc->canCloseDocumentWithCallback([&](bool shouldClose) { closes = shouldClose; });
        EXPECT_EQ(closes, true);
        ASSERT_EQ(modals.shown().size(), asked + 1);
        EXPECT_TRUE(modals.shown().back().buttons.contains(DontSave));
        EXPECT_TRUE(modals.shown().back().buttons.contains("Cancel"));
        doc->close();
        flush();
        // After Don't Save the file must still be what it was before the run.
        if (c.cause != Cause::DeletedFolder) {
            EXPECT_EQ(titlesInFile(file), c.fileAfter);
        } else {
            // Nothing recreated the deleted folder, not even on close.
            EXPECT_FALSE(QFileInfo::exists(folder));
        }
        EXPECT_TRUE(autosaves().isEmpty()) << "Don't Save discards the edits kept aside";
        ASSERT_TRUE(quit(delegate));
        // Makes sure no refusal carries into the next case.
        unwritable.reset();
    }
}

// A title is being typed in the tree's field editor when an autosave that cannot be written in
// place runs. The editing must go on with the same editor and the same focus.
TEST_F(AutosaveElsewhereTest, TypingGoesOnAcrossAnAutosaveThatFailsInPlace)
{
    lovotest::ScriptedModals modals;
    // Installs the view controllers the way the program does. TearDown clears the controller
    // factory again afterwards.
    WLInstallOutlineViewControllers(); // as the program does: titles can be typed
    QDir().mkpath(path("project"));
    writeNative("project/plans.plovo", "Start");
    const QString folder = path("project");
    WLAppController delegate;
    ASSERT_EQ(delegate.launch({folder + "/plans.plovo"}, dir.path()), 1);
    WLDocument *doc = documentNamed(delegate, "plans");
    ASSERT_TRUE(doc);
    // No file argument: Cause::UnwritableFolder uses only the folder.
    if (!cut(Cause::UnwritableFolder, folder, {}))
        GTEST_SKIP() << "this machine cannot make a folder refuse new files";
    WLWindowController *window = doc->windowController();
    // View index 1 is the tree, the view whose controller opens the field editor below.
    window->setSelectedView(1); // the tree
    window->reloadData();
    window->window()->activateWindow();
    // The window is made active for the application too, so the focus check below compares against
    // a real focus widget.
    QApplication::setActiveWindow(window->window());
    // The only top item, titled "Start" by the file.
    const QNNodeRef start = doc->dataSource()->rootItem()->childAtIndex(0);
    window->selectItems({start});
    flush();
    auto *view = qobject_cast<QNTreeView *>(window->mainView());
    ASSERT_TRUE(view);
    auto *viewController = dynamic_cast<QNTreeViewController *>(view->delegate());
    ASSERT_TRUE(viewController);
    viewController->editItem(start);
    flush();
    platform::ui::FieldEditor *editor = viewController->currentEditorOfTreeView();
    ASSERT_TRUE(editor);
    // "Start" has five characters, so location 5 with length 0 puts the caret after it and the
    // typing is appended.
    editor->setSelectedRange({5, 0});
    QTest::keyClicks(editor, QStringLiteral(" slow typing"));
    // Marks the document edited, so an autosave is due after the delay.
    doc->updateChangeCount(platform::DocumentChange::Done);
    runLoop.advance(platform::Document::autosaveDelay() + 1); // the autosave lands mid-title
    EXPECT_TRUE(modals.shown().empty());
    EXPECT_FALSE(notice(doc).isEmpty());
    // The same editor object must still be in use. A reload that opened a new editor would fail
    // this check.
    ASSERT_EQ(viewController->currentEditorOfTreeView(), editor) << "the title is still being edited";
    EXPECT_EQ(QApplication::focusWidget(), editor) << "the notice takes no focus";
    QTest::keyClicks(editor, QStringLiteral(" across the autosave moment"));
    // "Start" + " slow typing" + " across the autosave moment": nothing typed was lost while the
    // autosave ran.
    EXPECT_EQ(editor->string(), QStringLiteral("Start slow typing across the autosave moment"));
    ASSERT_EQ(autosaves().size(), 1);
    // The autosave holds the title as it stood when the autosave ran, "Start slow typing", not the
    // text typed afterwards.
    EXPECT_EQ(titlesInFile(autosaves().first()), QStringList{"Start slow typing"});
    modals.answerAlertWithButton(DontSave);
    ASSERT_TRUE(quit(delegate));
}

// An untitled document has no folder of its own: its autosave goes to the autosave folder, and it
// is that folder that refuses here.
TEST_F(AutosaveElsewhereTest, AnUntitledDocumentWhoseAutosaveFailsSaysSoInItsWindowOnce)
{
    lovotest::ScriptedModals modals;
    // With no record left, the launch restores nothing, and its single document is the new
    // untitled one.
    QFile::remove(platform::ui::StateRestoration::recordPath());
    // The autosave folder is made before the launch, so cut below has a folder whose write
    // permission it can take away.
    const QString folder = platform::Document::autosaveDirectory();
    QDir().mkpath(folder);
    WLAppController delegate;
    delegate.launch({}, dir.path());
    ASSERT_EQ(delegate.documentController()->documents().size(), 1u);
    auto *doc = dynamic_cast<WLDocument *>(delegate.documentController()->documents().front().get());
    // No file URL: the document has never been saved.
    ASSERT_TRUE(doc && doc->fileURL().isEmpty());
    if (!cut(Cause::UnwritableFolder, folder, {}))
        GTEST_SKIP() << "this machine cannot make a folder refuse new files";
    addItem(doc, "typed");
    runLoop.advance(platform::Document::autosaveDelay() + 1);
    EXPECT_TRUE(modals.shown().empty()) << "an alert opened under the typing";
    const QString said = notice(doc);
    // The notice names the document by its display name, the folder that refused and the system's
    // reason.
    EXPECT_TRUE(said.contains(doc->displayName()) && said.contains(folder)
                && said.contains(QStringLiteral("Operation not permitted")))
        << said.toStdString();

    // Once the folder takes files again, the autosave lands and the notice goes.
    unwritable.reset();
    addItem(doc, "more");
    runLoop.advance(platform::Document::autosaveDelay() + 1);
    // The autosave lands once the folder takes files again, with one file in the folder.
    EXPECT_EQ(autosaves().size(), 1);
    EXPECT_EQ(notice(doc), QString());
    ASSERT_TRUE(quit(delegate));
}

// Unlike an autosave, an explicit save that fails shows an alert. The alert must say which
// document failed, where, and why.
TEST_F(AutosaveElsewhereTest, SaveThatFailsNamesTheDocumentItsFolderAndWhy)
{
    struct Case {
        const char *name;
        Cause cause;
        const char *reason;
    };
    const Case cases[] = {
        {"folder refuses files", Cause::UnwritableFolder, "Operation not permitted"},
        {"folder deleted", Cause::DeletedFolder, "no longer exists"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lovotest::ScriptedModals modals;
        QFile::remove(platform::ui::StateRestoration::recordPath());
        const QString folder = path(QStringLiteral("save%1").arg(++n));
        QDir().mkpath(folder);
        writeNative(QStringLiteral("save%1/plans.plovo").arg(n), "A");
        WLAppController delegate;
        ASSERT_EQ(delegate.launch({folder + "/plans.plovo"}, dir.path()), 1);
        WLDocument *doc = documentNamed(delegate, "plans");
        ASSERT_TRUE(doc);
        // An empty file argument is enough, because neither cause here uses it.
        if (!cut(c.cause, folder, {}))
            GTEST_SKIP() << "this machine cannot make a folder refuse new files";
        addItem(doc, "edited");
        // The one alert is answered with OK, and saveDocument must then report failure.
        modals.answerAlertWithButton("OK");
        EXPECT_FALSE(doc->saveDocument()); // Ctrl+S
        ASSERT_EQ(modals.shown().size(), 1u);
        const auto &alert = modals.shown().front();
        // The folder and the reason may be in either text, but the document's name must be in the
        // message text itself.
        const QString said = alert.messageText + '\n' + alert.informativeText;
        EXPECT_TRUE(alert.messageText.contains(QStringLiteral("\u201Cplans\u201D"))) << said.toStdString();
        EXPECT_TRUE(said.contains(folder)) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.reason))) << said.toStdString();
        EXPECT_TRUE(doc->isDocumentEdited());
        // Answers the quit's question about the still-edited document.
        modals.answerAlertWithButton(DontSave);
        ASSERT_TRUE(quit(delegate));
        unwritable.reset();
    }
}

// The file is rewritten by another program after it opens, and then edited. Close and Quit must
// ask, and only Save Anyway may write over the other program's file.
TEST_F(AutosaveElsewhereTest, AFileChangedByAnotherProgramCanBeClosedWithoutOverwritingIt)
{
    struct Case {
        const char *name;
        bool quitting; // Ctrl+Q, else Ctrl+W
        const char *answer;
        bool closes;
        QStringList fileAfter;
    };
    // Save Anyway writes the document's A plus the edit "mine" over Theirs, so the file ends as
    // {"A", "mine"}. Every other answer leaves {"Theirs"}.
    const Case cases[] = {
        {"close, cancel", false, "Cancel", false, {"Theirs"}},
        {"close, don't save", false, "Don\u2019t Save", true, {"Theirs"}},
        {"close, save anyway", false, "Save Anyway", true, {"A", "mine"}},
        {"quit, don't save", true, "Don\u2019t Save", true, {"Theirs"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lovotest::ScriptedModals modals;
        QFile::remove(platform::ui::StateRestoration::recordPath());
        // A separate file for each case, so no case sees another case's change.
        const QString file = path(QStringLiteral("shared%1.plovo").arg(++n));
        writeNative(QFileInfo(file).fileName(), "A");
        WLAppController delegate;
        ASSERT_EQ(delegate.launch({file}, dir.path()), 1);
        WLDocument *doc = documentNamed(delegate, QFileInfo(file).completeBaseName());
        ASSERT_TRUE(doc);
        // The change comes after the launch, so the document has the older contents and the file
        // differs from them.
        writeElsewhere(file, "Theirs");
        addItem(doc, "mine");

        modals.answerAlertWithButton(QString::fromUtf8(c.answer));
        std::optional<bool> closes;
        // quit returns whether the application ended, which stands in for the close callback's
        // answer.
        if (c.quitting)
            closes = quit(delegate);
        else
            doc->canCloseDocumentWithCallback([&](bool shouldClose) { closes = shouldClose; });
        EXPECT_EQ(closes, c.closes);
        // One alert in every case, for Close and for Quit alike.
        ASSERT_EQ(modals.shown().size(), 1u);
        const QStringList buttons = modals.shown().front().buttons;
        EXPECT_TRUE(buttons.contains(DontSave) && buttons.contains("Cancel") && buttons.contains("Save Anyway"))
            << buttons.join(" | ").toStdString();
        EXPECT_TRUE(modals.shown().front().messageText.contains(QFileInfo(file).completeBaseName()));
        EXPECT_EQ(titlesInFile(file), c.fileAfter);
        // Only a closing Don't Save must leave no autosave behind.
        if (c.closes && QString::fromUtf8(c.answer) == DontSave) {
            EXPECT_TRUE(autosaves().isEmpty()) << "nothing of the discarded edits comes back";
            if (c.quitting) {
                // A quit with Don't Save leaves no record entry that could bring the discarded
                // edits back.
                EXPECT_TRUE(recordedEntryWithBoth().isEmpty());
            }
        }
        // The quit has already ended this app controller.
        if (c.quitting)
            continue;
        // After Cancel the document is still open and edited, so the quit below asks again and
        // gets Don't Save.
        if (!c.closes)
            modals.answerAlertWithButton(DontSave);
        else
            doc->close();
        flush();
        ASSERT_TRUE(quit(delegate));
    }
}

// Quit asks about each document that cannot close silently over that document's own
// window, whichever window was in front.
TEST_F(AutosaveElsewhereTest, QuitAsksAboutEachDocumentOverItsOwnWindow)
{
    // Records the main window at the moment each alert runs, paired with its message, and then
    // answers as the scripted presenter does.
    class RecordingModals : public lovotest::ScriptedModals {
    public:
        int runAlert(const platform::ui::Alert &alert) override
        {
            // There may be no main window, which is recorded as null.
            platform::ui::Window *main = platform::ui::Window::mainWindow();
            over.append({alert.messageText, main ? main->widget() : nullptr});
            return ScriptedModals::runAlert(alert);
        }
        QList<QPair<QString, QWidget *>> over;
    };
    RecordingModals modals;
    const QStringList names = {QStringLiteral("first.plovo"), QStringLiteral("second.plovo")};
    for (const QString &name : names)
        writeNative(name, "A");
    WLAppController delegate;
    ASSERT_EQ(delegate.launch({path(names[0]), path(names[1])}, dir.path()), 2);
    // Keyed by display name, "first" or "second", which are the names the message check below
    // looks for.
    QHash<QString, QWidget *> windowOf;
    for (const QString &name : names) {
        WLDocument *doc = documentNamed(delegate, QFileInfo(name).completeBaseName());
        ASSERT_TRUE(doc);
        windowOf.insert(doc->displayName(), doc->windowController()->window());
        writeElsewhere(path(name), "Theirs");
        addItem(doc, "mine");
    }
    // The second document's window in front: the first is asked about from behind it.
    documentNamed(delegate, QStringLiteral("second"))->windowController()->window()->activateWindow();
    platform::ui::Window::forWidget(windowOf.value(QStringLiteral("second")))->makeKeyAndOrderFront();
    // One queued answer for each document that the quit asks about.
    modals.answerAlertWithButton(DontSave);
    modals.answerAlertWithButton(DontSave);
    ASSERT_TRUE(quit(delegate));
    // Two alerts, one for each changed and edited document.
    ASSERT_EQ(modals.over.size(), 2);
    for (const auto &[message, window] : modals.over) {
        // "second" does not contain "first", so a message that names the first document is matched
        // to it and any other to the second.
        const QString asked = message.contains(QStringLiteral("first")) ? QStringLiteral("first") : QStringLiteral("second");
        EXPECT_EQ(window, windowOf.value(asked)) << "the question about " << asked.toStdString()
                                                 << " opened over another document's window";
    }
}

// A document saved in another program's format autosaves into Lovo's folder; Don't Save
// at Quit discards those edits, and the next launch brings back only the file.
TEST_F(AutosaveElsewhereTest, DontSaveAtQuitDiscardsTheAutosaveOfADocumentInAnotherFormat)
{
    lovotest::ScriptedModals modals;
    const QString file = path(QStringLiteral("cat.opml"));
    {
        WLAppController delegate;
        // No files are given and, with nothing to restore, the launch reports no document opened.
        ASSERT_EQ(delegate.launch({}, dir.path()), 0);
        platform::Error error;
        auto *doc = dynamic_cast<WLDocument *>(delegate.documentController()->openUntitledDocumentAndDisplay(true, &error));
        ASSERT_TRUE(doc);
        addItem(doc, "One");
        // After the save, the document's file is OPML, not the native format.
        ASSERT_TRUE(doc->saveToURL(QUrl::fromLocalFile(file), WLDocument::OPMLType, platform::SaveOperation::SaveAs, &error))
            << error.code;
        addItem(doc, "Two");
        runLoop.advance(platform::Document::autosaveDelay() + 1);
        // The edit after the save is autosaved into the autosave folder, not into the OPML file.
        ASSERT_EQ(autosaves().size(), 1) << "the edits since the save are autosaved in Lovo's folder";
        modals.answerAlertWithButton(DontSave);
        ASSERT_TRUE(quit(delegate));
        // The quit asked only once, about this one document.
        EXPECT_EQ(modals.shown().size(), 1u);
    }
    // Checked after the scope, when the app controller that quit is gone.
    EXPECT_TRUE(autosaves().isEmpty()) << "the discarded edits were kept: " << autosaves().join(' ').toStdString();
    WLAppController relaunched;
    relaunched.launch({}, dir.path());
    QStringList names;
    // An asterisk marks an edited document, so an edit brought back would show as "cat*".
    for (const auto &document : relaunched.documentController()->documents())
        names << document->displayName() + (document->isDocumentEdited() ? "*" : "");
    // Only the file comes back, unedited.
    EXPECT_EQ(names, QStringList{QStringLiteral("cat")}) << "the discarded edits came back";
    ASSERT_TRUE(quit(relaunched));
}

// The save the autosave would replace cannot be kept: the notice names what could not be
// written, not the document's folder, which takes files.
TEST_F(AutosaveElsewhereTest, ANoticeNamesTheFolderOfKeptSavesWhenTheSaveCannotBeKept)
{
    lovotest::ScriptedModals modals;
    writeNative("plans.plovo", "A B");
    const QString file = path("plans.plovo");
    WLAppController delegate;
    ASSERT_EQ(delegate.launch({file}, dir.path()), 1);
    WLDocument *doc = documentNamed(delegate, "plans");
    ASSERT_TRUE(doc);
    // A file holds the name of the document's folder of kept saves.
    const QString kept = platform::versions::folderForFile(file);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(kept).absolutePath()));
    {
        // A plain file at that path keeps a folder from being made there. The file is closed at
        // the end of this scope.
        QFile blocker(kept);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    addItem(doc, "edited");
    runLoop.advance(platform::Document::autosaveDelay() + 1);
    // The file keeps its A and B: the autosave did not write in place when the current save could
    // not be kept first.
    EXPECT_EQ(titlesInFile(file), QStringList({"A", "B"})) << "the save was replaced though it could not be kept";
    EXPECT_EQ(autosaves().size(), 1);
    const QString said = notice(doc);
    EXPECT_TRUE(said.contains(QStringLiteral("\u201Cplans\u201D"))) << said.toStdString();
    // The notice names the path of the kept saves that could not be made, and not the document's
    // own folder.
    EXPECT_TRUE(said.contains(kept)) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("in its folder"))) << said.toStdString();
    modals.answerAlertWithButton(DontSave);
    ASSERT_TRUE(quit(delegate));
}

// Don't Save answered while other documents are still being asked about: however long
// the next question stays up, the discarded edits are not autosaved again.
TEST_F(AutosaveElsewhereTest, EditsDiscardedWhileTheQuitAsksOnAreNotAutosavedAgain)
{
    // Don't Save answers for one document while a quit would still be asking about others. The
    // pending autosave of the discarded edits must not land during that wait.
    lovotest::ScriptedModals modals;
    WLAppController delegate;
    ASSERT_EQ(delegate.launch({}, dir.path()), 0);
    platform::Error error;
    auto *doc = dynamic_cast<WLDocument *>(delegate.documentController()->openUntitledDocumentAndDisplay(true, &error));
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->saveToURL(QUrl::fromLocalFile(path("cat.opml")), WLDocument::OPMLType,
                               platform::SaveOperation::SaveAs, &error));
    // This edit's autosave lands, giving the one file checked next.
    addItem(doc, "discarded");
    runLoop.advance(platform::Document::autosaveDelay() + 1);
    ASSERT_EQ(autosaves().size(), 1);
    // Changed after the last autosave, so an autosave is still due for it when Don't Save is
    // answered.
    addItem(doc, "discarded too"); // a change whose autosave is still to come
    modals.answerAlertWithButton(DontSave);
    std::optional<bool> closes;
    // Only the close question is asked. The document stays open, as it would while the quit goes
    // on to the next document.
    doc->canCloseDocumentWithCallback([&](bool shouldClose) { closes = shouldClose; });
    ASSERT_EQ(closes, true);
    // The next document's question stays up a while.
    runLoop.advance(platform::Document::autosaveDelay() * 3);
    // Don't Save removed the earlier autosave, and the pending one did not write a new file.
    EXPECT_TRUE(autosaves().isEmpty()) << "the discarded edits were autosaved again: " << autosaves().join(' ').toStdString();
    // A quit that is then cancelled: the next edit is autosaved as any other.
    addItem(doc, "kept");
    runLoop.advance(platform::Document::autosaveDelay() + 1);
    EXPECT_EQ(autosaves().size(), 1);
    // Answers the real quit's question about the document that is still edited.
    modals.answerAlertWithButton(DontSave);
    ASSERT_TRUE(quit(delegate));
}

// A window holding tabs of two documents: a document's notice shows there whether its tab
// opened before or after its trouble, and the end of one document's trouble takes away its
// own notice, never the other's.
TEST_F(AutosaveElsewhereTest, TheEndOfOneDocumentsTroubleLeavesAnotherDocumentsNotice)
{
    // Opens up two protected members so the test can start and end a document's trouble directly,
    // without any file being out of reach.
    struct Troubled : WLDocument {
        using WLDocument::autosaveDidFail;
        using WLDocument::autosaveTroubleDidEnd;
    };
    // Registers the resources and the view controllers the window needs, since no app controller
    // is launched here.
    WLAppController::registerResources();
    WLInstallOutlineViewControllers();
    writeNative("first.plovo", "A");
    writeNative("second.plovo", "B");
    // The trouble reported to both documents: the file was changed elsewhere and the edits were
    // kept.
    platform::AutosaveTrouble changed;
    changed.fileChanged = true;
    changed.kept = true;
    // false opens the second document's tab before either trouble; true reports both troubles
    // before the tab exists.
    for (const bool troubleFirst : {false, true}) {
        SCOPED_TRACE(troubleFirst ? "the tab opens after the trouble" : "the tab opens before the trouble");
        // Made fresh on each pass and closed at its end, so the two orders share nothing but the
        // files.
        Troubled first, second;
        platform::Error error;
        ASSERT_TRUE(first.initWithContentsOfURL(QUrl::fromLocalFile(path("first.plovo")), WLDocument::PlainNativeType, &error));
        ASSERT_TRUE(second.initWithContentsOfURL(QUrl::fromLocalFile(path("second.plovo")), WLDocument::PlainNativeType, &error));
        // Only the first document gets a window; the second joins it as a tab below.
        first.makeWindowControllers();
        WLWindowController *shared = first.windowController();
        ASSERT_TRUE(shared);
        auto *window = qobject_cast<WLWindow *>(shared->window());
        ASSERT_TRUE(window);
        if (troubleFirst) {
            first.autosaveDidFail(changed);
            second.autosaveDidFail(changed);
            // Before the second document has a tab, the shared window can only show the first
            // document's notice.
            EXPECT_TRUE(window->noticeText().contains(QStringLiteral("\u201Cfirst\u201D"))) << window->noticeText().toStdString();
        }
        // The second document opened as a tab of the first's window.
        WLWidgetController *tab = shared->addWidgetWithDocument(&second);
        ASSERT_TRUE(tab);
        second.setupWindowControllerWidgetControllerWithItem(shared, tab, second.dataSource()->rootItem());
        if (!troubleFirst) {
            first.autosaveDidFail(changed);
            second.autosaveDidFail(changed);
        }
        // The second document's notice shows, whether its trouble came before or after its tab.
        EXPECT_TRUE(window->noticeText().contains(QStringLiteral("\u201Csecond\u201D"))) << window->noticeText().toStdString();
        // Ending the first document's trouble must remove only the first's notice.
        first.autosaveTroubleDidEnd();
        EXPECT_TRUE(window->noticeText().contains(QStringLiteral("\u201Csecond\u201D")))
            << "the other document's notice went: " << window->noticeText().toStdString();
        second.autosaveTroubleDidEnd();
        // With no trouble left in the window, no notice text remains.
        EXPECT_EQ(window->noticeText(), QString());
        second.close();
        first.close();
        flush();
    }
}

namespace {

// What happens to an open document's file behind Lovo's back.
enum class Fate { Renamed, MovedToAnotherFolder, Trashed, Deleted, ReplacedKeepingABackup };
// What the user does next.
enum class Step { Autosave, Save, Close, Quit };

// Names used in the trace of ADocumentGoesWithItsFileAndNeverForksIt, so a failure says which fate
// it came from.
const char *nameOf(Fate fate)
{
    switch (fate) {
    case Fate::Renamed: return "renamed in its folder";
    case Fate::MovedToAnotherFolder: return "moved to another folder";
    case Fate::Trashed: return "moved to the trash";
    case Fate::Deleted: return "deleted";
    case Fate::ReplacedKeepingABackup: return "replaced by a program that keeps the old one as name~";
    }
    return "";
}

// The step's name for the same trace.
const char *nameOf(Step step)
{
    switch (step) {
    case Step::Autosave: return "autosave";
    case Step::Save: return "Ctrl+S";
    case Step::Close: return "Close";
    case Step::Quit: return "Quit";
    }
    return "";
}

// The desktop's trash of the test, for as long as this lives.
class TestTrash {
public:
    // Points XDG_DATA_HOME at a folder of the test, so the desktop trash is dataHome/Trash/files,
    // as the freedesktop trash layout places it, and not the user's. The test moves files in there
    // itself.
    explicit TestTrash(const QString &dataHome) : m_files(dataHome + "/Trash/files")
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        QDir().mkpath(m_files);
    }
    // The variable is unset at the end, for the tests that follow.
    ~TestTrash() { qunsetenv("XDG_DATA_HOME"); }
    QString files() const { return m_files; }

private:
    QString m_files;
};

} // namespace

// The file of an open document renamed, moved, trashed, deleted or replaced while it is
// open: a file renamed or moved is followed with its kept saves, and nothing is ever
// written at the old path unasked.
TEST_F(AutosaveElsewhereTest, ADocumentGoesWithItsFileAndNeverForksIt)
{
    // The trash lives under the test folder and lasts for all of this test's cases.
    const TestTrash trash(dir.filePath("xdg"));
    int n = 0;
    // Five fates by four steps: twenty cases, each with its own folder fate1 to fate20.
    for (const Fate fate : {Fate::Renamed, Fate::MovedToAnotherFolder, Fate::Trashed, Fate::Deleted,
                            Fate::ReplacedKeepingABackup}) {
        for (const Step step : {Step::Autosave, Step::Save, Step::Close, Step::Quit}) {
            SCOPED_TRACE(std::string(nameOf(fate)) + ", then " + nameOf(step));
            lovotest::ScriptedModals modals;
            QFile::remove(platform::ui::StateRestoration::recordPath());
            QDir(platform::Document::autosaveDirectory()).removeRecursively();
            const QString folder = path(QStringLiteral("fate%1").arg(++n));
            QDir().mkpath(folder);
            writeNative(QStringLiteral("fate%1/plans.plovo").arg(n), "A");
            const QString file = folder + "/plans.plovo";
            // For a deleted file now is empty. For a replaced file it is the backup, name~, while
            // file itself gets the other program's contents.
            QString now = file; // where the document's file is after its fate
            switch (fate) {
            case Fate::Renamed: now = folder + "/trip.plovo"; break;
            case Fate::MovedToAnotherFolder:
                QDir().mkpath(folder + "-elsewhere");
                now = folder + "-elsewhere/plans.plovo";
                break;
            // The file's place in the test's trash, with n in its name so no case meets another
            // case's file.
            case Fate::Trashed: now = trash.files() + QStringLiteral("/plans %1.plovo").arg(n); break;
            case Fate::Deleted: now.clear(); break;
            case Fate::ReplacedKeepingABackup: now = file + "~"; break;
            }
            // A renamed or moved file is one the document should follow. A trashed or deleted file
            // is gone from the document's path. A replaced file is neither.
            const bool follows = fate == Fate::Renamed || fate == Fate::MovedToAnotherFolder;
            const bool gone = fate == Fate::Trashed || fate == Fate::Deleted;
            {
                WLAppController delegate;
                ASSERT_EQ(delegate.launch({file}, dir.path()), 1);
                WLDocument *doc = documentNamed(delegate, "plans");
                ASSERT_TRUE(doc);
                // One autosave in place first: the user's save is kept, and listed.
                addItem(doc, "first");
                runLoop.advance(platform::Document::autosaveDelay() + 1);
                const qsizetype kept = platform::versions::versionsOfFile(file).size();
                // kept is the count that must travel with a followed file.
                ASSERT_EQ(kept, 1);

                // Out of its folder, the file is followed only while it is held: while an edit waits.
                const bool editedFirst = fate == Fate::MovedToAnotherFolder;
                if (editedFirst)
                    addItem(doc, "edited");
                // A deleted file is removed; every other fate renames the file to now.
                if (now.isEmpty())
                    ASSERT_TRUE(QFile::remove(file));
                else
                    ASSERT_TRUE(QFile::rename(file, now));
                // After the old file becomes the backup, the other program writes a new file at
                // the old path, with another time.
                if (fate == Fate::ReplacedKeepingABackup)
                    writeElsewhere(file, "Theirs");
                if (!editedFirst)
                    addItem(doc, "edited");

                std::optional<bool> closes;
                // closes stays empty after Autosave and Save, and holds a value after Close and
                // Quit.
                switch (step) {
                case Step::Autosave:
                    runLoop.advance(platform::Document::autosaveDelay() + 1);
                    EXPECT_TRUE(modals.shown().empty()) << "an alert opened under the typing";
                    break;
                case Step::Save:
                    // Save over the other program's file asks; Cancel makes saveDocument return
                    // false.
                    if (fate == Fate::ReplacedKeepingABackup)
                        modals.answerAlertWithButton("Cancel"); // the other program's file is asked about
                    EXPECT_EQ(doc->saveDocument(), fate != Fate::ReplacedKeepingABackup);
                    break;
                // A gone file is asked about and Cancel keeps the document open. A replaced file
                // is asked about and Don't Save closes it. A followed file closes without a
                // question.
                case Step::Close:
                    if (gone)
                        modals.answerAlertWithButton("Cancel");
                    else if (fate == Fate::ReplacedKeepingABackup)
                        modals.answerAlertWithButton(DontSave);
                    doc->canCloseDocumentWithCallback([&](bool shouldClose) { closes = shouldClose; });
                    EXPECT_EQ(closes, !gone);
                    break;
                case Step::Quit:
                    if (fate == Fate::ReplacedKeepingABackup)
                        modals.answerAlertWithButton(DontSave);
                    closes = quit(delegate);
                    EXPECT_EQ(closes, true);
                    break;
                }
                // Only Close over a gone file shows an alert here.
                if (gone && step == Step::Close) {
                    EXPECT_EQ(modals.shown().size(), 1u) << "Close asks what to do";
                    if (!modals.shown().empty()) {
                        EXPECT_TRUE(modals.shown().front().buttons.contains(SaveAs)
                                    && modals.shown().front().buttons.contains(DontSave))
                            << modals.shown().front().buttons.join(" | ").toStdString();
                        // Only what is known: a trashed file stays where it is, whole; a file
                        // not found may have been moved rather than deleted.
                        const QString said = modals.shown().front().informativeText;
                        // The informative text says what is at stake without claiming to know more
                        // about the file than the code can tell.
                        EXPECT_TRUE(said.contains("changes made since its file was last written")) << said.toStdString();
                        if (fate == Fate::Trashed) {
                            EXPECT_TRUE(said.contains("stays as it was, in the Trash")
                                        && said.contains(QFileInfo(now).canonicalFilePath()))
                                << said.toStdString();
                        } else {
                            EXPECT_TRUE(said.contains("cannot find") && said.contains("deleted rather than moved"))
                                << said.toStdString();
                        }
                        // The text never says the edits are then lost.
                        EXPECT_FALSE(said.contains("is then lost")) << said.toStdString();
                    }
                } else if (gone || follows) {
                    EXPECT_TRUE(modals.shown().empty()) << modals.shown().front().messageText.toStdString();
                }

                // A followed file gets the edits at its new place. The old path stays empty, and
                // the new file holds {"A", "first", "edited"}.
                if (follows) {
                    EXPECT_FALSE(QFileInfo::exists(file)) << "a second file at the old path";
                    EXPECT_EQ(titlesInFile(now), QStringList({"A", "first", "edited"})) << "the file has the edit";
                    EXPECT_EQ(platform::versions::versionsOfFile(now).size(), kept) << "its kept saves went with it";
                    // optional's operator! tests has_value, so this runs only after Autosave and
                    // Save, when the document is still open.
                    if (!closes) {
                        EXPECT_EQ(doc->fileURL(), QUrl::fromLocalFile(now));
                        EXPECT_TRUE(platform::ui::shownTitle(doc->windowController()->window())
                                        .startsWith(QFileInfo(now).completeBaseName()))
                            << platform::ui::shownTitle(doc->windowController()->window()).toStdString();
                    }
                } else if (gone) {
                    // Ctrl+S writes the old path again, so nothing is left to keep aside.
                    if (step == Step::Save) {
                        EXPECT_EQ(titlesInFile(file), QStringList({"A", "first", "edited"})) << "Ctrl+S writes the old path";
                        EXPECT_TRUE(autosaves().isEmpty());
                    } else {
                        EXPECT_FALSE(QFileInfo::exists(file)) << "a file appeared at the old path unasked";
                        EXPECT_EQ(autosaves().size(), 1) << "the edits are kept in Lovo's autosave folder";
                        // Guarded, so first() is never read from an empty list.
                        if (autosaves().size() == 1) {
                            EXPECT_EQ(titlesInFile(autosaves().first()), QStringList({"A", "first", "edited"}));
                        }
                    }
                    // As above, this runs only after Autosave and Save.
                    if (!closes) {
                        EXPECT_EQ(doc->fileURL(), QUrl::fromLocalFile(file)) << "the document keeps its name";
                        const QString said = notice(doc);
                        if (step == Step::Save) {
                            EXPECT_EQ(said, QString()) << "saved, the trouble is over";
                        } else {
                            EXPECT_TRUE(said.contains(QStringLiteral("\u201Cplans\u201D"))) << said.toStdString();
                            // A trashed file's notice mentions the Trash; a deleted file's notice
                            // mentions that the file is no longer there.
                            EXPECT_TRUE(said.contains(fate == Fate::Trashed ? "Trash" : "no longer")) << said.toStdString();
                        }
                    }
                    // The trashed file still holds what the first autosave wrote, {"A", "first"},
                    // without the later edit.
                    if (fate == Fate::Trashed) {
                        EXPECT_EQ(titlesInFile(now), QStringList({"A", "first"})) << "the trashed file is left as it was";
                    }
                } else {
                    // Neither file is touched. The document stays at the old path and does not
                    // follow the backup.
                    EXPECT_EQ(titlesInFile(file), QStringList{"Theirs"}) << "the other program's file is left as it is";
                    EXPECT_EQ(titlesInFile(now), QStringList({"A", "first"})) << "and so is its backup";
                    if (!closes) {
                        EXPECT_EQ(doc->fileURL(), QUrl::fromLocalFile(file)) << "a backup is never followed";
                    }
                }
                // The run ends as a kill ends it, unless it quit.
            }
            // After a quit, a followed file is reopened from the record at the path where it now
            // is.
            if (follows && step == Step::Quit) {
                // The record names the file where it is now.
                WLAppController delegate;
                delegate.launch({}, dir.path());
                // The document is looked up by the base name at the new place: "trip" after a
                // rename, "plans" after a move.
                WLDocument *doc = documentNamed(delegate, QFileInfo(now).completeBaseName());
                EXPECT_TRUE(doc) << "the followed file is reopened";
                if (doc) {
                    EXPECT_EQ(doc->fileURL().toLocalFile(), QFileInfo(now).canonicalFilePath());
                }
                ASSERT_TRUE(quit(delegate));
                continue;
            }
            // Edits kept aside for a trashed or deleted file come back after a kill, or a quit,
            // under the document's name, and say why they are aside.
            if (!gone || step == Step::Save || step == Step::Close)
                continue;
            // Only Autosave and Quit reach here. An Autosave run ended with no quit, so its
            // leftovers are first turned into a dead instance's.
            if (step != Step::Quit)
                takeOverAsAKilledRun();
            // No files are passed, so the document comes only from the record and the kept
            // autosave.
            WLAppController delegate;
            delegate.launch({}, dir.path());
            WLDocument *doc = documentNamed(delegate, "plans");
            EXPECT_TRUE(doc) << "the edits come back under the document's name";
            if (doc) {
                EXPECT_EQ(doc->fileURL(), QUrl::fromLocalFile(file));
                // The edits come back whole: {"A", "first", "edited"}.
                EXPECT_EQ(topTitles(doc->dataSource()->rootItem()), QStringList({"A", "first", "edited"}));
                EXPECT_TRUE(notice(doc).contains(fate == Fate::Trashed ? "was moved to the Trash" : "no longer"))
                    << "the relaunched document says where its file and edits are, as the running one did: "
                    << notice(doc).toStdString();
            }
            // The relaunch did not write at the old path either.
            EXPECT_FALSE(QFileInfo::exists(file));
            ASSERT_TRUE(quit(delegate));
            EXPECT_FALSE(QFileInfo::exists(file)) << "quitting again writes nothing at the old path";
            EXPECT_EQ(autosaves().size(), 1) << "and keeps the edits aside";
        }
    }
}

namespace {

// The hook is a plain function pointer and cannot capture state, so its target path is kept here.
// It is cleared once used, so the file is written once and the test can tell that it was.
QString s_theirsAt;

// Another user's file put at the document's path just as its edits are put aside.
void putTheirsAtPath(platform::Document::AutosaveStep step)
{
    if (step != platform::Document::AutosaveStep::AsideWritten || s_theirsAt.isEmpty())
        return;
    // The file is written with the default arguments, then handed to nobody, which takes root.
    lovotest::writeOutlineFile(s_theirsAt, "Theirs");
    ::chown(QFile::encodeName(s_theirsAt).constData(), lovotest::NobodyId, lovotest::NobodyId);
    s_theirsAt.clear();
}

} // namespace

// The close question of a document whose file is gone never says that a file proven another's
// (another owner's) at its path is the document's file staying as it was.
TEST_F(AutosaveElsewhereTest, TheCloseQuestionNeverTakesAnotherOwnersFileAtThePathForTheDocuments)
{
    // chown to another user needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a file of another user's";
    lovotest::ScriptedModals modals;
    writeNative("plans.plovo", "A");
    // Canonical, so the URL and the file that the hook writes name the same path.
    const QString file = QFileInfo(path("plans.plovo")).canonicalFilePath();
    WLAppController delegate;
    ASSERT_EQ(delegate.launch({file}, dir.path()), 1);
    WLDocument *doc = documentNamed(delegate, "plans");
    ASSERT_TRUE(doc);
    addItem(doc, "edited");
    // The file is gone before the close, so closing writes the edits aside and fires the hook.
    ASSERT_TRUE(QFile::remove(file));
    s_theirsAt = file;
    // The hook is set only for the close below and cleared right after it.
    platform::Document::setAutosaveStepHook(putTheirsAtPath);
    modals.answerAlertWithButton("Cancel");
    std::optional<bool> closes;
    doc->canCloseDocumentWithCallback([&](bool shouldClose) { closes = shouldClose; });
    platform::Document::setAutosaveStepHook(nullptr);
    EXPECT_EQ(closes, false);
    // If the hook never reached AsideWritten, the rest of the test would prove nothing.
    ASSERT_TRUE(s_theirsAt.isEmpty()) << "their file was not put at the path";
    ASSERT_EQ(modals.shown().size(), 1u);
    const QString said = modals.shown().front().informativeText;
    // The question must not say the document's file stays as it was, since the file at the path is
    // another owner's.
    EXPECT_FALSE(said.contains("stays as it was")) << said.toStdString();
    EXPECT_TRUE(said.contains("cannot find")) << said.toStdString();
    // The other owner's file was not written over, neither by the close nor, below, by the quit.
    EXPECT_EQ(titlesInFile(file), QStringList{"Theirs"}) << "their file was written";
    modals.answerAlertWithButton(DontSave);
    ASSERT_TRUE(quit(delegate));
    EXPECT_EQ(titlesInFile(file), QStringList{"Theirs"}) << "their file was written";
}

// A file renamed while its document is unedited: its window names it as it is now once
// the window comes back to the front.
TEST_F(AutosaveElsewhereTest, AWindowBackInFrontNamesItsFileAsItIsNow)
{
    lovotest::ScriptedModals modals;
    writeNative("plans.plovo", "A");
    WLAppController delegate;
    ASSERT_EQ(delegate.launch({path("plans.plovo")}, dir.path()), 1);
    WLDocument *doc = documentNamed(delegate, "plans");
    ASSERT_TRUE(doc);
    QWidget *window = doc->windowController()->window();
    // The document's window is made key first; the untitled document opened next takes the front
    // from it.
    platform::ui::Window::forWidget(window)->makeKeyAndOrderFront();
    platform::Error error;
    ASSERT_TRUE(delegate.documentController()->openUntitledDocumentAndDisplay(true, &error));
    // Renamed while the document is unedited and its window is behind another.
    ASSERT_TRUE(QFile::rename(path("plans.plovo"), path("trip.plovo")));
    // A WindowActivate event sent straight to the window, as it arrives when the window comes back
    // in front.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(window, &activate);
    // The document now points at the file's new name, and the window is titled by it.
    EXPECT_EQ(doc->fileURL(), QUrl::fromLocalFile(path("trip.plovo")));
    EXPECT_EQ(platform::ui::shownTitle(window), "trip");
    EXPECT_FALSE(QFileInfo::exists(path("plans.plovo")));
    ASSERT_TRUE(quit(delegate));
    // Nothing was written at the old name, even by the quit.
    EXPECT_FALSE(QFileInfo::exists(path("plans.plovo"))) << "the quit wrote the old name";
}

namespace {

// A step at which the child is killed, with what the relaunch must show for it.
struct KillPoint {
    const char *name;
    platform::Document::AutosaveStep step;
    // When true, the folder refuses files before the edit, so the autosave goes aside.
    bool aside;            // the document's folder refuses files: the autosave goes aside
    // What the relaunched document must hold: the data that had reached the disk at that step.
    QStringList reopened;  // what the relaunched document holds: what reached the disk
};

// gtest prints a parameter through this, so failures show the point's name.
void PrintTo(const KillPoint &point, std::ostream *out)
{
    *out << point.name;
}

// Set in the child before its launch and read by killAtStep.
platform::Document::AutosaveStep s_killAt;

// SIGKILL cannot be caught, so the child stops at that step with no cleanup and no destructors, as
// a killed program does.
void killAtStep(platform::Document::AutosaveStep step)
{
    if (step == s_killAt)
        ::raise(SIGKILL);
}

// A run killed between two steps of an autosave, in a death test's child of its own: the
// files it leaves are the parent's, as a relaunch finds them.
class KilledAutosaveTest : public AutosaveElsewhereTest, public ::testing::WithParamInterface<KillPoint> {
protected:
    void SetUp() override
    {
        // The flag is set before the base SetUp, so the child is started with this style.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        AutosaveElsewhereTest::SetUp();
        // root is the folder shared by the parent and the child.
        root = lovotest::sharedTestFolder(dir);
        // The record, the autosaves, the kept saves and the reopening mark all go under root/data,
        // where the relaunch in the parent looks for them.
        platform::ui::StateRestoration::setRecordPath(root + "/data/RestorableState.plist");
        platform::Document::setAutosaveDirectory(root + "/data/Autosave Information");
        platform::versions::setFolder(root + "/data/Versions");
        WLDocumentController::setReopeningMarkPath(root + "/data/Reopening");
        // The killed run's instance is told gone by its lock, as at a real relaunch.
        platform::instance::setFolder(root + "/data/Instances");
    }
    void TearDown() override
    {
        // Cleared in the parent too, so no later test meets the kill hook.
        platform::Document::setAutosaveStepHook(nullptr);
        // An empty string is passed to undo the instances folder set in SetUp.
        platform::instance::setFolder(QString());
        AutosaveElsewhereTest::TearDown();
    }
    QString root;
};

} // namespace

TEST_P(KilledAutosaveTest, TheRelaunchBringsBackWhatReachedTheDiskUnderTheDocumentsNameAndTheUsersSave)
{
    const KillPoint &c = GetParam();
    const QString folder = root + "/project";
    const QString file = folder + "/plans.plovo";
    {
        // Whether this machine can make a folder refuse files at all.
        QDir().mkpath(root + "/probe");
        // A separate folder is probed, so the real one is not touched. The probe's destructor
        // gives the folder back at the end of this scope.
        UnwritableFolder probe(root + "/probe");
        if (c.aside && !probe.refuses())
            GTEST_SKIP() << "this machine cannot make a folder refuse new files";
    }
    // In the child, exit codes 2, 3 and 4 mark a launch that went wrong, a missing document and an
    // autosave that never reached the step. Each of them fails the SIGKILL expectation.
    EXPECT_EXIT(
        {
            lovotest::ScriptedModals childModals;
            QDir().mkpath(folder);
            lovotest::writeOutlineFile(file, "A B"); // the user's save
            s_killAt = c.step;
            platform::Document::setAutosaveStepHook(killAtStep);
            WLAppController delegate;
            if (delegate.launch({file}, root) != 1)
                ::_exit(2);
            WLDocument *doc = documentNamed(delegate, "plans");
            if (!doc)
                ::_exit(3);
            if (c.aside)
                unwritable = std::make_unique<UnwritableFolder>(folder);
            addItem(doc, "edited");
            runLoop.advance(platform::Document::autosaveDelay() + 1);
            ::_exit(4); // the autosave never came to the step
        },
        ::testing::KilledBySignal(SIGKILL), "");
    // The parent takes over the refusing folder, so that reset or TearDown can give it back. For a
    // user, chmod to 0555 works again and sets m_changed.
    if (c.aside)
        unwritable = std::make_unique<UnwritableFolder>(folder); // the killed run left it so

    lovotest::ScriptedModals modals;
    // The relaunch must not ask anything; an unscripted alert fails the test.
    WLAppController delegate;
    // Edits aside come back through the record; a file autosaved in place is opened again.
    delegate.launch(c.aside ? QStringList() : QStringList{file}, root);
    // Lists every open document and its titles, used only in the failure message.
    QStringList open;
    for (const auto &document : delegate.documentController()->documents())
        if (auto *outline = dynamic_cast<WLDocument *>(document.get()))
            open << outline->displayName() + (outline->fileURL().isEmpty() ? " (untitled)" : "") + ": "
                        + topTitles(outline->dataSource()->rootItem()).join(' ');
    WLDocument *doc = documentNamed(delegate, "plans");
    // Whichever way it came back, the document must have the file's path, not be untitled.
    ASSERT_TRUE(doc && doc->fileURL() == QUrl::fromLocalFile(file))
        << "the document comes back under its name; open: " << open.join(", ").toStdString();
    // Nothing else, such as an untitled copy of the edits, may open beside it.
    EXPECT_EQ(delegate.documentController()->documents().size(), 1u) << "nothing else comes back";
    // The titles are compared as joined strings, so a failure prints both outlines on one line.
    EXPECT_EQ(topTitles(doc->dataSource()->rootItem()).join(' ').toStdString(), c.reopened.join(' ').toStdString());
    EXPECT_TRUE(modals.shown().empty());

    // One more edit, autosaved where the file takes it, then Revert To > Last Saved Version.
    unwritable.reset();
    addItem(doc, "more");
    runLoop.advance(platform::Document::autosaveDelay() + 1);
    // The user's save is the only save kept: an autosave is never kept as one.
    for (const platform::versions::Version &save : platform::versions::versionsOfFile(file))
        EXPECT_EQ(titlesInFile(save.path).join(' ').toStdString(), "A B") << "an autosave kept as a save";
    // Revert asks first; the answer is queued before the call.
    modals.answerAlertWithButton("Revert");
    ASSERT_TRUE(doc->revertDocumentToSaved());
    EXPECT_EQ(topTitles(doc->dataSource()->rootItem()).join(' ').toStdString(), "A B") << "the user's save";
    ASSERT_TRUE(quit(delegate));
}

// The four points: in place before the write (A B), in place after the write before its mark (A B
// edited), aside before the write (A B), and aside after the write (A B edited).
INSTANTIATE_TEST_SUITE_P(
    Steps, KilledAutosaveTest,
    ::testing::Values(
        KillPoint{"InPlaceBeforeTheWrite", platform::Document::AutosaveStep::InPlaceKept, false, {"A", "B"}},
        KillPoint{"InPlaceBeforeTheMark", platform::Document::AutosaveStep::InPlaceWritten, false, {"A", "B", "edited"}},
        KillPoint{"AsideBeforeTheWrite", platform::Document::AutosaveStep::AsideRecorded, true, {"A", "B"}},
        KillPoint{"AsideBeforeItsTime", platform::Document::AutosaveStep::AsideWritten, true, {"A", "B", "edited"}}),
    [](const ::testing::TestParamInfo<KillPoint> &info) { return std::string(info.param.name); });

namespace {

// What this process holds that names a file or folder under folder: its descriptors, its
// working folder and its mappings.
QStringList heldUnder(const QString &folder)
{
    // The trailing slash keeps a sibling such as drive2 from matching drive.
    const QString prefix = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    QStringList held;
    const auto names = [&](const QString &target) {
        // The second test matches the folder itself, for example as the working folder.
        return target.startsWith(prefix) || target + QLatin1Char('/') == prefix;
    };
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System is included, so the fd symlinks that point at sockets and pipes, which have no
    // real target, are still listed.
    for (const QString &fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (names(target))
            held << QStringLiteral("fd: ") + target;
    }
    // The working folder counts, since a process whose working folder is on a mount keeps that
    // mount busy.
    if (const QString cwd = QFile::symLinkTarget(QStringLiteral("/proc/self/cwd")); names(cwd))
        held << QStringLiteral("cwd: ") + cwd;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (maps.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : maps.readAll().split('\n')) {
            // In a maps line the path starts at the first slash. Lines without a path, such as
            // anonymous mappings, are skipped.
            const qsizetype slash = line.indexOf('/');
            if (slash >= 0 && names(QString::fromUtf8(line.mid(slash))))
                held << QStringLiteral("map: ") + QString::fromUtf8(line);
        }
    }
    return held;
}

} // namespace

// A document open from a drive lets the drive be taken out whenever its edits are written:
// nothing of the process names a file or folder on it.
TEST_F(AutosaveElsewhereTest, ADocumentWithNoEditsWaitingHoldsNothingOnItsDrive)
{
    // A document open from a tmpfs mount must hold nothing on it, except while an edit waits.
    lovotest::ScriptedModals modals;
    QDir().mkpath(path("drive"));
    const QString drive = path("drive");
    // A file system of its own: on the home folder's, a file is held for as long as it has a name.
    if (::mount("tmpfs", QFile::encodeName(drive).constData(), "tmpfs", 0, "size=16m") != 0)
        GTEST_SKIP() << "mounting is not allowed here";
    // Unmounts when the test ends, however it ends. MNT_DETACH detaches the mount even if
    // something on it is still open.
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(drive)};
    writeNative("drive/plans.plovo", "A");
    WLAppController delegate;
    // The drive is given to the launch, so heldUnder's working-folder check covers that launch
    // too.
    ASSERT_EQ(delegate.launch({"plans.plovo"}, drive), 1) << "a launch from the drive's folder";
    WLDocument *doc = documentNamed(delegate, "plans");
    ASSERT_TRUE(doc);
    // Lets anything the open left pending finish before the first check.
    flush();
    EXPECT_EQ(heldUnder(drive).join("; ").toStdString(), "") << "opened";
    addItem(doc, "waits");
    // While an edit waits, something on the drive is held, as the notes about following a moved
    // file need.
    EXPECT_FALSE(heldUnder(drive).isEmpty()) << "an edit waiting holds the file, to follow it anywhere on the drive";
    runLoop.advance(platform::Document::autosaveDelay() + 1);
    EXPECT_EQ(heldUnder(drive).join("; ").toStdString(), "") << "autosaved";
    addItem(doc, "saved");
    ASSERT_TRUE(doc->saveDocument());
    EXPECT_EQ(heldUnder(drive).join("; ").toStdString(), "") << "saved";
    // Renamed while nothing is held.
    ASSERT_TRUE(QFile::rename(path("drive/plans.plovo"), path("drive/trip.plovo")));
    addItem(doc, "after a rename");
    runLoop.advance(platform::Document::autosaveDelay() + 1);
    // Found by its new name in the same folder; the canonical form matches the URL the document
    // uses.
    EXPECT_EQ(doc->fileURL(), QUrl::fromLocalFile(QFileInfo(path("drive/trip.plovo")).canonicalFilePath()))
        << "renamed while nothing was held, the file is found in its folder";
    // The file holds each edit in order: A, waits, saved, after a rename.
    EXPECT_EQ(titlesInFile(path("drive/trip.plovo")), QStringList({"A", "waits", "saved", "after a rename"}));
    EXPECT_EQ(heldUnder(drive).join("; ").toStdString(), "") << "autosaved after the rename";
    ASSERT_TRUE(quit(delegate));
}
