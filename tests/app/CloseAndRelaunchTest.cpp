// Closing when the file cannot be written, and what a launch brings back and says:
// imports under their names, one alert, reopening marks, leftovers of killed runs.
#include "app/VYRApplication.h"
#include "app/WLAppController.h"
#include "app/WLDocumentController.h"

#include "platform/core/AtomicFile.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/Instance.h"
#include "platform/core/LaunchNotes.h"
#include "platform/document/SavedVersions.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/StateRestoration.h"
#include "platform/ui/Window.h"
#include "tests/model/OutlineShape.h"
#include "tests/app/LaunchFixture.h"
#include "tests/support/ScriptedModals.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

using platform::Error;

const QString DontSave = QStringLiteral("Don\u2019t Save");
const QString SaveAs = QStringLiteral("Save As\u2026");

// Truncates and writes the file. Because ASSERT_TRUE in a void helper returns only from the
// helper, a failed open fails the test but the caller keeps going.
void put(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Gives an empty array when the file cannot be opened, so a missing file and an empty file compare
// equal in the checks below.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The folder a save panel starts in when the document has none of its own.
QString documentsFolder()
{
    // Falls back to the home folder when the Documents location is not an existing directory. The
    // canonical path lets it compare equal to a panel's directory().canonicalPath() even through
    // symlinks.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? QFileInfo(documents).canonicalFilePath() : QDir::homePath();
}

void addItem(WLDocument *document, const QString &title)
{
    // Appends one child under the root item. Recording the change as Done is what makes the
    // document count as edited, so a later close or quit has unsaved work to deal with.
    document->dataSource()->addChildrenToItem(QNNodeList{outline::item(title)}, document->dataSource()->rootItem());
    document->updateChangeCount(platform::DocumentChange::Done);
}

class CloseAndRelaunchTest : public LaunchFixture {
protected:
    void SetUp() override
    {
        LaunchFixture::SetUp();
        // Save panels and close questions go through the fixture's panels presenter, which the
        // first test drives directly.
        platform::Document::setSavePanelPresenter(&panels);
        // Drains any launch notes an earlier test left, so the only note a launch here reports is
        // one this test adds.
        platform::launchnotes::take();
    }
    void TearDown() override
    {
        // Write faults and the presenter are process-wide settings, so they are reset before the
        // fixture tears down. Otherwise a failed case would leak them into the next test.
        platform::Document::setWriteFaults(nullptr);
        platform::Document::setSavePanelPresenter(nullptr);
        // A crash marker left behind would show up in the next test's launch alert.
        QDir(WLAppController::crashMarkerFolder()).removeRecursively();
        LaunchFixture::TearDown();
    }
    // Resolves symlinks in the fixture's path. The reopening-mark checks compare against these
    // canonical forms.
    QString canonical(const QString &name) const { return QFileInfo(path(name)).canonicalFilePath(); }
    QVariantMap recordedState()
    {
        QString why;
        const auto record = platform::ui::StateRestoration::read(&why);
        // EXPECT rather than ASSERT, so a missing record gives a failure with the reader's reason
        // and an empty map instead of aborting.
        EXPECT_TRUE(record) << why.toStdString();
        return record ? record->application.value(WLDocumentController::RestorableStateKey).toMap() : QVariantMap();
    }
    // "one" and "two" recorded by a launch that quit.
    void recordTwoDocuments()
    {
        writeNative("one.plovo", "A B");
        writeNative("two.plovo", "X Y");
        WLAppController delegate;
        // launch returns how many documents it opened. Quitting afterwards leaves the record that
        // later launches in these tests restore from.
        ASSERT_EQ(delegate.launch({path("one.plovo"), path("two.plovo")}, dir.path()), 2);
        ASSERT_TRUE(quit(delegate));
    }
    // The names the reopening mark lists.
    QStringList marked() const
    {
        // SkipEmptyParts drops the empty piece after a trailing newline. A missing mark file reads
        // as empty and gives an empty list.
        return QString::fromUtf8(contents(WLDocumentController::reopeningMarkPath())).split('\n', Qt::SkipEmptyParts);
    }
    // Runs the event loop until done() holds; false when a generous limit passed first.
    static bool processEventsUntil(const std::function<bool()> &done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            // The 20000 ms limit stops a condition that never holds from hanging the test. Each
            // pass processes events for up to 50 ms.
            if (timer.elapsed() > 20000)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return true;
    }
};

} // namespace

TEST_F(CloseAndRelaunchTest, TheCloseQuestionLaysItsButtonsOutInTheDesktopsOrder)
{
    // The order a button box of this desktop gives Save, Discard and Cancel.
    QDialogButtonBox reference;
    reference.addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    reference.addButton(DontSave, QDialogButtonBox::DestructiveRole);
    reference.addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // The box is shown at a fixed 600-pixel width so its buttons get real positions. The message
    // box below is widened the same way, so both layouts are compared at one size.
    reference.resize(600, 60);
    reference.show();
    auto leftToRight = [](const QList<QAbstractButton *> &buttons) {
        QList<QAbstractButton *> sorted = buttons;
        // Orders the buttons by the global x of their top-left corner, which turns a layout into a
        // left-to-right list of titles.
        std::sort(sorted.begin(), sorted.end(), [](QAbstractButton *a, QAbstractButton *b) {
            return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
        });
        QStringList titles;
        for (QAbstractButton *button : sorted)
            titles << button->text();
        return titles;
    };
    // Lets the shown box lay itself out before any positions are read.
    QApplication::processEvents();
    const QStringList expected = leftToRight(reference.buttons());

    struct Case {
        const char *click;
        platform::DocumentAlertPresenter::CloseChoice answer;
    };
    using C = platform::DocumentAlertPresenter::CloseChoice;
    const Case cases[] = {{"Save", C::Save}, {"Don\u2019t Save", C::DontSave}, {"Cancel", C::Cancel}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.click);
        QStringList shown;
        QMap<QString, QMessageBox::ButtonRole> roles;
        QString defaultButton, escapeButton;
        // A zero timer fires once askToSaveChanges is running its modal loop, so the question is
        // then the active modal widget. ASSERT_NE here returns only from the lambda, and the
        // question then stays open.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // Widened to the reference box's width, so both orders come from the same amount of
            // space.
            box->resize(600, box->height());
            QApplication::processEvents();
            shown = leftToRight(box->buttons());
            for (QAbstractButton *button : box->buttons())
                roles.insert(button->text(), box->buttonRole(button));
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            escapeButton = box->escapeButton() ? box->escapeButton()->text() : QString();
            // Clicking the button named by the case ends the modal loop, and that click decides
            // what askToSaveChanges returns.
            for (QAbstractButton *button : box->buttons())
                if (button->text() == QString::fromUtf8(c.click))
                    button->click();
        });
        EXPECT_EQ(panels.askToSaveChanges(QStringLiteral("Plans")), c.answer);
        EXPECT_EQ(shown.join(" | ").toStdString(), expected.join(" | ").toStdString());
        EXPECT_EQ(roles.value("Save"), QMessageBox::AcceptRole);
        EXPECT_EQ(roles.value(DontSave), QMessageBox::DestructiveRole);
        EXPECT_EQ(roles.value("Cancel"), QMessageBox::RejectRole);
        EXPECT_EQ(defaultButton, "Save") << "Return saves";
        EXPECT_EQ(escapeButton, "Cancel") << "Escape cancels";
    }
}

TEST_F(CloseAndRelaunchTest, ASaveThatFailsWhileClosingAsksWhatToDoInstead)
{
    // Installed through setWriteFaults, these faults make each save fail the way the "disk full"
    // cases expect. The reason the alert shows is checked against each case's reason text.
    const platform::AtomicWriteFaults diskFull{0, 28, false, 0};
    struct Case {
        const char *name;
        bool deleteFolder; // else the disk is full
        const char *answer;
        bool closes;
        const char *reason;
    };
    // Two failure kinds, each crossed with an answer. closes is what the close callback must
    // report, and reason is what the informative text must contain.
    const Case cases[] = {
        {"disk full, cancel", false, "Cancel", false, "No space left on device"},
        {"disk full, don't save", false, "Don\u2019t Save", true, "No space left on device"},
        {"folder deleted, don't save", true, "Don\u2019t Save", true, "No such file or directory"},
        {"folder deleted, save as", true, "Save As\u2026", true, "No such file or directory"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lovotest::ScriptedModals modals;
        // Every case gets its own numbered folder and file, so one case's deleted folder or failed
        // write never touches the next.
        const QString folder = path(QStringLiteral("case%1").arg(++n));
        QDir().mkpath(folder);
        writeNative(QStringLiteral("case%1/plans.plovo").arg(n), "A");
        const QString file = folder + "/plans.plovo";
        // Kept so the check below can show that a failed save left the file byte-for-byte as it
        // was.
        const QByteArray before = contents(file);
        // Each case on its own: nothing recorded by the one before comes back.
        QFile::remove(platform::ui::StateRestoration::recordPath());
        WLAppController delegate;
        ASSERT_EQ(delegate.launch({file}, dir.path()), 1);
        ASSERT_EQ(delegate.documentController()->documents().size(), 1u);
        WLDocument *doc = documentNamed(delegate, "plans");
        ASSERT_TRUE(doc);
        addItem(doc, "edited");
        // The two ways a save can fail here: the folder is gone so the file cannot be found, or
        // the write itself fails.
        if (c.deleteFolder)
            ASSERT_TRUE(QDir(folder).removeRecursively());
        else
            platform::Document::setWriteFaults(&diskFull);

        // Scripted answers are queued before the action that raises the alert. The alert is
        // answered with the case's button.
        modals.answerAlertWithButton(QString::fromUtf8(c.answer));
        QString panelFolder;
        const QString elsewhere = path(QStringLiteral("elsewhere%1.plovo").arg(n));
        // Only the Save As answer leads to a panel. Its handler notes the folder the panel starts
        // in and picks a path in the test folder.
        if (QString::fromUtf8(c.answer) == SaveAs)
            modals.answerPanel(platform::ui::ModalResponseOK, [&](QDialog *dialog) {
                auto *panel = qobject_cast<QFileDialog *>(dialog);
                panelFolder = panel->directory().canonicalPath();
                panel->selectFile(elsewhere);
            });
        // Stays empty if the callback never runs, and an empty value never equals the expected
        // bool.
        std::optional<bool> closes;
        doc->canCloseDocumentWithCallback([&](bool shouldClose) { closes = shouldClose; }); // Ctrl+W
        EXPECT_EQ(closes, c.closes);
        ASSERT_FALSE(modals.shown().empty());
        // The first alert shown is the question raised by the failed save. A later quit adds more
        // alerts after it.
        const auto &question = modals.shown().front();
        EXPECT_TRUE(question.messageText.contains(QStringLiteral("\u201Cplans\u201D"))) << question.messageText.toStdString();
        EXPECT_TRUE(question.informativeText.contains(QString::fromUtf8(c.reason)))
            << question.informativeText.toStdString();
        // The question offers Save As, Don't Save and Cancel in that order.
        EXPECT_EQ(question.buttons.join(" | ").toStdString(), QStringList({SaveAs, DontSave, "Cancel"}).join(" | ").toStdString());
        if (!c.deleteFolder)
            EXPECT_EQ(contents(file), before) << "the file stays as it was";
        // What it says of Don't Save is true: the file stays where it is, or it cannot be found.
        EXPECT_EQ(question.informativeText.contains(QStringLiteral("the file stays as it was, at \u201C%1\u201D").arg(file)),
                  !c.deleteFolder)
            << question.informativeText.toStdString();
        EXPECT_EQ(question.informativeText.contains(QStringLiteral("cannot find the file")), c.deleteFolder)
            << question.informativeText.toStdString();
        if (QString::fromUtf8(c.answer) == SaveAs) {
            // With the document's own folder deleted, the panel falls back to the Documents folder
            // or the home folder.
            EXPECT_EQ(panelFolder, documentsFolder()) << "the document's folder is gone";
            EXPECT_TRUE(contents(elsewhere).startsWith("bplist00"));
            // After Save As the document points at the new file instead of the lost one.
            EXPECT_EQ(doc->fileURL(), QUrl::fromLocalFile(elsewhere));
        }

        // Quitting asks the same: Cancel keeps Lovo running, Don't Save quits.
        if (!c.closes) {
            // The Cancel case leaves the document open and edited, so quitting asks again.
            // Answered Cancel, quit returns false; answered Don't Save, it quits.
            modals.answerAlertWithButton("Cancel");
            EXPECT_FALSE(quit(delegate));
            modals.answerAlertWithButton(DontSave);
            EXPECT_TRUE(quit(delegate));
            EXPECT_EQ(contents(file), before);
            // Three alerts: the failed-save question and one for each quit attempt.
            EXPECT_EQ(modals.shown().size(), 3u);
        } else {
            doc->close();
            // Closing cases close the document themselves and drain pending work before the next
            // case starts.
            flush();
        }
        // Cleared at the end of every case, so a disk-full fault never reaches the folder-deleted
        // cases that follow.
        platform::Document::setWriteFaults(nullptr);
    }
}

TEST_F(CloseAndRelaunchTest, AnEditedImportComesBackUnderItsNameAndSavesBesideItsFile)
{
    lovotest::ScriptedModals modals;
    // An OPML file with a title and one item, opened as an import rather than a native document.
    put(path("outline.opml"), "<?xml version=\"1.0\"?>\n<opml version=\"2.0\"><head><title>Trip</title></head>"
                              "<body><outline text=\"First\"/></body></opml>\n");
    {
        WLAppController delegate;
        ASSERT_EQ(delegate.launch({path("outline.opml")}, dir.path()), 1);
        WLDocument *doc = documentNamed(delegate, "outline");
        ASSERT_TRUE(doc);
        addItem(doc, "Second");
        // The edited import is kept as an autosave at quit, and no question is shown.
        ASSERT_TRUE(quit(delegate));
    }
    EXPECT_TRUE(modals.shown().empty()) << "the edits are kept as an autosave without a question";
    // The entry keeps the three keys older runs read, and names the import beside them.
    const QVariantList entries = recordedState().value("documentsInfo").toList();
    ASSERT_EQ(entries.size(), 1);
    const QVariantMap entry = entries.first().toMap();
    EXPECT_FALSE(entry.contains("bookmark"));
    EXPECT_TRUE(entry.contains("autosavedContentsFileURL_bookmark"));
    EXPECT_TRUE(entry.contains("identifier"));
    // Exactly three keys: the two checked above and one that names the imported file.
    EXPECT_EQ(entry.size(), 3) << "the two an untitled document has, and the imported file";
    // The autosave as another run left it: that run has ended, so the next launch takes it
    // as abandoned before it reads the record.
    const QDir autosaves(platform::Document::autosaveDirectory());
    const QStringList kept = autosaves.entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    QString other = kept.first();
    // The autosave's name carries the current instance id. Swapping in another id makes it look
    // like a file left by a run that has ended.
    other.replace(platform::instance::currentId(), "00000000000000ab");
    ASSERT_TRUE(QFile::rename(autosaves.filePath(kept.first()), autosaves.filePath(other)));

    {
        WLAppController delegate;
        // No files are passed, so the documents come back only from the restoration record.
        delegate.launch({}, dir.path());
        WLDocument *doc = documentNamed(delegate, "outline");
        ASSERT_TRUE(doc) << "came back as " << delegate.documentController()->documents().front()->displayName().toStdString();
        EXPECT_TRUE(doc->isDocumentEdited());
        // The trailing asterisk marks the restored import as still edited.
        EXPECT_EQ(platform::ui::shownTitle(doc->windowController()->window()), "outline*");
        EXPECT_EQ(doc->fileType(), WLDocument::OPMLType);
        // Ctrl+S asks where, starting at the imported file.
        QString panelFolder, proposed;
        modals.answerPanel(platform::ui::ModalResponseOK, [&](QDialog *dialog) {
            auto *panel = qobject_cast<QFileDialog *>(dialog);
            panelFolder = panel->directory().canonicalPath();
            // Reads the file name the panel proposes from the dialog's name field before choosing
            // trip.opml.
            proposed = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
            panel->selectFile(path("trip.opml"));
        });
        // Ctrl+S on the restored import opens the panel queued above. The answer writes OPML,
        // including the added item, to the chosen path.
        ASSERT_TRUE(doc->saveDocument());
        EXPECT_EQ(panelFolder, QFileInfo(path("outline.opml")).canonicalPath());
        EXPECT_EQ(proposed, "outline.opml");
        const QString written = QString::fromUtf8(contents(path("trip.opml")));
        EXPECT_TRUE(written.contains("<opml") && written.contains("Second")) << written.toStdString();
        EXPECT_FALSE(doc->isDocumentEdited());
        ASSERT_TRUE(quit(delegate));
    }

    // An import left unchanged is not reopened.
    put(path("plain.opml"), "<?xml version=\"1.0\"?>\n<opml version=\"2.0\"><head/><body><outline text=\"A\"/></body></opml>\n");
    {
        WLAppController delegate;
        ASSERT_EQ(delegate.launch({path("plain.opml")}, dir.path()), 1);
        ASSERT_TRUE(quit(delegate));
    }
    WLAppController delegate;
    delegate.launch({}, dir.path());
    EXPECT_EQ(documentNamed(delegate, "plain"), nullptr);
    ASSERT_TRUE(quit(delegate));
}

TEST_F(CloseAndRelaunchTest, ALaunchSaysInOneAlertWhatItCouldNotDo)
{
    lovotest::ScriptedModals modals;
    recordTwoDocuments();
    // A crash of an earlier run, a document that ended the last launch, a skipped setting.
    QDir().mkpath(WLAppController::crashMarkerFolder());
    // A crash marker in the folder the launch checks. The checks below look for a signal name in
    // the alert.
    put(WLAppController::crashMarkerFolder() + "/00000000deadbeef.marker",
        "Lovo crash marker\ntime 1714737731\nsignal 7\naddress 0x");
    // Marks one.plovo as being reopened when the previous launch ended, which the next launch
    // reports.
    put(WLDocumentController::reopeningMarkPath(), canonical("one.plovo").toUtf8());
    // A note queued before launch. It must appear in the same alert and be consumed by it.
    platform::launchnotes::add(QStringLiteral("The setting \u201Cdeep\u201D was skipped: nested too deep."));

    modals.answerAlertWithButton("OK");
    WLAppController delegate;
    delegate.launch({}, dir.path());
    flush();
    // All three findings are combined into a single alert.
    ASSERT_EQ(modals.shown().size(), 1u);
    const QString said = modals.shown().front().messageText + '\n' + modals.shown().front().informativeText;
    EXPECT_TRUE(said.contains("SIGBUS")) << said.toStdString();
    EXPECT_TRUE(said.contains("one.plovo")) << said.toStdString();
    EXPECT_TRUE(said.contains("nested too deep")) << said.toStdString();
    EXPECT_TRUE(platform::launchnotes::isEmpty());
    ASSERT_TRUE(quit(delegate));
}

TEST_F(CloseAndRelaunchTest, EachDocumentIsMarkedWhileReopenedUntilItsWindowHasPainted)
{
    recordTwoDocuments();
    // "two" comes back minimized: it may never paint.
    {
        QString why;
        auto record = platform::ui::StateRestoration::read(&why);
        ASSERT_TRUE(record) << why.toStdString();
        ASSERT_EQ(record->windows.size(), 2);
        // The second window record is marked minimized and written back before the launch reads
        // it.
        record->windows[1].minimized = true;
        ASSERT_TRUE(platform::ui::StateRestoration::write(*record, nullptr));
    }
    WLAppController delegate;
    delegate.launch({}, dir.path());
    WLDocument *one = documentNamed(delegate, "one");
    WLDocument *two = documentNamed(delegate, "two");
    ASSERT_TRUE(one && two);
    // Which document got the minimized window is read back, not assumed, because the order of
    // window records is not tied to the document names here.
    const bool twoMinimized = two->windowController()->window()->isMinimized();
    const QString minimized = twoMinimized ? canonical("two.plovo") : canonical("one.plovo");
    const QString shown = twoMinimized ? canonical("one.plovo") : canonical("two.plovo");
    // Right after launch only the shown window is listed. The minimized window's document is not
    // marked, because that window may never paint.
    EXPECT_EQ(marked(), QStringList{shown}) << "the shown window has not painted yet; the minimized one never need";
    EXPECT_TRUE(processEventsUntil([&] { return !marked().contains(shown); })) << "cleared after its first paint";

    // A quit clears every mark, painted or not.
    put(WLDocumentController::reopeningMarkPath(), (minimized + '\n' + shown).toUtf8());
    ASSERT_TRUE(quit(delegate));
    EXPECT_TRUE(marked().isEmpty());
}

TEST_F(CloseAndRelaunchTest, ADocumentLeftOutAfterAKillStaysRecordedUntilItOpens)
{
    recordTwoDocuments();
    // Leaves one.plovo marked as if a launch was killed while reopening it. The next launch leaves
    // it out and reports that in an alert, answered OK here.
    put(WLDocumentController::reopeningMarkPath(), canonical("one.plovo").toUtf8());
    {
        lovotest::ScriptedModals modals;
        modals.answerAlertWithButton("OK");
        WLAppController delegate;
        delegate.launch({}, dir.path());
        EXPECT_EQ(documentNamed(delegate, "one"), nullptr) << "left out once";
        ASSERT_TRUE(quit(delegate));
    }
    WLAppController delegate;
    delegate.launch({}, dir.path());
    // Being left out once does not drop it from the record, so the following launch reopens it.
    EXPECT_NE(documentNamed(delegate, "one"), nullptr) << "the launch after reopens it";
    EXPECT_NE(documentNamed(delegate, "two"), nullptr);
    ASSERT_TRUE(quit(delegate));
}

TEST_F(CloseAndRelaunchTest, JunkInTheReopeningMarkShowsOnlyNamesThatDecode)
{
    recordTwoDocuments();
    QByteArray junk;
    quint32 seed = 12345;
    // About 63 kB of bytes from a fixed-seed linear congruential generator, the same on every run,
    // as junk before one valid line.
    for (int i = 0; i < 63000; ++i) {
        seed = seed * 1103515245u + 12345u;
        junk.append(char(seed >> 24));
    }
    // A valid canonical name sits between the junk and a line that is not valid UTF-8 and contains
    // a control character.
    junk += "\n" + canonical("one.plovo").toUtf8() + "\n\xff\xfe/not/utf8\x01\n";
    put(WLDocumentController::reopeningMarkPath(), junk);
    lovotest::ScriptedModals modals;
    modals.answerAlertWithButton("OK");
    WLAppController delegate;
    delegate.launch({}, dir.path());
    ASSERT_EQ(modals.shown().size(), 1u);
    const QString said = modals.shown().front().informativeText;
    // However large the mark file is, the alert text stays under 2000 characters.
    EXPECT_LT(said.size(), 2000) << "bounded";
    EXPECT_TRUE(said.contains(canonical("one.plovo"))) << said.left(300).toStdString();
    // U+FFFD is what UTF-8 decoding puts in place of bad bytes. Its absence shows that undecodable
    // names were dropped, not shown.
    EXPECT_FALSE(said.contains(QChar(0xFFFD))) << "nothing that did not decode";
    // Counts characters that are neither newline nor printable. Any such character would come from
    // the junk.
    const auto controls = std::count_if(said.begin(), said.end(), [](QChar ch) { return ch != '\n' && !ch.isPrint(); });
    EXPECT_EQ(controls, 0) << "characters that are no text";
    // The one decoded name is left out as a document that ended the last launch. two.plovo still
    // reopens.
    EXPECT_EQ(documentNamed(delegate, "one"), nullptr);
    EXPECT_NE(documentNamed(delegate, "two"), nullptr);
    ASSERT_TRUE(quit(delegate));
}

TEST_F(CloseAndRelaunchTest, TheLockOfADeadInstanceGoesOnceItIsADayOld)
{
    const QString folder = platform::instance::folder();
    ASSERT_TRUE(QDir().mkpath(folder));
    // Two days before now, which is past the one-day limit the test's name sets.
    const time_t twoDaysAgo = ::time(nullptr) - 2 * 86400;
    auto age = [&](const QString &file) {
        // Sets both the access and the modification time of the file to two days ago.
        struct utimbuf times {twoDaysAgo, twoDaysAgo};
        ASSERT_EQ(::utime(QFile::encodeName(file).constData(), &times), 0);
    };
    // Four names shaped like instance lock files plus one that is not. The target sits outside the
    // folder so the symlink can point at it.
    const QString oldDead = folder + "/00000000000000d1", freshDead = folder + "/00000000000000d2",
                  oldAlive = folder + "/00000000000000d3", link = folder + "/00000000000000d4",
                  other = folder + "/notes", target = dir.filePath("target");
    for (const QString &file : {oldDead, freshDead, oldAlive, other, target})
        put(file, {});
    // freshDead keeps its current time, and so stays younger than a day.
    for (const QString &file : {oldDead, oldAlive, other, target})
        age(file);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    // An exclusive non-blocking flock held on oldAlive stands in for an owner that is still
    // running.
    const int held = ::open(QFile::encodeName(oldAlive).constData(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    {
        WLAppController delegate;
        delegate.launch({}, dir.path());
        ASSERT_TRUE(quit(delegate));
    }
    EXPECT_FALSE(QFileInfo::exists(oldDead)) << "a dead owner's lock a day old goes";
    EXPECT_TRUE(QFileInfo::exists(freshDead)) << "younger than a day: kept";
    EXPECT_TRUE(QFileInfo::exists(oldAlive)) << "its owner still runs";
    // The link is still a link, and its aged target still exists, so the cleanup neither followed
    // nor removed it.
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "no link is followed or removed";
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_TRUE(QFileInfo::exists(other));
    ::close(held);
    // oldDead is not in the list because the launch is expected to have removed it already.
    for (const QString &file : {freshDead, oldAlive, link, other})
        QFile::remove(file);
}
