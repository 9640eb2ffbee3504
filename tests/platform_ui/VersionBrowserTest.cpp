// The version browser: the window's notifications and delegate calls in order, the size
// it takes, the version shown read-only beside it, Restore and Done.
#include "platform/core/FileFacts.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/TypeIdentifiers.h"
#include "platform/document/Document.h"
#include "platform/document/SavedVersions.h"
#include "platform/ui/Beep.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/VersionBrowser.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"
#include "platform/ui/WindowResources.h"
#include "tests/support/NoteDocument.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using platform::ui::VersionBrowser;

// Type identifier for every note here; the documents the version factory makes use it as well.
const QString NoteType = QStringLiteral("org.lovo.test-browsed-note");
// Name under which SetUp registers the window builder; the controller passes it to
// WindowController so its window is made by that builder.
const QString WindowResource = QStringLiteral("testBrowsedWindow");

// Records what the window's delegate is told, in one list with the notifications.
struct Log {
    // Delegate calls and notification names go into this one list, so tests can check how the two
    // interleave.
    QStringList events;
};

// Window controller that logs the version browser's delegate calls and lets a test choose the size
// the resize call returns. copies counts the read-only copy: command.
class NoteWindowController : public platform::ui::WindowController {
public:
    explicit NoteWindowController(Log *log);
    // A negative width means no answer was chosen; the resize call then returns the preferred size
    // unchanged.
    QSizeF answer{-1, -1};
    int copies = 0;
    // The sizes last offered to the resize call, kept so a test can compare them with the window's
    // frame and with the computed limit.
    QSizeF preferredAsked, allowedAsked;

    QSizeF windowWillResizeForVersionBrowser(platform::ui::Window *, const QSizeF &preferred,
                                             const QSizeF &allowed) override
    {
        preferredAsked = preferred;
        allowedAsked = allowed;
        if (m_log)
            m_log->events << QStringLiteral("delegate: resize");
        // Only the width decides. An answer of (300, 250) is returned as is; the default (-1, -1)
        // returns the preferred size.
        return answer.width() < 0 ? preferred : answer;
    }
    void windowWillEnterVersionBrowser(platform::ui::Window *) override { note("will enter"); }
    void windowDidEnterVersionBrowser(platform::ui::Window *) override { note("did enter"); }
    void windowWillExitVersionBrowser(platform::ui::Window *) override { note("will exit"); }
    void windowDidExitVersionBrowser(platform::ui::Window *) override { note("did exit"); }

protected:
    // Makes this controller its window's delegate as soon as the window loads; without this, none
    // of the delegate calls would reach the log.
    void windowDidLoad() override
    {
        if (platform::ui::Window *shown = platformWindow())
            shown->setDelegate(this);
    }

private:
    // The log is null for the version documents the factory makes, so their controllers record
    // nothing and only the browsed document's calls appear.
    void note(const char *what)
    {
        if (m_log)
            m_log->events << QStringLiteral("delegate: ") + QLatin1String(what);
    }
    Log *m_log;
};

// A document whose contents are one string, shown in a window of its own.
class NoteDocument : public lovotest::NoteDocument {
public:
    // The log defaults to null, which is how the factory in SetUp makes version documents.
    explicit NoteDocument(Log *log = nullptr) : lovotest::NoteDocument(NoteType, QStringLiteral("bnote")), m_log(log) {}
    bool readFromData(const QByteArray &data, const QString &, platform::Error *error) override
    {
        // Any data starting with "damaged" fails with a corrupt-file error. Its failure reason is
        // the text the list tests look for; all other data goes to the base reader.
        if (data.startsWith("damaged")) {
            if (error)
                *error = {platform::CocoaErrorDomain, platform::FileReadCorruptFileError,
                          {{platform::LocalizedFailureReasonErrorKey, QStringLiteral("The note is damaged.")}}};
            return false;
        }
        return lovotest::NoteDocument::readFromData(data, {}, error);
    }
    // Creates, attaches and registers one controller, then asks for its window. This builds the
    // window now, so windowDidLoad sets the delegate before any test browses.
    void makeWindowControllers() override
    {
        controller = new NoteWindowController(m_log);
        controller->setDocument(this);
        addWindowController(controller);
        controller->window();
    }

    // QPointer, so the tests and TearDown can tell whether the controller still exists.
    QPointer<NoteWindowController> controller;

private:
    Log *m_log;
};

// A command that changes the note, and one that only reads it.
NoteWindowController::NoteWindowController(Log *log) : platform::ui::WindowController(WindowResource), m_log(log)
{
    // appendX: changes the text and marks the document edited, while copy: only counts. The tests
    // use the pair to separate commands a version's window must refuse from those it keeps.
    addAction(QStringLiteral("appendX:"), [this](const platform::ui::Sender &) {
        auto *note = static_cast<NoteDocument *>(document());
        note->text += "x";
        note->updateChangeCount(platform::DocumentChange::Done);
    });
    addAction(QStringLiteral("copy:"), [this](const platform::ui::Sender &) { ++copies; });
}

void pressEscape(QWidget *window)
{
    window->activateWindow();
    // Escape belongs to the active window.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    // Sends Escape only after waiting for the window to be active; otherwise the key would go to
    // another window.
    QTest::keyClick(window, Qt::Key_Escape);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    // Returns an empty array when the file cannot be opened, so a missing file never matches a
    // non-empty expected text.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets a temporary folder that holds the note file, its kept versions and the versions
// folder. SetUp registers the window builder, a factory that records every version document the
// browser makes, and observers that log the four browser notifications into the same list as the
// delegate calls.
class VersionBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Everything below writes into this folder, so the test stops here if the folder could not
        // be made.
        ASSERT_TRUE(dir.isValid());
        // Each window gets a line edit named "field", so the key and drop checks can find the same
        // widget in the document's window and in the version's window.
        platform::ui::WindowResources::registerBuilder(WindowResource, [] {
            auto window = std::make_unique<QMainWindow>();
            auto *content = new QWidget;
            (new QLineEdit(content))->setObjectName(QStringLiteral("field"));
            window->setCentralWidget(content);
            window->resize(400, 300);
            return window;
        });
        // Versions set aside during a test go inside the temporary folder, so nothing outlives the
        // test.
        platform::versions::setFolder(dir.filePath("Versions"));
        // Each document the browser asks for is appended here, newest last, so viewed() returns
        // the one most recently made. The shared pointers keep those documents alive for the whole
        // fixture.
        VersionBrowser::setDocumentFactory([this](const platform::Document &) {
            auto viewed = std::make_shared<NoteDocument>();
            made.push_back(viewed);
            return viewed;
        });
        // One observer for each of the four names; each handle is kept in observers for the
        // fixture's lifetime.
        for (const QString &name : {platform::ui::WindowWillEnterVersionBrowserNotification,
                                    platform::ui::WindowDidEnterVersionBrowserNotification,
                                    platform::ui::WindowWillExitVersionBrowserNotification,
                                    platform::ui::WindowDidExitVersionBrowserNotification})
            observers.emplace_back(center(), center().addObserver(name, nullptr, [this](const platform::Notification &n) {
                log.events << n.name;
                // The frame size is captured at did-enter, so the size test sees the size the
                // window had once the browser had entered.
                if (n.name == platform::ui::WindowDidEnterVersionBrowserNotification && document.controller)
                    sizeWhenEntered = document.controller->window()->frameGeometry().size();
            }));
    }
    void TearDown() override
    {
        // Any browser still open is left first, while the document and its window still exist.
        // Then the factory and versions folder are reset so the next test starts clean.
        VersionBrowser::exitAll();
        VersionBrowser::setDocumentFactory(nullptr);
        platform::versions::setFolder(QString());
        if (document.controller)
            document.close();
        // Runs pending deleteLater calls so windows closed in this test are gone before the next
        // one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Every observer in this file is added to the default center.
    static platform::NotificationCenter &center() { return platform::NotificationCenter::defaultCenter(); }

    // A document whose file holds "current", with kept versions "older" and "oldest".
    void openWithVersions()
    {
        // Fixed short dates: the list is as wide as its widest date, and a long month or day
        // name would make it wider than the sizes the tests ask for.
        version("oldest.v", "oldest", QDateTime(QDate(2024, 5, 3), QTime(9, 0)));
        // version() prepends, so writing "oldest" first and then "older" leaves kept as [older,
        // oldest]: index 0 is the newest.
        version("older.v", "older", QDateTime(QDate(2024, 5, 6), QTime(9, 0)));
        const QString path = dir.filePath("note.bnote");
        write(path, "current");
        platform::Error error;
        // Reads "current" from the file; every later check of document.text starts from it.
        ASSERT_TRUE(document.initWithContentsOfURL(QUrl::fromLocalFile(path), NoteType, &error));
        // The controller is made and its window shown here, because browse() needs both the
        // controller and a window on screen.
        document.makeWindowControllers();
        document.controller->window()->show();
    }
    // Returns a copy of kept, so the browser's list does not change when a test edits kept.
    QList<VersionBrowser::Version> versions() const { return kept; }
    void version(const QString &name, const QByteArray &text, const QDateTime &date)
    {
        write(dir.filePath(name), text);
        // Newest first, as the browser lists them.
        kept.prepend({dir.filePath(name), date});
    }
    // Replaced whole, as saves do: a kept version may share the old file's data.
    static void write(const QString &path, const QByteArray &text)
    {
        // QSaveFile writes to a temporary file and renames it on commit. The path therefore gets a
        // new file instead of being written over, and the old data stays with anything that still
        // holds it; the descriptor test relies on this.
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        ASSERT_TRUE(file.commit());
    }
    // Browses the fixture's document in its own window with the kept versions.
    VersionBrowser *browse() { return VersionBrowser::browse(&document, document.controller, versions()); }
    // Null until the browser has made a version document.
    NoteDocument *viewed() const { return made.empty() ? nullptr : made.back().get(); }

    QTemporaryDir dir;
    Log log;
    NoteDocument document{&log};
    QList<VersionBrowser::Version> kept;
    // Every version document made, oldest first; viewed() returns the last.
    std::vector<std::shared_ptr<NoteDocument>> made;
    std::vector<platform::ObserverHandle> observers;
    // Frame size taken at did-enter; it stays empty if that notification never comes.
    QSize sizeWhenEntered;
};

} // namespace

TEST_F(VersionBrowserTest, EnteringAndLeavingTellTheDelegateAndPostTheFourNotificationsInOrder)
{
    openWithVersions();
    VersionBrowser *browser = browse();
    ASSERT_TRUE(browser);
    // While browsing, the same browser is found from the document and from its window.
    EXPECT_EQ(VersionBrowser::forDocument(&document), browser);
    EXPECT_EQ(VersionBrowser::forWindow(document.controller->platformWindow()), browser);
    browser->done();
    // Each step calls the delegate before posting its notification, and the resize call falls
    // between will-enter and did-enter.
    const QStringList expected{QStringLiteral("delegate: will enter"),
                               platform::ui::WindowWillEnterVersionBrowserNotification,
                               QStringLiteral("delegate: resize"),
                               QStringLiteral("delegate: did enter"),
                               platform::ui::WindowDidEnterVersionBrowserNotification,
                               QStringLiteral("delegate: will exit"),
                               platform::ui::WindowWillExitVersionBrowserNotification,
                               QStringLiteral("delegate: did exit"),
                               platform::ui::WindowDidExitVersionBrowserNotification};
    EXPECT_EQ(log.events, expected);
    // After done() the document no longer has a browser.
    EXPECT_FALSE(VersionBrowser::forDocument(&document));
}

TEST_F(VersionBrowserTest, TheWindowTakesTheDelegatesSizeWithinHalfTheScreenAndGetsItsOwnBack)
{
    openWithVersions();
    QMainWindow *window = document.controller->window();
    const QRect before = window->geometry();
    // The screen's available area, from which the limit on the window's size is computed.
    const QSizeF available = QSizeF(window->screen()->availableGeometry().size());
    // The limit that the resize answer is held to, and the size the delegate is told it may take.
    const QSizeF allowed = VersionBrowser::maxAllowedSize(available);
    struct Case {
        const char *name;
        QSizeF answer;
        QSize expected;
    };
    // An answer of 300×250 fits and is taken as it is. Twice the available area is cut down to the
    // limit.
    const Case cases[] = {
        {"an answer within the limits", QSizeF(300, 250), QSize(300, 250)},
        {"an answer beyond them", QSizeF(available.width() * 2, available.height() * 2), allowed.toSize()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        document.controller->answer = c.answer;
        // The frame is measured before each browse, because the preferred size offered is the
        // window's current frame. done() restores the geometry, so both rounds offer the same
        // size.
        const QSizeF frame(window->frameGeometry().size());
        VersionBrowser *browser = browse();
        ASSERT_TRUE(browser);
        EXPECT_EQ(document.controller->preferredAsked, frame);
        EXPECT_EQ(document.controller->allowedAsked, allowed);
        EXPECT_EQ(sizeWhenEntered, c.expected);
        ASSERT_TRUE(browser->viewingWindow());
        // The version's window takes the same size as the document's window.
        EXPECT_EQ(browser->viewingWindow()->frameGeometry().size(), c.expected) << "the version's window is as large";
        // Its left edge is at least the document window's x plus the new width, which puts it to
        // the right of the document's window.
        EXPECT_GE(browser->viewingWindow()->x(), window->x() + c.expected.width())
            << "the version shows beside the document, not over it";
        browser->done();
        // Leaving gives the document's window its own geometry back.
        EXPECT_EQ(window->geometry(), before);
        // Deletes the previous round's version window before the next round browses.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(VersionBrowserTest, TheVersionShownIsAReadOnlyDocumentInViewingModeListedNewestFirst)
{
    openWithVersions();
    VersionBrowser *browser = browse();
    ASSERT_TRUE(browser);
    NoteDocument *shown = viewed();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isInViewingMode());
    EXPECT_FALSE(document.isInViewingMode());
    // The first version shown is kept[0], "older". The file's own "current" is not in the list,
    // because versions() holds only kept.
    EXPECT_EQ(shown->text, "older");
    ASSERT_TRUE(browser->versionList());
    ASSERT_EQ(browser->versionList()->count(), 2);
    // Rows follow kept's order, and each is labelled only with labelForDate of its date.
    EXPECT_EQ(browser->versionList()->item(0)->text(), VersionBrowser::labelForDate(kept.at(0).date));
    EXPECT_EQ(browser->versionList()->item(1)->text(), VersionBrowser::labelForDate(kept.at(1).date));

    // Picking the other version shows it in the same window.
    QWidget *window = browser->viewingWindow();
    // Choosing row 1 through the list widget makes no new document: the same one now holds
    // "oldest" in the same window.
    browser->versionList()->setCurrentRow(1);
    EXPECT_EQ(browser->selectedIndex(), 1);
    EXPECT_EQ(viewed(), shown);
    EXPECT_EQ(shown->text, "oldest");
    EXPECT_EQ(browser->viewingWindow(), window);
    // Loading a version does not mark it edited.
    EXPECT_FALSE(shown->isDocumentEdited());

    // Nothing of it is ever written, and it closes without asking.
    shown->text = "typed into the version";
    // The version is marked edited on purpose, so the save and close checks below face an edited
    // document.
    shown->updateChangeCount(platform::DocumentChange::Done);
    platform::Error error;
    // A Save As to a new path fails and creates no file.
    EXPECT_FALSE(shown->saveToURL(QUrl::fromLocalFile(dir.filePath("out.bnote")), NoteType,
                                  platform::SaveOperation::SaveAs, &error));
    EXPECT_FALSE(QFile::exists(dir.filePath("out.bnote")));
    EXPECT_FALSE(shown->saveDocument());
    // Even though edited, it can close without asking.
    EXPECT_TRUE(shown->canCloseDocument());

    // Typing into what the version shows never reaches it; the document's own window takes it.
    auto *versionField = window->findChild<QLineEdit *>(QStringLiteral("field"));
    auto *documentField = document.controller->window()->findChild<QLineEdit *>(QStringLiteral("field"));
    ASSERT_TRUE(versionField && documentField);
    // The same keys go to both fields: only the document's field takes them.
    QTest::keyClicks(versionField, QStringLiteral("ab"));
    QTest::keyClicks(documentField, QStringLiteral("ab"));
    EXPECT_EQ(versionField->text(), QString());
    EXPECT_EQ(documentField->text(), QStringLiteral("ab"));
}

TEST_F(VersionBrowserTest, RestoreReplacesTheContentsWithTheChosenVersionAndLeaves)
{
    openWithVersions();
    VersionBrowser *browser = browse();
    ASSERT_TRUE(browser);
    // Index 1 is "oldest", so the restored text is easy to tell from "current".
    browser->selectVersion(1);
    QPointer<QWidget> versionWindow = browser->viewingWindow();
    ASSERT_TRUE(browser->restoreButton());
    // Clicking Restore also leaves the browser.
    browser->restoreButton()->click();
    EXPECT_FALSE(VersionBrowser::forDocument(&document));
    EXPECT_EQ(document.text, "oldest");
    // The restored text is held in memory only: the path stays the same, the document is edited,
    // and the file on disk still says "current".
    EXPECT_EQ(document.fileURL(), QUrl::fromLocalFile(dir.filePath("note.bnote"))) << "the file keeps its place";
    EXPECT_TRUE(document.isDocumentEdited()) << "the file does not hold the version until saved";
    EXPECT_EQ(contents(dir.filePath("note.bnote")), "current");
    // The version document is closed when the browser is left.
    EXPECT_TRUE(viewed()->isClosed());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // After deferred deletes the version window is either gone or hidden.
    EXPECT_TRUE(!versionWindow || !versionWindow->isVisible());
    EXPECT_TRUE(log.events.endsWith(platform::ui::WindowDidExitVersionBrowserNotification));
}

TEST_F(VersionBrowserTest, DoneEscapeAndTheVersionWindowsCloseBoxLeaveTheDocumentAsItWas)
{
    struct Case {
        const char *name;
        std::function<void(VersionBrowser *)> leave;
    };
    // Four ways to leave; none of them may change the document, although "oldest" was on show.
    const Case cases[] = {
        {"Done", [](VersionBrowser *b) { b->doneButton()->click(); }},
        {"Escape in the version's window", [](VersionBrowser *b) { pressEscape(b->viewingWindow()); }},
        {"Escape in the document's window", [](VersionBrowser *b) { pressEscape(b->mainWindow()); }},
        {"the version window's close box", [](VersionBrowser *b) { b->viewingWindow()->close(); }},
    };
    // The document is opened once; each case browses it afresh.
    openWithVersions();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared so endsWith checks only this round's exit.
        log.events.clear();
        VersionBrowser *browser = browse();
        ASSERT_TRUE(browser);
        browser->selectVersion(1);
        c.leave(browser);
        EXPECT_FALSE(VersionBrowser::forDocument(&document));
        EXPECT_TRUE(log.events.endsWith(platform::ui::WindowDidExitVersionBrowserNotification));
        EXPECT_EQ(document.text, "current");
        EXPECT_FALSE(document.isDocumentEdited());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(VersionBrowserTest, WithNoVersionThatCanBeReadTheWindowStaysAsItWas)
{
    openWithVersions();
    // Every kept version is damaged, so none can be shown.
    for (const VersionBrowser::Version &version : kept)
        write(version.path, "damaged");
    const QRect before = document.controller->window()->geometry();
    EXPECT_FALSE(browse());
    // The browser refuses before entering: no delegate call, no notification, and no resize.
    EXPECT_TRUE(log.events.isEmpty()) << log.events.join(", ").toStdString();
    EXPECT_EQ(document.controller->window()->geometry(), before);
    // An empty list also gives no browser.
    EXPECT_FALSE(VersionBrowser::browse(&document, document.controller, {})) << "no version, no browser";
}

// One version that cannot be read (the newest when the browser opens, or one chosen later)
// shows why in its place in the list; the others are still shown and restored.
TEST_F(VersionBrowserTest, AVersionThatCannotBeReadShowsWhyInTheListAndTheOthersStayAvailable)
{
    // damaged is the row whose file is broken; chosen is the row expected to be selected and
    // shown.
    struct Case {
        const char *name;
        int damaged;
        int chosen;
    };
    // When the newest is damaged, opening falls to row 1, "oldest". When row 1 is damaged, the
    // browser opens on row 0, the attempt to choose row 1 fails, and the selection stays on 0,
    // "older".
    const Case cases[] = {{"the newest, read as the browser opens", 0, 1}, {"an older one, chosen", 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // openWithVersions prepends to kept, so it is cleared first; otherwise the second round
        // would list four versions.
        kept.clear();
        openWithVersions();
        // The damage is written after the versions are set up and before browsing.
        write(kept.at(c.damaged).path, "damaged");
        VersionBrowser *browser = browse();
        ASSERT_TRUE(browser);
        QListWidget *list = browser->versionList();
        ASSERT_TRUE(list);
        if (c.damaged != 0) {
            EXPECT_FALSE(browser->selectVersion(c.damaged));
        }
        EXPECT_EQ(browser->selectedIndex(), c.chosen);
        EXPECT_EQ(list->currentRow(), c.chosen);
        EXPECT_EQ(viewed()->text, c.chosen == 0 ? "older" : "oldest");
        QListWidgetItem *bad = list->item(c.damaged);
        EXPECT_TRUE(bad->text().startsWith(VersionBrowser::labelForDate(kept.at(c.damaged).date)));
        EXPECT_TRUE(bad->text().contains(QStringLiteral("The note is damaged."))) << bad->text().toStdString();
        // The damaged row cannot be selected, so Restore can only take a readable version.
        EXPECT_FALSE(bad->flags() & Qt::ItemIsSelectable) << "it cannot be chosen for Restore";
        EXPECT_EQ(list->item(c.chosen)->text(), VersionBrowser::labelForDate(kept.at(c.chosen).date));
        // restore() is called directly and puts the chosen version's text into the document.
        ASSERT_TRUE(browser->restore());
        EXPECT_EQ(document.text, c.chosen == 0 ? "older" : "oldest");
        // Puts the document back to its file before the next round reopens it.
        document.revertToVersion(dir.filePath("note.bnote"), nullptr);
        document.text = "current";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(VersionBrowserTest, TheListedVersionsAreTheFileWhenItHoldsTheUsersSaveThenItsKeptSaves)
{
    const QString path = dir.filePath("listed.bnote");
    write(path, "saved by the user");
    // A file holding the user's own save, with no versions set aside, lists only itself.
    QList<VersionBrowser::Version> listed = VersionBrowser::versionsOfFile(path);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().path, path);

    // An autosave in place keeps that save; the file then holds the autosave.
    platform::Error error;
    // The user's save is set aside before the autosave replaces the file. noteAutosaved then
    // records that the file holds an autosave, so the listed version is the copy set aside and no
    // longer the file.
    ASSERT_TRUE(platform::versions::keepBeforeAutosave(path, &error));
    write(path, "autosaved");
    platform::versions::noteAutosaved(path);
    listed = VersionBrowser::versionsOfFile(path);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_NE(listed.first().path, path);
    EXPECT_EQ(contents(listed.first().path), "saved by the user");
}

// An autosave while browsing replaces the file the first entry stood for: that entry still
// shows and restores the save it was listed as, and what kept it goes with the browser.
TEST_F(VersionBrowserTest, TheFileListedKeepsWhatItHeldWhenAnAutosaveReplacesItWhileBrowsing)
{
    openWithVersions();
    const QString path = dir.filePath("note.bnote");
    // The file's own entry goes first, so the list reads [file "current", older, oldest].
    kept = VersionBrowser::versionsOfFile(path) + kept;
    ASSERT_EQ(kept.first().path, path);
    VersionBrowser *browser = browse();
    ASSERT_TRUE(browser);
    // Row 0 is the file itself, so what is first shown is its contents.
    ASSERT_EQ(viewed()->text, "current");

    document.text = "autosaved";
    platform::Error error;
    // An autosave in place replaces the file while the browser is open.
    ASSERT_TRUE(document.saveToURL(QUrl::fromLocalFile(path), NoteType, platform::SaveOperation::AutosaveInPlace, &error));
    ASSERT_EQ(contents(path), "autosaved");

    // Moving away and back makes row 0 load again. It still gives "current", which shows that the
    // browser kept the file's earlier data under another path.
    ASSERT_TRUE(browser->selectVersion(1));
    ASSERT_TRUE(browser->selectVersion(0));
    EXPECT_EQ(viewed()->text, "current");
    const QString listedAs = browser->versions().at(0).path;
    EXPECT_EQ(browser->versions().at(0).date, kept.at(0).date);
    EXPECT_NE(listedAs, path) << "the entry was not kept aside";
    ASSERT_TRUE(browser->restore());
    EXPECT_EQ(document.text, "current");
    // Restore changes only the document in memory; the autosaved file stays as it is.
    EXPECT_EQ(contents(path), "autosaved") << "the file itself is left alone";
}

// What holds the file listed goes as the browser is left, however it is left (a quit runs
// no later turn to release it), and the file itself stays.
TEST_F(VersionBrowserTest, WhatHoldsTheListedFileGoesAsTheBrowserIsLeft)
{
    struct Case {
        const char *name;
        std::function<void(VersionBrowser *)> leave;
    };
    const Case cases[] = {
        {"Done", [](VersionBrowser *b) { b->done(); }},
        {"Restore", [](VersionBrowser *b) { b->restore(); }},
        {"a quit", [](VersionBrowser *) { VersionBrowser::exitAll(); }},
    };
    openWithVersions();
    const QString path = dir.filePath("note.bnote");
    kept = VersionBrowser::versionsOfFile(path) + kept;
    // The descriptors this process holds on the file as it was listed.
    struct stat listed = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &listed), 0);
    // Counts this process's descriptors, under /proc/self/fd, whose target has that device and
    // inode.
    auto held = [&listed] {
        int count = 0;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QFileInfo &fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            struct stat info = {};
            if (::stat(QFile::encodeName(fd.filePath()).constData(), &info) == 0 && info.st_dev == listed.st_dev
                && info.st_ino == listed.st_ino)
                ++count;
        }
        return count;
    };
    // The open document holds its own file while its edits wait to be written (a restored
    // version's do), to follow it if it is renamed; on the file system of the home or of "/"
    // it holds it always.
    const bool onSystemDisk = [&listed] {
        for (const QString &folder : {QStringLiteral("/"), QDir::homePath()}) {
            if (const auto facts = platform::FileFacts::at(folder);
                facts && facts->isOnSameFileSystem(platform::FileFacts::of(listed)))
                return true;
        }
        return false;
    }();
    const auto byTheDocument = [this, onSystemDisk] {
        // The number of descriptors the document itself should hold: 1 on those file systems or
        // while it has changes not yet autosaved, 0 otherwise.
        return onSystemDisk || document.hasUnautosavedChanges() ? 1 : 0;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Before browsing, only the document's own hold, if any, is open.
        ASSERT_EQ(held(), byTheDocument());
        VersionBrowser *browser = browse();
        ASSERT_TRUE(browser);
        // The browser lists the file under another path, which is the copy it holds aside.
        ASSERT_NE(browser->versions().at(0).path, path);
        // Browsing adds exactly one descriptor on the listed file.
        EXPECT_EQ(held(), byTheDocument() + 1);
        c.leave(browser);
        // Leaving releases it at once, even for exitAll, where no later turn of the event loop
        // runs. After Restore the document's own count is worked out again, since it now has
        // changes waiting.
        EXPECT_EQ(held(), byTheDocument());
        EXPECT_EQ(contents(path), "current");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The version's window takes no command that would change what it shows: menu items are
// disabled and beep, sent actions are refused, keys that edit and drops are refused; a
// command that only reads still works there, and all of them work in the document's window.
TEST_F(VersionBrowserTest, TheVersionWindowRefusesWhatWouldChangeTheVersionAndKeepsWhatReadsIt)
{
    openWithVersions();
    VersionBrowser *browser = browse();
    ASSERT_TRUE(browser);
    NoteDocument *shown = viewed();
    ASSERT_TRUE(shown && shown->controller);
    // Beeps are counted by the recorder for the length of the scope.
    platform::ui::RecordingBeep beeps;
    platform::ui::ScopedBeep scope(beeps);

    struct Window {
        const char *name;
        NoteDocument *note;
        bool version;
    };
    // The same checks run in both windows, and each expected outcome flips on w.version.
    for (const Window &w : {Window{"the version's window", shown, true}, Window{"the document's window", &document, false}}) {
        SCOPED_TRACE(w.name);
        NoteWindowController *controller = w.note->controller;
        const QByteArray before = w.note->text;
        // Counts as a change if the text differs or the document is marked edited.
        auto changed = [&] { return w.note->text != before || w.note->isDocumentEdited(); };

        // Commands, however they come.
        struct Command {
            const char *name;
            std::function<void()> send;
        };
        QMenu menu;
        QAction *append = platform::ui::makeMenuItem(QStringLiteral("Append"), QStringLiteral("appendX:"), 0, &menu);
        QAction *copy = platform::ui::makeMenuItem(QStringLiteral("Copy"), QStringLiteral("copy:"), 0, &menu);
        platform::ui::setItemTarget(append, controller);
        platform::ui::setItemTarget(copy, controller);
        // The changing item validates only in the document's window; the reading item validates in
        // both.
        EXPECT_EQ(platform::ui::validateMenuItem(append), !w.version) << "the menu item that changes it";
        EXPECT_TRUE(platform::ui::validateMenuItem(copy)) << "the menu item that reads it";
        const Command commands[] = {
            {"a menu item's shortcut", [&] {
                 // Items are enabled again once their menu closes: the shortcut judges anew.
                 append->setEnabled(true);
                 append->trigger();
             }},
            {"an action sent to the window's controller", [&] {
                 // The action goes straight to the controller, skipping the menu.
                 platform::ui::sendAction(QStringLiteral("appendX:"), controller, platform::ui::Sender());
             }},
            {"an action tried along the chain", [&] {
                 // The action is tried along the responder chain, starting at the controller.
                 controller->tryToPerform(QStringLiteral("appendX:"), platform::ui::Sender());
             }},
        };
        for (const Command &command : commands) {
            SCOPED_TRACE(command.name);
            const int beeped = beeps.count();
            command.send();
            // In the version's window each refused command leaves the note unchanged and beeps
            // exactly once; in the document's window it changes the note without a beep.
            EXPECT_EQ(changed(), !w.version);
            EXPECT_EQ(beeps.count() - beeped, w.version ? 1 : 0);
            // Text and change count are reset so each command starts from an unedited note.
            w.note->text = before;
            w.note->updateChangeCount(platform::DocumentChange::Saved);
        }
        const int copies = controller->copies;
        // copy: reaches the controller in both windows.
        copy->trigger();
        EXPECT_EQ(controller->copies, copies + 1);

        // Keys and drops in what the window shows.
        QMainWindow *window = controller->window();
        auto *field = window->findChild<QLineEdit *>(QStringLiteral("field"));
        ASSERT_TRUE(field);
        // The window must be active before keys sent to its field are taken.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        field->setFocus();
        struct Input {
            const char *name;
            std::function<void()> send;
            QString edited; // what the field holds when the input is taken
        };
        // edited is the document field's expected result, starting from "kept" with the cursor at
        // the end. For example, Backspace removes "t", giving "kep", and Ctrl+A then Ctrl+X leaves
        // the field empty.
        const Input inputs[] = {
            {"typing", [&] { QTest::keyClicks(field, QStringLiteral("ab")); }, QStringLiteral("keptab")},
            {"Backspace", [&] { QTest::keyClick(field, Qt::Key_Backspace); }, QStringLiteral("kep")},
            {"Ctrl+V", [&] {
                 QApplication::clipboard()->setText(QStringLiteral("pasted"));
                 QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
             }, QStringLiteral("keptpasted")},
            {"Ctrl+X after Ctrl+A", [&] {
                 QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
                 QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
             }, QString()},
            {"a drop", [&] {
                 QMimeData data;
                 data.setText(QStringLiteral("dropped"));
                 const QPoint at = field->rect().center();
                 QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                 QApplication::sendEvent(field, &enter);
                 QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                 QApplication::sendEvent(field, &move);
                 QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                 QApplication::sendEvent(field, &drop);
             }, QStringLiteral("keptdropped")},
        };
        for (const Input &input : inputs) {
            SCOPED_TRACE(input.name);
            field->setText(QStringLiteral("kept"));
            // Cursor at the end with no selection, so typing appends and Backspace removes the
            // last character.
            field->end(false);
            input.send();
            if (w.version) {
                EXPECT_EQ(field->text(), QStringLiteral("kept"));
            } else if (QString::fromLatin1(input.name) != QLatin1String("a drop")) {
                EXPECT_EQ(field->text(), input.edited);
            }
        }
        // Keys that only move through it still reach it.
        field->setText(QStringLiteral("kept"));
        field->end(false);
        // Shift+Left selects the last character, "t", and Home moves the cursor to 0; neither
        // changes the text, so both pass in the version's window.
        QTest::keyClick(field, Qt::Key_Left, Qt::ShiftModifier);
        EXPECT_EQ(field->selectedText(), QStringLiteral("t"));
        QTest::keyClick(field, Qt::Key_Home);
        EXPECT_EQ(field->cursorPosition(), 0);
    }
    // After everything, the version still holds "older" and is not marked edited.
    EXPECT_EQ(shown->text, "older");
    EXPECT_FALSE(shown->isDocumentEdited());
}

// The gate that refuses a version's changes stands while any window browses, and goes with
// the last browser: leaving one browser leaves the other's version refused.
TEST_F(VersionBrowserTest, TheGateStandsWhileAnyVersionIsBrowsedAndGoesWithTheLastBrowser)
{
    openWithVersions();
    const QString path = dir.filePath("other.bnote");
    write(path, "other");
    NoteDocument other;
    platform::Error error;
    ASSERT_TRUE(other.initWithContentsOfURL(QUrl::fromLocalFile(path), NoteType, &error));
    other.makeWindowControllers();
    other.controller->window()->show();
    // Closes other when the test ends, even after a failed assertion, because TearDown closes only
    // the fixture's document.
    struct CloseOther {
        NoteDocument &note;
        ~CloseOther() { note.close(); }
    } closeOther{other};

    QMenu menu;
    QAction *append = platform::ui::makeMenuItem(QStringLiteral("Append"), QStringLiteral("appendX:"), 0, &menu);
    // Points the menu item at a note's controller and returns whether the changing command
    // validates there.
    auto takesChanges = [&](NoteDocument *note) {
        platform::ui::setItemTarget(append, note->controller);
        return platform::ui::validateMenuItem(append);
    };
    VersionBrowser *first = browse();
    NoteDocument *firstShown = viewed();
    // A second browser on other; the factory makes a second version document, distinct from the
    // first.
    VersionBrowser *second = VersionBrowser::browse(&other, other.controller, versions());
    NoteDocument *secondShown = viewed();
    ASSERT_TRUE(first && second && firstShown && secondShown && firstShown != secondShown);
    EXPECT_FALSE(takesChanges(firstShown));
    EXPECT_FALSE(takesChanges(secondShown));
    EXPECT_TRUE(takesChanges(&document));

    // After the first browser is left, the gate remains and the second version is still refused.
    first->done();
    EXPECT_TRUE(platform::ui::ResponderChain::hasActionGate()) << "the gate went while a version is browsed";
    EXPECT_FALSE(takesChanges(secondShown)) << "the version still browsed takes changes";
    EXPECT_TRUE(takesChanges(&document));

    // After the last browser is left, the gate is gone and other takes changes again.
    second->done();
    EXPECT_FALSE(platform::ui::ResponderChain::hasActionGate()) << "the gate stays once nothing is browsed";
    EXPECT_TRUE(takesChanges(&other));
}

// Each entry of the list shows whole, in a larger font too: its text is no wider than the
// list shows, so the list never needs to be scrolled sideways.
TEST_F(VersionBrowserTest, TheListShowsEachEntryWhole)
{
    const QFont font = QApplication::font();
    // Puts the application font back when the test ends, whatever its outcome.
    struct RestoreFont {
        QFont font;
        ~RestoreFont() { QApplication::setFont(font); }
    } restore{font};
    QFont larger = font;
    // 1.5 times the point size, so every entry needs more room than it would in the default font.
    larger.setPointSizeF(font.pointSizeF() * 1.5);
    QApplication::setFont(larger);
    openWithVersions();
    // Damages kept[1], so its entry carries the failure reason and is longer than the date alone.
    write(kept.at(1).path, "damaged");
    VersionBrowser *browser = browse();
    ASSERT_TRUE(browser);
    // Choosing the damaged row fails, and its entry then carries the reason.
    ASSERT_TRUE(browser->selectVersion(1) == false);
    QListWidget *list = browser->versionList();
    ASSERT_TRUE(list && list->isVisible());
    // Lets the list lay itself out in the larger font before it is measured.
    QCoreApplication::processEvents();
    const int shownWidth = list->viewport()->width();
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        SCOPED_TRACE(item->text().toStdString());
        const QRect rect = list->visualItemRect(item);
        const QSize needed = list->sizeHintForIndex(list->model()->index(row, 0));
        // Each entry's size hint fits the viewport's width, and its row is at least as tall as the
        // hint.
        EXPECT_LE(needed.width(), shownWidth) << "the entry's text is cut off";
        EXPECT_GE(rect.height(), needed.height());
        // Each line of a multi-line entry also fits the width that is shown.
        for (const QString &line : item->text().split(QLatin1Char('\n')))
            EXPECT_LE(list->fontMetrics().horizontalAdvance(line), shownWidth) << line.toStdString();
    }
    // With every entry fitting, the horizontal scroll bar must stay hidden.
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
}
